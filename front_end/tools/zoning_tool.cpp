#include "tools/zoning_tool.h"

#include <cstdlib>
#include <string>

#include "audio/sound_sink.h"
#include "sim_client.h"
#include "tools/tile_rect.h"
#include "tools/tool_colors.h"

namespace {

const std::string kMarker = "midzone.bldg.json";

} // namespace

void ZoningTool::MouseDown(std::int32_t x, std::int32_t y) {
    drag_.Press(x, y);
}

void ZoningTool::MouseUp(std::int32_t x, std::int32_t y) {
    // The process-wide generator, never seeded: the sound is a matter of taste, not of state.
    const int n = std::rand() % 8 + 1;
    sound_->PlaySound("ui/zoning/" + std::to_string(n) + ".ogg");
    drag_.Release(x, y);
    Apply(true);
}

void ZoningTool::Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (drag_.Hover(dragging, x, y, ui_hovered)) Apply(false);
}

void ZoningTool::Apply(bool commit) {
    const TileRect rect = TileRect::Between(drag_.start_x, drag_.start_y, drag_.end_x, drag_.end_y);
    if (commit) {
        rect.ForEach([&](std::int32_t x, std::int32_t y) { sim_->SetZone(x, y, zone_kind); });
        return;
    }
    const std::uint32_t color =
        zone_kind == 0 ? kGhostZoneRemoval : GhostAlpha(sim_->ZoneKindFlags(zone_kind));
    rect.ForEach([&](std::int32_t x, std::int32_t y) {
        sim_->DrawGhostBuilding(kMarker, x, y, 0, true, color, 0, 0);
    });
}
