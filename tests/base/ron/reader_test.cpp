/*
 * Drives the RON parser's readers one kind of value at a time and compares each result with either
 * the value read or the exact error text with its line:column position. read_with and value_error
 * give "ok" or the error's text, so each table pairs an input with one expected string. The tables
 * cover integers of several widths, floats, booleans, identifiers, strings and their escapes,
 * UTF-8 checking, comments, generic values through parse_value, structural errors, positions and
 * nesting limits.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/ron/parser.h"
#include "tests/base/ron/test_util.h"

namespace quarvane::ron {
namespace {

// Reads one integer of the width of `out` from the whole text with the default settings. Anything
// but the integer and comments is an error, as the "1.5" case shows.
template <class Int>
std::string read_int(std::string_view text, Int& out) {
    return read_with(text, Config::settings(), [&](Parser& p) { return p.read_integer(out); });
}

TEST(RonIntegers, ColourComponentForms) {
    struct Case {
        const char* text;
        int value; // -1: the expected error instead
        const char* error;
    };
    // Each value is read into a uint8_t. Every radix prefix and underscore placement reaches 255,
    // while 256 and 0x100 overflow. A trailing underscore is accepted but a leading one is not,
    // even after the prefix. A sign is refused outright for this unsigned type instead of being
    // range-checked, and "1.5" fails at column 2 because the integer ends after "1" and the rest
    // is trailing.
    const Case cases[] = {
        {"255", 255, ""},
        {"0xFF", 255, ""},
        {"0xff", 255, ""},
        {"0o377", 255, ""},
        {"0b11111111", 255, ""},
        {"2_5_5", 255, ""},
        {"0b1111_1111", 255, ""},
        {"25_5_", 255, ""},
        {"0", 0, ""},
        {"  /* c */ 7 // x", 7, ""},
        {"256", -1, "1:1: Integer is out of bounds"},
        {"0x100", -1, "1:1: Integer is out of bounds"},
        {"99999999999999999999999", -1, "1:1: Integer is out of bounds"},
        {"_1", -1, "1:1: Unexpected leading underscore in an integer"},
        {"0x_FF", -1, "1:1: Unexpected leading underscore in an integer"},
        {"-1", -1, "1:1: Expected integer"},
        {"+1", -1, "1:1: Expected integer"},
        {"x", -1, "1:1: Expected integer"},
        {"0x", -1, "1:1: Expected integer"},
        {"", -1, "1:1: Expected integer"},
        {"1.5", -1, "1:2: Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) {
        std::uint8_t v = 0;
        const std::string result = read_int(c.text, v);
        if (c.value < 0) {
            EXPECT_EQ(result, c.error) << c.text;
        } else {
            EXPECT_EQ(result, "ok") << c.text;
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(RonIntegers, SignedThirtyTwoBitRange) {
    // Both ends of int32_t read back exactly, and one past either end is out of bounds, reported
    // at column 1 where the number starts. A sign may come before a radix prefix, so "-0x10" is
    // -16.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"+12", 12},
        {"-0x10", -16},
        {"-0", 0},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        std::int32_t v = 0;
        const std::string result = read_int(text, v);
        if (expected) {
            EXPECT_EQ(result, "ok") << text;
            EXPECT_EQ(v, *expected) << text;
        } else {
            EXPECT_EQ(result, "1:1: Integer is out of bounds") << text;
        }
    }
    // The int64_t minimum reads without overflow although its magnitude is one more than the
    // maximum.
    std::int64_t wide = 0;
    EXPECT_EQ(read_int("-9223372036854775808", wide), "ok");
    EXPECT_EQ(wide, std::numeric_limits<std::int64_t>::min());
}

TEST(RonFloats, Forms) {
    // Floats may leave out the digits on either side of the point and may carry a sign or an
    // exponent, and "inf" takes a sign too. Exponents beyond the double range saturate instead of
    // failing: 1e400 becomes infinity and 1e-400 becomes zero.
    const std::pair<const char*, double> cases[] = {
        {"1", 1.0},
        {"1.5", 1.5},
        {"-2.5e3", -2500.0},
        {"+0.25", 0.25},
        {"1.", 1.0},
        {".5", 0.5},
        {"1E-2", 0.01},
        {"0.8", 0.8},
        {"inf", HUGE_VAL},
        {"-inf", -HUGE_VAL},
        {"+inf", HUGE_VAL},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0.0},
    };
    for (const auto& [text, expected] : cases) {
        // -7 is none of the expected values, so a reader that reports success without writing is
        // caught.
        double v = -7;
        EXPECT_EQ(read_with(text, Config::settings(), [&](Parser& p) { return p.read_f64(v); }), "ok")
            << text;
        EXPECT_EQ(v, expected) << text;
    }
    // NaN never equals itself, so these cases are checked with isnan instead of the table's
    // equality.
    for (const char* text : {"NaN", "-NaN", "+NaN"}) {
        double v = 0;
        EXPECT_EQ(read_with(text, Config::settings(), [&](Parser& p) { return p.read_f64(v); }), "ok");
        EXPECT_TRUE(std::isnan(v)) << text;
    }
    float f = 0;
    EXPECT_EQ(read_with("0.1", Config::settings(), [&](Parser& p) { return p.read_f32(f); }), "ok");
    EXPECT_EQ(f, 0.1f);

    // Unlike integers, floats take no underscores anywhere. Every malformed form is refused at
    // column 1, including a sign or an exponent with no digits and words that only begin like
    // "inf".
    const std::pair<const char*, const char*> errors[] = {
        {"1_000.5", "1:1: Unexpected underscore in float"},
        {"1.0_", "1:1: Unexpected underscore in float"},
        {"x", "1:1: Expected float"},
        {"-", "1:1: Expected float"},
        {"1e", "1:1: Expected float"},
        {".", "1:1: Expected float"},
        {"info", "1:1: Expected float"},
        {"true", "1:1: Expected float"},
    };
    for (const auto& [text, error] : errors) {
        double v = 0;
        EXPECT_EQ(read_with(text, Config::settings(), [&](Parser& p) { return p.read_f64(v); }), error)
            << text;
    }
}

