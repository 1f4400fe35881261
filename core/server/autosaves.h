#pragma once

// The server's numbered autosaves: "<autosave name>_<index>.json.gz" beside the autosave name, the
// highest index the newest. A rotation picks the next path and names the oldest autosaves to remove;
// the save writer removes them only once the new autosave is on disk, so a failed write never costs
// the last good one.

#include "core/server/game_server_config.h"

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quarvane::server {

struct AutosavePathError {
    enum class Kind { DetermineParentPath, DetermineBaseFileName, ReadDir, IndexExhausted };
    Kind kind = Kind::ReadDir;
    std::error_code os; // ReadDir

    // `ReadDir(Os { code: 2, kind: NotFound, message: "No such file or directory" })`, or the bare name.
    std::string debug() const;
};

// The indices of the autosaves of `autosave_name` in its directory, ascending. Prints
// "Existing autosave indices for {:?}: {:?}".
std::expected<std::set<std::uint64_t>, AutosavePathError>
list_autosave_indices(std::string_view autosave_name);

// Where the next autosave goes, and the autosaves to remove, oldest first, once it is written.
struct AutosavePlan {
    std::string next_path;
    std::vector<std::string> delete_after_write;
};

// Creates the autosave directory when needed, scans it and picks the next index (one above the highest
// found). With `autosave_count` N and K >= N autosaves found, the K - N + 1 oldest are to be removed.
// Prints "Selected next autosave path: {:?}".
std::expected<AutosavePlan, AutosavePathError> select_next_autosave_path(const GameServerConfig& config);

// The autosave name of a newly started world: `autosave_name` while no autosave of that name exists;
// otherwise `autosave_name`, "-" and `world_stamp` (then "-2", "-3" and so on while those are taken
// too), so that a new world neither continues another world's numbering nor rotates its autosaves
// away. A directory that cannot be listed leaves the name as it is; the rotation reports it.
std::string autosave_name_for_new_world(std::string_view autosave_name, std::string_view world_stamp);

// The file of autosave `index`: the autosave name, "_", the index, ".json.gz".
std::string autosave_file_name(std::string_view autosave_name, std::uint64_t index);

} // namespace quarvane::server
