/*
 * Turns SDL's allocated directory strings into std::string and throws a text when SDL gives none.
 */
#include "shell/sdl_dirs.h"

#include <SDL.h>

std::string TakeSdlPath(char* path, const char* call) {
    // The thrown value is a plain std::string, so only a catch of std::string stops it.
    if (path == nullptr) throw std::string(call) + " failed: " + SDL_GetError();
    std::string out = path;
    SDL_free(path);
    return out;
}

std::string PrefDirPath() {
    return TakeSdlPath(SDL_GetPrefPath("tormuvale", "quarvane"), "SDL_GetPrefPath");
}

std::string BasePath() {
    return TakeSdlPath(SDL_GetBasePath(), "SDL_GetBasePath");
}
