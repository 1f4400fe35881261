#pragma once

#include "core/base/draw/draw_queue.h"
#include "quarvane/flat/draw_queue.h"

namespace quarvane::test {

// A core draw queue over a screen of the given size, handed to the renderer as the flat handle.
struct TestQueue {
    draw::DrawQueue queue;
    TestQueue(int w, int h) { queue.set_screen({0, w, 0, h}); }
    void push(draw::Command c) { queue.push(std::move(c)); }
    ::DrawQueue* flat() { return reinterpret_cast<::DrawQueue*>(&queue); }
};

inline draw::PixelRect Px(int x, int y, int w, int h) {
    return {x, w, y, h};
}

} // namespace quarvane::test
