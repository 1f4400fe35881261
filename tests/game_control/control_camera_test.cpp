// The camera, zoom and overlay functions of a running game.
#include "control_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarvane::game_control::testing {
namespace {

// All tests in the suite share one game, created once in SetUpTestSuite and deleted in
// TearDownTestSuite. Each test therefore starts from whatever zoom, rotation, overlay or cursor
// the tests before it left.
class ControlCamera : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        install_ = new InstallDir();
        game_ = new Game(*install_);
    }
    static void TearDownTestSuite() {
        delete game_;
        delete install_;
    }
    static ::GameControl* handle() { return game_->handle(); }

    static InstallDir* install_;
    static Game* game_;
};

InstallDir* ControlCamera::install_ = nullptr;
Game* ControlCamera::game_ = nullptr;

// Zooming in lowers the level and zooming out raises it; the scale is 1.7 to the power of minus
// the level, so level 0 gives 1.0, level -1 gives 1.7 and level 1 gives 1/1.7.
TEST_F(ControlCamera, ZoomStaysWithinItsLimits) {
    ASSERT_NE(handle(), nullptr);
    control_set_zoom_level(handle(), 0);
    EXPECT_EQ(control_zoom_scale(handle()), 1.0);
    control_zoom_in(handle());
    EXPECT_EQ(control_zoom_level(handle()), -1);
    EXPECT_DOUBLE_EQ(control_zoom_scale(handle()), 1.7);
    control_set_zoom_level(handle(), 0);
    control_zoom_out(handle());
    EXPECT_EQ(control_zoom_level(handle()), 1);
    EXPECT_DOUBLE_EQ(control_zoom_scale(handle()), 1.0 / 1.7);

    struct Case {
        std::int8_t start;
        void (*move)(::GameControl*);
        std::int8_t expected;
    };
    // The levels run from -2 to 6: zooming in from -2 or out from 6 leaves the level unchanged,
    // while moving inward from either end takes one step.
    const Case cases[] = {
        {-2, control_zoom_in, -2}, {-1, control_zoom_in, -2}, {6, control_zoom_out, 6},
        {5, control_zoom_out, 6},  {6, control_zoom_in, 5},   {-2, control_zoom_out, -1},
    };
    for (const Case& c : cases) {
        control_set_zoom_level(handle(), c.start);
        c.move(handle());
        EXPECT_EQ(control_zoom_level(handle()), c.expected) << int(c.start);
        EXPECT_DOUBLE_EQ(control_zoom_scale(handle()), std::pow(1.7, -c.expected)) << int(c.start);
    }
    struct Clamp {
        std::int8_t asked;
        std::int8_t kept;
    };
    // Setting a level outside -2..6 clamps it to the nearer end, even at the int8 extremes -128
    // and 127; a level inside the range, such as 4, is kept as given.
    for (const Clamp c : {Clamp{-3, -2}, Clamp{-128, -2}, Clamp{7, 6}, Clamp{127, 6}, Clamp{4, 4}}) {
        control_set_zoom_level(handle(), c.asked);
        EXPECT_EQ(control_zoom_level(handle()), c.kept) << int(c.asked);
    }
}

// The rotation counts modulo 4: forward from 3 gives 0 and backward from 0 gives 3. The value
// returned is the new rotation, which the getter reports as well.
TEST_F(ControlCamera, ViewRotationWrapsBothWays) {
    struct Case {
        std::uint8_t start;
        bool forward;
        std::uint8_t expected;
    };
    const Case cases[] = {{0, true, 1},  {3, true, 0},  {0, false, 3},
                          {1, false, 0}, {2, false, 1}, {2, true, 3}};
    for (const Case& c : cases) {
        control_set_view_rotation(handle(), c.start);
        const std::uint8_t got =
            c.forward ? control_rotate_view_forward(handle()) : control_rotate_view_backward(handle());
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(control_view_rotation(handle()), c.expected);
    }
}

TEST_F(ControlCamera, OverlayViewIndexRoundTrips) {
    EXPECT_EQ(control_view_index(handle()), 0);
    for (std::int32_t index = 0; index <= 10; ++index) {
        control_set_overlay(handle(), index);
        EXPECT_EQ(control_view_index(handle()), index);
    }
    // View index 4 puts overlay value 3 into the drawn frame, so the two numberings are not the
    // same.
    control_set_overlay(handle(), 4);
    EXPECT_EQ(static_cast<int>(game_->core().draw_state().frame.overlay), 3);
    // An index outside 0 to 10 keeps the overlay.
    for (const std::int32_t bad : {11, -1, 1000}) {
        control_set_overlay(handle(), bad);
        EXPECT_EQ(control_view_index(handle()), 4);
    }
    control_set_overlay(handle(), 0);
    EXPECT_EQ(control_view_index(handle()), 0);
}

// Cursor and hovered tile are kept in the game's view state. `view` is a reference, so the checks
// after clearing see the emptied optionals.
TEST_F(ControlCamera, CursorAndHoveredTileAreKeptForTheNextFrame) {
    control_set_cursor_tile(handle(), 300, 200);
    control_set_hovered_tile(handle(), -4, 9);
    const ViewState& view = game_->core().view();
    EXPECT_EQ(view.cursor, (std::pair<std::int32_t, std::int32_t>{300, 200}));
    EXPECT_EQ(view.hovered, (TilePos{-4, 9}));
    control_clear_cursor_tile(handle());
    control_clear_hovered_tile(handle());
    EXPECT_FALSE(view.cursor);
    EXPECT_FALSE(view.hovered);
}

} // namespace
} // namespace quarvane::game_control::testing
