#pragma once

// A rectangle of tiles and the one way to walk it.

#include "core/base/tile_pos.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quarvane {

// `width` columns and `height` rows from `corner`, the tile with the smallest x and y. A walk visits the
// rows from the smallest y, each row from the smallest x. Its edge rule is clip: tiles that would lie past
// the end of the 32-bit range are not part of the rectangle (they are skipped, never wrapped).
struct TileRect {
    TilePos corner;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Whether `t` is one of the rectangle's tiles (within the range, so after clipping).
    constexpr bool contains(TilePos t) const noexcept {
        return std::int64_t{t.x} >= corner.x && std::int64_t{t.x} < std::int64_t{corner.x} + width &&
               std::int64_t{t.y} >= corner.y && std::int64_t{t.y} < std::int64_t{corner.y} + height;
    }

    // Calls f(tile) for every tile of the rectangle, in the walk order.
    template <class F>
    constexpr void for_each(F&& f) const {
        constexpr std::int64_t kLast = std::numeric_limits<std::int32_t>::max();
        const std::int64_t x_end = std::min<std::int64_t>(std::int64_t{corner.x} + width, kLast + 1);
        const std::int64_t y_end = std::min<std::int64_t>(std::int64_t{corner.y} + height, kLast + 1);
        for (std::int64_t y = corner.y; y < y_end; ++y)
            for (std::int64_t x = corner.x; x < x_end; ++x)
                f(TilePos{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    }
};

} // namespace quarvane
