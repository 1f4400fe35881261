#pragma once

#include <cstdint>

// The two corners of a drag over the world, shared by the tools that act on a rectangle or a run: the
// press pins the start, the end follows the hovered tile until the release; with no drag open both sit
// on the hovered tile.
struct DragSpan {
    std::int32_t start_x = 0, start_y = 0;
    std::int32_t end_x = 0, end_y = 0;

    void Press(std::int32_t x, std::int32_t y) {
        start_x = x;
        start_y = y;
    }
    void Release(std::int32_t x, std::int32_t y) {
        end_x = x;
        end_y = y;
    }
    // Follows the mouse; false when there is nothing to preview (the mouse is over the UI and no drag is
    // open).
    bool Hover(bool dragging, std::int32_t x, std::int32_t y, bool ui_hovered) {
        if (dragging) {
            Release(x, y);
            return true;
        }
        if (ui_hovered) return false;
        start_x = end_x = x;
        start_y = end_y = y;
        return true;
    }
};
