/*
 * Tests the pixel helpers: rounding a double to int32 with nearest_i32 and trunc_i32, which
 * saturate at the int32 limits, and the rect functions intersect, overlaps and contains. The cases
 * probe rects whose far edges lie beyond the int32 range and rects with negative extents.
 */
#include "core/base/draw/pixel_rect.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace quarvane::draw {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// NaN becomes 0 and infinities saturate. 2147483647.6 exceeds kMax, so both roundings clamp it to
// kMax.
TEST(PixelRect, NearestRoundsHalvesAwayFromZeroAndSaturates) {
    const struct {
        double in;
        std::int32_t nearest;
        std::int32_t trunc;
    } cases[] = {
        {2.5, 3, 2},
        {-2.5, -3, -2},
        {2.49, 2, 2},
        {-0.4, 0, 0},
        {1e300, kMax, kMax},
        {-1e300, kMin, kMin},
        {std::numeric_limits<double>::infinity(), kMax, kMax},
        {std::nan(""), 0, 0},
        {2147483647.6, kMax, kMax},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_i32(c.in), c.nearest) << c.in;
        EXPECT_EQ(trunc_i32(c.in), c.trunc) << c.in;
    }
}

TEST(PixelRect, Intersection) {
    const struct {
        PixelRect a, b;
        std::optional<PixelRect> expected;
    } cases[] = {
        {{0, 100, 0, 100}, {50, 100, 20, 10}, PixelRect{50, 50, 20, 10}},
        {{50, 100, 20, 10}, {0, 100, 0, 100}, PixelRect{50, 50, 20, 10}},
        {{10, 10, 10, 10}, {0, 100, 0, 100}, PixelRect{10, 10, 10, 10}},
        // Touching at an edge: zero width is an overlap.
        {{0, 10, 0, 10}, {10, 5, 0, 10}, PixelRect{10, 0, 0, 10}},
        {{0, 10, 0, 10}, {11, 5, 0, 10}, std::nullopt},
        {{0, 10, 0, 10}, {0, 10, 20, 10}, std::nullopt},
        // Edges at the ends of the 32-bit range do not overflow.
        {{kMax, kMax, 0, 1}, {kMin, kMax, 0, 1}, std::nullopt},
        {{kMin, kMax, kMin, kMax}, {-5, 10, -5, 10}, PixelRect{-5, 4, -5, 4}},
        {{kMax - 1, kMax, 0, 1}, {kMax - 1, 1, 0, 1}, PixelRect{kMax - 1, 1, 0, 1}},
        // Negative extents, as a caller may pass them: no overlap however they lie.
        {{0, -5, 0, 10}, {-10, 20, 0, 10}, std::nullopt},
        {{0, 10, 0, 10}, {5, -2, 0, 10}, std::nullopt},
        {{0, 10, 0, -1}, {0, 10, -5, 10}, std::nullopt},
        {{5, 0, 5, 0}, {5, 0, 5, 0}, PixelRect{5, 0, 5, 0}},
    };
    // Each case is checked in both functions, so overlaps always agrees with whether intersect
    // found a rect.
    for (const auto& c : cases) {
        EXPECT_EQ(intersect(c.a, c.b), c.expected)
            << c.a.x << "," << c.a.width << " ∩ " << c.b.x << "," << c.b.width;
        // The queue's culling test answers what intersect answers.
        EXPECT_EQ(overlaps(c.a, c.b), c.expected.has_value())
            << c.a.x << "," << c.a.width << " overlaps " << c.b.x << "," << c.b.width;
    }
}

TEST(PixelRect, ContainsIsHalfOpenAndDoesNotOverflow) {
    // The rect covers x 10..15 and y 20..25, with the far edges excluded.
    const PixelRect r{10, 5, 20, 5};
    EXPECT_TRUE(contains(r, 10, 20));
    EXPECT_TRUE(contains(r, 14, 24));
    EXPECT_FALSE(contains(r, 15, 20));
    EXPECT_FALSE(contains(r, 10, 25));
    EXPECT_FALSE(contains(r, 9, 20));
    // The far edge kMax-1 + kMax exceeds int32, yet kMax still counts as inside.
    EXPECT_TRUE(contains(PixelRect{kMax - 1, kMax, 0, 1}, kMax, 0));
}

} // namespace
} // namespace quarvane::draw
