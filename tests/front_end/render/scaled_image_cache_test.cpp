#include "render/scaled_image_cache.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/draw_queue_renderer.h"
#include "render/image_texture.h"
#include "test_queue.h"
#include "tests/common/temp_dir.h"
#include "tests/front_end/sdl_canvas.h"

namespace quarvane {
namespace {

using test::Px;
using test::Rgba;

constexpr int kW = 64, kH = 48;
constexpr Rgba kGround{30, 60, 90, 255};

std::vector<Rgba> Pixels(test::SdlCanvas& canvas) {
    SDL_RenderFlush(canvas.renderer());
    std::vector<Rgba> px(static_cast<std::size_t>(kW) * kH);
    SDL_RenderReadPixels(canvas.renderer(), nullptr, SDL_PIXELFORMAT_RGBA32, px.data(), kW * 4);
    return px;
}

// Whether every component is within `most` levels.
bool Near(Rgba a, Rgba b, int most) {
    const auto near = [most](int x, int y) { return std::abs(x - y) <= most; };
    return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a);
}

// A 7 × 5 image whose every pixel differs in colour and alpha, so that any change of sampling shows.
std::string GradientPng(const test::TempDir& dir) {
    const std::string path = dir.file("gradient.png");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 7, 5, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            auto* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + 4 * x;
            p[0] = static_cast<Uint8>(x * 36);
            p[1] = static_cast<Uint8>(y * 60);
            p[2] = static_cast<Uint8>(255 - x * 20 - y * 10);
            p[3] = static_cast<Uint8>((x + y) % 3 == 0 ? 255 : 40 + 30 * x + 10 * y);
        }
    if (IMG_SavePNG(s, path.c_str()) != 0) ADD_FAILURE() << IMG_GetError();
    SDL_FreeSurface(s);
    return path;
}

// Copies through the cache come out as SDL's own scaled copy of the image would: scaled up and down,
// with either filter, tinted and half-transparent, and reaching past the output's edges (where SDL
// scales into a temporary surface first). Each case is drawn in two frames: in the first a tinted copy
// takes its colour modulation itself, in the second from a texture with the tint already applied.
TEST(ScaledImageCache, CopiesMatchSdlsScaledCopies) {
    struct Case {
        bool linear;
        draw::PixelRect rect;
        draw::Color color;
        std::size_t kept; // scaled images kept after the second frame
    };
    const Case cases[] = {
        {true, Px(3, 4, 23, 16), draw::kWhite, 1},           // up
        {false, Px(3, 4, 23, 16), draw::kWhite, 1},          //
        {true, Px(10, 10, 5, 4), draw::kWhite, 1},           // down
        {false, Px(10, 10, 5, 4), draw::kWhite, 1},          //
        {true, Px(-5, 30, 30, 21), {255, 128, 0, 200}, 2},   // past the left and bottom edges, tinted
        {false, Px(50, -6, 17, 12), {90, 255, 255, 120}, 2}, // past the right and top edges
        {true, Px(0, 0, 64, 48), {255, 255, 255, 77}, 2},    // the whole output, alpha only
        {true, Px(3, 4, 23, 16), {40, 160, 60, 255}, 2},     // tinted, opaque
        {false, Px(10, 10, 5, 4), {40, 160, 60, 255}, 2},    //
        {false, Px(20, 20, 7, 5), {200, 100, 50, 255}, 1},   // at its own size, tinted
        {true, Px(-2, -1, 7, 5), {0, 255, 128, 90}, 1},      // and past the edges, half-transparent
    };
    test::TempDir dir;
    const std::string file = GradientPng(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "linear " << c.linear << " at " << c.rect.x << "," << c.rect.y << " " << c.rect.width
                     << "x" << c.rect.height << " tint " << int{c.color.r} << "," << int{c.color.g} << ","
                     << int{c.color.b} << "," << int{c.color.a});
        test::SdlCanvas cached(kW, kH), direct(kW, kH);
        direct.Clear(kGround);
        test::TestQueue q(kW, kH);
        DrawQueueRenderer renderer(cached.context(), q.flat(), c.linear, 1.0f);
        q.push(draw::LoadImage{file, 0});
        renderer.Run();

        const SDL_Rect dst = renderer.FitImage(7, 5, {c.rect.x, c.rect.y, c.rect.width, c.rect.height}, 0);
        const ImageTexture image =
            LoadImageTexture(direct.renderer(), file, c.linear, false, false, {255, 255, 255, 255});
        SDL_SetTextureColorMod(image.texture, c.color.r, c.color.g, c.color.b);
        SDL_SetTextureAlphaMod(image.texture, c.color.a);
        SDL_SetRenderDrawBlendMode(direct.renderer(), SDL_BLENDMODE_BLEND);
        SDL_RenderCopy(direct.renderer(), image.texture, nullptr, &dst);
        SDL_DestroyTexture(image.texture);
        const std::vector<Rgba> want = Pixels(direct);

        for (int frame = 1; frame <= 2; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            cached.Clear(kGround);
            q.push(draw::DrawImage{c.rect, 0, c.color, draw::YFrom::top});
            renderer.Run();
            // With nearest filtering SDL blends its scaled copies in a blitter of its own, whose rounding
            // differs from the unscaled blitter's by up to two levels; so does a copy of a tinted texture,
            // which SDL blends in its fast blitter where the direct copy takes its generic modulating one
            // (one level in colour; in alpha, 253 where the generic blitter leaves an opaque ground at 255).
            // The samples are the same: the next pixel of the image is at least ten levels away in some
            // component.
            const bool tinted = frame == 2 && c.color != draw::kWhite;
            const int tolerance = c.linear && !tinted ? 0 : 2;
            const std::vector<Rgba> got = Pixels(cached);
            int differing = 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                if (!Near(got[i], want[i], tolerance) && differing++ < 3)
                    ADD_FAILURE() << "at " << i % kW << "," << i / kW << ": " << got[i] << " want "
                                  << want[i];
            EXPECT_EQ(differing, 0);
        }
        EXPECT_EQ(renderer.ScaledImageCount(), c.kept);
    }
}

