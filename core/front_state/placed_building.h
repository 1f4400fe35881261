#pragma once

#include "core/base/tile_offset.h"
#include "core/front_state/deps.h"

#include <cstdint>
#include <memory>

namespace quarvane::front_state {

// One placed building, shared by its set (once per footprint tile) and every lookup result; never
// changed after it is made. The footprint is `width` by `width` tiles from the origin towards larger
// x and y, `width` being that of the prototype's econ_proto.
struct PlacedBuilding {
    BldgProtoRef proto;
    TilePos origin;
    std::uint8_t rotation = 0;
};

using PlacedBuildingRef = std::shared_ptr<const PlacedBuilding>;

// The footprint width of a prototype. Prototypes are our own data, and their width comes from a
// one-byte footprint: anything wider is a broken invariant.
std::int32_t footprint_width(const BldgProto& proto);

// Calls fn(tile) for every footprint tile of a building of width w at origin, x in the outer loop and
// y in the inner one. Coordinates wrap at the ends of the 32-bit range, as every tile offset does.
template <class Fn>
void for_each_footprint_tile(TilePos origin, std::int32_t w, Fn&& fn) {
    for (std::int32_t dx = 0; dx < w; ++dx) {
        for (std::int32_t dy = 0; dy < w; ++dy)
            fn(tile_offset(origin, dx, dy));
    }
}

} // namespace quarvane::front_state
