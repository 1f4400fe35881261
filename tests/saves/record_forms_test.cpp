// The save's world records through the typed JSON layer: the buffered reader's rules and messages,
// both readers agreeing, the written form read back, and an independent reader of what we write.
#include "core/base/json/debug.h"
#include "core/saves/records.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quarvane::saves {
namespace {

template <class T>
std::string decode_error(std::string_view text) {
    auto v = json::decode<T>(text);
    if (v) return "ok";
    return v.error().text();
}

template <class T>
std::string value_error(std::string_view text) {
    // Parses to a JSON value first, then decodes that value. The "syntax: " prefix keeps parse
    // failures apart from decode messages.
    auto parsed = json::parse(text);
    if (!parsed) return "syntax: " + parsed.error().text();
    auto v = json::decode_value<T>(*parsed);
    if (v) return "ok";
    return v.error().text();
}

struct Case {
    std::string text;
    // "ok" marks a case that must decode.
    std::string error;
};

TEST(SaveRecordForms, BufferedRecordRules) {
    const Case cameras[] = {
        {R"({"rotation":256,"center_x_real":0,"center_y_real":0})",
         "invalid value: integer `256`, expected u8"},
        {R"({"rotation":1,"center_x_real":null,"center_y_real":0})", "invalid type: null, expected f64"},
        {R"([1,2,3.5])", "ok"},
        {R"([1,2,3.5,-2])", "ok"},
        {R"({"rotation":1,"center_x_real":0,"center_y_real":0,"zoom_level":6})", "ok"},
        {R"({"rotation":1,"center_x_real":0,"center_y_real":0,"zoom_level":128})",
         "invalid value: integer `128`, expected i8"},
    };
    for (const auto& c : cameras)
        EXPECT_EQ(value_error<CameraInfo>(c.text), c.error) << c.text;

    const std::string tile = R"({"x":1,"y":2})";
    const Case fronts[] = {
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":-250,"seed":[]})",
         "ok"},
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":9223372036854775808,)"
         R"("seed":[]})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":0})",
         "missing field `seed`"},
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":[],"treasury_balance":0,"seed":[]})",
         "invalid type: sequence, expected a map"},
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{"gas":[]},"treasury_balance":0,"seed":[]})",
         "unknown variant `gas`, expected one of `water`, `sewer`, `power`"},
        {R"({"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":0,"seed":[1,256]})",
         "invalid value: integer `256`, expected u8"},
        {R"({"zones":[5],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":0,"seed":[]})",
         "invalid type: integer `5`, expected a tuple of size 2"},
        {R"({"zones":[[)" + tile +
             R"(]],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":0,"seed":[]})",
         "invalid length 1, expected a tuple of size 2"},
        {R"({"zones":[[)" + tile +
             R"(,"residential",1]],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},)"
             R"("treasury_balance":0,"seed":[]})",
         "invalid length 3, expected 2 elements in sequence"},
        {R"({"zones":[[)" + tile +
             R"(,{}]],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":0,)"
             R"("seed":[]})",
         "invalid value: map, expected map with a single key"},
        {R"({"zones":[[)" + tile +
             R"(,3]],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},"treasury_balance":0,)"
             R"("seed":[]})",
         "invalid type: integer `3`, expected string or map"},
        {R"({"zones":[[)" + tile +
             R"(,{"commercial":{}}]],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},)"
             R"("treasury_balance":0,"seed":[]})",
         "ok"},
        {R"({"zones":[],"player_placed_buildings":[[)" + tile +
             R"(,256,"a"]],"sim_placed_buildings":[],"conduits":{},"treasury_balance":0,)"
             R"("seed":[]})",
         "data did not match any variant of untagged enum SaveBuildingEntry"},
        {R"([[],[],[]])", "invalid length 3, expected struct FrontData with 8 elements"},
        {R"([[],[],[],{}])", "invalid length 5, expected struct FrontData with 8 elements"},
        {R"([[],[],[],{},[],0,[]])", "ok"},
        {R"([[],[],[],{},[],0,[],null,1])", "invalid length 9, expected 8 elements in sequence"},
    };
    for (const auto& c : fronts)
        EXPECT_EQ(value_error<FrontData>(c.text), c.error) << c.text;
}

