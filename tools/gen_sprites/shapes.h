#pragma once

#include "tools/gen_sprites/scene.h"

namespace gen_sprites {

// Builders of the solids and flat pieces the art is made of. All coordinates are in the object's
// frame (tiles; heights in tiles, kMetre converts metres).

// A box with four walls and a top; wall i faces -y, +x, +y, -x for i = 0..3 (faces[1 + i]).
Solid box(double x0, double y0, double x1, double y1, double z0, double z1, Rgba wall, Rgba top);

// Wall i of a box (0 -y, 1 +x, 2 +y, 3 -x).
Face& wall(Solid& box, int side);

// A rectangle on a vertical wall, given as fractions s0..s1 along it (left to right as seen from
// outside) and heights z0..z1.
Face on_wall(const Face& wall, double s0, double s1, double z0, double z1, Rgba colour);

// Rows of windows on every wall of a box: one row per storey from z0, storey tall, columns spaced
// about `spacing` tiles apart; the glass gets a lighter upper pane.
void add_windows(Solid& box, double z0, int storeys, double storey, double spacing, Rgba glass,
                 double width = 0.45, double height = 0.5);
// A door centred at fraction s on wall `side`.
void add_door(Solid& box, int side, double s, double width, double height, Rgba colour);

// A gable roof over the rectangle at height z, ridge along x (along_x) or y, rising h; the
// overhang widens the slopes past the walls.
std::vector<Solid> gable_roof(double x0, double y0, double x1, double y1, double z, double h, bool along_x,
                              Rgba roof, Rgba gable, double overhang = 0.02);
// A hipped roof: four slopes meeting in a ridge (or a point when square).
Solid hip_roof(double x0, double y0, double x1, double y1, double z, double h, Rgba roof,
               double overhang = 0.02);

// A vertical frustum (cylinder when r0 == r1, cone when r1 == 0) around (cx, cy).
Solid frustum(double cx, double cy, double r0, double r1, double z0, double z1, Rgba side, Rgba top,
              int segments = 20);

// Flat pieces on the ground (z may lift them slightly), unlit.
Face ground_rect(double x0, double y0, double x1, double y1, Rgba colour, double z = 0);
Face ground_poly(std::vector<P3> points, Rgba colour);
Face ground_disc(double cx, double cy, double rx, double ry, Rgba colour, double z = 0, int segments = 28);

// A sloped flat panel (solar panels, awnings): the rectangle's low edge at z0 along its -y side
// rising to z1 at its +y side; two-sided.
Face slanted(double x0, double y0, double x1, double y1, double z0, double z1, Rgba colour);

// A round crown (tree, bush) on a trunk.
Solid tree(double x, double y, double trunk_h, double crown_r, Rgba crown, Rgba trunk);
std::vector<Solid> spruce(double x, double y, double height, double radius, Rgba needles, Rgba trunk);

} // namespace gen_sprites
