// The flat interface's settings functions. The flat record is the core's own, so it passes through
// whole.
#include "quarvane/flat/settings.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/base/string_list.h"
#include "core/base/utf8.h"
#include "core/menus/settings.h"

extern "C" void load_settings(const char* pref_dir, Settings* settings) {
    if (pref_dir == nullptr || settings == nullptr) return;
    *settings = quarvane::load_settings(quarvane::utf8_lossy(pref_dir));
}

extern "C" char* load_settings_with_notice(const char* pref_dir, Settings* settings) {
    if (pref_dir == nullptr || settings == nullptr) return nullptr;
    std::string notice;
    *settings = quarvane::load_settings(quarvane::utf8_lossy(pref_dir), &notice);
    if (notice.empty()) return nullptr;
    // The reader's error may quote the file's bytes; a C string ends at the first NUL.
    std::replace(notice.begin(), notice.end(), '\0', ' ');
    return quarvane::new_c_string(notice);
}

extern "C" void settings_free_c_string(char* text) {
    std::free(text);
}

extern "C" void save_settings(const char* pref_dir, const Settings* settings) {
    if (pref_dir == nullptr || settings == nullptr) return;
    // The failure is already printed on stderr; the front end has nothing more to do with it.
    (void)quarvane::save_settings(quarvane::utf8_lossy(pref_dir), *settings);
}
