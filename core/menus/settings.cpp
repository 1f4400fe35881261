#include "core/menus/settings.h"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "core/base/ron/typed.h"

namespace quarvane {

std::string settings_path(std::string_view pref_dir) {
    std::string path(pref_dir);
    if (!path.ends_with('/')) path += '/';
    path += "settings.ron";
    return path;
}

std::expected<Settings, ron::Error> parse_settings(std::string_view text) {
    Settings settings;
    const auto refused = ron::read_text(text, ron::Config::settings(), settings);
    if (!refused) return std::unexpected(std::move(refused.error()));
    for (const std::string_view field : *refused)
        std::fputs(
            fmt::format("Settings: `{}` is not a volume from 0.0 to 1.0; using its default\n", field).c_str(),
            stderr);
    return settings;
}

std::string format_settings(const Settings& settings) {
    // A flat record of scalars always fits the writer's limits.
    return *ron::encode_pretty(settings);
}

Settings load_settings(std::string_view pref_dir) {
    std::FILE* file = std::fopen(settings_path(pref_dir).c_str(), "rb");
    if (!file) return Settings{};
    std::string text;
    char buffer[8192];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return Settings{};
    return parse_settings(text).value_or(Settings{});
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
