#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tools/base_tool.h"

// Places one building of the chosen prototype per click. The ghost under the mouse is white with the
// footprint outline when the treasury can pay, red without it when not; the rotation follows the
// player's keys and is chosen anew whenever the mouse enters another tile.
class PlacementTool : public BaseTool {
public:
    using BaseTool::BaseTool;

    // Free buildings (and unknown names, which cost 0) are affordable at any balance; otherwise the cost
    // may equal the balance.
    bool CanAfford();
    void MouseDown(std::int32_t x, std::int32_t y) override;
    void Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) override;

    // The rotation keys: a quarter turn forward or back.
    void RotateForward() { rotation = static_cast<std::uint8_t>((rotation + 1) % 4); }
    void RotateBackward() { rotation = static_cast<std::uint8_t>((rotation + 3) % 4); }

    // The prototype's name below the prototype directory, set whenever the tool is chosen.
    std::string building;
    // Quarter turns, 0 to 3.
    std::uint8_t rotation = 0;

private:
    std::optional<std::pair<std::int32_t, std::int32_t>> last_tile_;
};
