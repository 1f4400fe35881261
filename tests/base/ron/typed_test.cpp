// The typed reading forms: records, options, tuples, variants and the enable attribute.
#include <array>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/base/ron/parser.h"
#include "tests/base/ron/test_util.h"

namespace quarvane::ron {
namespace {

// Field names in declaration order. The index into this array is what the read_record callback
// receives (0 is x, 1 is y, 2 is label), and error reports list the names in this order.
constexpr std::array<std::string_view, 3> kPointFields{"x", "y", "label"};
// The mask 0b011 sets the bits for indices 0 and 1, so x and y must appear and label may be left
// out: "(x: 1)" fails with a missing `y`, while "(x: 1, y: 2)" reads.
constexpr RecordShape kPoint{"Point", kPointFields, 0b011, false};

// Target of the record reads. One instance is reused across cases, so each read overwrites only
// the fields its text names.
struct Point {
    int x = 0;
    int y = 0;
    std::optional<std::string> label;
};

// Maps each field index from the parser onto a member of `pt`. Indices arrive in text order, not
// declaration order, so "Point(y: 4, x: 3)" sets y first.
bool read_point(Parser& p, Point& pt, RecordForm form = RecordForm::Standalone) {
    return p.read_record(
        kPoint,
        [&](std::size_t i) {
            // The label is an option. read_option reports in `present` whether a value was there,
            // and the inner lambda reads the string inside it.
            if (i == 2) {
                bool present = false;
                std::string s;
                if (!p.read_option(present, [&] { return p.read_string(s); })) return false;
                // A None clears any label left over from an earlier read of the same Point.
                pt.label = present ? std::optional(s) : std::nullopt;
                return true;
            }
            // Indices 0 and 1 share one integer read; the index picks which member receives it.
            return p.read_integer(i == 0 ? pt.x : pt.y);
        },
        form);
}

// Reads `text` as one Point and returns "ok" or the "line:column: message" report.
std::string point(std::string_view text, Point& pt, const Config& config = Config::settings()) {
    return read_with(text, config, [&](Parser& p) { return read_point(p, pt); });
}

// Accepts an unnamed record, a named one with fields in any order and a trailing comma, and spaces
// around every token.
TEST(RonRecords, Forms) {
    Point pt;
    EXPECT_EQ(point("(x: 1, y: 2)", pt), "ok");
    EXPECT_EQ(pt.x, 1);
    EXPECT_EQ(point("Point(y: 4, x: 3,)", pt), "ok");
    EXPECT_EQ(pt.x, 3);
    EXPECT_EQ(pt.y, 4);
    EXPECT_EQ(point("( x : 1 , y : 2 , label : Some ( \"a\" , ) , )", pt), "ok");
    EXPECT_EQ(pt.label, "a");

    // Columns are 1-based byte columns. In "(x: 1, x: 2, y: 3)" the second `x` is at byte index 7,
    // hence "1:8". Errors found at the end of the text point one past the last byte, as "Point"
    // gives 1:6. A missing field is reported at the closing `)`.
    const std::pair<const char*, const char*> errors[] = {
        {"Pt(x: 1, y: 2)", "1:1: Expected struct `Point` but found `Pt`"},
        {"[x: 1]", "1:1: Expected opening `(` for struct `Point`"},
        {"Point", "1:6: Expected opening `(` for struct `Point`"},
        {"(x: 1, x: 2, y: 3)", "1:8: Unexpected duplicate field `x`"},
        {"(x: 1, z: 2)", "1:8: Unexpected field named `z` in `Point`, expected one of `x`, `y`, `label`"},
        {"(x: 1)", "1:6: Unexpected missing field `y`"},
        {"(x: 1,, y: 2)", "1:7: Expected identifier"},
        {"(x 1, y: 2)", "1:4: Expected colon"},
        {"(x: 1 y: 2)", "1:7: Expected comma"},
        {"(x: 1, y: 2", "1:12: Expected closing `)`"},
        {"(x: 1, y: 2, label: \"a\")", "1:21: Expected option"},
        {"(x: 1, y: 2, label: Some \"a\")", "1:26: Expected opening `(`"},
        {"(x: 1, y: 2, label: Some(\"a\" \"b\"))", "1:30: Expected closing `)`"},
    };
    // Every case reuses `pt`; only the report is compared.
    for (const auto& [text, error] : errors)
        EXPECT_EQ(point(text, pt), error) << text;
}

// With ImplicitSome a bare value counts as Some(value). Some(...) and None read the same either
// way.
TEST(RonOptions, ImplicitSomeAcceptsTheBareValue) {
    Config implicit = Config::settings();
    implicit.enable(Extension::ImplicitSome);
    const char* forms[] = {"\"a\"", "Some(\"a\")", "None"};
    for (const char* form : forms) {
        Point pt;
        const std::string text = std::string("(x: 0, y: 0, label: ") + form + ")";
        EXPECT_EQ(point(text, pt, implicit), "ok") << form;
        // Only the None form leaves the label empty.
        EXPECT_EQ(pt.label.has_value(), form[0] != 'N') << form;
        const bool bare = form[0] == '"';
        // Under the default settings, only the bare string is refused.
        EXPECT_EQ(point(text, pt) == "ok", !bare) << form;
    }
    // A file may switch the flag on for itself.
    Point pt;
    // The inner attribute at the top of the text turns the extension on for this text alone; the
    // Config passed in is the plain one.
    EXPECT_EQ(point("#![enable(implicit_some)]\n(x: 0, y: 0, label: \"a\")", pt), "ok");
    EXPECT_EQ(pt.label, "a");
    // "#![enable(" is 10 bytes, so the unknown name starts at column 11.
    EXPECT_EQ(point("#![enable(implicit_sum)] (x: 0, y: 0)", pt), "1:11: Unknown extension `implicit_sum`");
}

// A tuple read with an exact count. A short tuple is reported at its closing `)`, and a fifth
// element is reported where the `)` was expected.
TEST(RonTuples, ExactLength) {
    std::array<int, 4> v{};
    const auto read = [&](Parser& p) {
        // The callback gets indices 0 to 3 and writes each element into its slot in `v`.
        return p.read_tuple(4, [&](std::size_t i) { return p.read_integer(v[i]); });
    };
    // In "(1, 2, 3, 4, 5)" the `5` sits at byte index 13, giving "1:14". An empty slot such as
    // ",," is not skipped: the integer read fails at the second comma.
    const std::pair<const char*, const char*> cases[] = {
        {"(1, 2, 3, 4)", "ok"},
        {"(1, 2, 3, 4,)", "ok"},
        {"(\n1,\n2,\n3,\n4\n)", "ok"},
        {"(1, 2, 3)", "1:9: Found 3 elements where an array of length 4 was expected"},
        {"(1, 2, 3,)", "1:10: Found 3 elements where an array of length 4 was expected"},
        {"()", "1:2: Found 0 elements where an array of length 4 was expected"},
        {"(1, 2, 3, 4, 5)", "1:14: Expected closing `)`"},
        {"(1, 2, 3, 4 5)", "1:13: Expected closing `)`"},
        {"(1 2, 3, 4)", "1:4: Expected comma"},
        {"(1, 2,, 3, 4)", "1:7: Expected integer"},
        {"[1, 2, 3, 4]", "1:1: Expected opening `(`"},
        {"(1, 2", "1:6: Expected closing `)`"},
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(read_with(text, Config::settings(), read), result) << text;
}

// A list of any length, a trailing comma included. A lone comma, as in "[,]", is not an element.
TEST(RonLists, Forms) {
    std::vector<int> items;
    const auto read = [&](Parser& p) {
        // Clearing keeps each read's items separate, because emplace_back adds a fresh slot before
        // every element is read.
        items.clear();
        return p.read_list([&] { return p.read_integer(items.emplace_back()); });
    };
    EXPECT_EQ(read_with("[]", Config::settings(), read), "ok");
    EXPECT_EQ(read_with("[1, 2, 3,]", Config::settings(), read), "ok");
    EXPECT_EQ(items, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(read_with("(1)", Config::settings(), read), "1:1: Expected opening `[`");
    EXPECT_EQ(read_with("[1, 2", Config::settings(), read), "1:6: Expected closing `]`");
    EXPECT_EQ(read_with("[,]", Config::settings(), read), "1:2: Expected integer");
}

// The key callback runs before the value callback, so the value lands in the pair the key just
// added. `entries` is never cleared, so the size is checked right after the first read.
TEST(RonMaps, Forms) {
    std::vector<std::pair<std::string, int>> entries;
    const auto read = [&](Parser& p) {
        return p.read_map([&] { return p.read_string(entries.emplace_back().first); },
                          [&] { return p.read_integer(entries.back().second); });
    };
    EXPECT_EQ(read_with("{\"a\": 1, \"b\": 2,}", Config::settings(), read), "ok");
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(read_with("[]", Config::settings(), read), "1:1: Expected opening `{`");
    EXPECT_EQ(read_with("{\"a\": 1", Config::settings(), read), "1:8: Expected closing `}`");
    EXPECT_EQ(read_with("{\"a\" = 1}", Config::settings(), read), "1:6: Expected colon");
    // Keys go through read_string, so an unquoted key fails at its first byte.
    EXPECT_EQ(read_with("{a: 1}", Config::settings(), read), "1:2: Expected string");
}

// Variant names. read_variant_name reports the position in this array, and the payload is chosen
// by that index.
constexpr std::array<std::string_view, 3> kShapeVariants{"Dot", "At", "Boxed"};

// Dot | At(Point) | Boxed(i32)
std::string variant(std::string_view text, const Config& config, Point& pt) {
    // Dot has no payload. At reads a Point record but fills only x and y. Boxed reads a one-field
    // wrapper named "Boxed".
    return read_with(text, config, [&](Parser& p) {
        std::size_t index = 0;
        if (!p.read_variant_name("Shape", kShapeVariants, index)) return false;
        if (index == 1)
            return p.read_variant_record(kPoint,
                                         [&](std::size_t i) { return p.read_integer(i == 0 ? pt.x : pt.y); });
        if (index == 2) return p.read_newtype("Boxed", [&] { return p.read_integer(pt.x); });
        return true;
    });
}

// Without UnwrapVariantNewtypes, the At payload must be a whole record inside the variant's
// parentheses, named or not, with a trailing comma allowed. With the flag, the fields sit directly
// inside At(...) and the doubled parentheses are refused.
TEST(RonVariants, RecordPayloadInlinedOnlyWithTheFlag) {
    const Config plain = Config::settings();
    // enable returns the Config, so the call chains and the result can initialise a const.
    const Config inlined = Config::settings().enable(Extension::UnwrapVariantNewtypes);
    Point pt;
    EXPECT_EQ(variant("Dot", plain, pt), "ok");
    EXPECT_EQ(variant("At(x: 1, y: 2)", inlined, pt), "ok");
    EXPECT_EQ(pt.y, 2);
    EXPECT_EQ(variant("At((x: 3, y: 4))", plain, pt), "ok");
    EXPECT_EQ(pt.y, 4);
    EXPECT_EQ(variant("At(Point(x: 3, y: 5),)", plain, pt), "ok");
    EXPECT_EQ(pt.y, 5);
    // Without the flag, the parser takes `x` as the record's name, so the report names it as the
    // found struct.
    EXPECT_EQ(variant("At(x: 1, y: 2)", plain, pt), "1:4: Expected struct `Point` but found `x`");
    EXPECT_EQ(variant("At((x: 1, y: 2))", inlined, pt), "1:4: Expected identifier");
    EXPECT_EQ(variant("At", inlined, pt), "1:3: Expected opening `(`");
    EXPECT_EQ(variant("Circle", plain, pt),
              "1:1: Unexpected variant named `Circle` in enum `Shape`, expected one of `Dot`, `At`, `Boxed`");
    EXPECT_EQ(variant("5", plain, pt), "1:1: Expected identifier");
    // The attribute in the text turns the flag on even though the plain Config is passed.
    EXPECT_EQ(variant("#![enable(unwrap_variant_newtypes)] At(x: 1, y: 7)", plain, pt), "ok");
    EXPECT_EQ(pt.y, 7);
}

// read_newtype wants its wrapper, named by its first argument, unless unwrap_newtypes is on; with
// it, the bare integer is accepted.
TEST(RonVariants, NewtypeUnwrappedOnlyWithTheFlag) {
    Point pt;
    // "Boxed" is both the variant and, here, the wrapper record's name.
    EXPECT_EQ(variant("Boxed Boxed(9)", Config::settings(), pt), "ok");
    EXPECT_EQ(pt.x, 9);
    EXPECT_EQ(variant("#![enable(unwrap_newtypes)] Boxed 8", Config::settings(), pt), "ok");
    EXPECT_EQ(pt.x, 8);
    // Column 7 is the `8`, where the wrapper's `(` was expected.
    EXPECT_EQ(variant("Boxed 8", Config::settings(), pt), "1:7: Expected opening `(` for struct `Boxed`");
}

} // namespace
} // namespace quarvane::ron
