/*
 * Converts the zoning tool's and the edits' small integer codes into core types. Any code outside
 * its table is a broken invariant.
 */
#include "core/game_control/zone_tool.h"

#include "core/base/broken_invariant.h"

#include <fmt/format.h>

namespace quarvane::game_control {

std::optional<ZoneType> zone_of_tool(std::uint8_t tool_zone) {
    if (tool_zone >= kToolZoneBytes.size())
        broken_invariant(fmt::format("tool zone {} out of range", tool_zone));
    const std::uint8_t byte = kToolZoneBytes[tool_zone];
    // Byte 3 stands for no zone, so tool zone 0 returns nullopt. Tool zone 2, for example, reads
    // byte 1 and casts it to a ZoneType.
    if (byte == 3) return std::nullopt;
    return static_cast<ZoneType>(byte);
}

std::optional<std::array<std::uint8_t, 4>> zone_preview_color(std::uint8_t tool_zone) {
    switch (tool_zone) {
    case 1:
        return std::array<std::uint8_t, 4>{0, 255, 0, 255};
    case 2:
        return std::array<std::uint8_t, 4>{0, 0, 255, 255};
    case 3:
        return std::array<std::uint8_t, 4>{255, 0, 0, 255};
    default:
        return std::nullopt;
    }
}

// The check precedes the cast, so kind 3 or above never becomes a UtilId.
UtilId util_of_kind(std::uint32_t kind) {
    if (kind >= kUtilCount) broken_invariant(fmt::format("utility kind {} out of range", kind));
    return static_cast<UtilId>(kind);
}

} // namespace quarvane::game_control
