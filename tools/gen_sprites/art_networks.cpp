// Network pieces: roads on the surface; subway rails, supports, conduits and their backdrop below it.
#include "tools/gen_sprites/art.h"
#include "tools/gen_sprites/geometry.h"
#include "tools/gen_sprites/paths.h"

#include <cmath>

namespace gen_sprites {
namespace {

// These are half-widths from the centre line. The asphalt spans 0.6 of the tile and the walk
// extends 0.1 beyond it on each side.
constexpr double kRoadHalf = 0.3;
constexpr double kWalkHalf = 0.4;
// The subway runs in a tunnel three metres down; pipes lie just below the ground.
constexpr double kTunnelFloor = -3.0 * kMetre;

// Takes the vector by value and moves its faces out into the target.
void append(std::vector<Face>& to, std::vector<Face> from) {
    for (Face& f : from)
        to.push_back(std::move(f));
}

} // namespace

// Maps a piece name to its open sides. An unknown name returns with every flag false, which
// add_road treats as a lone drain with no arms.
Connections piece_connections(const std::string& piece) {
    Connections c;
    if (piece == "t")
        c.north = c.west = c.east = true;
    else if (piece == "x")
        c.north = c.south = c.west = c.east = true;
    else if (piece == "straight")
        c.west = c.east = true;
    else if (piece == "elbow")
        c.east = c.south = true;
    else if (piece == "hard-elbow")
        c.east = c.south = c.hard = true;
    else if (piece == "end")
        c.east = true;
    return c;
}

// The bands are laid widest first (walk, then curb 0.015 wider than the road, then tar), so each
// covers the one before and the curb shows only as a thin ring.
void add_road(Scene& s, const Connections& c) {
    const Rgba walk = rgb(188, 186, 178), curb = rgb(140, 140, 136), tar = palette::asphalt();
    const Rgba paint = rgb(240, 240, 232), yellow = rgb(236, 200, 70);
    const int n = arm_count(c);
    append(s.ground, band(c, 0, kWalkHalf, walk, true));
    append(s.ground, band(c, 0, kRoadHalf + 0.015, curb, true));
    append(s.ground, band(c, 0, kRoadHalf, tar, true));
    // Three or four arms take the junction branch, which returns early and skips the plain-road
    // markings below.
    if (n >= 3) {
        // Junction: lanes and edge lines on the arms, zebra crossings before the open box.
        for (const Path& arm : centre_paths(c, 0, true, kRoadHalf)) {
            // The centre dashes stop 0.08 before the arm's end. The zebra occupies the last
            // stretch, from 0.07 to 0.01 before the end, so the two never overlap.
            const Path lane = sub_path(arm, 0, arm.length() - 0.08);
            append(s.ground, dashes(lane, 0, 0.012, 0.16, 0.08, 0.02, yellow));
            for (double side : {-1.0, 1.0})
                s.ground.push_back(strip(arm, side * (kRoadHalf - 0.035), 0.008, paint));
            const Path zebra = sub_path(arm, arm.length() - 0.07, arm.length() - 0.01);
            // Nine stripes at 0.06 spacing put the outermost centres at ±0.24, inside the 0.3
            // half-width.
            for (int k = -4; k <= 4; ++k)
                s.ground.push_back(strip(zebra, k * 0.06, 0.018, paint));
        }
        // The closed side of a T keeps its edge line across the box.
        auto closed = [&](bool open, double x0, double y0, double x1, double y1) {
            if (!open) s.ground.push_back(strip(Path{{{x0, y0, 0}, {x1, y1, 0}}}, 0, 0.008, paint));
        };
        // With these numbers e = 0.765, lo = 0.2 and hi = 0.8. For a T whose south flag is false,
        // the line runs across the box at y = 0.765 from x 0.2 to 0.8.
        const double e = 0.5 + kRoadHalf - 0.035, lo = 0.5 - kRoadHalf, hi = 0.5 + kRoadHalf;
        closed(c.south, lo, e, hi, e);
        closed(c.north, lo, 1 - e, hi, 1 - e);
        closed(c.east, e, lo, e, hi);
        closed(c.west, 1 - e, lo, 1 - e, hi);
        return;
    }
    // Straight pieces, elbows and dead ends get dashes and edge lines along each centre path, with
    // longer gaps than at junctions.
    for (const Path& p : centre_paths(c, 0)) {
        append(s.ground, dashes(p, 0, 0.012, 0.2, 0.1, 0.05, yellow));
        for (double side : {-1.0, 1.0})
            s.ground.push_back(strip(p, side * (kRoadHalf - 0.035), 0.008, paint));
    }
    if (n == 1) {
        // A turning circle at the dead end: its rim painted, a drain in the middle.
        Face rim = ground_disc(0.5, 0.5, kRoadHalf - 0.027, kRoadHalf - 0.027, paint, 0, 40);
        rim.holes.push_back(ground_disc(0.5, 0.5, kRoadHalf - 0.043, kRoadHalf - 0.043, paint, 0, 40).points);
        // Open the rim where the road leaves toward +x.
        s.ground.push_back(std::move(rim));
        // This asphalt rectangle, 0.04 inside each road edge and running from the centre to x
        // 0.85, paints over the rim where the road continues toward +x.
        s.ground.push_back(ground_rect(0.5, 0.5 - kRoadHalf + 0.04, 0.85, 0.5 + kRoadHalf - 0.04, tar));
        for (double side : {-1.0, 1.0})
            s.ground.push_back(
                strip(Path{{{0.5, 0.5, 0}, {1, 0.5, 0}}}, side * (kRoadHalf - 0.035), 0.008, paint));
        // The path runs from the tile edge back to the centre, so the dash pattern is laid from
        // the edge inward.
        append(s.ground, dashes(Path{{{1, 0.5, 0}, {0.5, 0.5, 0}}}, 0, 0.012, 0.2, 0.1, 0.05, yellow));
        s.ground.push_back(ground_rect(0.47, 0.47, 0.53, 0.53, rgb(50, 50, 54)));
    } else if (n == 0) {
        // With no arms, only the centre drain is added on top of the bands.
        s.ground.push_back(ground_rect(0.47, 0.47, 0.53, 0.53, rgb(50, 50, 54)));
    }
}

namespace {

void add_tracks(Scene& s, const Connections& c, double z) {
    const Rgba floor = rgb(92, 90, 88), ballast = rgb(120, 112, 100), sleeper = rgb(96, 72, 52);
    const Rgba rail = rgb(200, 204, 210);
    // The tunnel floor is 0.8 wide and laid at depth z. Each of the two tracks at ±0.18 gets
    // ballast, then sleepers, then two rails at ±0.045, that is at 0.135 and 0.225 from the centre
    // line.
    append(s.ground, band(c, z, 0.4, floor, false));
    for (const Path& p : centre_paths(c, z)) {
        for (double track : {-0.18, 0.18}) {
            s.ground.push_back(strip(p, track, 0.09, ballast));
            append(s.ground, dashes(p, track, 0.085, 0.1, 0.035, 0.03, sleeper));
            for (double r : {-0.045, 0.045})
                s.ground.push_back(strip(p, track + r, 0.009, rail));
        }
    }
    // Platform edges of the tunnel: a light kerb along both walls.
    for (const Path& p : centre_paths(c, z))
        for (double side : {-0.39, 0.39})
            s.ground.push_back(strip(p, side, 0.012, rgb(150, 146, 138)));
}

// There is one path per connected arm; a and b are its first and last points, and the frame stands
// 0.25 along it from a.
void add_supports(Scene& s, const Connections& c) {
    const Rgba concrete = rgb(150, 150, 146);
    for (const Path& p : centre_paths(c, 0, true, 0.0)) {
        // One portal frame a quarter tile in from every connected side.
        const P3 a = p.points.front(), b = p.points.back();
        const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        const double ux = dx / len, uy = dy / len;
        const double cx = a.x + ux * 0.25, cy = a.y + uy * 0.25;
        // (nx, ny) is the unit direction rotated a quarter turn, across the arm.
        const double nx = -uy, ny = ux;
        const double t = 0.025;
        for (double side : {-0.38, 0.38}) {
            const double px = cx + nx * side, py = cy + ny * side;
            // The posts are 0.05 square, stand 0.38 to each side, and rise from the tunnel floor
            // to 0.02 below the surface.
            Solid post = box(px - t, py - t, px + t, py + t, kTunnelFloor, -0.02, concrete, concrete);
            post.casts_shadow = false;
            s.solids.push_back(std::move(post));
        }
        // The beam spans ±0.4 across the arm and 2t along it; fabs picks which axis gets the
        // thickness. For an arm along x (ux = ±1, uy = 0): x0 = cx − 0.025, x1 = cx + 0.025, y0 =
        // cy − 0.4 and y1 = cy + 0.4.
        const double x0 = std::min(cx - nx * 0.4, cx + nx * 0.4) - std::fabs(ux) * t;
        const double x1 = std::max(cx - nx * 0.4, cx + nx * 0.4) + std::fabs(ux) * t;
        const double y0 = std::min(cy - ny * 0.4, cy + ny * 0.4) - std::fabs(uy) * t;
        const double y1 = std::max(cy - ny * 0.4, cy + ny * 0.4) + std::fabs(uy) * t;
        Solid beam = box(x0, y0, x1, y1, -0.06, -0.01, concrete, concrete.scaled(1.1f));
        beam.casts_shadow = false;
        s.solids.push_back(std::move(beam));
    }
}

// A pipe seen from above: a dark rim, its body, a highlight, and collars at the tile's sides.
void add_pipe(Scene& s, const Connections& c, double r, Rgba colour, bool cable) {
    // Every layer of the pipe lies at z = −0.02, just below the surface.
    const double z = -0.02;
    // A dark band of half-width r is drawn first, then the body at 0.72r over it, leaving a rim of
    // 0.28r on each side. A pale highlight strip is set 0.3r off centre.
    append(s.ground, band(c, z, r, colour.scaled(0.55f), true));
    append(s.ground, band(c, z, r * 0.72, colour, true));
    for (const Path& p : centre_paths(c, z))
        s.ground.push_back(strip(p, r * 0.3, r * 0.16, colour.mixed(palette::white(), 0.45f)));
    // Collars go on pipes only, not cables. Each is a short stretch 0.03–0.07 along every arm,
    // drawn as a dark ring under a lighter one.
    if (!cable) {
        for (const Path& p : centre_paths(c, z, true, 0.0)) {
            const Path collar = sub_path(p, 0.03, 0.07);
            s.ground.push_back(strip(collar, 0, r * 1.18, colour.scaled(0.5f)));
            s.ground.push_back(strip(collar, 0, r * 1.0, colour.scaled(0.85f)));
        }
    }
    // A box is added at the centre when the piece is hard or has no arms. Its half-size is 1.9r;
    // for the water pipe (r = 0.065) that is 0.1235, so the box is 0.247 wide.
    if (c.hard || arm_count(c) == 0) {
        // Where a provider joins its network: a valve or junction box on the corner.
        const double h = r * 1.9;
        Solid b = box(0.5 - h, 0.5 - h, 0.5 + h, 0.5 + h, -0.09, -0.01, colour.scaled(0.8f),
                      colour.mixed(palette::white(), 0.2f));
        // The inset sits at −0.0099, a hair above the box's top at −0.01.
        b.faces[0].details.push_back(ground_rect(0.5 - h * 0.5, 0.5 - h * 0.5, 0.5 + h * 0.5, 0.5 + h * 0.5,
                                                 colour.scaled(0.5f), -0.0099));
        s.solids.push_back(std::move(b));
    }
}

} // namespace

// Picks a network style from the stem. Every listed stem except roads is marked under; any
// unlisted stem gets a plain concrete band on the surface.
Scene paint_network(const std::string& stem, const Connections& c) {
    Scene s;
    if (stem == "roads/road") {
        add_road(s, c);
    } else if (stem == "subway/subway-rail") {
        s.under = true;
        add_tracks(s, c, kTunnelFloor);
    } else if (stem == "subway/subway-supports") {
        s.under = true;
        add_supports(s, c);
    } else if (stem == "utility/water-pipe") {
        s.under = true;
        add_pipe(s, c, 0.065, rgb(60, 130, 220), false);
    } else if (stem == "utility/sewer-pipe") {
        s.under = true;
        add_pipe(s, c, 0.085, rgb(140, 96, 56), false);
    } else if (stem == "utility/power-wire") {
        s.under = true;
        add_pipe(s, c, 0.03, rgb(240, 200, 40), true);
    } else if (stem == "utility/backdrop") {
        // A white glow under the selected conduits; the frame tints it and pulses its alpha.
        s.under = true;
        // A wider band at 45% alpha is drawn under a narrower opaque one, giving a soft edge to
        // the glow.
        append(s.ground, band(c, -0.02, 0.2, palette::white().with_alpha(0.45f), true));
        append(s.ground, band(c, -0.02, 0.14, palette::white(), true));
    } else {
        append(s.ground, band(c, 0, 0.3, palette::concrete(), false));
    }
    return s;
}

} // namespace gen_sprites
