// The flat interface's settings functions over the core's Settings record.
#include "quarvane/flat/settings.h"

#include "core/base/utf8.h"
#include "core/menus/settings.h"

#include <cstddef>

namespace {

// Both records are read and written as one block, so they must agree field by field.
#define QUARVANE_SAME_FIELD(f)                                                                            \
    static_assert(offsetof(::Settings, f) == offsetof(quarvane::Settings, f));                            \
    static_assert(sizeof(::Settings::f) == sizeof(quarvane::Settings::f))
QUARVANE_SAME_FIELD(fullscreen);
QUARVANE_SAME_FIELD(ui_scaling_step);
QUARVANE_SAME_FIELD(edge_scroll_enabled);
QUARVANE_SAME_FIELD(mouse_move_is_absolute);
QUARVANE_SAME_FIELD(master_volume);
QUARVANE_SAME_FIELD(music_volume);
QUARVANE_SAME_FIELD(sfx_volume);
QUARVANE_SAME_FIELD(mute_in_background);
QUARVANE_SAME_FIELD(scroll_invert);
QUARVANE_SAME_FIELD(use_dev_infra);
#undef QUARVANE_SAME_FIELD
static_assert(sizeof(::Settings) == sizeof(quarvane::Settings));

quarvane::Settings to_core(const ::Settings& s) {
    return {s.fullscreen,   s.ui_scaling_step,    s.edge_scroll_enabled, s.mouse_move_is_absolute,
            s.master_volume, s.music_volume,       s.sfx_volume,          s.mute_in_background,
            s.scroll_invert, s.use_dev_infra};
}

::Settings to_flat(const quarvane::Settings& s) {
    return {s.fullscreen,   s.ui_scaling_step,    s.edge_scroll_enabled, s.mouse_move_is_absolute,
            s.master_volume, s.music_volume,       s.sfx_volume,          s.mute_in_background,
            s.scroll_invert, s.use_dev_infra};
}

} // namespace

extern "C" void load_settings(const char* pref_dir, Settings* settings) {
    if (pref_dir == nullptr || settings == nullptr) return;
    *settings = to_flat(quarvane::load_settings(quarvane::utf8_lossy(pref_dir)));
}

extern "C" void save_settings(const char* pref_dir, const Settings* settings) {
    if (pref_dir == nullptr || settings == nullptr) return;
    // The failure is already printed on stderr; the front end has nothing more to do with it.
    (void)quarvane::save_settings(quarvane::utf8_lossy(pref_dir), to_core(*settings));
}
