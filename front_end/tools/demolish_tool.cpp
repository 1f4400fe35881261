/*
 * Clears a dragged rectangle. The press pins one corner, hovering moves the other, and the release
 * commits. Both hover and release go through Apply: it draws a deletion marker on each tile, or on
 * commit it demolishes buildings in the surface view and removes conduits and subway below.
 */
#include "tools/demolish_tool.h"

#include <string>

#include "sim_client.h"
#include "tools/tile_rect.h"
#include "tools/tool_colors.h"

namespace {

const std::string kMarker = "deletion.bldg.json";

} // namespace

void DemolishTool::MouseDown(std::int32_t x, std::int32_t y) {
    start_x_ = x;
    start_y_ = y;
}

void DemolishTool::MouseUp(std::int32_t x, std::int32_t y) {
    end_x_ = x;
    end_y_ = y;
    Apply(true);
}

void DemolishTool::Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (dragging) {
        end_x_ = x;
        end_y_ = y;
    } else {
        // With no drag open and the mouse over the UI, no marker is drawn this frame.
        if (ui_hovered) return;
        start_x_ = end_x_ = x;
        start_y_ = end_y_ = y;
    }
    Apply(false);
}

void DemolishTool::Apply(bool commit) {
    const TileRect rect = TileRect::Between(start_x_, start_y_, end_x_, end_y_);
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
