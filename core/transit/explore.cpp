#include "core/transit/explore.h"
#include "core/base/tile_offset.h"
#include "core/base/tile_rect.h"

#include "core/base/broken_invariant.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include <fmt/format.h>

namespace quarvane {

namespace {

constexpr int32_t kDx[4] = {-1, 0, 1, 0};
constexpr int32_t kDy[4] = {0, -1, 0, 1};

// Compares a recorded signed count with an unsigned limit without wrapping either.
bool at_least(int32_t count, uint32_t limit) {
    return int64_t{count} >= int64_t{limit};
}

// The lot tile a search sees at (x, y) for a mode: underground modes on the world's underground
// layer; the others through the overlay, if any, then the aboveground layer.
class SearchTiles {
public:
    SearchTiles(const TransitWorld& world, const HypoOverlay* overlay)
        : above_(world.aboveground_layer()), below_(world.underground_layer()), overlay_(overlay) {}

    // Inlined into the loops, so that they load only the parts of the lot tile they use.
    [[gnu::always_inline]] LotTileRef at(int32_t x, int32_t y, TransitMode m) {
        if (is_underground(m)) return below_.at(x, y);
        if (overlay_ != nullptr && overlay_->in_box(x, y)) {
            if (const LotTileRef* ref = overlay_->find_in_box(x, y)) return *ref;
        }
        return above_.at(x, y);
    }

private:
    TileMapReader above_;
    TileMapReader below_;
    const HypoOverlay* overlay_;
};

// Step rules of the hypothetical budget-only search: through the overlay, with limits, allowed modes only.
struct HypoRules {
    const TransitWorld& world;
    SearchTiles tiles;
    ModeSet allowed;

    LotTileRef tile(int32_t x, int32_t y, TransitMode m) { return tiles.at(x, y, m); }

    // Whether a neighbour (x, y) may be entered in mode m through its world side s; its time cost.
    bool enter(int32_t x, int32_t y, TransitMode m, unsigned s, uint32_t& cost, LotTileRef& ref) {
        ref = tile(x, y, m);
        if (!ref.fast->opens(m, s, ref.rotation)) return false;
        const CompactMode& rec = ref.fast->at(m);
        // The tile's recorded load has reached this mode's limit.
        if (((ref.full >> mode_index(m)) & 1u) != 0) return false;
        cost = rec.time_cost;
        return true;
    }

    bool transfer_allowed(int32_t x, int32_t y, TransitMode from, const TransitTileTransferProto& t) const {
        if (!allowed.contains(t.to_mode)) return false;
        if (!t.limit) return true;
        const TileUsage* u = world.usage_at(x, y);
        if (u == nullptr) return true;
        if (at_least(u->transfers(from), *t.limit)) return false;
        const int32_t to_count = u->transfers(t.to_mode);
        return !(to_count != 0 && at_least(to_count, *t.limit));
    }
};

// Step rules of the root search: the bare world, no limits, every mode.
struct WorldRules {
    SearchTiles tiles;

    LotTileRef tile(int32_t x, int32_t y, TransitMode m) { return tiles.at(x, y, m); }

    bool enter(int32_t x, int32_t y, TransitMode m, unsigned s, uint32_t& cost, LotTileRef& ref) {
        ref = tile(x, y, m);
        if (!ref.fast->opens(m, s, ref.rotation)) return false;
        cost = ref.fast->at(m).time_cost;
        return true;
    }

