#pragma once

// One layer of the transit world: the placed lot covering each tile, with a default lot elsewhere.

#include "core/transit/compact_tile.h"
#include "core/transit/placed_lot.h"
#include "core/transit/tile_hash.h"
#include "core/transit/tile_usage.h"

#include <memory>
#include <unordered_map>

namespace quarvane {

// The lot tile shown at a world tile and the rotation to apply to its sides, with its compact form.
struct LotTileRef {
    const TransitTileProto* tile = nullptr;
    uint8_t rotation = 0;
    const CompactTile* fast = nullptr;
    // Bit per mode whose limit the tile's recorded load has reached (see full_modes).
    uint16_t full = 0;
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
        auto it = tiles_.find(TilePos{x, y});
        if (it == tiles_.end()) return LotTileRef{default_tile_, 0, default_fast_, 0};
        return LotTileRef{it->second.fast->proto, it->second.rotation, it->second.fast, it->second.full};
    }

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
    struct Hot {
        const CompactTile* fast = nullptr;
        uint8_t rotation = 0;
        uint16_t full = 0;
    };
    struct Compiled {
        // Keeps the tile alive as long as its compact form may be pointed to.
        std::shared_ptr<const TransitTileProto> tile;
        std::unique_ptr<const CompactTile> fast;
    };
    const CompactTile* compile(const std::shared_ptr<const TransitTileProto>& tile);

    // What the searches read, kept small so that a lookup touches little memory.
    TileHashMap<Hot> tiles_;
    TileHashMap<PlacedLotHandle> placed_lots_;
    std::unordered_map<const TransitTileProto*, Compiled> compiled_;
    std::shared_ptr<const TransitLotProto> default_lot_;
    const TransitTileProto* default_tile_ = nullptr;
    const CompactTile* default_fast_ = nullptr;
};

} // namespace quarvane
