#pragma once

#include <cstdint>

#include "core/base/tile_pos.h"

namespace quarvane {

// The tile (x + dx, y + dy). Coordinates wrap at the ends of the 32-bit range instead of overflowing:
// tiles arrive from the network and may sit anywhere in that range.
constexpr TilePos tile_offset(TilePos t, std::int32_t dx, std::int32_t dy) noexcept {
    return TilePos{
        static_cast<std::int32_t>(static_cast<std::uint32_t>(t.x) + static_cast<std::uint32_t>(dx)),
        static_cast<std::int32_t>(static_cast<std::uint32_t>(t.y) + static_cast<std::uint32_t>(dy))};
}

} // namespace quarvane
