#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "core/base/tile_pos.h"

namespace quarvane {

// Offsets of a tile by (dx, dy), named for what they do at the ends of the 32-bit range. Rectangles
// clip (see TileRect); neighbour steps either clip too (the searches) or wrap (the utility networks'
// neighbours and reach, whose networks may run across the end of the range).

// The tile (x + dx, y + dy), or none when it would lie past the end of the range.
constexpr std::optional<TilePos> clipped_offset(TilePos t, std::int32_t dx, std::int32_t dy) noexcept {
    const std::int64_t x = std::int64_t{t.x} + dx;
    const std::int64_t y = std::int64_t{t.y} + dy;
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    if (x < lo || x > hi || y < lo || y > hi) return std::nullopt;
    return TilePos{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// The tile (x + dx, y + dy) with coordinates wrapping at the ends of the range instead of overflowing.
constexpr TilePos wrapped_offset(TilePos t, std::int32_t dx, std::int32_t dy) noexcept {
    return TilePos{
        static_cast<std::int32_t>(static_cast<std::uint32_t>(t.x) + static_cast<std::uint32_t>(dx)),
        static_cast<std::int32_t>(static_cast<std::uint32_t>(t.y) + static_cast<std::uint32_t>(dy))};
}

} // namespace quarvane
