// The generic forms every message and save record is declared with: the wrapped variant (a struct
// holding one externally tagged enumeration), the untagged variant and the map of pairs.

#include "core/base/json/json.h"
#include "core/base/tile_pos.h"
#include "core/base/zone_type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <variant>

namespace quarvane::testing {
namespace {

namespace json = quarvane::json;

struct Paused {
    static constexpr auto json_variant() { return json::unit_variant<Paused>("Paused"); }
};
struct Speed {
    std::uint8_t scale = 0;
    static constexpr auto json_variant() { return json::newtype_variant("Speed", &Speed::scale); }
};
struct Moved {
    TilePos from;
    TilePos to;
    static constexpr auto json_variant() { return json::tuple_variant("Moved", &Moved::from, &Moved::to); }
};
struct Zoned {
    TilePos tile;
    ZoneType zone = ZoneType::Residential;
    static constexpr auto json_variant() {
        return json::struct_variant<Zoned>("Zoned", json::field("tile", &Zoned::tile),
                                           json::field("zone", &Zoned::zone));
    }
};
using Event = std::variant<Paused, Speed, Moved, Zoned>;

// A message: its form is that of the variant it holds, with nothing written by hand.
struct EventMsg {
    Event value;
    // The wrapped form makes EventMsg read and write exactly as the Event it holds, tag included.
    static constexpr auto json_wrapped() { return json::wrapped(&EventMsg::value); }
};

// Order matters because Entry is untagged. Short (one u8) is tried first, then Long (u64 and
// string), then Wide (one u64), so [300] fails Short on range and Long on length before Wide
// matches.
struct Short {
    std::uint8_t n = 0;
    static constexpr auto json_record() { return json::tuple_record("Short", &Short::n); }
};
struct Long {
    std::uint64_t n = 0;
    std::string label;
    static constexpr auto json_record() { return json::tuple_record("Long", &Long::n, &Long::label); }
};
struct Wide {
    std::uint64_t n = 0;
    static constexpr auto json_record() { return json::tuple_record("Wide", &Wide::n); }
};
using EntryVariant = std::variant<Short, Long, Wide>;

struct Entry {
    EntryVariant value;
    static constexpr auto json_wrapped() { return json::wrapped(&Entry::value); }
};

} // namespace
} // namespace quarvane::testing

// The name "Event" appears in error texts such as "tuple variant Event::Moved".
template <>
struct quarvane::json::EnumInfo<quarvane::testing::Event> {
    static constexpr std::string_view name = "Event";
    static constexpr bool untagged = false;
};

// untagged = true means no tag is read or written, and the alternatives are tried in declaration
// order. "Entry" is the name reported when none matches.
template <>
struct quarvane::json::EnumInfo<quarvane::testing::EntryVariant> {
    static constexpr std::string_view name = "Entry";
    static constexpr bool untagged = true;
};