// Kept images copied onto a screen whose surface is known are blitted onto that surface directly; the
// picture must be the one SDL's queue leaves, to the bit. Each screen is drawn once with its surface known
// (a window's is always known) and once over a surface of the same layout without, from the same random
// bytes, over frames that mix direct copies with what still goes through SDL: fills between them, a
// target filled whole (then held in a surface of the renderer's) with copies blitted and drawn through SDL
// into it, a target drawn into without a fill, tints applied ahead or left on the copy, an alpha changing
// every frame, clips of every kind (SDL drops an empty one, so the copy after it is unclipped).
TEST(ScaledImageCache, BlitsOntoAKnownScreenLeaveWhatSdlsQueueLeaves) {
    test::InitSdlHeadless();
    constexpr int kSw = 61, kSh = 43;
    test::TempDir dir;
    const std::string gradient = GradientPng(dir);
    const std::string solid = dir.file("solid.png");
    test::WritePng(solid, 6, 6, {250, 40, 90, 255});
    const auto frame = [&](test::TestQueue& q, int n) {
        const auto alpha = static_cast<std::uint8_t>(60 + 50 * n); // a pulse: another level every frame
        q.push(draw::SetTarget{0});
        q.push(draw::FillScreen{{0, 0, 0, 0}});
        q.push(draw::DrawImage{Px(2, 3, 30, 20), 0, draw::kWhite, draw::YFrom::top});
        q.push(draw::DrawImage{Px(20, 10, 11, 9), 1, {90, 200, 255, 255}, draw::YFrom::top});
        q.push(draw::DrawImage{Px(12, 12, 7, 5), 0, draw::kWhite, draw::YFrom::top}); // through SDL
        q.push(draw::DrawImage{Px(14, 13, 9, 7), 1, draw::kWhite, draw::YFrom::top}); // blitted over it
        q.push(draw::SetTarget{std::nullopt});
        q.push(draw::DrawImage{Px(-4, -3, 19, 13), 0, draw::kWhite, draw::YFrom::top}); // past the corner
        q.push(draw::DrawImage{Px(30, 2, 30, 20), 0, draw::kWhite, draw::YFrom::top});  // also in the target
        q.push(draw::DrawImage{Px(5, 20, 11, 9), 1, draw::kWhite, draw::YFrom::top}); // in the target tinted
        q.push(draw::FillRect{Px(8, 24, 20, 6), {10, 200, 30, 255}});                 // SDL's, then over it
        q.push(draw::DrawImage{Px(10, 18, 12, 12), 0, draw::kWhite, draw::YFrom::bottom});
        q.push(draw::FillRect{Px(0, 28, 40, 5), {255, 255, 255, 100}});
        q.push(draw::DrawImage{Px(40, 25, 8, 6), 0, {255, 128, 0, 200}, draw::YFrom::top}); // steady tint
        q.push(draw::DrawImage{Px(48, 25, 8, 6), 0, {255, 255, 255, alpha}, draw::YFrom::top});
        q.push(draw::DrawImage{Px(33, 33, 7, 5), 0, {40, 160, 60, alpha}, draw::YFrom::top}); // own size
        q.push(draw::DrawImage{Px(36, 36, 7, 5), 0, draw::kWhite, draw::YFrom::top});         // through SDL
        q.push(draw::DrawImage{Px(35, 34, 9, 7), 1, draw::kWhite, draw::YFrom::top});         // over it
        q.push(draw::SetClip{Px(12, 0, 9, 43)});
        q.push(draw::DrawImage{Px(8, 30, 16, 12), 1, draw::kWhite, draw::YFrom::top});
        q.push(draw::SetClip{Px(50, 35, 30, 30)}); // past the screen
        q.push(draw::DrawImage{Px(47, 31, 16, 12), 0, draw::kWhite, draw::YFrom::top});
        q.push(draw::SetClip{Px(70, 0, 5, 5)}); // off the screen: nothing
        q.push(draw::DrawImage{Px(0, 0, 60, 40), 1, draw::kWhite, draw::YFrom::top});
        q.push(draw::SetClip{Px(5, 5, 0, 10)}); // empty: dropped
        q.push(draw::DrawImage{Px(24, 36, 14, 10), 0, draw::kWhite, draw::YFrom::top});
        q.push(draw::SetClip{std::nullopt});
        q.push(draw::DrawTarget{0, static_cast<std::uint8_t>(n % 2 == 0 ? 255 : 140)});
        q.push(draw::DrawImage{Px(1, 1, 9, 9), 1, {255, 255, 255, 128}, draw::YFrom::top});
        // Into the target again, where the copy just blitted onto the screen needs its texture.
        q.push(draw::SetTarget{0});
        q.push(draw::DrawImage{Px(3, 2, 9, 9), 1, {255, 255, 255, 128}, draw::YFrom::top});
        q.push(draw::DrawImage{Px(20, 20, 19, 13), 0, draw::kWhite, draw::YFrom::top});
        q.push(draw::SetTarget{std::nullopt});
        q.push(draw::DrawTarget{0, 90});
    };
    // Draws the frames on a renderer; the screen's bytes after each.
    const auto draw = [&](FontAndRenderer context, Uint32 format, std::mt19937 rng) {
        SDL_Renderer* sdl = context.renderer;
        std::vector<Uint32> bytes(static_cast<std::size_t>(kSw) * kSh);
        for (Uint32& b : bytes)
            b = static_cast<Uint32>(rng());
        SDL_Texture* start = SDL_CreateTexture(sdl, format, SDL_TEXTUREACCESS_STATIC, kSw, kSh);
        EXPECT_NE(start, nullptr) << SDL_GetError();
        SDL_UpdateTexture(start, nullptr, bytes.data(), kSw * 4);
        SDL_SetTextureBlendMode(start, SDL_BLENDMODE_NONE);
        SDL_RenderCopy(sdl, start, nullptr, nullptr);
        SDL_DestroyTexture(start);
        test::TestQueue q(kSw, kSh);
        DrawQueueRenderer renderer(&context, q.flat(), true, 1.0f);
        q.push(draw::LoadImage{gradient, 0});
        q.push(draw::LoadImage{solid, 1});
        q.push(draw::CreateTarget{0});
        std::vector<std::vector<Uint32>> out;
        for (int n = 0; n < 4; ++n) {
            frame(q, n);
            renderer.Run();
            SDL_RenderFlush(sdl);
            out.emplace_back(bytes.size());
            EXPECT_EQ(SDL_RenderReadPixels(sdl, nullptr, format, out.back().data(), kSw * 4), 0)
                << SDL_GetError();
        }
        EXPECT_GT(renderer.ScaledImageCount(), 5u);
        return out;
    };
    const auto compare = [](const std::vector<std::vector<Uint32>>& got,
                            const std::vector<std::vector<Uint32>>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t f = 0; f < got.size(); ++f) {
            int differing = 0;
            for (std::size_t i = 0; i < got[f].size(); ++i)
                if (got[f][i] != want[f][i] && differing++ < 3)
                    ADD_FAILURE() << "frame " << f << " at " << i % kSw << "," << i / kSw << ": " << std::hex
                                  << got[f][i] << " want " << want[f][i];
            EXPECT_EQ(differing, 0) << "frame " << f;
        }
    };
    // What SDL's queue leaves on a surface of the layout.
    const auto through_sdl = [&](Uint32 format) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSw, kSh, 32, format);
        SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
        const auto out = draw(FontAndRenderer{nullptr, sdl, nullptr}, format, std::mt19937(3));
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
        return out;
    };
    for (const Uint32 format : {SDL_PIXELFORMAT_RGBA32, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
        SCOPED_TRACE(SDL_GetPixelFormatName(format));
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSw, kSh, 32, format);
        SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
        compare(draw(FontAndRenderer{nullptr, sdl, surface}, format, std::mt19937(3)), through_sdl(format));
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, kSw, kSh, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    const Uint32 format = SDL_GetWindowPixelFormat(window);
    SCOPED_TRACE(testing::Message() << "window, " << SDL_GetPixelFormatName(format));
    compare(draw(FontAndRenderer{nullptr, sdl, nullptr}, format, std::mt19937(3)), through_sdl(format));
    SDL_DestroyRenderer(sdl);
    SDL_DestroyWindow(window);
}

