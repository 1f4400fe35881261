#pragma once

#include <SDL.h>

#include <cstddef>

// The pixels of a surface of four bytes a pixel from (x, y) to the end of that row.
inline Uint32* PixelsAt(const SDL_Surface* surface, int x, int y) {
    return reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                     static_cast<std::ptrdiff_t>(y) * surface->pitch) +
           x;
}
