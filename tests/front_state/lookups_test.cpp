/*
 * Tests building_at, which answers a tile with the player's building if one stands there, and
 * otherwise with the simulation's building unless a player building stands anywhere in that
 * building's footprint. The first test checks this with a case table and then shows a hidden
 * building returning once the player's building goes. The other tests cover filler records left
 * when part of a footprint is replaced, and an answer outliving its replacement. The last test
 * compares every answer over a grid against by_footprint_rule after each player and simulation
 * edit. Harness supplies the front state, prototypes, simulation outputs and clock.
 */
#include "tests/front_state/front_harness.h"

#include <gtest/gtest.h>

namespace quarvane::front_state {
namespace {

using testing::Harness;

// Flattened lookup result so the case table can compare name, construction start and abandonment
// per tile.
struct Answer {
    const char* name;
    std::optional<std::uint64_t> started;
    bool abandoned;
};

// An empty optional means no building on the tile, matching a case whose name is empty.
std::optional<Answer> answer_at(const FrontState& f, std::int32_t x, std::int32_t y) {
    auto at = f.building_at(x, y);
    if (!at) return std::nullopt;
    return Answer{at->building->proto->name.c_str(), at->construction_started, at->abandoned};
}

TEST(BuildingAt, PlayerFirstThenTheSimulationsUnlessItsFootprintHoldsAPlayerBuilding) {
    Harness h;
    FrontState& f = *h.front;
    // Running at scale 1 for 12 ticks before the simulation places anything makes the block's
    // construction start 12, which is checked once it becomes visible.
    f.set_time_scale(1, false);
    h.time.advance_ticks(12);
    f.drain_sim_messages();
    h.sim_places("block", {0, 0}, true); // 3x3 under construction at tick 12
    h.sim_places("shop", {10, 0});
    // Marks the shop abandoned, so any tile of its footprint, such as (11,1), answers abandoned.
    h.output(SimOutputMsg::AbandonState{{10, 0}, true});
    h.sim_places("house", {20, 0});
    f.drain_sim_messages();
    f.place_building(h.proto("house"), 2, 2, 0, false, false); // inside the block's footprint
    // Lands on the simulation house's tile, so both sets hold (20,0) and the player's station must
    // win.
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
        // Asserting stops the case before *c.name is read when only one side has an answer.
        ASSERT_EQ(a.has_value(), c.name.has_value());
        if (!a) continue;
        EXPECT_EQ(a->name, *c.name);
        EXPECT_EQ(a->abandoned, c.abandoned);
        EXPECT_EQ(a->started, c.started);
    }

    // Removing the only player building in the block's footprint makes the block answer again,
    // still carrying the tick recorded when it was placed.
    f.demolish_building(2, 2, false);
    auto block = answer_at(f, 1, 1);
    ASSERT_TRUE(block);
    EXPECT_STREQ(block->name, "block");
    EXPECT_EQ(block->started, 12u);

