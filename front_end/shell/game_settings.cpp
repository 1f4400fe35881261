/*
 * Reads and writes the core's settings record in the per-user directory.
 */
#include "shell/game_settings.h"

#include <string_view>

#include "shell/sdl_dirs.h"

void GameSettings::Load() {
    char* notice = load_settings_with_notice(PrefDirPath().c_str(), &record_);
    notice_ = {};
    if (notice != nullptr) {
        const std::string_view told = notice;
        // A notice "A\nB" gives title "A" and text "B"; with no newline, npos makes the whole
        // notice the title and the text stays empty.
        const std::size_t end = told.find('\n');
        notice_.title = told.substr(0, end);
        if (end != std::string_view::npos) notice_.text = told.substr(end + 1);
    }
    settings_free_c_string(notice);
}

void GameSettings::Save() {
    save_settings(PrefDirPath().c_str(), &record_);
}
