// Vehicles: cars, bus, truck and the subway train, heading +y in the right-hand lane; parked cars.
#include "tools/gen_sprites/art.h"
#include "tools/gen_sprites/geometry.h"

namespace gen_sprites {
namespace {

// Lane centre: right-hand traffic, so a vehicle heading +y keeps to the -x half of the road.
constexpr double kLane = 0.5 - 0.16;

// A box given by its centre, half sizes across and along the heading, and height range; the
// heading runs along +y (along_y) or +x.
Solid oriented_box(double cx, double cy, double half_across, double half_along, double z0, double z1,
                   bool along_y, Rgba wall, Rgba top) {
    // With along_y the across extent goes to x and the along extent to y; otherwise they swap. A
    // sedan at (0.34, 0.5) heading +y spans x 0.255..0.425 and y 0.29..0.71.
    if (along_y)
        return box(cx - half_across, cy - half_along, cx + half_across, cy + half_along, z0, z1, wall, top);
    return box(cx - half_along, cy - half_across, cx + half_along, cy + half_across, z0, z1, wall, top);
}

// Walls of an oriented box: front (the heading), back, and the two flanks.
int front_wall(bool along_y) {
    // Wall index facing the heading: 2 for +y, 1 for +x. This pairs with oriented_box's choice of
    // axis.
    return along_y ? 2 : 1;
}
int back_wall(bool along_y) {
    return along_y ? 0 : 3;
}

// Two pale headlights near the ends of the front wall and two red tail lights on the back wall.
// The pairs of numbers are fractions across the wall, and z0..z1 is the height band.
void lights(Solid& body, bool along_y, double z0, double z1) {
    Face& front = wall(body, front_wall(along_y));
    front.details.push_back(on_wall(front, 0.08, 0.26, z0, z1, rgb(255, 250, 215)));
    front.details.push_back(on_wall(front, 0.74, 0.92, z0, z1, rgb(255, 250, 215)));
    Face& back = wall(body, back_wall(along_y));
    back.details.push_back(on_wall(back, 0.08, 0.24, z0, z1, rgb(220, 40, 40)));
    back.details.push_back(on_wall(back, 0.76, 0.92, z0, z1, rgb(220, 40, 40)));
}

// One tyre per corner, at ±(half_across − 0.012) across and ±0.62·half_along along; for a sedan
// that is ±0.073 and ±0.130. Each tyre is a shadowless box 0.034 high, added to the scene rather
// than to the body.
void wheels(Scene& s, double cx, double cy, double half_across, double half_along, bool along_y) {
    const Rgba tyre = rgb(34, 34, 36);
    for (double a : {-1.0, 1.0})
        for (double b : {-0.62, 0.62}) {
            const double across = a * (half_across - 0.012), along = b * half_along;
            const double x = along_y ? cx + across : cx + along, y = along_y ? cy + along : cy + across;
            Solid w = box(x - 0.014, y - 0.024, x + 0.014, y + 0.024, 0, 0.034, tyre, tyre);
            w.casts_shadow = false;
            s.solids.push_back(std::move(w));
        }
}

// Glass all round the cabin: windscreen, rear window and side windows.
void cabin_glass(Solid& cabin, double z0, double z1) {
    const Rgba glass = rgb(52, 70, 90);
    // Each wall gets a dark pane over 0.08..0.92 of its width. A lighter patch (glass mixed 30%
    // toward white) covers 0.16..0.5 of the width, from the middle of the band up to 10% below its
    // top.
    for (int side = 0; side < 4; ++side) {
        Face& w = wall(cabin, side);
        w.details.push_back(on_wall(w, 0.08, 0.92, z0, z1, glass));
        w.details.push_back(on_wall(w, 0.16, 0.5, z0 + (z1 - z0) * 0.5, z1 - (z1 - z0) * 0.1,
                                    glass.mixed(palette::white(), 0.3f)));
    }
}

} // namespace

void add_car(Scene& s, double x, double y, bool along_y, CarModel model, Rgba colour) {
    // Sedan proportions are the defaults that the switch overrides. cabin_shift moves the cabin
    // along the heading, and a negative value moves it toward the back.
    double half_along = 0.21, half_across = 0.085, body_top = 0.085, cabin_top = 0.14, cabin_half = 0.11,
           cabin_shift = -0.02;
    switch (model) {
    case CarModel::Sedan:
        break;
    case CarModel::Pickup:
        half_along = 0.23, half_across = 0.09, body_top = 0.09, cabin_top = 0.15, cabin_half = 0.07,
        cabin_shift = 0.07;
        break;
    case CarModel::Minivan:
        half_along = 0.22, half_across = 0.09, body_top = 0.09, cabin_top = 0.175, cabin_half = 0.16,
        cabin_shift = -0.03;
        break;
    case CarModel::Sports:
        half_along = 0.21, half_across = 0.088, body_top = 0.065, cabin_top = 0.11, cabin_half = 0.08,
        cabin_shift = -0.01;
        break;
    }
    wheels(s, x, y, half_across, half_along, along_y);
    // The body starts at z 0.022, below the tyre tops at 0.034, so the tyres show beneath it.
    Solid body =
        oriented_box(x, y, half_across, half_along, 0.022, body_top, along_y, colour, colour.scaled(1.05f));
    // The lights band sits 0.03 to 0.01 below the body top, e.g. 0.055..0.075 for a sedan.
    lights(body, along_y, body_top - 0.03, body_top - 0.01);
    s.solids.push_back(std::move(body));
    // Only the coordinate along the heading shifts. A pickup's cab centre sits 0.07 ahead, so with
    // half length 0.07 the cab spans 0..0.14 ahead of the car's centre.
    const double ccx = along_y ? x : x + cabin_shift, ccy = along_y ? y + cabin_shift : y;
    Solid cabin = oriented_box(ccx, ccy, half_across - 0.012, cabin_half, body_top, cabin_top, along_y,
                               colour, colour.scaled(1.1f));
    cabin_glass(cabin, body_top + 0.006, cabin_top - 0.008);
    cabin.casts_shadow = false;
    s.solids.push_back(std::move(cabin));
    if (model == CarModel::Pickup) {
        // The open bed behind the cab.
        const double bx = along_y ? x : x - 0.1, by = along_y ? y - 0.1 : y;
        // The bed's centre is 0.1 behind the car's centre with half length 0.09, so it spans
        // 0.19..0.01 behind centre, clear of the cab. It is a 0.002-thick slab just under the body
        // top.
        Solid bed = oriented_box(bx, by, half_across - 0.015, 0.09, body_top - 0.004, body_top - 0.002,
                                 along_y, colour.scaled(0.5f), rgb(60, 50, 44));
        bed.casts_shadow = false;
        s.solids.push_back(std::move(bed));
    }
}

void add_parked_car(Scene& s, double x, double y, bool along_y, Rng& rng) {
    const Rgba colours[] = {rgb(200, 40, 40),   rgb(40, 90, 190), rgb(230, 230, 226), rgb(40, 40, 44),
                            rgb(150, 154, 160), rgb(40, 140, 90), rgb(230, 180, 40)};
    // Sedan fills two of the four entries and Sports none, so a parked car is never a sports car.
    const CarModel models[] = {CarModel::Sedan, CarModel::Minivan, CarModel::Pickup, CarModel::Sedan};
    add_car(s, x, y, along_y, models[rng.below(4)], colours[rng.below(7)]);
}

Scene paint_vehicle(const std::string& name, const Request&, bool under) {
    Scene s;
    s.under = under;
    if (name == "vehicles/sedan")
        add_car(s, kLane, 0.5, true, CarModel::Sedan, rgb(40, 96, 200));
    else if (name == "vehicles/pickup-truck")
        add_car(s, kLane, 0.5, true, CarModel::Pickup, rgb(196, 48, 40));
    else if (name == "vehicles/minivan")
        add_car(s, kLane, 0.5, true, CarModel::Minivan, rgb(226, 226, 220));
    else if (name == "vehicles/sportscar")
        add_car(s, kLane, 0.5, true, CarModel::Sports, rgb(250, 196, 30));
    else if (name == "vehicles/bus") {
        wheels(s, kLane, 0.5, 0.11, 0.4, true);
        // One box 0.82 long centred on the tile, with a white roof.
        Solid body =
            box(kLane - 0.11, 0.09, kLane + 0.11, 0.91, 0.03, 0.3, rgb(60, 150, 90), rgb(236, 236, 230));
        // On every wall: a white skirt along the bottom, a dark window band, and a lighter strip
        // inside the band over its first 60%.
        for (int side = 0; side < 4; ++side) {
            Face& w = wall(body, side);
            w.details.push_back(on_wall(w, 0.0, 1.0, 0.03, 0.1, rgb(236, 236, 230)));
            w.details.push_back(on_wall(w, 0.04, 0.96, 0.15, 0.26, rgb(50, 66, 84)));
            w.details.push_back(on_wall(w, 0.06, 0.6, 0.22, 0.25, rgb(120, 140, 160)));
        }
        lights(body, true, 0.06, 0.09);
        s.solids.push_back(std::move(body));
    } else if (name == "vehicles/truck") {
        wheels(s, kLane, 0.5, 0.11, 0.38, true);
        // The cab takes the front (toward +y), with its windscreen on wall 2. The cargo box behind
        // it is 0.005 wider on each side and 0.07 taller, leaving a 0.02 gap.
        Solid cab =
            box(kLane - 0.11, 0.66, kLane + 0.11, 0.88, 0.03, 0.27, rgb(200, 54, 44), rgb(214, 64, 52));
        Face& front = wall(cab, 2);
        front.details.push_back(on_wall(front, 0.1, 0.9, 0.15, 0.25, rgb(50, 66, 84)));
        lights(cab, true, 0.05, 0.08);
        s.solids.push_back(std::move(cab));
        Solid cargo =
            box(kLane - 0.115, 0.1, kLane + 0.115, 0.64, 0.04, 0.34, rgb(226, 226, 220), rgb(240, 240, 236));
        for (int side : {1, 3}) {
            Face& w = wall(cargo, side);
            w.details.push_back(on_wall(w, 0.1, 0.9, 0.14, 0.24, rgb(60, 110, 180)));
        }
        s.solids.push_back(std::move(cargo));
    } else if (name == "vehicles/subway-train") {
        // One car fills its tile, so a train of four tiles runs on without gaps; below ground its roof
        // is at the tunnel's ceiling.
        const double z0 = under ? -0.3 : 0.02, z1 = under ? -0.02 : 0.3;
        // Both variants are 0.28 tall and 0.26 wide across the lane.
        Solid car = box(kLane - 0.13, 0.0, kLane + 0.13, 1.0, z0, z1, rgb(210, 214, 220), rgb(170, 176, 184));
        for (int side = 0; side < 4; ++side) {
            Face& w = wall(car, side);
            w.details.push_back(on_wall(w, 0.0, 1.0, z0 + 0.03, z0 + 0.07, rgb(220, 60, 50)));
            w.details.push_back(on_wall(w, 0.05, 0.95, z0 + 0.13, z1 - 0.05, rgb(44, 58, 76)));
        }
        // A grey panel centred on each flank (walls 3 and 1), reaching from near the floor to near
        // the roof.
        Face& flank = wall(car, 3);
        flank.details.push_back(on_wall(flank, 0.44, 0.56, z0 + 0.02, z1 - 0.03, rgb(90, 96, 104)));
        Face& other = wall(car, 1);
        other.details.push_back(on_wall(other, 0.44, 0.56, z0 + 0.02, z1 - 0.03, rgb(90, 96, 104)));
        car.casts_shadow = !under;
        s.solids.push_back(std::move(car));
    }
    return s;
}

} // namespace gen_sprites
