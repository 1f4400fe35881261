/*
 * Builds paths with their bounding boxes, stores them in numbered slots whose freed ids are handed
 * out again, and answers which stored paths touch a lot or a tile. PathsStorage owns the paths.
 * PathsByChunk holds only ids per 64-tile chunk and reads the steps back from the storage, so a
 * path is indexed after it is inserted and taken out of the index before it is removed. Lot
 * queries gather ids from the chunks the lot's rectangle touches, drop those whose box misses the
 * rectangle, then walk the remaining steps. The per-tile scans skip the chunk index and visit
 * every slot in id order.
 */
#include "core/transit/paths.h"

#include "core/base/broken_invariant.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace quarvane {

Path Path::from_steps(std::vector<PathStep> steps, uint32_t capacity) {
    Path p;
    // The box starts inverted, so with no steps min stays above max and every box test below
    // rejects the path.
    p.min_x = std::numeric_limits<int32_t>::max();
    p.min_y = std::numeric_limits<int32_t>::max();
    p.max_x = std::numeric_limits<int32_t>::min();
    p.max_y = std::numeric_limits<int32_t>::min();
    for (const auto& s : steps) {
        p.min_x = std::min(p.min_x, s.x);
        p.min_y = std::min(p.min_y, s.y);
        p.max_x = std::max(p.max_x, s.x);
        p.max_y = std::max(p.max_y, s.y);
    }
    p.steps = std::move(steps);
    p.capacity = capacity;
    return p;
}

PathId PathsStorage::insert(StoredPath path) {
    // Freed ids are reused last-in first-out; the range check guards the free list against ids
    // past the slot vector.
    if (!free_ids_.empty()) {
        const PathId id = free_ids_.back();
        if (id >= slots_.size()) {
            broken_invariant(
                fmt::format("index out of range: free path id {} with {} slots", id, slots_.size()));
        }
        free_ids_.pop_back();
        // A freed slot is always empty, since remove resets it before pushing its id.
        slots_[id].emplace(std::move(path));
        return id;
    }
    slots_.emplace_back(std::move(path));
    // A new id is the index of the slot just appended.
    return slots_.size() - 1;
}

StoredPath PathsStorage::remove(PathId id) {
    if (id >= slots_.size()) {
        broken_invariant(fmt::format("index out of range: path id {} with {} slots", id, slots_.size()));
    }
    auto& slot = slots_[id];
    // The empty-slot check also keeps a second remove of one id from pushing that id onto the free
    // list twice.
    if (!slot) broken_invariant(fmt::format("Double-free attempt of path ID {}", id));
    StoredPath taken = std::move(*slot);
    slot.reset();
    free_ids_.push_back(id);
    return taken;
}

const StoredPath& PathsStorage::get(PathId id) const {
    if (id >= slots_.size()) {
        broken_invariant(fmt::format("index out of range: path id {} with {} slots", id, slots_.size()));
    }
    const auto& slot = slots_[id];
    if (!slot) broken_invariant(fmt::format("unexpected empty value: path slot {}", id));
    return *slot;
}

void PathsByChunk::add_path(const PathsStorage& storage, PathId id) {
    // The id set takes an id once per chunk, however many steps of the path fall in that chunk.
    for (const auto& s : storage.get(id).path.steps)
        chunks_[ChunkPos::of(s.x, s.y)].insert(id);
}

void PathsByChunk::remove_path(const PathsStorage& storage, PathId id) {
    // The path is read first, so an unknown id stops the thread even when nothing is indexed.
    const auto& steps = storage.get(id).path.steps;
    if (chunks_.empty()) return; // nothing indexed: nothing to take out
    for (const auto& s : steps) {
        auto it = chunks_.find(ChunkPos::of(s.x, s.y));
        // A chunk already emptied by an earlier step of the same path is no longer in the map.
        if (it == chunks_.end()) continue;
        it.value().erase(id);
        // Emptied chunks are dropped, so chunk_count counts only chunks that still hold ids.
        if (it->second.empty()) chunks_.erase(it);
    }
}

