/*
 * Builds centre lines for network pieces from their connected sides and turns them into flat
 * ground faces. Coordinates are in tile units, with the tile spanning 0 to 1 in x and y and its
 * centre at (0.5, 0.5), and every point of a path keeps one height z. centre_paths chooses the
 * lines. sub_path cuts a line by arc length, and strip widens a line into a ribbon polygon using
 * per-point tangents. dashes and band build on these two to give repeated pieces and whole road or
 * track surfaces.
 */
#include "tools/gen_sprites/paths.h"

#include <cmath>

namespace gen_sprites {
namespace {

struct Dir {
    double x, y;
};

// Connected sides in a fixed order: -y, +x, +y, -x.
std::vector<Dir> arms(const Connections& c) {
    std::vector<Dir> out;
    if (c.north) out.push_back({0, -1});
    if (c.east) out.push_back({1, 0});
    if (c.south) out.push_back({0, 1});
    if (c.west) out.push_back({-1, 0});
    return out;
}

Path line(double x0, double y0, double x1, double y1, double z) {
    return Path{{{x0, y0, z}, {x1, y1, z}}};
}

} // namespace

double Path::length() const {
    double s = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        s += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    return s;
}

int arm_count(const Connections& c) {
    return c.north + c.south + c.east + c.west;
}

// True for exactly two arms on adjacent sides, such as north and east, and only when the piece is
// not marked hard.
bool is_rounded_elbow(const Connections& c) {
    return !c.hard && arm_count(c) == 2 && !(c.north && c.south) && !(c.east && c.west);
}

std::vector<Path> centre_paths(const Connections& c, double z, bool arms_only, double stop) {
    std::vector<Path> out;
    if (is_rounded_elbow(c) && !arms_only) {
        const auto a = arms(c);
        // The arc's centre is the tile corner between the two arms, and its radius is 0.5. For
        // north then east, the centre is (1, 0), t0 is pi and t1 is pi/2, so the arc runs from
        // (0.5, 0) to (1, 0.5).
        const double cx = 0.5 + 0.5 * (a[0].x + a[1].x), cy = 0.5 + 0.5 * (a[0].y + a[1].y);
        const double t0 = std::atan2(0.5 + 0.5 * a[0].y - cy, 0.5 + 0.5 * a[0].x - cx);
        double t1 = std::atan2(0.5 + 0.5 * a[1].y - cy, 0.5 + 0.5 * a[1].x - cx);
        // Keeps the sweep within half a turn so the quarter arc is taken: t0 pi with t1 -pi/2
        // would sweep three quarters, so t1 becomes 3pi/2.
        if (t1 - t0 > M_PI) t1 -= 2 * M_PI;
        if (t0 - t1 > M_PI) t1 += 2 * M_PI;
        Path p;
        for (int i = 0; i <= 16; ++i) {
            const double t = t0 + (t1 - t0) * i / 16.0;
            p.points.push_back({cx + 0.5 * std::cos(t), cy + 0.5 * std::sin(t), z});
        }
        out.push_back(std::move(p));
        return out;
    }
    // A through run replaces the two stubs of opposite sides. With arms_only, no through runs are
    // made and every side keeps its own stub.
    bool we = c.west && c.east && !arms_only, ns = c.north && c.south && !arms_only;
    if (we) out.push_back(line(0, 0.5, 1, 0.5, z));
    if (ns) out.push_back(line(0.5, 0, 0.5, 1, z));
    for (const Dir& d : arms(c)) {
        if ((d.x != 0 && we) || (d.y != 0 && ns)) continue;
        // A stub runs from the edge midpoint toward the centre and ends stop short of it: the east
        // arm with stop 0.1 runs from (1, 0.5) to (0.6, 0.5).
        out.push_back(line(0.5 + 0.5 * d.x, 0.5 + 0.5 * d.y, 0.5 + stop * d.x, 0.5 + stop * d.y, z));
    }
    return out;
}

// Walks the segments while summing arc length. For each segment that overlaps [s0, s1] it adds the
// clipped start (only for the first such segment) and the clipped end, with z taken from the
// segment's start. For the path (0,0)-(1,0)-(1,1) and the range 0.5 to 1.5, it gives (0.5,0),
// (1,0), (1,0.5). With no overlap the result is empty.
Path sub_path(const Path& path, double s0, double s1) {
    Path out;
    double s = 0;
    for (std::size_t i = 1; i < path.points.size(); ++i) {
        const P3& a = path.points[i - 1];
        const P3& b = path.points[i];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double lo = std::max(s0, s), hi = std::min(s1, s + len);
        if (hi > lo && len > 0) {
            auto at = [&](double t) {
                const double k = (t - s) / len;
                return P3{a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z};
            };
            if (out.points.empty()) out.points.push_back(at(lo));
            out.points.push_back(at(hi));
        }
        s += len;
    }
    return out;
}

// The path's direction at point i: central differences inside; at the ends the first (last) chord
// turned back by the bend between it and the next chord, so strips along arcs meet the tile's side
// square instead of leaning out over it.
std::pair<double, double> tangent(const std::vector<P3>& p, std::size_t i) {
    auto chord = [&](std::size_t a, std::size_t b) { return std::pair{p[b].x - p[a].x, p[b].y - p[a].y}; };
    std::pair<double, double> t;
    // With fewer than three points, every index gets the single chord from first to last, which is
    // zero for a one-point path.
    if (p.size() < 3)
        t = chord(0, p.size() - 1);
    else if (i == 0) {
        const auto [ax, ay] = chord(0, 1);
        const auto [bx, by] = chord(1, 2);
        // Extrapolates by half a chord: chords (1, 0) then (0, 1) give (1.5, -0.5), and two equal
        // chords on a straight run give that chord unchanged.
        t = {1.5 * ax - 0.5 * bx, 1.5 * ay - 0.5 * by};
    } else if (i + 1 == p.size()) {
        const auto [ax, ay] = chord(i - 1, i);
        const auto [bx, by] = chord(i - 2, i - 1);
        t = {1.5 * ax - 0.5 * bx, 1.5 * ay - 0.5 * by};
    } else
        t = chord(i - 1, i + 1);
    const double len = std::hypot(t.first, t.second);
    // A zero tangent stays zero, and strip drops that point.
    return len > 0 ? std::pair{t.first / len, t.second / len} : std::pair{0.0, 0.0};
}

Face strip(const Path& path, double offset, double hw, Rgba colour) {
    const auto& p = path.points;
    std::vector<P3> left, right;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const auto [tx, ty] = tangent(p, i);
        if (tx == 0 && ty == 0) continue;
        // The normal is the tangent turned a quarter, so tangent (1, 0) gives (0, -1). A path from
        // (0, 0.5) to (1, 0.5) with offset 0 and hw 0.1 gives the outline (0, 0.4), (1, 0.4), (1,
        // 0.6), (0, 0.6).
        const double nx = ty, ny = -tx;
        left.push_back({p[i].x + nx * (offset + hw), p[i].y + ny * (offset + hw), p[i].z});
        right.push_back({p[i].x + nx * (offset - hw), p[i].y + ny * (offset - hw), p[i].z});
    }
    Face f = ground_poly(std::move(left), colour);
    // The right edge is appended reversed, so the outline goes out along one side and comes back
    // along the other.
    f.points.insert(f.points.end(), right.rbegin(), right.rend());
    return f;
}

