/*
 * Blends rows of an image with its own alpha over a screen by the per-pixel rule the header gives,
 * and only for formats where SDL's own blit was seen to give the same bytes. BlendPixelAlphaRow
 * takes four pixels at a time: it skips a clear group, copies an opaque one, and otherwise blends
 * two pixels a vector, with BlendPixel for the rest. PixelAlphaBlitMatchesSdl runs Probe once for
 * each of two formats and keeps the answer. BlitPixelAlpha checks layout, locking, blend mode and
 * that answer, then clips and walks the rows.
 */
#include "render/pixel_alpha_blit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/pixel_lanes.h"
#include "render/surface_rows.h"

namespace {

using pixel_lanes::Lanes;

// Each byte's two parts add to at most 255 × 255 / 256, so every result stays below 256 and the
// shifted bytes never overlap. Example with alpha 128: colour bytes 200 over 100 give 200 × 128 >>
// 8 = 100 plus 100 × 127 >> 8 = 49, which makes 149.
Uint32 BlendPixel(Uint32 s, Uint32 d) {
    const Uint32 a = s >> 24;
    if (a == 0) return d;
    if (a == 255) return s;
    Uint32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const Uint32 own = shift == 24 ? 255 : a;
        out |= (((s >> shift & 0xFF) * own >> 8) + ((d >> shift & 0xFF) * (255 - a) >> 8)) << shift;
    }
    return out;
}

// Two pixels' bytes widened to sixteen bits each: every product stays below 65536.
[[gnu::always_inline]] inline Lanes BlendTwo(Lanes s, Lanes d) {
    // Lanes 3 and 7 hold the two pixels' alphas, and every lane gets its own pixel's alpha.
    const Lanes a = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
    const Lanes alpha_lanes{0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};
    // Colour lanes are scaled by alpha and alpha lanes by 255, as in BlendPixel.
    const Lanes own = (a & ~alpha_lanes) | (Lanes{255, 255, 255, 255, 255, 255, 255, 255} & alpha_lanes);
    const Lanes blended = ((s * own) >> 8) + ((d * (255 - a)) >> 8);
    // A vector comparison sets each true lane to all ones, so these masks pick d where alpha is 0
    // and s where it is 255.
    const auto none = reinterpret_cast<Lanes>(a == 0);
    const auto whole = reinterpret_cast<Lanes>(a == 255);
    return (blended & ~(none | whole)) | (d & none) | (s & whole);
}

} // namespace

void BlendPixelAlphaRow(const Uint32* src, Uint32* dst, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // Runs of clear pixels (the ground around a sprite) leave the row as it is; opaque ones replace it.
        const Uint32 any = src[i] | src[i + 1] | src[i + 2] | src[i + 3];
        const Uint32 all = src[i] & src[i + 1] & src[i + 2] & src[i + 3];
        // Only the top byte of the OR and the AND is read: zero there means all four alphas are 0,
        // and 255 means all four are 255.
        if (any >> 24 == 0) continue;
        if (all >> 24 == 255) {
            std::memcpy(dst + i, src + i, 4 * sizeof(Uint32));
            continue;
        }
        pixel_lanes::BlendFour(src + i, dst + i, dst + i, BlendTwo);
    }
    // The last n % 4 pixels: with n = 10, pixels 0 to 7 go in groups and 8 and 9 one at a time; an
    // n of 0 or less writes nothing.
    for (; i < n; ++i)
        dst[i] = BlendPixel(src[i], dst[i]);
}

namespace {

// SDL's blit and ours over the same bytes: sources of every alpha (one a column) over 256 rows of colours
// spread by a fixed generator, the screen's bytes alike.
bool Probe(Uint32 format) {
    constexpr int kSide = 256;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, format);
    SDL_Surface* want = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, format);
    // Without the blend mode set, SDL would copy the source rather than blend it, and the
    // comparison would test nothing.
    bool same = src != nullptr && want != nullptr && SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND) == 0;
    std::vector<Uint32> got(static_cast<std::size_t>(kSide) * kSide);
    if (same) {
        std::uint32_t state = 0x2545F491u;
        const auto next = [&] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        for (int y = 0; y < kSide; ++y) {
            Uint32* const s = PixelsAt(src, 0, y);
            Uint32* const w = PixelsAt(want, 0, y);
            for (int x = 0; x < kSide; ++x) {
                // The source's alpha is its column, 0 to 255, so each alpha meets 256 colours; the
                // screen's random bytes include its own alpha.
                s[x] = (next() & 0x00FFFFFFu) | static_cast<Uint32>(x) << 24;
                w[x] = next();
                // got keeps the screen's bytes from before SDL's blit changes want, so both blends
                // start from the same pixels.
                got[static_cast<std::size_t>(y) * kSide + x] = w[x];
            }
        }
        same = SDL_BlitSurface(src, nullptr, want, nullptr) == 0;
        for (int y = 0; same && y < kSide; ++y) {
            const Uint32* const s = PixelsAt(src, 0, y);
            const Uint32* const w = PixelsAt(want, 0, y);
            Uint32* row = got.data() + static_cast<std::size_t>(y) * kSide;
            // Surface rows are reached through their pitch and got's rows are packed, so any row
            // padding stays out of the comparison.
            BlendPixelAlphaRow(s, row, kSide);
            same = std::equal(row, row + kSide, w);
        }
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(want);
    return same;
}

} // namespace

bool PixelAlphaBlitMatchesSdl(Uint32 format) {
    switch (format) {
    case SDL_PIXELFORMAT_ABGR8888: {
        // A function-local static runs Probe only on the first call for this format; later calls
        // return the kept result.
        static const bool same = Probe(format);
        return same;
    }
    case SDL_PIXELFORMAT_ARGB8888: {
        static const bool same = Probe(format);
        return same;
    }
    default:
        return false;
    }
}

bool BlitPixelAlpha(SDL_Surface* image, SDL_Surface* screen, int x, int y, const SDL_Rect& clip) {
    const Uint32 format = image->format->format;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    // The pixels are written directly, so neither surface may need locking; when any check fails,
    // false is returned and nothing is drawn.
    if (screen->format->format != format || SDL_MUSTLOCK(image) || SDL_MUSTLOCK(screen) ||
        SDL_GetSurfaceBlendMode(image, &blend) != 0 || blend != SDL_BLENDMODE_BLEND ||
        !PixelAlphaBlitMatchesSdl(format))
        return false;
    // SDL_UpperBlit's clipping: the image's whole rectangle, cut to the clip.
    const int left = std::max(x, clip.x), top = std::max(y, clip.y);
    // Example: a 100-pixel-wide image at x = -20 with a clip from 0 to 640 gives left 0 and right
    // 80, read from the image's column 20. An image wholly outside the clip gives an empty or
    // negative extent, so no pixel is drawn, yet true is returned.
    const int right = std::min(x + image->w, clip.x + clip.w),
              bottom = std::min(y + image->h, clip.y + clip.h);
    for (int row = top; row < bottom; ++row) {
        BlendPixelAlphaRow(PixelsAt(image, left - x, row - y), PixelsAt(screen, left, row), right - left);
    }
    return true;
}