TEST(RonBooleansAndIdentifiers, Forms) {
    bool b = false;
    EXPECT_EQ(read_with("true", Config::settings(), [&](Parser& p) { return p.read_bool(b); }), "ok");
    EXPECT_TRUE(b);
    EXPECT_EQ(read_with(" false ", Config::settings(), [&](Parser& p) { return p.read_bool(b); }), "ok");
    EXPECT_FALSE(b);
    // Booleans are case-sensitive whole words: "truest" is refused instead of being read as true
    // followed by trailing text, and a quoted "true" is a string.
    for (const char* text : {"1", "True", "truest", "\"true\"", ""}) {
        EXPECT_EQ(read_with(text, Config::settings(), [&](Parser& p) { return p.read_bool(b); }),
                  "1:1: Expected boolean")
            << text;
    }
    std::string_view id;
    // An identifier may start and end with underscores and may hold digits, but may not start with
    // a digit.
    EXPECT_EQ(read_with("_a9_", Config::settings(), [&](Parser& p) { return p.read_identifier(id); }), "ok");
    EXPECT_EQ(read_with("9a", Config::settings(), [&](Parser& p) { return p.read_identifier(id); }),
              "1:1: Expected identifier");
}

TEST(RonStrings, Escapes) {
    const std::pair<const char*, std::string> cases[] = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("a\"b")", "a\"b"},
        {R"("\'")", "'"},
        {R"("\\")", "\\"},
        {R"("\n\r\t")", "\n\r\t"},
        {R"("x\0y")", std::string("x\0y", 3)},
        {R"("\u{41}")", "A"},
        {R"("\u{e9}")", "\xC3\xA9"},
        {R"("\u{1F600}")", "\xF0\x9F\x98\x80"},
        {R"("\u{10FFFF}")", "\xF4\x8F\xBF\xBF"},
        {"\"line\nbreak\"", "line\nbreak"},
        {"\"h\xC3\xA9\"", "h\xC3\xA9"},
        {R"("// not a comment")", "// not a comment"},
    };
    for (const auto& [text, expected] : cases) {
        std::string s;
        EXPECT_EQ(read_with(text, Config::settings(), [&](Parser& p) { return p.read_string(s); }), "ok")
            << text;
        EXPECT_EQ(s, expected) << text;
    }
}

