/*
 * Helpers that add building parts to a Scene's solids or ground lists: windowed blocks, roofs,
 * chimneys, roof edging with rooftop units, lots, greenery, parking strips with parked cars, wall
 * signs and striped awnings.
 */
#include "tools/gen_sprites/kit.h"

#include <cmath>

namespace gen_sprites::kit {

// The block rises storeys × kStorey from z0. The returned reference points into s.solids and is
// valid only until the next append to that vector.
Solid& block(Scene& s, double x0, double y0, double x1, double y1, double z0, int storeys, Rgba wall_colour,
             Rgba top, Rgba glass, double spacing) {
    Solid b = box(x0, y0, x1, y1, z0, z0 + storeys * kStorey, wall_colour, top);
    add_windows(b, z0, storeys, kStorey, spacing, glass);
    s.solids.push_back(std::move(b));
    return s.solids.back();
}

void gable(Scene& s, double x0, double y0, double x1, double y1, double z, double h, bool along_x, Rgba roof,
           Rgba wall) {
    for (Solid& r : gable_roof(x0, y0, x1, y1, z, h, along_x, roof, wall, 0.025))
        s.solids.push_back(std::move(r));
}

void hip(Scene& s, double x0, double y0, double x1, double y1, double z, double h, Rgba roof) {
    s.solids.push_back(hip_roof(x0, y0, x1, y1, z, h, roof, 0.025));
}

void chimney(Scene& s, double x, double y, double z0, double z1, double half, Rgba colour) {
    Solid c = box(x - half, y - half, x + half, y + half, z0, z1, colour, colour.scaled(0.6f));
    s.solids.push_back(std::move(c));
}

void round_chimney(Scene& s, double x, double y, double z0, double z1, double r, Rgba colour, bool bands) {
    Solid c = frustum(x, y, r, r * 0.8, z0, z1, colour, rgb(40, 40, 40), 16);
    if (bands) {
        // Red and white bands near the top.
        for (int k = 0; k < 2; ++k) {
            // Band k covers 0.08 of the height, starting 0.1 + 0.2k below the top. Its radii
            // follow the stack's taper from r to 0.8r, plus 0.003 to sit outside it. With z0 0 and
            // z1 1, band 0 spans 0.82..0.9 with radii 0.836r and 0.82r, each plus 0.003.
            const double b0 = z1 - (z1 - z0) * (0.1 + 0.2 * k), b1 = b0 - (z1 - z0) * 0.08;
            Solid band = frustum(x, y, r * (0.8 + 0.2 * (z1 - b1) / (z1 - z0)) + 0.003,
                                 r * (0.8 + 0.2 * (z1 - b0) / (z1 - z0)) + 0.003, b1, b0, rgb(200, 50, 40),
                                 rgb(200, 50, 40), 16);
            band.casts_shadow = false;
            s.solids.push_back(std::move(band));
        }
    }
    s.solids.push_back(std::move(c));
}

void flat_roof(Scene& s, double x0, double y0, double x1, double y1, double z, Rgba colour, Rng& rng,
               int units) {
    const double t = 0.025;
    const Rgba edge = colour.scaled(0.9f);
    // The strips are 0.025 thick and 0.03 high. The two along x take the full width, and the two
    // along y stop t short of each end so the corners do not overlap.
    s.solids.push_back(box(x0, y0, x1, y0 + t, z, z + 0.03, edge, edge));
    s.solids.push_back(box(x0, y1 - t, x1, y1, z, z + 0.03, edge, edge));
    s.solids.push_back(box(x0, y0 + t, x0 + t, y1 - t, z, z + 0.03, edge, edge));
    s.solids.push_back(box(x1 - t, y0 + t, x1, y1 - t, z, z + 0.03, edge, edge));
    for (Solid* p : {&s.solids[s.solids.size() - 4], &s.solids[s.solids.size() - 3],
                     &s.solids[s.solids.size() - 2], &s.solids.back()})
        p->casts_shadow = false;
    for (int i = 0; i < units; ++i) {
        // w is the shorter side. A unit's corner lies in [x0 + 0.2w, x1 − 0.35w] and its size is
        // 0.1..0.18 w, so it ends at least 0.17w inside the far edge. On a 1×1 roof the corner
        // lies in 0.2..0.65 and the far edge is at most 0.83.
        const double w = std::min(x1 - x0, y1 - y0);
        const double ux = rng.uniform(x0 + w * 0.2, x1 - w * 0.35),
                     uy = rng.uniform(y0 + w * 0.2, y1 - w * 0.35);
        const double sx = w * rng.uniform(0.1, 0.18), sy = w * rng.uniform(0.1, 0.18);
        Solid u = box(ux, uy, ux + sx, uy + sy, z, z + rng.uniform(0.05, 0.1), rgb(170, 172, 176),
                      rgb(196, 198, 200));
        s.solids.push_back(std::move(u));
    }
}

void lot(Scene& s, int n, Rgba colour, double margin) {
    s.ground.push_back(ground_rect(margin, margin, n - margin, n - margin, colour));
}

void tree_at(Scene& s, double x, double y, double size, Rng& rng) {
    // The crown is tinted by a factor of 0.85..1.15. A second, lighter blob sits offset by (+0.3,
    // −0.3)·size at a height of 2.3·size.
    const Rgba crown = palette::leaf().scaled(static_cast<float>(rng.uniform(0.85, 1.15)));
    Solid t = tree(x, y, size * 1.2, size, crown, palette::bark());
    t.blobs.push_back({{x + size * 0.3, y - size * 0.3, size * 2.3}, size * 0.65, crown.scaled(1.05f)});
    s.solids.push_back(std::move(t));
}

void bush(Scene& s, double x, double y, double r, Rgba colour) {
    Solid b;
    b.blobs.push_back({{x, y, r * 0.8}, r, colour});
    s.solids.push_back(std::move(b));
}

void hedge(Scene& s, double x0, double y0, double x1, double y1) {
    const Rgba green = rgb(70, 120, 56);
    s.solids.push_back(box(x0, y0, x1, y1, 0, 0.06, green, green.scaled(1.2f)));
}

void parking(Scene& s, double x0, double y0, double x1, double y1, bool bays_along_x, int bays, bool cars,
             Rng& rng) {
    s.ground.push_back(ground_rect(x0, y0, x1, y1, palette::asphalt()));
    const Rgba paint = rgb(236, 236, 228);
    // bays + 1 lines bound the bays, each running from 0.02 in to 80% of the strip's depth.
    for (int i = 0; i <= bays; ++i) {
        if (bays_along_x) {
            const double x = x0 + (x1 - x0) * i / bays;
            s.ground.push_back(ground_rect(x - 0.006, y0 + 0.02, x + 0.006, y0 + (y1 - y0) * 0.8, paint));
        } else {
            const double y = y0 + (y1 - y0) * i / bays;
            s.ground.push_back(ground_rect(x0 + 0.02, y - 0.006, x0 + (x1 - x0) * 0.8, y + 0.006, paint));
        }
    }
    if (!cars) return;
    // A car is 0.44 tiles long: it parks across a deep enough strip, along a shallow one.
    const double depth = bays_along_x ? y1 - y0 : x1 - x0, length = bays_along_x ? x1 - x0 : y1 - y0;
    const bool across = depth >= 0.5;
    const int slots = across ? bays : static_cast<int>(length / 0.5);
    for (int i = 0; i < slots; ++i) {
        // A slot for which rng.below(3) returns 0 stays empty.
        if (rng.below(3) == 0) continue;
        const double along = (i + 0.5) / slots, mid = 0.5;
        if (bays_along_x)
            add_parked_car(s, x0 + (x1 - x0) * along, y0 + (y1 - y0) * mid, across, rng);
        else
            add_parked_car(s, x0 + (x1 - x0) * mid, y0 + (y1 - y0) * along, !across, rng);
    }
}

void sign(Solid& b, int side, double s0, double s1, double z0, double z1, Rgba colour) {
    Face& w = wall(b, side);
    w.details.push_back(on_wall(w, s0, s1, z0, z1, colour));
}

void awning(Scene& s, double x0, double y0, double x1, double y1, int side, double z, double depth, Rgba a,
            Rgba b) {
    // Stripes across the awning, alternating colours, sloping down away from the wall.
    const int stripes = 8;
    for (int i = 0; i < stripes; ++i) {
        const double t0 = static_cast<double>(i) / stripes, t1 = static_cast<double>(i + 1) / stripes;
        // Stripes alternate between the two colours, with b first at the x0 or y0 end.
        const Rgba c = i % 2 ? a : b;
        Face f;
        // Sides 0 and 2 hang off the y0 and y1 walls. Side 1 hangs off x1, and every other value
        // is treated as the x0 wall. Each piece drops 0.05 from the wall to its outer edge.
        if (side == 0)
            f = slanted(x0 + (x1 - x0) * t0, y0 - depth, x0 + (x1 - x0) * t1, y0, z - 0.05, z, c);
        else if (side == 2)
            f = slanted(x0 + (x1 - x0) * t0, y1 + depth, x0 + (x1 - x0) * t1, y1, z - 0.05, z, c);
        else {
            const double x = side == 1 ? x1 : x0, xo = side == 1 ? x1 + depth : x0 - depth;
            const double ya = y0 + (y1 - y0) * t0, yb = y0 + (y1 - y0) * t1;
            f = Face{{{x, ya, z}, {x, yb, z}, {xo, yb, z - 0.05}, {xo, ya, z - 0.05}}, c, {0, 0, 1}};
            f.two_sided = true;
        }
        // Side 2's quad mirrors side 0's in y; swapping its first two points changes its point
        // order.
        if (side == 2) std::swap(f.points[0], f.points[1]);
        Solid piece;
        piece.faces.push_back(std::move(f));
        piece.casts_shadow = false;
        s.solids.push_back(std::move(piece));
    }
}

} // namespace gen_sprites::kit
