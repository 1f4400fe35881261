/*
 * Tests Zoom, built from a base scale, a factor and a minimum and maximum level. Each positive
 * level divides the scale by the factor, each negative level multiplies it, and levels are clamped
 * to the limits.
 */
#include "core/base/draw/zoom.h"

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"

namespace quarvane::draw {
namespace {

TEST(Zoom, ScaleIsRepeatedDivisionOrMultiplication) {
    Zoom z(1.0, 1.1, -30, 30);
    EXPECT_EQ(z.scale(), 1.0);
    z.set_level(3);
    EXPECT_EQ(z.scale(), 1.0 / 1.1 / 1.1 / 1.1);
    // The auto level adds to the set level: 3 + 2 = 5 divisions.
    z.set_auto_level(2);
    EXPECT_EQ(z.scale(), 1.0 / 1.1 / 1.1 / 1.1 / 1.1 / 1.1);
    z.set_level(-4);
    EXPECT_EQ(z.scale(), 1.0 * 1.1 * 1.1);

    Zoom camera(1.0, 1.7, -2, 6);
    // step_down moves the level from 0 to -1, multiplying by 1.7 once.
    EXPECT_TRUE(camera.step_down());
    EXPECT_EQ(camera.scale(), 1.7);
}

TEST(Zoom, StepsStopAtTheLimits) {
    Zoom z(1.0, 1.7, -2, 6);
    z.set_level(6);
    const double smallest = z.scale();
    EXPECT_FALSE(z.step_up());
    EXPECT_EQ(z.level(), 6);
    EXPECT_EQ(z.scale(), smallest);
    z.set_level(-2);
    EXPECT_FALSE(z.step_down());
    EXPECT_EQ(z.level(), -2);
    EXPECT_TRUE(z.step_up());
    EXPECT_EQ(z.level(), -1);
}

TEST(Zoom, SetLevelClampsAndRefusesLimitsInTheWrongOrder) {
    Zoom z(1.0, 1.1, -30, 30);
    z.set_level(-56);
    EXPECT_EQ(z.level(), -30);
    z.set_level(100);
    EXPECT_EQ(z.level(), 30);

    // The limits are in the wrong order, so set_level throws BrokenInvariant.
    Zoom bad(1.0, 1.1, 5, -5);
    try {
        bad.set_level(0);
        FAIL() << "no stop";
    } catch (const BrokenInvariant& e) {
        EXPECT_EQ(e.message(), "min > max. min = 5, max = -5");
    }
}

} // namespace
} // namespace quarvane::draw
