/*
 * Checks the record decoders for the world data, its multiplayer overlay, tile positions and the
 * legacy V1_1 body, pinning the exact error text for each refused input. A record is read one of
 * two ways. Buffered parses the text into a generic JSON value first and then decodes that value.
 * Direct lets the decoder read the text itself. Direct errors carry a line and column suffix and
 * buffered ones do not, and for the same text the two can name different faults. Records accept
 * both a keyed object form and a positional sequence form.
 */
#include "core/saves/versioned_save.h"

#include <gtest/gtest.h>

namespace quarvane::saves {
namespace {

// The record read from a buffered value (as inside a tagged save).
template <class T>
std::expected<T, json::Error> buffered(std::string_view text) {
    // A parse failure is returned as it is, so a syntax error never reaches the decoder; only a
    // well-formed value is decoded.
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error());
    return json::decode_value<T>(*value);
}

// The record read straight from the text (as the legacy reader does).
template <class T>
std::expected<T, json::Error> direct(std::string_view text) {
    // There is no intermediate value here, so errors come from the text reader and carry the
    // position where reading stopped, as the cases in LegacyBodyBothPaths show.
    return json::decode<T>(text);
}

// These are the four world fields that every FrontData case needs before its own fields.
constexpr std::string_view kWorldHead =
    R"("zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{})";

// world() only adds the braces, so `extra` must begin with a comma: world(R"(,"seed":[])") gives
// {"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"seed":[]}.
std::string world(std::string_view extra) {
    return "{" + std::string(kWorldHead) + std::string(extra) + "}";
}

// Each entry pairs one broken FrontData text with the buffered reader's full message. Numbers are
// checked against the field's width: 9223372036854775808 is one past the i64 maximum, and 256 is
// one past u8. A repeated key is refused, enum names are lowercase, and a zone must be a
// two-element pair. The sequence-form cases pin the length reported for short and long inputs;
// nine elements is one more than the eight the record names.
TEST(SaveRecords, FrontDataErrorsFromBufferedValue) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {world(R"(,"treasury_balance":9223372036854775808,"seed":[])"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {world(R"(,"treasury_balance":1)"), "missing field `seed`"},
        {world(R"(,"treasury_balance":1,"seed":[256])"), "invalid value: integer `256`, expected u8"},
        {world(R"(,"treasury_balance":1,"seed":[],"seed":[])"), "duplicate field `seed`"},
        {R"({"zones":[[{"x":1,"y":2},"Residential"]]})",
         "unknown variant `Residential`, expected one of `residential`, `commercial`, `industrial`"},
        {R"({"zones":[5]})", "invalid type: integer `5`, expected a tuple of size 2"},
        {R"({"zones":[[{"x":1,"y":2}]]})", "invalid length 1, expected a tuple of size 2"},
        {R"({"zones":[[{"x":1,"y":2},"residential",0]]})",
         "invalid length 3, expected 2 elements in sequence"},
        {R"({"zones":{}})", "invalid type: map, expected a sequence"},
        {R"({"zones":[],"player_placed_buildings":[[{"x":1,"y":2},256,"a"]]})",
         "data did not match any variant of untagged enum SaveBuildingEntry"},
        {R"({"zones":[],"player_placed_buildings":[[{"x":1,"y":2}]]})",
         "data did not match any variant of untagged enum SaveBuildingEntry"},
        {R"({"zones":[],"player_placed_buildings":[{"NoRotation":[{"x":1,"y":2},"a"]}]})",
         "data did not match any variant of untagged enum SaveBuildingEntry"},
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{"gas":[]}})",
         "unknown variant `gas`, expected one of `water`, `sewer`, `power`"},
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":[]})",
         "invalid type: sequence, expected a map"},
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"subway_tiles":[{"x":1.5,"y":0}]})",
         "invalid type: floating point `1.5`, expected i32"},
        {"\"x\"", "invalid type: string \"x\", expected struct FrontData"},
        {"[[],[],[]]", "invalid length 3, expected struct FrontData with 8 elements"},
        {"[[],[],[],{}]", "invalid length 5, expected struct FrontData with 8 elements"},
        {"[[],[],[],{},[]]", "invalid length 5, expected struct FrontData with 8 elements"},
        {"[[],[],[],{},[],0]", "invalid length 6, expected struct FrontData with 8 elements"},
        {"[[],[],[],{},[],0,[],null,1]", "invalid length 9, expected 8 elements in sequence"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE prints the input alongside any failure, so a mismatch names its case.
        SCOPED_TRACE(c.text);
        auto fd = buffered<FrontData>(c.text);
        // ASSERT ends the test on an unexpected success, since calling error() on a result that
        // holds a value is undefined behaviour.
        ASSERT_FALSE(fd.has_value());
        EXPECT_EQ(fd.error().text(), c.error);
    }
}

