#include "render/draw_queue_renderer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "render/fill_blend.h"
#include "render/install_dir.h"
#include "render/render_target.h"
#include "test_queue.h"
#include "tests/common/png_file.h"
#include "tests/common/temp_dir.h"
#include "tests/front_end/sdl_canvas.h"

namespace quarvane {
namespace {

using draw::Color;
using test::Px;
using test::Rgba;
namespace fs = std::filesystem;

constexpr Color kRed{255, 0, 0, 255};
constexpr Color kBlack{0, 0, 0, 255};

// Images the tests write for the renderer to load.
class ImageDir : public test::TempDir {
public:
    std::string png(const std::string& name, int w, int h, Rgba c) const {
        const std::string p = file(name);
        test::WritePng(p, w, h, c);
        return p;
    }
};

class Render : public testing::Test {
protected:
    test::SdlCanvas canvas{64, 48};
    test::TestQueue q{64, 48};
    DrawQueueRenderer renderer{canvas.context(), q.flat(), false, 1.0f};
    ImageDir images;

    void Run() { renderer.Run(); }
    Rgba At(int x, int y) { return canvas.At(x, y); }
};

void ExpectNear(Rgba got, Rgba want, int tolerance = 1) {
    EXPECT_NEAR(got.r, want.r, tolerance) << got << " want " << want;
    EXPECT_NEAR(got.g, want.g, tolerance) << got << " want " << want;
    EXPECT_NEAR(got.b, want.b, tolerance) << got << " want " << want;
}

TEST_F(Render, FillsOutlinesAndClips) {
    q.push(draw::FillScreen{{0, 0, 255, 255}});
    q.push(draw::FillRect{Px(2, 3, 10, 5), kRed});
    q.push(draw::DrawRectOutline{Px(20, 20, 10, 10), {0, 255, 0, 255}});
    // Clipped to the left half, then unclipped again.
    q.push(draw::SetClip{Px(0, 30, 40, 18)});
    q.push(draw::FillRect{Px(30, 40, 20, 4), {255, 255, 0, 255}});
    q.push(draw::SetClip{std::nullopt});
    q.push(draw::FillRect{Px(60, 0, 4, 4), kRed});
    Run();
    EXPECT_EQ(At(0, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(2, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(11, 7), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(12, 7), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(20, 25), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(29, 29), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(25, 25), (Rgba{0, 0, 255, 255})); // an outline is hollow
    EXPECT_EQ(At(39, 41), (Rgba{255, 255, 0, 255}));
    EXPECT_EQ(At(40, 41), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(63, 3), (Rgba{255, 0, 0, 255}));
}

TEST_F(Render, FillScreenReplacesWhileFillRectBlends) {
    q.push(draw::FillScreen{{200, 100, 0, 255}});
    q.push(draw::FillScreen{{10, 20, 30, 0}}); // not blended: the alpha is written as it is
    q.push(draw::FillRect{Px(0, 0, 8, 8), {255, 255, 255, 128}});
    Run();
    const Rgba screen = At(20, 20);
    EXPECT_EQ(screen.r, 10);
    EXPECT_EQ(screen.g, 20);
    ExpectNear(At(1, 1), {133, 138, 143, 0}, 2);
}

TEST_F(Render, ImagesAreFittedTintedAndGrayed) {
    const std::string file = images.png("c.png", 20, 10, {200, 100, 60, 255});
    q.push(draw::LoadImage{file, 0});
    q.push(draw::LoadImage{file + "$gray", 1});
    q.push(draw::LoadImage{file + "$color_mod=FF8000", 2});
    q.push(draw::FillScreen{kBlack});
    q.push(draw::DrawImage{Px(0, 0, 20, 20), 0, draw::kWhite, draw::YFrom::bottom});
    q.push(draw::DrawImage{Px(20, 0, 20, 10), 1, draw::kWhite, draw::YFrom::top});
    q.push(draw::DrawImage{Px(40, 0, 20, 10), 2, draw::kWhite, draw::YFrom::top});
    q.push(draw::DrawImage{Px(0, 30, 20, 10), 0, {255, 0, 255, 255}, draw::YFrom::top});
    Run();
    EXPECT_EQ(At(5, 5), (Rgba{0, 0, 0, 255})); // bottom-aligned: the top half stays empty
    EXPECT_EQ(At(5, 15), (Rgba{200, 100, 60, 255}));
    EXPECT_EQ(At(25, 5), (Rgba{60, 60, 60, 255})); // (200 + 100 + 60) / 6
    EXPECT_EQ(At(45, 5), (Rgba{200, 50, 0, 255})); // 100 × 128 / 255
    EXPECT_EQ(At(5, 35), (Rgba{200, 0, 60, 255})); // the drawing's tint modulates
    EXPECT_EQ(renderer.ImageCount(), 3u);
}

// The world names every sprite it may ever draw; only those drawn take memory, and an image named
// again before it was drawn is read from its latest reference.
TEST_F(Render, ImagesAreDecodedWhenFirstDrawn) {
    const std::string red = images.png("red.png", 4, 4, {255, 0, 0, 255});
    const std::string green = images.png("green.png", 4, 4, {0, 255, 0, 255});
    q.push(draw::LoadImage{red, 0});
    q.push(draw::LoadImage{red + "$gray", 1});
    q.push(draw::LoadImage{red, 2});
    Run();
    EXPECT_EQ(renderer.TexturesCreated(), 0u);
    EXPECT_EQ(renderer.ImageCount(), 3u);

    q.push(draw::LoadImage{green, 2});
    q.push(draw::DrawImage{Px(0, 0, 4, 4), 2, draw::kWhite, draw::YFrom::top});
    q.push(draw::DrawImage{Px(8, 0, 4, 4), 2, draw::kWhite, draw::YFrom::top});
    Run();
    EXPECT_EQ(renderer.TexturesCreated(), 1u);
    EXPECT_EQ(At(1, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(9, 1), (Rgba{0, 255, 0, 255}));

    q.push(draw::DrawImage{Px(0, 0, 4, 4), 2, draw::kWhite, draw::YFrom::top});
    Run();
    EXPECT_EQ(renderer.TexturesCreated(), 1u);
}

TEST_F(Render, ImagesOfOtherPixelFormatsAreConvertedFirst) {
    // A 24-bit image: read as four components per pixel it would run past its rows.
    SDL_Surface* rgb = SDL_CreateRGBSurfaceWithFormat(0, 33, 7, 24, SDL_PIXELFORMAT_RGB24);
    SDL_FillRect(rgb, nullptr, SDL_MapRGB(rgb->format, 90, 30, 0));
    const std::string file = (images.path() / "rgb.png").string();
    ASSERT_EQ(IMG_SavePNG(rgb, file.c_str()), 0);
    SDL_FreeSurface(rgb);
    q.push(draw::LoadImage{file + "$gray,white_outline", 0});
    q.push(draw::FillScreen{kBlack});
    q.push(draw::DrawImage{Px(0, 0, 35, 9), 0, draw::kWhite, draw::YFrom::top});
    Run();
    EXPECT_EQ(At(10, 4), (Rgba{20, 20, 20, 255}));
}

TEST(WhiteOutline, HaloOfThreePixelsForA100PixelImageCrossShapedAtCorners) {
    test::InitSdlHeadless();
    EXPECT_EQ(WhiteOutlineWidth(100, 100), 3);
    EXPECT_EQ(WhiteOutlineWidth(50, 10), 2);
    EXPECT_EQ(WhiteOutlineWidth(16, 16), 0);
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 100, 100, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(image, nullptr, SDL_MapRGBA(image->format, 0, 0, 200, 255));
    // One half-transparent pixel inside: it keeps its colour and comes out over white.
    SDL_Rect one{50, 50, 1, 1};
    SDL_FillRect(image, &one, SDL_MapRGBA(image->format, 0, 0, 200, 100));
    SDL_Surface* out = AddWhiteOutline(image);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->w, 106);
    EXPECT_EQ(out->h, 106);
    auto at = [&](int x, int y) {
        const Uint8* p = static_cast<const Uint8*>(out->pixels) + y * out->pitch + 4 * x;
        return Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(3, 50), (Rgba{0, 0, 200, 255}));
    EXPECT_EQ(at(0, 50), (Rgba{255, 255, 255, 127})); // halo: transparent over white
    EXPECT_EQ(at(105, 50), (Rgba{255, 255, 255, 127}));
    EXPECT_EQ(at(50, 0), (Rgba{255, 255, 255, 127}));
    EXPECT_EQ(at(3, 0), (Rgba{255, 255, 255, 127}));
    EXPECT_EQ(at(2, 2), (Rgba{0, 0, 0, 0})); // the corners stay clear
    EXPECT_EQ(at(0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(at(53, 53), (Rgba{(0 * 100 + 255 * 155) / 255, 155, (200 * 100 + 255 * 155) / 255,
                                (100 * 100 + 127 * 155) / 255}));
    SDL_FreeSurface(out);
    SDL_FreeSurface(image);
}

TEST_F(Render, TargetsKeepTheirDrawingAndBlendByAlpha) {
    q.push(draw::CreateTarget{0});
    q.push(draw::SetTarget{0});
    q.push(draw::FillScreen{kRed});
    q.push(draw::SetTarget{std::nullopt});
    q.push(draw::FillScreen{kBlack});
    q.push(draw::DrawTarget{0, 128});
    Run();
    ExpectNear(At(30, 30), {128, 0, 0, 255});
    EXPECT_EQ(renderer.TargetCount(), 1u);
    // The next frame draws the same target without touching it: its content is still there.
    q.push(draw::FillScreen{{0, 0, 255, 255}});
    q.push(draw::DrawTarget{0, 255});
    Run();
    EXPECT_EQ(At(1, 1), (Rgba{255, 0, 0, 255}));
}

// A target drawn with an alpha below 255 is blended by the renderer itself on the software renderer: the
// screen must end up exactly as SDL's own copy leaves it, for screens of each 32-bit layout, alphas from
// the edges of the range to the middle, targets and screens holding every mix of colour and alpha, under
// a clip, and with the screen's surface known (blended there in place when it has the target's layout).
TEST(RenderTargetAlpha, BlendsAsSdlDoesToTheBit) {
    test::InitSdlHeadless();
    constexpr int kW = 61, kH = 37;
    struct Screen {
        SDL_Surface* surface;
        SDL_Renderer* renderer;
        explicit Screen(Uint32 format)
            : surface(SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, format)),
              renderer(SDL_CreateSoftwareRenderer(surface)) {}
        ~Screen() {
            SDL_DestroyRenderer(renderer);
            SDL_FreeSurface(surface);
        }
        std::vector<Uint32> Pixels() const {
            std::vector<Uint32> out(static_cast<std::size_t>(kW) * kH);
            for (int y = 0; y < kH; ++y)
                std::memcpy(out.data() + static_cast<std::size_t>(y) * kW,
                            static_cast<const Uint8*>(surface->pixels) +
                                static_cast<std::ptrdiff_t>(y) * surface->pitch,
                            kW * 4);
            return out;
        }
    };
    struct Fill {
        SDL_Rect rect;
        SDL_Color color;
    };
    // Random rectangles of random colour and alpha, blended over a first one replacing the whole area.
    std::mt19937 rng(7);
    const auto fills = [&] {
        std::vector<Fill> out;
        const auto byte = [&] { return static_cast<Uint8>(rng() % 256); };
        out.push_back({{0, 0, kW, kH}, {byte(), byte(), byte(), byte()}});
        for (int i = 0; i < 120; ++i) {
            const int x = static_cast<int>(rng() % kW), y = static_cast<int>(rng() % kH);
            const int w = 1 + static_cast<int>(rng() % 20), h = 1 + static_cast<int>(rng() % 20);
            Uint8 a = byte();
            if (i % 10 == 0) a = 0;
            if (i % 10 == 1) a = 255;
            out.push_back({{x, y, w, h}, {byte(), byte(), byte(), a}});
        }
        return out;
    };
    const auto as_queue = [](test::TestQueue& q, const std::vector<Fill>& f) {
        q.push(draw::FillScreen{{f[0].color.r, f[0].color.g, f[0].color.b, f[0].color.a}});
        for (std::size_t i = 1; i < f.size(); ++i)
            q.push(draw::FillRect{Px(f[i].rect.x, f[i].rect.y, f[i].rect.w, f[i].rect.h),
                                  {f[i].color.r, f[i].color.g, f[i].color.b, f[i].color.a}});
    };
    const auto as_sdl = [](SDL_Renderer* r, const std::vector<Fill>& f) {
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, f[0].color.r, f[0].color.g, f[0].color.b, f[0].color.a);
        SDL_RenderFillRect(r, nullptr);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        for (std::size_t i = 1; i < f.size(); ++i) {
            SDL_SetRenderDrawColor(r, f[i].color.r, f[i].color.g, f[i].color.b, f[i].color.a);
            SDL_RenderFillRect(r, &f[i].rect);
        }
    };
    const Uint32 formats[] = {SDL_PIXELFORMAT_RGBA32, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB888,
                              SDL_PIXELFORMAT_BGRA8888};
    const Uint8 alphas[] = {0, 1, 0x1F, 0x80, 0xFE};
    for (const Uint32 format : formats) {
        for (const Uint8 alpha : alphas) {
            for (const auto& [clipped, known] : {std::pair{false, false}, std::pair{true, false},
                                                 std::pair{false, true}, std::pair{true, true}}) {
                SCOPED_TRACE(testing::Message() << SDL_GetPixelFormatName(format) << ", alpha " << int{alpha}
                                                << (clipped ? ", clipped" : "")
                                                << (known ? ", the screen's surface known" : ""));
                const std::vector<Fill> target = fills(), screen = fills();
                const SDL_Rect clip{7, 5, 30, 21};

                // SDL's own copy.
                Screen plain(format);
                SDL_Texture* t = SDL_CreateTexture(plain.renderer, SDL_PIXELFORMAT_ABGR8888,
                                                   SDL_TEXTUREACCESS_TARGET, kW, kH);
                SDL_SetRenderTarget(plain.renderer, t);
                as_sdl(plain.renderer, target);
                SDL_SetRenderTarget(plain.renderer, nullptr);
                as_sdl(plain.renderer, screen);
                SDL_RenderSetClipRect(plain.renderer, clipped ? &clip : nullptr);
                SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
                SDL_SetTextureAlphaMod(t, alpha);
                SDL_RenderCopy(plain.renderer, t, nullptr, nullptr);
                SDL_RenderFlush(plain.renderer);
                SDL_DestroyTexture(t);

                // The same through the queue.
                Screen ours(format);
                FontAndRenderer context{nullptr, ours.renderer, known ? ours.surface : nullptr};
                test::TestQueue q{kW, kH};
                DrawQueueRenderer renderer{&context, q.flat(), true, 1.0f};
                q.push(draw::CreateTarget{0});
                q.push(draw::SetTarget{0});
                as_queue(q, target);
                q.push(draw::SetTarget{std::nullopt});
                as_queue(q, screen);
                if (clipped) q.push(draw::SetClip{Px(clip.x, clip.y, clip.w, clip.h)});
                q.push(draw::DrawTarget{0, alpha});
                renderer.Run();
                SDL_RenderFlush(ours.renderer);

                const std::vector<Uint32> want = plain.Pixels(), got = ours.Pixels();
                std::size_t differ = 0;
                for (std::size_t i = 0; i < want.size(); ++i)
                    differ += want[i] != got[i];
                EXPECT_EQ(differ, 0u);
            }
        }
    }
}

// Translucent fills are blended by the renderer itself on the software renderer's window. First the
// arithmetic: over pixels of each 32-bit layout holding random bytes (the byte a layout leaves unused too),
// a fill of each alpha must leave every byte as SDL's own fill does, rows of a width that is not a
// multiple of four included.
TEST(TranslucentFill, RowBlendIsSdlsToTheBitOnEveryLayout) {
    test::InitSdlHeadless();
    constexpr int kW = 45, kH = 9;
    std::mt19937 rng(11);
    const Uint32 formats[] = {SDL_PIXELFORMAT_RGBA32,   SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB888,
                              SDL_PIXELFORMAT_BGRA8888, SDL_PIXELFORMAT_BGR888,   SDL_PIXELFORMAT_RGBA8888};
    const Uint8 alphas[] = {0, 1, 0x1F, 0x80, 150, 236, 0xFE, 0xFF};
    for (const Uint32 format : formats)
        for (const Uint8 alpha : alphas) {
            SCOPED_TRACE(testing::Message() << SDL_GetPixelFormatName(format) << ", alpha " << int{alpha});
            const SDL_Color color{static_cast<Uint8>(rng()), static_cast<Uint8>(rng()),
                                  static_cast<Uint8>(rng()), alpha};
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, format);
            ASSERT_NE(surface, nullptr) << SDL_GetError();
            std::vector<Uint32> ours(static_cast<std::size_t>(kW) * kH);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const auto p = static_cast<Uint32>(rng());
                    ours[static_cast<std::size_t>(y) * kW + x] = p;
                    std::memcpy(static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * 4, &p, 4);
                }
            SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
            SDL_SetRenderDrawBlendMode(sdl, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(sdl, color.r, color.g, color.b, color.a);
            SDL_RenderFillRect(sdl, nullptr);
            SDL_RenderFlush(sdl);

            const std::optional<FillBlend> blend = FillBlendFor(format, color);
            ASSERT_TRUE(blend.has_value());
            for (int y = 0; y < kH; ++y) {
                Uint32* row = ours.data() + static_cast<std::size_t>(y) * kW;
                BlendFillRow(row, row, kW - y, *blend); // rows of 45 down to 37 pixels, then the rest
                BlendFillRow(row + kW - y, row + kW - y, y, *blend);
            }
            std::size_t differ = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    Uint32 want = 0;
                    std::memcpy(&want,
                                static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4, 4);
                    differ += want != ours[static_cast<std::size_t>(y) * kW + x];
                }
            EXPECT_EQ(differ, 0u);
            SDL_DestroyRenderer(sdl);
            SDL_FreeSurface(surface);
        }
    EXPECT_FALSE(FillBlendFor(SDL_PIXELFORMAT_RGB565, {1, 2, 3, 4}).has_value());
}

// Then the screen: the window's pixels read and written in its own layout, fills from the whole window to
// one pixel, over the edges and off it, with and without a clip; opaque ones, filled unblended, too. The
// window's random bytes are put there by an unblended copy, which carries the unused byte as well.
TEST(TranslucentFill, BlendsAsSdlDoesToTheBitOnAWindow) {
    test::InitSdlHeadless();
    constexpr int kW = 70, kH = 41;
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    const Uint32 format = SDL_GetWindowPixelFormat(window);
    const SDL_Rect rects[] = {
        {0, 0, kW, kH},           // the dimming under a menu
        {3, 2, kW / 2, kH - 4},   // a panel
        {-5, -4, 12, 9},          // over the top left corner
        {kW - 7, kH - 3, 20, 20}, // over the bottom right corner
        {kW / 2, kH / 2, 1, 1},   // one pixel
        {kW + 2, 0, 5, 5},        // off the window
        {1, 1, kW - 3, 3},        // rows of an odd width
    };
    const std::optional<SDL_Rect> clips[] = {std::nullopt, SDL_Rect{7, 5, 30, 11}};
    std::mt19937 rng(5);
    for (const Uint8 alpha : {Uint8{0}, Uint8{1}, Uint8{150}, Uint8{236}, Uint8{254}, Uint8{255}})
        for (const auto& clip : clips) {
            SCOPED_TRACE(testing::Message() << SDL_GetPixelFormatName(format) << ", alpha " << int{alpha}
                                            << (clip ? ", clipped" : ""));
            std::vector<Uint32> before(static_cast<std::size_t>(kW) * kH);
            for (Uint32& p : before)
                p = static_cast<Uint32>(rng());
            SDL_Texture* bytes = SDL_CreateTexture(sdl, format, SDL_TEXTUREACCESS_STATIC, kW, kH);
            ASSERT_NE(bytes, nullptr) << SDL_GetError();
            SDL_UpdateTexture(bytes, nullptr, before.data(), kW * 4);
            SDL_SetTextureBlendMode(bytes, SDL_BLENDMODE_NONE);
            SDL_RenderSetClipRect(sdl, nullptr);
            SDL_RenderCopy(sdl, bytes, nullptr, nullptr);
            SDL_DestroyTexture(bytes);

            // SDL's own fills, over a surface holding the same bytes.
            SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, format);
            ASSERT_NE(surface, nullptr) << SDL_GetError();
            for (int y = 0; y < kH; ++y)
                std::memcpy(static_cast<Uint8*>(surface->pixels) + y * surface->pitch,
                            before.data() + static_cast<std::size_t>(y) * kW, kW * 4);
            SDL_Renderer* want = SDL_CreateSoftwareRenderer(surface);
            SDL_RenderSetClipRect(want, clip ? &*clip : nullptr);
            SDL_SetRenderDrawBlendMode(want, SDL_BLENDMODE_BLEND);

            // The same through the queue on the window.
            FontAndRenderer context{nullptr, sdl};
            test::TestQueue q{kW, kH};
            DrawQueueRenderer renderer{&context, q.flat(), false, 0.9f};
            if (clip) q.push(draw::SetClip{Px(clip->x, clip->y, clip->w, clip->h)});
            for (const SDL_Rect& r : rects) {
                // Every other fill opaque, drawn by SDL: a translucent one after it must see its pixels.
                const bool opaque = (&r - rects) % 2 == 1;
                const SDL_Color c{static_cast<Uint8>(rng()), static_cast<Uint8>(rng()),
                                  static_cast<Uint8>(rng()), opaque ? Uint8{255} : alpha};
                SDL_SetRenderDrawColor(want, c.r, c.g, c.b, c.a);
                SDL_RenderFillRect(want, &r);
                q.push(draw::FillRect{Px(r.x, r.y, r.w, r.h), {c.r, c.g, c.b, c.a}});
            }
            SDL_RenderFlush(want);
            renderer.Run();

            std::vector<Uint32> got(before.size());
            ASSERT_EQ(SDL_RenderReadPixels(sdl, nullptr, format, got.data(), kW * 4), 0) << SDL_GetError();
            std::size_t differ = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    Uint32 w = 0;
                    std::memcpy(&w, static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4,
                                4);
                    differ += w != got[static_cast<std::size_t>(y) * kW + x];
                }
            EXPECT_EQ(differ, 0u);
            SDL_DestroyRenderer(want);
            SDL_FreeSurface(surface);
        }
    SDL_DestroyRenderer(sdl);
    SDL_DestroyWindow(window);
}