    // Of the three tiles, only the one holding the player's station reports something underground.
    EXPECT_TRUE(f.tile_has_underground(20, 0));
    EXPECT_FALSE(f.tile_has_underground(11, 1));
    EXPECT_FALSE(f.tile_has_underground(30, 30));
}

// The house at (1,1) replaces part of the block at (0,0). The block's remaining tiles become
// placeholder records, each with its own tile as origin, for example (2,0).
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

// The answer holds a shared pointer. After the simulation replaces the shop, it is the only owner
// left (use_count 1), so the old record stays readable.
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

// The lookup as the rule states it, probing every footprint tile: the player's building on the tile;
// else the simulation's, unless a player building stands on any tile of its w x w footprint.
const PlacedBuilding* by_footprint_rule(const FrontState& f, TilePos t) {
    const auto& player = f.city().player_placed.by_tile();
    const auto& sim = f.city().sim_placed.by_tile();
    // A player building on the tile wins without looking at any footprint.
    if (auto it = player.find(t); it != player.end()) return it->second.get();
    auto it = sim.find(t);
    if (it == sim.end()) return nullptr;
    const PlacedBuilding& b = *it->second;
    // Treats the footprint as w x w from the origin, ignoring rotation. For a width-3 block at
    // (4,0), it probes x 4..6 and y 0..2.
    const std::int32_t w = static_cast<std::int32_t>(b.proto->econ_proto->width);
    for (std::int32_t i = b.origin.x; i < b.origin.x + w; ++i) {
        for (std::int32_t j = b.origin.y; j < b.origin.y + w; ++j)
            if (player.contains(TilePos{i, j})) return nullptr;
    }
    return &b;
}

// Compares record identity, not just names, over x and y in [-2, 16), a two-tile margin around
// every placement in the edit test.
void expect_footprint_rule(const FrontState& f, const std::string& when) {
    SCOPED_TRACE(when);
    for (std::int32_t y = -2; y < 16; ++y) {
        for (std::int32_t x = -2; x < 16; ++x) {
            auto at = f.building_at(x, y);
            ASSERT_EQ(at ? at->building.get() : nullptr, by_footprint_rule(f, {x, y})) << x << "," << y;
        }
    }
}

TEST(BuildingAt, AgreesWithTheFootprintRuleThroughPlayerAndSimulationEdits) {
    Harness h;
    FrontState& f = *h.front;
    struct Placed {
        const char* name;
        TilePos at;
        std::uint8_t rotation;
    };
    // Footprints of widths 1 to 3, the 2 x 3 lot in several rotations, some touching each other.
    const Placed sim[] = {
        {"block", {0, 0}, 0}, {"block", {4, 0}, 1}, {"block", {8, 0}, 2}, {"block", {11, 0}, 3},
        {"shop", {0, 4}, 0},  {"shop", {2, 4}, 1},  {"pump", {5, 4}, 0},  {"pump", {8, 4}, 1},
        {"pump", {11, 4}, 3}, {"house", {0, 8}, 0}, {"house", {1, 8}, 2}, {"shop", {3, 8}, 3},
    };
    // Places through raw simulation outputs so each building can have its own rotation.
    for (const Placed& p : sim)
        h.output(SimOutputMsg::PlaceBuilding{h.proto(p.name), p.at, p.rotation, true, false});
    f.drain_sim_messages();
    expect_footprint_rule(f, "simulation buildings only");

    // The player's buildings: on a footprint's corner, its far edge, its middle, on two footprints at
    // once, and on free land beside one.
    const Placed player[] = {
        {"house", {0, 0}, 0}, {"house", {6, 2}, 0}, {"house", {9, 1}, 0},  {"shop", {12, 5}, 1},
        {"house", {2, 9}, 0}, {"shop", {1, 5}, 0},  {"house", {14, 8}, 0}, {"block", {5, 10}, 2},
    };
    for (const Placed& p : player) {
        // Checks after every single placement, so a mismatch is traced to the edit that caused it.
        f.place_building(h.proto(p.name), p.at.x, p.at.y, p.rotation, false, false);
        expect_footprint_rule(f, fmt::format("player {} at {},{}", p.name, p.at.x, p.at.y));
    }

    // The simulation replaces hidden and visible buildings while the player's stay.
    h.sim_places("block", {8, 0});
    h.sim_places("house", {4, 4});
    h.sim_places("shop", {0, 0});
    f.drain_sim_messages();
    expect_footprint_rule(f, "simulation replacements");

    // Demolishes in placement order, one building at a time, so hidden simulation buildings
    // reappear one by one.
    for (const Placed& p : player) {
        f.demolish_building(p.at.x, p.at.y, false);
        expect_footprint_rule(f, fmt::format("player demolishes at {},{}", p.at.x, p.at.y));
    }
}

} // namespace
} // namespace quarvane::front_state
