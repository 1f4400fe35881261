#include "tools/query_tools.h"

#include "sim_client.h"

// Over the interface each query stays on the last tile of the world the mouse was over: a click on a
// button asks nothing about the tile behind it.

void QueryPathEndTool::Hover(bool /*dragging*/, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (ui_hovered) return;
    sim_->SubscribePathsEnd(x, y);
    sim_->SetHoveredTile(x, y);
}

void QueryPathEndTool::Deactivate() {
    sim_->UnsubscribePathsEnd();
    sim_->ClearHoveredTile();
}

void QueryPathThruTool::Hover(bool /*dragging*/, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (ui_hovered) return;
    sim_->SubscribePathsThru(x, y);
    sim_->SetHoveredTile(x, y);
}

void QueryPathThruTool::Deactivate() {
    sim_->UnsubscribePathsThru();
    sim_->ClearHoveredTile();
}

void QueryReachableTool::Hover(bool /*dragging*/, std::int32_t x, std::int32_t y, bool ui_hovered) {
    if (ui_hovered) return;
    if (freight_) {
        sim_->SubscribeFreightReachable(x, y);
    } else {
        sim_->SubscribePassengerReachable(x, y);
    }
    sim_->SetHoveredTile(x, y);
}

void QueryReachableTool::Deactivate() {
    if (freight_) {
        sim_->UnsubscribeFreightReachable();
    } else {
        sim_->UnsubscribePassengerReachable();
    }
    sim_->ClearHoveredTile();
}
