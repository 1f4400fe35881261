#pragma once

// One layer of the transit world: the placed lot covering each tile, with a default lot elsewhere.

#include "core/transit/compact_tile.h"
#include "core/transit/placed_lot.h"
#include "core/transit/tile_chunks.h"
#include "core/transit/tile_hash.h"
#include "core/transit/tile_usage.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace quarvane {

// The lot tile shown at a world tile and the rotation to apply to its sides, with its compact form.
struct LotTileRef {
    const TransitTileProto* tile = nullptr;
    uint8_t rotation = 0;
    const CompactTile* fast = nullptr;
    // Bit per mode whose limit the tile's recorded load has reached (see full_modes).
    uint16_t full = 0;
};

// One tile of a layer's dense side index: the compact tile shown there (by number; 0 is the default
// lot's tile), its rotation and its full modes.
struct TileSlot {
    uint32_t compact = 0;
    uint16_t full = 0;
    uint8_t rotation = 0;
    // Whether the tile has an entry (a placed lot) in the layer.
    uint8_t present = 0;
};

// The modes of `tile` that have a limit which the recorded load of their group has reached: a
// search may not enter the tile in those modes.
uint16_t full_modes(const CompactTile& tile, const TileUsage* usage);

class TileMap {
public:
    explicit TileMap(std::shared_ptr<const TransitLotProto> default_lot);

    // The placed lot entered at (x, y), or null; no default.
    PlacedLotHandle get(int32_t x, int32_t y) const {
        auto it = placed_lots_.find(TilePos{x, y});
        return it == placed_lots_.end() ? nullptr : it->second;
    }

    LotTileRef tile_at(int32_t x, int32_t y) const {
        const TileSlot* chunk = chunk_at(chunk_key(x, y));
        if (chunk == nullptr) return default_ref();
        return ref_of(chunk[chunk_offset(x, y)]);
    }

    // The dense slots of a chunk (rows of 64 tiles, see chunk_offset), or null when no lot stands in it.
    const TileSlot* chunk_at(uint64_t key) const {
        auto it = chunk_dir_.find(key);
        return it == chunk_dir_.end() ? nullptr : chunks_[it->second]->slots.data();
    }
    LotTileRef ref_of(const TileSlot& s) const {
        const CompactTile* fast = compact_[s.compact];
        return LotTileRef{fast->proto, s.rotation, fast, s.full};
    }
    LotTileRef default_ref() const { return LotTileRef{default_tile_, 0, default_fast_, 0}; }

    // Enters `lot` at (x, y), replacing (and releasing) what stood there; `usage` is the tile's.
    void insert(TilePos tile, PlacedLotHandle lot, const TileUsage* usage);
    // Follows a change of the tile's usage.
    void usage_changed(TilePos tile, const TileUsage* usage);
    void erase(TilePos tile);

    // The compact form of a lot tile entered in this layer before, or null.
    const CompactTile* compiled(const TransitTileProto* tile) const {
        auto it = compiled_.find(tile);
        return it == compiled_.end() ? nullptr : it->second.fast.get();
    }

    const std::shared_ptr<const TransitLotProto>& default_lot() const { return default_lot_; }
    const TransitTileProto& default_tile() const { return *default_tile_; }
    const CompactTile& default_fast() const { return *default_fast_; }
    size_t size() const { return placed_lots_.size(); }

private:
    struct Compiled {
        // Keeps the tile alive as long as its compact form may be pointed to.
        std::shared_ptr<const TransitTileProto> tile;
        std::unique_ptr<const CompactTile> fast;
        uint32_t number = 0;
    };
    struct Chunk {
        std::array<TileSlot, kChunkTiles> slots{};
        // Tiles of the chunk with an entry; the chunk is released when none is left.
        uint32_t present = 0;
    };
    const Compiled& compile(const std::shared_ptr<const TransitTileProto>& tile);
    TileSlot* slot_at(TilePos tile);

    TileHashMap<PlacedLotHandle> placed_lots_;
    std::unordered_map<const TransitTileProto*, Compiled> compiled_;
    // Compact tiles by number, the default lot's first.
    std::vector<const CompactTile*> compact_;
    // What the searches read: a dense side index of the entries, in chunks, kept in step with
    // placed_lots_ and with the usage.
    ChunkDirectory chunk_dir_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<uint32_t> free_chunks_;
    std::shared_ptr<const TransitLotProto> default_lot_;
    const TransitTileProto* default_tile_ = nullptr;
    const CompactTile* default_fast_ = nullptr;
};

// Reads a layer tile by tile for one search, remembering the last chunk it found: most lookups of a
// search stay within the chunk of the one before. Valid while the layer is not changed.
class TileMapReader {
public:
    explicit TileMapReader(const TileMap& map) : map_(&map) {}

    LotTileRef at(int32_t x, int32_t y) {
        const uint64_t key = chunk_key(x, y);
        if (key != key_) {
            key_ = key;
            chunk_ = map_->chunk_at(key);
        }
        if (chunk_ == nullptr) return map_->default_ref();
        return map_->ref_of(chunk_[chunk_offset(x, y)]);
    }

private:
    const TileMap* map_;
    uint64_t key_ = kNoChunk;
    const TileSlot* chunk_ = nullptr;
};

} // namespace quarvane
