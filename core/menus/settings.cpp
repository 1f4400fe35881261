#include "core/menus/settings.h"

#include <cerrno>
#include <cstdio>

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

Settings load_settings(std::string_view pref_dir) {
    const auto text = read_file(settings_path(pref_dir), kMaxSettingsFileBytes);
    if (!text) return Settings{};
    std::vector<std::string_view> refused;
    const auto settings = parse_settings(*text, &refused);
    if (!settings) return Settings{};
    for (const std::string_view field : refused)
        std::fputs(
            fmt::format("Settings: `{}` is not a volume from 0.0 to 1.0; using its default\n", field).c_str(),
            stderr);
    return *settings;
}

std::expected<void, std::error_code> save_settings(std::string_view pref_dir, const Settings& settings) {
    const std::string path = settings_path(pref_dir);
    auto written = write_file_atomically(path, format_settings(settings));
    if (!written)
        std::fputs(fmt::format("Failed to write settings file at path '{}' because of error '{}'\n", path,
                               written.error().message())
                       .c_str(),
                   stderr);
    return written;
}

} // namespace quarvane
