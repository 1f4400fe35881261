#include "render/install_dir.h"

#include <SDL.h>

const std::string& InstallDir() {
    // The program does not move while it runs, so one look-up serves every caller.
    static const std::string dir = [] {
        char* base = SDL_GetBasePath();
        std::string out = base != nullptr ? base : "./";
        SDL_free(base);
        return out;
    }();
    return dir;
}

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string ResolveInstallPath(const std::string& path) {
    return IsAbsolutePath(path) ? path : InstallDir() + path;
}

std::string JoinPath(std::string_view dir, std::string_view rest) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    out += rest;
    return out;
}