class Cached : public testing::Test {
protected:
    test::SdlCanvas canvas{kW, kH};
    test::TestQueue q{kW, kH};
    DrawQueueRenderer renderer{canvas.context(), q.flat(), true, 1.0f};
    test::TempDir dir;

    std::string Solid(const std::string& name, int w, int h, Rgba c) {
        const std::string p = dir.file(name);
        test::WritePng(p, w, h, c);
        return p;
    }
    // One frame: every image at the same size and with the same tint.
    void Frame(int images, int w, int h, draw::Color color = draw::kWhite) {
        q.push(draw::FillScreen{{0, 0, 0, 255}});
        for (int i = 0; i < images; ++i)
            q.push(
                draw::DrawImage{Px(i * 4, 0, w, h), static_cast<std::uint64_t>(i), color, draw::YFrom::top});
        renderer.Run();
    }
};

TEST_F(Cached, AFrameLikeTheLastCreatesNothingAndUnscaledCopiesBypassTheCache) {
    q.push(draw::LoadImage{Solid("a.png", 8, 8, {255, 0, 0, 255}), 0});
    q.push(draw::LoadImage{Solid("b.png", 8, 8, {0, 255, 0, 255}), 1});
    Frame(2, 8, 8); // decoded when first drawn, at their own size: nothing scaled
    const std::size_t loaded = renderer.TexturesCreated();
    Frame(2, 10, 10);
    EXPECT_EQ(renderer.TexturesCreated(), loaded + 2);
    EXPECT_EQ(renderer.ScaledImageCount(), 2u);
    EXPECT_EQ(renderer.ScaledImageBytes(), 2u * 10 * 10 * 4);
    Frame(2, 10, 10);
    Frame(2, 10, 10);
    EXPECT_EQ(renderer.TexturesCreated(), loaded + 2);
    EXPECT_EQ(canvas.At(5, 9), (Rgba{0, 255, 0, 255}));
    Frame(2, 8, 8); // at their own size: plain copies
    EXPECT_EQ(renderer.TexturesCreated(), loaded + 2);
    EXPECT_EQ(renderer.ScaledImageCount(), 2u);
}

