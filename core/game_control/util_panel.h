#pragma once

// The utility rows of the textual query panel: for each of power, water and sewer, whether the hovered
// tile lies on a network of that utility and how much of the network's capacity is in use.

#include <cstdint>

#include "core/base/draw/color.h"
#include "core/base/tile_pos.h"
#include "core/front_state/front_state.h"
#include "core/ui/ui_state.h"

namespace quarvane::game_control {

// Green for an idle network through yellow at half use to red when full or over-used; a network
// without capacity is red.
draw::Color util_usage_color(std::uint64_t usage, std::uint64_t capacity);

// Shows the row of each utility whose network covers the tile ("usage / capacity" in the usage
// colour) and hides the others; the panel's utility title is shown once a row is. The nodes are
// looked up strictly: a UI without them is a broken installation.
void util_network_panel_show(UiState& ui, const front_state::FrontState& front, TilePos tile);

// Hides the three rows; the title is left as it is.
void util_network_panel_hide(UiState& ui);

} // namespace quarvane::game_control
