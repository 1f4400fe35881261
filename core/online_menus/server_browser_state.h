#pragma once

// The multiplayer menus as one state: exactly one screen is current, from the login chooser through
// the logins to the logged-in menu, and each frame's step may hand back the player's join or host
// command. Main thread only.

#include <optional>
#include <string_view>

#include "core/online_menus/logged_in_menus.h"
#include "core/online_menus/multiplayer_command.h"
#include "core/online_menus/screens.h"
#include "core/ui/ui_state.h"

namespace quarvane::online_menus {

class ServerBrowserState {
public:
    // Opens on the logged-in menu when the cached login loads, else on the login chooser (printing
    // "Can't load cached auth: ..."). Nothing is shown yet. The per-user directory's bytes are its path,
    // whatever their encoding.
    ServerBrowserState(UiState& ui, bool use_dev_infra, std::string_view pref_dir);

    void show(UiState& ui);
    bool is_shown(const UiState& ui) const;

    // One frame; nothing runs while the current screen is hidden, and its clicks wait.
    std::optional<MultiplayerCommand> step(UiState& ui, bool use_dev_infra, std::string_view pref_dir,
                                           const MenuClock& now);
    std::optional<MultiplayerCommand> step(UiState& ui, bool use_dev_infra, std::string_view pref_dir) {
        return step(ui, use_dev_infra, pref_dir, MenuClock::now());
    }

    // The Escape key: closes the chooser, leaves a wizard for a new chooser, or closes the logged-in
    // menu's topmost panel.
    void back(UiState& ui, std::string_view pref_dir);

    const Screen& screen() const { return screen_; }

private:
    void replace_screen(UiState& ui, Screen next);

    Screen screen_;
};

} // namespace quarvane::online_menus