// Each dash is sub_path over [s, s + dash], clipped to the path, so a negative phase shortens the
// first dash. Length 1, period 0.25, dash 0.1 and phase 0.05 give four dashes, starting at 0.05,
// 0.3, 0.55 and 0.8.
std::vector<Face> dashes(const Path& path, double offset, double hw, double period, double dash, double phase,
                         Rgba colour) {
    std::vector<Face> out;
    const double len = path.length();
    for (double s = phase; s < len; s += period) {
        const Path piece = sub_path(path, std::max(0.0, s), std::min(len, s + dash));
        if (piece.points.size() >= 2) out.push_back(strip(piece, offset, hw, colour));
    }
    return out;
}

// Pieces with no arm or one arm get a centre cap, either a disc or a square. Every other piece
// that is not a rounded elbow gets a square where its strips meet, while an elbow's single arc
// needs no centre patch. With no arms the cap is the only face.
std::vector<Face> band(const Connections& c, double z, double hw, Rgba colour, bool round_end) {
    std::vector<Face> out;
    for (const Path& p : centre_paths(c, z))
        out.push_back(strip(p, 0, hw, colour));
    const int n = arm_count(c);
    if (n == 1 || n == 0) {
        if (round_end)
            out.push_back(ground_disc(0.5, 0.5, hw, hw, colour, z));
        else
            out.push_back(ground_rect(0.5 - hw, 0.5 - hw, 0.5 + hw, 0.5 + hw, colour, z));
    } else if (!is_rounded_elbow(c)) {
        out.push_back(ground_rect(0.5 - hw, 0.5 - hw, 0.5 + hw, 0.5 + hw, colour, z));
    }
    return out;
}

} // namespace gen_sprites
