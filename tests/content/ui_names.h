#pragma once

// Every node name that the game's code looks up in the UI definitions, grouped by screen, with how the
// code looks it up and the structure the code relies on. The content tests check the shipped files
// against this table; the game program's harness checks that no lookup misses while it plays.

#include <array>
#include <span>
#include <string_view>

namespace quarvane::content {

// How the code finds a name.
enum class Need {
    // Looked up with the strict lookup when the screen is created: a missing name stops the game.
    strict,
    // Looked up by name when used (clicks, shown flags, texts): a missing name prints a line and the
    // action does nothing.
    lazy,
    // Looked up and skipped without a word when absent (highlight groups, time-scale buttons, the
    // update notice): a missing name silently loses a feature.
    optional,
};

// The shown flag the definitions give the node at start.
enum class Start {
    shown,  // shown until the code hides it
    hidden, // hidden until the code shows it
};

struct UiName {
    std::string_view name;
    Need need;
    Start start = Start::shown;
    // The node an entry must lie within (directly or further down); empty: anywhere.
    std::string_view within = {};
    // Takes typed text.
    bool typable = false;
    // The node whose hovering shows this one; empty: not a tooltip.
    std::string_view tooltip_of = {};
    // Starts active (the selected tab).
    bool active = false;
};

struct UiScreen {
    std::string_view screen;
    std::span<const UiName> names;
};

namespace ui_names_detail {

using enum Need;
using enum Start;

inline constexpr UiName kMainMenu[] = {
    {"main - back", lazy},
    {"main - solo", lazy, shown, "main - back"},
    {"main - multiplayer", lazy, shown, "main - back"},
    {"main - settings", lazy, shown, "main - back"},
    {"main - exit", lazy, shown, "main - back"},
    {"main solo - back", lazy, hidden},
    {"main - continue recent save", lazy, shown, "main solo - back"},
    {"main solo - continue recent save", lazy, shown, "main - continue recent save"},
    {"main - no recent save", lazy, hidden, "main solo - back"},
    {"main solo - new with tutorial", lazy, shown, "main solo - back"},
    {"main solo - new without tutorial", lazy, shown, "main solo - back"},
    {"main solo - starter level", lazy, shown, "main solo - back"},
    {"main solo - load", lazy, shown, "main solo - back"},
    {"main solo - exit", lazy, shown, "main solo - back"},
};

inline constexpr UiName kLoadingScreen[] = {
    {"loading screen - panel", strict, hidden},
};

inline constexpr UiName kTilt[] = {
    {"tilt - panel", lazy, hidden},
    {"tilt - message", lazy, shown, "tilt - panel"},
    {"tilt - ack", lazy, shown, "tilt - panel"},
};

inline constexpr UiName kUpdateNotice[] = {
    {"update - back", optional, hidden},
    {"update - label", optional, shown, "update - back"},
    {"update - button", optional, shown, "update - back"},
};

inline constexpr UiName kConfirmExit[] = {
    {"confirm exit - back", strict, hidden},
    {"confirm exit - confirm button", strict, shown, "confirm exit - back"},
    {"confirm exit - cancel button", strict, shown, "confirm exit - back"},
    {"confirm exit - message", lazy, shown, "confirm exit - back"},
    {"confirm exit - message - joined game", lazy, hidden, "confirm exit - back"},
};

// The game copies the whole load picker with the suffix " # for hosting" for the host screen.
inline constexpr UiName kLoadPicker[] = {
    {"load picker - back", strict, hidden},
    {"load picker - entry proto", strict, hidden, "load picker - back"},
    {"load picker - load button", strict, shown, "load picker - back"},
    {"load picker - cancel button", strict, shown, "load picker - back"},
};

inline constexpr UiName kSavePicker[] = {
    {"save picker - back", strict, hidden},
    {"save picker - entry proto", strict, hidden, "save picker - back"},
    {"save picker - save button", strict, shown, "save picker - back"},
    {"save picker - cancel button", strict, shown, "save picker - back"},
    {"save picker - typing", strict, shown, "save picker - back", true},
    // The front end's confirmation of a written save, over the game.
    {"save picker - saved notice", lazy, hidden},
};

// Player entries are copies of the entry prototype named with the suffix "index <n>".
inline constexpr UiName kPauseMenu[] = {
    {"pause menu - backdrop", lazy, hidden},
    {"pause menu - title", lazy, shown, "pause menu - backdrop"},
    {"pause menu - title - game runs on", lazy, hidden, "pause menu - backdrop"},
    {"pause menu - title - game paused", lazy, hidden, "pause menu - backdrop"},
    {"pause menu - resume", lazy, shown, "pause menu - backdrop"},
    {"pause menu - settings", lazy, shown, "pause menu - backdrop"},
    {"pause menu - save", lazy, shown, "pause menu - backdrop"},
    {"pause menu - exit to main menu", lazy, shown, "pause menu - backdrop"},
    {"pause menu - exit to desktop", lazy, shown, "pause menu - backdrop"},
    {"pause menu - player list - panel", strict, hidden, "pause menu - backdrop"},
    {"pause menu - player list - entry proto", strict, hidden, "pause menu - player list - panel"},
    {"pause menu - player list - entry proto - profile name", strict, shown,
     "pause menu - player list - entry proto"},
    {"pause menu - player list - entry proto - profile icon", strict, shown,
     "pause menu - player list - entry proto"},
};

// A dropdown with prefix p: p + "value" opens p + "dropdown", which holds p + each choice and p + "cancel".
// A slider named s: s + " outer" is the track, s + " inner" the bar within it.
// clang-format off
#define QUARVANE_DROPDOWN_2(panel, p, a, b)                                                                  \
    {p "value", lazy, shown, panel}, {p "dropdown", lazy, hidden, p "value"},                                \
    {p "cancel", lazy, shown, p "dropdown"}, {p a, lazy, shown, p "dropdown"},                               \
    {p b, lazy, shown, p "dropdown"}
#define QUARVANE_SLIDER(panel, s) {s " outer", lazy, shown, panel}, {s " inner", lazy, shown, s " outer"}
// clang-format on

inline constexpr UiName kSettings[] = {
    {"settings - panel", lazy, hidden},
    {"settings - close", lazy, shown, "settings - panel"},
    {"video - tab", lazy, shown, "settings - panel", false, {}, true},
    {"audio - tab", lazy, shown, "settings - panel"},
    {"controls - tab", lazy, shown, "settings - panel"},
    {"online - tab", lazy, shown, "settings - panel"},
    {"video - panel", lazy, shown, "settings - panel"},
    {"audio - panel", lazy, hidden, "settings - panel"},
    {"controls - panel", lazy, hidden, "settings - panel"},
    {"online - panel", lazy, hidden, "settings - panel"},
    QUARVANE_DROPDOWN_2("video - panel", "video - display mode - ", "Fullscreen", "Windowed"),
    QUARVANE_SLIDER("video - panel", "video - ui scaling - bar"),
    QUARVANE_SLIDER("audio - panel", "audio - master volume - bar"),
    QUARVANE_SLIDER("audio - panel", "audio - music volume - bar"),
    QUARVANE_SLIDER("audio - panel", "audio - sfx volume - bar"),
    QUARVANE_DROPDOWN_2("audio - panel", "audio - background mode - ", "Mute", "Don't Mute"),
    QUARVANE_DROPDOWN_2("controls - panel", "controls - edge scroll - ", "Disabled", "Enabled"),
    QUARVANE_DROPDOWN_2("controls - panel", "controls - mouse move mode - ", "Absolute", "Velocity"),
    QUARVANE_DROPDOWN_2("controls - panel", "controls - scroll direction - ", "Default", "Inverted"),
    QUARVANE_DROPDOWN_2("online - panel", "online - infra choice - ", "Stable", "Development"),
};

#undef QUARVANE_DROPDOWN_2
#undef QUARVANE_SLIDER

inline constexpr UiName kTutorial[] = {
    {"tutorial - text", strict, hidden},
    {"tutorial - quit", strict, hidden},
};

// The four corner panels: the stub (icon and arrows) stays, the back folds away.
// clang-format off
#define QUARVANE_CORNER(p)                                                                                   \
    {p " - back", lazy}, {p " - back stub", lazy}, {p " - icon", lazy, shown, p " - back stub"},             \
    {p " - arrow minimize", lazy, shown, p " - back stub"},                                                 \
    {p " - arrow expand", lazy, hidden, p " - back stub"}
// clang-format on

inline constexpr UiName kTreasury[] = {
    QUARVANE_CORNER("treasury"),
    {"treasury - balance - value", lazy, shown, "treasury - back"},
    {"treasury - revenues - value", lazy, shown, "treasury - back"},
    {"treasury - expenses - value", lazy, shown, "treasury - back"},
    {"treasury - tutorial balancing highlight", optional, shown, "treasury - back"},
};

inline constexpr UiName kTimeScale[] = {
    QUARVANE_CORNER("miscs"),
    {"miscs - settings", lazy, shown, "miscs - back"},
    {"miscs - time=0", optional, shown, "miscs - back"},
    {"miscs - time=1", optional, shown, "miscs - back"},
    {"miscs - time=3", optional, shown, "miscs - back"},
    {"miscs - time=10", optional, shown, "miscs - back"},
};

// A palette group g opens g + " - stem" and g + " - back"; its items lie within its back.
// clang-format off
#define QUARVANE_GROUP(g, parent)                                                                            \
    {g, lazy, shown, parent}, {g " - stem", lazy, hidden}, {g " - back", lazy, hidden}
// clang-format on
// A build column's own entry: the build menus copy c + " - item - back" with the item and its tooltip,
// which lies within the item so that each copy's tooltip belongs to the copied item.
// clang-format off
#define QUARVANE_BUILD_ITEM(c, start)                                                                        \
    {c " - item - back", lazy, start, c " - back"}, {c " - item", lazy, shown, c " - item - back"},         \
    {c " - item - tooltip", lazy, shown, c " - item", false, c " - item"}
// clang-format on

inline constexpr UiName kToolsPalette[] = {
    QUARVANE_CORNER("tools"),
    QUARVANE_GROUP("tools - query", "tools - back"),
    {"tools - query - textual", lazy, shown, "tools - query - back"},
    {"tools - query - passenger reachable", lazy, shown, "tools - query - back"},
    {"tools - query - freight reachable", lazy, shown, "tools - query - back"},
    {"tools - query - path_thru", lazy, shown, "tools - query - back"},
    {"tools - query - path_end", lazy, shown, "tools - query - back"},
    QUARVANE_GROUP("tools - transit", "tools - back"),
    QUARVANE_GROUP("tools - transit - roads", "tools - transit - back"),
    QUARVANE_BUILD_ITEM("tools - transit - roads", shown),
    {"tools - transit - subways - category back", lazy, hidden, "tools - transit - back"},
    QUARVANE_GROUP("tools - transit - subways", "tools - transit - subways - category back"),
    QUARVANE_BUILD_ITEM("tools - transit - subways", shown),
    QUARVANE_GROUP("tools - zones", "tools - back"),
    {"tools - zones - residential", lazy, shown, "tools - zones - back"},
    {"tools - zones - commercial", lazy, shown, "tools - zones - back"},
    {"tools - zones - industrial", lazy, shown, "tools - zones - back"},
    {"tools - zones - removal", lazy, shown, "tools - zones - back"},
    QUARVANE_GROUP("tools - utils", "tools - back"),
    QUARVANE_GROUP("tools - utils - water", "tools - utils - back"),
    QUARVANE_BUILD_ITEM("tools - utils - water", shown),
    QUARVANE_GROUP("tools - utils - sewer", "tools - utils - back"),
    QUARVANE_BUILD_ITEM("tools - utils - sewer", shown),
    QUARVANE_GROUP("tools - utils - power", "tools - utils - back"),
    QUARVANE_BUILD_ITEM("tools - utils - power", shown),
    // Highlight-only: the tutorial points at the first building of each utility's build column.
    {"tools - utils - power - small coal plant", optional, shown, "tools - utils - power - back"},
    {"tools - utils - water - small water tower", optional, shown, "tools - utils - water - back"},
    {"tools - utils - sewer - sewer plant", optional, shown, "tools - utils - sewer - back"},
    QUARVANE_GROUP("tools - civic", "tools - back"),
    {"tools - civic - fire - category back", lazy, hidden, "tools - civic - back"},
    QUARVANE_GROUP("tools - civic - fire", "tools - civic - fire - category back"),
    QUARVANE_BUILD_ITEM("tools - civic - fire", hidden),
    {"tools - civic - health - category back", lazy, hidden, "tools - civic - back"},
    QUARVANE_GROUP("tools - civic - health", "tools - civic - health - category back"),
    QUARVANE_BUILD_ITEM("tools - civic - health", hidden),
    {"tools - civic - crime safety - category back", lazy, hidden, "tools - civic - back"},
    QUARVANE_GROUP("tools - civic - crime safety", "tools - civic - crime safety - category back"),
    QUARVANE_BUILD_ITEM("tools - civic - crime safety", hidden),
    {"tools - civic - education - category back", lazy, hidden, "tools - civic - back"},
    QUARVANE_GROUP("tools - civic - education", "tools - civic - education - category back"),
    QUARVANE_BUILD_ITEM("tools - civic - education", hidden),
    {"tools - demolish", lazy, shown, "tools - back"},
    {"tools - refusal notice", lazy, hidden},
};

inline constexpr UiName kViewsPalette[] = {
    QUARVANE_CORNER("views"),
    QUARVANE_GROUP("views - transit", "views - back"),
    {"views - transit - road traffic", lazy, shown, "views - transit - back"},
    QUARVANE_GROUP("views - zones", "views - back"),
    {"views - zones - residential", lazy, shown, "views - zones - back"},
    {"views - zones - commercial", lazy, shown, "views - zones - back"},
    {"views - zones - industrial", lazy, shown, "views - zones - back"},
    {"views - zones - rechecks", lazy, shown, "views - zones - back"},
    QUARVANE_GROUP("views - aoe", "views - back"),
    {"views - aoe - pollution", lazy, shown, "views - aoe - back"},
    {"views - aoe - fire safety - category back", lazy, hidden, "views - aoe - back"},
    {"views - aoe - fire safety", lazy, shown, "views - aoe - fire safety - category back"},
    {"views - aoe - health - category back", lazy, hidden, "views - aoe - back"},
    {"views - aoe - health", lazy, shown, "views - aoe - health - category back"},
    {"views - aoe - crime safety - category back", lazy, hidden, "views - aoe - back"},
    {"views - aoe - crime safety", lazy, shown, "views - aoe - crime safety - category back"},
    {"views - aoe - education - category back", lazy, hidden, "views - aoe - back"},
    {"views - aoe - education", lazy, shown, "views - aoe - education - category back"},
    QUARVANE_GROUP("views - utils", "views - back"),
    {"views - utils - water", lazy, shown, "views - utils - back"},
    {"views - utils - sewer", lazy, shown, "views - utils - back"},
    {"views - utils - power", lazy, shown, "views - utils - back"},
};

#undef QUARVANE_CORNER
#undef QUARVANE_GROUP
#undef QUARVANE_BUILD_ITEM

// A row's value lies within its label, so hiding the label hides the whole row.
// clang-format off
#define QUARVANE_ROW(need, start, row)                                                                       \
    {row " - label", need, start, "query - panel"}, {row " - value", need, shown, row " - label"}
// clang-format on

// The tile query tool's panel. Economy rows are copies of the prototype row, suffix " #<n>".
inline constexpr UiName kQueryPanel[] = {
    {"query - panel", lazy, hidden},
    {"query - stem", lazy, hidden},
    {"query - coords", lazy, shown, "query - panel"},
    {"query - name", lazy, shown, "query - panel"},
    {"query - util - title", strict, shown, "query - panel"},
    QUARVANE_ROW(lazy, shown, "query - water provide"),
    QUARVANE_ROW(lazy, shown, "query - sewer provide"),
    QUARVANE_ROW(lazy, shown, "query - power provide"),
    QUARVANE_ROW(lazy, shown, "query - water consume"),
    QUARVANE_ROW(lazy, shown, "query - sewer consume"),
    QUARVANE_ROW(lazy, shown, "query - power consume"),
    {"query - traffic - title", lazy, shown, "query - panel"},
    QUARVANE_ROW(lazy, shown, "query - traffic - road aggregate"),
    QUARVANE_ROW(lazy, shown, "query - traffic - car"),
    QUARVANE_ROW(lazy, shown, "query - traffic - bus"),
    QUARVANE_ROW(lazy, shown, "query - traffic - truck"),
    QUARVANE_ROW(lazy, shown, "query - traffic - foot traffic"),
    QUARVANE_ROW(lazy, shown, "query - traffic - pushcart traffic"),
    QUARVANE_ROW(lazy, shown, "query - tax"),
    {"query - econ - title", lazy, shown, "query - panel"},
    {"query - any econ - label", lazy, hidden, "query - panel"},
    {"query - any econ - value", lazy, shown, "query - any econ - label"},
};

// The underground rows of the utility networks under the tile, filled by the core.
inline constexpr UiName kUtilNetworkPanel[] = {
    QUARVANE_ROW(strict, hidden, "query - power network"),
    QUARVANE_ROW(strict, hidden, "query - water network"),
    QUARVANE_ROW(strict, hidden, "query - sewer network"),
};

#undef QUARVANE_ROW

// The multiplayer menus before and after a login; the core looks every name up strictly.
inline constexpr UiName kLoginChooser[] = {
    {"login chooser - back", strict, hidden},
    {"login chooser - itch.io button", strict, shown, "login chooser - back"},
    {"login chooser - steam button", strict, shown, "login chooser - back"},
    {"login chooser - unauthenticated button", strict, shown, "login chooser - back"},
    {"login chooser - cancel button", strict, shown, "login chooser - back"},
};

inline constexpr UiName kSkipLoginWizard[] = {
    {"skip login wizard - back", strict, hidden},
    {"skip login wizard - username typing", strict, shown, "skip login wizard - back", true},
    {"skip login wizard - continue button", strict, shown, "skip login wizard - back"},
    {"skip login wizard - cancel button", strict, shown, "skip login wizard - back"},
    {"skip login wizard - describe 1", strict, shown, "skip login wizard - back"},
    {"skip login wizard - describe 2", strict, shown, "skip login wizard - back"},
};

inline constexpr UiName kItchTokenWizard[] = {
    {"itch token wizard - back", strict, hidden},
    {"itch token wizard - cancel button", strict, shown, "itch token wizard - back"},
    {"itch token wizard - launch browser", strict, shown, "itch token wizard - back"},
    {"itch token wizard - manual copy url", strict, shown, "itch token wizard - back"},
    {"itch token wizard - manual typing submit", strict, shown, "itch token wizard - back"},
    {"itch token wizard - status", strict, shown, "itch token wizard - back"},
};

inline constexpr UiName kSteamTokenWizard[] = {
    {"steam token wizard - back", strict, hidden},
    {"steam token wizard - status", strict, shown, "steam token wizard - back"},
    {"steam token wizard - cancel button", strict, shown, "steam token wizard - back"},
};

inline constexpr UiName kMultiplayerMainMenu[] = {
    {"multiplayer main menu - back", strict, hidden},
    {"multiplayer main menu - cancel button", strict, shown, "multiplayer main menu - back"},
    {"multiplayer main menu - back to login chooser", strict, shown, "multiplayer main menu - back"},
    {"multiplayer main menu - profile name", strict, shown, "multiplayer main menu - back"},
    {"multiplayer main menu - profile icon", strict, shown, "multiplayer main menu - back"},
    {"multiplayer main menu - direct connect", strict, shown, "multiplayer main menu - back"},
    {"multiplayer main menu - host", strict, shown, "multiplayer main menu - back"},
    {"multiplayer main menu - unauth describe 1", strict, hidden, "multiplayer main menu - back"},
    {"multiplayer main menu - unauth describe 2", strict, hidden, "multiplayer main menu - back"},
};

// Within the logged-in menu, so it closes with it.
inline constexpr UiName kDirectConnect[] = {
    {"multiplayer direct connect - back", strict, hidden, "multiplayer main menu - back"},
    {"multiplayer direct connect - address typing", strict, shown, "multiplayer direct connect - back", true},
    {"multiplayer direct connect - address typing selector", strict, hidden,
     "multiplayer direct connect - back"},
    {"multiplayer direct connect - password real typing", strict, shown, "multiplayer direct connect - back",
     true},
    {"multiplayer direct connect - password fake", strict, shown, "multiplayer direct connect - back"},
    {"multiplayer direct connect - password typing selector", strict, shown,
     "multiplayer direct connect - back"},
    {"multiplayer direct connect - go button", strict, shown, "multiplayer direct connect - back"},
    {"multiplayer direct connect - close", strict, shown, "multiplayer direct connect - back"},
};


// ---- the server browser and the host-a-game screen

// A drop-down of four units: the value button opens the list of choices and its cancel entry.
// clang-format off
#define QUARVANE_DROPDOWN_4(panel, p, a, b, c, d)                                                            \
    {p "value", lazy, shown, panel}, {p "dropdown", lazy, hidden, p "value"},                                \
    {p "cancel", lazy, shown, p "dropdown"}, {p a, lazy, shown, p "dropdown"},                               \
    {p b, lazy, shown, p "dropdown"}, {p c, lazy, shown, p "dropdown"}, {p d, lazy, shown, p "dropdown"}
// clang-format on

// The listings of a token login. Entries are copies of the prototype named with the suffix "index <n>".
inline constexpr UiName kServerBrowser[] = {
    {"server browser - panel", strict, hidden, "multiplayer main menu - back"},
    {"server browser - entry proto", strict, hidden, "server browser - panel"},
    {"server browser - entry proto - name", strict, shown, "server browser - entry proto"},
    {"server browser - entry proto - password", strict, shown, "server browser - entry proto"},
    {"server browser - entry proto - report abuse", strict, shown, "server browser - entry proto"},
    {"server browser - connect button", strict, shown, "server browser - panel"},
    {"server browser - error message", strict, hidden, "server browser - panel"},
    {"server browser - server token button", strict, shown, "server browser - panel"},
};

inline constexpr UiName kServerToken[] = {
    {"game server token - back", strict, hidden},
    {"game server token - close", strict, shown, "game server token - back"},
    {"game server token - loading", strict, shown, "game server token - back"},
    {"game server token - copy", strict, hidden, "game server token - back"},
    {"game server token - units typing", strict, shown, "game server token - back", true},
    QUARVANE_DROPDOWN_4("game server token - back", "game server token - units choice - ", "Hours", "Days",
                        "Weeks", "Years"),
};

inline constexpr UiName kJoinPassword[] = {
    {"game server password - back", strict, hidden},
    {"game server password - close", strict, shown, "game server password - back"},
    {"game server password - password typing", strict, shown, "game server password - back", true},
    {"game server password - password fake", strict, shown, "game server password - password typing"},
    {"game server password - continue", strict, shown, "game server password - back"},
};

inline constexpr UiName kReportAbuse[] = {
    {"report abuse - back", strict, hidden},
    {"report abuse - extra context typing", strict, shown, "report abuse - back", true},
    {"report abuse - send", strict, shown, "report abuse - back"},
    {"report abuse - close", strict, shown, "report abuse - back"},
};

// Each typing field has its selector over it; the join password's typing is drawn through its fake.
inline constexpr UiName kHostGame[] = {
    {"host a game - back", strict, hidden},
    {"host a game - close", strict, shown, "host a game - back"},
    {"host a game - server name typing", strict, shown, "host a game - back", true},
    {"host a game - server name typing selector", strict, shown, "host a game - back"},
    {"host a game - password enable checkbox", strict, shown, "host a game - back"},
    {"host a game - password title", strict, hidden, "host a game - back"},
    {"host a game - password real typing", strict, hidden, "host a game - back", true},
    {"host a game - password fake", strict, shown, "host a game - password real typing"},
    {"host a game - password typing selector", strict, shown, "host a game - password real typing"},
    {"host a game - unauth enable checkbox", strict, shown, "host a game - back"},
    {"host a game - autosave name typing", strict, shown, "host a game - back", true},
    {"host a game - autosave name typing selector", strict, shown, "host a game - back"},
    {"host a game - autosave count typing", strict, shown, "host a game - back", true},
    {"host a game - autosave count typing selector", strict, shown, "host a game - back"},
    {"host a game - port number typing", strict, shown, "host a game - back", true},
    {"host a game - port number typing selector", strict, shown, "host a game - back"},
    {"host a game - autosave interval - units typing", strict, shown, "host a game - back", true},
    {"host a game - autosave interval - units typing selector", strict, shown, "host a game - back"},
    QUARVANE_DROPDOWN_4("host a game - back", "host a game - autosave interval - units choice - ", "Seconds",
                        "Minutes", "Hours", "Days"),
    {"host a game - go button", strict, shown, "host a game - back"},
    {"host a game - load name", strict, shown, "host a game - back"},
    {"host a game - load clear", strict, shown, "host a game - back"},
    {"host a game - invalid config", strict, hidden, "host a game - back"},
};

#undef QUARVANE_DROPDOWN_4

} // namespace ui_names_detail

inline constexpr std::array<UiScreen, 27> kUiScreens{{
    {"main menu", ui_names_detail::kMainMenu},
    {"loading screen", ui_names_detail::kLoadingScreen},
    {"tilt", ui_names_detail::kTilt},
    {"update notice", ui_names_detail::kUpdateNotice},
    {"confirm exit", ui_names_detail::kConfirmExit},
    {"load picker", ui_names_detail::kLoadPicker},
    {"save picker", ui_names_detail::kSavePicker},
    {"pause menu", ui_names_detail::kPauseMenu},
    {"settings", ui_names_detail::kSettings},
    {"tutorial", ui_names_detail::kTutorial},
    {"treasury", ui_names_detail::kTreasury},
    {"time scale", ui_names_detail::kTimeScale},
    {"tools palette", ui_names_detail::kToolsPalette},
    {"views palette", ui_names_detail::kViewsPalette},
    {"query panel", ui_names_detail::kQueryPanel},
    {"utility network panel", ui_names_detail::kUtilNetworkPanel},
    {"login chooser", ui_names_detail::kLoginChooser},
    {"skip login wizard", ui_names_detail::kSkipLoginWizard},
    {"itch token wizard", ui_names_detail::kItchTokenWizard},
    {"steam token wizard", ui_names_detail::kSteamTokenWizard},
    {"multiplayer main menu", ui_names_detail::kMultiplayerMainMenu},
    {"direct connect", ui_names_detail::kDirectConnect},
    // The server browser and the host-a-game screen.
    {"server browser", ui_names_detail::kServerBrowser},
    {"server token", ui_names_detail::kServerToken},
    {"join password", ui_names_detail::kJoinPassword},
    {"report abuse", ui_names_detail::kReportAbuse},
    {"host a game", ui_names_detail::kHostGame},
}};

} // namespace quarvane::content
