/*
 * Exercises FrontState::drain_sim_messages through the test harness. The harness lets a test send
 * simulation outputs and info updates, advance a fake clock, and read back the events the front
 * state emits. The cases cover the starting state, the budget schedule and its integer wrapping,
 * abandonment held during a freeze, placements, the overlay maps, query answers turned into
 * events, closed input channels, and a vanished event receiver. The static asserts fix the
 * position of each event kind in the variant, which the tag numbers checked below depend on.
 */
#include "tests/front_state/front_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quarvane::front_state {
namespace {

using testing::Harness;
using ::testing::HasSubstr;

// The tags are a contract between the producers and the consumer of events.
static_assert(std::variant_size_v<decltype(FrontEvent::value)> == 13);
// Each assert pins one position. The tag() values checked below, 0 for LoadDone and 6 to 12 for
// the query answers, rely on these positions.
static_assert(
    std::is_same_v<std::variant_alternative_t<0, decltype(FrontEvent::value)>, FrontEvent::LoadDone>);
static_assert(
    std::is_same_v<std::variant_alternative_t<1, decltype(FrontEvent::value)>, FrontEvent::InitialFront>);
static_assert(std::is_same_v<std::variant_alternative_t<2, decltype(FrontEvent::value)>, FrontEvent::Meta>);
static_assert(
    std::is_same_v<std::variant_alternative_t<3, decltype(FrontEvent::value)>, FrontEvent::Replication>);
static_assert(
    std::is_same_v<std::variant_alternative_t<4, decltype(FrontEvent::value)>, FrontEvent::TimeScaleChanged>);
static_assert(
    std::is_same_v<std::variant_alternative_t<5, decltype(FrontEvent::value)>, FrontEvent::LocalPort>);
static_assert(
    std::is_same_v<std::variant_alternative_t<6, decltype(FrontEvent::value)>, FrontEvent::QueriedEconInfo>);
static_assert(std::is_same_v<std::variant_alternative_t<7, decltype(FrontEvent::value)>,
                             FrontEvent::QueriedTrafficInfo>);
static_assert(
    std::is_same_v<std::variant_alternative_t<8, decltype(FrontEvent::value)>, FrontEvent::QueriedUtilInfo>);
static_assert(
    std::is_same_v<std::variant_alternative_t<9, decltype(FrontEvent::value)>, FrontEvent::QueriedPathsThru>);
static_assert(
    std::is_same_v<std::variant_alternative_t<10, decltype(FrontEvent::value)>, FrontEvent::QueriedPathsEnd>);
static_assert(std::is_same_v<std::variant_alternative_t<11, decltype(FrontEvent::value)>,
                             FrontEvent::QueriedPassengerReachable>);
static_assert(std::is_same_v<std::variant_alternative_t<12, decltype(FrontEvent::value)>,
                             FrontEvent::QueriedFreightReachable>);

// Takes the balance from every replication event. std::get throws if a replication holds any other
// alternative, so an unexpected kind fails the test.
std::vector<std::int64_t> treasury_updates(std::vector<FrontEvent> events) {
    std::vector<std::int64_t> out;
    for (auto& e : events) {
        if (auto* r = std::get_if<FrontEvent::Replication>(&e.value)) {
            out.push_back(std::get<FrontReplication::TreasuryBalanceUpdate>(r->replication.value).balance);
        }
    }
    return out;
}

// A new front state has 100000 in the treasury, a first budget due at tick 30, a paused clock at
// scale 0 and a six-element seed. Both building sets use the same placeholder.
TEST(Construction, StartsEmptyWithAFreshSeedAndThePausedClock) {
    Harness h;
    const FrontState& f = *h.front;
    EXPECT_EQ(f.treasury_balance(), 100000);
    EXPECT_EQ(f.next_budget_tick(), 30u);
    EXPECT_EQ(f.clock().tick_count(), 0u);
    EXPECT_EQ(f.clock().time_scale(), 0);
    EXPECT_EQ(f.seed().size(), 6u);
    EXPECT_FALSE(f.loaded());
    EXPECT_FALSE(f.abandon_frozen());
    EXPECT_TRUE(f.city().sim_placed.by_tile().empty());
    EXPECT_EQ(f.city().player_placed.placeholder()->name, "nothing.bldg.json");
    EXPECT_EQ(f.city().sim_placed.placeholder()->name, "nothing.bldg.json");
}

TEST(Budget, RunsEveryThirtyTicksOnceLoaded) {
    // A city of two houses and a block: tax 120, upkeep 22, plus one water pipe (2) and one subway tile (7).
    Harness h;
    FrontState& f = *h.front;
    h.sim_places("house", {0, 0});
    h.sim_places("house", {1, 0});
    h.sim_places("block", {5, 5});
    f.place_conduit(UtilId::Water, 9, 9, false);
    f.place_subway(9, 9, false);
    f.set_time_scale(1, false);
    f.drain_sim_messages();
    EXPECT_EQ(f.revenues(), 120);
    EXPECT_EQ(f.expenses(), 31);
    (void)h.received_events();

    // Each step's outcome follows from revenues 120 and expenses 31, a net of 89 per budget. At
    // tick 160 the budget due at 90 runs once, and the next one is set to 160 + 30 = 190 rather
    // than 90 + 30.
    struct Step {
        const char* what;
        bool load_done_before;
        std::uint64_t ticks;
        std::int64_t balance;
        std::uint64_t next_due;
        std::vector<std::int64_t> updates;
    };
    const Step steps[] = {
        {"not loaded: only the schedule moves", false, 30, 100000, 60, {}},
        {"loaded, not yet due", true, 29, 100000, 60, {}},
        {"due", false, 1, 100089, 90, {100089}},
        {"a 100-tick stall gives one budget", false, 100, 100178, 190, {100178}},
        {"the schedule restarts from the stall", false, 29, 100178, 190, {}},
        {"due again", false, 1, 100267, 220, {100267}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Only the second step delivers LoadDone. The first 30 ticks move the schedule from 30 to
        // 60 without touching the balance.
        if (s.load_done_before) h.output(SimOutputMsg::LoadDone{});
        h.time.advance_ticks(s.ticks);
        f.drain_sim_messages();
        EXPECT_EQ(f.treasury_balance(), s.balance);
        EXPECT_EQ(f.next_budget_tick(), s.next_due);
        std::vector<FrontEvent> events = h.received_events();
        // LoadDone events (tag 0) are dropped before the balance updates are collected.
        std::erase_if(events, [](const FrontEvent& e) { return e.tag() == 0; });
        EXPECT_EQ(treasury_updates(std::move(events)), s.updates);
    }
}

// Ten subway tiles cost 7 each, so each 30-tick period takes 70 off the balance.
TEST(Budget, ADeficitFallsByTheSameAmountEveryPeriod) {
    Harness h;
    FrontState& f = *h.front;
    for (int i = 0; i < 10; ++i)
        f.place_subway(i, 0, false); // 70 per period, no income
    h.load_done();
    f.set_time_scale(10, false);
    std::vector<std::int64_t> balances;
    for (int period = 0; period < 4; ++period) {
        h.time.advance(sim::kTickLength * 3); // 30 ticks at scale 10
        f.drain_sim_messages();
        balances.push_back(f.treasury_balance());
    }
    EXPECT_EQ(balances, (std::vector<std::int64_t>{99930, 99860, 99790, 99720}));

    // 99720 − 100000 leaves −280, and the next period takes it to −350.
    f.deduct_cash(100000);
    h.time.advance(sim::kTickLength * 3);
    f.drain_sim_messages();
    EXPECT_EQ(f.treasury_balance(), -350) << "the balance goes below zero and keeps falling";
}

// The harness built with a second flag of false applies no budget, yet its schedule still moves
// from 30 to 60. The second harness keeps the default paused clock, so five hours of real time
// yield no ticks at all.
TEST(Budget, NoBudgetWhenDisabledOrPaused) {
    Harness h(true, false);
    FrontState& f = *h.front;
    h.sim_places("house", {0, 0});
    h.load_done();
    f.set_time_scale(1, false);
    h.time.advance_ticks(30);
    f.drain_sim_messages();
    EXPECT_EQ(f.treasury_balance(), 100000);
    EXPECT_EQ(f.next_budget_tick(), 60u) << "the schedule moves even without a budget";

    Harness paused;
    paused.load_done();
    paused.time.advance(std::chrono::hours(5));
    paused.front->drain_sim_messages();
    EXPECT_EQ(paused.front->clock().tick_count(), 0u);
    EXPECT_EQ(paused.front->next_budget_tick(), 30u);
}

// INT64_MAX − 5 plus the net 9 wraps to INT64_MIN + 3. Deducting INT64_MIN then wraps back to 3.
TEST(Budget, TheTreasuryWrapsInsteadOfOverflowing) {
    Harness h(false);
    FrontState& f = *h.front;
    f.apply_replication(FrontReplication::TreasuryBalanceUpdate{INT64_MAX - 5});
    h.sim_places("house", {0, 0});
    h.load_done();
    f.set_time_scale(1, false);
    h.time.advance_ticks(30);
    f.drain_sim_messages();
    EXPECT_EQ(f.treasury_balance(), INT64_MIN + 3); // + 10 - 1
    f.deduct_cash(INT64_MIN);
    EXPECT_EQ(f.treasury_balance(), 3);
}

// The freeze buffers all three abandon messages. The thaw applies them in arrival order, so (0,0)
// ends in use and (5,5) ends abandoned. Revenues of 40 show that the abandoned house's tax of 10
// is left out.
TEST(Drain, AbandonmentWaitsForTheThawAndKeepsItsOrder) {
    Harness h;
    FrontState& f = *h.front;
    h.sim_places("shop", {0, 0});
    h.sim_places("house", {5, 5});
    f.drain_sim_messages();

    h.output(SimOutputMsg::FreezeAbandons{});
    h.output(SimOutputMsg::AbandonState{{0, 0}, true});
    h.output(SimOutputMsg::AbandonState{{5, 5}, true});
    h.output(SimOutputMsg::AbandonState{{0, 0}, false});
    f.drain_sim_messages();
    EXPECT_TRUE(f.abandon_frozen());
    EXPECT_TRUE(f.city().sim_placed.abandoned().empty()) << "nothing shows before the thaw";
    EXPECT_EQ(f.abandon_buffer().size(), 3u);

    h.output(SimOutputMsg::ThawAbandons{});
    f.drain_sim_messages();
    EXPECT_FALSE(f.abandon_frozen());
    EXPECT_TRUE(f.abandon_buffer().empty());
    // In arrival order: (0,0) abandoned then back in use; (5,5) abandoned.
    EXPECT_EQ(f.city().sim_placed.abandoned(), (TileSet{{5, 5}}));
    EXPECT_EQ(f.revenues(), 40);

    // Outside a freeze, abandonment applies at once.
    h.output(SimOutputMsg::AbandonState{{0, 0}, true});
    f.drain_sim_messages();
    EXPECT_EQ(f.revenues(), 0);
}

// The clock stands at tick 7 when the placement is drained, and that tick becomes the construction
// start. (3,3) lies inside the shop's footprint rather than at its origin.
TEST(Drain, PlacementsTakeTheFrontStatesOwnPrototypeAndTheClockTick) {
    Harness h;
    FrontState& f = *h.front;
    f.set_time_scale(1, false);
    h.time.advance_ticks(7);
    f.drain_sim_messages();
    // A prototype handle equal by id but not the same object: the front state uses its own.
    auto copy = std::make_shared<BldgProto>(*h.proto("shop"));
    h.output(SimOutputMsg::PlaceBuilding{copy, {2, 2}, 3, false, true});
    f.drain_sim_messages();
    auto at = f.building_at(3, 3);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->building->proto, h.proto("shop"));
    EXPECT_EQ(at->building->rotation, 3);
    EXPECT_EQ(at->construction_started, 7u);
}

// Each kind of update is sent once to add a tile and, where it can be, again to clear one. This
// shows that a 0 pollution value, a missing traffic value, a false car or queue flag and a missing
// network id each remove the entry.
TEST(Drain, OverlayUpdatesApplyInPlace) {
    Harness h;
    FrontState& f = *h.front;
    using I = InfoUpdate;
    h.info(testing::influence<I::Pollution>({1, 1}, 5));
    h.info(testing::influence<I::Education>({1, 1}, -3));
    h.info(testing::influence<I::Pollution>({2, 2}, 7));
    h.info(testing::influence<I::Pollution>({2, 2}, 0));
    h.info(I::Traffic{{3, 3}, 9, 1, 2, true});
    h.info(I::Traffic{{4, 4}, 9, 1, 2, true});
    h.info(I::Traffic{{4, 4}, std::nullopt, 0, 0, false});
    h.info(I::AnyCarPresence{{5, 5}, true});
    h.info(I::AnyCarPresence{{6, 6}, true});
    h.info(I::AnyCarPresence{{6, 6}, false});
    h.info(I::RecheckQueue{{7, 7}, {2, 2}, true});
    h.info(I::RecheckQueue{{7, 8}, {1, 1}, true});
    h.info(I::RecheckQueue{{7, 8}, {1, 1}, false});
    h.info(I::RecheckFromQueue{{8, 8}});
    h.info(I::UtilNetworkAt{{9, 9}, UtilId::Sewer, 4});
    h.info(I::UtilNetworkAt{{9, 10}, UtilId::Sewer, 4});
    h.info(I::UtilNetworkAt{{9, 10}, UtilId::Sewer, std::nullopt});
    h.info(I::UtilNetworkUpdate{UtilId::Power, 5, 100, 60});
    f.drain_sim_messages();

    EXPECT_EQ(f.city().pollution, (TileMap<std::int32_t>{{{1, 1}, 5}})) << "a value of 0 removes the tile";
    EXPECT_EQ(f.city().education, (TileMap<std::int32_t>{{{1, 1}, -3}}));
    EXPECT_EQ(f.traffic(), (TileMap<VisualTraffic>{{{3, 3}, {9, 1, 2}}}));
    EXPECT_EQ(f.subway_usage(), (TileSet{{3, 3}}));
    EXPECT_EQ(f.any_car_presence(), (TileSet{{5, 5}}));
    EXPECT_EQ(f.recheck_queue().at({2, 2}), (TileSet{{7, 7}}));
    EXPECT_TRUE(f.recheck_queue().at({1, 1}).empty()) << "an emptied set stays";
    EXPECT_EQ(f.rechecked_from_queue(), (TileSet{{8, 8}}));
    EXPECT_EQ(f.util_networks(UtilId::Sewer).by_tile, (TileMap<std::uint64_t>{{{9, 9}, 4}}));
    const auto& power = f.util_networks(UtilId::Power).networks;
    ASSERT_EQ(power.size(), 6u) << "network 5 on an empty list gives six entries";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(power[i], (VisualUtilNetwork{0, 0}));
    EXPECT_EQ(power[5], (VisualUtilNetwork{100, 60}));

    // The flush empties only the set of rechecked tiles.
    h.info(I::RecheckFromsFlush{});
    f.drain_sim_messages();
    EXPECT_TRUE(f.rechecked_from_queue().empty());
}

// The id 2^20 − 1 is accepted and grows the list to 2^20 entries. The two larger ids are dropped
// with one printed line each, and the first of those lines names 1048576.
TEST(Drain, NetworkIdsFromTwoToTheTwentiethOnAreDroppedWithOneLine) {
    Harness h;
    FrontState& f = *h.front;
    h.info(InfoUpdate::UtilNetworkUpdate{UtilId::Water, (std::uint64_t{1} << 20) - 1, 1, 1});
    h.info(InfoUpdate::UtilNetworkUpdate{UtilId::Water, std::uint64_t{1} << 20, 2, 2});
    h.info(InfoUpdate::UtilNetworkUpdate{UtilId::Water, UINT64_MAX, 2, 2});
    ::testing::internal::CaptureStdout();
    f.drain_sim_messages();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.util_networks(UtilId::Water).networks.size(), std::size_t{1} << 20);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_THAT(out, HasSubstr("utility network 1048576"));
}

