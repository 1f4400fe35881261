#pragma once

// Budgeted best-first explorations over the transit world: from a hypothetical lot (full, or keeping
// budgets only) and from the lots on burst roots.

#include "core/transit/best_budgets.h"
#include "core/transit/modes.h"
#include "core/transit/profiler_ref.h"
#include "core/transit/transit_world.h"

#include <span>
#include <vector>

namespace quarvane {

// The budget every caller passes.
inline constexpr uint32_t kExploreBudget = 240000;

// The hypothetical lot laid over the world's aboveground layer for one search: the lots it overlaps
// are replaced by free tiles, and its own tiles stand in their place.
class HypoOverlay {
public:
    void build(const TransitWorld& world, const PlacedLot& hypo);
    void clear();

    // The overlay's lot tile at (x, y), or null when the overlay has nothing there.
    const LotTileRef* find(int32_t x, int32_t y) const {
        if (x < min_x_ || x > max_x_ || y < min_y_ || y > max_y_) return nullptr;
        auto it = entries_.find(TilePos{x, y});
        return it == entries_.end() ? nullptr : &it->second;
    }
    size_t size() const { return entries_.size(); }

private:
    void enter(TilePos t, LotTileRef ref);

    TileHashMap<LotTileRef> entries_;
    std::vector<TilePos> anchors_;
    // Compact forms of the hypothetical lot's tiles that the world has not compiled, and per lot
    // tile its place in that list.
    std::vector<CompactTile> own_;
    std::vector<uint32_t> own_slot_;
    int32_t min_x_ = 0, min_y_ = 0, max_x_ = -1, max_y_ = -1;
};

struct BudgetNode {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t budget = 0;
    TransitMode mode = TransitMode::GroundWalk;
    // The lot tile the pusher already looked up for this tile and mode, when it did.
    uint8_t rotation = 0;
    const CompactTile* fast = nullptr;
};

// Reused by every budget-only and root search so that its heap and maps keep their storage.
struct BudgetOnlyScratch {
    std::vector<BudgetNode> heap;
    // Per mode: the tiles expanded in that mode, each once, in the order first expanded.
    std::array<std::vector<TilePos>, kTransitModeCount> visited;
    // The best budget with which each (tile, mode) was expanded.
    BestBudgets best;
    HypoOverlay overlay;
    std::vector<TileMode> reached_pairs;
    TileHashSet reached_tiles;

    void clear();
};

// Every (tile, mode) the search expanded, UnderRail excepted; each pair once, modes in ascending
// order and the tiles of one mode in the order first expanded. The result lives in the scratch until
// its next search.
std::span<const TileMode> explore_hypothetical_budget_only(const TransitWorld& world,
                                                           BudgetOnlyScratch& scratch, const PlacedLot& hypo,
                                                           uint32_t budget, ModeSet allowed,
                                                           ProfilerRef profiler = {});

// Every tile expanded in any mode (UnderRail included) from the lots standing on the roots, over the
// bare world without limits. The result lives in the scratch until its next search.
const TileHashSet& explore_budget_only_from_roots(const TransitWorld& world, BudgetOnlyScratch& scratch,
                                                  std::span<const TilePos> roots, uint32_t budget);

struct ExploreNode {
    int32_t x = 0;
    int32_t y = 0;
    // Index of the node this one was reached from in the same result; kNoParent for a seed.
    uint32_t parent = 0;
    uint32_t budget = 0;
    // Smallest capacity met on the way; kUnlimitedCapacity means unlimited.
    uint32_t capacity = 0;
    TransitMode mode = TransitMode::GroundWalk;

    static constexpr uint32_t kNoParent = 0xFFFFFFFFu;
};

// The outcome of a full exploration: the chosen node per reached tile. Nodes live in the result, so
// their chains back to the lot stay valid as long as it does.
class FullExploreResult {
public:
    const ExploreNode* find(TilePos tile) const {
        auto it = best_by_tile_.find(tile);
        return it == best_by_tile_.end() ? nullptr : &nodes_[it->second];
    }
    size_t size() const { return best_by_tile_.size(); }
    // Iterates (tile, node index) pairs.
    const TileHashMap<uint32_t>& tiles() const { return best_by_tile_; }
    const ExploreNode& node(uint32_t index) const { return nodes_[index]; }
    size_t node_count() const { return nodes_.size(); }

    // The path from `node` back to its seed: the node's tile first, the start tile last.
    Path to_path(const ExploreNode& node) const;

private:
    friend FullExploreResult explore_hypothetical_full(const TransitWorld&, ProfilerRef, const PlacedLot&,
                                                       uint32_t, ModeSet);
    std::vector<ExploreNode> nodes_;
    TileHashMap<uint32_t> best_by_tile_;
};

FullExploreResult explore_hypothetical_full(const TransitWorld& world, ProfilerRef profiler,
                                            const PlacedLot& hypo, uint32_t budget, ModeSet allowed);

} // namespace quarvane
