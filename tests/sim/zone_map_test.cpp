/*
 * Exercises ZoneMap, which keeps a zone per tile and, when a tile's zone changes or a recheck is
 * asked for, queues one key per anchor of each footprint rectangle that covers the tile and lies
 * wholly in that tile's zone. The fixture's CheckQueue reports each key it takes in (flag true)
 * and each key it hands out (flag false) to `sent`, so tests drain and clear before the call they
 * check. FakeBuildings supplies the covering building and its tax per tile, which displaced_tax
 * sums into the priority the queue orders keys by.
 */
#include <gtest/gtest.h>

#include <unordered_map>
#include <vector>

#include "core/sim/zone_map.h"

namespace quarvane::sim {
namespace {

constexpr ZoneType R = ZoneType::Residential;
constexpr ZoneType C = ZoneType::Commercial;

// Buildings for the displaced-tax tests: tile -> (anchor, tax).
struct FakeBuildings final : BuildingsView {
    // Every tile of a building maps to the same anchor and tax, which lets displaced_tax count a
    // multi-tile building once.
    std::unordered_map<TilePos, CoveringBuilding> tiles;
    void place(TilePos anchor, int w, int h, std::uint64_t tax) {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                tiles[{anchor.x + i, anchor.y + j}] = {anchor, tax};
            }
        }
    }
    std::optional<CoveringBuilding> building_at(TilePos t) const override {
        auto it = tiles.find(t);
        return it == tiles.end() ? std::nullopt : std::optional(it->second);
    }
};

struct ZoneMapTest : ::testing::Test {
    std::vector<RecheckQueue> sent;
    // Logs each report in call order; the tests compare the whole log, so an extra or reordered
    // report fails them.
    CheckQueue queue{[this](const RecheckQueue& r) { sent.push_back(r); }};
    FakeBuildings buildings;

    std::vector<RecheckKey> drain() {
        std::vector<RecheckKey> out;
        // pop() gives an empty optional once nothing waits, which ends the loop.
        while (auto k = queue.pop()) {
            out.push_back(*k);
        }
        return out;
    }
};

TEST_F(ZoneMapTest, AnUnzonedTileQueuesNothingEvenUnderABuilding) {
    const std::pair<ZoneType, Footprint> fps[] = {{R, {1, 1}}};
    ZoneMap zones(fps);
    buildings.place({0, 0}, 1, 1, 5);
    zones.queue_rechecks(queue, {0, 0}, buildings);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(ZoneMapTest, ZoningATileQueuesItsOneByOnePlace) {
    const std::pair<ZoneType, Footprint> fps[] = {{R, {1, 1}}};
    ZoneMap zones(fps);
    // Negative coordinates are ordinary tiles; the lone 1x1 footprint gives one key, anchored on
    // the tile itself.
    zones.set_zone({4, -2}, R, queue, buildings);
    EXPECT_EQ(sent, (std::vector<RecheckQueue>{{{4, -2}, {1, 1}, true}}));
    EXPECT_EQ(zones.zone_at({4, -2}), R);
}

TEST_F(ZoneMapTest, BothOrientationsOfAFootprintGiveOneKeyPerAnchor) {
    const std::pair<ZoneType, Footprint> fps[] = {{R, {2, 1}}};
    ZoneMap zones(fps);
    NoBuildings none;
    zones.set_zone({0, 0}, R, queue, none);
    zones.set_zone({1, 0}, R, queue, none);
    zones.set_zone({0, 1}, R, queue, none);
    // Takes the keys the three zonings queued; a key still waiting is not queued again, so without
    // this the recheck below would report nothing.
    drain();
    sent.clear();
    zones.queue_rechecks(queue, {0, 0}, none);
    // (2, 1) keeps (0, 0) and drops (-1, 0); (1, 2) finds (0, 0) again and drops (0, -1).
    EXPECT_EQ(sent, (std::vector<RecheckQueue>{{{0, 0}, {2, 1}, true}}));
}

TEST_F(ZoneMapTest, OnlyRectanglesEntirelyInTheTilesZoneAreQueued) {
    const std::pair<ZoneType, Footprint> fps[] = {{R, {1, 1}}, {C, {1, 1}}, {R, {2, 2}}, {C, {3, 1}}};
    ZoneMap zones(fps);
    NoBuildings none;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            zones.set_zone({x, y}, R, queue, none);
        }
    }
    zones.set_zone({2, 2}, C, queue, none); // a commercial corner
    drain();
    sent.clear();
    // Anchors are the tile minus an offset with x running fastest: offsets (1, 0), (0, 1), (1, 1)
    // give (0, 1), (1, 0), (0, 0), and offset (0, 0) would reach (2, 2).
    zones.queue_rechecks(queue, {1, 1}, none);
    // (1, 1) itself, then the 2x2 squares covering it row by row, except the one reaching into (2, 2);
    // the 3x1 footprint exists only for commercial land.
    EXPECT_EQ(
        sent,
        (std::vector<RecheckQueue>{
            {{1, 1}, {1, 1}, true}, {{0, 1}, {2, 2}, true}, {{1, 0}, {2, 2}, true}, {{0, 0}, {2, 2}, true}}));
}

