#include "render/image_texture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <SDL_image.h>

#include "quarvane/flat/images.h"

namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Calls `f` with the four components of every pixel, row by row.
template <class F>
void ForEachPixel(SDL_Surface* s, F&& f) {
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        Uint8* row = static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
        for (int x = 0; x < s->w; ++x)
            f(row + 4 * x);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

// Marks, for each position of a line of `n` values, whether an opaque-enough value lies within `e` of it.
void DilateLine(const std::vector<Uint8>& opaque, std::size_t first, std::size_t stride, int n, int e,
                std::vector<Uint8>& marks) {
    // Sliding count of opaque values in [i - e, i + e].
    int count = 0;
    for (int i = 0; i < std::min(e, n); ++i)
        count += opaque[first + stride * i];
    for (int i = 0; i < n; ++i) {
        if (i + e < n) count += opaque[first + stride * (i + e)];
        if (i - e - 1 >= 0) count -= opaque[first + stride * (i - e - 1)];
        if (count > 0) marks[first + stride * i] = 1;
    }
}

} // namespace

void GrayPixels(SDL_Surface* rgba) {
    ForEachPixel(rgba, [](Uint8* p) {
        const auto v = static_cast<Uint8>((p[0] + p[1] + p[2]) / 6);
        p[0] = p[1] = p[2] = v;
    });
}

void TintPixels(SDL_Surface* rgba, SDL_Color c) {
    ForEachPixel(rgba, [&](Uint8* p) {
        p[0] = static_cast<Uint8>(p[0] * c.r / 255);
        p[1] = static_cast<Uint8>(p[1] * c.g / 255);
        p[2] = static_cast<Uint8>(p[2] * c.b / 255);
        p[3] = static_cast<Uint8>(p[3] * c.a / 255);
    });
}

int WhiteOutlineWidth(int width, int height) {
    return static_cast<int>(static_cast<double>(std::max(width, height)) * 0.03 + 0.5);
}

SDL_Surface* AddWhiteOutline(SDL_Surface* rgba) {
    const int e = WhiteOutlineWidth(rgba->w, rgba->h);
    const int w = rgba->w + 2 * e;
    const int h = rgba->h + 2 * e;
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    if (!out) return nullptr;
    SDL_FillRect(out.get(), nullptr, 0);
    // A copy, not a blend: half-transparent pixels keep their colours.
    SDL_BlendMode mode;
    SDL_GetSurfaceBlendMode(rgba, &mode);
    SDL_SetSurfaceBlendMode(rgba, SDL_BLENDMODE_NONE);
    SDL_Rect at{e, e, rgba->w, rgba->h};
    const bool blitted = SDL_BlitSurface(rgba, nullptr, out.get(), &at) == 0;
    SDL_SetSurfaceBlendMode(rgba, mode);
    if (!blitted) return nullptr;

    const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<Uint8> opaque(n), marks(n, 0);
    std::size_t i = 0;
    ForEachPixel(out.get(), [&](Uint8* p) { opaque[i++] = p[3] > 126 ? 1 : 0; });
    // A cross, not a square: a pixel is marked from its own row and its own column only.
    for (int y = 0; y < h; ++y)
        DilateLine(opaque, static_cast<std::size_t>(y) * w, 1, w, e, marks);
    for (int x = 0; x < w; ++x)
        DilateLine(opaque, static_cast<std::size_t>(x), static_cast<std::size_t>(w), h, e, marks);
    i = 0;
    ForEachPixel(out.get(), [&](Uint8* p) {
        if (!marks[i++]) return;
        const int a = p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<Uint8>((p[c] * a + 255 * (255 - a)) / 255);
        p[3] = static_cast<Uint8>((a * a + 127 * (255 - a)) / 255);
    });
    return out.release();
}

SDL_Surface* LoadImageSurface(const std::string& file) {
    // The header first: SDL2_image would decode a PNG of any size, and a named pipe would block it.
    std::uint32_t width = 0, height = 0;
    switch (image_png_header(file.c_str(), &width, &height)) {
    case IMAGE_HEADER_CANT_OPEN:
        SDL_SetError("not a readable regular file");
        return nullptr;
    case IMAGE_HEADER_TOO_LARGE:
        if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
            SDL_SetError("the image is %u x %u pixels, more than %d on a side", static_cast<unsigned>(width),
                         static_cast<unsigned>(height), static_cast<int>(IMAGE_MAX_SIDE));
        else
            SDL_SetError("the image is %u x %u pixels, more than %d pixels in all",
                         static_cast<unsigned>(width), static_cast<unsigned>(height),
                         static_cast<int>(IMAGE_MAX_PIXELS));
        return nullptr;
    case IMAGE_HEADER_NOT_PNG:
        // Every image of the game is a PNG. SDL2_image would decode any other format it knows at
        // whatever size that format's header claims (a GIF of a few bytes claiming 65535 x 65535 takes
        // gigabytes and minutes), so no other format reaches it.
        SDL_SetError("not a PNG image");
        return nullptr;
    case IMAGE_HEADER_OK:
        break;
    }
    // Decoded as the PNG its header was read as: SDL2_image picks formats without a signature (TGA) by
    // the file's name alone, and would read a PNG named "*.tga" as one.
    SDL_RWops* rw = SDL_RWFromFile(file.c_str(), "rb");
    if (rw == nullptr) return nullptr;
    SDL_Surface* surface = IMG_LoadPNG_RW(rw);
    SDL_RWclose(rw);
    return surface;
}

ImageTexture LoadImageTexture(SDL_Renderer* renderer, const std::string& file, bool linear, bool gray,
                              bool white_outline, SDL_Color color) {
    SurfacePtr loaded(LoadImageSurface(file));
    if (!loaded) throw "Can't load \"" + file + "\".";
    // Every pass reads four 8-bit components per pixel, whatever the file held (24-bit, palette, ...).
    SurfacePtr surface(loaded->format->format == SDL_PIXELFORMAT_RGBA32
                           ? loaded.release()
                           : SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!surface) throw "Can't load \"" + file + "\".";
    if (gray) GrayPixels(surface.get());
    if (color.r != 255 || color.g != 255 || color.b != 255 || color.a != 255)
        TintPixels(surface.get(), color);
    if (white_outline) {
        surface.reset(AddWhiteOutline(surface.get()));
        if (!surface) throw "Can't load \"" + file + "\".";
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, linear ? "1" : "0");
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface.get());
    if (texture == nullptr) throw "Can't upload \"" + file + "\" into texture.";
    return {texture, surface->w, surface->h};
}
