#include "core/transit/tile_map.h"

#include "core/base/broken_invariant.h"

namespace quarvane {

TileMap::TileMap(std::shared_ptr<const TransitLotProto> default_lot) : default_lot_(std::move(default_lot)) {
    if (!default_lot_ || default_lot_->tiles.empty() || !default_lot_->tiles[0]) {
        broken_invariant("unexpected empty value: default lot without a tile");
    }
    default_tile_ = default_lot_->tiles[0].get();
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

void TileMap::insert(TilePos tile, PlacedLotHandle lot) {
    const size_t index = lot->tile_index_at(tile.x, tile.y);
    const CompactTile* fast = compile(lot->proto->tiles[index]);
    tiles_.insert_or_assign(tile, Hot{fast, lot->rotation});
    placed_lots_.insert_or_assign(tile, std::move(lot));
}

void TileMap::erase(TilePos tile) {
    tiles_.erase(tile);
    placed_lots_.erase(tile);
}

} // namespace quarvane
