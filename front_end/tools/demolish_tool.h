#pragma once

#include <cstdint>

#include "tools/base_tool.h"

// Clears the rectangle the player drags out. It keeps the view it was chosen in: seen from above it
// demolishes buildings (roads included); underground it removes the three conduits and the subway of
// every tile. Free and silent.
class DemolishTool : public BaseTool {
public:
    using BaseTool::BaseTool;

    void MouseDown(std::int32_t x, std::int32_t y) override;
    void MouseUp(std::int32_t x, std::int32_t y) override;
    void Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) override;
    int ViewLayer() override { return kKeepView; }
    // The demolition when `commit`, else the preview markers.
    void Apply(bool commit);

private:
    std::int32_t start_x_ = 0, start_y_ = 0;
    std::int32_t end_x_ = 0, end_y_ = 0;
};
