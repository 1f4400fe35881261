#include "tests/front_state/front_harness.h"

#include <gtest/gtest.h>

namespace quarvane::front_state {
namespace {

using testing::Harness;

struct Answer {
    const char* name;
    std::optional<std::uint64_t> started;
    bool abandoned;
};

std::optional<Answer> answer_at(const FrontState& f, std::int32_t x, std::int32_t y) {
    auto at = f.building_at(x, y);
    if (!at) return std::nullopt;
    return Answer{at->building->proto->name.c_str(), at->construction_started, at->abandoned};
}

TEST(BuildingAt, PlayerFirstThenTheSimulationsUnlessItsFootprintHoldsAPlayerBuilding) {
    Harness h;
    FrontState& f = *h.front;
    f.set_time_scale(1, false);
    h.time.advance_ticks(12);
    f.drain_sim_messages();
    h.sim_places("block", {0, 0}, true); // 3x3 under construction at tick 12
    h.sim_places("shop", {10, 0});
    h.output(SimOutputMsg::AbandonState{{10, 0}, true});
    h.sim_places("house", {20, 0});
    f.drain_sim_messages();
    f.place_building(h.proto("house"), 2, 2, 0, false, false); // inside the block's footprint
    f.place_building(h.proto("station"), 20, 0, 0, false, false);

    struct Case {
        TilePos tile;
        std::optional<std::string> name;
        std::optional<std::uint64_t> started;
        bool abandoned;
    };
    const Case cases[] = {
        {{1, 1}, std::nullopt, std::nullopt, false}, // block hidden by the player's house at (2,2)
        {{2, 2}, "house", std::nullopt, false},      // the player's, not under construction
        {{11, 1}, "shop", std::nullopt, true},       // simulation only, abandoned
        {{20, 0}, "station", std::nullopt, false},   // both: the player's
        {{30, 30}, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{},{}", c.tile.x, c.tile.y));
        auto a = answer_at(f, c.tile.x, c.tile.y);
        ASSERT_EQ(a.has_value(), c.name.has_value());
        if (!a) continue;
        EXPECT_EQ(a->name, *c.name);
        EXPECT_EQ(a->abandoned, c.abandoned);
        EXPECT_EQ(a->started, c.started);
    }

    f.demolish_building(2, 2, false);
    auto block = answer_at(f, 1, 1);
    ASSERT_TRUE(block);
    EXPECT_STREQ(block->name, "block");
    EXPECT_EQ(block->started, 12u);

    EXPECT_TRUE(f.tile_has_underground(20, 0));
    EXPECT_FALSE(f.tile_has_underground(11, 1));
    EXPECT_FALSE(f.tile_has_underground(30, 30));
}

TEST(BuildingAt, ARemovedBuildingLeavesFillersThatAnswerLikeBuildings) {
    Harness h;
    FrontState& f = *h.front;
    h.sim_places("block", {0, 0});
    h.sim_places("house", {1, 1});
    f.drain_sim_messages();
    auto filler = f.building_at(2, 0);
    ASSERT_TRUE(filler);
    EXPECT_EQ(filler->building->proto, f.city().sim_placed.placeholder());
    EXPECT_EQ(filler->building->origin, (TilePos{2, 0}));
    EXPECT_EQ(f.revenues(), 10);
    EXPECT_EQ(f.expenses(), 1);
}

TEST(BuildingAt, TheAnswerKeepsTheBuildingAliveAfterItIsReplaced) {
    Harness h;
    FrontState& f = *h.front;
    h.sim_places("shop", {0, 0});
    f.drain_sim_messages();
    auto held = f.building_at(0, 0);
    h.sim_places("house", {0, 0});
    f.drain_sim_messages();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->building->proto->name, "shop");
    EXPECT_EQ(held->building.use_count(), 1);
}

} // namespace
} // namespace quarvane::front_state