    bool transfer_allowed(int32_t, int32_t, TransitMode, const TransitTileTransferProto&) const {
        return true;
    }
};

[[gnu::always_inline]] inline void push_budget(BudgetOnlyScratch& scratch, const BudgetNode& n) {
    uint32_t index = 0;
    if (!scratch.free_nodes.empty()) {
        index = scratch.free_nodes.back();
        scratch.free_nodes.pop_back();
        scratch.nodes[index] = n;
    } else {
        index = static_cast<uint32_t>(scratch.nodes.size());
        scratch.nodes.push_back(n);
    }
    scratch.heap.push(BudgetHeapEntry{n.budget, index});
}

// Pushes the seeds of a lot: every lot tile of its footprint (rows outer, columns inner), every mode
// of the tile in ascending order that `allowed` has.
void seed_budget(BudgetOnlyScratch& scratch, const PlacedLot& lot, uint32_t budget, ModeSet allowed) {
    const auto [w, h] = lot.extent();
    TileRect{lot.origin, w, h}.for_each([&](TilePos at) {
        for (const auto& [mode, rec] : lot.tile_at(at.x, at.y).thru) {
            if (allowed.contains(mode)) push_budget(scratch, BudgetNode{at.x, at.y, budget, mode});
        }
    });
}

constexpr auto no_stop = [](int32_t, int32_t, size_t) { return false; };

// Runs the search until the heap is empty or `stop` (given each (tile, mode index) as it is first
// expanded) returns true; returns whether it stopped early.
template <class Rules, class Stop>
bool budget_only_loop(BudgetOnlyScratch& scratch, Rules rules, Stop&& stop) {
    auto& heap = scratch.heap;
    while (!heap.empty()) {
        const uint32_t index = heap.pop().node;
        const BudgetNode n = scratch.nodes[index];
        scratch.free_nodes.push_back(index);

        const size_t m = mode_index(n.mode);
        {
            BestBudgets::Block& block = scratch.best.get(n.x, n.y, m);
            const uint32_t at = chunk_offset(n.x, n.y);
            if (block.has(at)) {
                if (block.value[at] >= n.budget) continue;
            } else {
                block.mark(at);
                scratch.visited[m].push_back(TilePos{n.x, n.y});
                if (stop(n.x, n.y, m)) {
                    heap.clear();
                    return true;
                }
            }
            block.value[at] = n.budget;
        }

        const LotTileRef here = n.fast != nullptr ? LotTileRef{n.fast->proto, n.rotation, n.fast, 0}
                                                  : rules.tile(n.x, n.y, n.mode);
        // Transfers cost nothing, so every allowed one keeps the budget. A change within the same layer
        // stays on the same lot tile.
        for (const auto& t : here.fast->transfers(n.mode)) {
            if (rules.transfer_allowed(n.x, n.y, n.mode, t)) {
                const bool same_layer = is_underground(t.to_mode) == is_underground(n.mode);
                push_budget(scratch, BudgetNode{n.x, n.y, n.budget, t.to_mode, here.rotation,
                                                same_layer ? here.fast : nullptr});
            }
        }

        if (!here.fast->has(n.mode)) continue;
        const uint32_t leave_cost = here.fast->at(n.mode).time_cost;
        if (leave_cost > n.budget) continue;
        // No neighbour can be left more than this, whatever entering it costs.
        const uint32_t most_left = n.budget - leave_cost;
        for (unsigned d = 0; d < 4; ++d) {
            if (!here.fast->opens(n.mode, d, here.rotation)) continue;
            int32_t nx = 0;
            int32_t ny = 0;
            const std::optional<TilePos> stepped = clipped_offset(TilePos{n.x, n.y}, kDx[d], kDy[d]);
            if (!stepped) continue;
            nx = stepped->x;
            ny = stepped->y;
            // A node no better than what its (tile, mode) was already expanded with would be skipped
            // when popped; not pushing it saves the heap work. The tile the node came from is the
            // common case, and it is known before the neighbour's lot tile is read.
            const BestBudgets::Block* seen = scratch.best.find(nx, ny, m);
            const uint32_t at = chunk_offset(nx, ny);
            const bool expanded = seen != nullptr && seen->has(at);
            if (expanded && seen->value[at] >= most_left) continue;
            uint32_t enter_cost = 0;
            LotTileRef there;
            if (!rules.enter(nx, ny, n.mode, d ^ 2u, enter_cost, there)) continue;
            const uint32_t cost = leave_cost + enter_cost;
            if (cost > n.budget) continue;
            const uint32_t left = n.budget - cost;
            if (expanded && seen->value[at] >= left) continue;
            push_budget(scratch, BudgetNode{nx, ny, left, n.mode, there.rotation, there.fast});
        }
    }
    return false;
}

} // namespace

const LotTileRef* HypoOverlay::find_in_box(int32_t x, int32_t y) const {
    auto it = entries_.find(TilePos{x, y});
    return it == entries_.end() ? nullptr : &it->second;
}

void HypoOverlay::clear() {
    entries_.clear();
    anchors_.clear();
    min_x_ = 0;
    min_y_ = 0;
    max_x_ = -1;
    max_y_ = -1;
}

void HypoOverlay::enter(TilePos t, LotTileRef ref) {
    if (entries_.empty()) {
        min_x_ = max_x_ = t.x;
        min_y_ = max_y_ = t.y;
    } else {
        min_x_ = std::min(min_x_, t.x);
        max_x_ = std::max(max_x_, t.x);
        min_y_ = std::min(min_y_, t.y);
        max_y_ = std::max(max_y_, t.y);
    }
    entries_.insert_or_assign(t, ref);
}

void HypoOverlay::build(const TransitWorld& world, const PlacedLot& hypo) {
    clear();
    const TileMap& above = world.aboveground_layer();
    const auto [w, h] = hypo.extent();
    TileRect{hypo.origin, w, h}.for_each([&](TilePos at) {
        const int32_t x = at.x;
        const int32_t y = at.y;
        if (PlacedLotHandle lot = above.get(x, y)) {
            if (std::find(anchors_.begin(), anchors_.end(), lot->origin) == anchors_.end()) {
                anchors_.push_back(lot->origin);
            }
        }
    });
    const LotTileRef free_tile{&above.default_tile(), 0, &above.default_fast()};
    for (const TilePos& anchor : anchors_) {
        PlacedLotHandle lot = above.get(anchor.x, anchor.y);
        if (!lot)
            broken_invariant(
                fmt::format("unexpected empty value: no lot at anchor ({}, {})", anchor.x, anchor.y));
        const auto [lw, lh] = lot->extent();
        TileRect{anchor, lw, lh}.for_each([&](TilePos t) {
            enter(t, LotTileRef{free_tile.tile, 0, free_tile.fast,
                                full_modes(*free_tile.fast, world.usage_at(t.x, t.y))});
        });
    }
    // Tiles the layer has not compiled are compiled here; the list is filled before any pointer into
    // it is taken.
    own_.clear();
    own_slot_.clear();
    for (const auto& t : hypo.proto->tiles) {
        if (above.compiled(t.get()) != nullptr) {
            own_slot_.push_back(0);
            continue;
        }
        own_slot_.push_back(static_cast<uint32_t>(own_.size()));
        own_.push_back(CompactTile::from(*t));
    }
    TileRect{hypo.origin, w, h}.for_each([&](TilePos at) {
        const int32_t x = at.x;
        const int32_t y = at.y;
        const size_t index = hypo.tile_index_at(x, y);
        const TransitTileProto* t = hypo.proto->tiles[index].get();
        const CompactTile* fast = above.compiled(t);
        if (fast == nullptr) fast = &own_[own_slot_[index]];
        enter(TilePos{x, y}, LotTileRef{t, hypo.rotation, fast, full_modes(*fast, world.usage_at(x, y))});
    });
}

void BudgetOnlyScratch::clear() {
    heap.clear();
    nodes.clear();
    free_nodes.clear();
    for (auto& v : visited)
        v.clear();
    best.clear();
    overlay.clear();
    reached_pairs.clear();
    // A robin set's clear walks all its buckets: after a burst that is tens of thousands, which every
    // later survey (that leaves the set empty) would walk again.
    if (!reached_tiles.empty()) reached_tiles.clear();
}

namespace {

// Lays the hypothetical lot over the world and seeds the search from it; the rules it returns step
// through the overlay.
HypoRules start_hypothetical(const TransitWorld& world, BudgetOnlyScratch& scratch, const PlacedLot& hypo,
                             uint32_t budget, ModeSet allowed, ProfilerRef profiler) {
    scratch.clear();
    {
        ProfileTag tag(profiler, "budget-only gen hypo overlay");
        scratch.overlay.build(world, hypo);
    }
    {
        ProfileTag tag(profiler, "budget-only seed nodes into hypo lot");
        seed_budget(scratch, hypo, budget, allowed);
    }
    return HypoRules{world, SearchTiles(world, &scratch.overlay), allowed};
}

} // namespace

std::span<const TileMode> explore_hypothetical_budget_only(const TransitWorld& world,
                                                           BudgetOnlyScratch& scratch, const PlacedLot& hypo,
                                                           uint32_t budget, ModeSet allowed,
                                                           ProfilerRef profiler) {
    HypoRules rules = start_hypothetical(world, scratch, hypo, budget, allowed, profiler);
    {
        ProfileTag tag(profiler, "budget-only exploration loop");
        budget_only_loop(scratch, rules, no_stop);
    }
    {
        ProfileTag tag(profiler, "budget-only exploration result coalesce");
        for (size_t m = 0; m + 1 < kTransitModeCount; ++m) {
            for (const TilePos& tile : scratch.visited[m])
                scratch.reached_pairs.push_back(TileMode{tile, mode_at(m)});
        }
    }
    return scratch.reached_pairs;
}

bool explore_hypothetical_budget_only_until(const TransitWorld& world, BudgetOnlyScratch& scratch,
                                            const PlacedLot& hypo, uint32_t budget, ModeSet allowed,
                                            const std::function<bool(TilePos)>& stop, ProfilerRef profiler) {
    HypoRules rules = start_hypothetical(world, scratch, hypo, budget, allowed, profiler);
    ProfileTag tag(profiler, "budget-only exploration loop");
    return budget_only_loop(scratch, rules, [&](int32_t x, int32_t y, size_t m) {
        return m + 1 < kTransitModeCount && stop(TilePos{x, y});
    });
}

const TileHashSet& explore_budget_only_from_roots(const TransitWorld& world, BudgetOnlyScratch& scratch,
                                                  std::span<const TilePos> roots, uint32_t budget) {
    scratch.clear();
    for (const TilePos& root : roots) {
        const PlacedLotHandle above = world.aboveground_layer().get(root.x, root.y);
        if (above) seed_budget(scratch, *above, budget, ModeSet::all());
        // A root on subway track alone has no lot above ground: the search starts from the track, so
        // that a new line re-examines what it now reaches. A lot on both layers is seeded once.
        const PlacedLotHandle below = world.underground_layer().get(root.x, root.y);
        if (below && below != above) seed_budget(scratch, *below, budget, ModeSet::all());
    }
    budget_only_loop(scratch, WorldRules{SearchTiles(world, nullptr)}, no_stop);
    for (const auto& visited : scratch.visited) {
        for (const TilePos& tile : visited)
            scratch.reached_tiles.insert(tile);
    }
    return scratch.reached_tiles;
}

namespace {

// std heaps hand out their largest element: the "largest" here is the smallest capacity, then the
// largest budget.
struct FullHeapLess {
    bool operator()(const FullHeapEntry& a, const FullHeapEntry& b) const { return a.rank < b.rank; }
};

class FullSearch {
public:
    FullSearch(const TransitWorld& world, FullExploreScratch& scratch, ModeSet allowed,
               std::vector<ExploreNode>& nodes)
        : world_(world), tiles_(world, &scratch.overlay), allowed_(allowed), any_usage_(world.any_usage()),
          nodes_(nodes), best_(scratch.best), heap_(scratch.heap) {}

