#pragma once

// The coordinate range an edit must stay within. The simulation's work around an edit reaches a few
// tiles past its rectangle; an edit whose reach would pass the ends of the signed 32-bit range is
// refused, by the simulation and by the front state alike, so both keep the same city.

#include "core/base/tile_pos.h"
#include "core/protos/load_protos.h"

#include <cstdint>

namespace quarvane::sim {

// How far past an edit's rectangle the simulation's work reaches: the largest footprint of the
// prototypes, the utilities' reach radius (at least 1) and one tile more.
std::int32_t edit_reach(const AllProtos& protos);

// Whether the w x h rectangle at `anchor`, widened by `reach` on every side, lies within the signed
// 32-bit range.
bool within_coordinate_range(TilePos anchor, std::int32_t w, std::int32_t h, std::int32_t reach);

} // namespace quarvane::sim