TEST_F(Render, FreedTextSlotsAreRefilled) {
    q.push(draw::RenderText{"ii", 0});
    q.push(draw::FillScreen{kBlack});
    q.push(draw::DrawText{Px(0, 0, 64, 36), 0, draw::kWhite, draw::XFrom::left});
    Run();
    const SDL_Rect short_text = canvas.Bounds({0, 0, 0, 255});
    EXPECT_GT(short_text.w, 0);
    q.push(draw::FreeText{0});
    q.push(draw::FillScreen{kBlack});
    q.push(draw::DrawText{Px(0, 0, 64, 36), 0, draw::kWhite, draw::XFrom::left}); // freed: nothing
    Run();
    EXPECT_EQ(canvas.Bounds({0, 0, 0, 255}).w, 0);
    q.push(draw::RenderText{"MMMM", 0});
    q.push(draw::DrawText{Px(0, 0, 64, 36), 0, {255, 0, 0, 255}, draw::XFrom::left});
    Run();
    EXPECT_EQ(renderer.TextCount(), 1u);
    const SDL_Rect long_text = canvas.Bounds({0, 0, 0, 255});
    EXPECT_GT(long_text.w, short_text.w);
    EXPECT_EQ(At(long_text.x, long_text.y).g, 0); // drawn in the drawing's colour
}

