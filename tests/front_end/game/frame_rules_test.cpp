#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "game/camera_motion.h"
#include "game/treasury_bar.h"
#include "game/zoom_wheel.h"

namespace {

TEST(FormatThousands, GroupsDigitsFromTheRight) {
    const struct {
        std::int64_t n;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {-999, "-999"},
        {-1000, "-1,000"},
        {100000, "100,000"},
        {-1234567, "-1,234,567"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatThousands(c.n), c.text) << c.n;
    }
}

TEST(TreasuryBar, ColoursFollowRevenuesAgainstExpenses) {
    const std::uint32_t white = 0xFFFFFFFF, gray = 0xFFBFBFBF, red = 0xFF0000FF;
    const struct {
        std::int64_t expenses, revenues;
        std::uint32_t expenses_colour, revenues_colour;
    } cases[] = {
        {500, -1, white, gray}, // not known yet
        {500, 500, white, white},
        {501, 500, red, red},
        {0, 0, white, white},
    };
    for (const auto& c : cases) {
        TreasuryColours colours = TreasuryBarColours(c.expenses, c.revenues);
        EXPECT_EQ(colours.expenses, c.expenses_colour) << c.expenses << " / " << c.revenues;
        EXPECT_EQ(colours.revenues, c.revenues_colour) << c.expenses << " / " << c.revenues;
    }
}

TEST(ZoomWheel, NotchesBecomeStepsAtTheFractionsEdges) {
    ZoomWheel wheel;
    // From 0.5 at 0.2 a notch: the third notch in is the first step, then one every five.
    std::int32_t steps[8];
    for (auto& s : steps) {
        wheel.AddNotches(1, 0);
        s = wheel.TakeSteps();
    }
    EXPECT_EQ((std::vector<std::int32_t>(steps, steps + 8)),
              (std::vector<std::int32_t>{0, 0, 1, 0, 0, 0, 0, 1}));

    // Out: reaching 0 already counts as a step out and leaves 1.
    ZoomWheel out;
    out.fraction = 0.2;
    out.AddNotches(-1, 0);
    EXPECT_EQ(out.TakeSteps(), -1);
    EXPECT_NEAR(out.fraction, 1.0, 1e-12);
    EXPECT_EQ(out.TakeSteps(), 0);

    // A large flick takes several steps at once.
    ZoomWheel flick;
    flick.AddNotches(-20, 0);
    EXPECT_EQ(flick.TakeSteps(), -4);
}

TEST(CameraMotion, HoldingRightRampsUpThenSnapsToTheTargetAndReleasingStops) {
    CameraTuning tuning;
    const double dt = 1.0 / 100;
    double v = 0;
    int frames_to_one = 0;
    while (v < 1) {
        double before = v;
        v = SteerVelocity(DecayTowardsZero(v, tuning.decay * dt), 1, tuning, dt);
        EXPECT_LE(v - before, tuning.accel * dt + 1e-12);
        ++frames_to_one;
        ASSERT_LT(frames_to_one, 100);
    }
    // At or above 1 the input no longer exceeds the velocity: straight to gain × input.
    v = SteerVelocity(DecayTowardsZero(v, tuning.decay * dt), 1, tuning, dt);
    EXPECT_EQ(v, 5.0);
    v = SteerVelocity(DecayTowardsZero(v, tuning.decay * dt), 1, tuning, dt);
    EXPECT_EQ(v, 5.0);

    // Released: down by 100 per second (20 decay + 80 steering), stopping at 0.
    v = SteerVelocity(DecayTowardsZero(v, tuning.decay * dt), 0, tuning, dt);
    EXPECT_NEAR(v, 4.0, 1e-12);
    for (int i = 0; i < 10; ++i) {
        v = SteerVelocity(DecayTowardsZero(v, tuning.decay * dt), 0, tuning, dt);
    }
    EXPECT_EQ(v, 0.0);
}

TEST(CameraMotion, EdgeScrollClampAndDrag) {
    ScrollInput at_left_top = AddEdgeScroll({}, 3, 4, 800, 600);
    EXPECT_DOUBLE_EQ(at_left_top.u, -0.7);
    EXPECT_DOUBLE_EQ(at_left_top.v, 0.7);
    ScrollInput at_right_bottom = AddEdgeScroll({}, 790, 590, 800, 600);
    EXPECT_DOUBLE_EQ(at_right_bottom.u, 0.7);
    EXPECT_DOUBLE_EQ(at_right_bottom.v, -0.7);
    ScrollInput middle = AddEdgeScroll({}, 400, 300, 800, 600);
    EXPECT_EQ(middle.u, 0);
    EXPECT_EQ(middle.v, 0);
    AddEdgeScroll({}, std::numeric_limits<std::int32_t>::max(), 0, 800, 600); // no overflow

    // Both keys of an axis held give -2; the scroll input is still -1.
    ScrollInput clamped = ClampScroll({.u = -2, .v = 1.7});
    EXPECT_EQ(clamped.u, -1);
    EXPECT_EQ(clamped.v, 1);

    EXPECT_EQ(RelativeDragGain(0), 0.0); // a minimised window: no division by zero
    EXPECT_DOUBLE_EQ(RelativeDragGain(300), 0.01);

    // The map follows the mouse in each view rotation: dragging right by 10 px at 0.5 tiles/px.
    const struct {
        std::int32_t r;
        double x, y;
    } drags[] = {{0, -5, 0}, {1, 0, -5}, {2, 5, 0}, {3, 0, 5}, {4, -5, 0}};
    for (const auto& d : drags) {
        CameraCentre c = DragCentre({}, 10, 0, 0.5, 0.5, d.r);
        EXPECT_DOUBLE_EQ(c.x, d.x) << d.r;
        EXPECT_DOUBLE_EQ(c.y, d.y) << d.r;
    }
}

TEST(CameraMotion, VelocityTurnsWithTheView) {
    const struct {
        std::int32_t r;
        double x, y;
    } cases[] = {{0, 2, -3}, {1, 3, 2}, {2, -2, 3}, {3, -3, -2}};
    for (const auto& c : cases) {
        CameraCentre d = VelocityToWorld(2, 3, 1, c.r);
        EXPECT_DOUBLE_EQ(d.x, c.x) << c.r;
        EXPECT_DOUBLE_EQ(d.y, c.y) << c.r;
    }
}

} // namespace
