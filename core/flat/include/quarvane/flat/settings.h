#ifndef QUARVANE_FLAT_SETTINGS_H
#define QUARVANE_FLAT_SETTINGS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* In C++ every field starts at its default value and records compare field by field; in C a record
   is filled by load_settings. */
#ifdef __cplusplus
#define QUARVANE_FLAT_DEFAULT(value) = value
#else
#define QUARVANE_FLAT_DEFAULT(value)
#endif

/* The player's preferences. The front end owns the record; the core fills and writes it. */
typedef struct Settings {
    bool fullscreen QUARVANE_FLAT_DEFAULT(true);
    int32_t ui_scaling_step QUARVANE_FLAT_DEFAULT(0);
    bool edge_scroll_enabled QUARVANE_FLAT_DEFAULT(false);
    bool mouse_move_is_absolute QUARVANE_FLAT_DEFAULT(true);
    /* Volumes run from 0.0 to 1.0. */
    double master_volume QUARVANE_FLAT_DEFAULT(0.8);
    double music_volume QUARVANE_FLAT_DEFAULT(1.0);
    double sfx_volume QUARVANE_FLAT_DEFAULT(1.0);
    bool mute_in_background QUARVANE_FLAT_DEFAULT(true);
    bool scroll_invert QUARVANE_FLAT_DEFAULT(false);
    bool use_dev_infra QUARVANE_FLAT_DEFAULT(false);
#ifdef __cplusplus
    bool operator==(const Settings&) const = default;
#endif
} Settings;

#undef QUARVANE_FLAT_DEFAULT

/* Fills every field from settings.ron in the per-user directory `pref_dir`, or with the defaults when
   the file is missing or unreadable; of a file with errors, the fields that still read are kept. `pref_dir`
   is UTF-8; invalid bytes become U+FFFD. */
void load_settings(const char* pref_dir, Settings* settings);

/* The same, and when settings.ron was there but was not taken whole (a file with errors keeps every
   field that still reads; a value out of range or a name that is no setting is left out), a text for the
   player; null otherwise. Its first line is a title; the rest names the error, the settings that took
   their defaults, the names that are no setting and the copy kept of the file. Release it with
   settings_free_c_string. */
char* load_settings_with_notice(const char* pref_dir, Settings* settings);
void settings_free_c_string(char* text);

/* Writes the record to settings.ron in `pref_dir`, replacing the previous file whole. A failure
   leaves the previous file and is printed on standard error. */
void save_settings(const char* pref_dir, const Settings* settings);

#ifdef __cplusplus
}
#endif

#endif
