#pragma once

#include "tools/gen_sprites/canvas.h"

#include <utility>
#include <vector>

namespace gen_sprites {

// A point in the object's own frame: x and y in tiles across the footprint [0, n] x [0, n], z in
// tiles upwards (negative below ground). After n camera turns the object's +x shows as view -y.
struct P3 {
    double x = 0, y = 0, z = 0;
};

// One flat polygon. Faces of solids carry their outward normal: a face turned away from the camera
// is not drawn, and the light shades the colour by the normal. Details (windows, doors, signs) lie
// on the face and are drawn right after it when it is drawn.
struct Face {
    Face() = default;
    Face(std::vector<P3> points_, Rgba colour_, P3 normal_ = {0, 0, 1}, bool lit_ = true)
        : points(std::move(points_)), colour(colour_), normal(normal_), lit(lit_) {}

    std::vector<P3> points;
    Rgba colour;
    P3 normal{0, 0, 1};
    bool lit = true;
    bool two_sided = false;
    std::vector<Face> details;
    std::vector<std::vector<P3>> holes; // cut out of the polygon (rings, outlines)
};

// A round shape drawn as a disc on the screen (tree crowns, bushes, lamps): centre and radius in tiles.
struct Blob {
    P3 centre;
    double radius = 0;
    Rgba colour;
    bool shaded = true; // a darker rim below and a lit cap toward the light
};

// A convex thing that stands on the ground or hangs below it. Solids are drawn back to front by
// their bounds; a solid's visible faces never overlap each other.
struct Solid {
    std::vector<Face> faces;
    std::vector<Blob> blobs;
    bool casts_shadow = true;
    bool convex = true; // its silhouette is filled first; false for loose clusters (grass, flowers)
};

struct Scene {
    int n = 1;                 // footprint in tiles
    bool under = false;        // hangs from the footprint's top corner instead of standing on its bottom
    std::vector<Face> ground;  // flat things on the ground, drawn first in order
    std::vector<Solid> solids; // sorted back to front
    std::vector<Face> overlay; // drawn last in order, unlit (markers)
};

// Image size for the scene: width 256 n, height from the ground diamond plus whatever rises above it
// (or hangs below it) in any of the four turns.
struct ImageSize {
    int width = 0;
    int height = 0;
};
ImageSize image_size(const Scene& scene);

// Draws the scene after `turns` camera turns into a canvas of image_size(scene).
void render(const Scene& scene, int turns, Canvas& canvas);

} // namespace gen_sprites
