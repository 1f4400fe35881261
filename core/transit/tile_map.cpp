#include "core/transit/tile_map.h"

#include "core/base/broken_invariant.h"

namespace quarvane {

TileMap::TileMap(std::shared_ptr<const TransitLotProto> default_lot) : default_lot_(std::move(default_lot)) {
    if (!default_lot_ || default_lot_->tiles.empty() || !default_lot_->tiles[0]) {
        broken_invariant("unexpected empty value: default lot without a tile");
    }
    default_tile_ = default_lot_->tiles[0].get();
}

void TileMap::insert(TilePos tile, PlacedLotHandle lot) {
    const TransitTileProto* lot_tile = &lot->tile_at(tile.x, tile.y);
    placed_lots_.insert_or_assign(tile, Entry{std::move(lot), lot_tile});
}

} // namespace quarvane
