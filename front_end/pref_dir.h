#pragma once

#include <string>

// The player's own directory (settings, saves, the most recent save), ending with "/"; created by SDL
// when missing. Fetched afresh by every caller. Throws std::runtime_error naming SDL_GetPrefPath when SDL
// cannot give one: nothing of the player's can be kept without it.
std::string PrefDirPath();
