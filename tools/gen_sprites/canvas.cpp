#include "tools/gen_sprites/canvas.h"

#include <algorithm>
#include <cmath>

namespace gen_sprites {

Rgba rgb(int r, int g, int b, float a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 0.0f) {}

// Adds the signed area that the edge p0 -> p1 covers to the accumulation rows. Coordinates are
// relative to the span's origin; the span is (span_w + 2) floats wide so an edge may write one cell
// past its right end.
void Canvas::add_edge(Pt p0, Pt p1, int origin_x, int origin_y, int span_w, int span_h) {
    double x0 = p0.x - origin_x, y0 = p0.y - origin_y, x1 = p1.x - origin_x, y1 = p1.y - origin_y;
    if (y0 == y1) return;
    double dir = 1.0;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0;
    }
    const double dxdy = (x1 - x0) / (y1 - y0);
    const int row_first = std::max(0, static_cast<int>(std::floor(y0)));
    const int row_end = std::min(span_h, static_cast<int>(std::ceil(y1)));
    const std::size_t stride = static_cast<std::size_t>(span_w) + 2;
    for (int row = row_first; row < row_end; ++row) {
        const double top = std::max(static_cast<double>(row), y0);
        const double bottom = std::min(static_cast<double>(row + 1), y1);
        if (bottom <= top) continue;
        const double d = (bottom - top) * dir;
        // x where the edge enters and leaves this row's band, clamped into the span.
        double xa = std::clamp(x0 + (top - y0) * dxdy, 0.0, static_cast<double>(span_w));
        double xb = std::clamp(x0 + (bottom - y0) * dxdy, 0.0, static_cast<double>(span_w));
        if (xa > xb) std::swap(xa, xb);
        float* acc = &accumulation_[static_cast<std::size_t>(row) * stride];
        const int ia = static_cast<int>(std::floor(xa));
        const int ib = static_cast<int>(std::ceil(xb));
        if (ib <= ia + 1) {
            // The edge stays within one pixel column: that pixel gets the part of the band right of
            // the edge, the next one the rest.
            const double mid = 0.5 * (xa + xb) - ia;
            acc[ia] += static_cast<float>(d * (1.0 - mid));
            acc[ia + 1] += static_cast<float>(d * mid);
            continue;
        }
        // The edge crosses several columns: the covered area grows linearly between xa and xb.
        const double inv = 1.0 / (xb - xa);
        const double fa = xa - ia;       // part of the first column left of the edge
        const double fb = xb - (ib - 1); // part of the last column left of the edge's end
        const double first = 0.5 * inv * (1.0 - fa) * (1.0 - fa);
        const double last = 0.5 * inv * fb * fb;
        acc[ia] += static_cast<float>(d * first);
        double done = first;
        if (ib == ia + 2) {
            acc[ia + 1] += static_cast<float>(d * (1.0 - first - last));
        } else {
            const double second = inv * (1.5 - fa) - first;
            acc[ia + 1] += static_cast<float>(d * second);
            done += second;
            for (int i = ia + 2; i < ib - 1; ++i) {
                acc[i] += static_cast<float>(d * inv);
                done += inv;
            }
            acc[ib - 1] += static_cast<float>(d * (1.0 - done - last));
        }
        acc[ib] += static_cast<float>(d * last);
    }
}

void Canvas::fill(const std::vector<Pt>& polygon, const Rgba& colour) {
    fill(std::vector<std::vector<Pt>>{polygon}, colour);
}

void Canvas::fill(const std::vector<std::vector<Pt>>& contours, const Rgba& colour) {
    if (contours.empty() || contours[0].size() < 3 || colour.a <= 0.0f) return;
    double min_x = contours[0][0].x, max_x = min_x, min_y = contours[0][0].y, max_y = min_y;
    for (const auto& polygon : contours)
        for (const Pt& p : polygon) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
    const int ox = std::max(0, static_cast<int>(std::floor(min_x)));
    const int oy = std::max(0, static_cast<int>(std::floor(min_y)));
    const int ex = std::min(width_, static_cast<int>(std::ceil(max_x)) + 1);
    const int ey = std::min(height_, static_cast<int>(std::ceil(max_y)) + 1);
    if (ex <= ox || ey <= oy) return;
    const int span_w = ex - ox, span_h = ey - oy;
    const std::size_t stride = static_cast<std::size_t>(span_w) + 2;
    accumulation_.assign(stride * span_h, 0.0f);
    // Parts of the polygon left of the canvas count as covering its first column (the edge is
    // clamped there), parts right of it are cut off: the running sum only reads span_w cells.
    for (const auto& polygon : contours)
        for (std::size_t i = 0; i < polygon.size(); ++i)
            add_edge(polygon[i], polygon[(i + 1) % polygon.size()], ox, oy, span_w, span_h);
    const float pr = colour.r * colour.a, pg = colour.g * colour.a, pb = colour.b * colour.a;
    for (int row = 0; row < span_h; ++row) {
        const float* acc = &accumulation_[static_cast<std::size_t>(row) * stride];
        float* out = &pixels_[(static_cast<std::size_t>(oy + row) * width_ + ox) * 4];
        float sum = 0.0f;
        for (int i = 0; i < span_w; ++i, out += 4) {
            sum += acc[i];
            const float cover = std::min(1.0f, std::fabs(sum));
            if (cover <= 0.0f) continue;
            const float k = 1.0f - cover * colour.a;
            out[0] = pr * cover + out[0] * k;
            out[1] = pg * cover + out[1] * k;
            out[2] = pb * cover + out[2] * k;
            out[3] = colour.a * cover + out[3] * k;
        }
    }
}

void Canvas::fill_circle(Pt centre, double radius_x, double radius_y, const Rgba& colour) {
    const double r = std::max(radius_x, radius_y);
    const int n = std::clamp(static_cast<int>(r * 1.2), 12, 64);
    std::vector<Pt> poly;
    poly.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * i / n;
        poly.push_back({centre.x + radius_x * std::cos(t), centre.y + radius_y * std::sin(t)});
    }
    fill(poly, colour);
}

void Canvas::draw(const Canvas& other, int x, int y) {
    for (int row = 0; row < other.height_; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= height_) continue;
        for (int col = 0; col < other.width_; ++col) {
            const int tx = x + col;
            if (tx < 0 || tx >= width_) continue;
            const float* s = other.pixel(col, row);
            if (s[3] <= 0.0f) continue;
            float* d = &pixels_[(static_cast<std::size_t>(ty) * width_ + tx) * 4];
            const float k = 1.0f - s[3];
            for (int c = 0; c < 4; ++c)
                d[c] = s[c] + d[c] * k;
        }
    }
}

std::vector<std::uint8_t> Canvas::rgba8() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4, 0);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        const float a = std::min(1.0f, pixels_[i + 3]);
        const int a8 = static_cast<int>(a * 255.0f + 0.5f);
        if (a8 == 0) continue;
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(pixels_[i + c] / pixels_[i + 3], 0.0f, 1.0f);
            out[i + c] = static_cast<std::uint8_t>(v * 255.0f + 0.5f);
        }
        out[i + 3] = static_cast<std::uint8_t>(a8);
    }
    return out;
}

} // namespace gen_sprites
