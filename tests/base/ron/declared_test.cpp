// Records, enumerations and variants declared once: what the declarations read and how they write.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/ron/typed.h"

namespace quarvane::ron {
namespace {

enum class Shade : std::uint8_t { light, dark };
// The names are listed in enumerator order, and the reader's error text lists them in this order
// under the name "Shade". The unnamed parameter only selects this overload for Shade.
constexpr auto ron_enum(Shade) {
    return EnumNames<Shade, 2>{"Shade", {"light", "dark"}};
}

struct Pair {
    std::uint8_t a = 0;
    std::int16_t b = 0;
    bool operator==(const Pair&) const = default;
    // A tuple record is written and read by position, as "(255, -32768)", without field names, so
    // a tuple of the wrong length is refused.
    static constexpr auto ron_record() { return tuple_record<Pair>("Pair", &Pair::a, &Pair::b); }
};

struct Item {
    std::string label;
    std::optional<Pair> pair;
    Shade shade = Shade::dark;
    std::vector<double> weights;
    std::map<std::string, std::uint64_t> counts;
    bool operator==(const Item&) const = default;
    // Only `label` is marked required, so "()" is refused for lacking it while every other field
    // may be left out. Fields are written in this order, and an unknown field's error lists them
    // in this order too.
    static constexpr auto ron_record() {
        return record<Item>("Item", field("label", &Item::label).required(), field("pair", &Item::pair),
                            field("shade", &Item::shade), field("weights", &Item::weights),
                            field("counts", &Item::counts));
    }
};

struct Loose {
    std::int32_t n = 7;
    bool operator==(const Loose&) const = default;
    static constexpr auto ron_record() {
        // skip_unknown makes unknown fields of any shape, nested records included, pass without
        // error, where Item refuses them.
        return record<Loose>("Loose", field("n", &Loose::n)).skip_unknown();
    }
};

using Node = std::variant<std::unique_ptr<Item>, Loose>;

} // namespace

// The specialization sits in quarvane::ron itself, outside the anonymous namespace, because an
// explicit specialization must be declared in a namespace that encloses its template. The names
// follow the variant's alternatives in order: Big for the Item pointer, Small for Loose.
template <>
struct VariantNames<Node> {
    static constexpr std::string_view name = "Node";
    static constexpr std::array<std::string_view, 2> names{"Big", "Small"};
};

namespace {

// Decodes the text as T and gives "ok" or the full error text with its position, so one table can
// compare either outcome.
template <class T>
std::string error_of(std::string_view text, const Config& config = Config::settings()) {
    auto r = decode<T>(text, config);
    return r ? "ok" : r.error().to_string();
}

TEST(RonDeclared, RecordWritesInDeclarationOrderAndReadsBack) {
    Item item;
    item.label = "a\"b";
    item.pair = Pair{255, -32768};
    item.weights = {0.5, 1.0};
    // The label's quote, both ends of Pair's ranges and uint64's maximum check that writing
    // escapes text and keeps exact values. The default shade is still written.
    item.counts = {{"x", 18446744073709551615u}, {"y", 0}};
    const auto text = encode_pretty(item);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "(\n"
                     "    label: \"a\\\"b\",\n"
                     "    pair: Some((255, -32768)),\n"
                     "    shade: dark,\n"
                     "    weights: [\n"
                     "        0.5,\n"
                     "        1.0,\n"
                     "    ],\n"
                     "    counts: {\n"
                     "        \"x\": 18446744073709551615,\n"
                     "        \"y\": 0,\n"
                     "    },\n"
                     ")");
    // Reading the pretty text gives back an equal Item, so the writer's form is one the reader
    // accepts.
    EXPECT_EQ(decode<Item>(*text, Config::settings()), item);
}

TEST(RonDeclared, ReadingRules) {
    // Positions point at the offending token. In "(label: \"\", shade: grey)" the word grey starts
    // at column 20, and in the Some((1)) case column 26 is the ) where the second element was due.
    // A record's name must match where one is given, and fields may come in any order.
    const std::pair<const char*, const char*> cases[] = {
        {"(label: \"\")", "ok"},
        {"Item(label: \"\", shade: light, pair: None, weights: [], counts: {})", "ok"},
        {"()", "1:2: Unexpected missing field `label`"},
        {"(label: \"\", label: \"\")", "1:13: Unexpected duplicate field `label`"},
        {"(label: \"\", extra: 1)",
         "1:13: Unexpected field named `extra` in `Item`, expected one of `label`, `pair`, `shade`, "
         "`weights`, `counts`"},
        {"(label: \"\", shade: grey)",
         "1:20: Unexpected variant named `grey` in enum `Shade`, expected one of `light`, `dark`"},
        {"(label: \"\", pair: Some((256, 0)))", "1:25: Integer is out of bounds"},
        {"(label: \"\", pair: Some((1)))", "1:26: Found 1 elements where an array of length 2 was expected"},
        {"Thing(label: \"\")", "1:1: Expected struct `Item` but found `Thing`"},
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(error_of<Item>(text), result) << text;

    // A later key of a map replaces the earlier one.
    const auto later = decode<Item>("(label: \"\", counts: {\"k\": 1, \"k\": 2})", Config::settings());
    // A repeated map key is accepted, unlike a repeated field, which is refused above.
    ASSERT_TRUE(later);
    EXPECT_EQ(later->counts.at("k"), 2u);
}

TEST(RonDeclared, SkippedFieldsAndKeptValues) {
    // Unknown fields of any shape are skipped, and `n` is still read after them, replacing the
    // default 7.
    EXPECT_EQ(decode<Loose>("(other: [1, (2, 3), (x: Some(3))], n: 4)", Config::settings()), Loose{4});
    // The reader names what it skipped, in text order and only at the record's own level: a reader of
    // a player's file can tell them of a misspelt name.
    Loose read{};
    // read_text fills the object passed in and returns notes beside it. The n inside `other` is
    // skipped along with it, so only the outer n sets `read.n`.
    const auto notes = read_text("(nn: 1, other: (x: 2, n: 3), n: 4, m: [])", Config::settings(), read);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->skipped, (std::vector<std::string_view>{"nn", "other", "m"}));
    EXPECT_TRUE(notes->refused.empty());
    EXPECT_EQ(read.n, 4);
    // Fields the text leaves out keep the values the record had before.
    Loose kept{11};
    ASSERT_TRUE(read_text("()", Config::settings(), kept));
    EXPECT_EQ(kept.n, 11);
}

TEST(RonDeclared, VariantsOfRecords) {
    std::vector<Node> nodes;
    auto big = std::make_unique<Item>();
    big->label = "b";
    nodes.emplace_back(std::move(big));
    nodes.emplace_back(Loose{3});
    const auto text = encode_pretty(nodes);
    ASSERT_TRUE(text);
    // The record's fields stand in the variant's parentheses, as the inlined form reads them.
    const auto inlined = Config{}.enable(Extension::UnwrapVariantNewtypes);
    const auto back = decode<std::vector<Node>>(*text, inlined);
    ASSERT_TRUE(back) << back.error().to_string();
    ASSERT_EQ(back->size(), 2u);
    // The unique_ptrs differ, so the Items they own are compared.
    EXPECT_EQ(*std::get<std::unique_ptr<Item>>((*back)[0]), *std::get<std::unique_ptr<Item>>(nodes[0]));
    EXPECT_EQ(std::get<Loose>((*back)[1]), Loose{3});

    // Without the extension the record is written whole inside the variant.
    const auto wrapped = decode<Node>("Small(Loose(n: 5))", Config::settings());
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(std::get<Loose>(*wrapped), Loose{5});
    // VariantNames<Node> supplies both the enum name in the error and its list of choices.
    EXPECT_EQ(error_of<Node>("Medium()"),
              "1:1: Unexpected variant named `Medium` in enum `Node`, expected one of `Big`, `Small`");
}

} // namespace
} // namespace quarvane::ron
