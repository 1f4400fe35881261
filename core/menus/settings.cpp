#include "core/menus/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/atomic_file.h"
#include "core/base/read_file.h"
#include "core/base/ron/typed.h"

namespace quarvane {

std::string settings_path(std::string_view pref_dir) {
    std::string path(pref_dir);
    if (!path.ends_with('/')) path += '/';
    path += "settings.ron";
    return path;
}

std::expected<Settings, ron::Error> parse_settings(std::string_view text,
                                                   std::vector<std::string_view>* refused) {
    Settings settings;
    auto fields = ron::read_text(text, ron::Config::settings(), settings);
    if (!fields) return std::unexpected(std::move(fields.error()));
    if (refused) refused->insert(refused->end(), fields->begin(), fields->end());
    return settings;
}

namespace {

// The record's fields in its order, each with the copy of its value from one record to another.
struct FieldCopy {
    std::string_view name;
    void (*copy)(Settings& to, const Settings& from);
};

#define QUARVANE_SETTINGS_FIELD(f)                                                                           \
    {                                                                                                        \
#f, [](Settings & to, const Settings& from) { to.f = from.f; }                                       \
    }
constexpr FieldCopy kFieldCopies[] = {
    QUARVANE_SETTINGS_FIELD(fullscreen),          QUARVANE_SETTINGS_FIELD(ui_scaling_step),
    QUARVANE_SETTINGS_FIELD(edge_scroll_enabled), QUARVANE_SETTINGS_FIELD(mouse_move_is_absolute),
    QUARVANE_SETTINGS_FIELD(master_volume),       QUARVANE_SETTINGS_FIELD(music_volume),
    QUARVANE_SETTINGS_FIELD(sfx_volume),          QUARVANE_SETTINGS_FIELD(mute_in_background),
    QUARVANE_SETTINGS_FIELD(scroll_invert),       QUARVANE_SETTINGS_FIELD(use_dev_infra),
};
#undef QUARVANE_SETTINGS_FIELD

// The text with its comments ("//" to the line's end, "/* */") made blanks; a line end stays.
std::string without_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            const std::size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
            out += ' ';
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            out += '\n';
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

Settings recover_settings(std::string_view text, std::vector<std::string_view>* kept) {
    Settings settings;
    bool set[std::size(kFieldCopies)] = {};
    const std::string plain = without_comments(text);
    std::size_t start = 0;
    while (start <= plain.size()) {
        const std::size_t end = plain.find_first_of(",()\n", start);
        const std::string_view piece = trimmed(std::string_view(plain).substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? plain.size() + 1 : end + 1;
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trimmed(piece.substr(0, colon));
        for (std::size_t i = 0; i < std::size(kFieldCopies); ++i) {
            if (kFieldCopies[i].name != name) continue;
            std::vector<std::string_view> refused;
            const auto alone = parse_settings("(" + std::string(piece) + ")", &refused);
            if (alone && refused.empty()) {
                kFieldCopies[i].copy(settings, *alone);
                set[i] = true;
            }
        }
    }
    if (kept)
        for (std::size_t i = 0; i < std::size(kFieldCopies); ++i)
            if (set[i]) kept->push_back(kFieldCopies[i].name);
    return settings;
}

std::string format_settings(const Settings& settings) {
    // A flat record of scalars always fits the writer's limits.
    return *ron::encode_pretty(settings);
}

namespace {

// The player's file that does not read: one line naming it and the reader's error, and a copy kept
// beside it before the settings are written over it. `text` is what was read, when it was; `kept` the
// fields that still read. Returns the notice for the player.
std::string report_unreadable(const std::string& path, const std::string& error, const std::string* text,
                              bool regular, const std::vector<std::string_view>& kept) {
    const std::string copy = path + std::string(kUnreadableSuffix);
    std::vector<std::string_view> reset;
    for (const FieldCopy& field : kFieldCopies)
        if (std::find(kept.begin(), kept.end(), field.name) == kept.end()) reset.push_back(field.name);
    std::string line = fmt::format("Can't read settings file '{}': {}; ", path, error);
    if (kept.empty())
        line += "using the defaults";
    else
        line += fmt::format("keeping {}, the defaults for the rest", fmt::join(kept, ", "));
    std::string notice = fmt::format("The settings file '{}' has an error ({}).\n", path, error);
    if (reset.empty())
        notice += "Every setting was read all the same.";
    else if (reset.size() == std::size(kFieldCopies))
        notice += "Every setting is back at its default.";
    else
        notice += fmt::format("Back at their defaults: {}.", fmt::join(reset, ", "));
    if (regular) {
        auto copied = text ? write_file_atomically(copy, *text) : copy_file_atomically(path, copy);
        if (copied) {
            line += fmt::format(", the file is kept as '{}'", copy);
            notice += fmt::format("\nYour file is kept as '{}'.", copy);
        } else {
            line += fmt::format(", and no copy could be kept as '{}': {}", copy, copied.error().message());
        }
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    return notice;
}

} // namespace

Settings load_settings(std::string_view pref_dir, std::string* notice) {
    const std::string path = settings_path(pref_dir);
    const auto text = read_file(path, kMaxSettingsFileBytes);
    if (!text) {
        const ReadFileError& error = text.error();
        // No file yet is the first start: the defaults, silently.
        if (error.kind == ReadFileError::Kind::Open && error.code == std::errc::no_such_file_or_directory)
            return Settings{};
        std::string told = report_unreadable(path, error.message(), nullptr,
                                             error.kind == ReadFileError::Kind::TooLarge, {});
        if (notice) *notice = std::move(told);
        return Settings{};
    }
    std::vector<std::string_view> refused;
    const auto settings = parse_settings(*text, &refused);
    if (!settings) {
        // One typo costs one setting: every field that still reads alone is kept.
        const ron::Error& error = settings.error();
        std::vector<std::string_view> kept;
        Settings recovered = recover_settings(*text, &kept);
        std::string told = report_unreadable(
            path, fmt::format("line {}, column {}: {}", error.line, error.column, error.message), &*text,
            true, kept);
        if (notice) *notice = std::move(told);
        return recovered;
    }
    for (const std::string_view field : refused)
        std::fputs(
            fmt::format("Settings: `{}` is not a volume from 0.0 to 1.0; using its default\n", field).c_str(),
            stderr);
    return *settings;
}

std::expected<void, std::error_code> save_settings(std::string_view pref_dir, const Settings& settings) {
    const std::string path = settings_path(pref_dir);
    // A settings.ron that is a link to the player's own file stays one: the file behind it is replaced.
    const auto target = write_target_of(path);
    const std::expected<void, std::error_code> written =
        target ? write_file_atomically(*target, format_settings(settings)) : std::unexpected(target.error());
    if (!written)
        std::fputs(fmt::format("Failed to write settings file at path '{}' because of error '{}'\n", path,
                               written.error().message())
                       .c_str(),
                   stderr);
    return written;
}

} // namespace quarvane