// Each query answer becomes one event, in the order the answers arrived, and passenger and freight
// reachability map to separate tags 11 and 12. The harness built with false has no event sender,
// so the answers go nowhere.
TEST(Drain, QueryAnswersBecomeEventsOrAreDroppedWithoutASender) {
    const auto feed = [](Harness& h) {
        h.output(SimOutputMsg::QueriedEconInfo{{1, 0}, {}});
        h.output(SimOutputMsg::QueriedTrafficInfo{{2, 0}, {}});
        h.output(SimOutputMsg::QueriedUtilInfo{{3, 0}, {}});
        h.output(SimOutputMsg::QueriedPathsThru{{4, 0}, {}});
        h.output(SimOutputMsg::QueriedPathsEnd{{5, 0}, {}});
        h.output(SimOutputMsg::QueriedReachable{SurveyMarketType::Passenger, {6, 0}, {}});
        h.output(SimOutputMsg::QueriedReachable{SurveyMarketType::Freight, {7, 0}, {}});
        h.output(SimOutputMsg::LoadDone{});
        h.front->drain_sim_messages();
    };
    Harness h;
    feed(h);
    std::vector<std::size_t> tags;
    for (const FrontEvent& e : h.received_events())
        tags.push_back(e.tag());
    EXPECT_EQ(tags, (std::vector<std::size_t>{6, 7, 8, 9, 10, 11, 12, 0}));
    EXPECT_TRUE(h.front->loaded());

    Harness quiet(false);
    feed(quiet);
    EXPECT_TRUE(quiet.front->loaded()) << "LoadDone sets loaded without an event sender";
}

// The harness's output and info channel handles are reset after the house is sent. Two drains then
// run without error, and the house is still found.
TEST(Drain, ClosedChannelsCountAsEmpty) {
    Harness h;
    h.sim_places("house", {0, 0});
    h.outputs.reset();
    h.infos.reset();
    h.front->drain_sim_messages();
    h.front->drain_sim_messages();
    EXPECT_TRUE(h.front->building_at(0, 0));
}

// Replacing the harness's receiver drops the old one, so the front state's send for LoadDone
// fails. The failure must surface as BrokenInvariant carrying the unwrap message rather than let
// the drain finish.
TEST(Drain, AGoneEventReceiverIsABrokenInvariant) {
    Harness h;
    h.events = make_channel<FrontEvent>().second; // the old receiver is gone
    h.output(SimOutputMsg::LoadDone{});
    try {
        h.front->drain_sim_messages();
        ADD_FAILURE() << "the drain went on";
    } catch (const BrokenInvariant& e) {
        EXPECT_EQ(e.message(), "called `Result::unwrap()` on an `Err` value");
    }
}

} // namespace
} // namespace quarvane::front_state
