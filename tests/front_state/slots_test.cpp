/*
 * Tests SubscriptionSlots, which holds one slot per query kind. Each slot subscribes to a single
 * tile, sends Subscribe and Unsubscribe control messages over a channel, prints each edit, and
 * keeps an answer only for the tile it currently watches. The fixture owns the receiving end, so
 * tests can read what was sent, through describe, or drop it to act as the simulation ending. The
 * tests cover the fixed order of kinds, repeated subscribes, moving a slot, unsubscribing when
 * inactive, routing events by kind, and unsubscribing in slot order on destruction. They also
 * cover a closed channel: a throw outside a joined game, dropped edits with a stderr line in one.
 */
#include "core/front_state/subscription_slots.h"

#include "tests/front_state/front_harness.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarvane::front_state {
namespace {

using testing::describe;
using V = std::vector<std::string>;

struct SlotsFixture : ::testing::Test {
    SlotsFixture() {
        // The receiver sits in an optional so a test can reset it and close the channel, while the
        // slots keep the sender.
        auto [tx, rx] = make_channel<SimControlMsg>();
        control.emplace(std::move(rx));
        slots = std::make_unique<SubscriptionSlots>(std::move(tx));
    }
    // Drains whatever is queued without blocking and stops at the first empty try_recv.
    V sent() {
        V out;
        while (auto m = control->try_recv())
            out.push_back(describe(*m));
        return out;
    }
    // Runs fn and returns what it printed.
    template <class Fn>
    std::string printed(Fn&& fn) {
        ::testing::internal::CaptureStdout();
        // Stdout is captured only while fn runs, so the fixture's own setup prints are left out.
        fn();
        return ::testing::internal::GetCapturedStdout();
    }

