/*
 * Tests the player's edits on a FrontState held by a Harness, whose test end of the control
 * channel reads every message sent. Each test makes edits, then compares the described messages
 * from h.sent() with the city picture, the upkeep totals and any raised events. The tests cover
 * five rules. Placements clear zones and demolish overlapped player buildings before their own
 * message. Utility providers get conduits. Refused edits send nothing and print through a line
 * gate. Replicated server edits change the picture without sending. The last tests drop the
 * receiver the front state sends to, and show the local change lands before the send fails.
 */
#include "tests/front_state/front_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace quarvane::front_state {
namespace {

using ::testing::ElementsAre;
using testing::Harness;
using ::testing::HasSubstr;
using V = std::vector<std::string>;

// The shop is 2 by 2 at (4,6), so its footprint is (4,6), (4,7), (5,6) and (5,7), cleared in that
// order. The Industrial zone at (6,6) lies outside it and survives.
TEST(Edits, TwoByTwoPlacementClearsZonesInFootprintOrderBeforeItsOwnMessage) {
    Harness h;
    FrontState& f = *h.front;
    for (auto [x, y] : {std::pair{4, 6}, {4, 7}, {5, 6}, {5, 7}, {6, 6}})
        f.zone_change(x, y, ZoneType::Industrial, false);
    // The fifth argument sets under construction (uc1 in the message). The sixth decides whether
    // the edit is sent; placements passed false for it send nothing here.
    f.place_building(h.proto("shop"), 4, 6, 0, true, true);
    EXPECT_EQ(h.sent(), (V{"ZoneChange(4,6, none)", "ZoneChange(4,7, none)", "ZoneChange(5,6, none)",
                           "ZoneChange(5,7, none)", "PlaceBuilding(shop, 4,6, r0, uc1)"}));
    EXPECT_EQ(f.city().zones, (TileMap<ZoneType>{{{6, 6}, ZoneType::Industrial}}));
    EXPECT_EQ(f.city().player_placed.find({5, 7})->proto->name, "shop");
    EXPECT_EQ(f.city().player_placed.construction_start({4, 6}), 0u);
    EXPECT_TRUE(f.city().sim_placed.by_tile().empty()) << "the simulation reports its own placement";
    EXPECT_TRUE(h.received_events().empty()) << "placements raise no event";
}

// The house at (1,1) lies inside the shop's 2 by 2 lot at (0,0). So the zone clears come first,
// then the house's demolition, then the rotation-2 placement.
TEST(Edits, PlacingOverAPlayerBuildingDemolishesItFirst) {
    Harness h;
    FrontState& f = *h.front;
    f.place_building(h.proto("house"), 1, 1, 0, false, false);
    f.place_building(h.proto("shop"), 0, 0, 2, false, true);
    EXPECT_EQ(h.sent(),
              (V{"ZoneChange(0,0, none)", "ZoneChange(0,1, none)", "ZoneChange(1,0, none)",
                 "ZoneChange(1,1, none)", "DemolishBuilding(1,1)", "PlaceBuilding(shop, 0,0, r2, uc0)"}));
    // Only the shop's four tiles remain; the house's tile entry was replaced.
    EXPECT_EQ(f.city().player_placed.by_tile().size(), 4u);
}

// Each case pairs a rotation with the conduit tile it should get.
TEST(Edits, UtilityProvidersGetConduitsOnTheCornerOfTheirRotation) {
    // The pump's lot is 2 wide and 3 high; it provides water and power.
    struct Case {
        std::uint8_t rotation;
        TilePos corner;
    };
    // Rotations 1 and 3 turn the 2 by 3 lot into a 3 by 2 one, giving the corners (12,20) and
    // (10,21). Rotation 2 gives (11,22), the far corner of the upright lot.
    for (const Case& c : {Case{0, {10, 20}}, Case{1, {12, 20}}, Case{2, {11, 22}}, Case{3, {10, 21}}}) {
        SCOPED_TRACE(static_cast<int>(c.rotation));
        Harness h;
        FrontState& f = *h.front;
        f.place_building(h.proto("pump"), 10, 20, c.rotation, false, true);
        const V sent = h.sent();
        // The first four messages come before the conduits. Water (util 0) and power (util 2)
        // conduits follow, then the placement.
        ASSERT_EQ(sent.size(), 7u);
        const std::string at = fmt::format("{},{}", c.corner.x, c.corner.y);
        EXPECT_EQ(sent[4], "PlaceConduit(0, " + at + ")");
        EXPECT_EQ(sent[5], "PlaceConduit(2, " + at + ")");
        EXPECT_THAT(sent[6], HasSubstr("PlaceBuilding(pump"));
        // The sum is the water pipe's expense of 2 plus the power wire's 5 from test_protos.
        EXPECT_EQ(f.conduit_upkeep(), 2 + 5);
        EXPECT_TRUE(f.conduits(UtilId::Water).contains(c.corner));
        EXPECT_TRUE(f.conduits(UtilId::Power).contains(c.corner));
    }
}

// Sewer is util 1 and water util 0 in the described messages. A repeated placement returns false
// and sends nothing.
TEST(Edits, ConduitsAndSubwaysCountOnceAndOnlyWhatChanges) {
    Harness h;
    FrontState& f = *h.front;
    EXPECT_TRUE(f.place_conduit(UtilId::Sewer, 1, 1, true));
    EXPECT_FALSE(f.place_conduit(UtilId::Sewer, 1, 1, true));
    EXPECT_TRUE(f.place_conduit(UtilId::Water, 1, 1, true));
    EXPECT_EQ(f.conduit_upkeep(), 3 + 2);
    // No power conduit is at (1,1), so this demolition sends nothing. The sewer one sends and
    // takes its 3 off the upkeep.
    f.demolish_conduit(UtilId::Power, 1, 1, true);
    f.demolish_conduit(UtilId::Sewer, 1, 1, true);
    EXPECT_EQ(f.conduit_upkeep(), 2);

    // The repeated subway and the demolition at an empty tile send nothing, so the rail's expense
    // of 7 is counted once.
    f.place_subway(2, 2, true);
    f.place_subway(2, 2, true);
    f.demolish_subway(3, 3, true);
    EXPECT_EQ(f.subway_upkeep(), 7);
    f.demolish_subway(2, 2, true);
    EXPECT_EQ(f.subway_upkeep(), 0);
    EXPECT_EQ(h.sent(), (V{"PlaceConduit(1, 1,1)", "PlaceConduit(0, 1,1)", "DemolishConduit(1, 1,1)",
                           "PlaceSubway(2,2)", "DemolishSubway(2,2)"}));
}

// Zoning a tile under a player building is dropped silently, but clearing it still sends
// ZoneChange with none. The zone at (1,0) is sent as 1.
TEST(Edits, ZoningUnderAPlayerBuildingIsIgnoredButClearingIsNot) {
    Harness h;
    FrontState& f = *h.front;
    f.place_building(h.proto("house"), 0, 0, 0, false, false);
    f.zone_change(0, 0, ZoneType::Residential, true);
    f.zone_change(0, 0, std::nullopt, true);
    f.zone_change(1, 0, ZoneType::Commercial, true);
    EXPECT_EQ(h.sent(), (V{"ZoneChange(0,0, none)", "ZoneChange(1,0, 1)"}));
    EXPECT_EQ(f.city().zones, (TileMap<ZoneType>{{{1, 0}, ZoneType::Commercial}}));
}

// The station's lot has something underground, so a subway is refused there until the station is
// demolished.
TEST(Edits, SubwaysAreRefusedUnderBuildingsWithAnythingUnderground) {
    Harness h;
    FrontState& f = *h.front;
    f.place_building(h.proto("station"), 0, 0, 0, false, false);
    f.place_subway(0, 0, true);
    EXPECT_TRUE(f.subway_tiles().empty());
    f.demolish_building(0, 0, true);
    f.place_subway(0, 0, true);
    EXPECT_EQ(f.subway_tiles(), (TileSet{{0, 0}}));

    // A simulation-placed station refuses too.
    h.sim_places("station", {5, 5});
    // Draining applies the three outputs that sim_places queued. Only then does the front state
    // know about the simulation's station.
    f.drain_sim_messages();
    f.place_subway(5, 5, true);
    EXPECT_EQ(h.sent(), (V{"DemolishBuilding(0,0)", "PlaceSubway(0,0)"}));
}

// The block is placed without sending. The demolitions at (2,2), inside its 3 by 3 lot, and at
// (7,7), where nothing stands, are both sent.
TEST(Edits, DemolitionSendsEvenWithoutAPlayerBuilding) {
    Harness h;
    FrontState& f = *h.front;
    f.place_building(h.proto("block"), 0, 0, 0, true, false);
    f.demolish_building(2, 2, true);
    f.demolish_building(7, 7, true);
    EXPECT_EQ(h.sent(), (V{"DemolishBuilding(2,2)", "DemolishBuilding(7,7)"}));
    EXPECT_TRUE(f.city().player_placed.by_tile().empty()) << "no fillers in the player's set";
    EXPECT_EQ(f.city().player_placed.construction_start({0, 0}), std::nullopt);
}

// Deducting 100250 leaves -250, so the starting balance is 100000. The negative balance is allowed
// and is reported as a TreasuryBalanceUpdate event.
TEST(Edits, DeductCashGoesBelowZeroReportsAndAlwaysSends) {
    Harness h;
    FrontState& f = *h.front;
    f.deduct_cash(100250);
    EXPECT_EQ(f.treasury_balance(), -250);
    EXPECT_EQ(h.sent(), (V{"DeductCash(100250)"}));
    auto events = h.received_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FrontEvent::Replication>(events[0].value).replication,
              FrontReplication(FrontReplication::TreasuryBalanceUpdate{-250}));

