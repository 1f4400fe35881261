#include "core/menus/settings.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/base/atomic_file.h"
#include "core/base/ron/parser.h"
#include "core/base/ron/writer.h"

namespace quarvane {
namespace {

constexpr std::array<std::string_view, 10> kFields{
    "fullscreen",   "ui_scaling_step", "edge_scroll_enabled", "mouse_move_is_absolute", "master_volume",
    "music_volume", "sfx_volume",      "mute_in_background",  "scroll_invert",          "use_dev_infra"};

constexpr ron::RecordShape kShape{"Settings", kFields, 0, true};

bool read_field(ron::Parser& p, Settings& s, std::size_t i) {
    switch (i) {
    case 0:
        return p.read_bool(s.fullscreen);
    case 1:
        return p.read_integer(s.ui_scaling_step);
    case 2:
        return p.read_bool(s.edge_scroll_enabled);
    case 3:
        return p.read_bool(s.mouse_move_is_absolute);
    case 4:
        return p.read_f64(s.master_volume);
    case 5:
        return p.read_f64(s.music_volume);
    case 6:
        return p.read_f64(s.sfx_volume);
    case 7:
        return p.read_bool(s.mute_in_background);
    case 8:
        return p.read_bool(s.scroll_invert);
    default:
        return p.read_bool(s.use_dev_infra);
    }
}

} // namespace

std::string settings_path(std::string_view pref_dir) {
    std::string path(pref_dir);
    if (!path.ends_with('/')) path += '/';
    path += "settings.ron";
    return path;
}

std::expected<Settings, ron::Error> parse_settings(std::string_view text) {
    Settings settings;
    const auto read = [&](ron::Parser& p) {
        return p.read_record(kShape, [&](std::size_t i) { return read_field(p, settings, i); });
    };
    if (auto r = ron::read_document(text, ron::Config::settings(), read); !r)
        return std::unexpected(std::move(r.error()));
    return settings;
}

std::string format_settings(const Settings& s) {
    ron::Struct record;
    const auto add = [&](std::size_t i, ron::Value v) {
        record.fields.push_back({std::string(kFields[i]), v});
    };
    add(0, s.fullscreen);
    add(1, std::int64_t{s.ui_scaling_step});
    add(2, s.edge_scroll_enabled);
    add(3, s.mouse_move_is_absolute);
    add(4, s.master_volume);
    add(5, s.music_volume);
    add(6, s.sfx_volume);
    add(7, s.mute_in_background);
    add(8, s.scroll_invert);
    add(9, s.use_dev_infra);
    // A flat record of scalars always fits the writer's limits.
    return *ron::to_pretty_string(record);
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
