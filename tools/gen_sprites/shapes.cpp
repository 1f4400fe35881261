/*
 * Builds the solids and flat faces that sprite scenes are made of, all in the object's tile frame.
 * A box keeps its top at faces[0] and its four walls after it. wall(), on_wall, add_windows and
 * add_door all depend on that order to hang detail faces on a wall. add_door clears the window
 * details it covers, so add_windows has to run before it. Roofs, frustums and trees give solids
 * whose face normals point outward for culling and shading; the ground pieces come back unlit.
 */
#include "tools/gen_sprites/shapes.h"

#include "tools/gen_sprites/geometry.h"

#include <cmath>

namespace gen_sprites {

// Each wall lists its bottom edge first, from points[0] to points[1] at z0. on_wall and the window
// and door code take the wall's direction and length from those two points.
Solid box(double x0, double y0, double x1, double y1, double z0, double z1, Rgba wall_colour, Rgba top) {
    Solid s;
    s.faces.push_back({{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, top, {0, 0, 1}});
    s.faces.push_back({{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, wall_colour, {0, -1, 0}});
    s.faces.push_back({{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, wall_colour, {1, 0, 0}});
    s.faces.push_back({{{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}, wall_colour, {0, 1, 0}});
    s.faces.push_back({{{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}}, wall_colour, {-1, 0, 0}});
    return s;
}

Face& wall(Solid& b, int side) {
    // Precondition: the solid came from box(), so sides 0..3 map to faces 1..4 and faces[0] is the
    // top.
    return b.faces[1 + side];
}

Face on_wall(const Face& w, double s0, double s1, double z0, double z1, Rgba colour) {
    // Walls are wound bottom-left, bottom-right as seen from outside; lift details off the wall.
    const P3 a = w.points[0], b = w.points[1];
    // The detail sits 0.003 tiles out along the wall's normal so it doesn't lie in the wall's own
    // plane. Only x and y move, since walls are vertical.
    const double eps = 0.003;
    auto at = [&](double s, double z) {
        return P3{a.x + (b.x - a.x) * s + w.normal.x * eps, a.y + (b.y - a.y) * s + w.normal.y * eps, z};
    };
    return Face{{at(s0, z0), at(s1, z0), at(s1, z1), at(s0, z1)}, colour, w.normal};
}

void add_windows(Solid& b, double z0, int storeys, double storey, double spacing, Rgba glass, double width,
                 double height) {
    for (int side = 0; side < 4; ++side) {
        Face& w = wall(b, side);
        const double len = std::hypot(w.points[1].x - w.points[0].x, w.points[1].y - w.points[0].y);
        // For example, a 2.0-tile wall with spacing 0.7 gives 2.857, which rounds to 3 columns. A
        // wall shorter than half the spacing still gets one column.
        const int cols = std::max(1, static_cast<int>(std::lround(len / spacing)));
        const double cell = 1.0 / cols;
        for (int row = 0; row < storeys; ++row) {
            // Each window is centred in its storey. With storey 0.3 and height 0.5, row 0 spans
            // z0+0.075 to z0+0.225.
            const double zb = z0 + storey * (row + 0.5 - height * 0.5);
            const double zt = z0 + storey * (row + 0.5 + height * 0.5);
            for (int c = 0; c < cols; ++c) {
                // The window takes `width` of its cell around the cell's centre. With 3 columns
                // and width 0.45, column 0 spans s = 0.092 to 0.242.
                const double s0 = cell * (c + 0.5 - width * 0.5), s1 = cell * (c + 0.5 + width * 0.5);
                w.details.push_back(on_wall(w, s0, s1, zb, zt, glass));
                // The upper pane is inset 12% on each side, covers 55% to 90% of the window's
                // height, and is mixed 35% toward a pale tint.
                w.details.push_back(on_wall(w, s0 + (s1 - s0) * 0.12, s1 - (s1 - s0) * 0.12,
                                            zb + (zt - zb) * 0.55, zt - (zt - zb) * 0.1,
                                            glass.mixed(rgb(235, 245, 255), 0.35f)));
            }
        }
    }
}

void add_door(Solid& b, int side, double s, double width, double height, Rgba colour) {
    Face& w = wall(b, side);
    const double len = std::hypot(w.points[1].x - w.points[0].x, w.points[1].y - w.points[0].y);
    // `half` is a fraction of the wall's length: a 0.4-tile door on a 2-tile wall gives 0.1, so it
    // spans s-0.1 to s+0.1.
    const double half = width / len * 0.5;
    const double z0 = w.points[0].z;
    // Clear the windows behind the door, then the frame and the door.
    std::erase_if(w.details, [&](const Face& d) {
        const P3& p = d.points[0];
        const P3& q = d.points[1];
        const double ds0 = std::hypot(p.x - w.points[0].x, p.y - w.points[0].y) / len;
        const double ds1 = std::hypot(q.x - w.points[0].x, q.y - w.points[0].y) / len;
        return p.z < z0 + height && ds1 > s - half && ds0 < s + half;
    });
    // The frame is 25% wider on each side and 8% taller than the door, and is pushed before the
    // door leaf.
    w.details.push_back(
        on_wall(w, s - half * 1.25, s + half * 1.25, z0, z0 + height * 1.08, rgb(235, 230, 215)));
    w.details.push_back(on_wall(w, s - half, s + half, z0, z0 + height, colour));
}

std::vector<Solid> gable_roof(double x0, double y0, double x1, double y1, double z, double h, bool along_x,
                              Rgba roof, Rgba gable, double o) {
    std::vector<Solid> out;
    if (along_x) {
        // `run` is half the span across the ridge. The slope's outward normal has horizontal part
        // h/hypot and vertical part run/hypot; run 0.5 with h 0.5 gives 0.707 for both.
        const double ym = (y0 + y1) * 0.5, run = (y1 - y0) * 0.5;
        const double slope_n = run / std::hypot(run, h), slope_z = h / std::hypot(run, h);
        Solid s;
        // The eaves drop by o*h/run so the overhang stays in the roof plane: with h equal to run,
        // an overhang of 0.02 lowers them by 0.02.
        s.faces.push_back({{{x0 - o, y0 - o, z - o * h / run},
                            {x1 + o, y0 - o, z - o * h / run},
                            {x1 + o, ym, z + h},
                            {x0 - o, ym, z + h}},
                           roof,
                           {0, -slope_z, slope_n}});
        s.faces.push_back({{{x1 + o, y1 + o, z - o * h / run},
                            {x0 - o, y1 + o, z - o * h / run},
                            {x0 - o, ym, z + h},
                            {x1 + o, ym, z + h}},
                           roof,
                           {0, slope_z, slope_n}});
        // The gables use the unextended rectangle, so they stay flush with the walls under the
        // overhanging slopes.
        s.faces.push_back({{{x1, y0, z}, {x1, y1, z}, {x1, ym, z + h}}, gable, {1, 0, 0}});
        s.faces.push_back({{{x0, y1, z}, {x0, y0, z}, {x0, ym, z + h}}, gable, {-1, 0, 0}});
        out.push_back(std::move(s));
    } else {
        const double xm = (x0 + x1) * 0.5, run = (x1 - x0) * 0.5;
        const double slope_n = run / std::hypot(run, h), slope_z = h / std::hypot(run, h);
        Solid s;
        s.faces.push_back({{{x0 - o, y1 + o, z - o * h / run},
                            {x0 - o, y0 - o, z - o * h / run},
                            {xm, y0 - o, z + h},
                            {xm, y1 + o, z + h}},
                           roof,
                           {-slope_z, 0, slope_n}});
        s.faces.push_back({{{x1 + o, y0 - o, z - o * h / run},
                            {x1 + o, y1 + o, z - o * h / run},
                            {xm, y1 + o, z + h},
                            {xm, y0 - o, z + h}},
                           roof,
                           {slope_z, 0, slope_n}});
        s.faces.push_back({{{x0, y0, z}, {x1, y0, z}, {xm, y0, z + h}}, gable, {0, -1, 0}});
        s.faces.push_back({{{x1, y1, z}, {x0, y1, z}, {xm, y1, z + h}}, gable, {0, 1, 0}});
        out.push_back(std::move(s));
    }
    return out;
}

Solid hip_roof(double x0, double y0, double x1, double y1, double z, double h, Rgba roof, double o) {
    // The overhang widens the whole base rectangle, but the eaves stay at height z.
    x0 -= o;
    y0 -= o;
    x1 += o;
    y1 += o;
    const double w = x1 - x0, d = y1 - y0;
    // The ridge is inset by half the shorter side from each short end. A 3 x 2 base gives inset 1
    // and a ridge 1 tile long. A square base makes r0 equal r1, so the four-point faces collapse
    // to triangles.
    const double inset = std::min(w, d) * 0.5;
    const P3 r0 = w >= d ? P3{x0 + inset, (y0 + y1) * 0.5, z + h} : P3{(x0 + x1) * 0.5, y0 + inset, z + h};
    const P3 r1 = w >= d ? P3{x1 - inset, (y0 + y1) * 0.5, z + h} : P3{(x0 + x1) * 0.5, y1 - inset, z + h};
    // All four slopes rise h over the same horizontal distance `inset`, so they share one tilt.
    const double n = inset / std::hypot(inset, h), nz = h / std::hypot(inset, h);
    Solid s;
    const P3 c00{x0, y0, z}, c10{x1, y0, z}, c11{x1, y1, z}, c01{x0, y1, z};
    if (w >= d) {
        s.faces.push_back({{c00, c10, r1, r0}, roof, {0, -n, nz}});
        s.faces.push_back({{c11, c01, r0, r1}, roof, {0, n, nz}});
        s.faces.push_back({{c10, c11, r1}, roof, {n, 0, nz}});
        s.faces.push_back({{c01, c00, r0}, roof, {-n, 0, nz}});
    } else {
        s.faces.push_back({{c00, c10, r0}, roof, {0, -n, nz}});
        s.faces.push_back({{c11, c01, r1}, roof, {0, n, nz}});
        s.faces.push_back({{c10, c11, r1, r0}, roof, {n, 0, nz}});
        s.faces.push_back({{c01, c00, r0, r1}, roof, {-n, 0, nz}});
    }
    return s;
}

Solid frustum(double cx, double cy, double r0, double r1, double z0, double z1, Rgba side, Rgba top,
              int segments) {
    Solid s;
    // This is the side normal's vertical part for the side's radial lean. For example, r0 1, r1
    // 0.25 and height 0.5 give 1.5. The max() keeps zero height from dividing by zero.
    const double slope = (r0 - r1) / std::max(1e-9, z1 - z0);
    for (int i = 0; i < segments; ++i) {
        const double t0 = 2.0 * M_PI * i / segments, t1 = 2.0 * M_PI * (i + 1) / segments;
        const double tm = (t0 + t1) * 0.5;
        std::vector<P3> pts{{cx + r0 * std::cos(t0), cy + r0 * std::sin(t0), z0},
                            {cx + r0 * std::cos(t1), cy + r0 * std::sin(t1), z0}};
        // For a cone (r1 near zero) both top points would meet at the apex, so only one is added
        // and each side becomes a triangle; the cap below is skipped too.
        if (r1 > 1e-9) pts.push_back({cx + r1 * std::cos(t1), cy + r1 * std::sin(t1), z1});
        pts.push_back({cx + r1 * std::cos(t0), cy + r1 * std::sin(t0), z1});
        s.faces.push_back({std::move(pts), side, {std::cos(tm), std::sin(tm), slope}});
    }
    if (r1 > 1e-9) {
        Face cap{{}, top, {0, 0, 1}};
        for (int i = 0; i < segments; ++i) {
            const double t = 2.0 * M_PI * i / segments;
            cap.points.push_back({cx + r1 * std::cos(t), cy + r1 * std::sin(t), z1});
        }
        s.faces.push_back(std::move(cap));
    }
    return s;
}

Face ground_rect(double x0, double y0, double x1, double y1, Rgba colour, double z) {
    // Unlit, so the colour is drawn as given whatever the light.
    return Face{{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, colour, {0, 0, 1}, false};
}

Face ground_poly(std::vector<P3> points, Rgba colour) {
    return Face{std::move(points), colour, {0, 0, 1}, false};
}

// Separate rx and ry make an ellipse aligned with the axes.
Face ground_disc(double cx, double cy, double rx, double ry, Rgba colour, double z, int segments) {
    Face f{{}, colour, {0, 0, 1}, false};
    for (int i = 0; i < segments; ++i) {
        const double t = 2.0 * M_PI * i / segments;
        f.points.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t), z});
    }
    return f;
}

Face slanted(double x0, double y0, double x1, double y1, double z0, double z1, Rgba colour) {
    // The normal (0, -rise, run)/len tilts toward -y when the panel rises toward +y. Being
    // two-sided, it is still drawn from behind.
    const double run = y1 - y0, rise = z1 - z0, len = std::hypot(run, rise);
    Face f{{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z1}, {x0, y1, z1}}, colour, {0, -rise / len, run / len}};
    f.two_sided = true;
    return f;
}

Solid tree(double x, double y, double trunk_h, double crown_r, Rgba crown, Rgba trunk) {
    const double tw = crown_r * 0.16;
    // The trunk rises to half the crown radius above trunk_h, so it ends inside the crown disc
    // centred at trunk_h + crown_r.
    Solid s = box(x - tw, y - tw, x + tw, y + tw, 0, trunk_h + crown_r * 0.5, trunk, trunk);
    s.blobs.push_back({{x, y, trunk_h + crown_r}, crown_r, crown});
    return s;
}

std::vector<Solid> spruce(double x, double y, double height, double radius, Rgba needles, Rgba trunk) {
    std::vector<Solid> out;
    out.push_back(box(x - radius * 0.12, y - radius * 0.12, x + radius * 0.12, y + radius * 0.12, 0,
                      height * 0.2, trunk, trunk));
    out.back().casts_shadow = false;
    // Two tiers of needles, the upper narrower.
    out.push_back(frustum(x, y, radius, radius * 0.25, height * 0.15, height * 0.62, needles, needles, 12));
    out.push_back(
        frustum(x, y, radius * 0.72, 0.0, height * 0.5, height, needles.scaled(1.08f), needles, 12));
    return out;
}

} // namespace gen_sprites