// A text too wide for its box is shrunk to fit, past reading where the UI's text is small already (a
// 640 x 480 window draws it at a third of its size). Where the box has room for more lines at the UI's
// text size, the text is drawn broken into lines that fit across, at that size; a box with room for one
// line, or a text that fits across, is drawn as before. A steady frame makes no texture.
TEST(RenderText, ALongTextInARoomyBoxIsBrokenIntoLinesAtTheUisTextSize) {
    constexpr float kScale = 0.3f;
    const float line = static_cast<float>(kFontSize) * kScale;
    const std::string sentence =
        "The settings file has an error at line three, column five; your file is kept.";
    const struct {
        const char* what;
        std::string text;
        SDL_Rect box;
        float min_lines, max_lines; // the height drawn, in lines of the UI's text size
        std::size_t textures;       // made by the first frame
    } cases[] = {
        {"a roomy box", sentence, {10, 10, 200, 100}, 2.0f, 9.0f, 2},
        {"one line of room", sentence, {10, 10, 200, 14}, 0.0f, 0.8f, 1},
        {"fits across", "Game saved", {10, 10, 200, 100}, 0.5f, 1.0f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SdlCanvas canvas{240, 140};
        test::TestQueue q{240, 140};
        DrawQueueRenderer renderer{canvas.context(), q.flat(), false, 1.0f};
        renderer.SetScale(kScale);
        q.push(draw::RenderText{c.text, 0});
        for (int frame = 0; frame < 2; ++frame) {
            q.push(draw::FillScreen{kBlack});
            q.push(
                draw::DrawText{Px(c.box.x, c.box.y, c.box.w, c.box.h), 0, draw::kWhite, draw::XFrom::left});
            renderer.Run();
            EXPECT_EQ(renderer.TexturesCreated(), c.textures);
        }
        const SDL_Rect drawn = canvas.Bounds({0, 0, 0, 255});
        EXPECT_GE(drawn.h, c.min_lines * line * 0.8f) << drawn.h;
        EXPECT_LE(drawn.h, c.max_lines * line) << drawn.h;
        EXPECT_GE(drawn.x, c.box.x);
        EXPECT_LE(drawn.x + drawn.w, c.box.x + c.box.w);
        EXPECT_LE(drawn.y + drawn.h, c.box.y + c.box.h);
    }
}

// In a small window the UI's text is drawn at about a third of the size it was rendered at: a row a
// few pixels high, as an underscore is, must not fall between the rows drawn (a setting's name read
// without its underscore names another setting).
TEST(RenderText, AnUnderscoreDrawnSmallerThanRenderedStillShows) {
    for (const float scale : {0.25f, 0.28f, 0.3f, 0.32f, 0.4f, 0.55f, 0.7f, 0.9f}) {
        SCOPED_TRACE(scale);
        test::SdlCanvas canvas{240, 60};
        test::TestQueue q{240, 60};
        DrawQueueRenderer renderer{canvas.context(), q.flat(), false, 1.0f};
        renderer.SetScale(scale);
        q.push(draw::RenderText{"________", 0});
        q.push(draw::FillScreen{kBlack});
        q.push(draw::DrawText{Px(10, 10, 220, 40), 0, draw::kWhite, draw::XFrom::left});
        renderer.Run();
        EXPECT_GT(canvas.Bounds({0, 0, 0, 255}).w, 0);
    }
}

TEST_F(Render, EmptyAndUncrossableTextsMakeEmptyEntriesInStep) {
    const std::string file = images.png("g.png", 4, 4, {0, 255, 0, 255});
    q.push(draw::LoadImage{"", 0});
    q.push(draw::LoadImage{std::string("a\0b", 3), 1}); // crosses as a null text
    q.push(draw::LoadImage{file, 2});
    q.push(draw::RenderText{"", 0});
    q.push(draw::RenderText{std::string("x\0y", 3), 1});
    q.push(draw::RenderText{"ok", 2});
    q.push(draw::FillScreen{kBlack});
    q.push(draw::DrawImage{Px(0, 0, 8, 8), 0, draw::kWhite, draw::YFrom::top});
    q.push(draw::DrawImage{Px(0, 0, 8, 8), 1, draw::kWhite, draw::YFrom::top});
    q.push(draw::DrawText{Px(0, 20, 60, 20), 0, draw::kWhite, draw::XFrom::left});
    q.push(draw::DrawText{Px(0, 20, 60, 20), 1, draw::kWhite, draw::XFrom::left});
    Run();
    EXPECT_EQ(canvas.Bounds({0, 0, 0, 255}).w, 0);
    EXPECT_EQ(renderer.ImageCount(), 3u);
    EXPECT_EQ(renderer.TextCount(), 3u);
    q.push(draw::DrawImage{Px(0, 0, 8, 8), 2, draw::kWhite, draw::YFrom::top});
    Run();
    EXPECT_EQ(At(1, 1), (Rgba{0, 255, 0, 255}));
}

TEST_F(Render, MissingInstallationImageIsFatalMissingDownloadOnlyPrinted) {
    const std::string missing = (images.path() / "gone.png").string();
    q.push(draw::LoadImage{missing, 0});
    q.push(draw::DrawImage{Px(0, 0, 8, 8), 0, draw::kWhite, draw::YFrom::top});
    testing::internal::CaptureStderr();
    Run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Can't load \"" + missing + "\".", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(renderer.ImageCount(), 1u);

    q.push(draw::LoadImage{"no/such/image.png$gray", 1});
    q.push(draw::DrawImage{Px(0, 0, 8, 8), 1, draw::kWhite, draw::YFrom::top});
    try {
        Run();
        ADD_FAILURE() << "no error";
    } catch (const std::string& e) {
        EXPECT_EQ(e, "Can't load \"" + InstallDir() + "no/such/image.png\".");
    }
}

// Files that must not reach the decoder: a PNG claiming more than 16384 pixels on a side or more pixels
// in all than any of the game's images (a few dozen bytes that would take gigabytes) and a named pipe (which
// would block it). A downloaded icon is left undrawn with one line; an installed image also ends the game
// with its text, after the same line.
TEST_F(Render, OversizedAndNonRegularImagesAreRefusedBeforeDecoding) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"oversized", [](const std::string& p) { test::write_claimed_png(p, 20000, 20000); },
         "the image is 20000 x 20000 pixels, more than 16384 on a side"},
        {"one side over", [](const std::string& p) { test::write_claimed_png(p, 8, 16385); },
         "the image is 8 x 16385 pixels, more than 16384 on a side"},
        // Within the side bound, yet 2 GiB decoded: the pixel count is bounded too.
        {"too many pixels", [](const std::string& p) { test::write_claimed_png(p, 16384, 16384); },
         "the image is 16384 x 16384 pixels, more than 8388608 pixels in all"},
        {"named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a readable regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDir dir;
        const std::string downloaded = dir.file("icon.png");
        c.make(downloaded);
        const std::size_t index = renderer.ImageCount();
        q.push(draw::LoadImage{downloaded, index});
        q.push(draw::FillScreen{kBlack});
        q.push(draw::DrawImage{Px(0, 0, 8, 8), index, draw::kWhite, draw::YFrom::top});
        testing::internal::CaptureStderr();
        Run();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Can't load \"" + downloaded + "\". " + c.reason + "\n");
        EXPECT_EQ(renderer.ImageCount(), index + 1);
        EXPECT_EQ(canvas.Bounds({0, 0, 0, 255}).w, 0); // nothing drawn over the black

        const std::string name = "render-test-refused-" + std::to_string(::getpid()) + ".png";
        c.make(InstallDir() + name);
        q.push(draw::LoadImage{name, index + 1});
        q.push(draw::DrawImage{Px(0, 0, 8, 8), index + 1, draw::kWhite, draw::YFrom::top});
        testing::internal::CaptureStderr();
        std::string thrown;
        try {
            Run();
        } catch (const std::string& e) {
            thrown = e;
        }
        fs::remove(InstallDir() + name);
        const std::string expected = "Can't load \"" + InstallDir() + name + "\".";
        EXPECT_EQ(thrown, expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + " " + c.reason + "\n");
    }
}

