#include "core/world_view/screen_math.h"

#include <cmath>

#include "core/base/draw/pixel_rect.h"

namespace quarvane::world_view {

std::int32_t screen_int(double value) {
    return draw::trunc_i32(value + 0.5);
}

std::uint32_t pixel_size(double value, double scale) {
    const double p = value * scale + 0.5;
    if (std::isnan(p) || p <= 0.0) return 0;
    if (p >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(p);
}

std::int32_t trunc_to_i32(double value) {
    return draw::trunc_i32(value);
}

std::int32_t nearest_to_i32(double value) {
    return draw::nearest_i32(value);
}

std::int32_t clamp_to_i32(std::int64_t value) {
    return draw::saturate_i32(value);
}

} // namespace quarvane::world_view
