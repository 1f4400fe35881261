// Commercial and industrial buildings: glass and blue shops and offices; gray works with chimneys.
#include "tools/gen_sprites/art.h"
#include "tools/gen_sprites/kit.h"

#include <cmath>

namespace gen_sprites {

using namespace kit;

namespace {

// Colours shared by the shop and office branches of paint_commercial.
const Rgba kShopWall = rgb(214, 222, 232), kNavy = rgb(50, 84, 140), kGlass = rgb(96, 150, 204);
// Colours for the industrial works; kYard is the lot colour of every industrial sprite.
const Rgba kGray = rgb(150, 152, 156), kDarkGray = rgb(104, 108, 114), kYard = rgb(168, 162, 150);

// A shop front: big panes across the ground floor of every wall.
void shop_front(Solid& b, double z0, double z1) {
    // Runs over the four walls by index 0 to 3 through wall().
    for (int side = 0; side < 4; ++side) {
        Face& w = wall(b, side);
        // Drops each existing detail that starts below the top of the front, such as ground-floor
        // windows, so the new panes are not drawn over them.
        std::erase_if(w.details, [&](const Face& d) { return d.points[0].z < z1; });
        // A pane over nearly the whole width, from 6% to 94% along the wall. With z0 = 0 and z1 =
        // kStorey it runs from 0.02 up to kStorey - 0.03.
        w.details.push_back(on_wall(w, 0.06, 0.94, z0 + 0.02, z1 - 0.03, kGlass));
        // A lighter transom pane over the first half of the wall, in the upper part of the front:
        // from 55% of the front's height up to 0.05 below its top.
        w.details.push_back(
            on_wall(w, 0.1, 0.5, z0 + (z1 - z0) * 0.55, z1 - 0.05, kGlass.mixed(palette::white(), 0.35f)));
    }
}

// A sawtooth roof over the rectangle, teeth along x, glazing facing -y.
void sawtooth(Scene& s, double x0, double y0, double x1, double y1, double z, int teeth, Rgba roof) {
    // Depth of one tooth. For the workshop (y from 0.2 to 0.75 with 3 teeth) this is about 0.183.
    const double step = (y1 - y0) / teeth;
    for (int i = 0; i < teeth; ++i) {
        const double a = y0 + step * i, b = a + step;
        Solid t;
        const double h = 0.12;
        // The sloped face rises by h over a run of step, so its normal (0, h/len, step/len) is the
        // unit vector perpendicular to that slope and leans toward +y.
        const double len = std::hypot(step, h);
        t.faces.push_back(
            {{{x0, a, z + h}, {x1, a, z + h}, {x1, b, z}, {x0, b, z}}, roof, {0, h / len, step / len}});
        // The slope climbs from z at y = b to z + h at y = a.
        t.faces.push_back(
            {{{x1, a, z}, {x0, a, z}, {x0, a, z + h}, {x1, a, z + h}}, rgb(150, 190, 220), {0, -1, 0}});
        // Triangular end caps close each tooth at x1 and x0.
        t.faces.push_back({{{x1, a, z}, {x1, b, z}, {x1, a, z + h}}, kGray, {1, 0, 0}});
        t.faces.push_back({{{x0, b, z}, {x0, a, z}, {x0, a, z + h}}, kGray, {-1, 0, 0}});
        s.solids.push_back(std::move(t));
    }
}

// Spreads count doors evenly along one wall, each 0.6/count of the wall wide with its centre at (i
// + 0.5)/count. For count = 3 the centres are at 1/6, 1/2 and 5/6, and each door is 0.2 of the
// wall wide.
void loading_doors(Solid& b, int side, int count, double height) {
    for (int i = 0; i < count; ++i) {
        const double c = (i + 0.5) / count;
        Face& w = wall(b, side);
        // Doors start at the wall's base height, taken from its first point, so they sit on
        // whatever level the solid starts at.
        w.details.push_back(on_wall(w, c - 0.3 / count, c + 0.3 / count, w.points[0].z,
                                    w.points[0].z + height, rgb(120, 124, 130)));
        // Four thin slats at 1/5 to 4/5 of the door height, each 0.008 tall.
        for (int k = 1; k < 5; ++k) {
            const double z = w.points[0].z + height * k / 5;
            w.details.push_back(
                on_wall(w, c - 0.3 / count, c + 0.3 / count, z - 0.004, z + 0.004, rgb(96, 100, 106)));
        }
    }
}

// A cone-like heap with a top radius of 15% of its base and a top 10% brighter than its sides,
// built with 14 segments.
void pile(Scene& s, double x, double y, double r, double h, Rgba colour) {
    Solid p = frustum(x, y, r, r * 0.15, 0, h, colour, colour.scaled(1.1f), 14);
    s.solids.push_back(std::move(p));
}

} // namespace

// Paints one commercial sprite chosen by its full name; any name without a branch of its own gets
// the office tower. r.rng must point to a generator. All rng-taking calls draw from that one
// stream, so inserting or reordering them changes what every later call draws.
Scene paint_commercial(const std::string& name, const Request& r) {
    Rng& rng = *r.rng;
    Scene s;
    // The scene keeps the footprint in tiles, so coordinates here run from 0 to n.
    s.n = r.n;
    const int n = r.n;
    lot(s, n, palette::paving());
    if (name == "commercial/corner-shop") {
        // Two storeys, so the flat roof below is set at 2 * kStorey to match.
        Solid& b = block(s, 0.2, 0.22, 0.8, 0.78, 0, 2, kShopWall, kShopWall, palette::glass(), 0.15);
        shop_front(b, 0, kStorey);
        add_door(b, 0, 0.5, 0.1, 0.22, kNavy);
        // Signs on walls 0 and 3 sit just above the ground-floor glass, at kStorey + 0.01 to
        // kStorey + 0.07.
        sign(b, 0, 0.15, 0.85, kStorey + 0.01, kStorey + 0.07, kNavy);
        sign(b, 3, 0.15, 0.85, kStorey + 0.01, kStorey + 0.07, kNavy);
        flat_roof(s, 0.2, 0.22, 0.8, 0.78, 2 * kStorey, rgb(150, 156, 164), rng, 1);
        awning(s, 0.2, 0.22, 0.8, 0.78, 2, kStorey - 0.02, 0.08, rgb(60, 110, 200), palette::white());
        awning(s, 0.2, 0.22, 0.8, 0.78, 1, kStorey - 0.02, 0.08, rgb(60, 110, 200), palette::white());
        // Parks at x = 0.9, east of the shop's edge at 0.8.
        if (r.cars) add_parked_car(s, 0.9, 0.5, true, rng);
    } else if (name == "commercial/cafe") {
        Solid& b =
            block(s, 0.15, 0.2, 0.65, 0.7, 0, 1, rgb(240, 232, 214), rgb(240, 232, 214), palette::glass());
        shop_front(b, 0, kStorey);
        add_door(b, 0, 0.5, 0.1, 0.22, kNavy);
        flat_roof(s, 0.15, 0.2, 0.65, 0.7, kStorey, rgb(140, 146, 156), rng, 1);
        awning(s, 0.15, 0.2, 0.65, 0.7, 1, kStorey - 0.03, 0.1, rgb(40, 120, 190), palette::white());
        awning(s, 0.15, 0.2, 0.65, 0.7, 2, kStorey - 0.03, 0.1, rgb(40, 120, 190), palette::white());
        // Four umbrellas. Each pole reaches 0.17 and its canopy runs from 0.15 to 0.2, so the pole
        // ends inside the canopy.
        for (auto [x, y] :
             {std::pair{0.82, 0.3}, std::pair{0.82, 0.62}, std::pair{0.4, 0.88}, std::pair{0.75, 0.87}}) {
            s.solids.push_back(
                box(x - 0.006, y - 0.006, x + 0.006, y + 0.006, 0, 0.17, rgb(90, 90, 90), rgb(90, 90, 90)));
            Solid u = frustum(x, y, 0.075, 0.005, 0.15, 0.2, rgb(30, 110, 200), rgb(30, 110, 200), 12);
            s.solids.push_back(std::move(u));
        }
        bush(s, 0.1, 0.9, 0.05, rgb(84, 146, 66));
    } else if (name == "commercial/grocery") {
        // The parking strip spans x 0.1 to 1.9, so it is only painted on footprints of two tiles
        // or more.
        if (r.n >= 2) parking(s, 0.1, 0.06, 1.9, 0.55, true, 8, r.cars, rng);
        Solid& b = block(s, 0.25, 0.7, 1.75, 1.75, 0, 1, kShopWall, kShopWall, palette::glass());
        // Clears every detail of faces[1], including any above the storey line that shop_front's
        // height filter would keep.
        b.faces[1 + 0].details.clear();
        // The glass stops at 0.9 of a storey, leaving room below the fascia box that starts at
        // kStorey.
        shop_front(b, 0, kStorey * 0.9);
        add_door(b, 0, 0.5, 0.16, 0.22, kNavy);
        // A fascia box on top of the single storey, up to 1.35 storeys; the roof is raised to that
        // height to match.
        s.solids.push_back(
            box(0.25, 0.7, 1.75, 1.75, kStorey, kStorey * 1.35, kShopWall, rgb(160, 166, 174)));
        // The sign goes on the box just pushed, taken through back() straight after push_back.
        sign(s.solids.back(), 0, 0.3, 0.7, kStorey * 1.05, kStorey * 1.28, rgb(40, 140, 90));
        flat_roof(s, 0.25, 0.7, 1.75, 1.75, kStorey * 1.35, rgb(150, 156, 164), rng, 3);
    } else if (name == "commercial/department-store") {
        // A four-storey store whose generic windows are replaced just below by continuous glass
        // bands.
        Solid& b = block(s, 0.25, 0.3, 1.75, 1.7, 0, 4, kShopWall, kShopWall, kGlass, 0.12);
        for (int side = 0; side < 4; ++side) {
            Face& w = wall(b, side);
            w.details.clear();
            // One band per upper storey k = 1 to 3, each from k * kStorey + 0.05 to k * kStorey +
            // 0.25.
            for (int k = 1; k < 4; ++k)
                w.details.push_back(on_wall(w, 0.02, 0.98, k * kStorey + 0.05, k * kStorey + 0.25, kGlass));
            // A lighter strip near the top of storey 3, at 3 * kStorey + 0.18 to 0.24, overlapping
            // the end of its band.
            w.details.push_back(on_wall(w, 0.02, 0.98, 3 * kStorey + 0.18, 3 * kStorey + 0.24,
                                        kGlass.mixed(palette::white(), 0.4f)));
        }
        // Called after the clearing above, so its height filter has nothing left to remove and
        // only adds the ground-floor glass.
        shop_front(b, 0, kStorey);
        add_door(b, 0, 0.5, 0.1, 0.22, kNavy);
        sign(b, 0, 0.3, 0.7, kStorey + 0.01, kStorey + 0.05, rgb(200, 40, 60));
        flat_roof(s, 0.25, 0.3, 1.75, 1.7, 4 * kStorey, rgb(150, 156, 164), rng, 3);
        awning(s, 0.25, 0.3, 1.75, 1.7, 0, kStorey - 0.02, 0.08, kNavy, palette::white());
        // Trees near the two rear corners, at y = 1.85.
        for (double x : {0.12, 1.88})
            tree_at(s, x, 1.85, 0.09, rng);
        if (r.cars)
            for (double x : {0.55, 1.45})
                add_parked_car(s, x, 0.12, false, rng);
    } else {
        // office-tower and any other business: a glass tower on a podium.
        const double m = n * 0.13, t = n * 0.28;
        // m is the podium margin and t the tower margin, both scaled by n. With n = 2, m = 0.26
        // and t = 0.56, so the podium spans 0.26 to 1.74 and the tower 0.56 to 1.44.
        Solid& p = block(s, m, m, n - m, n - m, 0, 2, kShopWall, rgb(170, 176, 186), kGlass);
        shop_front(p, 0, kStorey);
        add_door(p, 0, 0.5, 0.14, 0.22, kNavy);
        // Footprints of three tiles or more get a 10-floor tower, smaller ones 5 floors.
        const int floors = n >= 3 ? 10 : 5;
        // The tower starts at 2 * kStorey, on top of the two-storey podium.
        Solid& tw = block(s, t, t, n - t, n - t, 2 * kStorey, floors, rgb(120, 160, 200), rgb(150, 170, 190),
                          kGlass, 0.1);
        for (int side = 0; side < 4; ++side) {
            Face& w = wall(tw, side);
            w.details.clear();
            // One glass band per tower floor, offset by the two podium storeys.
            for (int k = 0; k < floors; ++k)
                w.details.push_back(on_wall(w, 0.0, 1.0, (2 + k) * kStorey + 0.06, (2 + k) * kStorey + 0.27,
                                            rgb(70, 120, 176)));
            // Seven mullions at eighths of the wall, running the full height of the tower.
            for (int c = 1; c < 8; ++c)
                w.details.push_back(on_wall(w, c / 8.0 - 0.005, c / 8.0 + 0.005, 2 * kStorey,
                                            (2 + floors) * kStorey, rgb(190, 206, 220)));
        }
        // (2 + floors) storeys: the podium's two plus the tower's floors.
        flat_roof(s, t, t, n - t, n - t, (2 + floors) * kStorey, rgb(140, 150, 160), rng, 2);
        // Trees at the two rear corners, placed by n so they follow the footprint.
        for (auto [x, y] : {std::pair{0.2, n - 0.2}, std::pair{n - 0.2, n - 0.2}})
            tree_at(s, x, y, 0.1, rng);
        if (r.cars)
            for (double x : {0.5, 1.5, 2.5})
                if (x < n) add_parked_car(s, x, 0.18, false, rng);
    }
    return s;
}

// Paints one industrial sprite chosen by its full name; names without a branch of their own get
// the long assembly halls. Every branch starts from a yard-coloured lot, and r.rng must point to a
// generator.
Scene paint_industrial(const std::string& name, const Request& r) {
    Rng& rng = *r.rng;
    Scene s;
    s.n = r.n;
    const int n = r.n;
    lot(s, n, kYard);
    if (name == "industrial/lumber-yard") {
        Solid& shed = block(s, 0.1, 0.12, 0.55, 0.58, 0, 1, rgb(150, 110, 80), rgb(150, 110, 80),
                            palette::glass(), 0.2);
        // One door on wall 1 of the shed.
        loading_doors(shed, 1, 1, 0.22);
        gable(s, 0.1, 0.12, 0.55, 0.58, kStorey, 0.12, false, rgb(120, 124, 128), rgb(150, 110, 80));
        const Rgba log = rgb(150, 104, 64);
        // Stacks logs as a pyramid: three on the bottom row, two on the next, one on top. Each row
        // is shifted half a log (0.035) along x and raised one log height (0.055).
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3 - row; ++k) {
                const double x0 = 0.62 + 0.07 * k + 0.035 * row;
                s.solids.push_back(box(x0, 0.2, x0 + 0.065, 0.62, row * 0.055, row * 0.055 + 0.055, log,
                                       rgb(200, 160, 110)));
            }
        // Four plank stacks whose heights alternate between 0.05 and 0.07 through k % 2.
        for (int k = 0; k < 4; ++k)
            s.solids.push_back(box(0.12 + k * 0.1, 0.72, 0.2 + k * 0.1, 0.9, 0, 0.05 + 0.02 * (k % 2),
                                   rgb(196, 160, 110), rgb(220, 190, 140)));
        if (r.cars) add_parked_car(s, 0.75, 0.8, false, rng);
    } else if (name == "industrial/workshop") {
        Solid& b = block(s, 0.15, 0.2, 0.75, 0.75, 0, 1, kGray, kGray, palette::glass(), 0.2);
        loading_doors(b, 0, 1, 0.22);
        // Three teeth over the 0.55-deep roof, starting at the top of the single storey.
        sawtooth(s, 0.15, 0.2, 0.75, 0.75, kStorey, 3, rgb(120, 124, 130));
        round_chimney(s, 0.85, 0.85, 0, 0.75, 0.045, rgb(120, 110, 104), false);
        // Three blue boxes in a column along y, 0.13 apart.
        for (int k = 0; k < 3; ++k)
            s.solids.push_back(box(0.82, 0.12 + k * 0.13, 0.94, 0.22 + k * 0.13, 0, 0.1, rgb(60, 100, 160),
                                   rgb(80, 120, 180)));
        if (r.cars) add_parked_car(s, 0.3, 0.88, false, rng);
    } else if (name == "industrial/quarry") {
        // A stepped pit, a crusher house and heaps of stone.
        const Rgba rock = rgb(160, 150, 132);
        // Steps of the pit, each smaller and 10% darker than the one before. For k = 0 the
        // rectangle is (0.15, 0.25)-(1.21, 1.70); for k = 3 it is (0.57, 0.67)-(0.958, 1.28).
        for (int k = 0; k < 4; ++k) {
            const double m = 0.15 + 0.14 * k;
            s.ground.push_back(
                ground_rect(m, m + 0.1, 1.3 - m * 0.6, 1.85 - m, rock.scaled(1.0f - 0.1f * k)));
        }
        // A bluish disc inside the innermost step.
        s.ground.push_back(ground_disc(0.72, 1.1, 0.12, 0.16, rgb(110, 140, 150)));
        Solid& house = block(s, 1.35, 0.2, 1.85, 0.7, 0, 2, kGray, kGray, palette::glass(), 0.18);
        loading_doors(house, 3, 1, 0.25);
        gable(s, 1.35, 0.2, 1.85, 0.7, 2 * kStorey, 0.12, true, rgb(120, 124, 130), kGray);
        pile(s, 1.55, 1.2, 0.22, 0.3, rgb(186, 176, 160));
        pile(s, 1.6, 1.7, 0.16, 0.2, rgb(170, 150, 130));
        // Four yellow boxes stepping +x and -y, each 0.09 taller than the one before.
        for (int k = 0; k < 4; ++k)
            s.solids.push_back(box(1.05 + k * 0.07, 0.9 - k * 0.12, 1.12 + k * 0.07, 0.96 - k * 0.12, 0,
                                   0.08 + k * 0.09, rgb(200, 160, 40), rgb(220, 180, 50)));
        if (r.cars) add_parked_car(s, 1.6, 0.85, false, rng);
    } else if (name == "industrial/factory" || name == "industrial/foundry") {
        // Factory and foundry share the hall and its doors; the flag picks the roof, the chimney
        // heights and what stands beside the hall.
        const bool foundry = name == "industrial/foundry";
        Solid& hall = block(s, 0.2, 0.35, 1.45, 1.7, 0, 2, kGray, kGray, palette::glass(), 0.2);
        loading_doors(hall, 0, 3, 0.26);
        if (foundry)
            gable(s, 0.2, 0.35, 1.45, 1.7, 2 * kStorey, 0.3, false, rgb(110, 80, 70), kGray);
        else
            sawtooth(s, 0.2, 0.35, 1.45, 1.7, 2 * kStorey, 5, rgb(120, 124, 130));
        // The first chimney always gets true as its final argument; the second gets true only for
        // the factory.
        round_chimney(s, 1.65, 1.55, 0, foundry ? 1.6 : 1.3, 0.07, rgb(170, 160, 150), true);
        round_chimney(s, 1.65, 1.2, 0, foundry ? 1.3 : 1.1, 0.06, rgb(170, 160, 150), !foundry);
        if (foundry) {
            // Two tanks, each a cylinder from 0.12 to 0.7 with a cone cap up to 0.78, standing on
            // a dark base box from the ground to 0.12.
            for (double y : {0.3, 0.6}) {
                s.solids.push_back(
                    frustum(1.68, y, 0.11, 0.11, 0.12, 0.7, rgb(186, 188, 192), rgb(200, 202, 206), 16));
                s.solids.push_back(
                    frustum(1.68, y, 0.11, 0.01, 0.7, 0.78, rgb(186, 188, 192), rgb(200, 202, 206), 16));
                s.solids.push_back(box(1.63, y - 0.03, 1.73, y + 0.03, 0, 0.12, kDarkGray, kDarkGray));
            }
        } else {
            // Five-space parking along the front, below the hall's y = 0.35 edge.
            parking(s, 0.1, 0.05, 1.3, 0.28, true, 5, r.cars, rng);
            for (int k = 0; k < 3; ++k)
                s.solids.push_back(box(1.55, 0.25 + k * 0.2, 1.85, 0.4 + k * 0.2, 0, 0.12, rgb(60, 100, 160),
                                       rgb(80, 120, 180)));
        }
    } else {
        // assembly-plant and any other works: long halls, loading bays, chimneys.
        const double e = n - 0.15;
        // e is the far edge, 0.15 inside the footprint. With n = 3, e = 2.85 and the hall spans x
        // 0.25 to 2.45 and y 0.45 to 2.85.
        Solid& hall = block(s, 0.25, 0.45, e - 0.4, e, 0, 2, kGray, kGray, palette::glass(), 0.22);
        // Four doors on wall 0 and three on wall 1.
        loading_doors(hall, 0, 4, 0.28);
        loading_doors(hall, 1, 3, 0.28);
        // Three gables, one over each third of the hall's depth. With n = 3 they split at y =
        // 0.45, 1.25, 2.05 and 2.85.
        for (int k = 0; k < 3; ++k) {
            const double y0 = 0.45 + (e - 0.45) * k / 3, y1 = 0.45 + (e - 0.45) * (k + 1) / 3;
            gable(s, 0.25, y0, e - 0.4, y1, 2 * kStorey, 0.18, true, rgb(118, 122, 128), kGray);
        }
        // Both chimneys stand in the strip east of the hall, 0.2 inside the far edge.
        round_chimney(s, e - 0.2, e - 0.3, 0, 1.5, 0.08, rgb(170, 160, 150), true);
        round_chimney(s, e - 0.2, e - 0.75, 0, 1.2, 0.07, rgb(170, 160, 150), true);
        parking(s, 0.15, 0.06, e, 0.36, true, 9, r.cars, rng);
        // Four blue boxes in the same east strip, 0.22 apart along y.
        for (int k = 0; k < 4; ++k)
            s.solids.push_back(box(e - 0.32, 0.5 + k * 0.22, e - 0.08, 0.68 + k * 0.22, 0, 0.14,
                                   rgb(60, 100, 160), rgb(80, 120, 180)));
    }
    return s;
}

} // namespace gen_sprites
