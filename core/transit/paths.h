#pragma once

// Stored transit paths: the numbered store with id reuse, the per-chunk index and the per-tile scans.

#include "core/transit/placed_lot.h"
#include "core/transit/tile_hash.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarvane {

struct PathStep {
    int32_t x = 0;
    int32_t y = 0;
    TransitMode mode = TransitMode::GroundWalk;
    friend bool operator==(const PathStep&, const PathStep&) = default;
};

struct Path {
    // From the reached end (step 0) back to the start tile on the exploring lot. Two consecutive steps
    // on one tile are a change of mode there.
    std::vector<PathStep> steps;
    // Inclusive bounding box of the steps.
    int32_t min_x = 0;
    int32_t min_y = 0;
    int32_t max_x = 0;
    int32_t max_y = 0;
    uint32_t capacity = 0;

    // A path over `steps` with its bounding box computed. Without steps the box contains no tile.
    static Path from_steps(std::vector<PathStep> steps, uint32_t capacity);

    friend bool operator==(const Path&, const Path&) = default;
};

struct StoredPath {
    Path path;
    // Quantity of the market connection running over the path.
    int32_t amount = 0;
};

using PathId = uint64_t;

class PathsStorage {
public:
    // Stores a path; reuses the most recently freed id first.
    PathId insert(StoredPath path);
    // Empties the slot and returns what it held. Stops the thread on an unknown or empty id.
    StoredPath remove(PathId id);
    // Stops the thread on an unknown or empty id.
    const StoredPath& get(PathId id) const;

    size_t slot_count() const { return slots_.size(); }
    size_t stored_count() const { return slots_.size() - free_ids_.size(); }
    const std::vector<std::optional<StoredPath>>& slots() const { return slots_; }

private:
    std::vector<std::optional<StoredPath>> slots_;
    std::vector<PathId> free_ids_;
};

// The 64 x 64-tile chunk holding a tile; negative coordinates round toward minus infinity.
struct ChunkPos {
    int32_t cx = 0;
    int32_t cy = 0;
    static constexpr ChunkPos of(int32_t x, int32_t y) { return ChunkPos{x >> 6, y >> 6}; }
    friend bool operator==(const ChunkPos&, const ChunkPos&) = default;
};

struct ChunkPosHash {
    size_t operator()(const ChunkPos& c) const noexcept { return static_cast<size_t>(xxh3_tile(c.cx, c.cy)); }
};

class PathsByChunk {
public:
    using IdSet = tsl::robin_set<PathId>;

    // Indexes a stored path under every chunk one of its steps lies in.
    void add_path(const PathsStorage& storage, PathId id);
    // Takes a path out of the index; call while it is still stored.
    void remove_path(const PathsStorage& storage, PathId id);

    // Ids indexed in the chunks that the lot's rectangle touches.
    IdSet ids_near_rect(const PlacedLot& lot) const;
    // The candidates with at least one step inside the lot's rectangle.
    static std::vector<PathId> keep_crossing(const PathsStorage& storage, const IdSet& candidates,
                                             const PlacedLot& lot);
    // The stored paths with a step inside the lot's rectangle.
    std::vector<PathId> paths_thru_lot(const PathsStorage& storage, const PlacedLot& lot) const;

    // The ids indexed under a chunk, or null.
    const IdSet* chunk(ChunkPos c) const {
        auto it = chunks_.find(c);
        return it == chunks_.end() ? nullptr : &it->second;
    }
    size_t chunk_count() const { return chunks_.size(); }

private:
    tsl::robin_map<ChunkPos, IdSet, ChunkPosHash> chunks_;
};

// The stored paths with a step exactly on (x, y), in id order.
std::vector<PathId> paths_thru_info(const PathsStorage& storage, int32_t x, int32_t y);
// The stored paths whose first or last step lies in the rectangle of w columns and h rows at (x, y),
// in id order.
std::vector<PathId> paths_end_info(const PathsStorage& storage, int32_t x, int32_t y, int32_t w, int32_t h);

} // namespace quarvane
