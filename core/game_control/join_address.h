#pragma once

// What the hosting player tells the others to type to join: this computer's address on its local
// network and the port the game listens on.

#include <cstdint>
#include <optional>
#include <string>

#include "core/ui/ui_state.h"

namespace quarvane::game_control {

// The first IPv4 address of a network interface that is up and not the loopback, as text.
std::optional<std::string> local_network_address();

// "192.168.1.20:8431", or "this computer's address:8431" when no interface gives an address.
std::string join_address_text(std::uint16_t port);

// Titles the pause menu's player list with where the others join, when the UI has that title.
void show_join_address(UiState& ui, std::uint16_t port);

} // namespace quarvane::game_control
