/*
 * Tests CameraView's mapping from screen pixels to tiles, along with its rotation, zoom, reset
 * rules and the screen_math conversions. Most checks are exact worked values on a 1280 × 720
 * screen. Several cases feed in NaN, infinities and values near the int32 limits to show that
 * conversions saturate or fall to zero rather than overflow. Round-trip tests pair world_to_view
 * with view_to_world, and the projection's pixel formulas with screen_to_tile.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/base/broken_invariant.h"
#include "core/world_view/camera_view.h"
#include "core/world_view/screen_math.h"
#include "core/world_view/tile_geometry.h"

namespace quarvane::world_view {
namespace {

// Every camera built here is 1280 × 720, so its middle pixel is (640, 360).
CameraView screen_camera(std::uint8_t rotation) {
    CameraView c;
    c.set_screen_size(1280, 720);
    c.set_rotation(rotation);
    return c;
}

TEST(CameraView, WorkedExamplesAtCentreZero) {
    const CameraView c = screen_camera(0);
    EXPECT_EQ(c.centre_anchor(), std::make_pair(0.0, -0.1464466094067262));
    for (std::uint8_t r = 0; r < 4; ++r)
        EXPECT_EQ(screen_camera(r).screen_to_tile(640, 360), (TilePos{0, 1})) << int{r};
    EXPECT_EQ(c.screen_to_tile(0, 0), (TilePos{-5, 0}));
    EXPECT_EQ(c.screen_to_tile(1279, 719), (TilePos{4, 2}));
    EXPECT_EQ(CameraView::tile_width(), 256.0);
    // The height is the width times the squash factor checked below: 256 × 0.70710678… =
    // 181.0193….
    EXPECT_EQ(CameraView::tile_height(), 181.01933598375618);
}

TEST(CameraView, TileGeometryValues) {
    const TileGeometry& g = tile_geometry();
    EXPECT_EQ(g.tile_width, 256);
    EXPECT_EQ(g.squash, 0.7071067811865476);
    // The projection's inline copies are the stored values.
    EXPECT_EQ(g.x_axis_dx, Projection::kA);
    EXPECT_EQ(g.x_axis_dy, Projection::kB);
    EXPECT_EQ(g.y_axis_dx, Projection::kC);
    EXPECT_EQ(g.y_axis_dy, Projection::kD);
    // The horizontal steps of the two axes add up to exactly one tile width.
    EXPECT_EQ(g.x_axis_dx + g.y_axis_dx, 256.0);
}

TEST(CameraView, RotationIsStoredUnmaskedAndProjectsMasked) {
    // Rotation 5 is stored as 5 but projects like 5 mod 4 = 1. Stepping forward from 5 gives (5 +
    // 1) mod 4 = 2, and stepping backward from 0 wraps to 3.
    CameraView c = screen_camera(5);
    EXPECT_EQ(c.rotation(), 5);
    EXPECT_EQ(c.centre_anchor(), screen_camera(1).centre_anchor());
    EXPECT_EQ(c.screen_to_tile(100, 50), screen_camera(1).screen_to_tile(100, 50));
    EXPECT_EQ(c.rotate_forward(), 2);
    c.set_rotation(0);
    EXPECT_EQ(c.rotate_backward(), 3);
}

TEST(CameraView, ViewCoordinateRounding) {
    // Negative inputs, even whole ones like -2.0, land one lower than positive ones. ±1e300 clamp
    // to the int32 limits, and NaN gives 0.
    const std::pair<double, std::int64_t> cases[] = {{-2.0, -3},
                                                     {-1.5, -2},
                                                     {2.0, 2},
                                                     {0.0, 0},
                                                     {-0.25, -1},
                                                     {1e300, 2147483647},
                                                     {-1e300, -2147483648LL},
                                                     {std::nan(""), 0}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(view_coordinate(in), out) << in;
}

TEST(CameraView, ZoomLevelsAndLimits) {
    CameraView c;
    EXPECT_EQ(c.zoom_level(), 0);
    EXPECT_EQ(c.zoom_scale(), 1.0);
    // Levels clamp to -2..6, and at either limit zoom_in and zoom_out change nothing. The scale is
    // 1.7 to the power of minus the level: 1.7^-6 ≈ 0.04143 and 1.7^2 = 2.89.
    c.set_zoom_level(100);
    EXPECT_EQ(c.zoom_level(), 6);
    EXPECT_EQ(c.zoom_scale(), 0.04142919280727898);
    c.zoom_out();
    EXPECT_EQ(c.zoom_level(), 6);
    EXPECT_EQ(c.zoom_scale(), 0.04142919280727898);
    c.set_zoom_level(-100);
    EXPECT_EQ(c.zoom_level(), -2);
    EXPECT_EQ(c.zoom_scale(), 2.8899999999999997);
    c.zoom_in();
    EXPECT_EQ(c.zoom_level(), -2);
    EXPECT_EQ(c.zoom_scale(), 2.8899999999999997);
    c.zoom_out();
    EXPECT_EQ(c.zoom_level(), -1);
    EXPECT_EQ(c.zoom_scale(), 1.7);

    // The limits here are min 3 and max 2, so the first set_level throws BrokenInvariant with both
    // limits in its message.
    draw::Zoom bad(1.0, 1.7, 3, 2);
    try {
        bad.set_level(0);
        FAIL() << "limits in the wrong order must stop";
    } catch (const BrokenInvariant& e) {
        EXPECT_EQ(e.message(), "min > max. min = 3, max = 2");
    }
}

TEST(CameraView, ResetForALoadedSave) {
    CameraView c;
    c.set_zoom_level(4);
    c.set_screen_size(800, 600);
    // reset restores level 0 and a 1 × 1 screen, and takes the centre and the rotation as given,
    // leaving 7 unmasked.
    c.reset(3.5, -2.0, 7);
    EXPECT_EQ(c.zoom_level(), 0);
    EXPECT_EQ(c.zoom_scale(), 1.0);
    EXPECT_EQ(c.center(), std::make_pair(3.5, -2.0));
    EXPECT_EQ(c.rotation(), 7);
    EXPECT_EQ(c.screen_width(), 1u);
    EXPECT_EQ(c.screen_height(), 1u);
}

TEST(CameraView, NonFiniteAndHugeCentresGiveDefinedTiles) {
    // NaN centres map to tile (0, 0). Huge and infinite centres only need to return at every
    // rotation, including for pixels at the int32 extremes.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    CameraView c = screen_camera(0);
    c.set_center(nan, nan);
    EXPECT_EQ(c.screen_to_tile(10, 10), (TilePos{0, 0}));
    for (std::uint8_t r = 0; r < 4; ++r) {
        for (double v : {1e300, -1e300, inf, -inf}) {
            c.set_rotation(r);
            c.set_center(v, -v);
            (void)c.screen_to_tile(0, 0); // defined and saturated; sanitizers watch for overflow
            c.set_center(v, v);
            (void)c.screen_to_tile(-2147483647 - 1, 2147483647);
        }
    }
}

TEST(ScreenMath, Conversions) {
    // screen_int truncates toward zero (-0.6 gives 0, -1.6 gives -1), clamps to the int32 range
    // and maps NaN to 0.
    EXPECT_EQ(screen_int(1.49), 1);
    EXPECT_EQ(screen_int(-0.6), 0);
    EXPECT_EQ(screen_int(-1.6), -1);
    EXPECT_EQ(screen_int(1e12), 2147483647);
    EXPECT_EQ(screen_int(-1e12), -2147483647 - 1);
    EXPECT_EQ(screen_int(std::nan("")), 0);
    // pixel_size rounds the scaled length to nearest: 256 × 0.04143 = 10.6 gives 11. Negatives and
    // NaN give 0, and large values clamp to the uint32 maximum.
    EXPECT_EQ(pixel_size(256, 1.0), 256u);
    EXPECT_EQ(pixel_size(256, 0.04142919280727898), 11u);
    EXPECT_EQ(pixel_size(-5, 1.0), 0u);
    EXPECT_EQ(pixel_size(1e12, 1.0), 4294967295u);
    EXPECT_EQ(pixel_size(std::nan(""), 1.0), 0u);
}

// The centre of every tile's parallelogram maps back to that tile at every rotation and level.
TEST(CameraView, TileCentresMapBack) {
    // Levels -2..6 cover the whole zoom range, and the 13 × 13 tiles around the middle stay on
    // screen at each level.
    for (std::int8_t level = -2; level <= 6; ++level) {
        for (std::uint8_t r = 0; r < 4; ++r) {
            CameraView c = screen_camera(r);
            c.set_zoom_level(level);
            c.set_center(3.25, -7.5);
            const Projection p(c);
            const TilePos mid = c.screen_to_tile(640, 360);
            for (int dy = -6; dy <= 6; ++dy) {
                for (int dx = -6; dx <= 6; ++dx) {
                    const TilePos t{mid.x + dx, mid.y + dy};
                    const ViewTile v = world_to_view(t.x, t.y, r);
                    // (u + 0.5, v - 0.5) is the middle of the view tile's parallelogram in the
                    // projection's units.
                    const double cu = static_cast<double>(v.u) + 0.5;
                    const double cv = static_cast<double>(v.v) - 0.5;
                    // The half-pixel shift turns the exact screen position into an integer pixel
                    // for screen_to_tile.
                    const std::int32_t sx = screen_int(p.screen_x(Projection::px(cu, cv)) - 0.5);
                    const std::int32_t sy = screen_int(p.screen_y(Projection::py(cu, cv)) - 0.5);
                    ASSERT_EQ(c.screen_to_tile(sx, sy), t)
                        << "level " << int{level} << " rotation " << int{r};
                }
            }
        }
    }
}

TEST(CameraView, ViewRotationRoundTrips) {
    for (std::uint8_t r = 0; r < 4; ++r) {
        const ViewTile v = world_to_view(3, -7, r);
        EXPECT_EQ(view_to_world(v.u, v.v, r), (TilePos{3, -7}));
    }
    // At rotation 1, the world step (1, 0) becomes the view step (0, -1).
    EXPECT_EQ(world_to_view(1, 0, 1), (ViewTile{0, -1}));
    // The negation of the lowest tile saturates instead of overflowing.
    EXPECT_EQ(view_to_world(-2147483648LL, 0, 2), (TilePos{2147483647, 0}));
}

} // namespace
} // namespace quarvane::world_view
