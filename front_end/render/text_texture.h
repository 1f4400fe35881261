#pragma once

#include <string>

#include <SDL.h>
#include <SDL_ttf.h>

// A text rendered white; each drawing tints it. `lines` is one more than the text's line breaks.
struct TextTexture {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    int lines = 1;
};

// Renders `text` (non-empty UTF-8), broken at its line breaks and, when `wrap_width` is not 0, also at
// spaces (or within a word wider than a line) so that no line is wider than `wrap_width` pixels. Throws
// const char* "Can't render text to surface." or std::string "Can't load text surface into texture: " and
// SDL's error.
TextTexture RenderTextTexture(TTF_Font* font, SDL_Renderer* renderer, const std::string& text,
                              int wrap_width = 0);
