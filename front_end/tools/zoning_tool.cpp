/*
 * Previews and applies zoning over a dragged rectangle. Without a drag, Hover moves both corners
 * to the tile under the mouse, so the preview is one tile. MouseDown fixes the start corner, drag
 * hovers move the end, and MouseUp plays a sound and commits every tile through Apply.
 */
#include "tools/zoning_tool.h"

#include <cstdlib>
#include <string>

#include "audio/sound_sink.h"
#include "sim_client.h"
#include "tools/tile_rect.h"
#include "tools/tool_colors.h"

namespace {

// The ghost building drawn once per previewed tile.
const std::string kMarker = "midzone.bldg.json";

} // namespace

void ZoningTool::MouseDown(std::int32_t x, std::int32_t y) {
    start_x_ = x;
    start_y_ = y;
}

void ZoningTool::MouseUp(std::int32_t x, std::int32_t y) {
    // The process-wide generator, never seeded: the sound is a matter of taste, not of state.
    const int n = std::rand() % 8 + 1;
    sound_->PlaySound("ui/zoning/" + std::to_string(n) + ".ogg");
    end_x_ = x;
    end_y_ = y;
    Apply(true);
}

void ZoningTool::Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (dragging) {
        end_x_ = x;
        end_y_ = y;
    } else {
        // Over the interface with no drag, the corners stay put and nothing is drawn.
        if (ui_hovered) return;
        start_x_ = end_x_ = x;
        start_y_ = end_y_ = y;
    }
    Apply(false);
}

void ZoningTool::Apply(bool commit) {
    // Corners in any order: from (5,2) to (3,4) gives x 3..5, y 2..4, nine tiles.
    const TileRect rect = TileRect::Between(start_x_, start_y_, end_x_, end_y_);
    if (commit) {
        rect.ForEach([&](std::int32_t x, std::int32_t y) { sim_->SetZone(x, y, zone_kind); });
        return;
    }
    // Removal draws gray; a zone draws its kind's flags with the preview alpha.
    const std::uint32_t color =
        zone_kind == 0 ? kGhostZoneRemoval : GhostAlpha(sim_->ZoneKindFlags(zone_kind));
    rect.ForEach([&](std::int32_t x, std::int32_t y) {
        sim_->DrawGhostBuilding(kMarker, x, y, 0, true, color, 0, 0);
    });
}