TEST(RonStrings, Errors) {
    // Escape errors point inside the string. An unknown escape is reported at its backslash and a
    // missing { at the byte after u. An over-long escape is reported at the seventh digit, where }
    // was due. Empty braces fail at the } as a non-hex digit, and a surrogate or out-of-range code
    // point at the closing brace. Text that ends before the closing quote is reported at the
    // opening quote instead.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "1:1: Expected string"},
        {"\"abc", "1:1: Expected end of string"},
        {"\"abc\\", "1:1: Expected end of string"},
        {R"("\q")", "1:2: Unknown escape character"},
        {R"("\x41")", "1:2: Unknown escape character"},
        {R"("\u41")", "1:4: Missing { in Unicode escape"},
        {R"("\u{1234567}")", "1:11: No } at the end of Unicode escape"},
        {R"("\u{12g}")", "1:7: Non-hex digit found"},
        {R"("\u{}")", "1:5: Non-hex digit found"},
        {R"("\u{D800}")", "1:9: Not a valid char"},
        {R"("\u{110000}")", "1:11: Not a valid char"},
        {"\"\\u{41", "1:1: Expected end of string"},
    };
    for (const auto& [text, error] : cases) {
        std::string s;
        EXPECT_EQ(read_with(text, Config::settings(), [&](Parser& p) { return p.read_string(s); }), error)
            << text;
    }
}

TEST(RonInput, RejectsInvalidUtf8WithPosition) {
    EXPECT_EQ(value_error("[1,\n \"\xFF\"]"), "2:3: Invalid UTF-8");
    EXPECT_EQ(value_error("\"\xED\xA0\x80\""), "1:2: Invalid UTF-8"); // an encoded surrogate
    EXPECT_EQ(value_error("\"\xC0\xAF\""), "1:2: Invalid UTF-8");     // overlong
}

TEST(RonComments, LineAndNestedBlockComments) {
    const std::pair<const char*, Value> cases[] = {
        {"// lead\n1 // trail", std::int64_t{1}},
        {"/* a */ 1 /* b */", std::int64_t{1}},
        {"/* outer /* inner */ still comment */ 2", std::int64_t{2}},
        {"/* /* /* */ */ */3", std::int64_t{3}},
        {"[1, /* between */ 2 // end\n]", List{{std::int64_t{1}, std::int64_t{2}}}},
        {"/**/4", std::int64_t{4}},
        {"/* // */ 5", std::int64_t{5}},
        {"1 //", std::int64_t{1}},
    };
    for (const auto& [text, expected] : cases) {
        auto v = parse_value(text, Config::settings());
        ASSERT_TRUE(v) << text << " " << v.error().to_string();
        EXPECT_EQ(*v, expected) << text;
    }
    EXPECT_EQ(value_error("/* open"), "1:1: Unclosed block comment");
    EXPECT_EQ(value_error("1 /* a /* b */ no end"), "1:3: Unclosed block comment");
    EXPECT_EQ(value_error("[1,\n  2 /*"), "2:5: Unclosed block comment");
    EXPECT_EQ(value_error("/*/ 1"), "1:1: Unclosed block comment");
    EXPECT_EQ(value_error("1 / 2"), "1:3: Non-whitespace trailing characters");
}

