#pragma once

// A first-in first-out queue of drawing commands that culls on the way in: a drawing command outside
// the current clip is dropped, and a clip outside the screen clips everything away until the next
// clip. The front end drains the queue completely every frame.

#include <cstddef>
#include <optional>
#include <vector>

#include "core/base/draw/draw_command.h"
#include "core/base/draw/pixel_rect.h"

namespace quarvane::draw {

class DrawQueue {
public:
    // A new queue has an empty screen and no clip, so drawing commands are dropped until the owner
    // calls set_screen.
    DrawQueue() = default;

    // Queues `cmd` under the clipping rules: SetClip stores the request and queues its overlap with
    // the screen (nothing when they do not overlap, and every drawing command is then dropped); a
    // SetClip without a rectangle queues the screen itself; DrawImage, DrawText, DrawRectOutline and
    // FillRect are dropped when they miss the current clip; everything else is queued as it is.
    void push(Command cmd);
    // The same for the two commands a world pass queues per sprite, without building a variant first.
    void push(const SetClip& cmd) {
        clip_request_ = cmd.rect;
        clip_ = cmd.rect ? intersect(*cmd.rect, screen_) : std::optional<PixelRect>(screen_);
        queue_clip();
    }
    void push(const DrawImage& cmd) {
        if (clip_ && overlaps(cmd.rect, *clip_)) commands_.emplace_back(std::in_place_type<DrawImage>, cmd);
    }

    // Sets the output area, reapplies the last clip request to it and queues the resulting clip.
    void set_screen(const PixelRect& screen);

    // The oldest command, or nothing when the queue is empty.
    std::optional<Command> pop();
    // The oldest command where it lies, or null when the queue is empty; valid until the next call that
    // changes the queue. drop_front removes it (a reader that copies what it needs moves nothing).
    const Command* front() const { return empty() ? nullptr : &commands_[head_]; }
    void drop_front();

    bool empty() const { return head_ == commands_.size(); }
    std::size_t size() const { return commands_.size() - head_; }
    const PixelRect& screen() const { return screen_; }
    const std::optional<PixelRect>& clip() const { return clip_; }

private:
    void queue_clip() {
        if (clip_) commands_.emplace_back(std::in_place_type<SetClip>, *clip_);
    }

    // Commands leave from `head_`; the storage is reused once everything was taken, so a steady frame
    // allocates nothing.
    std::vector<Command> commands_;
    std::size_t head_ = 0;
    PixelRect screen_;
    std::optional<PixelRect> clip_request_;
    std::optional<PixelRect> clip_;
};

} // namespace quarvane::draw
