#pragma once

#include <cstdint>

#include "tools/base_tool.h"

// The path and reachability queries: each frame the tool subscribes the game to its kind of answer for
// the tile under the mouse (the same tile again sends nothing) and marks that tile for the world
// drawing; over the interface both stay on the last tile. Leaving the tool ends the subscription and
// removes the mark. They keep the view and ignore clicks.
class QueryPathEndTool : public BaseTool {
public:
    using BaseTool::BaseTool;
    void Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) override;
    void Deactivate() override;
    int ViewLayer() override { return kKeepView; }
};

class QueryPathThruTool : public BaseTool {
public:
    using BaseTool::BaseTool;
    void Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) override;
    void Deactivate() override;
    int ViewLayer() override { return kKeepView; }
};

// Where passengers, or freight, can go from the tile.
class QueryReachableTool : public BaseTool {
public:
    QueryReachableTool(SimClient* sim, SoundSink* sound, bool freight)
        : BaseTool(sim, sound), freight_(freight) {}
    void Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) override;
    void Deactivate() override;
    int ViewLayer() override { return kKeepView; }
    bool Freight() const { return freight_; }

private:
    bool freight_;
};
