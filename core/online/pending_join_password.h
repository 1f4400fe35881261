#pragma once

#include <optional>
#include <string>

namespace quarvane::online {

// The password the player typed for the game being joined. The menus set it when the player chooses a
// server; the game control reads it when the join starts and puts it into the hello. Process-wide,
// behind a lock; never printed.
void set_pending_join_password(std::optional<std::string> password);
std::optional<std::string> pending_join_password();

} // namespace quarvane::online
