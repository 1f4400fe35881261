// Markers the world view tints: pure white shapes on the ground (the deletion cross is red).
#include "tools/gen_sprites/art.h"

namespace gen_sprites {
namespace {

Face square_ring(double outer, double inner, Rgba colour) {
    Face f = ground_rect(outer, outer, 1 - outer, 1 - outer, colour);
    f.holes.push_back(ground_rect(inner, inner, 1 - inner, 1 - inner, colour).points);
    return f;
}

} // namespace

Scene paint_marker(const std::string& name, const Request&) {
    const Rgba white = palette::white();
    Scene s;
    if (name == "solid-white-square") {
        s.overlay.push_back(ground_rect(0, 0, 1, 1, white));
    } else if (name == "cursor") {
        s.overlay.push_back(square_ring(0.0, 0.05, white));
    } else if (name == "midzone") {
        s.overlay.push_back(ground_rect(0.1, 0.1, 0.9, 0.9, white));
    } else if (name == "deletion") {
        const Rgba rim = rgb(120, 10, 10), red = rgb(226, 36, 36);
        for (auto [colour, w] : {std::pair{rim, 0.1}, std::pair{red, 0.07}}) {
            s.overlay.push_back(ground_poly({{0.15 - w * 0.7, 0.15 + w * 0.7, 0},
                                             {0.15 + w * 0.7, 0.15 - w * 0.7, 0},
                                             {0.85 + w * 0.7, 0.85 - w * 0.7, 0},
                                             {0.85 - w * 0.7, 0.85 + w * 0.7, 0}},
                                            colour));
            s.overlay.push_back(ground_poly({{0.85 - w * 0.7, 0.15 - w * 0.7, 0},
                                             {0.85 + w * 0.7, 0.15 + w * 0.7, 0},
                                             {0.15 + w * 0.7, 0.85 + w * 0.7, 0},
                                             {0.15 - w * 0.7, 0.85 - w * 0.7, 0}},
                                            colour));
        }
    } else if (name == "path-end") {
        Face ring = ground_disc(0.5, 0.5, 0.2, 0.2, white, 0, 40);
        ring.holes.push_back(ground_disc(0.5, 0.5, 0.13, 0.13, white, 0, 40).points);
        s.overlay.push_back(std::move(ring));
        s.overlay.push_back(ground_disc(0.5, 0.5, 0.06, 0.06, white, 0, 24));
    } else if (name == "interactivity/edge") {
        // The -y side of the tile.
        s.overlay.push_back(ground_rect(0, 0, 1, 0.06, white));
    } else if (name == "interactivity/path-line") {
        // From the centre out through the -x side.
        s.overlay.push_back(ground_rect(0, 0.46, 0.5, 0.54, white));
        s.overlay.push_back(ground_disc(0.5, 0.5, 0.04, 0.04, white, 0, 20));
    } else if (name == "interactivity/frontage-arrow") {
        // An arrow through the -x side, pointing out of the tile.
        s.overlay.push_back(ground_rect(0.16, 0.465, 0.36, 0.535, white));
        s.overlay.push_back(ground_poly({{0.2, 0.38, 0}, {0.2, 0.62, 0}, {0.03, 0.5, 0}}, white));
    }
    // "nothing" and unknown markers stay empty: the ground shows through.
    return s;
}

} // namespace gen_sprites
