#pragma once

#include <SDL.h>
#include <optional>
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

    // Full screen on the window's display, or back to the window it was before. SDL takes a full-screen
    // window for its display's size and lays every frame out for that, but it is the window manager that
    // makes the window so large; where there is none (a bare X server) the window would keep its old size
    // and show only a corner of each frame. So the window is first moved and sized to cover its display
    // itself, and given its former place and size again when it leaves full screen.
    void SetFullscreen(bool on);

    SDL_Window* window = nullptr;

private:
    // The windowed place and size to return to; set while the window is full screen.
    std::optional<SDL_Rect> windowed_;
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
