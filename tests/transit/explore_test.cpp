/*
 * Tests the transit exploration searches over small RecordingWorld maps. Three searches are
 * covered: the budget-only search, which returns tile and mode pairs; the full search, whose nodes
 * carry a parent, the budget left, a capacity and a mode and can be turned back into paths; and
 * the root search from placed lots. Each test builds a world from test protos, starts a search
 * from a hypothetical lot, and compares what is reached with counts worked out by hand from the
 * step costs. Scratch objects are reused across searches, so several tests check that a reused
 * scratch matches a fresh one and leaves held results untouched.
 */
#include "core/base/broken_invariant.h"
#include "core/transit/explore.h"

#include "transit_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace quarvane {
namespace {

using test::M;
using test::path_of;
using test::RecordingWorld;

// Budget cost of one step in each mode. With kExploreBudget a walker gets 36 steps, as the diamond
// test shows.
constexpr uint32_t kWalkStep = 6600;
constexpr uint32_t kCarStep = 658;
constexpr uint32_t kRailStep = 400;

// Collects the reached pairs into a set, so comparisons ignore order and duplicates.
std::set<std::tuple<int32_t, int32_t, TransitMode>> pairs_of(std::span<const TileMode> reached) {
    std::set<std::tuple<int32_t, int32_t, TransitMode>> out;
    for (const auto& p : reached)
        out.emplace(p.tile.x, p.tile.y, p.mode);
    return out;
}

bool has(std::span<const TileMode> reached, int32_t x, int32_t y, TransitMode m) {
    return pairs_of(reached).contains({x, y, m});
}

// A hypothetical lot to start a search from: one free tile, unrotated, unless a proto or rotation
// is given.
PlacedLot hypo_at(int32_t x, int32_t y, std::shared_ptr<const TransitLotProto> proto = test::free_proto(),
                  uint8_t rotation = 0) {
    return PlacedLot{std::move(proto), TilePos{x, y}, rotation};
}

const ModeSet kPassenger = survey_market_modes(SurveyMarketType::Passenger);
const ModeSet kFreight = survey_market_modes(SurveyMarketType::Freight);

TEST(Explore, FreeTilesReachTheBudgetDiamond) {
    RecordingWorld r;
    BudgetOnlyScratch scratch;
    const auto raw = explore_hypothetical_budget_only(r.world, scratch, hypo_at(0, 0), kExploreBudget,
                                                      ModeSet{M::GroundWalk, M::GroundPushcart});
    const auto reached = pairs_of(raw);
    // Each pair once, modes in ascending order.
    EXPECT_EQ(raw.size(), reached.size());
    EXPECT_TRUE(std::is_sorted(raw.begin(), raw.end(), [](const TileMode& a, const TileMode& b) {
        return mode_index(a.mode) < mode_index(b.mode);
    }));
    // These are Manhattan diamonds: walking reaches distance 36 and pushcart 12, so one pushcart
    // step costs three walking steps (12 × 19800 = 36 × 6600).
    std::set<std::tuple<int32_t, int32_t, TransitMode>> expected;
    for (int32_t x = -40; x <= 40; ++x) {
        for (int32_t y = -40; y <= 40; ++y) {
            const int32_t d = std::abs(x) + std::abs(y);
            if (d <= 36) expected.emplace(x, y, M::GroundWalk);
            if (d <= 12) expected.emplace(x, y, M::GroundPushcart);
        }
    }
    EXPECT_EQ(reached, expected);

    // The full search agrees, and on equal (unlimited) capacity keeps the node with less budget left.
    const FullExploreResult full = explore_hypothetical_full(r.world, {}, hypo_at(0, 0), kExploreBudget,
                                                             ModeSet{M::GroundWalk, M::GroundPushcart});
    // One node per reached tile. A diamond of radius n holds 2n(n + 1) + 1 tiles, which is 2665
    // for n = 36.
    EXPECT_EQ(full.size(), 2u * 36 * 37 + 1);
    const ExploreNode* next = full.find({1, 0});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->mode, M::GroundPushcart);
    // At (1, 0) walking leaves kExploreBudget − 6600 and pushcart leaves kExploreBudget − 19800.
    // Both have unlimited capacity, so the pushcart node is the one kept.
    EXPECT_EQ(next->budget, kExploreBudget - 19800);
    EXPECT_EQ(full.find({36, 0})->budget, kExploreBudget - 36 * kWalkStep);
    EXPECT_EQ(full.find({36, 0})->capacity, kUnlimitedCapacity);
}

