#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "core/base/ron/error.h"

namespace quarvane {

// The player's preferences, shared by pointer with the front end: a plain record, fields at their
// natural alignment in this order. The initialisers are the defaults.
struct Settings {
    bool fullscreen = true;
    std::int32_t ui_scaling_step = 0;
    bool edge_scroll_enabled = false;
    bool mouse_move_is_absolute = true;
    double master_volume = 0.8;
    double music_volume = 1.0;
    double sfx_volume = 1.0;
    bool mute_in_background = true;
    bool scroll_invert = false;
    bool use_dev_infra = false;

    bool operator==(const Settings&) const = default;
};

static_assert(std::is_standard_layout_v<Settings>);

// The per-user directory joined with "settings.ron" ("/" between unless the directory ends in one).
std::string settings_path(std::string_view pref_dir);

// Reads the text of a settings file: one record, name optional (`Settings` if given), fields in any
// order, unknown fields skipped with their values, absent fields at their defaults.
std::expected<Settings, ron::Error> parse_settings(std::string_view text);

// The pretty form the file is written in: "(", one line per field ending in ",", ")".
std::string format_settings(const Settings& settings);

// Reads settings.ron of the per-user directory. Never fails: a missing, unreadable or invalid file
// gives the defaults, and nothing is printed.
Settings load_settings(std::string_view pref_dir);

// Writes settings.ron of the per-user directory whole (see write_file_atomically). A failure leaves
// the previous file, is printed on stderr and is returned.
std::expected<void, std::error_code> save_settings(std::string_view pref_dir, const Settings& settings);

} // namespace quarvane
