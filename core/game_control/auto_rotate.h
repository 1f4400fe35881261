#pragma once

// Placement tools turn a few kinds of civic and transit buildings on their own so that they face the
// road: each side of the footprint is scored by how many of the tiles along it a bus could enter the
// building from, and the best side gives the rotation.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/front_state/front_state.h"

namespace quarvane::game_control {

// Whether buildings of this friendly name are turned ("School", "Fire Station", ...).
bool is_auto_rotated(std::string_view friendly_name);

// The bus-enterable tiles along side `side` (0 left, 1 up, 2 right, 3 down) of a footprint of
// `w` × `h` tiles at (x, y).
std::uint32_t auto_rotate_side_score(const front_state::FrontState& front, std::int32_t x, std::int32_t y,
                                     std::uint8_t w, std::uint8_t h, unsigned side);

// The rotation a placement of `proto` at (x, y) should take, or none to keep the player's `current`:
// none for a prototype that is not turned, or when no side scores. A better score wins; on equal
// scores the rotation nearer (circularly) to `current` wins, earlier sides keeping ties.
std::optional<std::uint8_t> auto_rotation(const BldgProto& proto, const front_state::FrontState& front,
                                          std::int32_t x, std::int32_t y, std::uint8_t current);

// The flat form: reads the low byte of `rotation` as the current rotation and rewrites the whole
// value when a rotation is chosen.
void auto_rotate_placement(const BldgProto& proto, const front_state::FrontState& front, std::int32_t x,
                           std::int32_t y, std::uint32_t& rotation);

} // namespace quarvane::game_control
