/*
 * Derives how far an edit's work spreads past its rectangle, and checks in 64-bit arithmetic
 * whether the widened rectangle fits the signed 32-bit coordinates.
 */
#include "core/sim/coordinate_range.h"

#include "core/utilities/reach.h"

#include <algorithm>
#include <limits>

namespace quarvane::sim {

std::int32_t edit_reach(const AllProtos& protos) {
    std::int32_t largest = 1;
    for (const auto& p : protos.protos)
        largest = std::max({largest, std::int32_t{p->footprint()[0]}, std::int32_t{p->footprint()[1]}});
    // For example, a largest footprint side of 4 and a reach radius of 0 give 4 + 1 + 1 = 6, since
    // the radius counts as at least 1.
    return largest + std::max<std::int32_t>(reach_radius, 1) + 1;
}

bool within_coordinate_range(TilePos anchor, std::int32_t w, std::int32_t h, std::int32_t reach) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    const std::int64_t r = reach;
    // The sums are taken in 64 bits so they cannot overflow: x = INT32_MAX - 5 with w = 1 and
    // reach 6 ends one past hi and is refused.
    return std::int64_t{anchor.x} - r >= lo && std::int64_t{anchor.y} - r >= lo &&
           std::int64_t{anchor.x} + w - 1 + r <= hi && std::int64_t{anchor.y} + h - 1 + r <= hi;
}

} // namespace quarvane::sim
