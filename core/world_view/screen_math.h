#pragma once

// The two conversions from projected doubles to the integers of drawing commands. Every double → integer
// conversion of the world view goes through these (or through the saturating helpers of core/base/draw),
// so NaN and out-of-range values can never reach a bare cast.

#include <cstdint>

#if defined(__FAST_MATH__)
#error "the world view needs exact floating point; do not build it with -ffast-math"
#endif

namespace quarvane::world_view {

// A screen coordinate: add 0.5, truncate toward zero, saturate to signed 32 bits; NaN gives 0.
std::int32_t screen_int(double value);

// A size in pixels of `value` unscaled pixels at scale `scale`: value × scale + 0.5, truncated toward
// zero; negative gives 0, above 4294967295 gives 4294967295, NaN gives 0.
std::uint32_t pixel_size(double value, double scale);

// Truncated toward zero and saturated to signed 32 bits; NaN gives 0.
std::int32_t trunc_to_i32(double value);

// The nearest integer, halves away from zero, saturated to signed 32 bits; NaN gives 0.
std::int32_t nearest_to_i32(double value);

// A 64-bit position clamped into a 32-bit command field.
std::int32_t clamp_to_i32(std::int64_t value);

} // namespace quarvane::world_view
