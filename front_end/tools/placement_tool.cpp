/*
 * Places one building of the chosen prototype on each press the treasury can pay for, deducting
 * its cost first, and draws its ghost while hovering. CanAfford decides both the refusal and the
 * ghost's colour. Hover re-runs auto-rotation only when the mouse reaches a new tile.
 */
#include "tools/placement_tool.h"

#include "audio/sound_sink.h"
#include "sim_client.h"
#include "tools/tool_colors.h"

bool PlacementTool::CanAfford() {
    const std::int64_t cost = sim_->BuildingCost(building);
    // A zero cost passes even when the balance is negative.
    if (cost == 0) return true;
    return cost <= sim_->TreasuryBalance();
}

void PlacementTool::MouseDown(std::int32_t x, std::int32_t y) {
    if (!CanAfford()) {
        RefuseUnaffordable(sim_->BuildingCost(building), sim_->TreasuryBalance());
        return;
    }
    sound_->PlaySound("ui/bldg_placement.ogg");
    sim_->DeductCash(sim_->BuildingCost(building));
    sim_->PlaceBuilding(building, x, y, rotation);
}

void PlacementTool::Hover(bool /*dragging*/, std::int32_t x, std::int32_t y, bool ui_hovered) {
    // Entering another tile re-chooses the rotation, also under the UI.
    if (last_tile_ != std::pair{x, y}) {
        std::uint32_t turned = rotation;
        sim_->AutoRotatePlacement(building, x, y, turned);
        // Whatever the simulation writes back is reduced to a quarter turn, so 5 becomes 1.
        rotation = static_cast<std::uint8_t>(turned % 4);
        last_tile_ = std::pair{x, y};
    }
    if (ui_hovered) return;
    const bool affordable = CanAfford();
    sim_->DrawGhostBuilding(building, x, y, rotation, true,
                            affordable ? kGhostAffordable : kGhostUnaffordable, 0, 0);
    if (affordable) sim_->DrawPlacementExtra(building, x, y, rotation);
}
