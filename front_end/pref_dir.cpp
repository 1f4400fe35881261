/*
 * Fetches SDL's per-user preference directory as a std::string and frees SDL's buffer.
 */
#include "pref_dir.h"

#include <stdexcept>

#include <SDL.h>

std::string PrefDirPath() {
    char* path = SDL_GetPrefPath("tormuvale", "quarvane");
    if (path == nullptr) throw std::runtime_error(std::string("SDL_GetPrefPath failed: ") + SDL_GetError());
    std::string out(path);
    SDL_free(path);
    return out;
}
