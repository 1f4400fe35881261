#pragma once

#include <algorithm>
#include <cstdint>

// The tiles between two drag corners, both included, whichever way the drag went. Bounds and loop
// counters are 64-bit, so a corner at an int32 limit (where the screen-to-tile conversion saturates)
// still ends its loop.
struct TileRect {
    std::int64_t x0, x1, y0, y1;

    static TileRect Between(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) {
        return {std::min<std::int64_t>(ax, bx), std::max<std::int64_t>(ax, bx),
                std::min<std::int64_t>(ay, by), std::max<std::int64_t>(ay, by)};
    }

    // Calls f(x, y) row by row, each row left to right.
    template <typename F>
    void ForEach(F&& f) const {
        for (std::int64_t y = y0; y <= y1; ++y) {
            for (std::int64_t x = x0; x <= x1; ++x)
                f(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        }
    }
};
