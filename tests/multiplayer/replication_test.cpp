/*
 * Pins the wire text of each FrontReplication variant inside a client Replication frame, along
 * with the errors the reader gives for malformed frames. The first test encodes each value and
 * compares the result with exact text. It then decodes that same text and compares the inner
 * replication. The second test passes malformed texts and expected error fragments to
 * expect_refusals.
 */
#include "core/front_state/front_replication.h"
#include "core/multiplayer/game_msg.h"

#include "tests/multiplayer/wire_cases.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvane::multiplayer {
namespace {

using testing::expect_refusals;
using R = front_state::FrontReplication;

TEST(Replication, ExampleFramesAreWrittenExactly) {
    struct Case {
        FrontReplication replication;
        const char* text;
    };
    // Rules shown by these rows: a tile is an object with x and y, and a variant with several
    // fields is a positional array. A single-field variant is written as the bare value. Zone and
    // utility names are lowercase strings, and an unset zone is null. The two PlaceBuilding rows
    // vary every field, including the final boolean.
    const Case cases[] = {
        {R::PlaceBuilding{"roads/road.bldg.json", {10, 20}, 1, true},
         R"({"Replication":{"PlaceBuilding":["roads/road.bldg.json",{"x":10,"y":20},1,true]}})"},
        {R::PlaceBuilding{"a", {10, 20}, 0, false},
         R"({"Replication":{"PlaceBuilding":["a",{"x":10,"y":20},0,false]}})"},
        {R::DemolishBuilding{{4, -7}}, R"({"Replication":{"DemolishBuilding":{"x":4,"y":-7}}})"},
        {R::ZoneChange{{4, -7}, ZoneType::Commercial},
         R"({"Replication":{"ZoneChange":[{"x":4,"y":-7},"commercial"]}})"},
        {R::ZoneChange{{4, -7}, std::nullopt}, R"({"Replication":{"ZoneChange":[{"x":4,"y":-7},null]}})"},
        {R::DemolishConduit{UtilId::Water, {0, 3}},
         R"({"Replication":{"DemolishConduit":["water",{"x":0,"y":3}]}})"},
        {R::PlaceConduit{UtilId::Power, {0, 3}},
         R"({"Replication":{"PlaceConduit":["power",{"x":0,"y":3}]}})"},
        {R::SetTimeScale{0}, R"({"Replication":{"SetTimeScale":0}})"},
        {R::PlaceSubway{{1, 1}}, R"({"Replication":{"PlaceSubway":{"x":1,"y":1}}})"},
        {R::DemolishSubway{{1, 1}}, R"({"Replication":{"DemolishSubway":{"x":1,"y":1}}})"},
        {R::TreasuryBalanceUpdate{-1250}, R"({"Replication":{"TreasuryBalanceUpdate":-1250}})"},
        {R::TreasuryBalanceUpdate{std::numeric_limits<std::int64_t>::min()},
         R"({"Replication":{"TreasuryBalanceUpdate":-9223372036854775808}})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_game_msg_to_client(GameMsgToClient::Replication{c.replication}), c.text);
        auto back = json::decode<GameMsgToClient>(c.text);
        ASSERT_TRUE(back.has_value()) << c.text << ": " << back.error().text();
        // std::get throws bad_variant_access if the text decoded to any other message kind, which
        // the test reports as a failure.
        EXPECT_EQ(std::get<GameMsgToClient::Replication>(back->value).replication, c.replication) << c.text;
    }
}

TEST(Replication, ReaderRefusals) {
    // One tile text, spliced into several malformed frames.
    const std::string t = R"({"x":10,"y":20})";
    // Arrays shorter than the variant's arity are refused, and the error gives both counts. The
    // boolean field accepts only true or false, so an integer, a string or null is refused. A bare
    // variant name is refused wherever a payload is required. Variant names are case-sensitive,
    // and the error lists all nine variants. An object with two variant keys fails. A
    // floating-point number is refused for the treasury integer, even in exponent form with an
    // integral value such as 1e3. One past the int64 maximum is refused as an invalid value.
    expect_refusals<GameMsgToClient>({
        {R"({"Replication":{"PlaceBuilding":["a",)" + t + ",1]}}",
         "invalid length 3, expected tuple variant FrontReplication::PlaceBuilding with 4 elements"},
        {R"({"Replication":{"PlaceBuilding":["a",)" + t + ",1,1]}}",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"Replication":{"PlaceBuilding":["a",)" + t + R"(,1,"true"]}})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"Replication":{"PlaceBuilding":["a",)" + t + ",1,null]}}",
         "invalid type: null, expected a boolean"},
        {R"({"Replication":{"ZoneChange":[)" + t + "]}}",
         "invalid length 1, expected tuple variant FrontReplication::ZoneChange with 2 elements"},
        {R"({"Replication":{"DemolishConduit":["water"]}})",
         "invalid length 1, expected tuple variant FrontReplication::DemolishConduit with 2 elements"},
        {R"({"Replication":{"PlaceConduit":["water"]}})",
         "invalid length 1, expected tuple variant FrontReplication::PlaceConduit with 2 elements"},
        {R"({"Replication":"PlaceBuilding"})", "invalid type: unit variant, expected tuple variant"},
        {R"({"Replication":"SetTimeScale"})", "invalid type: unit variant, expected newtype variant"},
        {R"({"Replication":{"placeSubway":)" + t + "}}",
         "unknown variant `placeSubway`, expected one of `PlaceBuilding`, `DemolishBuilding`, `ZoneChange`, "
         "`DemolishConduit`, `PlaceConduit`, `SetTimeScale`, `PlaceSubway`, `DemolishSubway`, "
         "`TreasuryBalanceUpdate`"},
        {R"({"Replication":{"PlaceSubway":)" + t + R"(,"DemolishSubway":)" + t + "}}", "expected value"},
        {R"({"Replication":{"TreasuryBalanceUpdate":1.5}})", "invalid type: floating point"},
        {R"({"Replication":{"TreasuryBalanceUpdate":1e3}})", "invalid type: floating point"},
        {R"({"Replication":{"TreasuryBalanceUpdate":9223372036854775808}})", "invalid value: integer"},
    });
}

} // namespace
} // namespace quarvane::multiplayer
