/*
 * Converts 64-bit and floating values to 32-bit pixel coordinates, rounding or truncating first
 * and then saturating. Also tests whether a pixel lies inside a rectangle, using the 64-bit right
 * and bottom edges so the sums cannot overflow.
 */
#include "core/base/draw/pixel_rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarvane::draw {

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

// Both bounds are exact in double, so comparing before converting keeps the conversion defined.
std::int32_t clamp_rounded(double rounded) {
    // NaN fails every comparison below and would reach an undefined conversion, so it is caught
    // first.
    if (std::isnan(rounded)) return 0;
    if (rounded <= static_cast<double>(kMin)) return static_cast<std::int32_t>(kMin);
    if (rounded >= static_cast<double>(kMax)) return static_cast<std::int32_t>(kMax);
    return static_cast<std::int32_t>(rounded);
}

} // namespace

std::int32_t saturate_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, kMin, kMax));
}

std::int32_t nearest_i32(double value) {
    return clamp_rounded(std::round(value));
}

std::int32_t trunc_i32(double value) {
    return clamp_rounded(std::trunc(value));
}

bool contains(const PixelRect& r, std::int32_t px, std::int32_t py) {
    // Half-open on both axes: x 0 with width 10 holds columns 0 to 9, and a width or height of 0
    // holds no pixel.
    return r.x <= px && px < r.right() && r.y <= py && py < r.bottom();
}

} // namespace quarvane::draw