PathsByChunk::IdSet PathsByChunk::ids_near_rect(const PlacedLot& lot) const {
    IdSet result;
    const auto [w, h] = lot.extent();
    if (w <= 0 || h <= 0) return result;
    // Chunks of the rectangle's tiles: a rectangle spans a range of chunks on each axis.
    const int64_t x0 = lot.origin.x;
    const int64_t y0 = lot.origin.y;
    // The far corner is clamped so its chunk number fits the int32_t cast below. Example: origin x
    // 100, width 30 gives x1 129, chunk columns 100 >> 6 = 1 to 129 >> 6 = 2.
    const int64_t x1 = std::min<int64_t>(x0 + w - 1, std::numeric_limits<int32_t>::max());
    const int64_t y1 = std::min<int64_t>(y0 + h - 1, std::numeric_limits<int32_t>::max());
    // Shifting a signed value rounds toward minus infinity, matching ChunkPos::of for negative
    // tiles.
    for (int64_t cx = x0 >> 6; cx <= (x1 >> 6); ++cx) {
        for (int64_t cy = y0 >> 6; cy <= (y1 >> 6); ++cy) {
            const IdSet* ids = chunk(ChunkPos{static_cast<int32_t>(cx), static_cast<int32_t>(cy)});
            if (ids != nullptr) result.insert(ids->begin(), ids->end());
        }
    }
    return result;
}

std::vector<PathId> PathsByChunk::keep_crossing(const PathsStorage& storage, const IdSet& candidates,
                                                const PlacedLot& lot) {
    std::vector<PathId> kept;
    const auto [w, h] = lot.extent();
    const int64_t x0 = lot.origin.x;
    const int64_t y0 = lot.origin.y;
    // The far corner is not clamped here; 64-bit arithmetic keeps it from wrapping.
    const int64_t x1 = x0 + w - 1;
    const int64_t y1 = y0 + h - 1;
    for (PathId id : candidates) {
        const Path& p = storage.get(id).path;
        // Most paths of a chunk pass far from a small lot: their boxes tell without a walk.
        if (p.max_x < x0 || p.min_x > x1 || p.max_y < y0 || p.min_y > y1) continue;
        const auto& steps = p.steps;
        // Only paths whose box overlaps the rectangle get this step-by-step walk.
        if (std::any_of(steps.begin(), steps.end(),
                        [&](const PathStep& s) { return lot.covers(s.x, s.y); })) {
            kept.push_back(id);
        }
    }
    return kept;
}

std::vector<PathId> PathsByChunk::paths_thru_lot(const PathsStorage& storage, const PlacedLot& lot) const {
    // The chunk gathering may return paths that only pass through the same chunks; keep_crossing
    // drops those.
    return keep_crossing(storage, ids_near_rect(lot), lot);
}

std::vector<PathId> paths_thru_info(const PathsStorage& storage, int32_t x, int32_t y) {
    std::vector<PathId> result;
    const auto& slots = storage.slots();
    // Every slot is visited rather than the chunk index, so the result comes out in ascending id
    // order.
    for (PathId id = 0; id < slots.size(); ++id) {
        const auto& slot = slots[id];
        if (!slot) continue;
        const Path& p = slot->path;
        if (x < p.min_x || y < p.min_y || x > p.max_x || y > p.max_y) continue;
        if (std::any_of(p.steps.begin(), p.steps.end(),
                        [&](const PathStep& s) { return s.x == x && s.y == y; })) {
            result.push_back(id);
        }
    }
    return result;
}

std::vector<PathId> paths_end_info(const PathsStorage& storage, int32_t x, int32_t y, int32_t w, int32_t h) {
    std::vector<PathId> result;
    // Inclusive far corner, kept in 64 bits so a rectangle at the edge of the coordinate range does
    // not wrap.
    const int64_t x2 = int64_t{x} + w - 1;
    const int64_t y2 = int64_t{y} + h - 1;
    auto inside = [&](const PathStep& s) { return s.x >= x && s.x <= x2 && s.y >= y && s.y <= y2; };
    const auto& slots = storage.slots();
    for (PathId id = 0; id < slots.size(); ++id) {
        const auto& slot = slots[id];
        if (!slot) continue;
        const Path& p = slot->path;
        // Box overlap test of the rectangle and the path; a zero or negative width or height
        // leaves x2 below x, so inside never holds.
        if (x2 < p.min_x || y2 < p.min_y || x > p.max_x || y > p.max_y) continue;
        if (p.steps.empty()) continue;
        // Only the two ends count: step 0 is the reached end and the last step is the start tile.
        if (inside(p.steps.front()) || inside(p.steps.back())) result.push_back(id);
    }
    return result;
}

} // namespace quarvane
