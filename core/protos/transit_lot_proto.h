#pragma once

#include "core/protos/transit_lot_def.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarvane {

// Fixed figures of each transit mode.
struct TransitModeConsts {
    double base_tile_time;
    // The group under which a tile's load is summed and compared with a limit.
    std::uint8_t group;
    // How much one path step in the mode adds to its group's load.
    std::uint32_t weight;
    std::uint32_t capacity_divisor;
    std::uint32_t capacity_without_limit;
};

const TransitModeConsts& transit_mode_consts(TransitMode mode);
inline std::size_t transit_mode_index(TransitMode mode) {
    return static_cast<std::size_t>(mode);
}
inline bool is_underground(TransitMode mode) {
    return mode == TransitMode::UnderRail;
}

// What one mode may do on one lot tile.
struct TransitTileModeProto {
    // Sides the mode may cross, in lot orientation: left, up, right, down.
    std::array<bool, 4> ingress_lurd{};
    std::uint16_t time_cost = 0;
    // Twice the layer's each_tile_limit; none means unlimited.
    std::optional<std::uint32_t> limit;

    bool operator==(const TransitTileModeProto&) const = default;
};

struct TransitTileTransferProto {
    TransitMode to_mode{};
    // The transfer's each_tile_limit as written (not doubled).
    std::optional<std::uint32_t> limit;

    bool operator==(const TransitTileTransferProto&) const = default;
};

struct TransitTileProto {
    std::map<TransitMode, TransitTileModeProto> thru;
    std::map<TransitMode, std::vector<TransitTileTransferProto>> transfers;

    bool operator==(const TransitTileProto&) const = default;
};

using TransitTileProtoRef = std::shared_ptr<const TransitTileProto>;

struct TransitLotProto {
    Footprint footprint{};
    // Tile (x, y) at index y * w + x.
    std::vector<TransitTileProtoRef> tiles;
    bool anything_aboveground = false;
    bool anything_underground = false;

    // The free 1x1 lot of a tile without a building.
    static TransitLotProto empty();

    // Tile (x, y) of the lot; a position outside the footprint is a broken invariant.
    const TransitTileProto& tile(std::size_t x, std::size_t y) const;

    // Equal in value: same footprint, flags and tiles (compared by content, not by handle).
    bool operator==(const TransitLotProto& other) const;
};

using TransitLotProtoRef = std::shared_ptr<const TransitLotProto>;

// Hash by value, consistent with operator==; lets equal lots share one key.
struct TransitLotProtoHash {
    std::size_t operator()(const TransitLotProto& lot) const;
};

// Converts a lot definition into its per-tile, per-mode records. friendly_name only serves the
// line printed for a lot that lists no mode at all. A grid too short for the footprint is a broken
// invariant (index out of range); the loader refuses such files before converting them.
TransitLotProto transit_lot_proto_from_def(Footprint footprint,
                                           const std::optional<std::string>& friendly_name,
                                           const TransitLotDef& lot);

} // namespace quarvane
