#include "shell/game_settings.h"

#include "shell/sdl_dirs.h"

void GameSettings::Load() {
    load_settings(PrefDirPath().c_str(), &record_);
}

void GameSettings::Save() {
    save_settings(PrefDirPath().c_str(), &record_);
}
