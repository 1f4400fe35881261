/*
 * Neighbour flags come from probing the four wrapped offsets in a fixed order; phase_steps turns a
 * scaled phase into a saturated step count.
 */
#include "core/world_view/neighbours.h"

#include <cmath>
#include <limits>

#include "core/base/tile_offset.h"

namespace quarvane::world_view {

namespace {
// The order must match NeighbourFlags: left, up, right, down.
constexpr std::array<std::array<std::int32_t, 2>, 4> kOffsets{{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}};
}

NeighbourFlags tile_set_neighbours(std::int32_t x, std::int32_t y, const front_state::TileSet& set) {
    NeighbourFlags out{};
    // An empty set has no neighbours, so the four lookups are skipped.
    if (set.empty()) return out;
    for (std::size_t i = 0; i < 4; ++i)
        out[i] = set.contains(wrapped_offset(TilePos{x, y}, kOffsets[i][0], kOffsets[i][1]));
    return out;
}

NeighbourFlags same_proto_neighbours(std::int32_t x, std::int32_t y, const front_state::FrontState& front,
                                     std::uint64_t proto_id) {
    NeighbourFlags out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const TilePos n = wrapped_offset(TilePos{x, y}, kOffsets[i][0], kOffsets[i][1]);
        const auto at = front.building_at(n.x, n.y);
        out[i] = at && at->building->proto->id == proto_id;
    }
    return out;
}

std::int64_t phase_steps(double phase, double scale) {
    const double v = std::trunc(phase * scale);
    if (std::isnan(v)) return 0;
    // Converting a double at or beyond 2^63 to an integer is undefined, so both ends saturate; NaN
    // is tested after trunc because trunc keeps it NaN.
    if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

} // namespace quarvane::world_view
