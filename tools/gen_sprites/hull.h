/*
 * Convex hull by monotone chain. Points are sorted by x then y. A lower chain is built left to
 * right and an upper one right to left, each popping any point that does not make a strict turn,
 * so collinear and duplicate points drop out.
 */
#pragma once

#include "tools/gen_sprites/canvas.h"

#include <algorithm>
#include <vector>

namespace gen_sprites {

// Convex hull, counter-clockwise in screen terms (Andrew's monotone chain).
inline std::vector<Pt> convex_hull(std::vector<Pt> pts) {
    std::sort(pts.begin(), pts.end(),
              [](const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (pts.size() < 3) return pts;
    auto cross = [](const Pt& o, const Pt& a, const Pt& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Pt> hull(2 * pts.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0)
            --k;
        hull[k++] = pts[i - 1];
    }
    // Both chains end on the first point, so its repeat is cut.
    hull.resize(k - 1);
    return hull;
}

} // namespace gen_sprites
