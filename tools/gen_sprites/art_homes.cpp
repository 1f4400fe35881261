// Residential buildings: warm walls, red roofs, gardens.
#include "tools/gen_sprites/art.h"
#include "tools/gen_sprites/kit.h"

namespace gen_sprites {

using namespace kit;

namespace {

// Wall colours for the homes below; kBrick is used only by the tower block and kSand by the
// duplex's small house and the garden flats.
const Rgba kCream = rgb(236, 214, 170), kPeach = rgb(232, 180, 140), kTerracotta = rgb(204, 120, 84),
           kBrick = rgb(176, 96, 70), kSand = rgb(226, 200, 150);

// A pitched-roof house: walls of `storeys`, windows, a door on its -y side, a chimney.
void house(Scene& s, double x0, double y0, double x1, double y1, int storeys, Rgba walls, Rgba roof,
           bool ridge_x, bool chimney_on) {
    // The block is kept by reference so the door on the next line is added to this house's walls
    // rather than to a copy.
    Solid& b = block(s, x0, y0, x1, y1, 0, storeys, walls, walls, palette::glass(), 0.17);
    add_door(b, 0, 0.5, 0.09, 0.2, palette::door());
    // The wall top is storeys × kStorey, so a 2-storey house puts its roof base at 2·kStorey; the
    // gable and chimney both start from this height so they sit on the walls.
    const double top = storeys * kStorey;
    gable(s, x0, y0, x1, y1, top, 0.2, ridge_x, roof, walls);
    // The chimney stands at 78% across and 62% up the footprint. For the cottage (0.2–0.74,
    // 0.3–0.72) that is x = 0.2 + 0.54·0.78 ≈ 0.621 and y = 0.3 + 0.42·0.62 ≈ 0.560, rising 0.26
    // above the roof base.
    if (chimney_on)
        chimney(s, x0 + (x1 - x0) * 0.78, y0 + (y1 - y0) * 0.62, top, top + 0.26, 0.035, rgb(150, 80, 60));
}

} // namespace

// Picks a layout by exact name match; any name not listed falls through to the tower-block branch
// at the end.
Scene paint_residential(const std::string& name, const Request& r) {
    // r.rng is dereferenced with no check, so every request must carry a generator, even for
    // layouts that draw nothing from it.
    Rng& rng = *r.rng;
    Scene s;
    s.n = r.n;
    if (name == "residential/cottage") {
        lot(s, 1, palette::lawn());
        s.ground.push_back(ground_rect(0.45, 0.03, 0.55, 0.3, palette::paving()));
        s.ground.push_back(ground_rect(0.8, 0.03, 0.97, 0.62, palette::paving().scaled(0.92f)));
        house(s, 0.2, 0.3, 0.74, 0.72, 1, kCream, palette::roof_red(), true, true);
        hedge(s, 0.05, 0.9, 0.75, 0.95);
        tree_at(s, 0.18, 0.8, 0.1, rng);
        bush(s, 0.3, 0.2, 0.05, rgb(90, 150, 70));
        bush(s, 0.62, 0.2, 0.045, rgb(210, 110, 140));
        if (r.cars) add_parked_car(s, 0.885, 0.3, true, rng);
    } else if (name == "residential/row-house") {
        lot(s, 1, palette::lawn());
        s.ground.push_back(ground_rect(0.03, 0.03, 0.97, 0.25, palette::paving()));
        const Rgba walls[] = {kTerracotta, kCream, kPeach};
        for (int i = 0; i < 3; ++i) {
            const double x0 = 0.08 + 0.28 * i;
            Solid& b = block(s, x0, 0.25, x0 + 0.28, 0.68, 0, 2, walls[i], walls[i], palette::glass(), 0.14);
            // Each door is tinted 30% toward the next house's wall colour through (i + 1) % 3, so
            // the last house (i = 2) takes terracotta from the first.
            add_door(b, 0, 0.3, 0.07, 0.2, palette::door().mixed(walls[(i + 1) % 3], 0.3f));
        }
        gable(s, 0.08, 0.25, 0.92, 0.68, 2 * kStorey, 0.18, true, palette::roof_red(), kTerracotta);
        for (int i = 0; i < 3; ++i)
            chimney(s, 0.22 + 0.28 * i, 0.5, 0.6, 0.82, 0.03, rgb(150, 80, 60));
        for (int i = 0; i < 3; ++i)
            bush(s, 0.2 + 0.3 * i, 0.84, 0.05, rgb(84, 146, 66));
        // The comma operator places both cars under the same r.cars test.
        if (r.cars) add_parked_car(s, 0.3, 0.13, false, rng), add_parked_car(s, 0.75, 0.13, false, rng);
    } else if (name == "residential/duplex-court") {
        lot(s, 2, palette::lawn());
        // Two crossing paving strips meet at 1.0 and split the 2×2 lot into quarters. Three
        // quarters get a house and the fourth gets trees.
        s.ground.push_back(ground_rect(0.9, 0.03, 1.1, 1.97, palette::paving()));
        s.ground.push_back(ground_rect(0.03, 0.9, 1.97, 1.1, palette::paving()));
        house(s, 0.2, 0.25, 0.8, 0.75, 2, kCream, palette::roof_red(), true, true);
        house(s, 1.2, 1.25, 1.8, 1.75, 2, kPeach, palette::roof_red(), false, true);
        house(s, 1.25, 0.2, 1.75, 0.72, 1, kSand, rgb(160, 64, 48), false, false);
        tree_at(s, 0.45, 1.5, 0.14, rng);
        tree_at(s, 0.25, 1.8, 0.1, rng);
        bush(s, 1.5, 0.85, 0.05, rgb(84, 146, 66));
        // Both cars sit at x = 1.0, on the strip that runs along y.
        if (r.cars) add_parked_car(s, 1.0, 0.4, true, rng), add_parked_car(s, 1.0, 1.5, true, rng);
    } else if (name == "residential/garden-flats") {
        lot(s, 2, palette::lawn());
        s.ground.push_back(ground_rect(0.03, 0.03, 1.97, 0.22, palette::paving()));
        // The two 4-storey blocks share the edge x = 1.25 and form an L. Block a has its door on
        // side 0 and block b on side 3.
        Solid& a = block(s, 0.2, 0.3, 1.25, 0.8, 0, 4, kSand, kSand, palette::glass(), 0.15);
        add_door(a, 0, 0.5, 0.1, 0.22, palette::door());
        Solid& b = block(s, 1.25, 0.3, 1.75, 1.6, 0, 4, kSand, kSand, palette::glass(), 0.15);
        add_door(b, 3, 0.2, 0.1, 0.22, palette::door());
        // The hip roofs start at 4·kStorey, which matches the 4-storey blocks beneath them.
        hip(s, 0.2, 0.3, 1.25, 0.8, 4 * kStorey, 0.22, palette::roof_red());
        hip(s, 1.25, 0.3, 1.75, 1.6, 4 * kStorey, 0.22, palette::roof_red());
        for (auto [x, y] : {std::pair{0.4, 1.2}, std::pair{0.8, 1.6}, std::pair{0.3, 1.75}})
            tree_at(s, x, y, 0.13, rng);
        // A pale disc with a flowering bush at its centre.
        s.ground.push_back(ground_disc(0.75, 1.2, 0.2, 0.2, rgb(200, 190, 170)));
        bush(s, 0.75, 1.2, 0.07, rgb(220, 120, 150));
        if (r.cars)
            for (double x : {0.3, 0.75, 1.6})
                add_parked_car(s, x, 0.12, false, rng);
    } else {
        // tower-block and any other home: a tall brick slab with a flat roof.
        const int n = r.n;
        lot(s, n, palette::lawn());
        s.ground.push_back(ground_rect(0.03, 0.03, n - 0.03, 0.6, palette::paving()));
        // The margin scales with the lot. For n = 3, m = 0.69, so the slab spans x 0.69–2.31 and y
        // 0.84–2.31; the extra 0.15 on y leaves room along the paved front.
        const double m = n * 0.23;
        Solid& t =
            block(s, m, m + 0.15, n - m, n - m, 0, n >= 3 ? 8 : 4, kBrick, kBrick, palette::glass(), 0.15);
        add_door(t, 0, 0.5, 0.16, 0.24, rgb(70, 60, 56));
        const double top = (n >= 3 ? 8 : 4) * kStorey;
        flat_roof(s, m, m + 0.15, n - m, n - m, top, rgb(150, 140, 132), rng, 3);
        // Parking is laid only when n ≥ 3, on the paved strip below the slab; r.cars is passed on
        // to decide whether cars fill it.
        if (n >= 3) parking(s, 0.1, 0.06, n - 0.1, 0.5, true, 7, r.cars, rng);
        for (auto [x, y] : {std::pair{0.3, n - 0.3}, std::pair{n - 0.3, n - 0.3}, std::pair{0.3, n * 0.5}})
            tree_at(s, x, y, 0.13, rng);
    }
    return s;
}

} // namespace gen_sprites