// The reached tiles of a full search with each tile's chosen node, in tile order.
std::vector<std::pair<TilePos, ExploreNode>> chosen_nodes(const FullExploreResult& r) {
    // tiles() yields pairs of a tile and a node index. Sorting by tile puts two results in the
    // same order so they can be compared.
    std::vector<std::pair<TilePos, ExploreNode>> out;
    for (const auto& [tile, index] : r.tiles())
        out.emplace_back(tile, r.node(index));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Compares every field the tests rely on. parent is a node index, so equal parents also require
// equal node numbering.
bool same_nodes(const ExploreNode& a, const ExploreNode& b) {
    return a.x == b.x && a.y == b.y && a.parent == b.parent && a.budget == b.budget &&
           a.capacity == b.capacity && a.mode == b.mode;
}

TEST(Explore, BudgetCutOffs) {
    RecordingWorld r;
    BudgetOnlyScratch scratch;
    // Each case gives a budget and the tile count it should reach from (3, 3) on foot. Budgets 0
    // and 6599 reach only the start, 6600 adds the four neighbours, and 13200 reaches the radius-2
    // diamond of 13 tiles.
    struct Case {
        uint32_t budget;
        size_t tiles;
    };
    // A budget exactly equal to a step's cost still takes it.
    for (const auto& c : std::vector<Case>{{0, 1}, {kWalkStep - 1, 1}, {kWalkStep, 5}, {2 * kWalkStep, 13}}) {
        const auto reached = explore_hypothetical_budget_only(r.world, scratch, hypo_at(3, 3), c.budget,
                                                              ModeSet{M::GroundWalk});
        EXPECT_EQ(reached.size(), c.tiles) << c.budget;
        const FullExploreResult full =
            explore_hypothetical_full(r.world, {}, hypo_at(3, 3), c.budget, ModeSet{M::GroundWalk});
        EXPECT_EQ(full.size(), c.tiles) << c.budget;
    }
    const FullExploreResult exact =
        explore_hypothetical_full(r.world, {}, hypo_at(3, 3), kWalkStep, ModeSet{M::GroundWalk});
    // The step into (4, 3) costs exactly the budget, so it is taken and leaves 0 rather than being
    // refused.
    EXPECT_EQ(exact.find({4, 3})->budget, 0u);
}

// With no modes, not even the start tile is reached, by either search.
TEST(Explore, EmptyModeSetReachesNothing) {
    RecordingWorld r;
    BudgetOnlyScratch scratch;
    EXPECT_TRUE(
        explore_hypothetical_budget_only(r.world, scratch, hypo_at(0, 0), kExploreBudget, ModeSet{}).empty());
    EXPECT_EQ(explore_hypothetical_full(r.world, {}, hypo_at(0, 0), kExploreBudget, ModeSet{}).size(), 0u);
}

// A road along row 0 from x = 1 to x = 60; walkers take a car at x = 1. The start lot is a free tile
// at (0, 0).
struct RoadMap : RecordingWorld {
    // The parking road at x = 1 takes the optional transfer limit. The plain roads from x = 2 to
    // 60 all use the same road proto argument.
    explicit RoadMap(std::optional<uint32_t> transfer_limit = std::nullopt) {
        place(test::parking_road_proto(transfer_limit), 1, 0);
        for (int32_t x = 2; x <= 60; ++x)
            place(test::road_proto(40), x, 0);
    }
};

TEST(Explore, FullSearchScratchReusedAcrossChunksAndSizes) {
    // Walking diamonds centred on chunk corners (tiles -1 and 0, 63 and 64 lie in different chunks),
    // each search after a wider one with the same scratch: nothing of an earlier search may show.
    RecordingWorld r;
    FullExploreScratch scratch;
    struct Case {
        TilePos at;
        int32_t steps;
    };
    // The cases use radii of 36, 3, 10 and 0 steps. Radius 0 gives a zero budget, so only the
    // start tile is expected.
    for (const Case& c : std::vector<Case>{{{0, 0}, 36}, {{63, -1}, 3}, {{-64, 64}, 10}, {{64, 63}, 0}}) {
        const uint32_t budget = static_cast<uint32_t>(c.steps) * kWalkStep;
        // The scratch overload returns a pointer to its result, which is dereferenced here into a
        // FullExploreResult.
        const FullExploreResult reused = *explore_hypothetical_full(
            r.world, scratch, {}, hypo_at(c.at.x, c.at.y), budget, ModeSet{M::GroundWalk});
        std::vector<std::pair<TilePos, uint32_t>> expected;
        for (int32_t dy = -c.steps; dy <= c.steps; ++dy) {
            for (int32_t dx = -c.steps; dx <= c.steps; ++dx) {
                const int32_t d = std::abs(dx) + std::abs(dy);
                // The expected budget left is the budget less one walking step per unit of
                // Manhattan distance. For example, 3 steps out in a 10-step search leaves 7 ×
                // 6600.
                if (d <= c.steps)
                    expected.emplace_back(TilePos{c.at.x + dx, c.at.y + dy},
                                          budget - uint32_t(d) * kWalkStep);
            }
        }
        std::sort(expected.begin(), expected.end());
        std::vector<std::pair<TilePos, uint32_t>> got;
        for (const auto& [tile, node] : chosen_nodes(reused)) {
            EXPECT_EQ(tile, (TilePos{node.x, node.y}));
            got.emplace_back(tile, node.budget);
        }
        EXPECT_EQ(got, expected) << c.at.x << "," << c.at.y;
    }

    // With roads, limits and transfers: a reused scratch gives what a fresh one gives, node for node.
    RoadMap road(2);
    // The stored traffic (40 along the cars' route to x = 20, and 1 more over the parking change),
    // together with the transfer limit of 2, makes loads and transfers shape the nodes.
    std::vector<PathStep> busy{{1, 0, M::GroundWalk}};
    for (int32_t x = 1; x <= 20; ++x)
        busy.push_back(PathStep{x, 0, M::GroundCar});
    road.world.store_path(path_of(busy), 40);
    road.world.store_path(path_of({{1, 0, M::GroundWalk}, {1, 0, M::GroundCar}, {2, 0, M::GroundCar}}), 1);
    // (0, 0) is searched again last, after searches from other starts have used the scratch.
    for (const TilePos at : {TilePos{0, 0}, TilePos{0, 1}, TilePos{-3, 0}, TilePos{0, 0}}) {
        const FullExploreResult fresh =
            explore_hypothetical_full(road.world, {}, hypo_at(at.x, at.y), kExploreBudget, kPassenger);
        const FullExploreResult reused = *explore_hypothetical_full(
            road.world, scratch, {}, hypo_at(at.x, at.y), kExploreBudget, kPassenger);
        // The node lists must match index for index, not only in the node chosen for each tile.
        ASSERT_EQ(reused.node_count(), fresh.node_count());
        for (uint32_t i = 0; i < fresh.node_count(); ++i)
            EXPECT_TRUE(same_nodes(reused.node(i), fresh.node(i))) << i;
        const auto a = chosen_nodes(fresh);
        const auto b = chosen_nodes(reused);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].first, b[i].first);
            EXPECT_TRUE(same_nodes(a[i].second, b[i].second));
        }
    }
}

