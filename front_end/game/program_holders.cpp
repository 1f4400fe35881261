/*
 * Implements holders for the program's SDL, SDL_ttf, window and font-and-renderer resources. Each
 * constructor acquires its resource or throws StartupFailure, and each destructor releases it. The
 * window holder also sets the icon and switches between windowed and full screen, keeping the
 * windowed rectangle in windowed_. FontAndRendererHolder needs a live window, so it is built after
 * WindowHolder.
 */
#include "game/program_holders.h"

#include <SDL_ttf.h>
#include <cstdio>

#include "render/image_texture.h"
#include "render/install_dir.h"

SdlGuard::SdlGuard() {
    // Only the video subsystem is required; if it fails, SDL's error is printed and start-up
    // stops.
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::printf("SDL_Init failed: '%s'\n", SDL_GetError());
        throw StartupFailure{"Can't init SDL."};
    }
    // Apart from the video: a machine without sound still plays, silently. When this fails the audio
    // engine tries once more and says why (AudioDevice).
    SDL_InitSubSystem(SDL_INIT_AUDIO);
}

SdlGuard::~SdlGuard() {
    SDL_Quit();
}

TtfGuard::TtfGuard() {
    if (TTF_Init() < 0) {
        throw StartupFailure{"Can't init SDL_ttf."};
    }
}

TtfGuard::~TtfGuard() {
    TTF_Quit();
}

WindowHolder::WindowHolder() {
    // The window opens maximized and resizable; 640 by 480 is only its initial windowed size.
    window = SDL_CreateWindow("Quarvane\u2122", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED);
    if (window == nullptr) {
        throw StartupFailure{"Can't create window."};
    }
    SDL_Surface* icon = LoadWindowIcon(ResolveInstallPath(kIconPath));
    // An icon that cannot be loaded is not an error: the window is kept, just without an icon.
    if (icon == nullptr) return;
    SDL_SetWindowIcon(window, icon);
    // The surface is freed as soon as it has been set as the icon.
    SDL_FreeSurface(icon);
}

SDL_Surface* LoadWindowIcon(const std::string& path) {
    // Bounded like every image: a damaged icon costs the icon, not gigabytes and minutes.
    SDL_Surface* icon = LoadImageSurface(path);
    if (icon == nullptr) {
        std::printf("Couldn't load icon from '%s'\n", path.c_str());
        std::fflush(stdout);
    }
    return icon;
}

void WindowHolder::SetFullscreen(bool on) {
    const bool is_on = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    // Nothing happens when the window is already in the requested state, so windowed_ is never
    // overwritten with the full-screen rectangle.
    if (on == is_on) return;
    if (on) {
        SDL_Rect before{};
        SDL_GetWindowPosition(window, &before.x, &before.y);
        SDL_GetWindowSize(window, &before.w, &before.h);
        SDL_Rect display{};
        const int index = SDL_GetWindowDisplayIndex(window);
        // The windowed rectangle is saved, and the window moved and sized, only when the display's
        // bounds are known. Otherwise full screen goes ahead with no rectangle to return to.
        if (index >= 0 && SDL_GetDisplayBounds(index, &display) == 0) {
            windowed_ = before;
            SDL_SetWindowPosition(window, display.x, display.y);
            SDL_SetWindowSize(window, display.w, display.h);
        }
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    // Leaving full screen restores the size, then the position, and clears windowed_, so it is set
    // only while the window is full screen.
    SDL_SetWindowFullscreen(window, 0);
    if (windowed_) {
        SDL_SetWindowSize(window, windowed_->w, windowed_->h);
        SDL_SetWindowPosition(window, windowed_->x, windowed_->y);
        windowed_.reset();
    }
}

WindowHolder::~WindowHolder() {
    SDL_DestroyWindow(window);
}

FontAndRendererHolder::FontAndRendererHolder(const WindowHolder& window) {
    const std::string font_path = ResolveInstallPath(kFontPath);
    pair.font = TTF_OpenFont(font_path.c_str(), kFontSize);
    if (pair.font == nullptr) {
        // The path tells a player or a packager which file of the installation is missing or broken.
        throw StartupFailure{"Can't load font \"" + font_path + "\": " + TTF_GetError()};
    }
    pair.renderer =
        SDL_CreateRenderer(window.window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (pair.renderer == nullptr) {
        // The font opened above is closed here, because a constructor that throws does not run its
        // own destructor.
        TTF_CloseFont(pair.font);
        throw StartupFailure{"Can't create renderer."};
    }
}

FontAndRendererHolder::~FontAndRendererHolder() {
    // Releases in the reverse order of creation: the renderer, then the font.
    SDL_DestroyRenderer(pair.renderer);
    TTF_CloseFont(pair.font);
}
