/*
 * Tests the water networks of UtilitiesWorld: how conduits join and split networks, how providers
 * add capacity and consumers draw usage. They also check which updates, recheck requests, console
 * lines and affected tiles each edit produces. The Networks fixture logs every update, records
 * rechecks and captures console text. Its helpers lay water conduits and add buildings that only
 * provide or only consume. NetworkTotals values are compared as id, capacity and usage.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/utilities/reach.h"
#include "tests/utilities/util_test_support.h"

namespace quarvane {
namespace {

using test::Console;
using test::RecordingRechecks;
using test::UpdateLog;

constexpr UtilId W = UtilId::Water;

// The water totals update the log is expected to hold, for network id with capacity cap.
UtilNetworkUpdate upd(std::uint64_t id, std::uint64_t cap, std::uint64_t usage) {
    return {W, id, cap, usage};
}
// The water tile update the log is expected to hold. A null id means the tile has left every
// network.
UtilNetworkAt at(int x, int y, std::optional<std::uint64_t> id) {
    return {{x, y}, W, id};
}

struct Networks : ::testing::Test {
    UpdateLog log;
    RecordingRechecks rechecks;
    Console console;
    // Declared after log, so log is already constructed when its sink is handed to the world.
    UtilitiesWorld world{log.sink()};

    Networks() { world.set_console(console.file); }
    UtilNetworkSet& water() { return world.set(W); }
    void conduit(int x, int y) { world.place_conduit(W, {x, y}, rechecks); }
    void provider(int x, int y, std::uint64_t amount) {
        world.add_building({x, y}, {{W, amount}}, {}, rechecks);
    }
    void consumer(int x, int y, std::uint64_t need) { world.add_building({x, y}, {}, {{W, need}}, rechecks); }
    // value() throws if the tile has no water network, so call this only on conduit tiles.
    std::uint64_t id_at(int x, int y) { return water().network_at({x, y}).value().id; }
    // Dereferences without a check, so call this only on tiles known to hold a water consumer.
    const UtilConsumer& cons(int x, int y) { return *water().consumer_at({x, y}); }
};

TEST_F(Networks, ALoneConduitMakesNetworkZeroAndAsksForRechecksWithinReach) {
    conduit(5, 5);
    // A new network is announced first, with zero totals, and then its tile.
    ASSERT_EQ(log.updates.size(), 2u);
    EXPECT_EQ(log.updates[0], UtilUpdate(upd(0, 0, 0)));
    EXPECT_EQ(log.updates[1], UtilUpdate(at(5, 5, 0)));
    std::unordered_set<TilePos> expected;
    for (ReachOffset o : reach_list) {
        expected.insert(reach_tile({5, 5}, o));
    }
    // One request per tile within radius three: 7 + 10 + 10 + 2 = 29, all distinct.
    EXPECT_EQ(rechecks.tiles.size(), 29u);
    EXPECT_EQ(rechecks.distinct(), expected);

    log.clear();
    conduit(5, 5); // already there: nothing happens
    EXPECT_TRUE(log.updates.empty());
    EXPECT_EQ(water().network_count(), 1u);
}

TEST_F(Networks, AConduitBetweenTwoNetworksKeepsTheLeftOneAndFreesTheOther) {
    conduit(0, 0);
    provider(0, 0, 10);
    conduit(2, 0);
    conduit(2, 1);
    provider(2, 0, 7);
    consumer(3, 1, 3); // nearest conduit: (2, 1)
    ASSERT_EQ(id_at(0, 0), 0u);
    ASSERT_EQ(id_at(2, 0), 1u);
    ASSERT_EQ(cons(3, 1).supplied, 3u);

    log.clear();
    // This joins network 0 on the left with network 1. The two tiles of network 1 are reannounced
    // with id 0, in either order, and then the new tile itself.
    conduit(1, 0);
    auto ats = log.ats();
    ASSERT_EQ(ats.size(), 3u);
    std::unordered_set<TilePos> moved{ats[0].tile, ats[1].tile};
    EXPECT_EQ(moved, (std::unordered_set<TilePos>{{2, 0}, {2, 1}}));
    EXPECT_EQ(ats[0].network_id, 0u);
    EXPECT_EQ(ats[1].network_id, 0u);
    EXPECT_EQ(ats[2], at(1, 0, 0));
    // Capacity first, then usage; then the resupply walk announces once per consumer.
    EXPECT_EQ(log.totals(), (std::vector<UtilNetworkUpdate>{upd(0, 17, 0), upd(0, 17, 3), upd(0, 17, 3)}));
    EXPECT_EQ(water().network_count(), 1u);
    // Id 1 goes back to the free list, and the next new network, at (10, 10), reuses it.
    EXPECT_EQ(water().allocator()->free_ids(), (std::vector<std::uint64_t>{1}));

    conduit(10, 10);
    EXPECT_EQ(id_at(10, 10), 1u);
}

TEST_F(Networks, AProviderCountsOnlyWithAConduitOnItsTile) {
    conduit(0, 0);
    provider(1, 0, 50);
    // The provider at (1, 0) has no conduit under it, so its 50 do not count until a conduit is
    // laid there.
    EXPECT_EQ(water().network_at({0, 0})->capacity, 0u);
    conduit(1, 0);
    EXPECT_EQ(water().network_at({0, 0})->capacity, 50u);
    auto affected = world.remove_conduit(W, {1, 0}, rechecks);
    // No consumer is cut, so the list is empty, but the provider's 50 leave the network with the
    // conduit.
    EXPECT_TRUE(affected.empty());
    EXPECT_EQ(water().network_at({0, 0})->capacity, 0u);
}

TEST_F(Networks, ConsumersConnectWithinARadiusOfThree) {
    struct Case {
        int dx, dy;
        bool connects;
    };
    // An offset of (2, 2) has squared distance 8 and connects. (3, 1) at 10, (2, 3) at 13 and (4,
    // 0) at 16 are out of reach.
    const Case cases[] = {{3, 0, true},   {0, -3, true}, {-3, 0, true}, {0, 3, true},    {2, 2, true},
                          {-2, -2, true}, {2, 3, false}, {3, 1, false}, {-3, -1, false}, {4, 0, false}};
    for (const Case& c : cases) {
        const bool expected = c.connects;
        UpdateLog l;
        // A fresh world for each case, so earlier cases leave no conduits behind.
        UtilitiesWorld w(l.sink());
        w.place_conduit(W, {100, 100}, rechecks);
        w.add_building({100 + c.dx, 100 + c.dy}, {}, {{W, 1}}, rechecks);
        const UtilConsumer* rec = w.set(W).consumer_at({100 + c.dx, 100 + c.dy});
        EXPECT_EQ(rec->connection.has_value(), expected) << c.dx << "," << c.dy;
        // A consumer placed first is picked up by the conduit laid later.
        UtilitiesWorld w2(l.sink());
        w2.add_building({100 + c.dx, 100 + c.dy}, {}, {{W, 1}}, rechecks);
        w2.place_conduit(W, {100, 100}, rechecks);
        EXPECT_EQ(w2.set(W).consumer_at({100 + c.dx, 100 + c.dy})->connection.has_value(), expected);
    }
}

TEST_F(Networks, AConsumerTakesTheFirstConduitInReachOrder) {
    conduit(1, 0);
    conduit(0, -1);
    consumer(0, 0, 1);
    // Both conduits are at distance 1. Reach order puts (0, -1) ahead of (1, 0).
    EXPECT_EQ(cons(0, 0).connection, (TilePos{0, -1}));
    // A conduit laid later does not steal a connected consumer, even on its own tile.
    conduit(0, 0);
    EXPECT_EQ(cons(0, 0).connection, (TilePos{0, -1}));
}

TEST_F(Networks, AShortNetworkGivesWhatItHas) {
    conduit(0, 0);
    provider(0, 0, 6);
    consumer(1, 0, 10);
    EXPECT_EQ(cons(1, 0).supplied, 6u);
    // A tile with no consumers counts as all supplied.
    EXPECT_FALSE(world.all_supplied_at({1, 0}));
    EXPECT_TRUE(world.all_supplied_at({5, 5}));
    // Spare capacity is 0 both on a network with nothing left over and on a tile with no network.
    EXPECT_EQ(world.spare_capacity_at(W, {1, 0}), 0u);
    EXPECT_EQ(world.spare_capacity_at(W, {9, 9}), 0u);
    UtilInfo info = world.util_info_at({1, 0});
    EXPECT_TRUE(info.provide_per_util.empty());
    // ConsumerInfo holds need and then supplied: 10 needed, 6 given.
    EXPECT_EQ(info.consume_per_util.at(W), (ConsumerInfo{10, 6}));
    // A network with nothing to spare asks for no rechecks.
    rechecks.tiles.clear();
    conduit(0, 1);
    EXPECT_TRUE(rechecks.tiles.empty());
    // More capacity reaches the waiting consumer.
    provider(0, 1, 10);
    // The new 10 reach the waiting consumer. Capacity becomes 16 with 10 used, leaving 6 spare,
    // and so rechecks are requested again.
    EXPECT_EQ(cons(1, 0).supplied, 10u);
    EXPECT_TRUE(world.all_supplied_at({1, 0}));
    EXPECT_EQ(world.spare_capacity_at(W, {1, 0}), 6u);
    EXPECT_FALSE(rechecks.tiles.empty());
}

TEST_F(Networks, RemovingTheMiddleOfALineSplitsIt) {
    conduit(0, 0);
    conduit(1, 0);
    conduit(2, 0);
    provider(2, 0, 5);
    consumer(0, 1, 2); // via (0, 0)
    consumer(2, 1, 1); // via (2, 0)
    // Capacity 5 from (2, 0), and usage 2 + 1 = 3 from the two consumers.
    ASSERT_EQ(water().network_at({0, 0}), (NetworkTotals{0, 5, 3}));

    log.clear();
    rechecks.tiles.clear();
    // After the split, the side holding (2, 0) takes new id 1, its consumer's usage and the
    // provider's 5. Network 0 is left with capacity 0 and usage 2, so the consumer at (0, 1) is
    // cut.
    auto affected = world.remove_conduit(W, {1, 0}, rechecks);
    EXPECT_EQ(console.text(), "Splitting TilePos { x: 0, y: 0 } from TilePos { x: 2, y: 0 }\n");
    EXPECT_EQ(log.ats(), (std::vector<UtilNetworkAt>{at(2, 0, 1), at(1, 0, std::nullopt)}));
    EXPECT_EQ(log.totals(), (std::vector<UtilNetworkUpdate>{
                                upd(1, 0, 0),               // the new network
                                upd(1, 0, 1), upd(0, 5, 2), // the consumer at (2, 1) moves its usage
                                upd(1, 5, 1), upd(0, 0, 2), // the provider moves its capacity
                                upd(1, 5, 1),               // the new network has more to spare: resupply
                                upd(0, 0, 0),               // the old one is short: (0, 1) is cut
                            }));
    // Only consumers that were fully supplied before being cut are returned.
    EXPECT_EQ(affected, (std::vector<TilePos>{{0, 1}}));
    EXPECT_EQ(water().network_at({0, 0}), (NetworkTotals{0, 0, 0}));
    EXPECT_EQ(water().network_at({2, 0}), (NetworkTotals{1, 5, 1}));
    EXPECT_EQ(cons(0, 1).connection, (TilePos{0, 0})); // cut, but still connected
    EXPECT_EQ(cons(0, 1).supplied, 0u);
    EXPECT_FALSE(rechecks.tiles.empty()); // the new network has capacity left
    EXPECT_FALSE(water().has_conduit({1, 0}));
}

TEST_F(Networks, RemovingTheCentreOfACrossMakesANetworkPerArm) {
    conduit(0, 0);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {-2, 0}, {2, 0}}) {
        conduit(x, y);
    }
    provider(-2, 0, 1);
    provider(0, -1, 2);
    provider(2, 0, 4);
    provider(0, 1, 8);
    ASSERT_EQ(water().network_at({0, 0})->capacity, 15u);
    world.remove_conduit(W, {0, 0}, rechecks);
    // The arm at (-1, 0) keeps id 0. Each other arm splits from it in turn and takes ids 1, 2 and
    // 3 in the order printed.
    EXPECT_EQ(console.text(), "Splitting TilePos { x: -1, y: 0 } from TilePos { x: 0, y: -1 }\n"
                              "Splitting TilePos { x: -1, y: 0 } from TilePos { x: 1, y: 0 }\n"
                              "Splitting TilePos { x: -1, y: 0 } from TilePos { x: 0, y: 1 }\n");
    EXPECT_EQ(water().network_at({-2, 0}), (NetworkTotals{0, 1, 0}));
    EXPECT_EQ(water().network_at({0, -1}), (NetworkTotals{1, 2, 0}));
    EXPECT_EQ(water().network_at({2, 0}), (NetworkTotals{2, 4, 0}));
    EXPECT_EQ(water().network_at({0, 1}), (NetworkTotals{3, 8, 0}));
    EXPECT_EQ(water().network_count(), 4u);
}

TEST_F(Networks, RemovingTheOnlyConduitEndsItsNetwork) {
    conduit(0, 0);
    provider(0, 0, 4);
    consumer(1, 1, 3); // supplied 3
    consumer(0, 2, 2); // supplied 1
    conduit(3, 1);     // a second network, not yet powered
    provider(3, 1, 10);
    consumer(4, 3, 1); // only (3, 1) in reach
    ASSERT_EQ(cons(1, 1).connection, (TilePos{0, 0}));
    ASSERT_EQ(cons(0, 2).supplied, 1u);

    log.clear();
    // (1, 1) is within reach of (3, 1) and reconnects. (0, 2) is at squared distance 10 from it
    // and is left unconnected. Network 1 then carries usage 3 + 1 = 4 of its 10.
    auto affected = world.remove_conduit(W, {0, 0}, rechecks);
    // (1, 1) reconnects to (3, 1) and is served in full; (0, 2) has no conduit left in reach.
    EXPECT_EQ(affected, (std::vector<TilePos>{{0, 2}}));
    EXPECT_EQ(cons(1, 1).connection, (TilePos{3, 1}));
    EXPECT_EQ(cons(1, 1).supplied, 3u);
    EXPECT_FALSE(cons(0, 2).connection.has_value());
    EXPECT_EQ(cons(0, 2).supplied, 0u);
    EXPECT_EQ(log.ats(), (std::vector<UtilNetworkAt>{at(0, 0, std::nullopt)}));
    // Removing the only conduit of a network reports no split.
    EXPECT_EQ(console.text(), "");
    EXPECT_EQ(water().allocator()->free_ids(), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(water().network_at({3, 1}), (NetworkTotals{1, 10, 4}));
    EXPECT_TRUE(world.remove_conduit(W, {0, 0}, rechecks).empty()); // nothing there any more
}

TEST_F(Networks, RemovingProvidersShedsLoadAndListsTheFullySuppliedCut) {
    conduit(0, 0);
    conduit(1, 0);
    provider(0, 0, 10);
    provider(1, 0, 5);
    consumer(0, 1, 4);
    consumer(1, 1, 4);
    // remove_providers takes the tile and the amounts per utility that the building had added.
    EXPECT_TRUE(world.remove_providers({1, 0}, {{W, 5}}).empty()); // 10 still covers 8
    EXPECT_EQ(water().network_at({0, 0})->capacity, 10u);
    auto affected = world.remove_providers({0, 0}, {{W, 10}});
    // The order of the returned tiles is not fixed, so they are sorted by x before comparing.
    std::sort(affected.begin(), affected.end(), [](TilePos a, TilePos b) { return a.x < b.x; });
    EXPECT_EQ(affected, (std::vector<TilePos>{{0, 1}, {1, 1}}));
    EXPECT_EQ(water().network_at({0, 0}), (NetworkTotals{0, 0, 0}));
    EXPECT_FALSE(world.all_supplied_at({0, 1}));
}

TEST_F(Networks, SheddingStopsOnceUsageFitsAndSkipsThePartlySupplied) {
    conduit(0, 0);
    conduit(1, 0);
    provider(0, 0, 3);
    provider(1, 0, 3);
    consumer(0, 1, 4); // gets 4
    consumer(1, 1, 4); // gets 2
    ASSERT_EQ(cons(1, 1).supplied, 2u);
    // Capacity falls from 6 to 3 while usage is 6, so load must be shed until usage is at most 3.
    auto affected = world.remove_providers({1, 0}, {{W, 3}});
    // Whichever is cut first, only the fully supplied one is listed, and usage ends at capacity.
    EXPECT_EQ(affected, (std::vector<TilePos>{{0, 1}}));
    EXPECT_EQ(water().network_at({0, 0}), (NetworkTotals{0, 3, 3}));
    EXPECT_EQ(cons(0, 1).supplied + cons(1, 1).supplied, 3u);
}

TEST_F(Networks, RemovingAConsumerGivesItsShareToTheOthers) {
    conduit(0, 0);
    provider(0, 0, 5);
    consumer(0, 1, 5);
    consumer(1, 0, 5);
    ASSERT_EQ(cons(1, 0).supplied, 0u);
    // The 5 freed by the removed consumer go to the one at (1, 0), which had been waiting with
    // nothing.
    world.remove_consumers({0, 1}, {{W, 5}}, rechecks);
    EXPECT_EQ(water().consumer_at({0, 1}), nullptr);
    EXPECT_EQ(cons(1, 0).supplied, 5u);
    EXPECT_EQ(water().network_at({0, 0}), (NetworkTotals{0, 5, 5}));
}

TEST_F(Networks, UtilInfoSharesUsageByCapacity) {
    conduit(0, 0);
    conduit(1, 0);
    provider(0, 0, 100);
    provider(1, 0, 100);
    consumer(0, 1, 50);
    UtilInfo info = world.util_info_at({0, 0});
    // A provider's used share is usage × its amount ÷ capacity: 50 × 100 ÷ 200 = 25 of its 100.
    EXPECT_EQ(info.provide_per_util.at(W), (ProviderInfo{25, 100}));
    // (0, 0) holds no consumer, so there is no consumer info.
    EXPECT_TRUE(info.consume_per_util.empty());

    // A provider of nothing on a network of capacity 0 answers 0 rather than dividing by zero.
    conduit(10, 10);
    provider(10, 10, 0);
    EXPECT_EQ(world.util_info_at({10, 10}).provide_per_util.at(W), (ProviderInfo{0, 0}));
    // Without a conduit on its tile a provider has used nothing.
    provider(20, 20, 7);
    EXPECT_EQ(world.util_info_at({20, 20}).provide_per_util.at(W), (ProviderInfo{0, 7}));
}

TEST_F(Networks, UtilInfoOfHugeAmountsDoesNotWrap) {
    // Two providers of 2^62 give a capacity of 2^63, which still fits in 64 bits.
    const std::uint64_t big = std::uint64_t{1} << 62;
    conduit(0, 0);
    conduit(1, 0);
    provider(0, 0, big);
    provider(1, 0, big);
    consumer(0, 1, big);
    // usage × amount overflows 64 bits; the share is still half of what was used.
    EXPECT_EQ(world.util_info_at({0, 0}).provide_per_util.at(W).provider_used_capacity, big / 2);
}

TEST_F(Networks, UtilitiesAreIndependent) {
    world.place_conduit(UtilId::Power, {0, 0}, rechecks);
    // One building provides and consumes power and also needs water.
    world.add_building({0, 0}, {{UtilId::Power, 5}}, {{W, 2}, {UtilId::Power, 1}}, rechecks);
    // Power capacity is 5 and usage 1. The water need stays unmet because no water conduit exists
    // yet.
    EXPECT_EQ(world.set(UtilId::Power).network_at({0, 0}), (NetworkTotals{0, 5, 1}));
    EXPECT_FALSE(water().has_conduit({0, 0}));
    EXPECT_FALSE(world.all_supplied_at({0, 0})); // no water
    conduit(0, 0);
    EXPECT_EQ(id_at(0, 0), 0u); // each utility numbers its own networks
    UtilInfo info = world.util_info_at({0, 0});
    EXPECT_EQ(info.consume_per_util.size(), 2u);
    EXPECT_EQ(info.consume_per_util.at(UtilId::Power), (ConsumerInfo{1, 1}));
}

// The test expects x neighbours to wrap around, so a tile at INT32_MAX joins one at INT32_MIN into
// a single network.
TEST(UtilNetworkSetEdges, TilesAtTheEndsOfTheCoordinateRangeWrap) {
    UpdateLog log;
    RecordingRechecks rechecks;
    UtilitiesWorld world(log.sink());
    world.place_conduit(W, {INT32_MAX, 0}, rechecks);
    world.place_conduit(W, {INT32_MIN, 0}, rechecks); // the neighbour to the right of INT32_MAX
    EXPECT_EQ(world.set(W).network_count(), 1u);
    EXPECT_EQ(world.set(W).connected_conduits({INT32_MAX, 0}).size(), 2u);
}

} // namespace
} // namespace quarvane