// Within its budget the cache keeps what the last frames used; a new size set (a zoom change) first
// draws scaled, then replaces the sizes left unused; what never fits is always drawn scaled.
TEST_F(Cached, StaysWithinItsBudgetAcrossSizeChanges) {
    for (int i = 0; i < 3; ++i)
        q.push(draw::LoadImage{Solid("s" + std::to_string(i) + ".png", 4, 4, {0, 0, 255, 255}),
                               static_cast<std::uint64_t>(i)});
    Frame(3, 4, 4); // decoded when first drawn, at their own size: nothing scaled
    constexpr std::size_t kBudget = 3 * 12 * 12 * 4;
    renderer.SetScaledImageBudget(kBudget);
    const std::size_t loaded = renderer.TexturesCreated();
    const auto created = [&] { return renderer.TexturesCreated() - loaded; };

    Frame(3, 12, 12);
    EXPECT_EQ(created(), 3u);
    Frame(3, 12, 12);
    EXPECT_EQ(created(), 3u);
    // The new size does not fit beside sizes the last frame used: drawn scaled, nothing created.
    Frame(3, 11, 11);
    EXPECT_EQ(created(), 3u);
    EXPECT_EQ(canvas.At(4 + 10, 10), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(canvas.At(4 + 11, 11), (Rgba{0, 0, 0, 255}));
    // A frame later the old size is unused: replaced.
    Frame(3, 11, 11);
    EXPECT_EQ(created(), 6u);
    EXPECT_EQ(renderer.ScaledImageCount(), 3u);
    EXPECT_LE(renderer.ScaledImageBytes(), kBudget);
    Frame(3, 11, 11);
    EXPECT_EQ(created(), 6u);
    // Larger than the whole budget: never kept, still drawn.
    Frame(1, 40, 40);
    Frame(1, 40, 40);
    EXPECT_EQ(created(), 6u);
    EXPECT_LE(renderer.ScaledImageBytes(), kBudget);
    EXPECT_EQ(canvas.At(39, 39), (Rgba{0, 0, 255, 255}));
}

// A tint is applied ahead only once it has been drawn in two frames running, so a steady frame creates
// nothing: a tint changing every frame keeps the untinted scaled image, however long it goes on; under a
// colour that stays, an alpha that changes is left on the copy, even when it stays on a level for a few
// frames as a pulse does at its peak.
TEST_F(Cached, OnlyATintDrawnInTwoFramesRunningGetsATextureOfItsOwn) {
    q.push(draw::LoadImage{Solid("white.png", 8, 8, {255, 255, 255, 255}), 0});
    q.push(draw::LoadImage{Solid("white2.png", 8, 8, {255, 255, 255, 255}), 1});
    // Drawn once at their own size, so both are decoded and nothing is scaled.
    q.push(draw::DrawImage{Px(0, 0, 8, 8), 0, draw::kWhite, draw::YFrom::top});
    q.push(draw::DrawImage{Px(0, 0, 8, 8), 1, draw::kWhite, draw::YFrom::top});
    renderer.Run();
    const std::size_t loaded = renderer.TexturesCreated();
    const auto created = [&] { return renderer.TexturesCreated() - loaded; };
    // Over black, as SDL's generic blitter blends; its fast one rounds up to two levels apart.
    const auto over_black = [](int r, int g, int b, int a) {
        return Rgba{static_cast<std::uint8_t>(r * a / 255), static_cast<std::uint8_t>(g * a / 255),
                    static_cast<std::uint8_t>(b * a / 255), 255};
    };

    // Up and down, each level coming back every other frame.
    constexpr std::uint8_t kPulse[] = {100, 130, 160, 130};
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t level = kPulse[i % 4];
        Frame(1, 12, 12, {level, 40, 200, 255});
        EXPECT_EQ(created(), 1u) << "frame " << i; // the untinted scaled image only
        EXPECT_EQ(canvas.At(5, 5), (Rgba{level, 40, 200, 255}));
    }
    EXPECT_EQ(renderer.ScaledImageCount(), 1u);

    // A steady colour and alpha.
    Frame(1, 12, 12, {40, 160, 60, 63});
    EXPECT_EQ(created(), 1u);
    Frame(1, 12, 12, {40, 160, 60, 63});
    EXPECT_EQ(created(), 2u);
    Frame(1, 12, 12, {40, 160, 60, 63});
    EXPECT_EQ(created(), 2u);
    EXPECT_PRED3(Near, canvas.At(5, 5), over_black(40, 160, 60, 63), 2);

    // The same colour with an alpha pulsing from its peak, lingering at its trough: the colour is applied
    // ahead, the alpha not.
    constexpr std::uint8_t kAlpha[] = {254, 254, 240, 200, 200, 240, 254};
    for (const std::uint8_t alpha : kAlpha) {
        Frame(1, 12, 12, {40, 160, 60, alpha});
        EXPECT_PRED3(Near, canvas.At(5, 5), over_black(40, 160, 60, alpha), 2) << "alpha " << int{alpha};
    }
    // The peak's level, then the colour alone.
    EXPECT_EQ(created(), 4u);
    EXPECT_EQ(renderer.ScaledImageCount(), 4u);

    // White with a pulsing alpha, on the second image: the peak's level is kept before the alpha is seen
    // changing, then nothing more, round after round.
    const auto pulse = [&](std::uint8_t alpha) {
        q.push(draw::FillScreen{{0, 0, 0, 255}});
        q.push(draw::DrawImage{Px(20, 0, 12, 12), 1, {255, 255, 255, alpha}, draw::YFrom::top});
        renderer.Run();
        EXPECT_PRED3(Near, canvas.At(25, 5), over_black(255, 255, 255, alpha), 2) << "alpha " << int{alpha};
    };
    for (const std::uint8_t alpha : kAlpha)
        pulse(alpha);
    const std::size_t after_first = created();
    EXPECT_EQ(after_first, 6u);
    for (int round = 0; round < 3; ++round)
        for (const std::uint8_t alpha : kAlpha)
            pulse(alpha);
    EXPECT_EQ(created(), after_first);

    // At the image's own size the tint alone is applied ahead.
    Frame(1, 8, 8, {200, 0, 90, 255});
    Frame(1, 8, 8, {200, 0, 90, 255});
    EXPECT_EQ(created(), after_first + 1);
    Frame(1, 8, 8, {200, 0, 90, 255});
    EXPECT_EQ(created(), after_first + 1);
    EXPECT_EQ(canvas.At(7, 7), (Rgba{200, 0, 90, 255}));
    EXPECT_EQ(canvas.At(8, 8), (Rgba{0, 0, 0, 255}));
}

