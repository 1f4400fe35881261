#pragma once

#include "tools/gen_sprites/art.h"

#include <vector>

namespace gen_sprites {

// A centre line across a network piece, sampled densely enough on curves.
struct Path {
    std::vector<P3> points;
    double length() const;
};

// The centre lines of a piece: straight runs through the tile where two opposite sides connect, a
// quarter circle for a rounded elbow, and a run from each other connected side to the centre. With
// arms_only every connected side gets its own run ending `stop` short of the centre.
std::vector<Path> centre_paths(const Connections& c, double z, bool arms_only = false, double stop = 0.0);

// The part of the path between lengths s0 and s1.
Path sub_path(const Path& path, double s0, double s1);

// A strip along the path, offset sideways (positive to the path's left in the ground plane), of
// half width hw.
Face strip(const Path& path, double offset, double hw, Rgba colour);

// Dashes along the path: `period` apart, each `dash` long, starting at `phase`.
std::vector<Face> dashes(const Path& path, double offset, double hw, double period, double dash, double phase,
                         Rgba colour);

// The area a band of half width hw covers on the piece: strips along the centre lines, a square
// (or with `round` a disc) at the centre where arms meet or end.
std::vector<Face> band(const Connections& c, double z, double hw, Rgba colour, bool round_end);

int arm_count(const Connections& c);
bool is_rounded_elbow(const Connections& c);

} // namespace gen_sprites
