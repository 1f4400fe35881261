#pragma once

#include <cstdint>

#include "tools/base_tool.h"
#include "tools/drag_span.h"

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
    DragSpan drag_;
};
