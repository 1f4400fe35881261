/*
 * Implements culling on push, screen changes and taking commands from the front. A SetClip that
 * arrives wrapped in a Command goes to the typed overload, so clip state changes in one place. pop
 * and drop_front move the `head_` cursor forward; once it reaches the end, the vector is cleared
 * and `head_` reset, so the next frame refills the same storage.
 */
#include "core/base/draw/draw_queue.h"

#include <utility>

namespace quarvane::draw {

namespace {

// The rectangle of a command that is culled against the clip, when it is one.
const PixelRect* culled_rect(const Command& cmd) {
    if (const auto* c = std::get_if<DrawImage>(&cmd)) return &c->rect;
    if (const auto* c = std::get_if<DrawText>(&cmd)) return &c->rect;
    if (const auto* c = std::get_if<DrawRectOutline>(&cmd)) return &c->rect;
    if (const auto* c = std::get_if<FillRect>(&cmd)) return &c->rect;
    return nullptr;
}

} // namespace

void DrawQueue::push(Command cmd) {
    if (const auto* set = std::get_if<SetClip>(&cmd)) {
        push(*set);
        return;
    }
    if (const PixelRect* rect = culled_rect(cmd)) {
        // With no clip, every culled command is dropped. That happens before the first set_screen,
        // or when the clip request and the screen miss each other.
        if (!clip_ || !overlaps(*rect, *clip_)) return;
    }
    commands_.push_back(std::move(cmd));
}

void DrawQueue::set_screen(const PixelRect& screen) {
    screen_ = screen;
    // A clip requested before the screen changed is reapplied to the new screen: request {x 0,
    // width 50} on screen {x 10, width 30} gives clip {x 10, width 30}.
    clip_ = clip_request_ ? intersect(*clip_request_, screen_) : std::optional<PixelRect>(screen_);
    queue_clip();
}

std::optional<Command> DrawQueue::pop() {
    if (empty()) return std::nullopt;
    Command cmd = std::move(commands_[head_++]);
    // The cursor has caught up with the end, so the storage is emptied for reuse rather than left
    // to grow.
    if (empty()) {
        commands_.clear();
        head_ = 0;
    }
    return cmd;
}

void DrawQueue::drop_front() {
    if (empty()) return;
    ++head_;
    if (empty()) {
        commands_.clear();
        head_ = 0;
    }
}

} // namespace quarvane::draw
