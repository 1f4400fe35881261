// The flat interface's settings functions. The flat record is the core's own, so it passes through
// whole.
#include "quarvane/flat/settings.h"

#include "core/base/utf8.h"
#include "core/menus/settings.h"

extern "C" void load_settings(const char* pref_dir, Settings* settings) {
    if (pref_dir == nullptr || settings == nullptr) return;
    *settings = quarvane::load_settings(quarvane::utf8_lossy(pref_dir));
}

extern "C" void save_settings(const char* pref_dir, const Settings* settings) {
    if (pref_dir == nullptr || settings == nullptr) return;
    // The failure is already printed on stderr; the front end has nothing more to do with it.
    (void)quarvane::save_settings(quarvane::utf8_lossy(pref_dir), *settings);
}