    // A harness built without an event sender still sends the deduction.
    Harness quiet(false);
    quiet.front->deduct_cash(5);
    EXPECT_EQ(quiet.sent(), (V{"DeductCash(5)"}));
}

TEST(Edits, TimeScaleIsSentFirstThenRaisesItsEvent) {
    Harness h;
    h.front->set_time_scale(3, true);
    EXPECT_EQ(h.front->clock().time_scale(), 3);
    EXPECT_EQ(h.sent(), (V{"SetTimeScale(3)"}));
    auto events = h.received_events();
    ASSERT_EQ(events.size(), 1u);
    // This tag is the same one that the replicated time scale raises in the replication test.
    EXPECT_EQ(events[0].tag(), 4u);
}

// Rotation 4 is refused with a printed line naming the prototype and the rotation. Nothing is sent
// and nothing is placed locally.
TEST(Edits, RotationsAboveThreeAreRefused) {
    Harness h;
    ::testing::internal::CaptureStdout();
    h.front->place_building(h.proto("pump"), 0, 0, 4, false, true);
    EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("'pump' with rotation 4"));
    EXPECT_TRUE(h.sent().empty());
    EXPECT_TRUE(h.front->city().player_placed.by_tile().empty());
}

// A gate set by the owner decides which refusal lines print; the refusals hold either way.
TEST(Edits, RefusalLinesGoThroughTheLineGate) {
    // Counts each call to admit; open decides whether the refusal line is printed.
    struct CountingGate final : LineGate {
        int asked = 0;
        bool open = false;
        bool admit() override {
            ++asked;
            return open;
        }
    };
    // Every edit below is refused for a coordinate at the top of the int32 range, or for rotation
    // 4.
    constexpr std::int32_t kFar = std::numeric_limits<std::int32_t>::max();
    const std::vector<std::function<void(FrontState&, Harness&)>> refused = {
        [](FrontState& f, Harness&) { f.zone_change(kFar, 0, ZoneType::Residential, true); },
        [](FrontState& f, Harness&) { f.place_conduit(UtilId::Water, kFar, 0, true); },
        [](FrontState& f, Harness&) { f.place_subway(0, kFar, true); },
        [](FrontState& f, Harness& h) { f.place_building(h.proto("pump"), kFar, kFar, 0, false, true); },
        [](FrontState& f, Harness& h) { f.place_building(h.proto("pump"), 0, 0, 4, false, true); },
        [](FrontState& f, Harness&) {
            EXPECT_FALSE(f.accepts_subscription(TilePos{kFar, 0}));
        },
    };
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        Harness h;
        CountingGate gate;
        gate.open = open;
        h.front->set_line_gate(&gate);
        ::testing::internal::CaptureStdout();
        for (const auto& edit : refused)
            edit(*h.front, h);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Each refused edit asks the gate exactly once, so the count equals the six entries.
        EXPECT_EQ(gate.asked, static_cast<int>(refused.size()));
        // With the gate open, each refusal prints exactly one line. Closed, none print, though the
        // refusals still send nothing.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), open ? gate.asked : 0) << out;
        EXPECT_TRUE(h.sent().empty());
        // The gate is destroyed before the harness, which was declared first. Clearing the pointer
        // keeps the front state from holding it afterwards.
        h.front->set_line_gate(nullptr);
    }
}

