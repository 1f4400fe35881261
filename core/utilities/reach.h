#pragma once

#include <array>
#include <cstdint>

#include "core/base/tile_offset.h"
#include "core/base/tile_pos.h"

namespace quarvane {

struct ReachOffset {
    std::int8_t dx;
    std::int8_t dy;
};

// The 29 offsets with dx² + dy² <= 9, nearest first. Ties keep exactly this order: a consumer connects
// to the first conduit it finds here, so the order decides between equally near conduits.
inline constexpr std::array<ReachOffset, 29> reach_list{{
    {0, 0},   {0, -1},  {1, 0},  {0, 1},  {-1, 0}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1},  {0, 2},
    {0, -2},  {2, 0},   {-2, 0}, {1, -2}, {-1, 2}, {-2, 1}, {1, 2},   {2, -1}, {2, 1},  {-1, -2},
    {-2, -1}, {-2, -2}, {2, -2}, {-2, 2}, {2, 2},  {0, 3},  {3, 0},   {0, -3}, {-3, 0},
}};

// Radius of the reach circle, in whole tiles along an axis.
inline constexpr std::int32_t reach_radius = 3;

constexpr TilePos reach_tile(TilePos t, ReachOffset o) noexcept {
    return wrapped_offset(t, o.dx, o.dy);
}

// The four edge neighbours in the order every network walk uses: left, up, right, down.
constexpr std::array<TilePos, 4> edge_neighbours(TilePos t) noexcept {
    return {wrapped_offset(t, -1, 0), wrapped_offset(t, 0, -1), wrapped_offset(t, 1, 0),
            wrapped_offset(t, 0, 1)};
}

} // namespace quarvane
