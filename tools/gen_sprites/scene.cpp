/*
 * Renders a Scene into a Canvas as a projected view for one of four quarter turns. View rotates
 * ground coordinates about the footprint centre and maps them to pixels with the constants kA, kB,
 * kC, kD and kZ. render draws ground faces first, then soft shadows of solids that stand on the
 * ground, then the solids in an order worked out from their bounding boxes in view axes, and the
 * overlay last. Faces are shaded by their rotated normal against a fixed light and culled against
 * a fixed camera direction. image_size measures all four turns so that every view of a scene fits
 * one canvas height.
 */
#include "tools/gen_sprites/scene.h"

#include "tools/gen_sprites/geometry.h"
#include "tools/gen_sprites/hull.h"

#include <algorithm>
#include <cmath>

namespace gen_sprites {
namespace {

// Toward the light, in view axes (x, y, z): from the upper left of the screen and above, so tops are
// lightest, walls facing view +y mid and walls facing view +x darkest.
constexpr P3 kLight{-0.35, 0.55, 0.76};
// From a thing's top to its shadow's tip, per tile of height, in view axes.
constexpr double kShadowX = 0.30, kShadowY = -0.45;
// Toward the camera, in view axes: faces whose normal points away from it are hidden.
const P3 kCamera{kC, kA, (kB * kC + kD * kA) / kZ};

double dot(const P3& a, const P3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// n is the footprint size in tiles, and turns is the number of quarter turns applied before
// projection.
struct View {
    int n;
    int turns;
    double y0; // screen y of the ground's top corner

    // Each turn maps the offset from the centre (dx, dy) to (dy, -dx). With n 2, the point (2, 1)
    // has offset (1, 0) and becomes (1, 0) after one turn. Height is unchanged.
    P3 point(const P3& p) const {
        const double c = n * 0.5;
        double dx = p.x - c, dy = p.y - c;
        for (int i = 0; i < turns; ++i) {
            const double t = dx;
            dx = dy;
            dy = -t;
        }
        return {c + dx, c + dy, p.z};
    }
    // The same rotation without the centre shift, for normals and other directions.
    P3 direction(const P3& d) const {
        double dx = d.x, dy = d.y;
        for (int i = 0; i < turns; ++i) {
            const double t = dx;
            dx = dy;
            dy = -t;
        }
        return {dx, dy, d.z};
    }
    // The ground point (0, 0, 0) lands at screen y y0, and (0, n) lands at screen x 0. Height is
    // subtracted, so taller points sit higher on the image.
    Pt screen(const P3& v) const {
        return {kA * v.x - kC * v.y + kC * n, kB * v.x + kD * v.y - kZ * v.z + y0};
    }
    Pt project(const P3& p) const { return screen(point(p)); }
};

// The result ranges from 0.5 for faces turned away from the light up to 1.05 for faces facing it,
// so lit colours can exceed 1 until clamped. A zero normal is left unshaded.
float shade_for(const P3& view_normal) {
    const double len = std::sqrt(dot(view_normal, view_normal));
    if (len == 0) return 1.0f;
    const double lit = std::max(0.0, dot(view_normal, kLight) / len);
    return static_cast<float>(0.5 + 0.55 * lit);
}

// Alpha is left as it is.
Rgba clamped(Rgba c) {
    c.r = std::clamp(c.r, 0.0f, 1.0f);
    c.g = std::clamp(c.g, 0.0f, 1.0f);
    c.b = std::clamp(c.b, 0.0f, 1.0f);
    return c;
}

std::vector<Pt> projected(const View& view, const std::vector<P3>& points) {
    std::vector<Pt> out;
    out.reserve(points.size());
    for (const P3& p : points)
        out.push_back(view.project(p));
    return out;
}

bool visible(const View& view, const Face& face) {
    return face.two_sided || dot(view.direction(face.normal), kCamera) > 1e-9;
}

// Twice the signed area in the ground plane, by the shoelace sum with z ignored. Only its sign is
// used, to tell winding.
double signed_area(const std::vector<P3>& pts) {
    double a = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const P3& p = pts[i];
        const P3& q = pts[(i + 1) % pts.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return a;
}

// Details are drawn over the face and take the face's shading factor when they are lit themselves.
void draw_face(const View& view, const Face& face, Canvas& canvas) {
    const float k = face.lit ? shade_for(view.direction(face.normal)) : 1.0f;
    if (face.holes.empty()) {
        canvas.fill(projected(view, face.points), clamped(face.colour.scaled(k)));
    } else {
        // Holes are wound against the outline (in the ground plane) so the non-zero rule cuts them.
        std::vector<std::vector<Pt>> contours{projected(view, face.points)};
        const bool outer_positive = signed_area(face.points) > 0;
        for (const auto& hole : face.holes) {
            contours.push_back(projected(view, hole));
            if ((signed_area(hole) > 0) == outer_positive)
                std::reverse(contours.back().begin(), contours.back().end());
        }
        canvas.fill(contours, clamped(face.colour.scaled(k)));
    }
    for (const Face& d : face.details) {
        const float kd = d.lit ? k : 1.0f;
        canvas.fill(projected(view, d.points), clamped(d.colour.scaled(kd)));
    }
}

// Starts inverted, so the first add sets both corners. The radius widens the box for blob spheres.
struct Bounds {
    P3 lo{1e9, 1e9, 1e9};
    P3 hi{-1e9, -1e9, -1e9};
    void add(const P3& p, double r = 0) {
        lo = {std::min(lo.x, p.x - r), std::min(lo.y, p.y - r), std::min(lo.z, p.z - r)};
        hi = {std::max(hi.x, p.x + r), std::max(hi.y, p.y + r), std::max(hi.z, p.z + r)};
    }
};

// The box is in rotated view axes, not on screen, so before can compare it against the light and
// camera directions.
Bounds view_bounds(const View& view, const Solid& solid) {
    Bounds b;
    for (const Face& f : solid.faces)
        for (const P3& p : f.points)
            b.add(view.point(p));
    for (const Blob& blob : solid.blobs)
        b.add(view.point(blob.centre), blob.radius);
    return b;
}

// Whether everything of p lies before q along one axis: rays toward the camera leave p toward larger
// view x, view y and height, so p can be covered by q but never cover it.
bool before(const Bounds& p, const Bounds& q) {
    constexpr double eps = 1e-6;
    return p.hi.x <= q.lo.x + eps || p.hi.y <= q.lo.y + eps || p.hi.z <= q.lo.z + eps;
}

std::vector<std::size_t> draw_order(const std::vector<Bounds>& bounds) {
    const std::size_t n = bounds.size();
    std::vector<std::vector<std::size_t>> after(n);
    std::vector<int> pending(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            if (i != j && before(bounds[i], bounds[j]) && !before(bounds[j], bounds[i])) {
                after[i].push_back(j);
                ++pending[j];
            }
    // Twice the sum of the box centre's coordinates. Smaller values lie further from the camera
    // and are drawn first.
    auto depth = [&](std::size_t i) {
        const Bounds& b = bounds[i];
        return (b.lo.x + b.hi.x) + (b.lo.y + b.hi.y) + (b.lo.z + b.hi.z);
    };
    std::vector<std::size_t> order;
    std::vector<bool> done(n, false);
    while (order.size() < n) {
        // The frontmost-free solid with the smallest depth; a cycle is broken the same way.
        std::size_t pick = n;
        for (int pass = 0; pass < 2 && pick == n; ++pass)
            for (std::size_t i = 0; i < n; ++i)
                if (!done[i] && (pass == 1 || pending[i] == 0) && (pick == n || depth(i) < depth(pick)))
                    pick = i;
        // The second pass runs only when every remaining solid still waits on another, and it then
        // takes the shallowest one, so the loop always ends with each index once.
        done[pick] = true;
        order.push_back(pick);
        for (std::size_t j : after[pick])
            --pending[j];
    }
    return order;
}

// Keeps the part of a ground polygon (view axes) inside the footprint square.
std::vector<P3> clip_to_square(std::vector<P3> poly, double n) {
    auto clip = [](const std::vector<P3>& in, auto inside, auto cross) {
        std::vector<P3> out;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const P3& a = in[i];
            const P3& b = in[(i + 1) % in.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia) out.push_back(a);
            if (ia != ib) out.push_back(cross(a, b));
        }
        return out;
    };
    auto lerp = [](const P3& a, const P3& b, double t) {
        return P3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    };
    for (int axis = 0; axis < 2; ++axis)
        for (double limit : {0.0, n}) {
            const bool low = limit == 0.0;
            auto coord = [axis](const P3& p) { return axis == 0 ? p.x : p.y; };
            poly = clip(
                poly, [&](const P3& p) { return low ? coord(p) >= limit : coord(p) <= limit; },
                [&](const P3& a, const P3& b) {
                    // Called only when a and b lie on opposite sides of the limit, so the divisor
                    // is never zero.
                    return lerp(a, b, (limit - coord(a)) / (coord(b) - coord(a)));
                });
            if (poly.size() < 3) return {};
        }
    return poly;
}

// Draws a soft shadow: the polygon (view axes, on the ground) widened and narrowed about its centre
// in three faint layers.
void draw_shadow(const View& view, const std::vector<P3>& shape, Canvas& canvas) {
    if (shape.size() < 3) return;
    P3 centre{};
    for (const P3& p : shape)
        centre = {centre.x + p.x, centre.y + p.y, 0};
    centre = {centre.x / shape.size(), centre.y / shape.size(), 0};
    const Rgba tone = rgb(20, 30, 20, 0.11f);
    for (double grow : {0.06, 0.0, -0.06}) {
        std::vector<P3> layer;
        for (const P3& p : shape) {
            const double dx = p.x - centre.x, dy = p.y - centre.y;
            const double len = std::sqrt(dx * dx + dy * dy);
            const double k = len > 1e-9 ? std::max(0.0, (len + grow) / len) : 1.0;
            layer.push_back({centre.x + dx * k, centre.y + dy * k, 0});
        }
        layer = clip_to_square(layer, view.n);
        std::vector<Pt> screen;
        for (const P3& p : layer)
            screen.push_back(view.screen(p));
        canvas.fill(screen, tone);
    }
}

void draw_shadows(const View& view, const Solid& solid, const Bounds& b, Canvas& canvas) {
    // Only solids marked casts_shadow that reach above the ground and start no more than 0.05
    // above it get a shadow.
    if (!solid.casts_shadow || b.hi.z <= 0.0 || b.lo.z > 0.05) return;
    if (!solid.faces.empty()) {
        const double h = b.hi.z;
        std::vector<Pt> pts;
        for (double x : {b.lo.x, b.hi.x})
            for (double y : {b.lo.y, b.hi.y}) {
                pts.push_back({x, y});
                // The shadow is the hull of the box's ground corners and of those corners moved by
                // height times (kShadowX, kShadowY). A box 1 tall has its corners moved by (0.3,
                // -0.45).
                pts.push_back({x + kShadowX * h, y + kShadowY * h});
            }
        std::vector<P3> shape;
        for (const Pt& p : convex_hull(pts))
            shape.push_back({p.x, p.y, 0});
        draw_shadow(view, shape, canvas);
    }
    for (const Blob& blob : solid.blobs) {
        const P3 c = view.point(blob.centre);
        // A blob's shadow is a 16-sided ring of 0.9 times its radius, moved by the blob's own
        // height, and it is skipped for blobs at or below the ground.
        if (c.z <= 0) continue;
        std::vector<P3> shape;
        for (int i = 0; i < 16; ++i) {
            const double t = 2.0 * M_PI * i / 16;
            shape.push_back({c.x + kShadowX * c.z + blob.radius * 0.9 * std::cos(t),
                             c.y + kShadowY * c.z + blob.radius * 0.9 * std::sin(t), 0});
        }
        draw_shadow(view, shape, canvas);
    }
}

void draw_blob(const View& view, const Blob& blob, Canvas& canvas) {
    const Pt c = view.project(blob.centre);
    // Blob radius in pixels is the radius times 2 kC, the same measure image_size uses. Shaded
    // blobs are three nested ellipses, dark to light, each shifted toward the upper left.
    const double r = blob.radius * 2.0 * kC;
    if (!blob.shaded) {
        canvas.fill_circle(c, r, r, blob.colour);
        return;
    }
    canvas.fill_circle(c, r, r, clamped(blob.colour.scaled(0.62f)));
    canvas.fill_circle({c.x - r * 0.12, c.y - r * 0.14}, r * 0.84, r * 0.82,
                       clamped(blob.colour.scaled(0.86f)));
    canvas.fill_circle({c.x - r * 0.28, c.y - r * 0.32}, r * 0.46, r * 0.42,
                       clamped(blob.colour.scaled(1.12f)));
}

void draw_solid(const View& view, const Solid& solid, Canvas& canvas) {
    std::vector<const Face*> shown;
    for (const Face& f : solid.faces)
        if (visible(view, f)) shown.push_back(&f);
    // Hidden faces are dropped first, and the silhouette fill for convex solids uses only the
    // faces that remain.
    if (solid.convex && shown.size() > 1) {
        // The silhouette first, in the first face's tone, so that edges shared by two faces show no
        // background through their anti-aliased seam.
        std::vector<Pt> pts;
        for (const Face* f : shown)
            for (const P3& p : f->points)
                pts.push_back(view.project(p));
        const float k = shown[0]->lit ? shade_for(view.direction(shown[0]->normal)) : 1.0f;
        canvas.fill(convex_hull(pts), clamped(shown[0]->colour.scaled(k)));
    }
    for (const Face* f : shown)
        draw_face(view, *f, canvas);
    // Blobs are drawn after all faces, so they cover the solid's own faces.
    for (const Blob& b : solid.blobs)
        draw_blob(view, b, canvas);
}

View make_view(const Scene& scene, int turns, int height) {
    const double diamond = (kB + kD) * scene.n;
    // Places the ground's top corner so the ground diamond touches the canvas bottom, or for under
    // scenes so it sits at the top.
    return View{scene.n, turns, scene.under ? 0.0 : height - diamond};
}

} // namespace

// Width is kTileWidth per tile. Height spans every projected point and blob over all four turns,
// starting from the ground diamond itself, plus a pixel before rounding up. For a normal scene it
// is measured up from the diamond's bottom: with diamond 64 and lowest y -100 the height is 165.
// For under scenes it is measured down from the top corner.
ImageSize image_size(const Scene& scene) {
    const double diamond = (kB + kD) * scene.n;
    double lo = 0, hi = diamond; // screen y with the ground's top corner at 0
    for (int t = 0; t < 4; ++t) {
        const View view{scene.n, t, 0.0};
        auto add = [&](const P3& p, double r) {
            const double y = view.project(p).y;
            lo = std::min(lo, y - r);
            hi = std::max(hi, y + r);
        };
        auto add_face = [&](const Face& f) {
            for (const P3& p : f.points)
                add(p, 0);
            for (const Face& d : f.details)
                for (const P3& p : d.points)
                    add(p, 0);
        };
        for (const Face& f : scene.ground)
            add_face(f);
        for (const Face& f : scene.overlay)
            add_face(f);
        for (const Solid& s : scene.solids) {
            for (const Face& f : s.faces)
                add_face(f);
            for (const Blob& b : s.blobs)
                add(b.centre, b.radius * 2.0 * kC);
        }
    }
    const int height =
        scene.under ? static_cast<int>(std::ceil(hi + 1.0)) : static_cast<int>(std::ceil(diamond - lo + 1.0));
    return {static_cast<int>(kTileWidth) * scene.n, height};
}

void render(const Scene& scene, int turns, Canvas& canvas) {
    const View view = make_view(scene, turns, canvas.height());
    for (const Face& f : scene.ground)
        draw_face(view, f, canvas);
    std::vector<Bounds> bounds;
    bounds.reserve(scene.solids.size());
    for (const Solid& s : scene.solids)
        bounds.push_back(view_bounds(view, s));
    // Shadows go after the ground and before any solid so that solids cover them, and under scenes
    // get none.
    if (!scene.under)
        for (std::size_t i = 0; i < scene.solids.size(); ++i)
            draw_shadows(view, scene.solids[i], bounds[i], canvas);
    for (std::size_t i : draw_order(bounds))
        draw_solid(view, scene.solids[i], canvas);
    for (const Face& f : scene.overlay)
        draw_face(view, f, canvas);
}

} // namespace gen_sprites
