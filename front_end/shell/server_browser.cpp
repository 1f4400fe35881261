/*
 * Wraps the core's multiplayer menus; calls that reach the player's files ask for the per-user
 * directory afresh, and Step copies the chosen text out.
 */
#include "shell/server_browser.h"

#include "shell/sdl_dirs.h"

ServerBrowser::ServerBrowser(UI2& ui, bool use_dev_infra)
    : handle_(multiplayer_menus_new(ui.State(), use_dev_infra, PrefDirPath().c_str())) {}

ServerBrowser::~ServerBrowser() {
    multiplayer_menus_free(handle_);
}

void ServerBrowser::Show(UI2& ui) {
    multiplayer_menus_show(handle_, ui.State());
}

bool ServerBrowser::IsShown(UI2& ui) const {
    return multiplayer_menus_is_shown(handle_, ui.State());
}

bool ServerBrowser::Step(UI2& ui, bool use_dev_infra, std::string& text, std::int32_t& kind) {
    // `kind` seeds the core's out value but is written back only when a choice comes back, so a
    // false result leaves both outputs as given.
    std::int32_t chosen_kind = kind;
    char* chosen =
        multiplayer_menus_step(handle_, ui.State(), use_dev_infra, PrefDirPath().c_str(), &chosen_kind);
    if (chosen == nullptr) return false;
    text = chosen;
    free_c_string(chosen);
    kind = chosen_kind;
    return true;
}

void ServerBrowser::Back(UI2& ui) {
    multiplayer_menus_back(handle_, ui.State(), PrefDirPath().c_str());
}
