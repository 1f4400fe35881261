#pragma once

// The fixed projection of a square tile onto the screen: a tile turned by 30 degrees and squashed
// vertically. The values are stored, not recomputed, so every build projects to the same pixels.

#include <cstdint>

namespace quarvane::world_view {

struct TileGeometry {
    std::int32_t tile_width;
    double squash;
    double x_axis_dx; // A: screen x moved by +1 in view x
    double x_axis_dy; // B: screen y moved by +1 in view x
    double y_axis_dx; // C: screen x moved by -1 in view y
    double y_axis_dy; // D: screen y moved by +1 in view y
};

// Built once, thread-safely, on first use; read-only afterwards.
const TileGeometry& tile_geometry();

} // namespace quarvane::world_view
