#pragma once

// Which of a tile's four neighbours (left, up, right, down) belong to a tile set or carry a building
// of one prototype.

#include <array>
#include <cstdint>

#include "core/front_state/front_state.h"

namespace quarvane::world_view {

// Flags in the order left (x − 1), up (y − 1), right (x + 1), down (y + 1).
using NeighbourFlags = std::array<bool, 4>;

NeighbourFlags tile_set_neighbours(std::int32_t x, std::int32_t y, const front_state::TileSet& set);
NeighbourFlags same_proto_neighbours(std::int32_t x, std::int32_t y, const front_state::FrontState& front,
                                     std::uint64_t proto_id);

// Exactly left and right.
inline bool straight_along_x(const NeighbourFlags& n) {
    return n[0] && !n[1] && n[2] && !n[3];
}
// Exactly up and down.
inline bool straight_along_y(const NeighbourFlags& n) {
    return !n[0] && n[1] && !n[2] && n[3];
}

// x − y with the wrap of 32-bit tiles left out.
inline std::int64_t tile_diagonal(std::int32_t x, std::int32_t y) {
    return std::int64_t{x} - y;
}

// ⌊phase × scale⌋ as a signed 64-bit count: saturating, NaN gives 0.
std::int64_t phase_steps(double phase, double scale);
// The remainder of a by m in 0..m − 1.
inline std::int64_t wrap_mod(std::int64_t a, std::int64_t m) {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

} // namespace quarvane::world_view
