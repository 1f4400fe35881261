#pragma once

#include <array>
#include <string_view>

// The game's own UI definition files, one per screen, directly below the UI directory. The loader reads
// whatever files it finds; this list lets a missing one be named instead of showing up only as nodes
// that cannot be found. tests/front_end checks it against the installation tree.
inline constexpr std::array<std::string_view, 20> kGameUiFiles = {
    "confirm_exit.ron", "hud_miscs.ron",      "hud_tools.ron", "hud_treasury.ron", "hud_views.ron",
    "load_picker.ron",  "loading_screen.ron", "main_menu.ron", "pause_menu.ron",   "query_panel.ron",
    "save_picker.ron",  "settings.ron",       "tilt.ron",      "tutorial.ron",     "update_notice.ron",
    // The server browser's and the host screen's.
    "server_browser.ron", "server_token.ron", "join_password.ron", "report_abuse.ron", "host_game.ron",
};
