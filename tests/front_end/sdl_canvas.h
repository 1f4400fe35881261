#pragma once

// Headless drawing for front-end tests: SDL's dummy video driver and a software renderer over a
// surface, read back pixel by pixel.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include "render/font_and_renderer.h"

namespace quarvane::test {

// Brings SDL, SDL2_image and SDL2_ttf up once per test program; they stay up until it exits.
inline void InitSdlHeadless() {
    static const bool done = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) ADD_FAILURE() << "SDL_Init: " << SDL_GetError();
        if (TTF_Init() != 0) ADD_FAILURE() << "TTF_Init: " << TTF_GetError();
        IMG_Init(IMG_INIT_PNG);
        return true;
    }();
    (void)done;
}

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

// A software renderer drawing into a surface, with the test font.
class SdlCanvas {
public:
    SdlCanvas(int width, int height) {
        InitSdlHeadless();
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
        context_.renderer = SDL_CreateSoftwareRenderer(surface_);
        context_.surface = surface_;
        context_.font = TTF_OpenFont(QUARVANE_TEST_FONT, kFontSize);
        if (context_.renderer == nullptr || context_.font == nullptr) ADD_FAILURE() << SDL_GetError();
        Clear({0, 0, 0, 255});
    }
    ~SdlCanvas() {
        SDL_DestroyRenderer(context_.renderer);
        TTF_CloseFont(context_.font);
        SDL_FreeSurface(surface_);
    }
    SdlCanvas(const SdlCanvas&) = delete;
    SdlCanvas& operator=(const SdlCanvas&) = delete;

    FontAndRenderer* context() { return &context_; }
    SDL_Renderer* renderer() { return context_.renderer; }
    SDL_Surface* surface() { return surface_; }

    void Clear(Rgba c) {
        SDL_SetRenderTarget(context_.renderer, nullptr);
        SDL_RenderSetClipRect(context_.renderer, nullptr);
        SDL_SetRenderDrawBlendMode(context_.renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(context_.renderer, c.r, c.g, c.b, c.a);
        SDL_RenderClear(context_.renderer);
    }

    // The pixel at (x, y) of whatever the renderer now draws into.
    Rgba At(int x, int y) {
        Rgba out{};
        SDL_Rect r{x, y, 1, 1};
        if (SDL_RenderReadPixels(context_.renderer, &r, SDL_PIXELFORMAT_RGBA32, &out, 4) != 0)
            ADD_FAILURE() << SDL_GetError();
        return out;
    }

    // The bounding box of every pixel that differs from `background`; w = 0 when none does.
    SDL_Rect Bounds(Rgba background) {
        SDL_RenderFlush(context_.renderer);
        const int w = surface_->w, h = surface_->h;
        std::vector<Rgba> px(static_cast<std::size_t>(w) * h);
        SDL_RenderReadPixels(context_.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, px.data(), w * 4);
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!(px[static_cast<std::size_t>(y) * w + x] == background)) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        if (x1 < 0) return {0, 0, 0, 0};
        return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

private:
    SDL_Surface* surface_ = nullptr;
    FontAndRenderer context_;
};

// A surface of one colour, in the given format, saved as PNG at `path`.
inline void WritePng(const std::string& path, int w, int h, Rgba c) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
    if (IMG_SavePNG(s, path.c_str()) != 0) ADD_FAILURE() << IMG_GetError();
    SDL_FreeSurface(s);
}

} // namespace quarvane::test
