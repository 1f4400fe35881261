#pragma once

#include <array>
#include <string_view>

// The game's own UI definition files, one per screen, directly below the UI directory. The loader reads
// whatever files it finds; this list lets a missing one be named instead of showing up only as nodes
// that cannot be found. tests/front_end checks it against the installation tree.
// clang-format off
inline constexpr std::array<std::string_view, 26> kGameUiFiles = {
    "confirm_exit.ron",          "direct_connect.ron",     "host_game.ron",     "hud_miscs.ron",
    "hud_tools.ron",             "hud_treasury.ron",       "hud_views.ron",     "itch_token_wizard.ron",
    "join_password.ron",         "load_picker.ron",        "loading_screen.ron", "login_chooser.ron",
    "main_menu.ron",             "multiplayer_main_menu.ron", "pause_menu.ron", "query_panel.ron",
    "report_abuse.ron",          "save_picker.ron",        "server_browser.ron", "server_token.ron",
    "settings.ron",              "skip_login_wizard.ron",  "steam_token_wizard.ron", "tilt.ron",
    "tutorial.ron",              "update_notice.ron",
};
// clang-format on
