#pragma once

// The tables behind the zoning tool's flat functions and the utility kinds of the edits.

#include "core/base/util_id.h"
#include "core/base/zone_type.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quarvane::game_control {

// The zone of a tool zone: 0 none (the tile is dezoned), 1 residential, 2 commercial, 3 industrial.
// The core's zone byte of each tool zone is kToolZoneBytes[tool zone] (3 meaning none). A tool zone
// above 3 is a broken invariant.
inline constexpr std::array<std::uint8_t, 4> kToolZoneBytes{3, 0, 1, 2};
std::optional<ZoneType> zone_of_tool(std::uint8_t tool_zone);

// The preview colour (r, g, b, a) of a tool zone; none for tool zone 0 and above 3.
std::optional<std::array<std::uint8_t, 4>> zone_preview_color(std::uint8_t tool_zone);

// The utility of a flat utility kind (0 water, 1 sewer, 2 power); another kind is a broken invariant.
UtilId util_of_kind(std::uint32_t kind);

} // namespace quarvane::game_control
