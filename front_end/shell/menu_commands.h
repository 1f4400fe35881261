#pragma once

#include <string>

// The menu commands. A running `Game` never returns: the player's choices and the connection's end unwind
// out of it as one of these, and the restart loop turns them into the start of the next `Game`. None has a
// base class, so no handler written for another type can catch one by mistake.

struct ReloadDevDirs {};
struct LoadGame {
    std::string path;
};
struct ContinueRecentSave {
    std::string path;
};
struct NewGameWithTutorial {};
struct NewGameWithoutTutorial {};
struct LoadStarterLevel {};
struct MultiplayerJoinByUrl {
    std::string url;
};
struct MultiplayerJoinByUuid {
    std::string uuid;
};
struct MultiplayerHostWithConfig {
    std::string config;
};
struct ExitToMainMenu {};
struct ExitToDesktop {};
// The game could not be created, or its simulation ended: back to the main menu with the text shown.
struct ClientError {
    std::string text;
};

// `load_path` naming the starter level rather than a file.
inline constexpr const char* kStarterLevelPath = "<starter>";