TEST(SaveRecordForms, WorldReadsAndRoundTrips) {
    const std::string text =
        R"({"zones":[[{"x":1,"y":2},"residential"],[{"x":1,"y":2},"residential"]],)"
        R"("player_placed_buildings":[[{"x":1,"y":2},"a.bldg.json"],[[1,2],3,"b.bldg.json"]],)"
        R"("sim_placed_buildings":[],"conduits":{"water":[{"x":0,"y":0},{"x":0,"y":0}],"power":[[5,6]],"water":[{"x":9,"y":9}]},)"
        R"("treasury_balance":100000,"seed":[12,250,3,0,77,9]})";
    auto from_text = json::decode<FrontData>(text);
    auto from_value = json::decode_value<FrontData>(*json::parse(text));
    ASSERT_TRUE(from_text) << from_text.error().text();
    ASSERT_TRUE(from_value) << from_value.error().text();
    // Text decoding and value decoding must give the same record.
    for (const FrontData* fd : {&*from_text, &*from_value}) {
        EXPECT_EQ(fd->zones.size(), 2u);
        ASSERT_EQ(fd->player_placed_buildings.size(), 2u);
        EXPECT_TRUE(
            std::holds_alternative<SaveBuildingEntry::NoRotation>(fd->player_placed_buildings[0].value));
        const auto& wr = std::get<SaveBuildingEntry::WithRotation>(fd->player_placed_buildings[1].value);
        EXPECT_EQ(wr.tile, (TilePos{1, 2}));
        EXPECT_EQ(wr.rotation, 3);
        EXPECT_EQ(fd->conduits.at(UtilId::Water), (std::vector<TilePos>{{9, 9}}));
        EXPECT_TRUE(fd->subway_tiles.empty());
        EXPECT_EQ(fd->seed, (std::vector<std::uint8_t>{12, 250, 3, 0, 77, 9}));
    }
    const std::string written = json::encode_message(*from_text);
    auto again = json::decode<FrontData>(written);
    ASSERT_TRUE(again) << written;
    // Re-encoding a decoded encoding reproduces the same text, so the written form is stable.
    EXPECT_EQ(json::encode_message(*again), written);
    EXPECT_NE(written.find(R"("seed":[12,250,3,0,77,9])"), std::string::npos);
    // Tiles read as arrays are written back as {x,y} maps.
    EXPECT_NE(written.find(R"(,[{"x":1,"y":2},3,"b.bldg.json"]])"), std::string::npos);
}

TEST(SaveRecordForms, UntaggedEntryNestedTooDeepIsRefused) {
    std::string deep;
    for (int i = 0; i < 130; ++i)
        deep += "[";
    for (int i = 0; i < 130; ++i)
        deep += "]";
    // The building list and the record already hold two levels; the entry's own arrays count too.
    const std::string text = R"({"zones":[],"player_placed_buildings":[)" + deep +
                             R"(],"conduits":{},"treasury_balance":0,"seed":[]})";
    const std::string err = decode_error<FrontData>(text);
    // The column varies, so only the prefix is checked; rfind with position 0 matches only at the
    // start.
    EXPECT_EQ(err.rfind("recursion limit exceeded at line 1 column ", 0), 0u) << err;
}

// An independent reader agrees with what we write.
TEST(SaveRecordForms, IndependentReaderAgrees) {
    FrontData fd;
    fd.zones = {{{1, -2}, ZoneType::Industrial}};
    // A quoted name and a two-byte UTF-8 name check string escaping and raw bytes through a
    // separate parser.
    fd.player_placed_buildings = {{SaveBuildingEntry::WithRotation{{3, 4}, 2, "dir/\"q\".bldg.json"}},
                                  {SaveBuildingEntry::NoRotation{{0, 0}, "\xc3\xa9"}}};
    fd.conduits[UtilId::Sewer] = {{5, 6}, {7, 8}};
    // INT64_MIN must survive writing without loss of range.
    fd.treasury_balance = std::numeric_limits<std::int64_t>::min();
    fd.seed = {1, 2, 255};
    fd.multiplayer_only.emplace();
    // 4000000000 is above INT32_MAX, so the tile value needs the unsigned 32-bit range.
    fd.multiplayer_only->visual_util_networks[UtilId::Power].by_tile[TilePos{9, 9}] = 4000000000u;
    const std::string text = json::encode_message(fd);
    const auto j = nlohmann::json::parse(text);
    EXPECT_EQ(j["zones"][0][0]["y"], -2);
    EXPECT_EQ(j["zones"][0][1], "industrial");
    EXPECT_EQ(j["player_placed_buildings"][0][2], "dir/\"q\".bldg.json");
    EXPECT_EQ(j["player_placed_buildings"][1][1], "\xc3\xa9");
    EXPECT_EQ(j["conduits"]["sewer"].size(), 2u);
    EXPECT_EQ(j["treasury_balance"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    // The by_tile map is written as an array of [tile, value] pairs, hence the [0][1] index.
    EXPECT_EQ(j["multiplayer_only"]["visual_util_networks"]["power"]["by_tile"][0][1].get<std::uint64_t>(),
              4000000000u);
    EXPECT_EQ(j["seed"], nlohmann::json::parse("[1,2,255]"));
}

TEST(SaveRecordForms, DebugForm) {
    // The "{:?}" form names the variant, writes the tile as a struct and quotes the name.
    EXPECT_EQ(fmt::format("{:?}", SaveBuildingEntry{SaveBuildingEntry::NoRotation{{0, 1}, "a"}}),
              R"(NoRotation(TilePos { x: 0, y: 1 }, "a"))");
}

} // namespace
} // namespace quarvane::saves