// Each FrontReplication alternative is applied in turn, and none of them sends a control message.
TEST(Replication, AppliesServerEditsWithoutSending) {
    Harness h;
    FrontState& f = *h.front;
    using R = FrontReplication;
    f.apply_replication(R::ZoneChange{{9, 9}, ZoneType::Residential});
    f.apply_replication(R::PlaceBuilding{"pump", {0, 0}, 0, true});
    f.apply_replication(R::PlaceConduit{UtilId::Sewer, {3, 3}});
    f.apply_replication(R::DemolishConduit{UtilId::Water, {0, 0}});
    f.apply_replication(R::PlaceSubway{{4, 4}});
    f.apply_replication(R::DemolishSubway{{4, 4}});
    f.apply_replication(R::PlaceSubway{{5, 5}});
    f.apply_replication(R::DemolishBuilding{{1, 1}});
    f.apply_replication(R::SetTimeScale{10});
    f.apply_replication(R::TreasuryBalanceUpdate{-77});
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(f.city().zones.size(), 1u);
    EXPECT_TRUE(f.city().player_placed.by_tile().empty());
    EXPECT_EQ(f.conduits(UtilId::Sewer), (TileSet{{3, 3}}));
    // The pump's placement laid water and power conduits at its rotation-0 corner (0,0). The later
    // water demolition leaves only power there, so the upkeep is sewer 3 plus power 5.
    EXPECT_EQ(f.conduits(UtilId::Power), (TileSet{{0, 0}}));
    EXPECT_TRUE(f.conduits(UtilId::Water).empty());
    EXPECT_EQ(f.conduit_upkeep(), 3 + 5);
    // The subway at (4,4) was placed and then removed, so only (5,5) remains.
    EXPECT_EQ(f.subway_tiles(), (TileSet{{5, 5}}));
    EXPECT_EQ(f.clock().time_scale(), 10);
    EXPECT_EQ(f.treasury_balance(), -77);
    std::vector<std::size_t> tags;
    for (const FrontEvent& e : h.received_events())
        tags.push_back(e.tag());
    EXPECT_EQ(tags, (std::vector<std::size_t>{4})) << "only the time scale raises an event";
}

