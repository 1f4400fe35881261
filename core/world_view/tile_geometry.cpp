#include "core/world_view/tile_geometry.h"

namespace quarvane::world_view {

const TileGeometry& tile_geometry() {
    // A function-local static is initialised exactly once, and other threads wait for it.
    static const TileGeometry geometry{
        256, 0.7071067811865476, 162.29749663118372, 66.25767554624531, 93.70250336881628, 114.76166043751084,
    };
    return geometry;
}

} // namespace quarvane::world_view
