/*
 * Computes, for a translucent fill colour in a four-byte pixel layout, the packed premultiplied
 * colour, the mask of used bytes and 255 minus alpha, then applies them to rows of pixels.
 * FillBlendFor must succeed before BlendFillRow can run, since the row code only reads that
 * result. Rows go four pixels at a time through pixel_lanes, and the last zero to three pixels one
 * at a time with the same per-byte arithmetic.
 */
#include "render/fill_blend.h"

#include <cstdint>

#include "render/pixel_lanes.h"

namespace {

using pixel_lanes::Div255;
using pixel_lanes::Lanes;

// A pixel's four bytes, twice: the lanes of two pixels widened to sixteen bits.
Lanes TwoPixelsOf(Uint32 v) {
    // Lane i takes byte i % 4, so lanes 0–3 and 4–7 repeat one pixel: 0x11223344 gives 44, 33, 22,
    // 11, 44, 33, 22, 11.
    Lanes l{};
    for (int i = 0; i < 8; ++i)
        l[i] = static_cast<std::uint16_t>((v >> (8 * (i % 4))) & 0xFF);
    return l;
}

} // namespace

bool FourBytesAPixel(Uint32 format) {
    switch (format) {
    case SDL_PIXELFORMAT_ARGB8888:
    case SDL_PIXELFORMAT_ABGR8888:
    case SDL_PIXELFORMAT_RGBA8888:
    case SDL_PIXELFORMAT_BGRA8888:
    case SDL_PIXELFORMAT_RGB888:
    case SDL_PIXELFORMAT_BGR888:
        return true;
    default:
        return false;
    }
}

std::optional<FillBlend> FillBlendFor(Uint32 format, SDL_Color color) {
    if (!FourBytesAPixel(format)) return std::nullopt;
    SDL_PixelFormat* layout = SDL_AllocFormat(format);
    if (layout == nullptr) return std::nullopt;
    // Integer division truncates: a channel of 200 at alpha 128 becomes 25600 / 255 = 100.
    const auto premultiplied = [&](Uint8 c) { return static_cast<Uint8>(c * color.a / 255); };
    FillBlend blend;
    blend.add =
        SDL_MapRGBA(layout, premultiplied(color.r), premultiplied(color.g), premultiplied(color.b), color.a);
    // In RGB888 and BGR888 Amask is 0, so masking with `used` writes the spare byte as zero.
    blend.used = layout->Rmask | layout->Gmask | layout->Bmask | layout->Amask;
    blend.inverse = 255u - color.a;
    SDL_FreeFormat(layout);
    return blend;
}

void BlendFillRow(const Uint32* in, Uint32* out, int n, const FillBlend& blend) {
    const Lanes adds = TwoPixelsOf(blend.add);
    const Lanes kept = TwoPixelsOf(blend.used);
    const auto inv = static_cast<std::uint16_t>(blend.inverse);
    const Lanes inverses{inv, inv, inv, inv, inv, inv, inv, inv};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Every sum stays within a byte: (255 - a) × d / 255 + c × a / 255 <= 255.
        pixel_lanes::BlendFour(in + i, in + i, out + i,
                               [&](Lanes, Lanes d) { return (Div255(inverses * d) + adds) & kept; });
    }
    // Covers the n % 4 pixels the four-wide loop leaves; with n zero or negative, neither loop
    // runs.
    for (; i < n; ++i) {
        Uint32 pixel = 0;
        for (int shift = 0; shift < 32; shift += 8)
            pixel |= (Div255(blend.inverse * ((in[i] >> shift) & 0xFF)) + ((blend.add >> shift) & 0xFF))
                     << shift;
        out[i] = pixel & blend.used;
    }
}
