#pragma once

// One layer of the transit world: the placed lot covering each tile, with a default lot elsewhere.

#include "core/transit/placed_lot.h"
#include "core/transit/tile_hash.h"

namespace quarvane {

// The lot tile shown at a world tile and the rotation to apply to its sides.
struct LotTileRef {
    const TransitTileProto* tile = nullptr;
    uint8_t rotation = 0;
};

class TileMap {
public:
    explicit TileMap(std::shared_ptr<const TransitLotProto> default_lot);

    // The placed lot entered at (x, y), or null; no default.
    PlacedLotHandle get(int32_t x, int32_t y) const {
        auto it = placed_lots_.find(TilePos{x, y});
        return it == placed_lots_.end() ? nullptr : it->second.lot;
    }

    LotTileRef tile_at(int32_t x, int32_t y) const {
        auto it = placed_lots_.find(TilePos{x, y});
        if (it == placed_lots_.end()) return LotTileRef{default_tile_, 0};
        return LotTileRef{it->second.tile, it->second.lot->rotation};
    }

    // Enters `lot` at (x, y), replacing (and releasing) what stood there.
    void insert(TilePos tile, PlacedLotHandle lot);
    void erase(TilePos tile) { placed_lots_.erase(tile); }

    const std::shared_ptr<const TransitLotProto>& default_lot() const { return default_lot_; }
    const TransitTileProto& default_tile() const { return *default_tile_; }
    size_t size() const { return placed_lots_.size(); }

private:
    struct Entry {
        PlacedLotHandle lot;
        // The lot tile at this world tile, resolved once when the lot is entered.
        const TransitTileProto* tile = nullptr;
    };
    TileHashMap<Entry> placed_lots_;
    std::shared_ptr<const TransitLotProto> default_lot_;
    const TransitTileProto* default_tile_ = nullptr;
};

} // namespace quarvane