TEST(RonValues, GenericForms) {
    // Integers become int64 unless only uint64 holds them, bare words become Name, and parentheses
    // become Struct when fields are named and Tuple otherwise. The name is empty when no type name
    // comes before them. Trailing commas are allowed in every bracketed form, whitespace may stand
    // between a name and its parenthesis, and map keys may be any value.
    const std::pair<const char*, Value> cases[] = {
        {"()", Unit{}},
        {"true", true},
        {"-12", std::int64_t{-12}},
        {"18446744073709551615", std::uint64_t{18446744073709551615ull}},
        {"2.5", 2.5},
        {"-inf", -HUGE_VAL},
        {"\"s\"", std::string("s")},
        {"left", Name{"left"}},
        {"None", Optional{}},
        {"Some(1)", Optional{{std::int64_t{1}}}},
        {"Some( 1 , )", Optional{{std::int64_t{1}}}},
        {"[]", List{}},
        {"[1, 2,]", List{{std::int64_t{1}, std::int64_t{2}}}},
        {"{}", Map{}},
        {"{\"a\": 1, 2: b,}", Map{{{std::string("a"), std::int64_t{1}}, {std::int64_t{2}, Name{"b"}}}}},
        {"(1, \"x\")", Tuple{"", {std::int64_t{1}, std::string("x")}}},
        {"Variant(1)", Tuple{"Variant", {std::int64_t{1}}}},
        {"Empty()", Tuple{"Empty", {}}},
        {"(a: 1, b: [],)", Struct{"", {{"a", std::int64_t{1}}, {"b", List{}}}}},
        {"Point (x: 1.0, y: -2.0)", Struct{"Point", {{"x", 1.0}, {"y", -2.0}}}},
        {"(a /* c */ : 1)", Struct{"", {{"a", std::int64_t{1}}}}},
        {"(Some(1), None)", Tuple{"", {Optional{{std::int64_t{1}}}, Optional{}}}},
        {"[0x10, 0o10, 0b10, 1_000]",
         List{{std::int64_t{16}, std::int64_t{8}, std::int64_t{2}, std::int64_t{1000}}}},
    };
    for (const auto& [text, expected] : cases) {
        auto v = parse_value(text, Config::settings());
        ASSERT_TRUE(v) << text << " " << v.error().to_string();
        EXPECT_EQ(*v, expected) << text;
    }
    // NaN is checked through its alternative and isnan, since it cannot equal itself in the table.
    auto nan = parse_value("NaN", Config::settings());
    ASSERT_TRUE(nan && nan->is<double>());
    EXPECT_TRUE(std::isnan(nan->as<double>()));
}

TEST(RonValues, StructuralErrors) {
    // Each error is reported at the token where the expected one was missing, or at the end of
    // input when the text stops early, as "[1, 2" at column 6. Input of only whitespace is
    // reported just past its last blank. Integers below int64's minimum or above uint64's maximum
    // fail as out of bounds.
    const std::pair<const char*, const char*> cases[] = {
        {"[1,,2]", "1:4: Expected value"},
        {"[1 2]", "1:4: Expected comma"},
        {"[1, 2", "1:6: Expected closing `]`"},
        {"[1,", "1:4: Expected closing `]`"},
        {"{\"a\" 1}", "1:6: Expected colon"},
        {"{\"a\": 1 \"b\": 2}", "1:9: Expected comma"},
        {"{\"a\": 1", "1:8: Expected closing `}`"},
        {"(a: 1 b: 2)", "1:7: Expected comma"},
        {"(a: 1,, b: 2)", "1:7: Expected identifier"},
        {"(a: 1", "1:6: Expected closing `)`"},
        {"(1, 2", "1:6: Expected closing `)`"},
        {"Some", "1:5: Expected opening `(`"},
        {"Some(1, 2)", "1:9: Expected closing `)`"},
        {"", "1:1: Unexpected end of input"},
        {"  ", "1:3: Unexpected end of input"},
        {"1 2", "1:3: Non-whitespace trailing characters"},
        {"[1] [2]", "1:5: Non-whitespace trailing characters"},
        {"@", "1:1: Expected value"},
        {"-9223372036854775809", "1:1: Integer is out of bounds"},
        {"18446744073709551616", "1:1: Integer is out of bounds"},
    };
    for (const auto& [text, error] : cases)
        EXPECT_EQ(value_error(text), error) << text;
}

