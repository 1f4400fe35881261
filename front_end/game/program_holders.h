#pragma once

#include <SDL.h>
#include <string>

#include "render/font_and_renderer.h"

// The program's long-lived SDL objects, built once at start-up in this order and released in reverse:
// they outlive every `Game`, which borrows the window and the font-and-renderer pair.

// A start-up step failed: the program ends with this text before any game is built.
struct StartupFailure {
    std::string text;
};

class SdlGuard {
public:
    SdlGuard();
    ~SdlGuard();
    SdlGuard(const SdlGuard&) = delete;
    SdlGuard& operator=(const SdlGuard&) = delete;
};

class TtfGuard {
public:
    TtfGuard();
    ~TtfGuard();
    TtfGuard(const TtfGuard&) = delete;
    TtfGuard& operator=(const TtfGuard&) = delete;
};

// The one window, with the program's icon when it can be read.
class WindowHolder {
public:
    WindowHolder();
    ~WindowHolder();
    WindowHolder(const WindowHolder&) = delete;
    WindowHolder& operator=(const WindowHolder&) = delete;

    SDL_Window* window = nullptr;
};

// The window icon at `path`, or null after the line "Couldn't load icon from '<path>'" on standard output
// (the image is missing, unreadable, or beyond the bounds of LoadImageSurface).
SDL_Surface* LoadWindowIcon(const std::string& path);

// The font, then the renderer on the window; released renderer first.
class FontAndRendererHolder {
public:
    explicit FontAndRendererHolder(const WindowHolder& window);
    ~FontAndRendererHolder();
    FontAndRendererHolder(const FontAndRendererHolder&) = delete;
    FontAndRendererHolder& operator=(const FontAndRendererHolder&) = delete;

    FontAndRenderer pair;
};

// Read beside the program, not from the working directory.
inline constexpr const char* kIconPath = "ui/app_icon.png";
inline constexpr const char* kFontPath = "ui/Inconsolata/static/Inconsolata_SemiCondensed-SemiBold.ttf";
