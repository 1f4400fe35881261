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

// A definition file the game cannot do without, and one node of it that tells whether it loaded. The
// core's screens look their nodes up strictly, and a missing one would stop the program without naming
// the file (or, inside the game's own calls, abort it); without the main menu the player can neither
// start a game nor leave, and without the message panel no reason for anything (a failed join, a save
// that was not written, a damaged settings file) reaches the player. So a game is not built unless
// every such file loaded, and the program ends with the file's path in its message box. The other
// files' screens are left out when their files are missing.
struct RequiredUiFile {
    std::string_view file;
    std::string_view node;
};

// clang-format off
inline constexpr std::array<RequiredUiFile, 20> kRequiredUiFiles = {{
    {"confirm_exit.ron", "confirm exit - back"},
    {"direct_connect.ron", "multiplayer direct connect - address typing"},
    {"host_game.ron", "host a game - back"},
    {"itch_token_wizard.ron", "itch token wizard - back"},
    {"join_password.ron", "game server password - back"},
    {"load_picker.ron", "load picker - back"},
    {"loading_screen.ron", "loading screen - panel"},
    {"login_chooser.ron", "login chooser - back"},
    {"main_menu.ron", "main - back"},
    {"multiplayer_main_menu.ron", "multiplayer main menu - back"},
    {"pause_menu.ron", "pause menu - player list - entry proto - profile icon"},
    {"query_panel.ron", "query - util - title"},
    {"report_abuse.ron", "report abuse - back"},
    {"save_picker.ron", "save picker - typing"},
    {"server_browser.ron", "server browser - connect button"},
    {"server_token.ron", "game server token - back"},
    {"skip_login_wizard.ron", "skip login wizard - back"},
    {"steam_token_wizard.ron", "steam token wizard - back"},
    {"tilt.ron", "tilt - panel"},
    {"tutorial.ron", "tutorial - quit"},
}};
// clang-format on
