#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

// The one font and the one renderer of the program, opened by `main` and borrowed by everything that
// draws. The font is opened at `kFontSize` points.
struct FontAndRenderer {
    TTF_Font* font = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The surface a software renderer made over a surface draws into (SDL_CreateSoftwareRenderer); null
    // otherwise. A software renderer over a window draws into the window's surface.
    SDL_Surface* surface = nullptr;
};

inline constexpr int kFontSize = 36;
