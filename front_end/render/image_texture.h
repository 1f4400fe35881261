#pragma once

#include <string>

#include <SDL.h>

// An image uploaded to the renderer. `texture` is null for an entry that stands for no image (an empty
// reference, or a downloaded icon that could not be read): drawing it draws nothing.
struct ImageTexture {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
};

// The pixel passes of image loading, on surfaces in SDL_PIXELFORMAT_RGBA32.
// Halves the brightness and removes the colour: r, g and b become (r + g + b) / 6.
void GrayPixels(SDL_Surface* rgba);
// Multiplies every component by the colour's (alpha too).
void TintPixels(SDL_Surface* rgba, SDL_Color color);
// The image over a half-transparent white halo: a new surface larger by the halo's width on every side.
// Returns null when SDL cannot make it.
SDL_Surface* AddWhiteOutline(SDL_Surface* rgba);
// The halo's width for an image of this size.
int WhiteOutlineWidth(int width, int height);

// Reads the PNG `file` with SDL2_image (the path as given). A file that is not a regular file, not a
// PNG (whatever its name), or a PNG whose header is larger than IMAGE_MAX_SIDE on a side or
// IMAGE_MAX_PIXELS in all, is refused before anything is decoded. Null when it cannot be read; SDL's
// error text then says why. The caller frees the surface.
SDL_Surface* LoadImageSurface(const std::string& file);

// Reads `file` through LoadImageSurface, applies the passes and uploads the result.
// Throws std::string "Can't load \"file\"." or "Can't upload \"file\" into texture.".
ImageTexture LoadImageTexture(SDL_Renderer* renderer, const std::string& file, bool linear, bool gray,
                              bool white_outline, SDL_Color color);