TEST_F(Cached, AReloadedImageDropsItsScaledCopies) {
    q.push(draw::LoadImage{Solid("red.png", 4, 4, {255, 0, 0, 255}), 0});
    renderer.Run();
    Frame(1, 9, 9);
    EXPECT_EQ(renderer.ScaledImageCount(), 1u);
    // Its texture may be made again at the same address: the old scaled pixels must not come back.
    q.push(draw::LoadImage{Solid("green.png", 4, 4, {0, 255, 0, 255}), 0});
    renderer.Run();
    EXPECT_EQ(renderer.ScaledImageCount(), 0u);
    EXPECT_EQ(renderer.ScaledImageBytes(), 0u);
    Frame(1, 9, 9);
    EXPECT_EQ(canvas.At(4, 4), (Rgba{0, 255, 0, 255}));
    q.push(draw::LoadImage{"", 0}); // released
    renderer.Run();
    EXPECT_EQ(renderer.ScaledImageCount(), 0u);
}

// Scaling an image switches render targets; the target being drawn and its clip come back after it.
TEST_F(Cached, ScalingInsideATargetKeepsTheTargetAndItsClip) {
    q.push(draw::LoadImage{Solid("w.png", 4, 4, {255, 255, 255, 255}), 0});
    q.push(draw::CreateTarget{0});
    q.push(draw::SetTarget{0});
    q.push(draw::FillScreen{{0, 0, 0, 0}});
    q.push(draw::SetClip{Px(0, 0, 32, 48)});
    q.push(draw::DrawImage{Px(2, 2, 10, 10), 0, draw::kWhite, draw::YFrom::top});
    q.push(draw::FillRect{Px(0, 20, 64, 4), {255, 0, 0, 255}});
    q.push(draw::SetClip{std::nullopt});
    q.push(draw::SetTarget{std::nullopt});
    q.push(draw::FillScreen{{0, 0, 0, 255}});
    q.push(draw::DrawTarget{0, 255});
    renderer.Run();
    EXPECT_EQ(renderer.ScaledImageCount(), 1u);
    EXPECT_EQ(canvas.At(11, 11), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(canvas.At(31, 21), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(canvas.At(32, 21), (Rgba{0, 0, 0, 255})); // still clipped
}

} // namespace
} // namespace quarvane