TEST_F(ZoneMapTest, RezoningToTheSameZoneOrClearingQueuesNothing) {
    const std::pair<ZoneType, Footprint> fps[] = {{R, {1, 1}}, {C, {1, 1}}};
    ZoneMap zones(fps);
    zones.set_zone({0, 0}, R, queue, buildings);
    drain();
    sent.clear();
    zones.set_zone({0, 0}, R, queue, buildings);
    // Clearing the zone queues nothing either, and zone_at then reports no zone.
    zones.set_zone({0, 0}, std::nullopt, queue, buildings);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(zones.zone_at({0, 0}));
    zones.set_zone({0, 0}, C, queue, buildings); // no zone before counts as a change
    EXPECT_EQ(sent, (std::vector<RecheckQueue>{{{0, 0}, {1, 1}, true}}));
    zones.set_zone({0, 0}, R, queue, buildings); // the same key is still waiting
    EXPECT_EQ(sent.size(), 1u);
    drain();
    zones.set_zone({0, 0}, C, queue, buildings); // taken since: queued anew
    EXPECT_EQ(sent, (std::vector<RecheckQueue>{
                        {{0, 0}, {1, 1}, true}, {{0, 0}, {1, 1}, false}, {{0, 0}, {1, 1}, true}}));
}

TEST_F(ZoneMapTest, PriorityIsTheTaxOfEachCoveringBuildingCountedOnce) {
    const std::pair<ZoneType, Footprint> fps[] = {{R, {2, 2}}};
    ZoneMap zones(fps);
    buildings.place({0, 0}, 2, 1, 7);  // one building on two tiles of the square
    buildings.place({0, 1}, 1, 1, 20); // another
    // (0, 0) and (1, 0) share the 7-tax building, counted once, and (0, 1) adds 20: 27.
    EXPECT_EQ(ZoneMap::displaced_tax({0, 0}, 2, 2, buildings), 27u);
    EXPECT_EQ(ZoneMap::displaced_tax({0, 0}, 2, 1, buildings), 7u);
    EXPECT_EQ(ZoneMap::displaced_tax({5, 5}, 2, 2, buildings), 0u);
    buildings.place({1, 1}, 1, 1, UINT64_MAX);
    // 7 + 20 + UINT64_MAX would wrap; the sum stops at UINT64_MAX instead.
    EXPECT_EQ(ZoneMap::displaced_tax({0, 0}, 2, 2, buildings), UINT64_MAX);

    // Queued with that priority: the cheapest place leaves first on a heap turn.
    NoBuildings none;
    // A throwaway queue takes the zoning keys, so `fresh` holds only the three rechecked below.
    CheckQueue scratch([](const RecheckQueue&) {});
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            zones.set_zone({x, y}, R, scratch, none);
        }
    }
    CheckQueue fresh([](const RecheckQueue&) {});
    zones.queue_rechecks(fresh, {1, 0}, buildings);       // (1, 0) and (0, 0), both under taxed buildings
    zones.queue_rechecks(fresh, {3, 1}, buildings);       // (2, 0): empty land
    EXPECT_EQ(fresh.pop(), (RecheckKey{{1, 0}, {2, 2}})); // arrival order
    EXPECT_EQ(fresh.pop(), (RecheckKey{{2, 0}, {2, 2}})); // least tax
    // The squares anchored at (1, 0) and (0, 0) both cover (1, 1) and its UINT64_MAX building; the
    // one at (2, 0) covers no building and costs 0.
    EXPECT_EQ(fresh.pop(), (RecheckKey{{0, 0}, {2, 2}}));
    EXPECT_FALSE(fresh.pop());
}

TEST_F(ZoneMapTest, AllTilesZoned) {
    const std::pair<ZoneType, Footprint> fps[] = {{R, {1, 1}}};
    ZoneMap zones(fps);
    // A zero-width rectangle has no tiles, so it counts as zoned even on unzoned land.
    EXPECT_TRUE(zones.all_tiles_zoned({0, 0}, 0, 3, R));
    EXPECT_FALSE(zones.all_tiles_zoned({0, 0}, 1, 1, R));
    zones.set_zone({0, 0}, R, queue, buildings);
    zones.set_zone({1, 0}, C, queue, buildings);
    EXPECT_TRUE(zones.all_tiles_zoned({0, 0}, 1, 1, R));
    EXPECT_FALSE(zones.all_tiles_zoned({0, 0}, 2, 1, R));
}

TEST_F(ZoneMapTest, RecheckContextForwardsToTheZoneMap) {
    const std::pair<ZoneType, Footprint> fps[] = {{R, {1, 1}}};
    ZoneMap zones(fps);
    zones.set_zone({2, 2}, R, queue, buildings);
    drain();
    ZoneRecheckContext ctx(zones, queue, buildings);
    RecheckContext& base = ctx;
    // (2, 2) is zoned and yields its 1x1 key; unzoned (3, 3) adds nothing.
    base.queue_rechecks({2, 2});
    base.queue_rechecks({3, 3});
    EXPECT_EQ(drain(), (std::vector<RecheckKey>{{{2, 2}, {1, 1}}}));
}

} // namespace
} // namespace quarvane::sim
