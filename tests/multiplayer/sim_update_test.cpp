/*
 * Pins the wire form of SimUpdateMsg inside a client frame and its conversion from the
 * simulation's output messages. frame wraps a message and encodes it. read_update decodes a client
 * frame and extracts the SimUpdate, returning a default message after recording a failure. The
 * tests cover exact text per variant, other shapes that must read as the canonical one, duplicates
 * collapsing, refused inputs with error fragments, and sim_update_from_output mapping each output
 * variant.
 */
#include "core/multiplayer/game_msg.h"
#include "core/multiplayer/sim_update.h"

#include "tests/multiplayer/wire_cases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quarvane::multiplayer {
namespace {

using testing::encoded;
using testing::expect_reads_as;
using testing::expect_refusals;
using U = SimUpdateMsg;

std::string frame(const SimUpdateMsg& msg) {
    return encode_game_msg_to_client(GameMsgToClient::SimUpdate{msg});
}

// Two failure paths, text that does not decode and a frame of another kind, both record an error
// and yield a default message, so the caller's comparison fails too.
SimUpdateMsg read_update(const std::string& text) {
    auto msg = json::decode<GameMsgToClient>(text);
    EXPECT_TRUE(msg.has_value()) << text << ": " << (msg ? "" : msg.error().text());
    if (!msg) return {};
    const auto* update = std::get_if<GameMsgToClient::SimUpdate>(&msg->value);
    EXPECT_NE(update, nullptr) << text;
    return update ? update->msg : SimUpdateMsg{};
}

TEST(SimUpdate, WrittenForms) {
    // Only water appears, on the provider side; its two numbers show up as used and total capacity
    // in the expected text.
    sim::UtilInfo util;
    util.provide_per_util[UtilId::Water] = {3, 10};
    sim::VisualPaths paths;
    // Only stub index 2 gets a count; the other three stubs must still be written, as empty
    // counts_by_mode objects.
    paths.by_tile[{1, 1}].lurd[2].counts_by_mode[TransitMode::GroundCar] = 40;
    paths.ends_by_mode[{2, 2}] = {TransitMode::GroundWalk};
    struct Case {
        SimUpdateMsg msg;
        std::string text;
    };
    // Rules shown by these rows: quotes inside strings are escaped, and empty records still write
    // every field, as empty arrays or objects and a tax of 0. Utility keys are lowercase, and
    // transit modes are capitalised. Maps keyed by tile are written as arrays of [tile, value]
    // pairs. 50.0f keeps its decimal point, and unit variants are bare strings.
    const Case cases[] = {
        {U::PlaceBuilding{"nothing.bldg.json", {3, 4}, 2, false, false},
         R"({"SimUpdate":{"PlaceBuilding":["nothing.bldg.json",{"x":3,"y":4},2,false,false]}})"},
        {U::PlaceBuilding{"a\"b", {3, 4}, 0, true, true},
         R"({"SimUpdate":{"PlaceBuilding":["a\"b",{"x":3,"y":4},0,true,true]}})"},
        {U::AbandonState{{3, 4}, false}, R"({"SimUpdate":{"AbandonState":[{"x":3,"y":4},false]}})"},
        {U::QueriedEconInfo{{-1, 7}, {}},
         R"({"SimUpdate":{"QueriedEconInfo":[{"x":-1,"y":7},{"demanding_markets":[],"supplying_markets":[],"tax":0}]}})"},
        {U::QueriedUtilInfo{{0, 0}, {}},
         R"({"SimUpdate":{"QueriedUtilInfo":[{"x":0,"y":0},{"provide_per_util":{},"consume_per_util":{}}]}})"},
        {U::QueriedUtilInfo{{0, 0}, util},
         R"({"SimUpdate":{"QueriedUtilInfo":[{"x":0,"y":0},{"provide_per_util":{"water":{"provider_used_capacity":3,)"
         R"("provider_total_capacity":10}},"consume_per_util":{}}]}})"},
        {U::QueriedTrafficInfo{{0, 0}, {50.0f, 1, 2, 3, 4, 5, 6, 7, 8}},
         R"({"SimUpdate":{"QueriedTrafficInfo":[{"x":0,"y":0},{"road_usage_percent":50.0,"bus_usage":1,"bus_max":2,)"
         R"("truck_usage":3,"truck_max":4,"car_usage":5,"car_max":6,"foot_traffic":7,"pushcart_traffic":8}]}})"},
        {U::QueriedPathsThru{{0, 0}, {}},
         R"({"SimUpdate":{"QueriedPathsThru":[{"x":0,"y":0},{"by_tile":[],"ends_by_mode":[]}]}})"},
        {U::QueriedPathsEnd{{0, 0}, paths},
         R"({"SimUpdate":{"QueriedPathsEnd":[{"x":0,"y":0},{"by_tile":[[{"x":1,"y":1},{"lurd":[{"counts_by_mode":{}},)"
         R"({"counts_by_mode":{}},{"counts_by_mode":{"GroundCar":40}},{"counts_by_mode":{}}]}]],)"
         R"("ends_by_mode":[[{"x":2,"y":2},["GroundWalk"]]]}]}})"},
        {U::QueriedReachable{{0, 0}, SurveyMarketType::Freight, {}},
         R"({"SimUpdate":{"QueriedReachable":[{"x":0,"y":0},"Freight",{"tile_modes":[]}]}})"},
        {U::QueriedReachable{{0, 0}, SurveyMarketType::Passenger, {{{{1, 2}, TransitMode::GroundBus}}}},
         R"({"SimUpdate":{"QueriedReachable":[{"x":0,"y":0},"Passenger",{"tile_modes":[[{"x":1,"y":2},"GroundBus"]]}]}})"},
        {U::FreezeAbandons{}, R"({"SimUpdate":"FreezeAbandons"})"},
        {U::ThawAbandons{}, R"({"SimUpdate":"ThawAbandons"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame(c.msg), c.text);
        EXPECT_EQ(read_update(c.text), c.msg) << c.text;
    }
}

