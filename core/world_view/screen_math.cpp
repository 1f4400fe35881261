/*
 * Defines the rounding helper out of line by handing it to draw::nearest_i32.
 */
#include "core/world_view/screen_math.h"

#include "core/base/draw/pixel_rect.h"

namespace quarvane::world_view {

std::int32_t nearest_to_i32(double value) {
    return draw::nearest_i32(value);
}

} // namespace quarvane::world_view
