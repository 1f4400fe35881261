#pragma once

// The two conversions from projected doubles to the integers of drawing commands. Every double → integer
// conversion of the world view goes through these (or through the saturating helpers of core/base/draw),
// so NaN and out-of-range values can never reach a bare cast.

#include <cmath>
#include <cstdint>

#if defined(__FAST_MATH__)
#error "the world view needs exact floating point; do not build it with -ffast-math"
#endif

namespace quarvane::world_view {

// Truncated toward zero and saturated to signed 32 bits; NaN gives 0. (Inline: the draw pass calls it
// several times per tile.)
inline std::int32_t trunc_to_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return -2147483647 - 1;
    if (value >= 2147483647.0) return 2147483647;
    return static_cast<std::int32_t>(value); // in range: the conversion truncates toward zero
}

// A screen coordinate: add 0.5, truncate toward zero, saturate to signed 32 bits; NaN gives 0.
inline std::int32_t screen_int(double value) {
    return trunc_to_i32(value + 0.5);
}

// A size in pixels of `value` unscaled pixels at scale `scale`: value × scale + 0.5, truncated toward
// zero; negative gives 0, above 4294967295 gives 4294967295, NaN gives 0.
inline std::uint32_t pixel_size(double value, double scale) {
    const double p = value * scale + 0.5;
    if (std::isnan(p) || p <= 0.0) return 0;
    if (p >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(p);
}

// The nearest integer, halves away from zero, saturated to signed 32 bits; NaN gives 0.
std::int32_t nearest_to_i32(double value);

// A 64-bit position clamped into a 32-bit command field.
inline std::int32_t clamp_to_i32(std::int64_t value) {
    return static_cast<std::int32_t>(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

} // namespace quarvane::world_view
