#pragma once

// The world camera: zoom, centre, screen size and view rotation over the fixed tile projection, with
// the conversions between tiles and screen pixels used by the draw pass and the player tools.

#include <cstdint>
#include <utility>

#include "core/base/draw/zoom.h"
#include "core/base/tile_pos.h"
#include "core/world_view/screen_math.h"

namespace quarvane::world_view {

// A view tile in 64 bits, so neighbours of the extreme tiles stay representable.
struct ViewTile {
    std::int64_t u = 0;
    std::int64_t v = 0;
    bool operator==(const ViewTile&) const = default;
};

// World tile → view tile under rotation r (only r AND 3 counts). (Inline: the draw pass turns every
// visible tile and every sprite.)
inline ViewTile world_to_view(std::int64_t x, std::int64_t y, std::uint8_t rotation) {
    switch (rotation & 3) {
    case 1:
        return {y, -x};
    case 2:
        return {-x, -y};
    case 3:
        return {-y, x};
    default:
        return {x, y};
    }
}

// View tile → world tile, saturated to the 32-bit tile range.
inline TilePos view_to_world(std::int64_t u, std::int64_t v, std::uint8_t rotation) {
    std::int64_t x = u;
    std::int64_t y = v;
    switch (rotation & 3) {
    case 1:
        x = -v;
        y = u;
        break;
    case 2:
        x = -u;
        y = -v;
        break;
    case 3:
        x = v;
        y = -u;
        break;
    default:
        break;
    }
    return {clamp_to_i32(x), clamp_to_i32(y)};
}

// One coordinate of a view tile from its fractional value: below zero one is subtracted before the
// saturating truncation, so -2.0 gives -3, -1.5 gives -2 and 2.0 gives 2.
std::int64_t view_coordinate(double value);

// The world zoom: base 1, factor 1.7, levels -2 to 6, level 0.
draw::Zoom world_zoom();

class CameraView;

// The per-frame constants of a projection, taken from a camera once and used for every tile.
struct Projection {
    double scale = 1.0;
    double half_width = 0.5;
    double half_height = 0.5;
    double origin_x = 0.0; // O, the camera origin in unscaled screen space
    double origin_y = 0.0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint8_t rotation = 0; // already masked to 0..3

    explicit Projection(const CameraView& camera);

    // Unscaled screen offsets of lattice point (u, v): px, py and q (the lowest y of view tile (u, v)).
    // Inline with the axis values of TileGeometry spelled once more: the pass evaluates them for every
    // tile; tile_geometry() holds the same numbers (a test compares them).
    static double px(double u, double v) { return kA * u - kC * v; }
    static double py(double u, double v) { return kB * u + kD * v - 1.5 * kB; }
    static double q(double u, double v) { return kB * u + kD * v - 0.5 * kB; }
    static constexpr double kA = 162.29749663118372;
    static constexpr double kB = 66.25767554624531;
    static constexpr double kC = 93.70250336881628;
    static constexpr double kD = 114.76166043751084;
    // Unscaled offsets to screen pixels (doubles, before any integer conversion).
    double screen_x(double px) const { return half_width + scale * (px - origin_x); }
    double screen_y(double py) const { return half_height + scale * (py - origin_y); }
    // Screen pixel → view tile, before the turn back to world tiles; pixels as doubles so that
    // positions beyond the 32-bit range (a screen edge plus a tile width) need no cast.
    ViewTile view_tile_at(double sx, double sy) const;
};

class CameraView {
public:
    CameraView();

    std::pair<double, double> center() const { return {center_x_, center_y_}; }
    // Unchecked: NaN and huge values are allowed and give 0 or saturated integers downstream.
    void set_center(double x, double y);
    std::uint8_t rotation() const { return rotation_; }
    // Stored unmasked; only the two low bits take part in projections.
    void set_rotation(std::uint8_t rotation) { rotation_ = rotation; }
    std::uint8_t rotate_forward();
    std::uint8_t rotate_backward();

    std::int8_t zoom_level() const { return zoom_.level(); }
    double zoom_scale() const { return zoom_.scale(); }
    void zoom_in() { zoom_.step_down(); }
    void zoom_out() { zoom_.step_up(); }
    void set_zoom_level(std::int8_t level) { zoom_.set_level(level); }
    void set_auto_level(std::int8_t level) { zoom_.set_auto_level(level); }
    const draw::Zoom& zoom() const { return zoom_; }

    void set_screen_size(std::uint32_t width, std::uint32_t height);
    std::uint32_t screen_width() const { return screen_width_; }
    std::uint32_t screen_height() const { return screen_height_; }

    // A loaded save: the world zoom afresh, the saved centre and rotation, a 1 × 1 screen.
    void reset(double center_x, double center_y, std::uint8_t rotation);

    // The world tile under a screen pixel.
    TilePos screen_to_tile(std::int32_t sx, std::int32_t sy) const;
    // The camera centre in the rotated, squashed frame, in tile units.
    std::pair<double, double> centre_anchor() const;

    static double tile_width();
    static double tile_height();

private:
    draw::Zoom zoom_;
    double center_x_ = 0.0;
    double center_y_ = 0.0;
    std::uint32_t screen_width_ = 1;
    std::uint32_t screen_height_ = 1;
    std::uint8_t rotation_ = 0;
};

} // namespace quarvane::world_view