TEST(SimUpdate, ReaderAcceptsTheGeneralForms) {
    // Each text in the list must read as the same message as the first argument. Here, a unit
    // variant is also accepted as an object with a null payload.
    expect_reads_as<GameMsgToClient>(R"({"SimUpdate":"FreezeAbandons"})",
                                     {R"({"SimUpdate":{"FreezeAbandons":null}})"});
    const std::string traffic =
        R"({"SimUpdate":{"QueriedTrafficInfo":[{"x":0,"y":0},{"road_usage_percent":50.0,)"
        R"("bus_usage":0,"bus_max":0,"truck_usage":0,"truck_max":0,"car_usage":0,"car_max":0,)"
        R"("foot_traffic":0,"pushcart_traffic":0}]}})";
    // Accepted alternatives: the integer 50 for a float, a tile and a record given as positional
    // arrays, fields in another order, an exponent form (5.0e1), and an unknown nested field,
    // which is skipped.
    expect_reads_as<GameMsgToClient>(
        traffic,
        {R"({"SimUpdate":{"QueriedTrafficInfo":[{"x":0,"y":0},{"road_usage_percent":50,"bus_usage":0,"bus_max":0,)"
         R"("truck_usage":0,"truck_max":0,"car_usage":0,"car_max":0,"foot_traffic":0,"pushcart_traffic":0}]}})",
         R"({"SimUpdate":{"QueriedTrafficInfo":[[0,0],[5e1,0,0,0,0,0,0,0,0]]}})",
         R"({"SimUpdate":{"QueriedTrafficInfo":[{"y":0,"x":0},{"pushcart_traffic":0,"road_usage_percent":5.0e1,)"
         R"("bus_usage":0,"bus_max":0,"truck_usage":0,"truck_max":0,"car_usage":0,"car_max":0,"foot_traffic":0,)"
         R"("extra":{"a":[null]}}]}})"});
    // Maps keyed by an enumeration keep the later of two values; sets count a member once.
    expect_reads_as<GameMsgToClient>(
        R"({"SimUpdate":{"QueriedPathsEnd":[[0,0],{"by_tile":[],"ends_by_mode":[[[1,1],["GroundWalk"]]]}]}})",
        {R"({"SimUpdate":{"QueriedPathsEnd":[[0,0],{"by_tile":[],"ends_by_mode":[[[1,1],["GroundWalk","GroundWalk"]]]}]}})"});
    // The later water entry, [1,2], replaces the earlier [9,9].
    expect_reads_as<GameMsgToClient>(
        R"({"SimUpdate":{"QueriedUtilInfo":[[0,0],{"provide_per_util":{"water":[1,2]},"consume_per_util":{}}]}})",
        {R"({"SimUpdate":{"QueriedUtilInfo":[[0,0],{"provide_per_util":{"water":[9,9],"water":[1,2]},"consume_per_util":{}}]}})"});
}

