#pragma once

// Budgeted best-first explorations over the transit world: from a hypothetical lot (full, or keeping
// budgets only) and from the lots on burst roots.

#include "core/transit/budget_heap.h"
#include "core/transit/chunk_mode_table.h"
#include "core/transit/modes.h"
#include "core/transit/profiler_ref.h"
#include "core/transit/transit_world.h"

#include <functional>
#include <memory>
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
    const LotTileRef* find(int32_t x, int32_t y) const { return in_box(x, y) ? find_in_box(x, y) : nullptr; }
    // Whether (x, y) lies within the rectangle around the overlay's tiles: the searches' quick test
    // before the lookup, which most of their tiles fail.
    bool in_box(int32_t x, int32_t y) const {
        return x >= min_x_ && x <= max_x_ && y >= min_y_ && y <= max_y_;
    }
    const LotTileRef* find_in_box(int32_t x, int32_t y) const;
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
    // Budgets and places in `nodes`: kept small so that the heap's sifting moves and compares little;
    // the node itself is read once, when it leaves the heap.
    BudgetHeap heap;
    // The nodes in the heap, and the places in `nodes` that nodes which left it freed: a new node takes
    // the place freed last, so the list stays as small as the heap and in cache.
    std::vector<BudgetNode> nodes;
    std::vector<uint32_t> free_nodes;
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

// The same search, ending as soon as `stop` returns true. `stop` sees every tile as it is first expanded
// in a mode (UnderRail excepted), nearest first; a tile expanded in several modes is seen once per mode.
// Returns whether `stop` ended the search.
bool explore_hypothetical_budget_only_until(const TransitWorld& world, BudgetOnlyScratch& scratch,
                                            const PlacedLot& hypo, uint32_t budget, ModeSet allowed,
                                            const std::function<bool(TilePos)>& stop,
                                            ProfilerRef profiler = {});

// Every tile expanded in any mode (UnderRail included) from the lots standing on the roots (above ground
// and, for subway track, below), over the bare world without limits. The result lives in the scratch
// until its next search.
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

struct FullExploreScratch;

// One reached tile of a full exploration and the index of the node chosen for it.
struct ReachedTile {
    TilePos tile;
    uint32_t node = 0;
};

// The outcome of a full exploration: the chosen node per reached tile. Nodes live in the result, so
// their chains back to the lot stay valid as long as it does.
class FullExploreResult {
public:
    // The node chosen for `tile`, or null. A walk over the reached tiles: for tests and single
    // queries, not for loops over many tiles.
    const ExploreNode* find(TilePos tile) const;
    size_t size() const { return reached_.size(); }
    // Every reached tile once, chunk by chunk (64 x 64 tiles, in the order the search first entered
    // them), rows within a chunk.
    std::span<const ReachedTile> tiles() const { return reached_; }
    const ExploreNode& node(uint32_t index) const { return nodes_[index]; }
    size_t node_count() const { return nodes_.size(); }

    // The path from `node` back to its seed: the node's tile first, the start tile last.
    Path to_path(const ExploreNode& node) const;

private:
    friend std::shared_ptr<const FullExploreResult> explore_hypothetical_full(const TransitWorld&,
                                                                              FullExploreScratch&,
                                                                              ProfilerRef, const PlacedLot&,
                                                                              uint32_t, ModeSet);
    std::vector<ExploreNode> nodes_;
    std::vector<ReachedTile> reached_;
};

// The best known arrival at one tile in one mode: the node kept there, its capacity, and the best
// budget seen there (which may be another node's).
struct BestSlot {
    uint32_t node = ExploreNode::kNoParent;
    uint32_t capacity = 0;
    uint32_t budget = 0;
};

// A node waiting in the full search's heap. Its rank orders the heap in one comparison: the node
// with the smaller capacity, then the larger budget, has the larger rank and leaves first.
struct FullHeapEntry {
    uint64_t rank;
    uint32_t node;

    static uint64_t rank_of(uint32_t capacity, uint32_t budget) {
        return (uint64_t{~capacity} << 32) | budget;
    }
};

// Reused by full searches so that their tables keep their storage; the nodes of each search move
// into its result. The last result stays here too: once nobody else holds it, the next search
// writes into its lists rather than allocating new ones.
struct FullExploreScratch {
    HypoOverlay overlay;
    ChunkModeTable<BestSlot> best;
    std::vector<FullHeapEntry> heap;
    std::shared_ptr<FullExploreResult> last;
    // The most nodes a search has made: the next one reserves as many, so that its list is not
    // copied as it grows.
    size_t most_nodes = 0;
};

// The result is shared with the scratch: it stays as it is for as long as the caller holds it, and
// lends its storage to a later search once it is let go.
std::shared_ptr<const FullExploreResult>
explore_hypothetical_full(const TransitWorld& world, FullExploreScratch& scratch, ProfilerRef profiler,
                          const PlacedLot& hypo, uint32_t budget, ModeSet allowed);
// The same with a scratch of its own, for single searches.
FullExploreResult explore_hypothetical_full(const TransitWorld& world, ProfilerRef profiler,
                                            const PlacedLot& hypo, uint32_t budget, ModeSet allowed);

// Whether the full search could have made a path of these steps (the reached tile first, the start
// last) over the world as it stands, limits aside: every step in a mode its tile carries, each move
// between 4-neighbours through sides both tiles open, each change of mode one the tile offers, no tile
// in one mode twice, and the moves' time within `budget`. A path read from a file must pass before it
// is stored: no other path comes from the search.
bool search_could_make(const TransitWorld& world, std::span<const PathStep> steps, uint32_t budget);

} // namespace quarvane