    std::optional<Receiver<SimControlMsg>> control;
    std::unique_ptr<SubscriptionSlots> slots;
};

TEST_F(SlotsFixture, SlotsAreMadeInTheirFixedOrderOfKinds) {
    // The slot order checked here is also the order in which destruction unsubscribes.
    EXPECT_EQ(slots->util_info.kind(), SubType::UtilInfo);
    EXPECT_EQ(slots->traffic_info.kind(), SubType::TrafficInfo);
    EXPECT_EQ(slots->econ_info.kind(), SubType::EconInfo);
    EXPECT_EQ(slots->paths_thru.kind(), SubType::PathsThru);
    EXPECT_EQ(slots->paths_end.kind(), SubType::PathsEnd);
    EXPECT_EQ(slots->passenger_reachable.kind(), SubType::PassengerReachable);
    EXPECT_EQ(slots->freight_reachable.kind(), SubType::FreightReachable);
    // A fresh slot is inactive and holds no answer.
    EXPECT_FALSE(slots->util_info.active());
    EXPECT_FALSE(slots->util_info.answer());
}

TEST_F(SlotsFixture, SubscribingTwiceToOneTileSendsOnce) {
    const std::string out = printed([&] {
        // The second call at the same tile neither prints nor sends.
        slots->traffic_info.subscribe_at(10, 4);
        slots->traffic_info.subscribe_at(10, 4);
    });
    EXPECT_EQ(out, "client subscribing Subscribe(TrafficInfo, TilePos { x: 10, y: 4 })\n");
    EXPECT_EQ(sent(), (V{"Subscribe(TrafficInfo, TilePos { x: 10, y: 4 })"}));
}

TEST_F(SlotsFixture, MovingASlotUnsubscribesTheOldTileBeforeSubscribingTheNew) {
    slots->traffic_info.subscribe_at(10, 4);
    slots->traffic_info.accept({10, 4}, TrafficInfo{.bus_usage = 3});
    ASSERT_TRUE(slots->traffic_info.answer());
    (void)sent();

    // The printed lines show the subscribe first, but the channel receives the unsubscribe first.
    const std::string out = printed([&] { slots->traffic_info.subscribe_at(-2, 7); });
    EXPECT_EQ(out, "client subscribing Subscribe(TrafficInfo, TilePos { x: -2, y: 7 })\n"
                   "client unsubscribing Unsubscribe(TrafficInfo, TilePos { x: 10, y: 4 })\n");
    EXPECT_EQ(sent(), (V{"Unsubscribe(TrafficInfo, TilePos { x: 10, y: 4 })",
                         "Subscribe(TrafficInfo, TilePos { x: -2, y: 7 })"}));
    EXPECT_FALSE(slots->traffic_info.answer()) << "the old tile's answer is gone at once";

    // Answers are accepted only for the slot's current tile.
    slots->traffic_info.accept({10, 4}, TrafficInfo{.bus_usage = 4});
    EXPECT_FALSE(slots->traffic_info.answer()) << "a late answer for the old tile is dropped";
    slots->traffic_info.accept({-2, 7}, TrafficInfo{.bus_usage = 5});
    ASSERT_TRUE(slots->traffic_info.answer());
    EXPECT_EQ(slots->traffic_info.answer()->bus_usage, 5u);
}

TEST_F(SlotsFixture, UnsubscribingAnInactiveSlotDoesNothing) {
    // An inactive slot prints and sends nothing, both before any subscribe and after an explicit
    // unsubscribe.
    EXPECT_EQ(printed([&] { slots->econ_info.unsubscribe(); }), "");
    EXPECT_TRUE(sent().empty());
    slots->econ_info.subscribe_at(1, 1);
    slots->econ_info.unsubscribe();
    EXPECT_EQ(printed([&] { slots->econ_info.unsubscribe(); }), "");
    EXPECT_EQ(sent(), (V{"Subscribe(EconInfo, TilePos { x: 1, y: 1 })",
                         "Unsubscribe(EconInfo, TilePos { x: 1, y: 1 })"}));
    slots->econ_info.accept({1, 1}, EconInfo{});
    EXPECT_FALSE(slots->econ_info.answer()) << "an inactive slot keeps no answer";
}

TEST_F(SlotsFixture, EventsReachOnlyTheSlotOfTheirKind) {
    slots->passenger_reachable.subscribe_at(3, 3);
    slots->freight_reachable.subscribe_at(3, 3);
    EXPECT_EQ(sent().size(), 2u) << "the passenger and freight slots are independent";

    ReachableTiles tiles;
    tiles.tile_modes.emplace_back(TilePos{4, 4}, TransitMode::GroundWalk);
    FrontEvent passenger = FrontEvent::QueriedPassengerReachable{{3, 3}, tiles};
    // accept on the set returns true when the event belongs to a slot's kind. The other kinds'
    // slots stay untouched.
    EXPECT_TRUE(slots->accept(passenger));
    EXPECT_TRUE(slots->passenger_reachable.answer());
    EXPECT_FALSE(slots->freight_reachable.answer());

    FrontEvent other = FrontEvent::TimeScaleChanged{};
    // Events that are not query answers are refused.
    EXPECT_FALSE(slots->accept(other));
}

TEST_F(SlotsFixture, DroppingTheSetEndsTheActiveSubscriptionsInSlotOrder) {
    slots->freight_reachable.subscribe_at(1, 0);
    slots->util_info.subscribe_at(2, 0);
    slots->paths_end.subscribe_at(3, 0);
    (void)sent();
    // Destruction unsubscribes in slot order (UtilInfo, PathsEnd, FreightReachable), not in the
    // order of subscribing, printing one line for each.
    const std::string out = printed([&] { slots.reset(); });
    EXPECT_EQ(sent(), (V{"Unsubscribe(UtilInfo, TilePos { x: 2, y: 0 })",
                         "Unsubscribe(PathsEnd, TilePos { x: 3, y: 0 })",
                         "Unsubscribe(FreightReachable, TilePos { x: 1, y: 0 })"}));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
    // Closed means no sender copy outlives the slots.
    EXPECT_TRUE(control->try_recv().error() == TryRecvError::Closed) << "every sender clone is released";
}

TEST_F(SlotsFixture, DroppingAfterTheSimulationEndedIsQuiet) {
    slots->util_info.subscribe_at(2, 0);
    control.reset(); // the simulation is gone
    // With the receiver gone, destruction neither prints nor throws.
    EXPECT_EQ(printed([&] { slots.reset(); }), "");
}

TEST_F(SlotsFixture, SubscribingAfterTheSimulationEndedIsABrokenInvariant) {
    control.reset();
    ::testing::internal::CaptureStdout();
    // Outside a joined game, a send on a closed channel throws BrokenInvariant. The capture
    // swallows the subscribe line printed first.
    EXPECT_THROW(slots->econ_info.subscribe_at(0, 0), BrokenInvariant);
    (void)::testing::internal::GetCapturedStdout();
}

TEST_F(SlotsFixture, AJoinedGameDropsWhatItCannotSendAfterTheConnectionEnded) {
    // In a joined game, a failed send writes one stderr line per edit and the edit is dropped.
    slots->set_joined_game(true);
    slots->traffic_info.subscribe_at(1, 1);
    control.reset(); // the client's bridge is gone
    ::testing::internal::CaptureStderr();
    (void)printed([&] {
        slots->econ_info.subscribe_at(0, 0);
        slots->traffic_info.unsubscribe();
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Dropping Subscribe edit: the connection to the game server has ended\n"
              "Dropping Unsubscribe edit: the connection to the game server has ended\n");
    // The slots' own state still changes even though the edits were dropped: econ becomes active
    // and traffic inactive.
    EXPECT_TRUE(slots->econ_info.active());
    EXPECT_FALSE(slots->traffic_info.active());
}

} // namespace
} // namespace quarvane::front_state