TEST(Explore, AHeldFullResultStaysAsItWasWhileTheScratchServesLaterSearches) {
    // A result let go lends its lists to the next search; one still held must not be written into.
    RecordingWorld r;
    FullExploreScratch scratch;
    const auto held =
        explore_hypothetical_full(r.world, scratch, {}, hypo_at(0, 0), 5 * kWalkStep, ModeSet{M::GroundWalk});
    // A copy taken before the later searches, for comparison after them.
    const FullExploreResult copy = *held;
    for (const int32_t steps : {20, 2, 9}) {
        const auto other =
            explore_hypothetical_full(r.world, scratch, {}, hypo_at(40, 40),
                                      static_cast<uint32_t>(steps) * kWalkStep, ModeSet{M::GroundWalk});
        // Each later search must hand out a different result object while the first one is still
        // held.
        EXPECT_NE(other.get(), held.get());
        // Walking diamonds of 20, 2 and 9 steps hold 841, 13 and 181 tiles.
        EXPECT_EQ(other->size(), static_cast<size_t>(2 * steps * (steps + 1) + 1)) << steps;
    }
    // The held result must still hold its own nodes, unchanged by the searches that reused the
    // scratch.
    ASSERT_EQ(held->node_count(), copy.node_count());
    for (uint32_t i = 0; i < copy.node_count(); ++i)
        EXPECT_TRUE(same_nodes(held->node(i), copy.node(i))) << i;
    EXPECT_EQ(chosen_nodes(*held).size(), chosen_nodes(copy).size());
}

