#pragma once

#include <cstdint>
#include <vector>

namespace gen_sprites {

struct Pt {
    double x = 0;
    double y = 0;
};

// A colour with straight (not premultiplied) components in 0..1.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;

    Rgba scaled(float k) const { return {r * k, g * k, b * k, a}; }
    Rgba with_alpha(float alpha) const { return {r, g, b, alpha}; }
    Rgba mixed(const Rgba& o, float t) const {
        return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
    }
};

Rgba rgb(int r, int g, int b, float a = 1.0f);

// A picture of premultiplied float pixels. Polygons are filled by our own scanline rasteriser: each
// edge adds the signed area it covers in every pixel of its rows to an accumulation row, and a
// running sum along the row gives each pixel's exact coverage (non-zero rule, clamped to 1).
class Canvas {
public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    void fill(const std::vector<Pt>& polygon, const Rgba& colour);
    // Several contours filled as one shape (non-zero rule): a hole wound against its outline is cut out.
    void fill(const std::vector<std::vector<Pt>>& contours, const Rgba& colour);
    void fill_circle(Pt centre, double radius_x, double radius_y, const Rgba& colour);

    // Draws another canvas over this one with its top-left corner at (x, y) (integer offset).
    void draw(const Canvas& other, int x, int y);

    // Straight 8-bit RGBA bytes, rows top to bottom; fully transparent pixels are all zero.
    std::vector<std::uint8_t> rgba8() const;

    void set_pixel(int x, int y, const float premultiplied[4]) {
        float* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
        for (int k = 0; k < 4; ++k)
            p[k] = premultiplied[k];
    }
    // Premultiplied pixel (r, g, b, a) for inspection.
    const float* pixel(int x, int y) const {
        return &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    }

private:
    void add_edge(Pt p0, Pt p1, int origin_x, int origin_y, int span_w, int span_h);

    int width_;
    int height_;
    std::vector<float> pixels_;
    std::vector<float> accumulation_; // scratch of one fill, reused
};

} // namespace gen_sprites