namespace quarvane::testing {
namespace {

// Decoded straight from the text, with or without strict skipping, and from the buffered value.
template <class T>
std::string error_text(std::expected<T, json::Error> r) {
    // Collapses success to "ok" so both paths compare against plain strings.
    return r ? std::string("ok") : r.error().text();
}
template <class T>
std::expected<T, json::Error> decode_strict(std::string_view text) {
    // Strict skipping is switched on here to show that it does not change which alternative an
    // untagged read picks or where a fault is reported.
    json::Reader r(text);
    r.set_strict_skip(true);
    T out{};
    // The codec must succeed and the reader must then be at the end of the input, so trailing text
    // is a fault. take_error hands back the fault from whichever step failed.
    if (!json::Codec<T>::decode(r, out) || !r.end()) return std::unexpected(r.take_error());
    return out;
}
template <class T>
std::expected<T, json::Error> decode_buffered(std::string_view text) {
    auto v = json::parse(text);
    // The parse error is passed through unchanged, so syntax faults keep their position on this
    // path too, as the "[7," case shows.
    if (!v) return std::unexpected(v.error());
    return json::decode_value<T>(*v);
}

// Each variant kind must encode to the given text and debug form, decode the same way from the
// text and from the buffered value, and re-encode unchanged.
TEST(JsonVariantForms, WrappedVariantKindsRoundTrip) {
    const struct {
        Event value;
        std::string text;
        std::string debug;
    } cases[] = {
        {Paused{}, R"("Paused")", "Paused"},
        {Speed{3}, R"({"Speed":3})", "Speed(3)"},
        {Moved{{1, 2}, {-3, 4}}, R"({"Moved":[{"x":1,"y":2},{"x":-3,"y":4}]})",
         "Moved(TilePos { x: 1, y: 2 }, TilePos { x: -3, y: 4 })"},
        {Zoned{{5, 6}, ZoneType::Industrial}, R"({"Zoned":{"tile":{"x":5,"y":6},"zone":"industrial"}})",
         "Zoned { tile: TilePos { x: 5, y: 6 }, zone: Industrial }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const EventMsg msg{c.value};
        EXPECT_EQ(json::encode_message(msg), c.text);
        EXPECT_EQ(json::debug_string(msg), c.debug);
        auto straight = json::decode<EventMsg>(c.text);
        auto buffered = decode_buffered<EventMsg>(c.text);
        ASSERT_TRUE(straight) << straight.error().text();
        ASSERT_TRUE(buffered) << buffered.error().text();
        // This compares which alternative was chosen; the re-encodings below check the contents.
        EXPECT_EQ(straight->value.index(), c.value.index());
        EXPECT_EQ(json::encode_message(*straight), c.text);
        EXPECT_EQ(json::encode_message(*buffered), c.text);
    }
}

// The other accepted forms are null for a unit payload, the array form of a TilePos, and a struct
// variant written as an array in field order. Buffered faults match the straight ones without the
// position suffix.
TEST(JsonVariantForms, WrappedVariantReadsAndRefuses) {
    const struct {
        std::string text;
        std::string straight;
        std::string buffered;
    } cases[] = {
        {R"({"Paused":null})", "ok", "ok"},
        {R"({"Moved":[[1,2],{"y":4,"x":-3}]})", "ok", "ok"},
        {R"({"Zoned":[[5,6],"commercial"]})", "ok", "ok"},
        {R"("Speed")", "invalid type: unit variant, expected newtype variant",
         "invalid type: unit variant, expected newtype variant"},
        {R"({"Moved":[[1,2]]})",
         "invalid length 1, expected tuple variant Event::Moved with 2 elements at line 1 column 16",
         "invalid length 1, expected tuple variant Event::Moved with 2 elements"},
        {R"({"Zoned":{"tile":[5,6]}})", "missing field `zone` at line 1 column 23", "missing field `zone`"},
        {R"({"Stopped":null})",
         "unknown variant `Stopped`, expected one of `Paused`, `Speed`, `Moved`, `Zoned` at line 1 column 10",
         "unknown variant `Stopped`, expected one of `Paused`, `Speed`, `Moved`, `Zoned`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_text(json::decode<EventMsg>(c.text)), c.straight);
        EXPECT_EQ(error_text(decode_buffered<EventMsg>(c.text)), c.buffered);
    }
}

TEST(JsonVariantForms, UntaggedTriesAlternativesInDeclarationOrder) {
    const struct {
        std::string text;
        std::size_t index; // the alternative chosen
        std::string written;
        std::string debug;
    } cases[] = {
        {"[7]", 0, "[7]", "Short(7)"},
        {R"([7,"seven"])", 1, R"([7,"seven"])", R"(Long(7, "seven"))"},
        {"[300]", 2, "[300]", "Wide(300)"}, // too large for the first, which would otherwise match
        {" [ 300 ] ", 2, "[300]", "Wide(300)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The same checks run on the plain, strict-skip and buffered decodings.
        for (auto decoded :
             {json::decode<Entry>(c.text), decode_strict<Entry>(c.text), decode_buffered<Entry>(c.text)}) {
            ASSERT_TRUE(decoded) << decoded.error().text();
            EXPECT_EQ(decoded->value.index(), c.index);
            EXPECT_EQ(json::encode_message(*decoded), c.written);
            EXPECT_EQ(json::debug_string(*decoded), c.debug);
        }
    }
}

// No alternative fits a string element, a three-element array, or an object (there is no tag to
// read). Syntax faults such as "[7," or a trailing comma are reported as themselves, with their
// position, on every path.
TEST(JsonVariantForms, UntaggedMismatchNamesTheEnum) {
    const struct {
        std::string text;
        std::string straight; // the same with and without strict skipping
        std::string buffered;
    } cases[] = {
        {R"(["seven"])", "data did not match any variant of untagged enum Entry at line 1 column 9",
         "data did not match any variant of untagged enum Entry"},
        {R"([7,"seven",1])", "data did not match any variant of untagged enum Entry at line 1 column 13",
         "data did not match any variant of untagged enum Entry"},
        {R"({"Short":[7]})", "data did not match any variant of untagged enum Entry at line 1 column 13",
         "data did not match any variant of untagged enum Entry"},
        {"[7,", "EOF while parsing a value at line 1 column 3",
         "EOF while parsing a value at line 1 column 3"},
        {"[[1,]]", "trailing comma at line 1 column 5", "trailing comma at line 1 column 5"},
        {R"([[["seven"]]])", "data did not match any variant of untagged enum Entry at line 1 column 13",
         "data did not match any variant of untagged enum Entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_text(json::decode<Entry>(c.text)), c.straight);
        EXPECT_EQ(error_text(decode_strict<Entry>(c.text)), c.straight);
        EXPECT_EQ(error_text(decode_buffered<Entry>(c.text)), c.buffered);
    }
    // Inside a list the fault is placed at the end of the entry, before the list closes; faults after
    // an entry read by the straight attempts keep their places.
    for (auto decoded : {json::decode<std::vector<Entry>>(R"([[1],["x"] ])"),
                         decode_strict<std::vector<Entry>>(R"([[1],["x"] ])")})
        EXPECT_EQ(error_text(decoded),
                  "data did not match any variant of untagged enum Entry at line 1 column 10");
    // After a complete list, trailing text keeps its own place: "[[1],[2,\"b\"]]" is 13
    // characters, then a space, so x is reported at column 15.
    EXPECT_EQ(error_text(decode_strict<std::vector<Entry>>(R"([[1],[2,"b"]] x)")),
              "trailing characters at line 1 column 15");
}

TEST(JsonVariantForms, MapOfPairsKeepsTheLaterPair) {
    // The map is read as an array of [key, value] pairs, with each key in object or array form.
    // Key {1,2} appears first with 3 and last with 7, and the map keeps 7.
    const std::string text = R"([[{"x":1,"y":2},3],[[4,5],6],[[1,2],7]])";
    auto ordered = json::decode<std::map<TilePos, int>>(text);
    // The unordered map goes through the buffered path, so both decoders are checked for the
    // later-pair rule.
    auto hashed = decode_buffered<std::unordered_map<TilePos, int>>(text);
    ASSERT_TRUE(ordered) << ordered.error().text();
    ASSERT_TRUE(hashed) << hashed.error().text();
    EXPECT_EQ(*ordered, (std::map<TilePos, int>{{{1, 2}, 7}, {{4, 5}, 6}}));
    EXPECT_EQ(*hashed, (std::unordered_map<TilePos, int>{{{1, 2}, 7}, {{4, 5}, 6}}));
    // Keys are written back in object form, in std::map order.
    EXPECT_EQ(json::encode_message(*ordered), R"([[{"x":1,"y":2},7],[{"x":4,"y":5},6]])");
    EXPECT_EQ(json::debug_string(*ordered), "{TilePos { x: 1, y: 2 }: 7, TilePos { x: 4, y: 5 }: 6}");

    // A pair with three elements fails differently on the two paths: the straight reader reports
    // trailing characters, while the buffered one reports the sequence length.
    const struct {
        std::string text;
        std::string straight;
        std::string buffered;
    } faults[] = {
        {R"({"a":1})", "invalid type: map, expected a sequence at line 1 column 0",
         "invalid type: map, expected a sequence"},
        {"[[[1,2]]]", "invalid length 1, expected a tuple of size 2 at line 1 column 8",
         "invalid length 1, expected a tuple of size 2"},
        {"[[[1,2],3,4]]", "trailing characters at line 1 column 11",
         "invalid length 3, expected 2 elements in sequence"},
    };
    for (const auto& c : faults) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_text(json::decode<std::map<TilePos, int>>(c.text)), c.straight);
        EXPECT_EQ(error_text(decode_buffered<std::map<TilePos, int>>(c.text)), c.buffered);
    }
}

} // namespace
} // namespace quarvane::testing
