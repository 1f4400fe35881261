// The sprites fit the world view's geometry: surface images stand on the footprint's ground diamond
// with its bottom corner at the image's bottom, underground images hang from its top corner;
// markers are white for the frame to tint; direction markers point where the samplers expect.
#include "tests/content/tree.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarvane::content {
namespace {

constexpr double kA = 162.29749663118372, kB = 66.25767554624531, kC = 93.70250336881628,
                 kD = 114.76166043751084;

// Signed distance of (x, y) from the line through a and b, positive on the side of the line where
// the diamond lies.
double distance_inside(double x, double y, double ax, double ay, double bx, double by, double cx, double cy) {
    const double nx = ay - by, ny = bx - ax, len = std::hypot(nx, ny);
    const double d = ((x - ax) * nx + (y - ay) * ny) / len;
    const double c = ((cx - ax) * nx + (cy - ay) * ny) / len;
    return c > 0 ? d : -d;
}

// Whether the pixel centre (x, y) lies in the prism over the footprint diamond (within `slack`
// pixels of its outline): above the two lower edges for a surface image, below the two upper edges
// for an underground one. The diamond's top corner is at y = top.
bool in_prism(double x, double y, int n, double top, bool under, double slack) {
    const double tx = kC * n, ty = top, rx = 256.0 * n, ry = top + kB * n, bx = kA * n,
                 by = top + (kB + kD) * n, lx = 0, ly = top + kD * n;
    const double cx = (tx + bx) / 2, cy = (ty + by) / 2;
    if (x < -slack || x > rx + slack) return false;
    if (under)
        return distance_inside(x, y, lx, ly, tx, ty, cx, cy + 1e6) >= -slack &&
               distance_inside(x, y, tx, ty, rx, ry, cx, cy + 1e6) >= -slack;
    return distance_inside(x, y, lx, ly, bx, by, cx, cy - 1e6) >= -slack &&
           distance_inside(x, y, bx, by, rx, ry, cx, cy - 1e6) >= -slack;
}

TEST(SpriteGeometry, EveryOpaquePixelLiesInThePrismOverTheFootprint) {
    for (const LayerFiles& l : expected_layers(installed_protos()))
        for (int n = 0; n < 4; ++n) {
            const auto image = load_image(image_path(l.base, n, l.layer));
            ASSERT_TRUE(image);
            const bool under = l.layer == "under";
            const int N = l.footprint;
            const double top = under ? 0.0 : image->height - (kB + kD) * N;
            int outside = 0;
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x) {
                    if (image->at(x, y)[3] == 0) continue;
                    const double cx = x + 0.5, cy = y + 0.5;
                    // Anti-aliasing may spill one pixel over the outline.
                    if (!in_prism(cx, cy, N, top, under, 1.0)) ++outside;
                }
            EXPECT_EQ(outside, 0) << image_path(l.base, n, l.layer);
        }
}

TEST(SpriteGeometry, TintedMarkersArePureWhite) {
    for (const char* base :
         {"solid-white-square.bldg", "cursor.bldg", "midzone.bldg", "path-end.bldg",
          "interactivity/edge.bldg", "interactivity/path-line.bldg", "interactivity/frontage-arrow.bldg"})
        for (const char* layer : {"above", "above.cars"})
            for (int n = 0; n < 4; ++n) {
                const auto image = load_image(image_path(base, n, layer));
                ASSERT_TRUE(image) << base;
                int shown = 0, coloured = 0;
                for (int y = 0; y < image->height; ++y)
                    for (int x = 0; x < image->width; ++x) {
                        const std::uint8_t* p = image->at(x, y);
                        if (p[3] == 0) continue;
                        ++shown;
                        if (p[0] != 255 || p[1] != 255 || p[2] != 255) ++coloured;
                    }
                EXPECT_GT(shown, 100) << base;
                EXPECT_EQ(coloured, 0) << base << " image " << n;
            }
}

