#pragma once

#include "core/transit/paths.h"
#include "core/transit/placed_lot.h"

namespace quarvane::sim {

// Whether every step of the path inside the lot's rectangle can still be walked over the lot: mode
// changes need the transfer, moves need the mode on the tile and its side open.
bool path_compatible_with_lot(const Path& path, const PlacedLot& lot);

} // namespace quarvane::sim
