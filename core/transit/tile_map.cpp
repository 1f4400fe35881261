/*
 * Keeps each layer's tile-to-lot map together with a dense chunked side index of TileSlot values
 * that the searches read; insert and erase update both. Lot tiles are compiled once per prototype
 * pointer into compact tiles numbered in compile order. The constructor compiles the default lot's
 * first tile first, so it takes number 0. Each slot caches which modes are full under the tile's
 * usage, which stays current only if usage_changed follows every usage change. Chunks are
 * allocated on their first entry, released when their last entry goes, and their numbers reused.
 */
#include "core/transit/tile_map.h"

#include "core/base/broken_invariant.h"

namespace quarvane {

TileMap::TileMap(std::shared_ptr<const TransitLotProto> default_lot) : default_lot_(std::move(default_lot)) {
    // The default lot must have a first tile, since every tile without a placed lot shows it.
    if (!default_lot_ || default_lot_->tiles.empty() || !default_lot_->tiles[0]) {
        broken_invariant("unexpected empty value: default lot without a tile");
    }
    default_tile_ = default_lot_->tiles[0].get();
    // Number 0, which every empty slot of the side index reads.
    default_fast_ = compile(default_lot_->tiles[0]).fast.get();
}

const TileMap::Compiled& TileMap::compile(const std::shared_ptr<const TransitTileProto>& tile) {
    // Keyed by the raw prototype pointer: the same lot tile entered again, from any lot, gets back
    // its first number and compact form.
    auto [it, inserted] = compiled_.try_emplace(tile.get());
    if (inserted) {
        it->second.tile = tile;
        it->second.fast = std::make_unique<const CompactTile>(CompactTile::from(*tile));
        // The number is the compact tile's index in compact_, which ref_of relies on.
        it->second.number = static_cast<uint32_t>(compact_.size());
        compact_.push_back(it->second.fast.get());
    }
    return it->second;
}

uint16_t full_modes(const CompactTile& tile, const TileUsage* usage) {
    // Without a recorded usage no mode counts as full.
    if (usage == nullptr) return 0;
    uint16_t full = 0;
    for (size_t m = 0; m < kTransitModeCount; ++m) {
        // Modes not on the tile, or on it without a limit, never block.
        if (!tile.has(mode_at(m)) || tile.rec[m].has_limit == 0) continue;
        const int32_t load = usage->group(mode_group(mode_at(m)));
        // A load of zero never fills a mode, even against a limit of 0; with limit 0, a load of 1
        // already does.
        if (load != 0 && int64_t{load} >= int64_t{tile.rec[m].limit}) full |= static_cast<uint16_t>(1u << m);
    }
    return full;
}

TileSlot* TileMap::slot_at(TilePos tile) {
    auto it = chunk_dir_.find(chunk_key(tile.x, tile.y));
    if (it == chunk_dir_.end()) return nullptr;
    return &chunks_[it->second]->slots[chunk_offset(tile.x, tile.y)];
}

void TileMap::usage_changed(TilePos tile, const TileUsage* usage) {
    TileSlot* slot = slot_at(tile);
    // Only tiles with an entry cache full modes; tiles showing the default keep 0.
    if (slot != nullptr && slot->present != 0) slot->full = full_modes(*compact_[slot->compact], usage);
}

void TileMap::insert(TilePos tile, PlacedLotHandle lot, const TileUsage* usage) {
    // Stops the thread when the tile lies outside the lot's tiles.
    const size_t index = lot->tile_index_at(tile.x, tile.y);
    const Compiled& compiled = compile(lot->proto->tiles[index]);
    const uint64_t key = chunk_key(tile.x, tile.y);
    auto found = chunk_dir_.find(key);
    uint32_t chunk = 0;
    if (found != chunk_dir_.end()) {
        chunk = found->second;
    } else {
        if (free_chunks_.empty()) {
            chunk = static_cast<uint32_t>(chunks_.size());
            chunks_.push_back(std::make_unique<Chunk>());
        } else {
            chunk = free_chunks_.back();
            free_chunks_.pop_back();
            // A reused chunk number gets a fresh zeroed chunk, since erase reset the old one.
            chunks_[chunk] = std::make_unique<Chunk>();
        }
        chunk_dir_.emplace(key, chunk);
    }
    Chunk& c = *chunks_[chunk];
    TileSlot& slot = c.slots[chunk_offset(tile.x, tile.y)];
    // Only a new entry raises the count; replacing an entry keeps it.
    if (slot.present == 0) ++c.present;
    slot = TileSlot{compiled.number, full_modes(*compiled.fast, usage), lot->rotation, 1};
    placed_lots_.insert_or_assign(tile, std::move(lot));
}

void TileMap::erase(TilePos tile) {
    // The map entry goes even when the side index has no slot for the tile.
    placed_lots_.erase(tile);
    auto found = chunk_dir_.find(chunk_key(tile.x, tile.y));
    if (found == chunk_dir_.end()) return;
    const uint32_t chunk = found->second;
    Chunk& c = *chunks_[chunk];
    TileSlot& slot = c.slots[chunk_offset(tile.x, tile.y)];
    // A tile without an entry leaves the chunk's count alone.
    if (slot.present == 0) return;
    slot = TileSlot{};
    if (--c.present == 0) {
        // An emptied chunk goes, so lots placed and removed far apart leave no memory behind.
        chunk_dir_.erase(found);
        chunks_[chunk].reset();
        // The number waits in free_chunks_ for reuse by insert; its place in chunks_ stays null
        // until then.
        free_chunks_.push_back(chunk);
    }
}

} // namespace quarvane
