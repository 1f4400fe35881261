/*
 * Forwards start and stop of the core's authorizer thread, and gives the core SDL's base path as
 * the Steam library directory.
 */
#include "shell/authorizer.h"

#include <SDL.h>

#include "quarvane/flat/multiplayer_menus.h"

void StartAuthorizer(bool use_dev_infra) {
    start_authorizer(use_dev_infra);
}

void StopAuthorizer() {
    stop_authorizer();
}

void RestartAuthorizer(bool use_dev_infra) {
    stop_authorizer();
    start_authorizer(use_dev_infra);
}

void UseSteamLibraryBesideProgram() {
    if (char* base = SDL_GetBasePath()) {
        set_steam_library_directory(base);
        SDL_free(base);
    }
}
