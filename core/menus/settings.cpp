#include "core/menus/settings.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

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

std::string format_settings(const Settings& settings) {
    // A flat record of scalars always fits the writer's limits.
    return *ron::encode_pretty(settings);
}

namespace {

// The player's file that does not read: one line naming it and the reader's error, and a copy kept
// beside it before the defaults are written over it. `text` is what was read, when it was.
void report_unreadable(const std::string& path, const std::string& error, const std::string* text,
                       bool regular) {
    const std::string kept = path + std::string(kUnreadableSuffix);
    std::string line = fmt::format("Can't read settings file '{}': {}; using the defaults", path, error);
    if (regular) {
        auto copied = text ? write_file_atomically(kept, *text) : copy_file_atomically(path, kept);
        if (copied)
            line += fmt::format(", the file is kept as '{}'", kept);
        else
            line += fmt::format(", and no copy could be kept as '{}': {}", kept, copied.error().message());
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

} // namespace

Settings load_settings(std::string_view pref_dir) {
    const std::string path = settings_path(pref_dir);
    const auto text = read_file(path, kMaxSettingsFileBytes);
    if (!text) {
        const ReadFileError& error = text.error();
        // No file yet is the first start: the defaults, silently.
        if (error.kind == ReadFileError::Kind::Open && error.code == std::errc::no_such_file_or_directory)
            return Settings{};
        report_unreadable(path, error.message(), nullptr, error.kind == ReadFileError::Kind::TooLarge);
        return Settings{};
    }
    std::vector<std::string_view> refused;
    const auto settings = parse_settings(*text, &refused);
    if (!settings) {
        const ron::Error& error = settings.error();
        report_unreadable(path,
                          fmt::format("line {}, column {}: {}", error.line, error.column, error.message),
                          &*text, true);
        return Settings{};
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