// An unknown prototype prints one line and is skipped, and the next replicated placement is still
// applied.
TEST(Replication, AnUnknownPrototypeIsSkippedWithOneLine) {
    Harness h;
    ::testing::internal::CaptureStdout();
    h.front->apply_replication(FrontReplication::PlaceBuilding{"no/such.bldg.json", {0, 0}, 0, false});
    h.front->apply_replication(FrontReplication::PlaceBuilding{"house", {1, 0}, 0, false});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "(Front State) Skipping replicated placement of unknown 'no/such.bldg.json'.\n");
    EXPECT_TRUE(h.front->building_at(1, 0));
    EXPECT_FALSE(h.front->building_at(0, 0));
}

TEST(Edits, AGoneSimulationIsABrokenInvariantAfterTheLocalChange) {
    Harness h;
    // Replacing h.control destroys the receiver the front state sends to.
    h.control = make_channel<SimControlMsg>().second;
    try {
        // The conduit is recorded locally before the send fails. The failure surfaces as
        // BrokenInvariant with the unwrap message.
        h.front->place_conduit(UtilId::Water, 0, 0, true);
        ADD_FAILURE() << "the edit went on";
    } catch (const BrokenInvariant& e) {
        EXPECT_EQ(e.message(), "called `Result::unwrap()` on an `Err` value");
    }
    EXPECT_TRUE(h.front->conduits(UtilId::Water).contains({0, 0}));
}

} // namespace
} // namespace quarvane::front_state

namespace quarvane::front_state {
namespace {

// In a joined game the control channel ends with the connection; the edits made before the game
// notices are dropped one line each, and the picture keeps them.
TEST(Edits, AJoinedGameDropsEditsItCannotSend) {
    Harness h;
    // In a joined game a failed send prints one line to stderr per edit instead of throwing.
    h.front->set_joined_game(true);
    h.control = make_channel<SimControlMsg>().second;
    ::testing::internal::CaptureStderr();
    h.front->place_conduit(UtilId::Water, 0, 0, true);
    h.front->set_time_scale(2, true);
    h.front->deduct_cash(5);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Dropping PlaceConduit edit: the connection to the game server has ended\n"
              "Dropping SetTimeScale edit: the connection to the game server has ended\n"
              "Dropping DeductCash edit: the connection to the game server has ended\n");
    // The dropped edit's conduit still shows in the local picture.
    EXPECT_TRUE(h.front->conduits(UtilId::Water).contains({0, 0}));
}

} // namespace
} // namespace quarvane::front_state