    // Offers a node to its (tile, mode) slot; returns whether it was pushed.
    bool offer(const ExploreNode& n) {
        auto& block = best_.get(n.x, n.y, mode_index(n.mode));
        const uint32_t at = chunk_offset(n.x, n.y);
        BestSlot& s = block.value[at];
        if (!block.has(at)) {
            block.mark(at);
            s = BestSlot{push(n), n.capacity, n.budget};
            return true;
        }
        const bool better_budget = n.budget > s.budget;
        const bool better_capacity = n.capacity > s.capacity;
        if (better_budget) s.budget = n.budget;
        if (better_capacity || (better_budget && n.capacity == s.capacity)) {
            s.node = push(n);
            s.capacity = n.capacity;
            return true;
        }
        if (better_budget) {
            push(n);
            return true;
        }
        return false;
    }

    void run(ProfilerRef profiler) {
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), FullHeapLess{});
            const uint32_t index = heap_.back().node;
            heap_.pop_back();
            expand(index, profiler);
        }
    }

    // The chosen node per reached tile: of the slots of modes 0 to 9 (UnderRail's is left out), the
    // node with the largest capacity, then the smallest budget, the lower mode on a tie. A tile
    // reached only in UnderRail is left out.
    void coalesce(std::vector<ReachedTile>& out) const {
        // Counted first, so that the list is allocated once at its size.
        size_t count = 0;
        for_each_chunk([&](uint64_t, const auto& blocks, size_t used) {
            for (uint32_t word = 0; word < kChunkTiles / 64; ++word)
                count += static_cast<size_t>(std::popcount(any_present(blocks, used, word)));
        });
        out.reserve(count);
        for_each_chunk([&](uint64_t key, const auto& blocks, size_t used) {
            for (uint32_t word = 0; word < kChunkTiles / 64; ++word) {
                uint64_t any = any_present(blocks, used, word);
                while (any != 0) {
                    const uint32_t at = word * 64 + static_cast<uint32_t>(std::countr_zero(any));
                    any &= any - 1;
                    uint32_t chosen = ExploreNode::kNoParent;
                    for (size_t k = 0; k < used; ++k) {
                        if (!blocks[k]->has(at)) continue;
                        const uint32_t candidate = blocks[k]->value[at].node;
                        if (chosen == ExploreNode::kNoParent) {
                            chosen = candidate;
                            continue;
                        }
                        const ExploreNode& cn = nodes_[candidate];
                        const ExploreNode& cur = nodes_[chosen];
                        if (cn.capacity > cur.capacity ||
                            (cn.capacity == cur.capacity && cn.budget < cur.budget))
                            chosen = candidate;
                    }
                    ReachedTile r;
                    chunk_tile(key, at, r.tile.x, r.tile.y);
                    r.node = chosen;
                    out.push_back(r);
                }
            }
        });
    }

