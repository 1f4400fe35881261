// Terrain decorations: grass, flowers, boulders and trees.
#include "tools/gen_sprites/art.h"
#include "tools/gen_sprites/geometry.h"

#include <cmath>

namespace gen_sprites {
namespace {

// A tuft of blades leaning every way, as thin upright triangles facing the camera.
Solid tuft(double x, double y, double h, Rgba colour, Rng& rng, int blades = 6) {
    // The tuft is marked non-convex and casts no shadow, since its blades are scattered,
    // paper-thin triangles.
    Solid s;
    s.convex = false;
    s.casts_shadow = false;
    for (int i = 0; i < blades; ++i) {
        // Lean runs from −0.5h to 0.5h and w is 0.12h. For h = 0.1, the base is about 0.024 across
        // along the diagonal and the tip may shift up to 0.05.
        const double lean = rng.uniform(-0.5, 0.5) * h, w = h * 0.12;
        // Each blade's base is jittered by up to ±0.02 so the blades do not share one root.
        const double ox = rng.uniform(-0.02, 0.02), oy = rng.uniform(-0.02, 0.02);
        // Blades lie in the plane across the view, so they face the camera at every turn.
        Face blade{
            {{x + ox - w, y + oy + w, 0}, {x + ox + w, y + oy - w, 0}, {x + ox + lean, y + oy - lean, h}},
            colour.scaled(static_cast<float>(rng.uniform(0.8, 1.15)))};
        // The blade is two-sided and unlit, so it shows its flat colour from either side.
        blade.two_sided = true;
        blade.lit = false;
        s.faces.push_back(std::move(blade));
    }
    return s;
}

// Two translucent discs are stacked: the outer one at 35% alpha and an inner one at 0.7r and 50%
// alpha, so the patch darkens toward its centre where they overlap.
void soft_patch(Scene& s, double x, double y, double r, Rgba colour) {
    s.ground.push_back(ground_disc(x, y, r, r, colour.with_alpha(0.35f)));
    s.ground.push_back(ground_disc(x, y, r * 0.7, r * 0.7, colour.with_alpha(0.5f)));
}

} // namespace

Scene paint_decoration(const std::string& name, const Request& r) {
    Rng& rng = *r.rng;
    Scene s;
    if (name == "decor/tall-grass") {
        // Positions stay within 0.15–0.85, keeping each patch and tuft inside the tile. All draws
        // come from one shared generator in a fixed order, so adding a draw here shifts every
        // later value.
        for (int i = 0; i < 18; ++i) {
            const double x = rng.uniform(0.15, 0.85), y = rng.uniform(0.15, 0.85);
            soft_patch(s, x, y, 0.08, rgb(80, 130, 56));
            s.solids.push_back(tuft(x, y, rng.uniform(0.08, 0.15), rgb(128, 172, 72), rng, 9));
        }
    } else if (name == "decor/wildflowers") {
        const Rgba petals[] = {rgb(236, 80, 90), rgb(250, 220, 70), rgb(250, 250, 245), rgb(170, 110, 220)};
        for (int i = 0; i < 16; ++i) {
            const double x = rng.uniform(0.15, 0.85), y = rng.uniform(0.15, 0.85);
            soft_patch(s, x, y, 0.07, rgb(90, 140, 60));
            Solid t = tuft(x, y, 0.07, rgb(110, 160, 70), rng, 6);
            // One colour is chosen from the four per clump, so all four blobs of a flower cluster
            // match.
            const Rgba petal = petals[rng.below(4)];
            for (int k = 0; k < 4; ++k)
                t.blobs.push_back({{x + rng.uniform(-0.035, 0.035), y + rng.uniform(-0.035, 0.035),
                                    rng.uniform(0.05, 0.08)},
                                   0.02,
                                   petal,
                                   false});
            s.solids.push_back(std::move(t));
        }
    } else if (name == "decor/boulder") {
        const Rgba stone = rgb(146, 142, 134);
        // The boulder is three overlapping blobs in slightly different shades, plus two pebbles
        // gathered into a second solid.
        Solid big;
        big.blobs.push_back({{0.44, 0.48, 0.1}, 0.19, stone});
        big.blobs.push_back({{0.6, 0.58, 0.06}, 0.13, stone.scaled(0.94f)});
        big.blobs.push_back({{0.4, 0.56, 0.16}, 0.09, stone.scaled(1.08f)});
        s.solids.push_back(std::move(big));
        Solid small;
        small.blobs.push_back({{0.24, 0.74, 0.04}, 0.07, stone.scaled(1.05f)});
        small.blobs.push_back({{0.76, 0.28, 0.03}, 0.05, stone.scaled(0.98f)});
        s.solids.push_back(std::move(small));
        for (int i = 0; i < 3; ++i)
            s.solids.push_back(
                tuft(rng.uniform(0.25, 0.75), rng.uniform(0.25, 0.75), 0.05, rgb(110, 150, 66), rng, 5));
    } else if (name == "decor/birch") {
        const Rgba bark = rgb(232, 228, 220), crown = rgb(132, 182, 78);
        for (auto [x, y, h, cr] : {std::tuple{0.42, 0.45, 0.42, 0.17}, std::tuple{0.66, 0.64, 0.3, 0.13}}) {
            Solid t = tree(x, y, h, cr, crown, bark);
            // An extra crown blob is set off-centre, 1.5 crown radii above the trunk height.
            t.blobs.push_back({{x + 0.05, y - 0.04, h + cr * 1.5}, cr * 0.7, crown.scaled(1.04f)});
            s.solids.push_back(std::move(t));
        }
    } else if (name == "decor/spruce") {
        const Rgba needles = rgb(46, 100, 62);
        // spruce returns several solids; each is moved into the scene.
        for (auto [x, y, h, rad] : {std::tuple{0.4, 0.42, 0.9, 0.2}, std::tuple{0.68, 0.66, 0.62, 0.15},
                                    std::tuple{0.3, 0.72, 0.45, 0.11}})
            for (Solid& part : spruce(x, y, h, rad, needles, palette::bark()))
                s.solids.push_back(std::move(part));
    }
    return s;
}

} // namespace gen_sprites
