#include "shell/game_settings.h"

#include "shell/sdl_dirs.h"

void GameSettings::Load() {
    char* notice = load_settings_with_notice(PrefDirPath().c_str(), &record_);
    notice_ = notice != nullptr ? notice : "";
    settings_free_c_string(notice);
}

void GameSettings::Save() {
    save_settings(PrefDirPath().c_str(), &record_);
}