TEST(Explore, RoadMapBestPathsPerMode) {
    RoadMap map;
    // steps counts the path's steps including both ends, so 36 walking moves give 37. A steps
    // value of 0 marks a tile the full search must not reach.
    struct Case {
        TilePos tile;
        TransitMode mode;
        uint32_t budget;
        uint32_t capacity;
        size_t steps;
    };
    // For (37, 0) the path is: walk at (0, 0), walk at (1, 0), car at (1, 0), then 36 car moves,
    // 39 steps in all. The change at the parking takes no budget, which gives kExploreBudget −
    // 6600 − 36 × 658.
    const std::vector<Case> cases{
        // Walking reaches 36 tiles with unlimited capacity, which beats the car's capacity of 8.
        {{36, 0}, M::GroundWalk, kExploreBudget - 36 * kWalkStep, kUnlimitedCapacity, 37},
        {{1, 0}, M::GroundWalk, kExploreBudget - kWalkStep, kUnlimitedCapacity, 2},
        // Beyond it only the car: walk to the parking, change, drive (limit 2 x 40 over the car's 10).
        {{37, 0}, M::GroundCar, kExploreBudget - kWalkStep - 36 * kCarStep, 8, 39},
        {{60, 0}, M::GroundCar, kExploreBudget - kWalkStep - 59 * kCarStep, 8, 62},
        // Off the road the car cannot go; nobody walks that far.
        {{0, 37}, M::GroundWalk, 0, 0, 0},
    };
    const FullExploreResult full =
        explore_hypothetical_full(map.world, {}, hypo_at(0, 0), kExploreBudget, kPassenger);
    BudgetOnlyScratch scratch;
    const auto reached =
        explore_hypothetical_budget_only(map.world, scratch, hypo_at(0, 0), kExploreBudget, kPassenger);
    for (const auto& c : cases) {
        const ExploreNode* n = full.find(c.tile);
        if (c.steps == 0) {
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr) << c.tile.x;
        EXPECT_EQ(n->mode, c.mode) << c.tile.x;
        EXPECT_EQ(n->budget, c.budget) << c.tile.x;
        EXPECT_EQ(n->capacity, c.capacity) << c.tile.x;
        EXPECT_EQ(full.to_path(*n).steps.size(), c.steps) << c.tile.x;
        EXPECT_TRUE(has(reached, c.tile.x, c.tile.y, c.mode)) << c.tile.x;
    }
    // Walking alone stops at 36 tiles, so (37, 0) appears in the budget-only result only by car.
    EXPECT_FALSE(has(reached, 37, 0, M::GroundWalk));

    // to_path lists steps from the reached tile back to the start. The change at the parking shows
    // as a car step followed by a walk step on (1, 0).
    const Path p = full.to_path(*full.find({40, 0}));
    EXPECT_EQ(p.steps.front(), (PathStep{40, 0, M::GroundCar}));
    EXPECT_EQ(p.steps[p.steps.size() - 3], (PathStep{1, 0, M::GroundCar}));
    EXPECT_EQ(p.steps[p.steps.size() - 2], (PathStep{1, 0, M::GroundWalk}));
    EXPECT_EQ(p.steps.back(), (PathStep{0, 0, M::GroundWalk}));
    // The path's bounds cover x from 0 to 40 on row 0 only.
    EXPECT_EQ(std::tie(p.min_x, p.min_y, p.max_x, p.max_y), std::make_tuple(0, 0, 40, 0));
    // The road's limit of 80 over a car's 10 gives a capacity of 8.
    EXPECT_EQ(p.capacity, 8u);

    // Freight moves by pushcart here, off the road: no truck lane, no change to one, and the road has
    // no pushcart lane.
    const auto freight =
        explore_hypothetical_budget_only(map.world, scratch, hypo_at(0, 0), kExploreBudget, kFreight);
    // Pushcarts get 12 steps: (0, 12) is reached and (0, 13) is not. The road tile (1, 0) has no
    // pushcart lane, but (1, 1) is still reached by going round it.
    EXPECT_TRUE(has(freight, 0, 12, M::GroundPushcart));
    EXPECT_FALSE(has(freight, 0, 13, M::GroundPushcart));
    EXPECT_FALSE(has(freight, 1, 0, M::GroundPushcart));
    EXPECT_TRUE(has(freight, 1, 1, M::GroundPushcart));
    for (const auto& t : freight)
        EXPECT_EQ(t.mode, M::GroundPushcart);
}

TEST(Explore, FullRoadRefusesEntryOrGivesNoCapacity) {
    RoadMap map;
    // Eight cars over (5, 0) and (6, 0): a load of 80 on each, the road's limit.
    map.world.record_path(path_of({{5, 0, M::GroundCar}, {6, 0, M::GroundCar}}), 8);
    BudgetOnlyScratch scratch;
    const auto reached =
        explore_hypothetical_budget_only(map.world, scratch, hypo_at(0, 0), kExploreBudget, kPassenger);
    // The budget-only search refuses entry to the full (5, 0), so nothing beyond it is reached by
    // car.
    EXPECT_TRUE(has(reached, 4, 0, M::GroundCar));
    EXPECT_FALSE(has(reached, 5, 0, M::GroundCar));
    EXPECT_FALSE(has(reached, 40, 0, M::GroundCar));

    const FullExploreResult full =
        explore_hypothetical_full(map.world, {}, hypo_at(0, 0), kExploreBudget, kPassenger);
    // Entering (5, 0) from an unloaded tile is fine; leaving the full (5, 0) gives no capacity.
    const auto* beyond = full.find({40, 0});
    ASSERT_NE(beyond, nullptr);
    EXPECT_EQ(beyond->mode, M::GroundCar);
    // (40, 0) is still reached by car through the full tiles, but with a capacity of 0.
    EXPECT_EQ(beyond->capacity, 0u);
}

