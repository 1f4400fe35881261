#pragma once

// The world a hosted game starts from: the fallback save the player chose, or an empty world.

#include "core/saves/versioned_save.h"
#include "core/server/game_server_config.h"

#include <optional>
#include <string>

namespace quarvane::server {

// The path the fallback `given` stands for: the first of `given`, given + ".gz", given + ".json.gz",
// given + ".json" at which anything exists, else `given` itself.
std::string fallback_save_path(const std::string& given);

// The fallback save of `config` when one is configured and reads; none for an empty world. Prints
// "Starting from fallback savefile at {}", or "Tried to load fallback savefile {}: {:?}" and
// "Starting from empty world.".
std::optional<saves::CurrentSave> choose_start_world(const GameServerConfig& config);

} // namespace quarvane::server
