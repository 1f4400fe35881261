/*
 * Checks the JSON written for simulation outputs and that decoding it gives back an equal value.
 * Info updates are written as objects keyed by variant name, holding a field object for some
 * variants, an array for others, and a bare string for the variant with no fields; the reader also
 * accepts the other shapes. Sub-types are written by name, records as objects whose non-finite
 * floats become null, maps keyed by a util or mode as objects, and maps or sets keyed by tile as
 * arrays of pairs.
 */
#include "core/sim/outputs.h"

#include "core/base/json/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarvane::sim {
namespace {

// A failed encode fails the test but still returns an empty string, so the caller's comparison
// fails with the expected text shown instead of reading an empty optional.
template <class T>
std::string json_of(const T& v) {
    auto text = json::encode(v);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

TEST(OutputsJson, InfoUpdateFormsAndRoundTrips) {
    struct Case {
        InfoUpdate update;
        const char* json;
    };
    const TilePos t{3, -4};
    // The nullopt road volume in the second Traffic case is written as null, and negative
    // coordinates and values are kept as signed numbers.
    const Case cases[] = {
        {InfoUpdate::Traffic{t, 7, 1, 2, true},
         R"({"Traffic":{"tile":{"x":3,"y":-4},"total_road_volume":7,"bus_only_volume":1,"truck_only_volume":2,)"
         R"("subway_has_any_usage":true}})"},
        {InfoUpdate::Traffic{t, std::nullopt, 0, 0, false},
         R"({"Traffic":{"tile":{"x":3,"y":-4},"total_road_volume":null,"bus_only_volume":0,"truck_only_volume":0,)"
         R"("subway_has_any_usage":false}})"},
        {InfoUpdate::AnyCarPresence{t, true}, R"({"AnyCarPresence":[{"x":3,"y":-4},true]})"},
        {InfoUpdate::RecheckQueue{t, {2, 1}, false}, R"({"RecheckQueue":[{"x":3,"y":-4},[2,1],false]})"},
        {InfoUpdate::RecheckFromQueue{t}, R"({"RecheckFromQueue":{"x":3,"y":-4}})"},
        {InfoUpdate::RecheckFromsFlush{}, R"("RecheckFromsFlush")"},
        {InfoUpdate::Pollution{t, -12}, R"({"Pollution":[{"x":3,"y":-4},-12]})"},
        {InfoUpdate::FireSafety{t, 1}, R"({"FireSafety":[{"x":3,"y":-4},1]})"},
        {InfoUpdate::Healthcare{t, 2}, R"({"Healthcare":[{"x":3,"y":-4},2]})"},
        {InfoUpdate::CrimeSafety{t, 3}, R"({"CrimeSafety":[{"x":3,"y":-4},3]})"},
        {InfoUpdate::Education{t, 4}, R"({"Education":[{"x":3,"y":-4},4]})"},
        {InfoUpdate::UtilNetworkAt{t, UtilId::Sewer, std::nullopt},
         R"({"UtilNetworkAt":[{"x":3,"y":-4},"sewer",null]})"},
        {InfoUpdate::UtilNetworkAt{t, UtilId::Water, 9}, R"({"UtilNetworkAt":[{"x":3,"y":-4},"water",9]})"},
        {InfoUpdate::UtilNetworkUpdate{UtilId::Power, 5, 100, 40},
         R"({"UtilNetworkUpdate":{"util":"power","network_id":5,"capacity":100,"usage":40}})"},
    };
    // Each case is checked both ways: the exact written text, then decoding it back to an equal
    // update.
    for (const Case& c : cases) {
        EXPECT_EQ(json_of(c.update), c.json);
        auto back = json::decode<InfoUpdate>(c.json);
        // Stops before dereferencing a failed decode; the error text says why the text was
        // rejected.
        ASSERT_TRUE(back.has_value()) << c.json << ": " << back.error().text();
        EXPECT_EQ(*back, c.update) << c.json;
    }

    // Forms a reader accepts beyond the written ones: struct variants as arrays of their fields, a unit
    // variant as an object whose value is null.
    const Case read_only[] = {
        {InfoUpdate::Traffic{t, 7, 1, 2, true}, R"({"Traffic":[{"x":3,"y":-4},7,1,2,true]})"},
        {InfoUpdate::Traffic{t, std::nullopt, 0, 0, false}, R"({"Traffic":[[3,-4],null,0,0,false]})"},
        {InfoUpdate::UtilNetworkUpdate{UtilId::Power, 5, 100, 40},
         R"({"UtilNetworkUpdate":["power",5,100,40]})"},
        {InfoUpdate::RecheckFromsFlush{}, R"({"RecheckFromsFlush":null})"},
    };
    // These are only decoded, never compared with written text; the second shows a tile read from
    // a two-number array as well as from an object.
    for (const Case& c : read_only) {
        auto back = json::decode<InfoUpdate>(c.json);
        ASSERT_TRUE(back.has_value()) << c.json << ": " << back.error().text();
        EXPECT_EQ(*back, c.update) << c.json;
    }
}

TEST(OutputsJson, SubTypesAreWrittenByName) {
    const std::pair<SubType, const char*> cases[] = {{SubType::EconInfo, "\"EconInfo\""},
                                                     {SubType::TrafficInfo, "\"TrafficInfo\""},
                                                     {SubType::UtilInfo, "\"UtilInfo\""},
                                                     {SubType::PathsThru, "\"PathsThru\""},
                                                     {SubType::PathsEnd, "\"PathsEnd\""},
                                                     {SubType::PassengerReachable, "\"PassengerReachable\""},
                                                     {SubType::FreightReachable, "\"FreightReachable\""}};
    for (const auto& [kind, text] : cases) {
        // Each sub-type is written as a quoted name and decodes back to the same value.
        EXPECT_EQ(json_of(kind), text);
        EXPECT_EQ(json::decode<SubType>(text).value(), kind);
    }
}

TEST(OutputsJson, AnswerRecords) {
    // Markets are written as arrays of their fields, and an empty record still writes both lists
    // and a zero tax.
    EXPECT_EQ(json_of(EconInfo{}), R"({"demanding_markets":[],"supplying_markets":[],"tax":0})");
    EXPECT_EQ(
        json_of(EconInfo{{{"food", 3, 10, false}}, {{"jobs", 5, 5, true}}, 42}),
        R"({"demanding_markets":[["food",3,10,false]],"supplying_markets":[["jobs",5,5,true]],"tax":42})");

    UtilInfo util;
    util.provide_per_util[UtilId::Water] = {3, 10};
    util.consume_per_util[UtilId::Power] = {4, 2};
    // Util maps are written as objects keyed by the lowercase util name, with named fields per
    // entry; empty maps become {}.
    EXPECT_EQ(json_of(util),
              R"({"provide_per_util":{"water":{"provider_used_capacity":3,"provider_total_capacity":10}},)"
              R"("consume_per_util":{"power":{"consumer_requirement":4,"consumer_receiving":2}}})");
    EXPECT_EQ(json_of(UtilInfo{}), R"({"provide_per_util":{},"consume_per_util":{}})");

    TrafficInfo traffic{12.5f, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(json_of(traffic),
              R"({"road_usage_percent":12.5,"bus_usage":1,"bus_max":2,"truck_usage":3,)"
              R"("truck_max":4,"car_usage":5,"car_max":6,"foot_traffic":7,"pushcart_traffic":8})");
    traffic.road_usage_percent = std::numeric_limits<float>::quiet_NaN();
    // The first 27 characters cover exactly {"road_usage_percent":null, so only the field holding
    // NaN, and below infinity, is compared.
    EXPECT_EQ(json_of(traffic).substr(0, 27), R"({"road_usage_percent":null,)");
    traffic.road_usage_percent = std::numeric_limits<float>::infinity();
    EXPECT_EQ(json_of(traffic).substr(0, 27), R"({"road_usage_percent":null,)");

    VisualPaths paths;
    VisualPathsTile tile;
    tile.lurd[2].counts_by_mode[TransitMode::GroundCar] = 6;
    paths.by_tile.emplace(TilePos{1, 2}, tile);
    paths.ends_by_mode.emplace(TilePos{1, 2},
                               std::set<TransitMode>{TransitMode::GroundWalk, TransitMode::UnderRail});
    // Tile-keyed maps become arrays of [tile, value] pairs; lurd always writes four entries, with
    // only entry 2 holding a count, and the mode set is written as an array of names.
    EXPECT_EQ(json_of(paths),
              R"({"by_tile":[[{"x":1,"y":2},{"lurd":[{"counts_by_mode":{}},{"counts_by_mode":{}},)"
              R"({"counts_by_mode":{"GroundCar":6}},{"counts_by_mode":{}}]}]],)"
              R"("ends_by_mode":[[{"x":1,"y":2},["GroundWalk","UnderRail"]]]})");

    EXPECT_EQ(json_of(ReachableTiles{{{TilePos{0, 0}, TransitMode::GroundTruck}}}),
              R"({"tile_modes":[[{"x":0,"y":0},"GroundTruck"]]})");
}

} // namespace
} // namespace quarvane::sim
