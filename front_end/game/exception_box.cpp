#include "game/exception_box.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool CanShowMessageBox() {
    if (std::getenv("QUARVANE_SMOKE_TEST") != nullptr) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) {
        // Video is not up (a start-up failure): the driver it would have used is the one asked for.
        driver = std::getenv("SDL_VIDEODRIVER");
    }
    return driver == nullptr || (std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0);
}

void ShowExceptionBox(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (CanShowMessageBox()) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Exception Thrown", text.c_str(), nullptr);
    }
}