struct Centroid {
    double x = 0, y = 0;
    int count = 0;
};

// The centroid of the opaque pixels, relative to the centre of the ground diamond of a one-tile image.
Centroid centroid(const Rgba8Image& image) {
    Centroid c;
    const double cx = (kA + kC) / 2, cy = image.height - (kB + kD) / 2;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.at(x, y)[3] > 127) {
                c.x += x + 0.5 - cx;
                c.y += y + 0.5 - cy;
                ++c.count;
            }
    if (c.count > 0) c.x /= c.count, c.y /= c.count;
    return c;
}

// World direction (dx, dy) seen from view rotation r, as a screen offset of one tile.
std::pair<double, double> screen_direction(int dx, int dy, int r) {
    int u = dx, v = dy;
    for (int i = 0; i < r; ++i) {
        const int t = u;
        u = v;
        v = -t;
    }
    return {kA * u - kC * v, kB * u + kD * v};
}

// A path through a tile: the sampler draws the line toward each side a path leaves by, with the
// item rotation of that side; the entrance arrows use the same rotations for the lot's sides. At
// every camera rotation, the drawn line must lie toward the neighbour the path goes to.
TEST(SpriteGeometry, PathLinesAndArrowsPointToTheirSideAtEveryCameraRotation) {
    struct Side {
        int dx, dy;
        int rotation;
    };
    // Stub 0 faces x + 1 and is drawn turned twice; stub 1 faces y - 1 (once); stub 2 faces x - 1
    // (not turned); stub 3 faces y + 1 (three times).
    const Side sides[] = {{1, 0, 2}, {0, -1, 1}, {-1, 0, 0}, {0, 1, 3}};
    for (const char* base : {"interactivity/path-line.bldg", "interactivity/frontage-arrow.bldg"})
        for (const Side& side : sides)
            for (int r = 0; r < 4; ++r) {
                const int n = (r - side.rotation) & 3;
                const auto image = load_image(image_path(base, n, "above"));
                ASSERT_TRUE(image);
                const Centroid c = centroid(*image);
                const auto [sx, sy] = screen_direction(side.dx, side.dy, r);
                const double along = (c.x * sx + c.y * sy) / (sx * sx + sy * sy);
                EXPECT_GT(along, 0.15)
                    << base << " toward (" << side.dx << ", " << side.dy << ") at rotation " << r;
            }
}

// Footprint edges: rotation 0 marks the -y side, 1 the +x side, 2 the +y side, 3 the -x side.
TEST(SpriteGeometry, FootprintEdgesLieOnTheirSide) {
    const std::pair<int, int> sides[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int r = 0; r < 4; ++r) {
            const auto image = load_image(image_path("interactivity/edge.bldg", (r - rotation) & 3, "above"));
            ASSERT_TRUE(image);
            const Centroid c = centroid(*image);
            const auto [sx, sy] = screen_direction(sides[rotation].first, sides[rotation].second, r);
            EXPECT_GT((c.x * sx + c.y * sy) / (sx * sx + sy * sy), 0.35) << rotation << " at " << r;
        }
}

// Vehicles keep to the right: a car turned once (heading -x) runs on the tile's -y half, turned
// three times (heading +x) on its +y half.
TEST(SpriteGeometry, VehiclesKeepToTheRightHandLane) {
    for (const char* base : {"vehicles/sedan.bldg", "vehicles/bus.bldg", "vehicles/truck.bldg"}) {
        const auto west = load_image(image_path(base, 3, "above"));
        const auto east = load_image(image_path(base, 1, "above"));
        ASSERT_TRUE(west && east);
        const auto [sx, sy] = screen_direction(0, -1, 0);
        const Centroid a = centroid(*west), b = centroid(*east);
        EXPECT_GT((a.x - b.x) * sx + (a.y - b.y) * sy, 0) << base;
    }
}

} // namespace
} // namespace quarvane::content
