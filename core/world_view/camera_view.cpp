/*
 * Holds the camera's zoom, centre, rotation and screen size, and turns a screen pixel into a world
 * tile. Projection copies the per-frame numbers from a camera once. view_tile_at inverts the
 * projection's linear map to a fractional view tile, and view_to_world then undoes the view
 * rotation.
 */
#include "core/world_view/camera_view.h"

#include "core/world_view/screen_math.h"
#include "core/world_view/tile_geometry.h"

namespace quarvane::world_view {

draw::Zoom world_zoom() {
    return draw::Zoom(1.0, 1.7, -2, 6);
}

Projection::Projection(const CameraView& camera)
    : scale(camera.zoom_scale()), half_width(camera.screen_width() / 2.0),
      half_height(camera.screen_height() / 2.0), width(camera.screen_width()), height(camera.screen_height()),
      rotation(static_cast<std::uint8_t>(camera.rotation() & 3)) {
    // The origin is the rotated, squashed camera centre, scaled from tile units to unscaled pixels
    // by the tile width.
    const auto [ax, ay] = camera.centre_anchor();
    const double tw = tile_geometry().tile_width;
    origin_x = tw * ax;
    origin_y = tw * ay;
}

std::int64_t view_coordinate(double value) {
    if (value < 0.0) value -= 1.0;
    return trunc_to_i32(value);
}

ViewTile Projection::view_tile_at(double sx, double sy) const {
    const TileGeometry& g = tile_geometry();
    const double a = g.x_axis_dx;
    const double b = g.x_axis_dy;
    const double c = g.y_axis_dx;
    const double d = g.y_axis_dy;
    const double dx = (sx - half_width) / scale;
    const double dy = (sy - half_height) / scale;
    // At the screen centre dx and dy are 0, so (x, y) is exactly the origin.
    const double x = origin_x + dx;
    const double y = origin_y + dy;
    // Solves px = a·u − c·v and py = b·u + d·v − 1.5·b for u and v by substitution; v is then
    // moved by one row.
    const double u = (x + (y + 1.5 * b) * c / d) / (a + b * c / d);
    const double v = ((y + 1.5 * b) - b * x / a) / (d + b * c / a) + 1.0;
    return {view_coordinate(u), view_coordinate(v)};
}

CameraView::CameraView() : zoom_(world_zoom()) {}

void CameraView::set_center(double x, double y) {
    center_x_ = x;
    center_y_ = y;
}

std::uint8_t CameraView::rotate_forward() {
    rotation_ = static_cast<std::uint8_t>((rotation_ + 1) & 3);
    return rotation_;
}

std::uint8_t CameraView::rotate_backward() {
    // The subtraction happens in int, so rotation 0 gives −1, and −1 & 3 gives 3.
    rotation_ = static_cast<std::uint8_t>((rotation_ - 1) & 3);
    return rotation_;
}

void CameraView::set_screen_size(std::uint32_t width, std::uint32_t height) {
    screen_width_ = width;
    screen_height_ = height;
}

void CameraView::reset(double center_x, double center_y, std::uint8_t rotation) {
    zoom_ = world_zoom();
    center_x_ = center_x;
    center_y_ = center_y;
    rotation_ = rotation;
    screen_width_ = 1;
    screen_height_ = 1;
}

TilePos CameraView::screen_to_tile(std::int32_t sx, std::int32_t sy) const {
    const Projection p(*this);
    const ViewTile t = p.view_tile_at(sx, sy);
    return view_to_world(t.u, t.v, p.rotation);
}

std::pair<double, double> CameraView::centre_anchor() const {
    // Shifts the centre by half a tile, turns it a quarter turn per rotation step as world_to_view
    // turns tiles, then shifts back and squashes y. Centre (2, 3) at rotation 1 gives a = 1.5, b =
    // 3.5, then (3.5 + 0.5, −1.5 × squash − 0.5).
    const double a = center_x_ - 0.5;
    const double b = center_y_ + 0.5;
    double ra = a;
    double rb = b;
    switch (rotation_ & 3) {
    case 1:
        ra = b;
        rb = -a;
        break;
    case 2:
        ra = -a;
        rb = -b;
        break;
    case 3:
        ra = -b;
        rb = a;
        break;
    default:
        break;
    }
    return {ra + 0.5, rb * tile_geometry().squash - 0.5};
}

double CameraView::tile_width() {
    return tile_geometry().tile_width;
}

double CameraView::tile_height() {
    return tile_geometry().tile_width * tile_geometry().squash;
}

} // namespace quarvane::world_view
