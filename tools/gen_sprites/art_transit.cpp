// Transit buildings: the bus stop, the parking lot and the metro station (above and below ground).
#include "tools/gen_sprites/art.h"
#include "tools/gen_sprites/geometry.h"
#include "tools/gen_sprites/kit.h"
#include "tools/gen_sprites/paths.h"

namespace gen_sprites {

using namespace kit;

// The under flag changes only the metro station, which has separate above-ground and below-ground
// art; every other name ignores it. r.rng must be set.
Scene paint_transit(const std::string& name, const Request& r, bool under) {
    Rng& rng = *r.rng;
    Scene s;
    s.n = r.n;
    if (name == "roads/bus-stop") {
        // The stop sits on a straight road running along x.
        Connections c;
        c.west = c.east = true;
        add_road(s, c);
        // A bay painted on the lane and a glass shelter on the -y walk.
        s.ground.push_back(ground_rect(0.2, 0.23, 0.8, 0.245, rgb(240, 200, 60)));
        const Rgba frame = rgb(60, 70, 84);
        // The roof slab spans y 0.08–0.19 at height 0.22–0.24; the back pane, posts and bench
        // below fit under that same footprint.
        Solid roof = box(0.3, 0.08, 0.7, 0.19, 0.22, 0.24, frame, rgb(90, 140, 190));
        roof.casts_shadow = false;
        s.solids.push_back(std::move(roof));
        // The back pane is translucent at 80% alpha.
        Solid back = box(0.3, 0.08, 0.7, 0.095, 0.02, 0.22, rgb(150, 200, 230).with_alpha(0.8f), frame);
        s.solids.push_back(std::move(back));
        // Posts at x 0.3 and 0.69 are 0.01 wide, so their outer faces line up with the roof's ends
        // at 0.3 and 0.7.
        for (double x : {0.3, 0.69})
            s.solids.push_back(box(x, 0.08, x + 0.01, 0.19, 0, 0.22, frame, frame));
        s.solids.push_back(box(0.36, 0.1, 0.64, 0.13, 0.05, 0.07, rgb(120, 90, 60), rgb(140, 105, 70)));
        s.solids.push_back(box(0.76, 0.15, 0.775, 0.165, 0, 0.3, frame, frame));
        Solid plate = box(0.74, 0.15, 0.795, 0.165, 0.25, 0.32, rgb(40, 120, 200), rgb(40, 120, 200));
        s.solids.push_back(std::move(plate));
    } else if (name == "roads/parking-lot") {
        s.ground.push_back(ground_rect(0.02, 0.02, 0.98, 0.98, rgb(170, 170, 164)));
        // The lower row of bays is filled by parking itself when r.cars is set. The upper row is
        // laid empty and filled below.
        parking(s, 0.06, 0.06, 0.94, 0.46, true, 4, r.cars, rng);
        parking(s, 0.06, 0.54, 0.94, 0.94, true, 4, false, rng);
        if (r.cars)
            for (int i = 0; i < 4; ++i)
                if (rng.below(3) != 0) add_parked_car(s, 0.06 + 0.88 * (i + 0.5) / 4, 0.76, true, rng);
        s.ground.push_back(ground_rect(0.45, 0.47, 0.55, 0.53, rgb(236, 236, 228)));
    } else if (name == "subway/metro-station" && under) {
        s.under = true;
        // The rails under the station are the subway network's own, drawn first in whichever
        // direction they run: the station adds what fits beside them in both directions, an island
        // with its stairs between the tracks and columns in the corners.
        const double z = -3.0 * kMetre;
        // The island top is at z + 0.1. The yellow border detail sits at z + 0.1005 and the inset
        // at z + 0.101, so each layer lies above the one beneath it and a 0.015 yellow margin
        // stays visible.
        Solid island = box(0.43, 0.43, 0.57, 0.57, z, z + 0.1, rgb(190, 186, 176), rgb(214, 210, 200));
        island.faces[0].details.push_back(ground_rect(0.43, 0.43, 0.57, 0.57, rgb(240, 200, 60), z + 0.1005));
        island.faces[0].details.push_back(
            ground_rect(0.445, 0.445, 0.555, 0.555, rgb(214, 210, 200), z + 0.101));
        s.solids.push_back(std::move(island));
        // The stair shaft rises from the island top to 0.02 below the surface.
        s.solids.push_back(
            box(0.465, 0.465, 0.535, 0.535, z + 0.1, -0.02, rgb(150, 150, 146), rgb(120, 120, 116)));
        for (double x : {0.13, 0.83})
            for (double y : {0.13, 0.83})
                s.solids.push_back(
                    box(x, y, x + 0.04, y + 0.04, z, -0.02, rgb(176, 172, 164), rgb(176, 172, 164)));
    } else if (name == "subway/metro-station") {
        // Six lines at 0.157 spacing sit at y 0.03 through 0.815.
        s.ground.push_back(ground_rect(0.03, 0.03, 0.97, 0.97, palette::paving()));
        for (int k = 0; k < 6; ++k)
            s.ground.push_back(
                ground_rect(0.03, 0.03 + k * 0.157, 0.97, 0.035 + k * 0.157, rgb(176, 172, 162)));
        // Stairs going down, under a glass canopy.
        s.ground.push_back(ground_rect(0.3, 0.35, 0.6, 0.75, rgb(60, 60, 64)));
        // Six step edges, 0.065 apart, run from y 0.36 to 0.685 inside the dark stairwell.
        for (int k = 0; k < 6; ++k)
            s.ground.push_back(ground_rect(0.3, 0.36 + k * 0.065, 0.6, 0.38 + k * 0.065, rgb(120, 120, 124)));
        const Rgba frame = rgb(70, 80, 96);
        // Four posts stand at the stairwell corners and hold the canopy at 0.26–0.29.
        for (double x : {0.28, 0.6})
            for (double y : {0.33, 0.75})
                s.solids.push_back(box(x, y, x + 0.02, y + 0.02, 0, 0.26, frame, frame));
        Solid canopy = box(0.26, 0.31, 0.64, 0.79, 0.26, 0.29, frame, rgb(150, 200, 230));
        s.solids.push_back(std::move(canopy));
        // The "M" sign on a post.
        s.solids.push_back(box(0.75, 0.2, 0.765, 0.215, 0, 0.4, frame, frame));
        Solid plate = box(0.71, 0.2, 0.805, 0.215, 0.36, 0.46, rgb(220, 40, 40), rgb(220, 40, 40));
        // The M is drawn on walls 0 and 2 of the plate. Its four patches lie within the plate's
        // height of 0.36–0.46.
        for (int side : {0, 2}) {
            Face& w = wall(plate, side);
            w.details.push_back(on_wall(w, 0.2, 0.3, 0.375, 0.445, palette::white()));
            w.details.push_back(on_wall(w, 0.7, 0.8, 0.375, 0.445, palette::white()));
            w.details.push_back(on_wall(w, 0.3, 0.5, 0.41, 0.445, palette::white()));
            w.details.push_back(on_wall(w, 0.5, 0.7, 0.41, 0.445, palette::white()));
        }
        s.solids.push_back(std::move(plate));
        tree_at(s, 0.2, 0.85, 0.09, rng);
        bush(s, 0.82, 0.8, 0.05, rgb(84, 146, 66));
    }
    return s;
}

} // namespace gen_sprites