TEST_F(Render, RelativeImagesAreReadBesideTheProgramFromAnyDirectory) {
    const std::string name = "render-test-relative-" + std::to_string(::getpid()) + ".png";
    test::WritePng(InstallDir() + name, 4, 4, {0, 0, 255, 255});
    const fs::path was = fs::current_path();
    fs::current_path("/");
    q.push(draw::LoadImage{name, 0});
    q.push(draw::DrawImage{Px(0, 0, 4, 4), 0, draw::kWhite, draw::YFrom::top});
    EXPECT_NO_THROW(Run());
    fs::current_path(was);
    fs::remove(InstallDir() + name);
    EXPECT_EQ(At(2, 2), (Rgba{0, 0, 255, 255}));
}

TEST(RenderTarget, IsRemadeAtTheNewOutputSizeOnBegin) {
    test::InitSdlHeadless();
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    {
        FontAndRenderer context{nullptr, sdl};
        test::TestQueue q(64, 48);
        DrawQueueRenderer renderer(&context, q.flat(), false, 1.0f);
        q.push(draw::CreateTarget{0});
        q.push(draw::SetTarget{0});
        q.push(draw::SetTarget{std::nullopt});
        renderer.Run();
        EXPECT_EQ(renderer.TexturesCreated(), 1u);

        RenderTarget target(sdl);
        EXPECT_EQ(target.Width(), 64);
        EXPECT_EQ(target.Height(), 48);
        SDL_SetWindowSize(window, 100, 70);
        SDL_PumpEvents();
        target.Begin();
        EXPECT_EQ(SDL_GetRenderTarget(sdl), target.Texture());
        SDL_SetRenderTarget(sdl, nullptr);
        EXPECT_EQ(target.Width(), 100);
        EXPECT_EQ(target.Height(), 70);
        int w = 0, h = 0;
        SDL_QueryTexture(target.Texture(), nullptr, nullptr, &w, &h);
        EXPECT_EQ(w, 100);
        EXPECT_EQ(h, 70);

        q.push(draw::SetTarget{0});
        q.push(draw::SetTarget{std::nullopt});
        renderer.Run();
        EXPECT_EQ(renderer.TexturesCreated(), 2u);
        q.push(draw::SetTarget{0});
        q.push(draw::SetTarget{std::nullopt});
        renderer.Run();
        EXPECT_EQ(renderer.TexturesCreated(), 2u); // same size: kept
    }
    SDL_DestroyRenderer(sdl);
    SDL_DestroyWindow(window);
}

} // namespace
} // namespace quarvane
