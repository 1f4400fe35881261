/*
 * Checks the flat colour-ramp helpers, which write a packed 32-bit colour through a pointer.
 * Fractions and byte steps map onto the same 256-step ramp, from green through yellow to red,
 * always with 0xFF in the top byte. Fractions below 0, above 1, infinite or NaN clamp to one end
 * of the ramp.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "quarvane/flat/color_ramps.h"

namespace quarvane::world_view {
namespace {

std::uint32_t from_fraction(float f) {
    // The preset value makes a call that writes nothing show up as a mismatch.
    std::uint32_t color = 0x12345678;
    color_ramp_from_fraction(f, &color);
    return color;
}

std::uint32_t from_byte(std::uint8_t step) {
    std::uint32_t color = 0x12345678;
    color_ramp_from_byte(step, &color);
    return color;
}

TEST(ColorRamps, FractionsRunFromGreenThroughYellowToRed) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // In these values red is the low byte and green the next one up: 0xFF00FF00 is full green and
    // 0xFF0000FF full red.
    const struct {
        float fraction;
        std::uint32_t color;
    } cases[] = {
        {0.0f, 0xFF00FF00},
        {0.25f, 0xFF00FF80},
        {0.5f, 0xFF00FEFF},
        {0.75f, 0xFF0080FF},
        {1.0f, 0xFF0000FF},
        {-0.5f, 0xFF00FF00},
        {-kInf, 0xFF00FF00},
        {1.5f, 0xFF0000FF},
        {kInf, 0xFF0000FF},
        {kNan, 0xFF00FF00},
        {-kNan, 0xFF00FF00},
        // Rounding half up: 0.995 × 255 + 0.5 = 254.2 → step 254; the first step above 0 at 1/510.
        {0.995f, 0xFF0002FF},
        {0.002f, 0xFF00FF02},
        {0.001f, 0xFF00FF00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_fraction(c.fraction), c.color) << c.fraction;
    }
}

TEST(ColorRamps, BytesAreTheStepsThemselves) {
    // Red is 2 × step up to step 127 (so 64 gives 0x80), then 0xFF. From step 128 on, green is 2 ×
    // (255 − step), so 191 gives 0x80 and 255 gives 0.
    const struct {
        std::uint8_t step;
        std::uint32_t color;
    } cases[] = {{0, 0xFF00FF00},   {1, 0xFF00FF02},   {64, 0xFF00FF80}, {127, 0xFF00FFFE},
                 {128, 0xFF00FEFF}, {191, 0xFF0080FF}, {255, 0xFF0000FF}};
    for (const auto& c : cases) {
        EXPECT_EQ(from_byte(c.step), c.color) << int{c.step};
    }
    // Every fraction lands on the byte ramp's step of round(f × 255).
    for (int step = 0; step <= 255; ++step) {
        EXPECT_EQ(from_fraction(static_cast<float>(step) / 255.0f),
                  from_byte(static_cast<std::uint8_t>(step)))
            << step;
    }
}

} // namespace
} // namespace quarvane::world_view