TEST(SimUpdate, RepeatedTileKeepsItsLaterMode) {
    ::testing::internal::CaptureStdout();
    auto msg = decode_game_msg_to_client(
        R"({"SimUpdate":{"QueriedReachable":[{"x":0,"y":0},"Passenger",{"tile_modes":[)"
        R"([{"x":1,"y":1},"GroundWalk"],[{"x":2,"y":2},"GroundCar"],[{"x":1,"y":1},"GroundBus"]]}]}})");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(msg.has_value());
    const auto& reach =
        std::get<U::QueriedReachable>(std::get<GameMsgToClient::SimUpdate>(msg->value).msg.value);
    // Trace: the input is (1,1) walk, (2,2) car, (1,1) bus. The first (1,1) entry is dropped, and
    // the survivor keeps the later position and mode, which gives (2,2) car then (1,1) bus.
    const std::vector<std::pair<TilePos, TransitMode>> want = {{{2, 2}, TransitMode::GroundCar},
                                                               {{1, 1}, TransitMode::GroundBus}};
    EXPECT_EQ(reach.tiles.tile_modes, want);
}

TEST(SimUpdate, ReaderRefusals) {
    const std::string t = R"({"x":1,"y":2})";
    // Refused inputs: a non-null payload on a unit variant, a bare name where a payload is needed,
    // and an extra array element (trailing characters). Also too few elements, an integer for a
    // boolean, and the object form of a tuple variant. Other rows cover an unknown variant (the
    // error lists all ten), a map where a sequence is expected, and enum names in the wrong case.
    // Fixed sizes are enforced (four lurd stubs, four-field market lines, nine traffic values), as
    // are the tax field and the u32 range (-1 and 2^32).
    expect_refusals<GameMsgToClient>({
        {R"({"SimUpdate":{"FreezeAbandons":0}})", "invalid type: integer `0`, expected unit"},
        {R"({"SimUpdate":"AbandonState"})", "invalid type: unit variant, expected tuple variant"},
        {R"({"SimUpdate":"QueriedEconInfo"})", "invalid type: unit variant, expected tuple variant"},
        {R"({"SimUpdate":{"AbandonState":[)" + t + ",true,false]}}", "trailing characters"},
        {R"({"SimUpdate":{"QueriedReachable":[)" + t + R"(,"Passenger"]}})",
         "invalid length 2, expected tuple variant SimUpdateMsg::QueriedReachable with 3 elements"},
        {R"({"SimUpdate":{"PlaceBuilding":["a",)" + t + ",0,true]}}",
         "invalid length 4, expected tuple variant SimUpdateMsg::PlaceBuilding with 5 elements"},
        {R"({"SimUpdate":{"PlaceBuilding":["a",)" + t + ",0,1,true]}}",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"SimUpdate":{"AbandonState":{"tile":)" + t + R"(,"abandoned":true}}})",
         "invalid type: map, expected tuple variant SimUpdateMsg::AbandonState"},
        {R"({"SimUpdate":{"Freeze":null}})",
         "unknown variant `Freeze`, expected one of `PlaceBuilding`, `AbandonState`, `QueriedEconInfo`, "
         "`QueriedTrafficInfo`, `QueriedUtilInfo`, `QueriedPathsThru`, `QueriedPathsEnd`, "
         "`QueriedReachable`, "
         "`FreezeAbandons`, `ThawAbandons`"},
        {R"({"SimUpdate":{"QueriedPathsThru":[)" + t + R"(,{"by_tile":{},"ends_by_mode":[]}]}})",
         "invalid type: map, expected a sequence"},
        {R"({"SimUpdate":{"QueriedReachable":[)" + t + R"(,"Freight",{"tile_modes":[[)" + t +
             R"(,"GroundWalk",1]]}]}})",
         "trailing characters"},
        {R"({"SimUpdate":{"QueriedReachable":[)" + t + R"(,"Freight",{"tile_modes":[[)" + t + R"(]]}]}})",
         "invalid length 1"},
        {R"({"SimUpdate":{"QueriedReachable":[)" + t + R"(,"Cargo",{"tile_modes":[]}]}})",
         "unknown variant `Cargo`"},
        {R"({"SimUpdate":{"QueriedUtilInfo":[)" + t +
             R"(,{"provide_per_util":{"Water":[1,2]},"consume_per_util":{}}]}})",
         "unknown variant `Water`"},
        {R"({"SimUpdate":{"QueriedPathsThru":[)" + t +
             R"(,{"by_tile":[[{"x":0,"y":0},{"lurd":[{"counts_by_mode":{"Car":1}},{"counts_by_mode":{}},)"
             R"({"counts_by_mode":{}},{"counts_by_mode":{}}]}]],"ends_by_mode":[]}]}})",
         "unknown variant `Car`"},
        {R"({"SimUpdate":{"QueriedPathsThru":[)" + t +
             R"(,{"by_tile":[[{"x":0,"y":0},{"lurd":[{"counts_by_mode":{}}]}]],"ends_by_mode":[]}]}})",
         "an array of length 4"},
        {R"({"SimUpdate":{"QueriedEconInfo":[)" + t +
             R"(,{"demanding_markets":[["food",1,2]],"supplying_markets":[],"tax":0}]}})",
         "a tuple of size 4"},
        {R"({"SimUpdate":{"QueriedEconInfo":[)" + t +
             R"(,{"demanding_markets":[],"supplying_markets":[]}]}})",
         "missing field `tax`"},
        {R"({"SimUpdate":{"QueriedEconInfo":[)" + t +
             R"(,{"tax":1,"demanding_markets":[],"supplying_markets":[],"tax":2}]}})",
         "duplicate field `tax`"},
        {R"({"SimUpdate":{"QueriedTrafficInfo":[)" + t + R"(,[null,0,0,0,0,0,0,0,0]]}})",
         "invalid type: null, expected f32"},
        {R"({"SimUpdate":{"QueriedTrafficInfo":[)" + t + R"(,[1,-1,0,0,0,0,0,0,0]]}})",
         "invalid value: integer `-1`"},
        {R"({"SimUpdate":{"QueriedTrafficInfo":[)" + t + R"(,[1,4294967296,0,0,0,0,0,0,0]]}})",
         "invalid value: integer `4294967296`"},
        {R"({"SimUpdate":{"QueriedTrafficInfo":[)" + t + R"(,[1,0,0,0,0,0,0,0]]}})", "invalid length 8"},
    });
}

