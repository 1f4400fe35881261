#include "render/pixel_alpha_blit.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/front_end/sdl_canvas.h"

namespace quarvane {
namespace {

Uint32* Row(SDL_Surface* s, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) +
                                     static_cast<std::ptrdiff_t>(y) * s->pitch);
}

// Every source alpha, source byte and screen byte meet in some pixel, in each byte of the pixel (the
// colour bytes and the alpha byte blend apart): the rows must leave what SDL_BlitSurface leaves, to the
// bit, in both layouts the renderer blends itself, and the check the renderer runs first agrees. Rows
// start at every offset within four pixels and end anywhere, so that each pixel is met both in a group
// of four and alone.
TEST(PixelAlphaBlit, BlendsAsSdlsBlitterOnEveryAlphaAndByte) {
    test::InitSdlHeadless();
    constexpr int kSide = 256;
    for (const Uint32 format : {SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_ARGB8888}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        EXPECT_TRUE(PixelAlphaBlitMatchesSdl(format));
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, format);
        SDL_Surface* want = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, format);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(want, nullptr);
        SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
        std::vector<Uint32> got(static_cast<std::size_t>(kSide) * kSide);
        std::size_t differing = 0;
        for (int alpha = 0; alpha < 256; ++alpha) {
            // Source byte x, screen byte y, in the three colour bytes; the alpha byte sees the screen's
            // alpha y.
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    Row(src, y)[x] = static_cast<Uint32>(alpha) << 24 | static_cast<Uint32>(x) * 0x010101u;
                    Row(want, y)[x] = static_cast<Uint32>(y) * 0x01010101u;
                    got[static_cast<std::size_t>(y) * kSide + x] = Row(want, y)[x];
                }
            ASSERT_EQ(SDL_BlitSurface(src, nullptr, want, nullptr), 0) << SDL_GetError();
            for (int y = 0; y < kSide; ++y) {
                Uint32* row = got.data() + static_cast<std::size_t>(y) * kSide;
                const int start = y % 4, end = kSide - (y / 4) % 5;
                BlendPixelAlphaRow(Row(src, y), row, start);
                BlendPixelAlphaRow(Row(src, y) + start, row + start, end - start);
                BlendPixelAlphaRow(Row(src, y) + end, row + end, kSide - end);
                for (int x = 0; x < kSide; ++x)
                    if (row[x] != Row(want, y)[x] && differing++ < 3)
                        ADD_FAILURE() << "alpha " << alpha << ", source " << x << ", screen " << y << ": "
                                      << std::hex << row[x] << " want " << Row(want, y)[x];
            }
        }
        EXPECT_EQ(differing, 0u);
        SDL_FreeSurface(src);
        SDL_FreeSurface(want);
    }
    EXPECT_FALSE(PixelAlphaBlitMatchesSdl(SDL_PIXELFORMAT_RGBA8888)); // alpha in the low byte
}

} // namespace
} // namespace quarvane
