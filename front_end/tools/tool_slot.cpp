/*
 * Keeps the current tool and the overlay index it was switched on with, so the next switch can
 * take that overlay away.
 */
#include "tools/tool_slot.h"

#include "sim_client.h"

ToolSlot::ToolSlot(SimClient* sim, BaseTool* initial) : sim_(sim), current_(initial) {
    current_->Activate();
}

ToolSlot::~ToolSlot() {
    current_->Deactivate();
}

void ToolSlot::Switch(BaseTool* tool, std::int32_t view_index) {
    current_->Deactivate();
    // An overlay the player chose by hand since stays.
    if (view_index_ != 0 && sim_->ViewIndex() == view_index_) sim_->SetOverlay(0);
    current_ = tool;
    current_->Activate();
    // Recorded only after Activate; the next Switch compares it with the SimClient's view index.
    view_index_ = view_index;
    if (view_index_ != 0) sim_->SetOverlay(view_index_);
}