TEST(SaveRecords, FrontDataForms) {
    // world() already contains "player_placed_buildings", so the extra one makes a duplicate. The
    // unknown key with nested arrays and null is not what fails, as the next read shows.
    auto fd = buffered<FrontData>(world(
        R"(,"treasury_balance":-250,"seed":[],"player_placed_buildings":[],"unknown":[[1,[2]],{"a":null}])"));
    // "player_placed_buildings" given twice is refused...
    ASSERT_FALSE(fd.has_value());
    EXPECT_EQ(fd.error().text(), "duplicate field `player_placed_buildings`");

    // The largest i64 value is accepted, one below the refused bound in the table above. The
    // subway_tiles and multiplayer_only fields are left out and come back empty and unset.
    auto ok = buffered<FrontData>(
        world(R"(,"treasury_balance":9223372036854775807,"seed":[],"unknown":[[1,[2]]])"));
    ASSERT_TRUE(ok.has_value()) << ok.error().text();
    EXPECT_EQ(ok->treasury_balance, 9223372036854775807);
    EXPECT_TRUE(ok->subway_tiles.empty());
    EXPECT_FALSE(ok->multiplayer_only.has_value());

    // This text uses seven positional elements. The checks below place player buildings, conduits,
    // subway tiles and treasury at positions one, three, four and five. The eighth element may be
    // left out. Building entries take both the two-element and three-element forms, and a tile may
    // be [x,y] or {"x":..,"y":..}.
    auto seven = buffered<FrontData>(
        R"([[],[[[1,2],"a"],[{"x":3,"y":4},5,"b"]],[],{"water":[[1,1],[1,1],[0,1]],"power":[]},[[7,8]],-250,[]])");
    ASSERT_TRUE(seven.has_value()) << seven.error().text();
    EXPECT_EQ(seven->treasury_balance, -250);
    EXPECT_EQ(seven->player_placed_buildings.at(0).tile(), (TilePos{1, 2}));
    EXPECT_EQ(seven->player_placed_buildings.at(1).rotation(), 5);
    // The repeated {1,1} in the water list is dropped and input order is kept, so
    // [[1,1],[1,1],[0,1]] gives {1,1},{0,1}.
    EXPECT_EQ(seven->conduits.at(UtilId::Water), (std::vector<TilePos>{{1, 1}, {0, 1}}));
    EXPECT_TRUE(seven->conduits.at(UtilId::Power).empty());
    EXPECT_EQ(seven->subway_tiles, (std::vector<TilePos>{{7, 8}}));
}

TEST(SaveRecords, TilePosForms) {
    // TilePos takes the sequence form [x,y] as well as the object form.
    EXPECT_EQ(buffered<TilePos>("[3,4]").value(), (TilePos{3, 4}));
    EXPECT_EQ(buffered<TilePos>("[3]").error().text(),
              "invalid length 1, expected struct TilePos with 2 elements");
    // The buffered reader reports a three-element tile as a length error.
    EXPECT_EQ(buffered<TilePos>("[3,4,5]").error().text(),
              "invalid length 3, expected 2 elements in sequence");
    // For the same text, the direct reader stops after the second element and reports what remains
    // as trailing characters with a position.
    EXPECT_EQ(direct<TilePos>("[3,4,5]").error().text(), "trailing characters at line 1 column 6");
    EXPECT_EQ(buffered<TilePos>(R"({"x":1.5,"y":0})").error().text(),
              "invalid type: floating point `1.5`, expected i32");
}