TEST(Explore, TransferLimitReachedIsSkippedByBothSearches) {
    RoadMap map(5);
    // Five changes from car to walking already happen at the parking.
    map.world.record_path(path_of({{1, 0, M::GroundCar}, {1, 0, M::GroundWalk}}), 5);
    BudgetOnlyScratch scratch;
    const auto reached =
        explore_hypothetical_budget_only(map.world, scratch, hypo_at(0, 0), kExploreBudget, kPassenger);
    // With the recorded changes at the limit, no car node is produced by the budget-only search.
    for (const auto& t : reached)
        EXPECT_NE(t.mode, M::GroundCar);
    const FullExploreResult full =
        explore_hypothetical_full(map.world, {}, hypo_at(0, 0), kExploreBudget, kPassenger);
    EXPECT_EQ(full.find({40, 0}), nullptr);

    // Below the limit the change is open, and the full search's capacity is bounded by it.
    RoadMap open(5);
    open.world.record_path(path_of({{1, 0, M::GroundCar}, {1, 0, M::GroundWalk}}), 4);
    const FullExploreResult f =
        explore_hypothetical_full(open.world, {}, hypo_at(0, 0), kExploreBudget, kPassenger);
    ASSERT_NE(f.find({40, 0}), nullptr);
    // The capacity is 5, the transfer limit, rather than the road's 8.
    EXPECT_EQ(f.find({40, 0})->capacity, 5u);
}

TEST(Explore, ClosedSidesAndDeadEnds) {
    // A tile open only on its lot's left side, placed at (5, 5) with each rotation: it can be
    // entered only from the world neighbour its open side faces, and left only that way.
    const int32_t dx[4] = {-1, 0, 1, 0};
    // Together with dx, gives the open side's world neighbour for rotations 0 to 3: left, up,
    // right and down, with +y pointing down.
    const int32_t dy[4] = {0, -1, 0, 1};
    for (uint8_t rotation = 0; rotation < 4; ++rotation) {
        RecordingWorld r;
        r.place(test::lot_proto({1, 1}, {test::layer({M::GroundWalk}, test::kLeftOnly)}), 5, 5, rotation);
        const FullExploreResult full =
            explore_hypothetical_full(r.world, {}, hypo_at(5, 8), kExploreBudget, ModeSet{M::GroundWalk});
        const ExploreNode* dead_end = full.find({5, 5});
        ASSERT_NE(dead_end, nullptr);
        const ExploreNode& parent = full.node(dead_end->parent);
        EXPECT_EQ(parent.x, 5 + dx[rotation]) << int{rotation};
        EXPECT_EQ(parent.y, 5 + dy[rotation]) << int{rotation};
        // Steps from (5, 8): in from the left or right after 4, from below after 2, from above after
        // going round the dead end (6).
        const uint32_t way_in[4] = {5, 7, 5, 3};
        // The budget counts the way in plus the step into (5, 5). For rotation 1 the walker goes
        // round the dead end to (5, 4) in 6 steps and then steps in, 7 × 6600 in all.
        EXPECT_EQ(dead_end->budget, kExploreBudget - way_in[rotation] * kWalkStep) << int{rotation};
        // Leaving only that way: any node whose parent is (5, 5) must sit on the open side's
        // neighbour.
        for (const auto& [tile, index] : full.tiles()) {
            if (full.node(index).parent != ExploreNode::kNoParent) {
                const ExploreNode& from = full.node(full.node(index).parent);
                EXPECT_FALSE(from.x == 5 && from.y == 5 &&
                             (tile != TilePos{5 + dx[rotation], 5 + dy[rotation]}));
            }
        }
    }
}

// Stations at (0, 5) and (100, 5) joined by rail underground; the start lot stands at (0, 4).
struct SubwayMap : RecordingWorld {
    SubwayMap() {
        place(test::station_proto(), 0, 5);
        for (int32_t x = 1; x < 100; ++x)
            place(test::rail_proto(), x, 5);
        place(test::station_proto(), 100, 5);
    }
};

