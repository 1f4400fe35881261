/*
 * Checks how a player's control events are written to and read from JSON when wrapped in the
 * Control variant of a GameMsgToServer. Fixed cases compare the output of
 * encode_game_msg_to_server byte for byte, then decode the same text back to an equal message.
 * Other cases give alternative spellings that expect_reads_as must read as a canonical text, and
 * malformed inputs that expect_refusals must reject with a given error text. The last tests pass
 * front-end sim::SimControlMsg values through encode_control_event. It drops fields the wire does
 * not carry and refuses a Load.
 */
#include "core/multiplayer/client_dispatch.h"
#include "core/multiplayer/game_msg.h"

#include "tests/multiplayer/wire_cases.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quarvane::multiplayer {
namespace {

using testing::expect_reads_as;
using testing::expect_refusals;
using C = ControlEventMsg;

// Wraps a bare control event in the server-bound envelope, so each case can be compared against a
// whole decoded message rather than only its inner event.
GameMsgToServer control(ControlEventMsg msg) {
    return GameMsgToServer::Control{std::move(msg)};
}

// Each case is checked in both directions: the encoded text must match exactly, and decoding that
// text must give back a message equal to the original. A change to either the writer or the reader
// breaks it.
TEST(ControlEvent, ExampleFramesAreWrittenExactly) {
    struct Case {
        ControlEventMsg msg;
        const char* text;
    };
    // Covers each of the eleven variants named in the refusal test's unknown-variant message.
    // Tuple variants are written as JSON arrays, single-field variants as the bare value, and tile
    // positions as objects with x and y. ZoneChange appears twice so that both the null zone and a
    // named zone are pinned.
    const Case cases[] = {
        {C::PlaceBuilding{"roads/road.bldg.json", {10, 20}, 1},
         R"({"Control":{"PlaceBuilding":["roads/road.bldg.json",{"x":10,"y":20},1]}})"},
        {C::DemolishBuilding{{4, -7}}, R"({"Control":{"DemolishBuilding":{"x":4,"y":-7}}})"},
        {C::ZoneChange{{4, -7}, std::nullopt}, R"({"Control":{"ZoneChange":[{"x":4,"y":-7},null]}})"},
        {C::ZoneChange{{4, -7}, ZoneType::Industrial},
         R"({"Control":{"ZoneChange":[{"x":4,"y":-7},"industrial"]}})"},
        {C::PlaceConduit{UtilId::Sewer, {0, 3}}, R"({"Control":{"PlaceConduit":["sewer",{"x":0,"y":3}]}})"},
        {C::DemolishConduit{UtilId::Power, {0, 3}},
         R"({"Control":{"DemolishConduit":["power",{"x":0,"y":3}]}})"},
        {C::SetTimeScale{3}, R"({"Control":{"SetTimeScale":3}})"},
        {C::DemolishSubway{{1, 2}}, R"({"Control":{"DemolishSubway":{"x":1,"y":2}}})"},
        {C::PlaceSubway{{1, 2}}, R"({"Control":{"PlaceSubway":{"x":1,"y":2}}})"},
        {C::Subscribe{sim::SubType::PathsThru, {0, 12}},
         R"({"Control":{"Subscribe":["PathsThru",{"x":0,"y":12}]}})"},
        {C::Unsubscribe{sim::SubType::PathsThru}, R"({"Control":{"Unsubscribe":"PathsThru"}})"},
        {C::DeductCash{-250}, R"({"Control":{"DeductCash":-250}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_game_msg_to_server(control(c.msg)), c.text);
        auto back = json::decode<GameMsgToServer>(c.text);
        // ASSERT ends this case before a failed decode is dereferenced; the streamed error text
        // names the frame that failed.
        ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error().text();
        EXPECT_EQ(*back, control(c.msg)) << c.text;
    }
}

// The first argument is the canonical text, and each text in the list is expected to read as the
// same message; these are the looser forms the reader tolerates.
TEST(ControlEvent, ReaderAcceptsTheGeneralForms) {
    // A subscription kind with no data may come as a bare string or as a one-key map whose value
    // is null, and whitespace between tokens is ignored.
    expect_reads_as<GameMsgToServer>(R"({"Control":{"Unsubscribe":"EconInfo"}})",
                                     {R"({"Control":{"Unsubscribe":{"EconInfo":null}}})",
                                      R"( { "Control" : { "Unsubscribe" : "EconInfo" } } )"});
    // A tile position may also come as a two-element array in x, y order, or as an object with its
    // fields in any order, where unknown keys such as z are skipped whatever nested value they
    // hold.
    expect_reads_as<GameMsgToServer>(R"({"Control":{"DemolishBuilding":{"x":3,"y":4}}})",
                                     {R"({"Control":{"DemolishBuilding":[3,4]}})",
                                      R"({"Control":{"DemolishBuilding":{"y":4,"z":[1,{}],"x":3}}})"});
    // A zone name may also come as a one-key map with a null value, the same map form the unit
    // Unsubscribe kind accepts.
    expect_reads_as<GameMsgToServer>(R"({"Control":{"ZoneChange":[{"x":1,"y":2},"residential"]}})",
                                     {R"({"Control":{"ZoneChange":[{"x":1,"y":2},{"residential":null}]}})"});
    // The wire passes an unusual rotation or time scale on; an empty name is read and left to the lookup.
    expect_reads_as<GameMsgToServer>(R"({"Control":{"PlaceBuilding":["a",{"x":1,"y":2},7]}})", {});
    // Decoded directly so the whole message can be compared: an empty building name together with
    // rotation 7 must come through unchanged.
    auto rotated = json::decode<GameMsgToServer>(R"({"Control":{"PlaceBuilding":["",{"x":1,"y":2},7]}})");
    ASSERT_TRUE(rotated.has_value());
    EXPECT_EQ(*rotated, control(C::PlaceBuilding{"", {1, 2}, 7}));
    // A time scale of 0 is accepted; the list repeats the canonical text, so only that one form is
    // checked.
    expect_reads_as<GameMsgToServer>(R"({"Control":{"SetTimeScale":0}})",
                                     {R"({"Control":{"SetTimeScale":0}})"});
    // The lowest 64-bit value is read exactly. One above the 64-bit maximum is refused in
    // ReaderRefusals, so the accepted range is the full signed 64-bit range.
    auto cash = json::decode<GameMsgToServer>(R"({"Control":{"DeductCash":-9223372036854775808}})");
    ASSERT_TRUE(cash.has_value());
    EXPECT_EQ(*cash, control(C::DeductCash{std::numeric_limits<std::int64_t>::min()}));
}

// Each entry pairs an input with the error text expected for it. An object with two variant keys
// is refused rather than one key being picked. Too few tuple elements give a length error, but too
// many give trailing characters. Duplicate and missing fields fail, and 2147483648, one past the
// largest 32-bit signed value, is refused as a coordinate. A float form, even 1.0 or 1e2, is
// refused where an integer is expected, and variant, zone and utility names are case-sensitive.
TEST(ControlEvent, ReaderRefusals) {
    expect_refusals<GameMsgToServer>({
        {R"({"Control":"PlaceBuilding"})", "invalid type: unit variant, expected tuple variant"},
        {R"({"Control":"DemolishBuilding"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"Control":{"DemolishBuilding":{"x":1,"y":2},"PlaceSubway":{"x":1,"y":2}}})", "expected value"},
        {R"({"Control":{"Demolish":{"x":1,"y":2}}})",
         "unknown variant `Demolish`, expected one of `PlaceBuilding`, `DemolishBuilding`, `ZoneChange`, "
         "`PlaceConduit`, `DemolishConduit`, `SetTimeScale`, `DemolishSubway`, `PlaceSubway`, `Subscribe`, "
         "`Unsubscribe`, `DeductCash`"},
        {R"({"Control":{"ZoneChange":[{"x":1,"y":2}]}})",
         "invalid length 1, expected tuple variant ControlEventMsg::ZoneChange with 2 elements"},
        {R"({"Control":{"PlaceBuilding":["a",{"x":1,"y":2}]}})",
         "invalid length 2, expected tuple variant ControlEventMsg::PlaceBuilding with 3 elements"},
        {R"({"Control":{"PlaceBuilding":["a",{"x":1,"y":2},0,false]}})", "trailing characters"},
        {R"({"Control":{"PlaceBuilding":["a",{"x":1,"y":2},0,]}})", "trailing comma"},
        {R"({"Control":{"PlaceBuilding":{"name":"a"}}})",
         "invalid type: map, expected tuple variant ControlEventMsg::PlaceBuilding"},
        {R"({"Control":{"PlaceConduit":["water"]}})",
         "invalid length 1, expected tuple variant ControlEventMsg::PlaceConduit with 2 elements"},
        {R"({"Control":{"DemolishConduit":["water"]}})",
         "invalid length 1, expected tuple variant ControlEventMsg::DemolishConduit with 2 elements"},
        {R"({"Control":{"Subscribe":["EconInfo"]}})",
         "invalid length 1, expected tuple variant ControlEventMsg::Subscribe with 2 elements"},
        {R"({"Control":{"DemolishBuilding":[1]}})",
         "invalid length 1, expected struct TilePos with 2 elements"},
        {R"({"Control":{"DemolishBuilding":{"x":1,"x":2,"y":3}}})", "duplicate field `x`"},
        {R"({"Control":{"DemolishBuilding":{"x":1}}})", "missing field `y`"},
        {R"({"Control":{"DemolishBuilding":{"x":2147483648,"y":0}}})", "invalid value: integer `2147483648`"},
        {R"({"Control":{"SetTimeScale":256}})", "invalid value: integer `256`, expected u8"},
        {R"({"Control":{"SetTimeScale":-1}})", "invalid value: integer `-1`, expected u8"},
        {R"({"Control":{"SetTimeScale":1.0}})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"Control":{"SetTimeScale":1e2}})", "invalid type: floating point"},
        {R"({"Control":{"SetTimeScale":"1"}})", "invalid type: string \"1\", expected u8"},
        {R"({"Control":{"DeductCash":9223372036854775808}})", "invalid value: integer `9223372036854775808`"},
        {R"({"Control":{"DeductCash":0.5}})", "invalid type: floating point"},
        {R"({"Control":{"PlaceBuilding":[5,{"x":1,"y":2},0]}})",
         "invalid type: integer `5`, expected a string"},
        {R"({"Control":{"Unsubscribe":"econInfo"}})", "unknown variant `econInfo`"},
        {R"({"Control":{"Unsubscribe":{"EconInfo":1}}})", "invalid type"},
        {R"({"Control":{"ZoneChange":[{"x":1,"y":2},"Residential"]}})", "unknown variant `Residential`"},
        {R"({"Control":{"PlaceConduit":["Water",{"x":1,"y":2}]}})", "unknown variant `Water`"},
        {R"({"Control":{"SetTimeScale":3}} x)", "trailing characters"},
    });
}

// Builds a building prototype that carries only a name, since encoding a placement writes nothing
// from the prototype except its name.
BldgProtoRef proto_named(std::string name) {
    auto proto = std::make_shared<BldgProto>();
    proto->name = std::move(name);
    return proto;
}

// encode_control_event turns a front-end SimControlMsg into wire text. The two PlaceBuilding cases
// differ only in their final bool yet give the same text, so that flag is not sent. Unsubscribe
// likewise drops its tile position, as the two UtilInfo cases with different positions show.
TEST(ControlEvent, EncodingFromTheFrontStatesMessages) {
    using S = sim::SimControlMsg;
    const BldgProtoRef house = proto_named("residential/house.bldg.json");
    struct Case {
        S msg;
        const char* text;
    };
    const Case cases[] = {
        {S::PlaceBuilding{house, {1, 2}, 3, true},
         R"({"Control":{"PlaceBuilding":["residential/house.bldg.json",{"x":1,"y":2},3]}})"},
        {S::PlaceBuilding{house, {1, 2}, 3, false},
         R"({"Control":{"PlaceBuilding":["residential/house.bldg.json",{"x":1,"y":2},3]}})"},
        {S::DemolishBuilding{{5, 6}}, R"({"Control":{"DemolishBuilding":{"x":5,"y":6}}})"},
        {S::ZoneChange{{5, 6}, ZoneType::Commercial},
         R"({"Control":{"ZoneChange":[{"x":5,"y":6},"commercial"]}})"},
        {S::ZoneChange{{5, 6}, std::nullopt}, R"({"Control":{"ZoneChange":[{"x":5,"y":6},null]}})"},
        {S::PlaceConduit{UtilId::Water, {0, 1}}, R"({"Control":{"PlaceConduit":["water",{"x":0,"y":1}]}})"},
        {S::DemolishConduit{UtilId::Sewer, {0, 1}},
         R"({"Control":{"DemolishConduit":["sewer",{"x":0,"y":1}]}})"},
        {S::PlaceSubway{{7, 8}}, R"({"Control":{"PlaceSubway":{"x":7,"y":8}}})"},
        {S::DemolishSubway{{7, 8}}, R"({"Control":{"DemolishSubway":{"x":7,"y":8}}})"},
        {S::SetTimeScale{0}, R"({"Control":{"SetTimeScale":0}})"},
        {S::Subscribe{sim::SubType::FreightReachable, {3, 3}},
         R"({"Control":{"Subscribe":["FreightReachable",{"x":3,"y":3}]}})"},
        {S::Unsubscribe{sim::SubType::UtilInfo, {3, 3}}, R"({"Control":{"Unsubscribe":"UtilInfo"}})"},
        {S::Unsubscribe{sim::SubType::UtilInfo, {-9, 40}}, R"({"Control":{"Unsubscribe":"UtilInfo"}})"},
        {S::DeductCash{500}, R"({"Control":{"DeductCash":500}})"},
    };
    for (const Case& c : cases) {
        // An empty optional would mean the event is not sent at all; none of these cases may take
        // that path.
        std::optional<std::string> text = encode_control_event(c.msg);
        ASSERT_TRUE(text.has_value()) << c.text;
        EXPECT_EQ(*text, c.text);
    }
}

// A Load must never be encoded: encode_control_event returns nothing and writes one line to
// standard error instead.
TEST(ControlEvent, LoadNeverLeavesThePlayer) {
    sim::SimControlMsg::Load load;
    // The load is given a seed and a placed building, so the refusal is shown not to depend on the
    // load being empty.
    load.world_seed = {1, 2, 3};
    load.data.sim_placed_buildings.push_back({sim::SaveBuildingEntry::NoRotation{{1, 1}, "x.bldg.json"}});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(encode_control_event(std::move(load)).has_value());
    // The whole captured stream is compared, so the call must print exactly this one line, newline
    // included, and nothing else.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ControlEvent::Load originated from client during a multiplayer session, wtf?\n");
    // The next message goes out as usual.
    EXPECT_EQ(encode_control_event(sim::SimControlMsg::SetTimeScale{2}), R"({"Control":{"SetTimeScale":2}})");
}

} // namespace
} // namespace quarvane::multiplayer
