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
    if (std::isnan(rounded)) return 0;
    if (rounded <= static_cast<double>(kMin)) return static_cast<std::int32_t>(kMin);
    if (rounded >= static_cast<double>(kMax)) return static_cast<std::int32_t>(kMax);
    return static_cast<std::int32_t>(rounded);
}

// One axis of the overlap: start, extent.
std::pair<std::int64_t, std::int64_t> overlap(std::int64_t a0, std::int64_t a_len, std::int64_t b0,
                                              std::int64_t b_len) {
    const std::int64_t start = std::max(a0, b0);
    const std::int64_t later_start = std::max<std::int64_t>(0, b0 - a0);
    const std::int64_t further_end = std::max<std::int64_t>(0, (a0 + a_len) - (b0 + b_len));
    return {start, a_len - later_start - further_end};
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

std::optional<PixelRect> intersect(const PixelRect& a, const PixelRect& b) {
    const auto [x, width] = overlap(a.x, a.width, b.x, b.width);
    const auto [y, height] = overlap(a.y, a.height, b.y, b.height);
    if (width < 0 || height < 0) return std::nullopt;
    // The start is one of the inputs' and the extent lies between 0 and a's, so both fit 32 bits.
    return PixelRect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(width),
                     static_cast<std::int32_t>(y), static_cast<std::int32_t>(height)};
}

bool contains(const PixelRect& r, std::int32_t px, std::int32_t py) {
    return r.x <= px && px < r.right() && r.y <= py && py < r.bottom();
}

} // namespace quarvane::draw
