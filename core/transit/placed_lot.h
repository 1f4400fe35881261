#pragma once

// A transit lot placed at an anchor tile with a rotation, and the lookups of its lot tiles.

#include "core/transit/kernel_types.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace quarvane {

// Number of side s (0 left, 1 up, 2 right, 3 down) of the lot tile that shows world side `world_side`
// under rotation r.
constexpr unsigned lot_side(unsigned world_side, unsigned rotation) noexcept {
    return (world_side + 4 - (rotation & 3)) & 3;
}

// The through record of a mode on a lot tile, or null when the mode may not be on the tile.
inline const TransitTileModeProto* thru_record(const TransitTileProto& tile, TransitMode mode) {
    auto it = tile.thru.find(mode);
    return it == tile.thru.end() ? nullptr : &it->second;
}

// The mode changes from `mode` that the lot tile offers, in the order they were added.
inline std::span<const TransitTileTransferProto> transfers_of(const TransitTileProto& tile,
                                                              TransitMode mode) {
    auto it = tile.transfers.find(mode);
    if (it == tile.transfers.end()) return {};
    return it->second;
}

// The world extent (columns, rows) a footprint covers under a rotation: width and height swap for
// rotations 1 and 3.
constexpr std::pair<int32_t, int32_t> rotated_extent(std::array<uint8_t, 2> footprint, uint8_t rotation) {
    if ((rotation & 1) != 0) return {footprint[1], footprint[0]};
    return {footprint[0], footprint[1]};
}

struct PlacedLot {
    std::shared_ptr<const TransitLotProto> proto;
    TilePos origin;
    uint8_t rotation = 0;

    // Columns and rows covered in the world.
    std::pair<int32_t, int32_t> extent() const { return rotated_extent(proto->footprint, rotation); }

    // Index of the lot tile shown at world tile (x, y); stops the thread when it is out of range.
    size_t tile_index_at(int32_t x, int32_t y) const;
    // The lot tile shown at world tile (x, y).
    const TransitTileProto& tile_at(int32_t x, int32_t y) const { return *proto->tiles[tile_index_at(x, y)]; }

    bool covers(int32_t x, int32_t y) const {
        auto [w, h] = extent();
        return int64_t{x} >= origin.x && int64_t{x} < int64_t{origin.x} + w && int64_t{y} >= origin.y &&
               int64_t{y} < int64_t{origin.y} + h;
    }
};

using PlacedLotHandle = std::shared_ptr<const PlacedLot>;

inline PlacedLotHandle make_placed_lot(std::shared_ptr<const TransitLotProto> proto, TilePos origin,
                                       uint8_t rotation) {
    return std::make_shared<const PlacedLot>(PlacedLot{std::move(proto), origin, rotation});
}

} // namespace quarvane
