#include "tools/demolish_tool.h"

#include <string>

#include "sim_client.h"
#include "tools/tile_rect.h"
#include "tools/tool_colors.h"

namespace {

const std::string kMarker = "deletion.bldg.json";

} // namespace

void DemolishTool::MouseDown(std::int32_t x, std::int32_t y) {
    drag_.Press(x, y);
}

void DemolishTool::MouseUp(std::int32_t x, std::int32_t y) {
    drag_.Release(x, y);
    Apply(true);
}

void DemolishTool::Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (drag_.Hover(dragging, x, y, ui_hovered)) Apply(false);
}

void DemolishTool::Apply(bool commit) {
    const TileRect rect = TileRect::Between(drag_.start_x, drag_.start_y, drag_.end_x, drag_.end_y);
    const bool surface = sim_->SurfaceView();
    rect.ForEach([&](std::int32_t x, std::int32_t y) {
        if (!commit) {
            sim_->DrawGhostBuilding(kMarker, x, y, 0, true, kGhostAffordable, 0, 0);
            sim_->DrawPlacementExtra(kMarker, x, y, 0);
        } else if (surface) {
            sim_->DemolishBuildingAt(x, y);
        } else {
            sim_->RemoveConduitsAt(x, y);
            sim_->RemoveSubwayAt(x, y);
        }
    });
}
