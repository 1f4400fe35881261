#pragma once

// Pixel rectangles and the integer rules every layout and clipping step shares. The core orders a
// rectangle's fields x, width, y, height; the flat drawing record uses SDL's order instead.

#include <cstdint>
#include <optional>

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
std::optional<PixelRect> intersect(const PixelRect& a, const PixelRect& b);

// x <= px < x + width and y <= py < y + height.
bool contains(const PixelRect& r, std::int32_t px, std::int32_t py);

} // namespace quarvane::draw