TEST(SimUpdate, FromTheSimulationsOutputByName) {
    using O = sim::SimOutputMsg;
    // Output messages carry a shared pointer to the building prototype; the update carries only
    // its name.
    auto proto = std::make_shared<BldgProto>();
    proto->name = "industrial/mill.bldg.json";
    sim::ReachableTiles tiles{{{{4, 4}, TransitMode::ElBus}}};
    sim::VisualPaths paths;
    paths.ends_by_mode[{1, 1}] = {TransitMode::UnderRail};
    struct Case {
        O output;
        std::optional<SimUpdateMsg> update;
    };
    // The market type and the tile swap places between output and update, so the conversion
    // reorders them. LoadDone has no update.
    const Case cases[] = {
        {O::PlaceBuilding{proto, {1, 2}, 3, true, false},
         U::PlaceBuilding{proto->name, {1, 2}, 3, true, false}},
        {O::PlaceBuilding{proto, {1, 2}, 0, false, true},
         U::PlaceBuilding{proto->name, {1, 2}, 0, false, true}},
        {O::AbandonState{{5, 5}, true}, U::AbandonState{{5, 5}, true}},
        {O::QueriedUtilInfo{{1, 1}, {{{UtilId::Power, {1, 2}}}, {}}},
         U::QueriedUtilInfo{{1, 1}, {{{UtilId::Power, {1, 2}}}, {}}}},
        {O::QueriedTrafficInfo{{1, 1}, {12.5f, 1, 2, 3, 4, 5, 6, 7, 8}},
         U::QueriedTrafficInfo{{1, 1}, {12.5f, 1, 2, 3, 4, 5, 6, 7, 8}}},
        {O::QueriedEconInfo{{1, 1}, {{{"food", 1, 2, true}}, {}, 9}},
         U::QueriedEconInfo{{1, 1}, {{{"food", 1, 2, true}}, {}, 9}}},
        {O::QueriedReachable{SurveyMarketType::Freight, {6, 7}, tiles},
         U::QueriedReachable{{6, 7}, SurveyMarketType::Freight, tiles}},
        {O::QueriedPathsThru{{2, 2}, paths}, U::QueriedPathsThru{{2, 2}, paths}},
        {O::QueriedPathsEnd{{3, 3}, paths}, U::QueriedPathsEnd{{3, 3}, paths}},
        {O::FreezeAbandons{}, U::FreezeAbandons{}},
        {O::ThawAbandons{}, U::ThawAbandons{}},
        {O::LoadDone{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<SimUpdateMsg> got = sim_update_from_output(c.output);
        // On a mismatch, the output variant's index identifies the failing row.
        ASSERT_EQ(got.has_value(), c.update.has_value()) << c.output.value.index();
        if (got) {
            EXPECT_EQ(*got, *c.update) << encoded(*got);
        }
    }
    // End to end: a converted unit output must frame as its bare variant name.
    EXPECT_EQ(frame(*sim_update_from_output(O::FreezeAbandons{})), R"({"SimUpdate":"FreezeAbandons"})");
    EXPECT_EQ(frame(*sim_update_from_output(O::ThawAbandons{})), R"({"SimUpdate":"ThawAbandons"})");
}

} // namespace
} // namespace quarvane::multiplayer
