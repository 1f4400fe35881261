#pragma once

// Counting what a UI's frame makes the renderer upload: the image loads and text renders in its draw
// queue. A UI at rest should queue neither.

#include <variant>

#include "core/ui/ui_state.h"

namespace quarvane::content {

struct Uploads {
    int images = 0;
    int texts = 0;

    Uploads& operator+=(const Uploads& other) {
        images += other.images;
        texts += other.texts;
        return *this;
    }
};

// Takes every queued command, counting the ones that make the renderer upload something.
inline Uploads drain(UiState& ui) {
    Uploads n;
    while (auto cmd = ui.draw_queue().pop()) {
        n.images += std::holds_alternative<draw::LoadImage>(*cmd);
        n.texts += std::holds_alternative<draw::RenderText>(*cmd);
    }
    return n;
}

} // namespace quarvane::content
