#pragma once

// The map overlay the world view shows, and its number on the view buttons.

#include <cstdint>
#include <optional>

namespace quarvane::world_view {

enum class OverlayKind : std::uint8_t {
    road_traffic = 0,
    recheck_queue = 1,
    water = 2,
    sewer = 3,
    power = 4,
    pollution = 5,
    fire_safety = 6,
    healthcare = 7,
    crime_safety = 8,
    education = 9,
    none = 10,
};

// View index 0 is none, 1..10 the overlays in kind order. Above 10: no kind (the caller keeps its
// current overlay).
std::optional<OverlayKind> overlay_from_view_index(std::int64_t view_index);
// The view index of a kind; a byte above 10 reads as none.
int overlay_view_index(OverlayKind kind);

} // namespace quarvane::world_view
