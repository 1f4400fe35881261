#pragma once

#include "tools/gen_sprites/art.h"

namespace gen_sprites::kit {

// One storey is three metres.
inline constexpr double kStorey = 0.3;

// A block of `storeys` floors with windows all round, standing at z0.
Solid& block(Scene& s, double x0, double y0, double x1, double y1, double z0, int storeys, Rgba wall,
             Rgba top, Rgba glass, double spacing = 0.16);
void gable(Scene& s, double x0, double y0, double x1, double y1, double z, double h, bool along_x, Rgba roof,
           Rgba wall);
void hip(Scene& s, double x0, double y0, double x1, double y1, double z, double h, Rgba roof);
void chimney(Scene& s, double x, double y, double z0, double z1, double half, Rgba colour);
void round_chimney(Scene& s, double x, double y, double z0, double z1, double r, Rgba colour, bool bands);
// A parapet and a few plant boxes on a flat roof.
void flat_roof(Scene& s, double x0, double y0, double x1, double y1, double z, Rgba colour, Rng& rng,
               int units = 2);
// The ground of the whole lot (a little inside its border).
void lot(Scene& s, int n, Rgba colour, double margin = 0.02);
void tree_at(Scene& s, double x, double y, double size, Rng& rng);
void bush(Scene& s, double x, double y, double r, Rgba colour);
void hedge(Scene& s, double x0, double y0, double x1, double y1);
// Parking bays in the rectangle, bays across its long side; with cars, cars in some bays.
void parking(Scene& s, double x0, double y0, double x1, double y1, bool bays_along_x, int bays, bool cars,
             Rng& rng);
// A sign board on wall `side` of a solid.
void sign(Solid& b, int side, double s0, double s1, double z0, double z1, Rgba colour);
// An awning sloping down from the wall on side `side` (0 -y, 1 +x, 2 +y, 3 -x) of the rectangle.
void awning(Scene& s, double x0, double y0, double x1, double y1, int side, double z, double depth, Rgba a,
            Rgba b);

} // namespace gen_sprites::kit
