/*
 * Checks the writer from two sides: the exact text it produces for floats, nested records,
 * collections and strings, and its refusal to produce text the reader would refuse. Most tests
 * pass the written text back through the parser (read_with, parse_value) and compare the value or
 * the rewritten text. Write failures come back as a WriteError instead of text.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/base/ron/parser.h"
#include "core/base/ron/writer.h"
#include "tests/base/ron/test_util.h"

namespace quarvane::ron {
namespace {

// Floats always carry a fractional part ("1.0") and never an exponent, even for 1e21 and 1e-7. NaN
// and the infinities use the spellings shown, and the sign of -0.0 is kept.
TEST(RonWriter, FloatsInShortestPlainForm) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {0.8, "0.8"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {1e21, "1000000000000000000000.0"},
        {1e-7, "0.0000001"},
        {123456.789, "123456.789"},
        {NAN, "NaN"},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(format_float(value), text) << text;
    // Every written float reads back to the same value, the extremes included.
    for (double v : {5e-324, 1.7976931348623157e308, 2.2250738585072014e-308, 0.1f + 0.0}) {
        // The extremes are the smallest subnormal, the largest finite double, the smallest normal
        // double, and 0.1f widened to double. Each must compare equal after format_float and
        // read_f64.
        double back = 0;
        const std::string text = format_float(v);
        ASSERT_EQ(read_with(text, Config::settings(), [&](Parser& p) { return p.read_f64(back); }), "ok");
        EXPECT_EQ(back, v) << text;
    }
}

// One "(" line, ten field lines and one ")" line make 12 lines, so 11 newlines. Fields are
// indented four spaces, the last keeps its comma, and no newline follows the closing ")".
TEST(RonWriter, TenFieldRecordIsTwelveLines) {
    Struct record;
    for (int i = 0; i < 10; ++i)
        record.fields.push_back({"f" + std::to_string(i), std::int64_t{i}});
    const auto text = to_pretty_string(record);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 11);
    EXPECT_TRUE(text->starts_with("(\n    f0: 0,\n"));
    EXPECT_TRUE(text->ends_with("    f9: 9,\n)"));
}

// Non-empty records, lists and maps open a line and indent their contents four more spaces. Empty
// ones stay on one line as "()" and "[]". Tuples are written inline, with their name when they
// have one. A nested empty Optional shows as Some(None), and the largest u64 is written in full.
TEST(RonWriter, NestedLayout) {
    const Value v = Struct{
        "",
        {
            {"name", std::string("a \"q\"\n\\")},
            {"inner", Struct{"", {{"x", 1.5}}}},
            {"empty", Struct{}},
            {"list", List{{std::int64_t{1}, std::int64_t{-2}}}},
            {"none", List{}},
            {"map", Map{{{std::string("k"), Name{"Variant"}}}}},
            {"pair", Tuple{"", {true, false}}},
            {"tagged", Tuple{"Tag", {std::uint64_t{18446744073709551615ull}}}},
            {"opt", Optional{{Optional{}}}},
            {"unit", Unit{}},
        },
    };
    const auto text = to_pretty_string(v);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "(\n"
                     "    name: \"a \\\"q\\\"\\n\\\\\",\n"
                     "    inner: (\n"
                     "        x: 1.5,\n"
                     "    ),\n"
                     "    empty: (),\n"
                     "    list: [\n"
                     "        1,\n"
                     "        -2,\n"
                     "    ],\n"
                     "    none: [],\n"
                     "    map: {\n"
                     "        \"k\": Variant,\n"
                     "    },\n"
                     "    pair: (true, false),\n"
                     "    tagged: Tag(18446744073709551615),\n"
                     "    opt: Some(None),\n"
                     "    unit: (),\n"
                     ")");
    // The written text must parse, and writing the parsed value again must give the identical
    // text.
    auto back = parse_value(*text, Config::settings());
    ASSERT_TRUE(back) << back.error().to_string();
    // "()" reads back as unit rather than as an empty record; the text is the same either way.
    EXPECT_EQ(to_pretty_string(*back), text);
}

TEST(RonWriter, StringEscapesReadBack) {
    using namespace std::string_literals;
    const std::string raw = "tab\tcr\rnul\0bell\x07 del\x7f \xC3\xA9 '\"\\"s;
    const std::string quoted = quote_string(raw);
    EXPECT_EQ(quoted, "\"tab\\tcr\\rnul\\0bell\\u{7} del\\u{7f} \xC3\xA9 '\\\"\\\\\"");
    std::string back;
    ASSERT_EQ(read_with(quoted, Config::settings(), [&](Parser& p) { return p.read_string(back); }), "ok");
    EXPECT_EQ(back, raw);
}

TEST(RonWriter, RefusesWhatCannotBeReadBack) {
    Value deep = std::int64_t{0};
    // 129 List wrappers around one integer exceed the default nesting limit, while a limit of 200
    // lets the same value through.
    for (int i = 0; i < 129; ++i)
        deep = List{{std::move(deep)}};
    EXPECT_EQ(to_pretty_string(deep).error(), WriteError::NestingLimitExceeded);
    PrettyConfig roomy;
    roomy.nesting_limit = 200;
    EXPECT_TRUE(to_pretty_string(deep, roomy));

    // A space, a leading digit or a hyphen makes a field, variant or tuple name unwritable.
    EXPECT_EQ(to_pretty_string(Struct{"", {{"not a name", true}}}).error(), WriteError::InvalidIdentifier);
    EXPECT_EQ(to_pretty_string(Name{"9lives"}).error(), WriteError::InvalidIdentifier);
    EXPECT_EQ(to_pretty_string(Tuple{"A-B", {}}).error(), WriteError::InvalidIdentifier);
}

} // namespace
} // namespace quarvane::ron