// This is one overlay in keyed form with deliberate repeats. Tile {3,4} appears twice in power's
// by_tile, {5,5} twice in both any_car_presence and traffic, and {6,2} twice in pollution. One
// traffic value is written as a sequence and the other as an object.
constexpr std::string_view kOverlay =
    R"({"time_scale":1,"visual_util_networks":{"power":{"networks":[[500,120]],"by_tile":[[{"x":3,"y":4},0],[[3,4],7]]}},)"
    R"("any_car_presence":[[5,5],[5,5]],"abandonment":[],"traffic":[[[5,5],[40,0,3]],[[5,5],{"total_volume_intensity":1,"bus_only_intensity":2,"truck_only_intensity":3}]],)"
    R"("pollution":[[[6,2],-15],[[6,2],4]],"fire_safety":[],"healthcare":[],"crime_safety":[],"education":[]})";

TEST(SaveRecords, OverlayPartRules) {
    // Both readers must give the same result for the same text.
    for (bool from_text : {false, true}) {
        SCOPED_TRACE(from_text);
        auto m = from_text ? direct<MultiplayerOnlyFrontData>(kOverlay)
                           : buffered<MultiplayerOnlyFrontData>(kOverlay);
        ASSERT_TRUE(m.has_value()) << m.error().text();
        const auto& power = m->visual_util_networks.at(UtilId::Power);
        EXPECT_EQ(power.networks, (std::vector<VisualUtilNetwork>{{500, 120}}));
        // For a repeated tile in a keyed list, the later entry wins: 0 then 7 leaves 7. Traffic
        // and pollution keep their second values, {1,2,3} and 4.
        EXPECT_EQ(power.by_tile.at({3, 4}), 7u);
        // For a repeated tile in any_car_presence, the repeat is simply dropped.
        EXPECT_EQ(m->any_car_presence, (std::vector<TilePos>{{5, 5}}));
        ASSERT_EQ(m->traffic.size(), 1u);
        EXPECT_EQ(m->traffic[0].second, (VisualTraffic{1, 2, 3}));
        EXPECT_EQ(m->pollution, (std::vector<std::pair<TilePos, std::int32_t>>{{{6, 2}, 4}}));
    }
    // These are buffered errors for the overlay's sequence form, which expects ten positions. The
    // numeric cases sit just outside each type: 2147483648 is one past i32, -1 is below u64, and
    // 256 is one past u8.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {R"({"time_scale":1})", "missing field `visual_util_networks`"},
        {"[1,{},[],[],[],[],[],[],[]]",
         "invalid length 9, expected struct MultiplayerOnlyFrontData with 10 elements"},
        {R"([1,{},[],[],[],[[[0,0],2147483648]],[],[],[],[]])",
         "invalid value: integer `2147483648`, expected i32"},
        {R"([1,{"power":{"networks":[[1,-1]],"by_tile":[]}},[],[],[],[],[],[],[],[]])",
         "invalid value: integer `-1`, expected u64"},
        {R"([1,{"power":{"networks":[[1]],"by_tile":[]}},[],[],[],[],[],[],[],[]])",
         "invalid length 1, expected struct VisualUtilNetwork with 2 elements"},
        {R"([1,{},[],[],[[[0,0],[1,2]]],[],[],[],[],[]])",
         "invalid length 2, expected struct VisualTraffic with 3 elements"},
        {R"([256,{},[],[],[],[],[],[],[],[]])", "invalid value: integer `256`, expected u8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = buffered<MultiplayerOnlyFrontData>(c.text);
        ASSERT_FALSE(m.has_value());
        EXPECT_EQ(m.error().text(), c.error);
    }
}

// kControl and kSim are minimal legacy control and simulation parts. In kControl the camera is a
// three-element sequence.
constexpr std::string_view kControl =
    R"({"zones":[],"player_placed_buildings":[],"camera":[0,0,0],"conduits":{},"treasury_balance":1})";
constexpr std::string_view kSim = R"({"sim_placed_buildings":[]})";