private:
    static constexpr size_t kCoalescedModes = kTransitModeCount - 1;
    using Blocks = std::array<const ChunkModeTable<BestSlot>::Block*, kCoalescedModes>;

    // Calls f(chunk key, blocks, count) for every chunk with blocks of the coalesced modes, the blocks
    // in mode order.
    template <class F>
    void for_each_chunk(F f) const {
        for (size_t c = 0; c < best_.chunk_count(); ++c) {
            Blocks blocks{};
            size_t used = 0;
            for (size_t m = 0; m < kCoalescedModes; ++m) {
                if (const auto* b = best_.block_at(c, m)) blocks[used++] = b;
            }
            if (used != 0) f(best_.chunk_key_at(c), blocks, used);
        }
    }

    static uint64_t any_present(const Blocks& blocks, size_t used, uint32_t word) {
        uint64_t any = 0;
        for (size_t k = 0; k < used; ++k)
            any |= blocks[k]->present[word];
        return any;
    }

    uint32_t push(const ExploreNode& n) {
        if (nodes_.size() >= ExploreNode::kNoParent)
            broken_invariant("index out of range: exploration node count");
        const auto index = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(n);
        heap_.push_back(FullHeapEntry{FullHeapEntry::rank_of(n.capacity, n.budget), index});
        std::push_heap(heap_.begin(), heap_.end(), FullHeapLess{});
        return index;
    }

    void expand(uint32_t index, ProfilerRef profiler) {
        const ExploreNode n = nodes_[index];
        const LotTileRef here = tiles_.at(n.x, n.y, n.mode);
        // The tile's usage, looked up when a limit first needs it: most steps meet none.
        const TileUsage* usage = nullptr;
        bool usage_known = !any_usage_;
        const auto usage_here = [&] {
            if (!usage_known) {
                usage = world_.usage_at(n.x, n.y);
                usage_known = true;
            }
            return usage;
        };

        for (const auto& t : here.fast->transfers(n.mode)) {
            if (!allowed_.contains(t.to_mode)) continue;
            uint32_t capacity = n.capacity;
            if (t.limit) {
                const TileUsage* u = usage_here();
                const int32_t done = u != nullptr ? u->transfers(n.mode) : 0;
                if (at_least(done, *t.limit)) continue;
                capacity = std::min(*t.limit, n.capacity);
            }
            offer(ExploreNode{n.x, n.y, index, n.budget, capacity, t.to_mode});
        }

        ProfileTag tag(profiler, "edges");
        if (!here.fast->has(n.mode)) return;
        const CompactMode& rec = here.fast->at(n.mode);
        // The load compared with a neighbour's limit is the one recorded at the tile being left.
        int32_t load = 0;
        bool load_known = false;
        for (unsigned d = 0; d < 4; ++d) {
            if (!here.fast->opens(n.mode, d, here.rotation)) continue;
            int32_t nx = 0;
            int32_t ny = 0;
            const std::optional<TilePos> stepped = clipped_offset(TilePos{n.x, n.y}, kDx[d], kDy[d]);
            if (!stepped) continue;
            nx = stepped->x;
            ny = stepped->y;
            const LotTileRef there = tiles_.at(nx, ny, n.mode);
            if (!there.fast->opens(n.mode, d ^ 2u, there.rotation)) continue;
            const CompactMode& nrec = there.fast->at(n.mode);
            uint32_t step_capacity = mode_capacity_without_limit(n.mode);
            if (nrec.has_limit != 0) {
                if (!load_known) {
                    const TileUsage* u = usage_here();
                    load = u != nullptr ? u->group(mode_group(n.mode)) : 0;
                    load_known = true;
                }
                const uint32_t open = at_least(load, nrec.limit) ? 0 : nrec.limit;
                step_capacity = open / mode_capacity_divisor(n.mode);
            }
            const uint32_t cost = uint32_t{rec.time_cost} + nrec.time_cost;
            if (n.budget < cost) continue;
            offer(ExploreNode{nx, ny, index, n.budget - cost, std::min(step_capacity, n.capacity), n.mode});
        }
    }

    const TransitWorld& world_;
    SearchTiles tiles_;
    ModeSet allowed_;
    bool any_usage_;
    std::vector<ExploreNode>& nodes_;
    ChunkModeTable<BestSlot>& best_;
    std::vector<FullHeapEntry>& heap_;
};

} // namespace

