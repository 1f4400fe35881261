#pragma once

#include <string>

#include <SDL.h>

// An image reference split into the file and what to do to its pixels: "path$gray,color_mod=FF8000".
struct ImageModifiers {
    std::string file;
    bool gray = false;
    bool white_outline = false;
    SDL_Color color{255, 255, 255, 255};
};

// Only the text after the last "$" is read as modifiers, so a "$" in a directory name stays part of the
// file. Unknown keys and malformed colours print one line on standard output and change nothing.
ImageModifiers ParseImageModifiers(const std::string& path);
