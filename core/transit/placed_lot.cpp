/*
 * Finds which lot tile a world tile shows by undoing the lot's rotation; the footprint is in
 * unrotated lot columns and rows, and tiles are stored row by row.
 */
#include "core/transit/placed_lot.h"

#include "core/base/broken_invariant.h"

#include <fmt/format.h>

namespace quarvane {

size_t PlacedLot::tile_index_at(int32_t x, int32_t y) const {
    const int64_t w = proto->footprint[0];
    const int64_t h = proto->footprint[1];
    const int64_t dx = int64_t{x} - origin.x;
    const int64_t dy = int64_t{y} - origin.y;
    int64_t lx = 0;
    int64_t ly = 0;
    // Example: footprint 3 by 2 under rotation 1, world dx 1, dy 2 gives lx 2, ly 0, index 2.
    switch (rotation & 3) {
    case 0:
        lx = dx;
        ly = dy;
        break;
    case 1:
        lx = dy;
        ly = h - 1 - dx;
        break;
    case 2:
        lx = w - 1 - dx;
        ly = h - 1 - dy;
        break;
    default:
        lx = w - 1 - dy;
        ly = dx;
        break;
    }
    const int64_t index = ly * w + lx;
    // A negative index or one past the end stops the thread.
    if (index < 0 || static_cast<uint64_t>(index) >= proto->tiles.size()) {
        broken_invariant(fmt::format("index out of range: lot tile {} of {} at tile ({}, {})", index,
                                     proto->tiles.size(), x, y));
    }
    return static_cast<size_t>(index);
}

} // namespace quarvane