TEST(Explore, SubwayRideAndWhatEachSearchReports) {
    SubwayMap map;
    const FullExploreResult full =
        explore_hypothetical_full(map.world, {}, hypo_at(0, 4), kExploreBudget, kPassenger);
    const ExploreNode* far = full.find({101, 5});
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->mode, M::GroundWalk);
    // The path is one walking step into the station at (0, 5), 100 rail steps to (100, 5), and one
    // walking step out. Changes at the stations cost nothing.
    EXPECT_EQ(far->budget, kExploreBudget - kWalkStep - 100 * kRailStep - kWalkStep);
    EXPECT_EQ(far->capacity, 1u); // rail without a limit carries 1
    const Path p = full.to_path(*far);
    // The steps are the reached tile and (100, 5) on foot, 101 rail steps from (100, 5) back to
    // (0, 5), then (0, 5) and the start (0, 4) on foot, 105 in all.
    EXPECT_EQ(p.steps.size(), 1 + 1 + 101 + 1 + 1u);
    EXPECT_EQ(p.steps[1], (PathStep{100, 5, M::GroundWalk}));
    EXPECT_EQ(p.steps[2], (PathStep{100, 5, M::UnderRail}));

    // A track tile is reached only by rail: missing from both hypothetical results.
    EXPECT_EQ(full.find({50, 5}), nullptr);
    BudgetOnlyScratch scratch;
    const auto reached =
        explore_hypothetical_budget_only(map.world, scratch, hypo_at(0, 4), kExploreBudget, kPassenger);
    EXPECT_TRUE(has(reached, 101, 5, M::GroundWalk));
    for (const auto& t : reached) {
        EXPECT_NE(t.mode, M::UnderRail);
        EXPECT_FALSE(t.tile == (TilePos{50, 5}));
    }

    // The root search from the first station goes everywhere, rail included.
    const std::vector<TilePos> roots{{0, 5}};
    // The root search reaches track tiles too. Walking south from the station gives 36 steps,
    // reaching (0, 41) but not (0, 42).
    const TileHashSet& tiles = explore_budget_only_from_roots(map.world, scratch, roots, kExploreBudget);
    EXPECT_TRUE(tiles.contains({50, 5}));
    EXPECT_TRUE(tiles.contains({101, 5}));
    EXPECT_TRUE(tiles.contains({0, 41}));
    EXPECT_FALSE(tiles.contains({0, 42}));
}

TEST(Explore, RootSearchSeedsOnlyPlacedLotsAndIgnoresLimits) {
    RoadMap map;
    map.world.record_path(path_of({{5, 0, M::GroundCar}, {6, 0, M::GroundCar}}), 8);
    BudgetOnlyScratch scratch;
    const std::vector<TilePos> free_root{{-10, -10}};
    // A root on a free tile seeds nothing, so the result is empty.
    EXPECT_TRUE(explore_budget_only_from_roots(map.world, scratch, free_root, kExploreBudget).empty());
    const std::vector<TilePos> roots{{2, 0}, {-10, -10}};
    // Only (2, 0), a placed road tile, seeds the search. The load that stopped the hypothetical
    // search does not stop this one.
    const TileHashSet& tiles = explore_budget_only_from_roots(map.world, scratch, roots, kExploreBudget);
    EXPECT_TRUE(tiles.contains({60, 0})); // by car through the full tiles
}

TEST(Explore, HypotheticalLotDisplacesTheBuildingsItOverlaps) {
    RecordingWorld r;
    // A 2 x 2 building nobody may walk through.
    auto wall =
        test::lot_proto({2, 2}, {test::layer({M::GroundCar}, {" 0 0 ", "0 0 0", " 0 0 ", "0 0 0", " 0 0 "})});
    // The 2 × 2 building placed at (10, 10) covers the tiles from (10, 10) to (11, 11).
    r.place(wall, 10, 10);
    HypoOverlay overlay;
    auto hypo_proto = test::road_proto();
    // The hypothetical road tile at (11, 11) overlaps the building, so the overlay holds four
    // entries. The building's other three tiles are reset to the default aboveground tile, and
    // (11, 11) gets the road proto's tile.
    overlay.build(r.world, hypo_at(11, 11, hypo_proto));
    EXPECT_EQ(overlay.size(), 4u);
    for (TilePos t : {TilePos{10, 10}, TilePos{11, 10}, TilePos{10, 11}}) {
        ASSERT_NE(overlay.find(t.x, t.y), nullptr);
        EXPECT_EQ(overlay.find(t.x, t.y)->tile, &r.world.aboveground_layer().default_tile());
    }
    EXPECT_EQ(overlay.find(11, 11)->tile, hypo_proto->tiles[0].get());
    // (12, 12) lies outside both the building and the hypothetical lot.
    EXPECT_EQ(overlay.find(12, 12), nullptr);

    // With the building in place, (10, 10) is unreachable on foot; with the overlay, it is free land.
    BudgetOnlyScratch scratch;
    // From (9, 9) the hypothetical lot does not overlap the building, so the building still blocks
    // (10, 10).
    EXPECT_FALSE(has(explore_hypothetical_budget_only(r.world, scratch, hypo_at(9, 9), kExploreBudget,
                                                      ModeSet{M::GroundWalk}),
                     10, 10, M::GroundWalk));
    EXPECT_TRUE(has(explore_hypothetical_budget_only(r.world, scratch, hypo_at(11, 11, hypo_proto),
                                                     kExploreBudget, ModeSet{M::GroundWalk}),
                    10, 10, M::GroundWalk));
}