std::shared_ptr<const FullExploreResult>
explore_hypothetical_full(const TransitWorld& world, FullExploreScratch& scratch, ProfilerRef profiler,
                          const PlacedLot& hypo, uint32_t budget, ModeSet allowed) {
    if (scratch.last && scratch.last.use_count() == 1) {
        // Nobody else holds the last result (and nobody can take it up again): its lists are ours.
        // Whatever another thread did with it happened before it let go.
        std::atomic_thread_fence(std::memory_order_acquire);
    } else {
        scratch.last = std::make_shared<FullExploreResult>();
    }
    FullExploreResult& result = *scratch.last;
    result.nodes_.clear();
    result.reached_.clear();
    result.nodes_.reserve(scratch.most_nodes);
    scratch.best.clear();
    scratch.heap.clear();
    {
        ProfileTag tag(profiler, "gen hypo overlay");
        scratch.overlay.build(world, hypo);
    }
    FullSearch search(world, scratch, allowed, result.nodes_);
    {
        ProfileTag tag(profiler, "seed nodes into hypo lot");
        const auto [w, h] = hypo.extent();
        TileRect{hypo.origin, w, h}.for_each([&](TilePos at) {
            const int32_t x = at.x;
            const int32_t y = at.y;
            for (const auto& [mode, rec] : hypo.tile_at(x, y).thru) {
                if (!allowed.contains(mode)) continue;
                const uint32_t capacity = rec.limit ? *rec.limit : kUnlimitedCapacity;
                if (!search.offer(ExploreNode{x, y, ExploreNode::kNoParent, budget, capacity, mode})) {
                    broken_invariant("assertion failed: is_best");
                }
            }
        });
    }
    {
        ProfileTag tag(profiler, "exploration loop");
        search.run(profiler);
    }
    {
        ProfileTag tag(profiler, "exploration result coalesce");
        search.coalesce(result.reached_);
    }
    scratch.most_nodes = std::max(scratch.most_nodes, result.nodes_.size());
    return scratch.last;
}

