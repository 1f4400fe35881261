#include "core/transit/tile_map.h"

#include "core/base/broken_invariant.h"

namespace quarvane {

TileMap::TileMap(std::shared_ptr<const TransitLotProto> default_lot) : default_lot_(std::move(default_lot)) {
    if (!default_lot_ || default_lot_->tiles.empty() || !default_lot_->tiles[0]) {
        broken_invariant("unexpected empty value: default lot without a tile");
    }
    default_tile_ = default_lot_->tiles[0].get();
    // Searches probe this table for every neighbour: a denser table keeps more of it in cache.
    tiles_.max_load_factor(0.9f);
    default_fast_ = compile(default_lot_->tiles[0]);
}

const CompactTile* TileMap::compile(const std::shared_ptr<const TransitTileProto>& tile) {
    auto [it, inserted] = compiled_.try_emplace(tile.get());
    if (inserted) {
        it->second.tile = tile;
        it->second.fast = std::make_unique<const CompactTile>(CompactTile::from(*tile));
    }
    return it->second.fast.get();
}

uint16_t full_modes(const CompactTile& tile, const TileUsage* usage) {
    if (usage == nullptr) return 0;
    uint16_t full = 0;
    for (size_t m = 0; m < kTransitModeCount; ++m) {
        if (!tile.has(mode_at(m)) || tile.rec[m].has_limit == 0) continue;
        const int32_t load = usage->group(mode_group(mode_at(m)));
        if (load != 0 && int64_t{load} >= int64_t{tile.rec[m].limit}) full |= static_cast<uint16_t>(1u << m);
    }
    return full;
}

void TileMap::usage_changed(TilePos tile, const TileUsage* usage) {
    auto it = tiles_.find(tile);
    if (it != tiles_.end()) it.value().full = full_modes(*it->second.fast, usage);
}

void TileMap::insert(TilePos tile, PlacedLotHandle lot, const TileUsage* usage) {
    const size_t index = lot->tile_index_at(tile.x, tile.y);
    const CompactTile* fast = compile(lot->proto->tiles[index]);
    tiles_.insert_or_assign(tile, Hot{fast, lot->rotation, full_modes(*fast, usage)});
    placed_lots_.insert_or_assign(tile, std::move(lot));
}

void TileMap::erase(TilePos tile) {
    tiles_.erase(tile);
    placed_lots_.erase(tile);
}

} // namespace quarvane
