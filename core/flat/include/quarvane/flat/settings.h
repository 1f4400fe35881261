#ifndef QUARVANE_FLAT_SETTINGS_H
#define QUARVANE_FLAT_SETTINGS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The player's preferences. The front end owns the record; the core fills and writes it. */
typedef struct Settings {
    bool fullscreen;
    int32_t ui_scaling_step;
    bool edge_scroll_enabled;
    bool mouse_move_is_absolute;
    double master_volume;
    double music_volume;
    double sfx_volume;
    bool mute_in_background;
    bool scroll_invert;
    bool use_dev_infra;
} Settings;

/* Fills every field from settings.ron in the per-user directory `pref_dir`, or with the defaults when
   the file is missing, unreadable or invalid. `pref_dir` is UTF-8; invalid bytes become U+FFFD. */
void load_settings(const char* pref_dir, Settings* settings);

/* Writes the record to settings.ron in `pref_dir`, replacing the previous file whole. A failure
   leaves the previous file and is printed on standard error. */
void save_settings(const char* pref_dir, const Settings* settings);

#ifdef __cplusplus
}
#endif

#endif