// Each legacy text runs through both readers. The keyed form ignores keys that V1_1 does not know,
// such as a numeric savefile_shape_variant, front_data and camera. The sequence form needs all
// four positions.
TEST(SaveRecords, LegacyBodyBothPaths) {
    const std::string control(kControl);
    const std::string sim(kSim);
    const struct {
        std::string text;
        // When this is non-empty, both readers must fail. The direct message adds a position and,
        // for the zone of length 3, names a different fault altogether.
        std::string buffered_error; // empty: reads
        std::string direct_error;
    } cases[] = {
        {R"({"control_data":)" + control + R"(,"sim_data":)" + sim + "}", "", ""},
        {R"({"savefile_shape_variant":1,"front_data":2,"camera":[],"sim_data":)" + sim +
             R"(,"control_data":)" + control + "}",
         "", ""},
        {"[" + control + "," + sim + ",null,null]", "", ""},
        {"[" + control + "," + sim + "]", "invalid length 2, expected struct V1_1 with 4 elements",
         "invalid length 2, expected struct V1_1 with 4 elements at line 1 column 123"},
        {R"({"control_data":)" + control + "}", "missing field `sim_data`",
         "missing field `sim_data` at line 1 column 110"},
        {R"({"sim_data":)" + sim + "}", "missing field `control_data`",
         "missing field `control_data` at line 1 column 40"},
        {R"({"control_data":)" + control + R"(,"sim_data":)" + sim + R"(,"game_version":4294967296})",
         "invalid value: integer `4294967296`, expected u32",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 174"},
        {R"({"control_data":{"zones":[[{"x":1,"y":2},"residential",0]]},"sim_data":{}})",
         "invalid length 3, expected 2 elements in sequence", "trailing characters at line 1 column 56"},
        {R"({"control_data":[[],[],[0,0,0],{}],"sim_data":[]})",
         "invalid length 5, expected struct ControlSaveData with 6 elements",
         "invalid length 5, expected struct ControlSaveData with 6 elements at line 1 column 34"},
        {R"({"control_data":)" + control + R"(,"sim_data":{"seed":[1]}})",
         "missing field `sim_placed_buildings`", "missing field `sim_placed_buildings` at line 1 column 133"},
        {R"({"control_data":{"zones":[],"player_placed_buildings":[],"camera":[0,0,0],"conduits":{}},"sim_data":)" +
             sim + "}",
         "missing field `treasury_balance`", "missing field `treasury_balance` at line 1 column 88"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both readers run on every case, so a divergence in either direction is caught.
        auto b = buffered<V1_1>(c.text);
        auto d = direct<V1_1>(c.text);
        if (c.buffered_error.empty()) {
            EXPECT_TRUE(b.has_value()) << b.error().text();
            EXPECT_TRUE(d.has_value()) << d.error().text();
            continue;
        }
        ASSERT_FALSE(b.has_value());
        ASSERT_FALSE(d.has_value());
        EXPECT_EQ(b.error().text(), c.buffered_error);
        EXPECT_EQ(d.error().text(), c.direct_error);
    }
}

TEST(SaveRecords, LegacyDirectEnumerationForms) {
    const std::string sim(kSim);
    // Builds a legacy body whose one zone sits at [1,2], with the given text as its type. The text
    // is spliced in raw, so it may carry stray punctuation, as the trailing-comma case does.
    const auto with_zone = [&](std::string_view zone) {
        return R"({"control_data":{"zones":[[[1,2],)" + std::string(zone) +
               R"(]],"player_placed_buildings":[],"camera":[0,0,0],"conduits":{},"treasury_balance":1},"sim_data":)" +
               sim + "}";
    };
    // The direct reader takes a one-key object whose value is null as the unit variant it names.
    auto unit_object = direct<V1_1>(with_zone(R"({"residential":null})"));
    ASSERT_TRUE(unit_object.has_value()) << unit_object.error().text();
    EXPECT_EQ(unit_object->control_data.zones.at(0).second, ZoneType::Residential);
    // Each refused zone form is paired with the direct reader's message and column. The forms are
    // a number, a named variant with a non-null value, a second key after the variant, and a comma
    // with nothing after it.
    const struct {
        std::string zone;
        std::string error;
    } refused[] = {
        {"7", "expected value at line 1 column 34"},
        {R"({"residential":1})", "invalid type: integer `1`, expected unit at line 1 column 49"},
        {R"({"residential":null,"x":1})", "expected value at line 1 column 52"},
        {R"("residential",)", "trailing comma at line 1 column 48"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.zone);
        auto v = direct<V1_1>(with_zone(c.zone));
        ASSERT_FALSE(v.has_value());
        EXPECT_EQ(v.error().text(), c.error);
    }
}

} // namespace
} // namespace quarvane::saves
