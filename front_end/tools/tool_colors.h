#pragma once

#include <cstdint>

// Previews are translucent: alpha 0xBF over red in the low byte.
inline constexpr std::uint32_t kGhostAffordable = 0xBFFFFFFF;   // white
inline constexpr std::uint32_t kGhostUnaffordable = 0xBF0000FF; // red
// Zone removal has no zone colour of its own: a neutral gray tells it from the three zones.
inline constexpr std::uint32_t kGhostZoneRemoval = 0xBF808080;

// `color` with its alpha replaced by the previews' 0xBF.
inline constexpr std::uint32_t GhostAlpha(std::uint32_t color) {
    return (color & 0x00FFFFFFu) | 0xBF000000u;
}
