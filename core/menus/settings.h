#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/base/ron/describe.h"
#include "core/base/ron/error.h"
#include "quarvane/flat/settings.h"

namespace quarvane {

// The player's preferences: the flat interface's record itself, shared by pointer with the front end
// (fields at their natural alignment, in declaration order; in C++ each starts at its default).
using Settings = ::Settings;

static_assert(std::is_standard_layout_v<Settings>);

// The per-user directory joined with "settings.ron" ("/" between unless the directory ends in one).
std::string settings_path(std::string_view pref_dir);

// Reads the text of a settings file: one record, name optional (`Settings` if given), fields in any
// order, unknown fields skipped with their values, absent fields at their defaults.
// A volume outside 0.0..1.0 keeps its default and, when `refused` is given, its field name is added
// there. When `unknown` is given, the names of the skipped fields are added there (views into `text`),
// in text order.
std::expected<Settings, ron::Error> parse_settings(std::string_view text,
                                                   std::vector<std::string_view>* refused = nullptr,
                                                   std::vector<std::string_view>* unknown = nullptr);

// What can be kept of a settings text that does not read as a whole: the text is cut into pieces at
// commas, parentheses and line ends (comments left out), and each piece of the form `name: value` that
// names a field and reads alone (`(name: value)` through parse_settings) sets that field; a later piece
// wins over an earlier one. Every other field keeps its default. `kept`, when given, receives the names
// of the fields that were set, in the record's order.
Settings recover_settings(std::string_view text, std::vector<std::string_view>* kept = nullptr);

// The pretty form the file is written in: "(", one line per field ending in ",", ")".
std::string format_settings(const Settings& settings);

// The largest settings file read; a larger one gives the defaults unread.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

// Appended to the settings file's path for the copy kept of a file that does not read.
inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

// Reads settings.ron of the per-user directory. Never fails: a missing file gives the defaults
// silently. A file that does not read (not a regular file, over kMaxSettingsFileBytes, a failed read,
// invalid content) gives one line on stderr naming the file and the reader's error (with its line and
// column); a regular one is first copied whole to "settings.ron.unreadable" beside it (replacing an
// earlier copy), so the player's file survives the settings being written over it. Invalid content
// keeps every field that still reads (recover_settings); the others take their defaults.
// In a valid file, each volume out of range and each name that is no setting gets one line on stderr
// naming it; the file is copied as above, since the next write leaves them out.
// When the file was not taken whole, `notice` (when given) receives a text for the player. Its first
// line is a title; then the reader's error, the settings the file gives that took their defaults, the
// names that are no setting (with the setting each may have meant), and where the file was kept.
Settings load_settings(std::string_view pref_dir, std::string* notice = nullptr);

// Writes settings.ron of the per-user directory whole (see write_file_atomically); a settings.ron that
// is a symbolic link to a regular file stays a link and the file behind it is replaced (see
// write_target_of). A failure leaves the previous file, is printed on stderr and is returned.
std::expected<void, std::error_code> save_settings(std::string_view pref_dir, const Settings& settings);

} // namespace quarvane

// The file's form: every field optional (absent ones keep their defaults), unknown fields skipped, a
// volume outside 0.0..1.0 (NaN and the infinities included) refused and left at its default.
template <>
struct quarvane::ron::RecordOf<::Settings> {
    static constexpr bool is_volume(const double& v) { return v >= 0.0 && v <= 1.0; }
    static constexpr auto value =
        record<::Settings>("Settings", field("fullscreen", &::Settings::fullscreen),
                           field("ui_scaling_step", &::Settings::ui_scaling_step),
                           field("edge_scroll_enabled", &::Settings::edge_scroll_enabled),
                           field("mouse_move_is_absolute", &::Settings::mouse_move_is_absolute),
                           field("master_volume", &::Settings::master_volume).valid_if(is_volume),
                           field("music_volume", &::Settings::music_volume).valid_if(is_volume),
                           field("sfx_volume", &::Settings::sfx_volume).valid_if(is_volume),
                           field("mute_in_background", &::Settings::mute_in_background),
                           field("scroll_invert", &::Settings::scroll_invert),
                           field("use_dev_infra", &::Settings::use_dev_infra))
            .skip_unknown();
};
