// Civic buildings and the utility plants.
#include "tools/gen_sprites/art.h"
#include "tools/gen_sprites/kit.h"

#include <cmath>

namespace gen_sprites {

using namespace kit;

namespace {

// Colours shared by the hospital, clinic, school, fire-station and utility branches.
const Rgba kWhiteWall = rgb(236, 236, 232), kRed = rgb(210, 40, 40), kBrick = rgb(180, 90, 64);

// A red cross on the wall.
void cross_sign(Solid& b, int side, double s, double z, double size) {
    // The bars are placed by a fraction s along the wall, so the absolute size is turned into a
    // fraction through the wall length. The length is measured between the wall's first two
    // points.
    Face& w = wall(b, side);
    const double len = std::hypot(w.points[1].x - w.points[0].x, w.points[1].y - w.points[0].y);
    // With size 0.04 on a 1.5-long wall, hs is about 0.027. The upright is then 0.04 wide and 0.12
    // tall, and the crossbar 0.12 wide and 0.04 tall.
    const double hs = size / len;
    w.details.push_back(on_wall(w, s - hs * 0.5, s + hs * 0.5, z - size * 1.5, z + size * 1.5, kRed));
    w.details.push_back(on_wall(w, s - hs * 1.5, s + hs * 1.5, z - size * 0.5, z + size * 0.5, kRed));
}

// A red cross lying on a roof or on the ground.
void flat_cross(Scene& s, double x, double y, double z, double size, Rgba colour) {
    // Two overlapping bars lying flat at height z.
    Solid c;
    c.casts_shadow = false;
    c.faces.push_back(ground_rect(x - size * 0.5, y - size * 1.5, x + size * 0.5, y + size * 1.5, colour, z));
    c.faces.push_back(ground_rect(x - size * 1.5, y - size * 0.5, x + size * 1.5, y + size * 0.5, colour, z));
    // Marked non-convex because the union of the two bars is a plus shape.
    c.convex = false;
    s.solids.push_back(std::move(c));
}

void flag(Scene& s, double x, double y, double h, Rgba colour) {
    // The pole is a 0.012-wide square post from the ground to h.
    s.solids.push_back(
        box(x - 0.006, y - 0.006, x + 0.006, y + 0.006, 0, h, rgb(220, 220, 220), rgb(220, 220, 220)));
    Solid f;
    f.casts_shadow = false;
    // The cloth hangs from the pole top, 0.09 tall and reaching 0.12 along x.
    Face cloth{
        {{x, y, h - 0.1}, {x + 0.12, y + 0.02, h - 0.1}, {x + 0.12, y + 0.02, h - 0.01}, {x, y, h - 0.01}},
        colour,
        {0, 1, 0}};
    // A single face with no back, so it is marked two-sided to show from either direction.
    cloth.two_sided = true;
    f.faces.push_back(std::move(cloth));
    s.solids.push_back(std::move(f));
}

void water(Scene& s, double x0, double y0, double x1, double y1, Rgba colour) {
    // A concrete rim 0.025 wider on every side, pushed first so the water rectangle lies on it.
    s.ground.push_back(ground_rect(x0 - 0.025, y0 - 0.025, x1 + 0.025, y1 + 0.025, palette::concrete()));
    s.ground.push_back(ground_rect(x0, y0, x1, y1, colour));
    // A lighter highlight strip over 10% to 50% of the width at 20% to 26% of the depth.
    s.ground.push_back(ground_rect(x0 + (x1 - x0) * 0.1, y0 + (y1 - y0) * 0.2, x0 + (x1 - x0) * 0.5,
                                   y0 + (y1 - y0) * 0.26, colour.mixed(palette::white(), 0.3f)));
}

} // namespace

// Paints one civic sprite chosen by its full name; any other name gets a plain white hall with a
// hip roof. Each branch lays its own lot colour first. r.rng must point to a generator.
Scene paint_civic(const std::string& name, const Request& r) {
    Rng& rng = *r.rng;
    Scene s;
    s.n = r.n;
    const int n = r.n;
    if (name == "civic/fire-station") {
        lot(s, n, palette::paving());
        // A gray apron in front of the hall, from y = 0.03 to the wall at 0.4.
        s.ground.push_back(ground_rect(0.2, 0.03, 1.5, 0.4, rgb(150, 150, 150)));
        Solid& b = block(s, 0.2, 0.4, 1.5, 1.6, 0, 2, kBrick, kBrick, palette::glass(), 0.18);
        // Three garage doors on wall 0, centred at 1/6, 1/2 and 5/6, each 0.24 of the wall wide
        // and 0.24 tall, with slats at 0.06, 0.12 and 0.18.
        for (int i = 0; i < 3; ++i) {
            Face& w = wall(b, 0);
            const double c = (i + 0.5) / 3;
            std::erase_if(w.details, [&](const Face& d) { return d.points[0].z < kStorey; });
            w.details.push_back(on_wall(w, c - 0.12, c + 0.12, 0, 0.24, rgb(200, 40, 36)));
            for (int k = 1; k < 4; ++k)
                w.details.push_back(
                    on_wall(w, c - 0.12, c + 0.12, k * 0.06 - 0.004, k * 0.06 + 0.004, rgb(160, 30, 28)));
        }
        sign(b, 0, 0.2, 0.8, kStorey + 0.02, kStorey + 0.07, palette::white());
        flat_roof(s, 0.2, 0.4, 1.5, 1.6, 2 * kStorey, rgb(130, 110, 100), rng, 2);
        // A four-storey block at the rear right corner with its own hip roof at 4 * kStorey; its
        // reference is not needed.
        block(s, 1.5, 1.1, 1.8, 1.6, 0, 4, kBrick, kBrick, palette::glass(), 0.15);
        hip(s, 1.5, 1.1, 1.8, 1.6, 4 * kStorey, 0.15, rgb(90, 90, 96));
        if (r.cars) add_parked_car(s, 1.7, 0.5, true, rng);
        tree_at(s, 0.3, 1.8, 0.1, rng);
    } else if (name == "civic/clinic" || name == "civic/hospital") {
        lot(s, n, palette::lawn());
        // The hospital gets a four-storey main block, a three-storey wing and a roof helipad; the
        // clinic gets a single two-storey block.
        const bool big = name == "civic/hospital";
        if (big) {
            s.ground.push_back(ground_rect(0.03, 0.03, 1.97, 0.35, palette::paving()));
            Solid& b =
                block(s, 0.25, 0.45, 1.75, 1.15, 0, 4, kWhiteWall, kWhiteWall, rgb(90, 130, 160), 0.14);
            add_door(b, 0, 0.5, 0.18, 0.24, rgb(90, 130, 160));
            // Red crosses on walls 0 and 3 of the top storey.
            cross_sign(b, 0, 0.8, 3 * kStorey + 0.15, 0.04);
            cross_sign(b, 3, 0.5, 3 * kStorey + 0.15, 0.04);
            // Each roof is set at its block's storey count times kStorey: 4 here, 3 for the wing.
            flat_roof(s, 0.25, 0.45, 1.75, 1.15, 4 * kStorey, rgb(170, 174, 178), rng, 1);
            Solid& wing =
                block(s, 0.25, 1.15, 0.95, 1.75, 0, 3, kWhiteWall, kWhiteWall, rgb(90, 130, 160), 0.14);
            cross_sign(wing, 3, 0.5, 2 * kStorey + 0.15, 0.04);
            flat_roof(s, 0.25, 1.15, 0.95, 1.75, 3 * kStorey, rgb(170, 174, 178), rng, 0);
            // Helipad on the main roof.
            Solid pad;
            pad.casts_shadow = false;
            pad.convex = false;
            // The pad disc is centred at (1.3, 0.8), inside the main block's roof. It is lifted
            // 0.005 above the roof, and the white H bars a further 0.001 so they lie above the
            // disc.
            pad.faces.push_back(ground_disc(1.3, 0.8, 0.2, 0.2, rgb(70, 130, 80), 4 * kStorey + 0.005));
            // Two uprights at x 1.22 to 1.25 and 1.35 to 1.38, joined by the crossbar below.
            pad.faces.push_back(ground_rect(1.22, 0.7, 1.25, 0.9, palette::white(), 4 * kStorey + 0.006));
            pad.faces.push_back(ground_rect(1.35, 0.7, 1.38, 0.9, palette::white(), 4 * kStorey + 0.006));
            pad.faces.push_back(ground_rect(1.22, 0.785, 1.38, 0.815, palette::white(), 4 * kStorey + 0.006));
            s.solids.push_back(std::move(pad));
            tree_at(s, 1.4, 1.5, 0.13, rng);
            // Cars stand on the front paving strip, at y = 0.18 within 0.03 to 0.35.
            if (r.cars)
                for (double x : {0.3, 1.0, 1.7})
                    add_parked_car(s, x, 0.18, false, rng);
        } else {
            s.ground.push_back(ground_rect(0.03, 0.03, 0.97, 0.25, palette::paving()));
            Solid& b = block(s, 0.2, 0.25, 0.8, 0.75, 0, 2, kWhiteWall, kWhiteWall, rgb(90, 130, 160), 0.15);
            add_door(b, 0, 0.5, 0.12, 0.22, rgb(90, 130, 160));
            cross_sign(b, 1, 0.5, kStorey + 0.15, 0.035);
            cross_sign(b, 2, 0.5, kStorey + 0.15, 0.035);
            flat_roof(s, 0.2, 0.25, 0.8, 0.75, 2 * kStorey, rgb(170, 174, 178), rng, 0);
            // The cross lies 0.005 above the flat roof at 2 * kStorey so it shows over it.
            flat_cross(s, 0.5, 0.5, 2 * kStorey + 0.005, 0.05, kRed);
            bush(s, 0.1, 0.85, 0.05, rgb(84, 146, 66));
            if (r.cars) add_parked_car(s, 0.88, 0.6, true, rng);
        }
    } else if (name == "civic/police-post") {
        lot(s, n, palette::paving());
        const Rgba wall_colour = rgb(170, 184, 204);
        Solid& b = block(s, 0.2, 0.22, 0.78, 0.72, 0, 2, wall_colour, wall_colour, palette::glass(), 0.15);
        add_door(b, 0, 0.5, 0.12, 0.22, rgb(40, 60, 110));
        // A blue band around all four walls, straddling the storey line by 0.02 on each side.
        for (int side = 0; side < 4; ++side)
            sign(b, side, 0.0, 1.0, kStorey - 0.02, kStorey + 0.02, rgb(40, 70, 150));
        flat_roof(s, 0.2, 0.22, 0.78, 0.72, 2 * kStorey, rgb(120, 130, 144), rng, 1);
        Solid light;
        // A small blue blob just above the roof, at the block's (0.3, 0.3) corner area.
        light.blobs.push_back({{0.3, 0.3, 2 * kStorey + 0.06}, 0.025, rgb(60, 120, 255), false});
        s.solids.push_back(std::move(light));
        // A fixed dark-blue sedan painted through add_car, which takes no rng and so draws nothing
        // from the stream.
        if (r.cars) add_car(s, 0.88, 0.45, true, CarModel::Sedan, rgb(30, 50, 110));
    } else if (name == "civic/school") {
        lot(s, n, palette::lawn());
        s.ground.push_back(ground_rect(0.15, 1.1, 1.2, 1.85, rgb(200, 150, 110)));
        // A white disc with a court-coloured disc 0.015 smaller over it leaves a white ring; the
        // thin rectangle after it is the centre line.
        s.ground.push_back(ground_disc(0.67, 1.47, 0.14, 0.14, palette::white()));
        s.ground.push_back(ground_disc(0.67, 1.47, 0.125, 0.125, rgb(200, 150, 110)));
        s.ground.push_back(ground_rect(0.665, 1.12, 0.675, 1.83, palette::white()));
        // The front block and the rear wing at x 1.35 to 1.8 form an L, each with its own gable.
        Solid& a = block(s, 0.15, 0.2, 1.8, 0.85, 0, 2, kBrick, kBrick, palette::glass(), 0.15);
        add_door(a, 0, 0.5, 0.16, 0.24, palette::door());
        gable(s, 0.15, 0.2, 1.8, 0.85, 2 * kStorey, 0.2, true, rgb(90, 90, 96), kBrick);
        block(s, 1.35, 0.85, 1.8, 1.7, 0, 2, kBrick, kBrick, palette::glass(), 0.15);
        gable(s, 1.35, 0.85, 1.8, 1.7, 2 * kStorey, 0.18, false, rgb(90, 90, 96), kBrick);
        flag(s, 0.1, 0.1, 0.6, rgb(40, 90, 200));
        if (r.cars) add_parked_car(s, 1.89, 0.5, true, rng);
        tree_at(s, 1.6, 1.85, 0.09, rng);
    } else if (name == "civic/park") {
        // Two crossing paths meet at a round plaza in the middle.
        lot(s, n, palette::lawn(), 0.01);
        s.ground.push_back(ground_rect(0.45, 0.01, 0.55, 0.99, rgb(214, 196, 156)));
        s.ground.push_back(ground_rect(0.01, 0.45, 0.99, 0.55, rgb(214, 196, 156)));
        s.ground.push_back(ground_disc(0.5, 0.5, 0.16, 0.16, rgb(214, 196, 156)));
        // A low basin 0.1 in radius, and over it a thin spout rising from 0.04 to 0.1.
        s.solids.push_back(frustum(0.5, 0.5, 0.1, 0.1, 0, 0.04, rgb(180, 180, 176), rgb(90, 160, 220), 20));
        s.solids.push_back(
            frustum(0.5, 0.5, 0.015, 0.01, 0.04, 0.1, rgb(180, 180, 176), rgb(180, 220, 255), 8));
        // Four trees of different sizes near the corners.
        for (auto [x, y, size] : {std::tuple{0.2, 0.2, 0.12}, std::tuple{0.8, 0.22, 0.1},
                                  std::tuple{0.22, 0.8, 0.11}, std::tuple{0.78, 0.78, 0.13}})
            tree_at(s, x, y, size, rng);
        for (auto [x, y] : {std::pair{0.38, 0.28}, std::pair{0.66, 0.7}})
            s.solids.push_back(
                box(x - 0.04, y - 0.012, x + 0.04, y + 0.012, 0, 0.03, rgb(130, 90, 60), rgb(150, 105, 70)));
        bush(s, 0.3, 0.62, 0.04, rgb(220, 110, 140));
        bush(s, 0.66, 0.36, 0.04, rgb(240, 210, 80));
    } else if (name == "civic/trading-post") {
        lot(s, n, rgb(196, 176, 140));
        const Rgba wood = rgb(170, 120, 74);
        Solid& hall = block(s, 0.3, 0.8, 1.5, 1.7, 0, 1, wood, wood, palette::glass(), 0.2);
        add_door(hall, 0, 0.5, 0.2, 0.24, rgb(90, 60, 36));
        gable(s, 0.3, 0.8, 1.5, 1.7, kStorey, 0.26, true, rgb(120, 70, 46), wood);
        // One roof colour for each of the four stalls below.
        const Rgba tops[] = {rgb(220, 60, 50), rgb(240, 190, 60), rgb(60, 140, 200), rgb(90, 170, 90)};
        for (int i = 0; i < 4; ++i) {
            // Stalls start at x = 0.25, 0.65, 1.05 and 1.45, each 0.25 wide, with an awning per
            // stall.
            const double x = 0.25 + i * 0.4;
            s.solids.push_back(box(x, 0.25, x + 0.25, 0.45, 0, 0.08, wood.scaled(0.9f), rgb(200, 170, 120)));
            awning(s, x, 0.25, x + 0.25, 0.45, 0, 0.2, 0.0, tops[i], palette::white());
        }
        // Five crates zigzagging 0.1 in x through k % 2 while stepping 0.14 along y.
        for (int k = 0; k < 5; ++k)
            s.solids.push_back(box(1.6 + (k % 2) * 0.1, 0.9 + k * 0.14, 1.68 + (k % 2) * 0.1, 0.98 + k * 0.14,
                                   0, 0.07, rgb(190, 150, 100), rgb(210, 175, 125)));
        if (r.cars) add_parked_car(s, 1.75, 0.4, true, rng);
    } else {
        // Any other public building: a plain white hall.
        lot(s, n, palette::paving());
        // A margin of a fifth of the footprint on each side; with n = 2 the hall spans 0.4 to 1.6.
        const double m = n * 0.2;
        Solid& b = block(s, m, m, n - m, n - m, 0, 2, kWhiteWall, kWhiteWall, palette::glass(), 0.16);
        add_door(b, 0, 0.5, 0.12, 0.22, palette::door());
        hip(s, m, m, n - m, n - m, 2 * kStorey, 0.2, rgb(90, 90, 96));
    }
    return s;
}

// Paints one utility sprite chosen by its full name; any other name gets a plain concrete block.
// r.rng must point to a generator.
Scene paint_utility(const std::string& name, const Request& r) {
    Rng& rng = *r.rng;
    Scene s;
    s.n = r.n;
    const int n = r.n;
    if (name == "utility/water-tower") {
        lot(s, n, palette::lawn());
        s.ground.push_back(ground_rect(0.2, 0.2, 0.8, 0.8, rgb(170, 166, 156)));
        // Four steel legs at (0.32 or 0.68, 0.32 or 0.68), plus a centre column, all reaching 0.7
        // where the tank starts.
        for (double x : {0.32, 0.68})
            for (double y : {0.32, 0.68})
                s.solids.push_back(box(x - 0.018, y - 0.018, x + 0.018, y + 0.018, 0, 0.7, palette::steel(),
                                       palette::steel()));
        s.solids.push_back(box(0.48, 0.48, 0.52, 0.52, 0, 0.7, palette::steel(), palette::steel()));
        s.solids.push_back(
            frustum(0.5, 0.5, 0.26, 0.26, 0.7, 1.0, rgb(80, 150, 210), rgb(100, 170, 220), 24));
        // The conical roof has a radius of 0.27, 0.01 wider than the tank, so it overhangs
        // slightly.
        s.solids.push_back(
            frustum(0.5, 0.5, 0.27, 0.02, 1.0, 1.12, rgb(60, 110, 170), rgb(60, 110, 170), 24));
        if (r.cars) add_parked_car(s, 0.1, 0.5, true, rng);
    } else if (name == "utility/pumping-station") {
        lot(s, n, palette::lawn());
        // The pond lies behind the station, from y = 1.2 to 1.85.
        water(s, 0.15, 1.2, 1.0, 1.85, rgb(60, 130, 200));
        Solid& b = block(s, 0.2, 0.25, 1.1, 0.95, 0, 2, kBrick, kBrick, palette::glass(), 0.16);
        add_door(b, 0, 0.5, 0.14, 0.24, palette::door());
        gable(s, 0.2, 0.25, 1.1, 0.95, 2 * kStorey, 0.2, true, rgb(90, 90, 96), kBrick);
        // A round tank whose top takes the water colour.
        s.solids.push_back(frustum(1.5, 0.6, 0.3, 0.3, 0, 0.45, rgb(200, 204, 210), rgb(80, 150, 210), 24));
        s.solids.push_back(box(1.1, 0.55, 1.22, 0.65, 0.1, 0.18, rgb(60, 130, 220), rgb(80, 150, 230)));
        s.solids.push_back(box(1.3, 1.0, 1.4, 1.7, 0.0, 0.08, rgb(60, 130, 220), rgb(80, 150, 230)));
        if (r.cars) add_parked_car(s, 1.7, 1.4, true, rng);
    } else if (name == "utility/sewer-pond") {
        lot(s, n, palette::lawn());
        water(s, 0.15, 0.15, 0.9, 1.85, rgb(112, 110, 70));
        water(s, 1.1, 0.15, 1.85, 1.2, rgb(104, 120, 76));
        Solid& b = block(s, 1.2, 1.4, 1.75, 1.8, 0, 1, palette::concrete(), palette::concrete(),
                         palette::glass(), 0.2);
        add_door(b, 3, 0.5, 0.1, 0.22, palette::door());
        flat_roof(s, 1.2, 1.4, 1.75, 1.8, kStorey, rgb(140, 140, 136), rng, 1);
        if (r.cars) add_parked_car(s, 1.5, 1.31, false, rng);
    } else if (name == "utility/treatment-plant") {
        lot(s, n, rgb(170, 168, 160));
        // Three round basins fill three corners; the fourth is left for the building at 1.1 to
        // 1.8.
        for (auto [x, y] : {std::pair{0.5, 0.5}, std::pair{1.35, 0.5}, std::pair{0.5, 1.35}}) {
            s.solids.push_back(frustum(x, y, 0.34, 0.34, 0, 0.12, palette::concrete(), rgb(90, 120, 96), 28));
            // A walkway across each basin at rim height, 0.12 to 0.15, painted without a shadow.
            Solid bridge =
                box(x - 0.3, y - 0.02, x + 0.3, y + 0.02, 0.12, 0.15, palette::steel(), palette::steel());
            bridge.casts_shadow = false;
            s.solids.push_back(std::move(bridge));
        }
        Solid& b = block(s, 1.1, 1.1, 1.8, 1.8, 0, 2, palette::concrete(), palette::concrete(),
                         palette::glass(), 0.16);
        add_door(b, 0, 0.5, 0.12, 0.22, palette::door());
        flat_roof(s, 1.1, 1.1, 1.8, 1.8, 2 * kStorey, rgb(140, 140, 136), rng, 2);
        if (r.cars) add_parked_car(s, 0.95, 1.9, false, rng);
    } else if (name == "utility/coal-power-plant") {
        lot(s, n, rgb(150, 146, 138));
        // e is the far edge, 0.15 inside the footprint.
        const double e = n - 0.15;
        Solid& hall =
            block(s, 0.2, 0.3, 1.5, 1.6, 0, 3, rgb(160, 120, 100), rgb(160, 120, 100), palette::glass(), 0.2);
        add_door(hall, 0, 0.5, 0.2, 0.3, rgb(110, 110, 116));
        gable(s, 0.2, 0.3, 1.5, 1.6, 3 * kStorey, 0.22, false, rgb(100, 100, 108), rgb(160, 120, 100));
        // A cooling tower: a waisted shell.
        const double cx = e - 0.6, cy = e - 0.6;
        // The tower narrows from 0.5 to 0.36 at height 0.6, then widens to 0.4 at the top, whose
        // dark colour shows the open mouth. With n = 3 it stands at (2.25, 2.25).
        s.solids.push_back(frustum(cx, cy, 0.5, 0.36, 0, 0.6, rgb(206, 204, 198), rgb(206, 204, 198), 28));
        s.solids.push_back(frustum(cx, cy, 0.36, 0.4, 0.6, 1.0, rgb(206, 204, 198), rgb(80, 80, 80), 28));
        // Two chimneys side by side at y = 0.45, the first taller.
        round_chimney(s, 1.75, 0.45, 0, 1.8, 0.08, rgb(170, 160, 150), true);
        round_chimney(s, 2.05, 0.45, 0, 1.6, 0.07, rgb(170, 160, 150), true);
        if (r.cars) add_parked_car(s, 2.5, 0.5, true, rng);
        Solid coal;
        // The coal heap is two dark blobs, one lifted 0.02.
        coal.blobs.push_back({{0.7, 2.3, 0.02}, 0.28, rgb(44, 44, 46)});
        coal.blobs.push_back({{1.1, 2.45, 0.0}, 0.22, rgb(50, 50, 52)});
        s.solids.push_back(std::move(coal));
        // Five boxes stepping +x and -y, each 0.12 taller than the one before.
        for (int k = 0; k < 5; ++k)
            s.solids.push_back(box(1.45 + k * 0.08, 1.7 - k * 0.05, 1.53 + k * 0.08, 1.76 - k * 0.05, 0,
                                   0.15 + k * 0.12, rgb(90, 94, 100), rgb(110, 114, 120)));
    } else if (name == "utility/solar-farm") {
        lot(s, n, rgb(176, 170, 150));
        // Five rows 0.35 apart, each with two panels starting at x0 = 0.1 and 1.02. Each panel is
        // 0.88 wide and 0.22 deep, tilted from z 0.03 at its front edge to 0.12 at its back.
        for (int row = 0; row < 5; ++row) {
            const double y = 0.15 + row * 0.35;
            for (double x0 : {0.1, 1.02}) {
                // Two legs per panel, at 0.1 and 0.76 in from x0, reaching 0.05 under the tilted
                // surface.
                s.solids.push_back(
                    box(x0 + 0.1, y + 0.1, x0 + 0.12, y + 0.12, 0, 0.05, palette::steel(), palette::steel()));
                s.solids.push_back(box(x0 + 0.76, y + 0.1, x0 + 0.78, y + 0.12, 0, 0.05, palette::steel(),
                                       palette::steel()));
                Solid panel;
                Face f = slanted(x0, y, x0 + 0.88, y + 0.22, 0.03, 0.12, rgb(40, 60, 120));
                // Five dividers at sixths of the width. They lie 0.001 above the panel at both
                // edges, so they follow its tilt.
                for (int c = 1; c < 6; ++c) {
                    const double x = x0 + 0.88 * c / 6;
                    f.details.push_back(Face{{{x - 0.003, y, 0.031},
                                              {x + 0.003, y, 0.031},
                                              {x + 0.003, y + 0.22, 0.121},
                                              {x - 0.003, y + 0.22, 0.121}},
                                             rgb(150, 170, 210),
                                             f.normal});
                }
                // A horizontal divider at y + 0.1 to 0.106. The panel there lies at about 0.0709
                // and 0.0734, so z values of 0.071 and 0.073 keep it on the surface.
                f.details.push_back(Face{{{x0, y + 0.1, 0.071},
                                          {x0 + 0.88, y + 0.1, 0.071},
                                          {x0 + 0.88, y + 0.106, 0.073},
                                          {x0, y + 0.106, 0.073}},
                                         rgb(150, 170, 210),
                                         f.normal});
                panel.faces.push_back(std::move(f));
                s.solids.push_back(std::move(panel));
            }
        }
    } else {
        lot(s, n, rgb(170, 168, 160));
        const double m = n * 0.2;
        // Two storeys, with the flat roof set at 2 * kStorey to match.
        block(s, m, m, n - m, n - m, 0, 2, palette::concrete(), palette::concrete(), palette::glass(), 0.16);
        flat_roof(s, m, m, n - m, n - m, 2 * kStorey, rgb(140, 140, 136), rng, 2);
    }
    return s;
}

} // namespace gen_sprites