TEST(Explore, ScratchReuseGivesTheSameAnswers) {
    RoadMap map;
    BudgetOnlyScratch scratch;
    // Between the two identical searches, the scratch serves a root search and a freight search
    // elsewhere.
    const auto first = pairs_of(
        explore_hypothetical_budget_only(map.world, scratch, hypo_at(0, 0), kExploreBudget, kPassenger));
    const std::vector<TilePos> roots{{30, 0}};
    explore_budget_only_from_roots(map.world, scratch, roots, kExploreBudget);
    explore_hypothetical_budget_only(map.world, scratch, hypo_at(50, 3), kExploreBudget, kFreight);
    const auto again = pairs_of(
        explore_hypothetical_budget_only(map.world, scratch, hypo_at(0, 0), kExploreBudget, kPassenger));
    EXPECT_EQ(first, again);
    BudgetOnlyScratch fresh;
    EXPECT_EQ(again, pairs_of(explore_hypothetical_budget_only(map.world, fresh, hypo_at(0, 0),
                                                               kExploreBudget, kPassenger)));
}

TEST(Explore, ProfilerTagsNestInOrder) {
    // Records each begin as + followed by its tag and each end as -, so the event list shows the
    // nesting.
    struct Recorder {
        std::vector<std::string> events;
        void begin(std::string_view tag) { events.push_back("+" + std::string(tag)); }
        void end() { events.push_back("-"); }
    } rec;
    RecordingWorld r;
    BudgetOnlyScratch scratch;
    explore_hypothetical_budget_only(r.world, scratch, hypo_at(0, 0), kWalkStep, ModeSet{M::GroundWalk}, rec);
    // The budget-only phases run one after another, each closed before the next one begins.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"+budget-only gen hypo overlay", "-",
                                                    "+budget-only seed nodes into hypo lot", "-",
                                                    "+budget-only exploration loop", "-",
                                                    "+budget-only exploration result coalesce", "-"}));
    rec.events.clear();
    // The full search opens an edges tag inside the exploration loop, even with a budget of 0.
    explore_hypothetical_full(r.world, rec, hypo_at(0, 0), 0, ModeSet{M::GroundWalk});
    EXPECT_EQ(rec.events, (std::vector<std::string>{"+gen hypo overlay", "-", "+seed nodes into hypo lot",
                                                    "-", "+exploration loop", "+edges", "-", "-",
                                                    "+exploration result coalesce", "-"}));
}

} // namespace
} // namespace quarvane

namespace quarvane {
namespace {

TEST(Explore, EdgeOfTheCoordinateRange) {
    // Lots and searches at the last representable tiles stop at the range's edge instead of wrapping.
    test::RecordingWorld r;
    // A 3 × 3 walkable lot open on all sides, placed so that its third column would fall past
    // INT32_MAX.
    auto big = test::lot_proto({3, 3}, {test::layer({test::M::GroundWalk}, gen_conn_all_open({3, 3}))});
    r.place(big, INT32_MAX - 1, INT32_MIN);
    EXPECT_NE(r.world.aboveground_layer().get(INT32_MAX, INT32_MIN), nullptr);
    BudgetOnlyScratch scratch;
    // Anchored at (INT32_MAX, INT32_MAX), only the lot's first tile is within range.
    const PlacedLot hypo{big, TilePos{INT32_MAX, INT32_MAX}, 0};
    // Within two walking steps of the corner the search reaches six tiles: the corner, (MAX − 1,
    // MAX), (MAX, MAX − 1), (MAX − 2, MAX), (MAX − 1, MAX − 1) and (MAX, MAX − 2).
    const auto reached =
        explore_hypothetical_budget_only(r.world, scratch, hypo, 2 * 6600, ModeSet{test::M::GroundWalk});
    for (const auto& t : reached)
        EXPECT_LE(int64_t{t.tile.x}, int64_t{INT32_MAX});
    EXPECT_EQ(reached.size(), 6u); // the corner tile and its reachable in-range neighbours within two steps
    const FullExploreResult full =
        explore_hypothetical_full(r.world, {}, hypo, 6600, ModeSet{test::M::GroundWalk});
    // One step reaches the corner and its two in-range neighbours.
    EXPECT_EQ(full.size(), 3u);
    const std::vector<TilePos> roots{{INT32_MAX, INT32_MIN}};
    // A root on the placed lot's in-range corner seeds the root search.
    EXPECT_FALSE(explore_budget_only_from_roots(r.world, scratch, roots, 6600).empty());
}

} // namespace
} // namespace quarvane