FullExploreResult explore_hypothetical_full(const TransitWorld& world, ProfilerRef profiler,
                                            const PlacedLot& hypo, uint32_t budget, ModeSet allowed) {
    FullExploreScratch scratch;
    explore_hypothetical_full(world, scratch, profiler, hypo, budget, allowed);
    return std::move(*scratch.last);
}

const ExploreNode* FullExploreResult::find(TilePos tile) const {
    for (const ReachedTile& r : reached_) {
        if (r.tile == tile) return &nodes_[r.node];
    }
    return nullptr;
}

Path FullExploreResult::to_path(const ExploreNode& node) const {
    std::vector<PathStep> steps;
    const ExploreNode* at = &node;
    while (true) {
        steps.push_back(PathStep{at->x, at->y, at->mode});
        if (at->parent == ExploreNode::kNoParent) break;
        if (at->parent >= nodes_.size()) broken_invariant("index out of range: exploration node parent");
        at = &nodes_[at->parent];
    }
    return Path::from_steps(std::move(steps), node.capacity);
}

bool search_could_make(const TransitWorld& world, std::span<const PathStep> steps, uint32_t budget) {
    SearchTiles tiles(world, nullptr);
    // The modes in which each tile was stood on so far, a bit per mode.
    TileHashMap<uint16_t> stood;
    stood.reserve(steps.size());
    uint64_t spent = 0;
    // Walked in the search's order: from the start, each step reached from the one after it.
    for (size_t i = steps.size(); i-- > 0;) {
        const PathStep& s = steps[i];
        const LotTileRef here = tiles.at(s.x, s.y, s.mode);
        if (!here.fast->has(s.mode)) return false;
        uint16_t& modes = stood[TilePos{s.x, s.y}];
        if ((modes & mode_bit(s.mode)) != 0) return false;
        modes |= mode_bit(s.mode);
        if (i + 1 == steps.size()) continue;
        const PathStep& from = steps[i + 1];
        if (from.x == s.x && from.y == s.y) {
            const auto offered = tiles.at(from.x, from.y, from.mode).fast->transfers(from.mode);
            if (std::none_of(offered.begin(), offered.end(),
                             [&](const TransitTileTransferProto& t) { return t.to_mode == s.mode; }))
                return false;
            continue;
        }
        if (from.mode != s.mode) return false;
        const int64_t dx = int64_t{s.x} - from.x;
        const int64_t dy = int64_t{s.y} - from.y;
        unsigned side = 4;
        for (unsigned d = 0; d < 4; ++d)
            if (dx == kDx[d] && dy == kDy[d]) side = d;
        if (side == 4) return false;
        const LotTileRef left = tiles.at(from.x, from.y, from.mode);
        if (!left.fast->opens(s.mode, side, left.rotation) ||
            !here.fast->opens(s.mode, side ^ 2u, here.rotation))
            return false;
        spent += uint64_t{left.fast->at(s.mode).time_cost} + here.fast->at(s.mode).time_cost;
        if (spent > budget) return false;
    }
    return true;
}

} // namespace quarvane
