#pragma once

// Pixel rectangles and the integer rules every layout and clipping step shares. The core orders a
// rectangle's fields x, width, y, height; the flat drawing record uses SDL's order instead.

#include <cstdint>
#include <optional>
#include <utility>

namespace quarvane::draw {

struct PixelRect {
    std::int32_t x = 0;
    std::int32_t width = 0;
    std::int32_t y = 0;
    std::int32_t height = 0;
    bool operator==(const PixelRect&) const = default;

    // The first column and row past the rectangle, without overflow.
    std::int64_t right() const { return std::int64_t{x} + width; }
    std::int64_t bottom() const { return std::int64_t{y} + height; }
};

// Clamps to the signed 32-bit range.
std::int32_t saturate_i32(std::int64_t value);

// The nearest integer, halves away from zero, saturated to 32 bits; NaN gives 0.
std::int32_t nearest_i32(double value);

// Truncated toward zero, saturated to 32 bits; NaN gives 0.
std::int32_t trunc_i32(double value);

// The overlap of two rectangles: it starts at the later start of each axis, and its extent is `a`'s
// reduced by how much later `b` starts and by how much further `a` reaches. Nothing when a width or
// height comes out negative; a zero width or height is an overlap (two rectangles touching at an edge).
// (Inline: the draw queue intersects every clip a world pass sets, one or more per tile.)
inline std::optional<PixelRect> intersect(const PixelRect& a, const PixelRect& b) {
    // One axis: start, extent.
    const auto axis = [](std::int64_t a0, std::int64_t a_len, std::int64_t b0, std::int64_t b_len) {
        const std::int64_t start = a0 > b0 ? a0 : b0;
        const std::int64_t later_start = b0 - a0 > 0 ? b0 - a0 : 0;
        const std::int64_t further_end = (a0 + a_len) - (b0 + b_len) > 0 ? (a0 + a_len) - (b0 + b_len) : 0;
        return std::pair<std::int64_t, std::int64_t>{start, a_len - later_start - further_end};
    };
    const auto [x, width] = axis(a.x, a.width, b.x, b.width);
    const auto [y, height] = axis(a.y, a.height, b.y, b.height);
    if (width < 0 || height < 0) return std::nullopt;
    // The start is one of the inputs' and the extent lies between 0 and a's, so both fit 32 bits.
    return PixelRect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(width),
                     static_cast<std::int32_t>(y), static_cast<std::int32_t>(height)};
}

// Whether intersect(a, b) gives a rectangle, without making it: the overlap's extent on an axis is the
// earlier end less the later start, the same number intersect reaches by its steps.
inline bool overlaps(const PixelRect& a, const PixelRect& b) {
    const auto axis = [](std::int64_t a0, std::int64_t a_len, std::int64_t b0, std::int64_t b_len) {
        const std::int64_t start = a0 > b0 ? a0 : b0;
        const std::int64_t a1 = a0 + a_len, b1 = b0 + b_len;
        return (a1 < b1 ? a1 : b1) >= start;
    };
    return axis(a.x, a.width, b.x, b.width) && axis(a.y, a.height, b.y, b.height);
}

// x <= px < x + width and y <= py < y + height.
bool contains(const PixelRect& r, std::int32_t px, std::int32_t py);

} // namespace quarvane::draw
