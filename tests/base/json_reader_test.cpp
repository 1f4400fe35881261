// The pull reader and buffered values: syntax faults with their positions, numbers, strings.
#include "core/base/json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvane::json {
namespace {

// Returns "ok" on success, or else the error text, which ends with its line and column.
std::string parse_error(std::string_view text) {
    auto v = parse(text);
    if (v) return "ok";
    return v.error().text();
}

struct SyntaxCase {
    const char* text;
    const char* error;
};

// The column is the 1-based byte of the fault, or on EOF the number of bytes on that line so far;
// "" gives column 0, and each newline restarts the count at a new line.
TEST(JsonReader, SyntaxFaultsAndPositions) {
    const SyntaxCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"x", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"{}{}", "trailing characters at line 1 column 3"},
        {"\"KeepAlivePulse\"x", "trailing characters at line 1 column 17"},
        {"[\n1,\n  x]", "expected value at line 3 column 3"},
        {"{\n\"a\": [1,\n2,]\n}", "trailing comma at line 3 column 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << "text: " << c.text;
}

TEST(JsonReader, NumbersKeepTheirKind) {
    // Non-negative integers up to 2^64-1 stay u64 and negatives down to INT64_MIN stay i64; one
    // step beyond either becomes f64.
    auto v = parse("[0, 18446744073709551615, 18446744073709551616, -1, -9223372036854775808, "
                   "-9223372036854775809, -0, 1.5, 1e2, 1e-400, -0.0]");
    ASSERT_TRUE(v) << v.error().text();
    const Array& a = *v->as_array();
    EXPECT_EQ(*a[0].as_u64(), 0u);
    EXPECT_EQ(*a[1].as_u64(), 18446744073709551615ull);
    EXPECT_EQ(*a[2].as_f64(), 18446744073709551616.0);
    EXPECT_EQ(*a[3].as_i64(), -1);
    EXPECT_EQ(*a[4].as_i64(), INT64_MIN);
    EXPECT_EQ(*a[5].as_f64(), -9223372036854775809.0);
    ASSERT_NE(a[6].as_f64(), nullptr); // -0 is not an integer
    EXPECT_TRUE(std::signbit(*a[6].as_f64()));
    EXPECT_EQ(*a[7].as_f64(), 1.5);
    EXPECT_EQ(*a[8].as_f64(), 100.0);
    // 1e-400 underflows to 0.0 without error, unlike 1e400, which parse refuses as out of range.
    EXPECT_EQ(*a[9].as_f64(), 0.0);
    EXPECT_TRUE(std::signbit(*a[10].as_f64()));
}

TEST(JsonReader, StringsUnescape) {
    auto v = parse(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\uD83D\uDE00", "\u0041x", "é😀"])");
    ASSERT_TRUE(v) << v.error().text();
    const Array& a = *v->as_array();
    EXPECT_EQ(*a[0].as_string(), "a\"b\\c/d\b\f\n\r\t");
    EXPECT_EQ(*a[1].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(*a[2].as_string(), "Ax");
    EXPECT_EQ(*a[3].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonReader, ObjectsKeepOrderAndDuplicates) {
    // Duplicate keys are kept in document order, and find returns the first match.
    auto v = parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v);
    const Object& o = *v->as_object();
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].first, "b");
    EXPECT_EQ(o[2].first, "b");
    EXPECT_EQ(*v->find("b")->as_u64(), 1u);
}

// Strings must be UTF-8: a bad byte sequence is refused at its first byte, decoded or skipped.
TEST(JsonReader, InvalidUtf8InStringsIsRefused) {
    const SyntaxCase cases[] = {
        {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"a\xc3\"", "invalid unicode code point at line 1 column 3"},            // truncated sequence
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},         // overlong
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},     // encoded surrogate
        {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"}, // beyond U+10FFFF
        {"\"ok\\n\xe2\x82\"", "invalid unicode code point at line 1 column 6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << "text: " << c.text;
    // Valid two-, three- and four-byte sequences pass.
    EXPECT_EQ(parse_error("\"\xe2\x82\xac \xf0\x9f\x98\x80\""), "ok");
}

TEST(JsonReader, DepthLimitOfBufferedValues) {
    // 127 nested lists parse; the 128th '[' at column 128 exceeds the limit.
    const std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(parse_error(ok), "ok");
    const std::string deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
    std::string nested;
    for (int i = 0; i < 128; ++i)
        nested += "{\"a\":";
    nested += "1";
    for (int i = 0; i < 128; ++i)
        nested += "}";
    // Each level "{\"a\":" is 5 bytes, so 127 levels take 635 bytes and the 128th '{' sits at
    // column 636.
    EXPECT_EQ(parse_error(nested), "recursion limit exceeded at line 1 column 636");
}

// Skipping passes over any depth without recursion, one byte of bookkeeping per level.
TEST(JsonReader, SkippedValuesHaveNoDepthLimit) {
    // 100'000 levels are skipped, far beyond the 127 that parse accepts.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Reader r(deep);
    EXPECT_TRUE(r.ignore_value());
    EXPECT_TRUE(r.end());

    // Skipping reports some faults differently from parse: a trailing comma is "expected value" or
    // "key must be a string", and neither surrogates nor number range are checked.
    const SyntaxCase cases[] = {
        {"[1,]", "expected value at line 1 column 4"},
        {"{\"a\":1,}", "key must be a string at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[[[", "EOF while parsing a list at line 1 column 3"},
        {"{\"a\"1}", "expected `:` at line 1 column 5"},
        {"\"\\uD800\"", "ok"}, // escapes are only checked for form when skipped
        {"1.e", "invalid number at line 1 column 3"},
        {"1e400", "ok"},
    };
    for (const auto& c : cases) {
        Reader sr(c.text);
        // Success requires both the skip and end, so trailing bytes would fail the case.
        const bool ok = sr.ignore_value() && sr.end();
        EXPECT_EQ(ok ? "ok" : sr.error().text(), c.error) << "text: " << c.text;
    }
}

} // namespace
} // namespace quarvane::json
