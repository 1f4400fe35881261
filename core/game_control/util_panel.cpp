/*
 * Fills the utility rows of the query panel for a hovered tile and colours each usage figure. Both
 * show and hide walk the same fixed row table and build each row's node names from the utility
 * name, so the UI's nodes must follow that naming pattern. util_usage_color turns the usage ratio
 * into a byte and spreads it over the red and green channels.
 */
#include "core/game_control/util_panel.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quarvane::game_control {

namespace {

struct PanelRow {
    UtilId util;
    std::string_view name;
};

// The rows in panel order.
constexpr std::array<PanelRow, 3> kRows = {{
    {UtilId::Power, "power"},
    {UtilId::Water, "water"},
    {UtilId::Sewer, "sewer"},
}};

// For power and "value" this gives "query - power network - value".
std::string row_node(std::string_view utility, std::string_view part) {
    std::string name = "query - ";
    name += utility;
    name += " network - ";
    name += part;
    return name;
}

} // namespace

draw::Color util_usage_color(std::uint64_t usage, std::uint64_t capacity) {
    // Single precision, as the panel always has: 60 of 120 gives exactly 128.
    const float f =
        capacity == 0 ? 255.5f : static_cast<float>(usage) / static_cast<float>(capacity) * 255.0f + 0.5f;
    // The clamp keeps b between 0 and 255, so 510 - 2 * b stays non-negative and over-use such as
    // 150 of 100 saturates at b = 255, pure red. At 60 of 120, b = 128 gives red min(256, 255) =
    // 255 and green 254. At zero usage, b = 0 gives red 0 and green 255.
    const auto b = static_cast<std::uint32_t>(std::clamp(f, 0.5f, 255.0f));
    return draw::Color{static_cast<std::uint8_t>(std::min<std::uint32_t>(2 * b, 255)),
                       static_cast<std::uint8_t>(std::min<std::uint32_t>(510 - 2 * b, 255)), 0, 255};
}

void util_network_panel_show(UiState& ui, const front_state::FrontState& front, TilePos tile) {
    const std::size_t title = ui.index_of("query - util - title");
    for (const PanelRow& row : kRows) {
        const std::size_t label = ui.index_of(row_node(row.name, "label"));
        const std::size_t value = ui.index_of(row_node(row.name, "value"));
        // When the tile lies on no network of this utility, only the label's visibility changes.
        // The value keeps its last text and colour.
        const front_state::VisualUtilNetwork* network = front.util_networks(row.util).network_at(tile);
        if (network == nullptr) {
            ui.set_shown(label, false);
            continue;
        }
        ui.set_shown(label, true);
        ui.set_text(value, fmt::format("{} / {}", network->usage, network->capacity));
        ui.set_text_color(value, util_usage_color(network->usage, network->capacity));
        // The title is never hidden in this loop, so once a row has shown it, it stays shown for
        // later tiles with no network.
        ui.set_shown(title, true);
    }
}

void util_network_panel_hide(UiState& ui) {
    for (const PanelRow& row : kRows)
        ui.set_shown(ui.index_of(row_node(row.name, "label")), false);
}

} // namespace quarvane::game_control