TEST(RonErrors, PositionIsLineAndByteColumn) {
    // Third line, fifth byte; a multi-byte character before it counts its bytes.
    EXPECT_EQ(value_error("[\n  1,\n    @]"), "3:5: Expected value");
    EXPECT_EQ(value_error("[\n\"\xC3\xA9\", @]"), "2:7: Expected value");
    EXPECT_EQ(value_error("[\r\n  1,\r\n    @]"), "3:5: Expected value");
}

// Builds `depth` copies of `open`, then `inner`, then `depth` copies of `close`. With an empty
// `close` the result is left unclosed, which the deep cases below rely on.
std::string nested(const char* open, const char* close, int depth, const char* inner = "") {
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += open;
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += close;
    return s;
}

TEST(RonNesting, LimitOf128) {
    // The error points at the opening bracket that goes past 128 levels. With the five-byte
    // "Some(", 128 copies fill 640 bytes, so the 129th starts at column 641 and its parenthesis is
    // at 645. The four-byte "(a: " and "{1: " give 513, and the two-byte "A(" gives 258. 127 Some
    // levels around [] make exactly 128 and pass.
    EXPECT_EQ(value_error(nested("[", "]", 128)), "ok");
    EXPECT_EQ(value_error(nested("[", "]", 129)), "1:129: Nesting limit of 128 levels exceeded");
    EXPECT_EQ(value_error(nested("Some(", ")", 127, "[]")), "ok");
    EXPECT_EQ(value_error(nested("Some(", ")", 129, "1")), "1:645: Nesting limit of 128 levels exceeded");
    EXPECT_EQ(value_error(nested("(a: ", ")", 129, "1")), "1:513: Nesting limit of 128 levels exceeded");
    EXPECT_EQ(value_error(nested("{1: ", "}", 129, "1")), "1:513: Nesting limit of 128 levels exceeded");
    EXPECT_EQ(value_error(nested("A(", ")", 129, "1")), "1:258: Nesting limit of 128 levels exceeded");

    // Far deeper input is refused without exhausting the stack, whatever the opening bracket.
    for (const char* open : {"[", "(", "{1:", "Some(", "(a:", "X("}) {
        // A million unclosed openers: the limit stops the parse on the way down, so the message
        // names the limit and not the missing closers.
        const std::string text = nested(open, "", 1'000'000);
        const auto r = parse_value(text, Config::settings());
        ASSERT_FALSE(r) << open;
        EXPECT_NE(r.error().message.find("Nesting limit"), std::string::npos) << open;
    }
}

TEST(RonNesting, ConfiguredLimitIsHonouredAndCapped) {
    // With a limit of 2, two lists nest and the third opener, at column 3, is refused. A requested
    // limit above 1024 is cut to 1024, as the message for 100,000 levels shows.
    Config shallow;
    shallow.nesting_limit = 2;
    EXPECT_EQ(value_error("[[1]]", shallow), "ok");
    EXPECT_EQ(value_error("[[[1]]]", shallow), "1:3: Nesting limit of 2 levels exceeded");

    Config huge;
    huge.nesting_limit = 1'000'000'000;
    const auto r = parse_value(nested("[", "]", 100'000), huge);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Nesting limit of 1024 levels exceeded");
}

} // namespace
} // namespace quarvane::ron
