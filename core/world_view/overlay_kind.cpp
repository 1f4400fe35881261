/*
 * Maps view-button indices to overlay kinds and back.
 */
#include "core/world_view/overlay_kind.h"

namespace quarvane::world_view {

std::optional<OverlayKind> overlay_from_view_index(std::int64_t view_index) {
    if (view_index < 0 || view_index > 10) return std::nullopt;
    if (view_index == 0) return OverlayKind::none;
    // Index 3 gives kind 2, which is water.
    return static_cast<OverlayKind>(view_index - 1);
}

int overlay_view_index(OverlayKind kind) {
    const auto v = static_cast<std::uint8_t>(kind);
    // Power (4) gives 5; none (10) gives 0.
    return v >= 10 ? 0 : v + 1;
}

} // namespace quarvane::world_view
