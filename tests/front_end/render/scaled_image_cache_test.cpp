#include "render/scaled_image_cache.h"

#include <cstdlib>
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
// scales into a temporary surface first).
TEST(ScaledImageCache, CopiesMatchSdlsScaledCopies) {
    struct Case {
        bool linear;
        draw::PixelRect rect;
        draw::Color color;
    };
    const Case cases[] = {
        {true, Px(3, 4, 23, 16), draw::kWhite},           // up
        {false, Px(3, 4, 23, 16), draw::kWhite},          //
        {true, Px(10, 10, 5, 4), draw::kWhite},           // down
        {false, Px(10, 10, 5, 4), draw::kWhite},          //
        {true, Px(-5, 30, 30, 21), {255, 128, 0, 200}},   // past the left and bottom edges, tinted
        {false, Px(50, -6, 17, 12), {90, 255, 255, 120}}, // past the right and top edges
        {true, Px(0, 0, 64, 48), {255, 255, 255, 77}},    // the whole output
    };
    test::TempDir dir;
    const std::string file = GradientPng(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "linear " << c.linear << " at " << c.rect.x << "," << c.rect.y
                                        << " " << c.rect.width << "x" << c.rect.height);
        test::SdlCanvas cached(kW, kH), direct(kW, kH);
        cached.Clear(kGround);
        direct.Clear(kGround);
        test::TestQueue q(kW, kH);
        DrawQueueRenderer renderer(cached.context(), q.flat(), c.linear, 1.0f);
        q.push(draw::LoadImage{file, 0});
        q.push(draw::DrawImage{c.rect, 0, c.color, draw::YFrom::top});
        renderer.Run();
        ASSERT_EQ(renderer.ScaledImageCount(), 1u);

        const SDL_Rect dst = renderer.FitImage(7, 5, {c.rect.x, c.rect.y, c.rect.width, c.rect.height}, 0);
        const ImageTexture image =
            LoadImageTexture(direct.renderer(), file, c.linear, false, false, {255, 255, 255, 255});
        SDL_SetTextureColorMod(image.texture, c.color.r, c.color.g, c.color.b);
        SDL_SetTextureAlphaMod(image.texture, c.color.a);
        SDL_SetRenderDrawBlendMode(direct.renderer(), SDL_BLENDMODE_BLEND);
        SDL_RenderCopy(direct.renderer(), image.texture, nullptr, &dst);
        SDL_DestroyTexture(image.texture);

        // With nearest filtering SDL blends its scaled copies in a blitter of its own, whose rounding
        // differs from the unscaled blitter's by up to two levels. The samples are the same: the next
        // pixel of the image is at least ten levels away in some component.
        const int tolerance = c.linear ? 0 : 2;
        const auto off = [](int a, int b, int most) { return std::abs(a - b) > most; };
        const std::vector<Rgba> got = Pixels(cached), want = Pixels(direct);
        int differing = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Rgba g = got[i], w = want[i];
            if ((off(g.r, w.r, tolerance) || off(g.g, w.g, tolerance) || off(g.b, w.b, tolerance) ||
                 off(g.a, w.a, tolerance)) &&
                differing++ < 3)
                ADD_FAILURE() << "at " << i % kW << "," << i / kW << ": " << g << " want " << w;
        }
        EXPECT_EQ(differing, 0);
    }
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
    // One frame: every image at the same size.
    void Frame(int images, int w, int h) {
        q.push(draw::FillScreen{{0, 0, 0, 255}});
        for (int i = 0; i < images; ++i)
            q.push(draw::DrawImage{Px(i * 4, 0, w, h), static_cast<std::uint64_t>(i), draw::kWhite,
                                   draw::YFrom::top});
        renderer.Run();
    }
};

TEST_F(Cached, AFrameLikeTheLastCreatesNothingAndUnscaledCopiesBypassTheCache) {
    q.push(draw::LoadImage{Solid("a.png", 8, 8, {255, 0, 0, 255}), 0});
    q.push(draw::LoadImage{Solid("b.png", 8, 8, {0, 255, 0, 255}), 1});
    renderer.Run();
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
    renderer.Run();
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
