// The tutorial's green and red tiles on small cities fed as the simulation would feed them, checked
// against the tutorial's own count of the same step.
#include "core/game_control/tutorial_tiles.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/front_state/front_harness.h"

namespace quarvane::game_control {
namespace {

using front_state::testing::Harness;
using front_state::testing::influence;
using I = sim::InfoUpdate;

std::vector<TilePos> sorted(const front_state::TileSet& set) {
    std::vector<TilePos> out(set.begin(), set.end());
    std::sort(out.begin(), out.end(),
              [](TilePos a, TilePos b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return out;
}

class TutorialTilesTest : public ::testing::Test {
protected:
    TutorialTilesTest() : h(false, false) {}

    void zone(std::int32_t x, std::int32_t y, ZoneType type) { h.front->zone_change(x, y, type, false); }
    void drain() { h.front->drain_sim_messages(); }
    TutorialTiles sets(TutorialStep step) {
        TutorialTiles t;
        tutorial_tile_sets(step, *h.front, t);
        return t;
    }
    // The green set is exactly what the tutorial counts, and every tile it looks at is marked.
    void expect_agrees_with_tutorial(TutorialStep step) {
        const TutorialTiles t = sets(step);
        const TutorialProgress progress = tutorial_progress(step, *h.front);
        ASSERT_EQ(progress.size, 1u);
        EXPECT_EQ(static_cast<std::int64_t>(t.good.size()), progress.pairs[0].count) << int{step};
        for (const TilePos tile : t.good)
            EXPECT_FALSE(t.bad.contains(tile)) << int{step};
    }

    Harness h;
};

TEST_F(TutorialTilesTest, ZoningStepsSplitByZoneAndPollution) {
    zone(0, 0, ZoneType::Residential);
    zone(1, 0, ZoneType::Residential);
    zone(2, 0, ZoneType::Residential);
    zone(0, 1, ZoneType::Commercial);
    zone(1, 1, ZoneType::Commercial);
    zone(0, 2, ZoneType::Industrial);
    zone(1, 2, ZoneType::Industrial);
    h.info(influence<I::Pollution>({1, 0}, 4));
    h.info(influence<I::Pollution>({2, 0}, 0)); // 0 is as good as absent
    h.info(influence<I::Pollution>({1, 1}, -3));
    h.info(influence<I::Pollution>({1, 2}, 9)); // industry ignores pollution
    drain();

    const struct {
        TutorialStep step;
        std::vector<TilePos> good, bad;
    } cases[] = {
        {3, {{0, 2}, {1, 2}}, {}},
        {4, {{0, 0}, {2, 0}}, {{1, 0}}},
        {5, {{0, 1}}, {{1, 1}}},
    };
    for (const auto& c : cases) {
        const TutorialTiles t = sets(c.step);
        EXPECT_EQ(sorted(t.good), c.good) << int{c.step};
        EXPECT_EQ(sorted(t.bad), c.bad) << int{c.step};
        expect_agrees_with_tutorial(c.step);
    }
}

TEST_F(TutorialTilesTest, UtilityStepsUseTheNearestKnownNetworkWithRoom) {
    zone(0, 0, ZoneType::Residential);  // a network with room two tiles away: served
    zone(20, 0, ZoneType::Residential); // the nearest known network is full, a free one further: not
    zone(40, 0, ZoneType::Commercial);  // nearest tile's network has unknown totals, next one free
    zone(60, 0, ZoneType::Industrial);  // nothing within reach (four tiles away)
    zone(80, 0, ZoneType::Industrial);  // on a network of capacity 0
    h.info(I::UtilNetworkUpdate{UtilId::Power, 1, 10, 5});
    h.info(I::UtilNetworkUpdate{UtilId::Power, 2, 10, 10});
    h.info(I::UtilNetworkUpdate{UtilId::Power, 3, 0, 0});
    h.info(I::UtilNetworkAt{{2, 0}, UtilId::Power, 1});
    h.info(I::UtilNetworkAt{{21, 0}, UtilId::Power, 2});
    h.info(I::UtilNetworkAt{{22, 0}, UtilId::Power, 1});
    h.info(I::UtilNetworkAt{{40, 1}, UtilId::Power, 7});
    h.info(I::UtilNetworkAt{{40, 2}, UtilId::Power, 1});
    h.info(I::UtilNetworkAt{{64, 0}, UtilId::Power, 1});
    h.info(I::UtilNetworkAt{{80, 0}, UtilId::Power, 3});
    // Water: one network with room covering the first tile only.
    h.info(I::UtilNetworkUpdate{UtilId::Water, 0, 8, 7});
    h.info(I::UtilNetworkAt{{0, 0}, UtilId::Water, 0});
    drain();

    const TutorialTiles power = sets(6);
    const std::vector<TilePos> all_bad = {{0, 0}, {20, 0}, {40, 0}, {60, 0}, {80, 0}};
    const TutorialTiles water = sets(7);
    const TutorialTiles sewer = sets(8);
    EXPECT_EQ(sorted(water.good), (std::vector<TilePos>{{0, 0}}));
    EXPECT_EQ(sorted(water.bad), (std::vector<TilePos>{{20, 0}, {40, 0}, {60, 0}, {80, 0}}));
    EXPECT_TRUE(sewer.good.empty());
    EXPECT_EQ(sorted(sewer.bad), all_bad);
    EXPECT_EQ(sorted(power.good), (std::vector<TilePos>{{0, 0}, {40, 0}}));
    EXPECT_EQ(sorted(power.bad), (std::vector<TilePos>{{20, 0}, {60, 0}, {80, 0}}));
    for (TutorialStep step : {6, 7, 8})
        expect_agrees_with_tutorial(step);
}

TEST_F(TutorialTilesTest, StepsWithoutTilesAndSetsReusedAcrossSteps) {
    zone(0, 0, ZoneType::Industrial);
    zone(1, 0, ZoneType::Residential);
    TutorialTiles t;
    tutorial_tile_sets(6, *h.front, t); // no network: every zone tile is red
    EXPECT_EQ(t.bad.size(), 2u);
    for (TutorialStep step : {0, 1, 2, 9, 10, 11, 12, 13, 200}) {
        tutorial_tile_sets(step, *h.front, t);
        EXPECT_TRUE(t.empty()) << int{step};
    }
    tutorial_tile_sets(3, *h.front, t);
    EXPECT_EQ(sorted(t.good), (std::vector<TilePos>{{0, 0}}));
    EXPECT_TRUE(t.bad.empty());
}

// Sets kept from one frame to the next are filled again after every change of the city that can move a
// tile between them, and equal sets filled from scratch.
TEST_F(TutorialTilesTest, KeptSetsFollowEveryChangeThatMovesATile) {
    // Residential and commercial tiles, two industrial ones, one power network with room beside the
    // first and one full network beside the second, a water network beside the first.
    for (int x = 0; x < 4; ++x) {
        zone(x, 0, ZoneType::Residential);
        zone(x, 1, ZoneType::Commercial);
    }
    zone(0, 2, ZoneType::Industrial);
    zone(30, 0, ZoneType::Industrial);
    h.info(I::UtilNetworkUpdate{UtilId::Power, 0, 10, 5});
    h.info(I::UtilNetworkUpdate{UtilId::Power, 1, 10, 10});
    h.info(I::UtilNetworkAt{{0, 3}, UtilId::Power, 0});
    h.info(I::UtilNetworkAt{{31, 0}, UtilId::Power, 1});
    h.info(I::UtilNetworkUpdate{UtilId::Water, 0, 10, 5});
    h.info(I::UtilNetworkAt{{0, 3}, UtilId::Water, 0});
    // A tile whose nearest network tile lies in a network of unknown totals, served by a further one.
    zone(50, 0, ZoneType::Residential);
    h.info(I::UtilNetworkUpdate{UtilId::Power, 2, 10, 1});
    h.info(I::UtilNetworkAt{{50, 1}, UtilId::Power, 5});
    h.info(I::UtilNetworkAt{{50, 3}, UtilId::Power, 2});
    drain();

    const struct {
        const char* change;
        TutorialStep step;
        std::function<void()> apply;
    } cases[] = {
        {"an industrial tile zoned", 3, [&] { zone(5, 2, ZoneType::Industrial); }},
        {"an industrial tile rezoned", 3, [&] { zone(0, 2, ZoneType::Residential); }},
        {"a polluted tile", 4,
         [&] {
             h.info(influence<I::Pollution>({1, 0}, 6));
         }},
        {"its pollution gone", 4,
         [&] {
             h.info(influence<I::Pollution>({1, 0}, 0));
         }},
        {"a commercial tile unzoned", 5, [&] { h.front->zone_change(2, 1, std::nullopt, false); }},
        {"a building on a commercial tile", 5,
         [&] { h.front->place_building(h.proto("house"), 3, 1, 0, false, false); }},
        {"a full network gains room", 6,
         [&] {
             h.info(I::UtilNetworkUpdate{UtilId::Power, 1, 10, 4});
         }},
        {"a network with room fills", 6,
         [&] {
             h.info(I::UtilNetworkUpdate{UtilId::Power, 0, 5, 5});
         }},
        {"a network tile joins", 6,
         [&] {
             h.info(I::UtilNetworkAt{{3, 3}, UtilId::Power, 1});
         }},
        {"a network tile moves to another network", 6,
         [&] {
             h.info(I::UtilNetworkAt{{0, 3}, UtilId::Power, 1});
         }},
        {"a network tile leaves", 6,
         [&] {
             h.info(I::UtilNetworkAt{{31, 0}, UtilId::Power, std::nullopt});
         }},
        {"a zone tile beside a network", 6, [&] { zone(0, 4, ZoneType::Industrial); }},
        {"a network's first totals, both 0", 6,
         [&] {
             h.info(I::UtilNetworkUpdate{UtilId::Power, 5, 0, 0});
         }},
        {"another utility's network fills", 7,
         [&] {
             h.info(I::UtilNetworkUpdate{UtilId::Water, 0, 5, 5});
         }},
    };
    TutorialTiles kept;
    for (const auto& c : cases) {
        tutorial_tile_sets(c.step, *h.front, kept);
        const TutorialTiles before = sets(c.step);
        ASSERT_EQ(sorted(kept.good), sorted(before.good)) << c.change;
        c.apply();
        drain();
        tutorial_tile_sets(c.step, *h.front, kept);
        const TutorialTiles fresh = sets(c.step);
        EXPECT_EQ(sorted(kept.good), sorted(fresh.good)) << c.change;
        EXPECT_EQ(sorted(kept.bad), sorted(fresh.bad)) << c.change;
        // Each change moves at least one tile: the case shows a fault.
        EXPECT_TRUE(sorted(before.good) != sorted(fresh.good) || sorted(before.bad) != sorted(fresh.bad))
            << c.change;
    }
}

} // namespace
} // namespace quarvane::game_control
