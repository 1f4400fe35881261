#pragma once

#include <cstdint>

#include "tools/base_tool.h"

class SimClient;

// Holds the current tool (never null) and the overlay it was chosen with. Switching deactivates the
// old tool, takes its overlay away unless the player has changed the overlay since, activates the new
// one and sets its overlay. Destroying the slot deactivates the current tool.
class ToolSlot {
public:
    // Makes `initial` (the idle tool) current and activates it.
    ToolSlot(SimClient* sim, BaseTool* initial);
    ~ToolSlot();
    ToolSlot(const ToolSlot&) = delete;
    ToolSlot& operator=(const ToolSlot&) = delete;

    // `view_index`: the overlay view index that comes with the tool (0 none). Switching to the current
    // tool deactivates and activates it again.
    void Switch(BaseTool* tool, std::int32_t view_index);
    BaseTool* Current() const { return current_; }
    bool Is(const BaseTool* tool) const { return current_ == tool; }

private:
    SimClient* sim_;
    BaseTool* current_;
    std::int32_t view_index_ = 0;
};