namespace quarvane {
namespace {

// Roads with a parking, a subway between two stations, and a tile open on one side only.
struct MixedMap : test::RecordingWorld {
    // Combines the road map's parking without a transfer limit, the subway map, and the one-sided
    // tile at (3, 10), unrotated and open toward (2, 10).
    MixedMap() {
        place(test::parking_road_proto(), 1, 0);
        for (int32_t x = 2; x <= 60; ++x)
            place(test::road_proto(40), x, 0);
        place(test::station_proto(), 0, 5);
        for (int32_t x = 1; x < 100; ++x)
            place(test::rail_proto(), x, 5);
        place(test::station_proto(), 100, 5);
        place(test::lot_proto({1, 1}, {test::layer({test::M::GroundWalk}, test::kLeftOnly)}), 3, 10);
    }
};

// The rule a path read from a file must pass holds for every path the full search makes, and fails
// for each thing the search never does.
TEST(Explore, SearchCouldMakeEveryPathOfTheSearchAndNoOther) {
    MixedMap map;
    std::size_t paths = 0;
    // Three starts are used: free land by the road, just above the first station, and next to the
    // one-sided tile's open side. Each is searched with both market mode sets.
    for (const TilePos start : {TilePos{0, 0}, TilePos{0, 4}, TilePos{2, 10}}) {
        for (const ModeSet modes : {kPassenger, kFreight}) {
            const FullExploreResult full =
                explore_hypothetical_full(map.world, {}, hypo_at(start.x, start.y), kExploreBudget, modes);
            for (const auto& [tile, node] : full.tiles()) {
                const Path p = full.to_path(full.node(node));
                ++paths;
                ASSERT_TRUE(search_could_make(map.world, p.steps, kExploreBudget))
                    << "to " << tile.x << ", " << tile.y << " from " << start.x << ", " << start.y;
            }
        }
    }
    // More than a thousand checked paths show that the loop covered the maps.
    EXPECT_GT(paths, 1000u);

    using S = std::vector<PathStep>;
    const auto walk = [](int32_t x, int32_t y) { return PathStep{x, y, M::GroundWalk}; };
    const auto car = [](int32_t x, int32_t y) { return PathStep{x, y, M::GroundCar}; };
    // walk36 has 37 steps down column 0 from y = 20, which is 36 moves and the whole budget.
    // walk37 has one move more.
    S walk36;
    S walk37;
    for (int32_t y = 0; y <= 37; ++y) {
        if (y <= 36) walk36.push_back(walk(0, 20 + y));
        walk37.push_back(walk(0, 20 + y));
    }
    // Steps are listed end first, as to_path gives them. So {walk(2, 10), walk(3, 10)} starts on
    // (3, 10) and leaves through its open left side, and {car(1, 0), walk(1, 0)} is the change
    // from walking to a car at the parking.
    const struct {
        const char* what;
        S steps;
        bool made;
    } cases[] = {
        {"a lone step on a free tile", {walk(0, 3)}, true},
        {"a lone step in a mode the free tile does not carry", {car(0, 3)}, false},
        {"walking along the road", {walk(3, 0), walk(4, 0), walk(5, 0)}, true},
        {"driving along the road", {car(5, 0), car(4, 0), car(3, 0)}, true},
        {"a tile in one mode twice", {car(5, 0), car(4, 0), car(5, 0), car(4, 0), car(3, 0)}, false},
        {"driving off the road", {car(5, 1), car(5, 0)}, false},
        {"out of the one open side", {walk(2, 10), walk(3, 10)}, true},
        {"through a closed side", {walk(3, 11), walk(3, 10)}, false},
        {"the change of mode the parking offers", {car(1, 0), walk(1, 0)}, true},
        {"a change of mode a plain road does not offer", {car(5, 0), walk(5, 0)}, false},
        {"a change of mode with a move", {car(2, 0), walk(1, 0)}, false},
        {"a jump", {walk(0, 3), walk(0, 5)}, false},
        {"as far as the budget walks", walk36, true},
        {"one step past the budget", walk37, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(search_could_make(map.world, c.steps, kExploreBudget), c.made);
    }
}

} // namespace
} // namespace quarvane
