/*
 * Picks the world a hosted game starts from: it resolves the configured fallback path against a
 * few suffixes, loads that save, and prints which world is used. With no fallback configured, or a
 * load that fails, it falls back to an empty world.
 */
#include "core/server/world_choice.h"

#include "core/base/log_line.h"
#include "core/saves/load_save.h"

#include <array>

#include <fmt/format.h>
#include <sys/stat.h>

namespace quarvane::server {
namespace {

bool any_entry_at(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link or a directory still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

void say(std::string_view line) {
    print_out("{}", line);
}

} // namespace

std::string fallback_save_path(const std::string& given) {
    // The bare path is tried first; given "w" with only "w.json" present, the result is "w.json".
    for (const char* suffix : std::array{"", ".gz", ".json.gz", ".json"}) {
        std::string candidate = given + suffix;
        if (any_entry_at(candidate)) return candidate;
    }
    return given;
}

std::optional<saves::CurrentSave> choose_start_world(const GameServerConfig& config) {
    if (!config.load_fallback) {
        say("Starting from empty world.");
        return std::nullopt;
    }
    const std::string path = fallback_save_path(*config.load_fallback);
    auto save = saves::open_and_load_save(path);
    // A failed load is reported and not raised, so the game still starts.
    if (!save) {
        say(fmt::format("Tried to load fallback savefile {}: {}", path, save.error().diagnostic()));
        say("Starting from empty world.");
        return std::nullopt;
    }
    say(fmt::format("Starting from fallback savefile at {}", path));
    return std::move(*save);
}

} // namespace quarvane::server
