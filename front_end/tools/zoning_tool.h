#pragma once

#include <cstdint>

#include "tools/base_tool.h"

// Zones (or un-zones) the rectangle the player drags out: one translucent marker per tile while the
// mouse moves, one of eight zoning sounds and a zone change per tile on release. Zoning is free.
class ZoningTool : public BaseTool {
public:
    using BaseTool::BaseTool;

    void MouseDown(std::int32_t x, std::int32_t y) override;
    void MouseUp(std::int32_t x, std::int32_t y) override;
    void Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) override;
    // The zone changes when `commit`, else the preview markers.
    void Apply(bool commit);

    // 0 removes the zone, 1 residential, 2 commercial, 3 industrial; set whenever the tool is chosen.
    std::int32_t zone_kind = 1;

private:
    std::int32_t start_x_ = 0, start_y_ = 0;
    std::int32_t end_x_ = 0, end_y_ = 0;
};
