// Layout and drawing of the UI state, once per frame.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/ui/auto_stacker.h"
#include "core/ui/layout.h"
#include "core/ui/ui_state.h"

namespace quarvane {

using draw::PixelRect;

// Ends with the root, so chain_.size() is the node's depth, counting the node itself. It
// overwrites the scratch vector that placement() also uses.
void UiState::collect_chain(std::size_t index) const {
    chain_.clear();
    for (std::optional<std::size_t> at = index; at; at = tree_[*at].parent)
        chain_.push_back(*at);
}

const UiState::Placement& UiState::placement(std::size_t index) const {
    const float s = scale();
    // A new scale or screen invalidates every placement at once by starting a new epoch, instead
    // of clearing the cache.
    if (s != placed_scale_ || screen_ != placed_screen_) {
        placed_scale_ = s;
        placed_screen_ = screen_;
        placements_stale();
    }
    if (placement_epochs_[index] == placement_epoch_) return placements_[index];
    // Up to the nearest ancestor already placed, then down again, placing each node on the way from its
    // parent's placement.
    chain_.clear();
    std::optional<std::size_t> at = index;
    for (; at && placement_epochs_[*at] != placement_epoch_; at = tree_[*at].parent)
        chain_.push_back(*at);
    // With no placed ancestor, the walk starts from the screen, which serves as both the root
    // rectangle and the root clip.
    Placement p = at ? placements_[*at] : Placement{screen_, screen_};
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        const UiNode& n = *nodes_[*it];
        // A node without an area takes its parent's rectangle unchanged.
        if (const auto area = n.area()) p.rect = area_rect(p.rect, *area, s);
        // Only clipping nodes narrow the clip. An empty intersection leaves none, which every
        // descendant keeps, so draw() skips the whole branch.
        if (n.clips_contents() && p.clip) p.clip = draw::intersect(*p.clip, p.rect);
        // Each node on the way is cached too, so a sibling placed next stops at their shared
        // parent.
        placements_[*it] = p;
        placement_epochs_[*it] = placement_epoch_;
    }
    return placements_[index];
}

PixelRect UiState::node_rect(std::size_t index) const {
    check(index);
    return placement(index).rect;
}

void UiState::layout_stackers() {
    if (stacker_order_stale_) {
        // Outer stackers first, so one within another uses the rectangle its parent just got.
        stacker_order_.clear();
        for (const auto& [index, entry] : stackers_)
            stacker_order_.push_back(index);
        // Depth counts the stacker itself, so a top-level stacker has depth 1.
        const auto depth = [&](std::size_t i) {
            collect_chain(i);
            return chain_.size();
        };
        std::vector<std::pair<std::size_t, std::size_t>> keyed;
        for (std::size_t i : stacker_order_)
            keyed.emplace_back(depth(i), i);
        // Sorting (depth, index) pairs breaks ties by index, so the order does not depend on the
        // hash map's iteration order.
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t k = 0; k < keyed.size(); ++k)
            stacker_order_[k] = keyed[k].second;
        stacker_order_stale_ = false;
    }
    const float s = scale();
    for (std::size_t index : stacker_order_) {
        const StackerEntry& entry = stackers_.at(index);
        StackContent content;
        // Totals the heights of shown children only; stacker_start uses the total to place the
        // first of them.
        for (const auto& [ordering, children] : entry.children) {
            for (std::size_t child : children) {
                if (!tree_[child].shown) continue;
                const FracPx h = nodes_[child]->stack_height();
                content.frac += h.frac;
                content.px = draw::saturate_i32(std::int64_t{content.px} + h.px);
            }
        }
        // Every key in stackers_ was registered for an AutoStacker node, both in construction and
        // in instantiation.
        auto& stacker = static_cast<AutoStacker&>(*nodes_[index]);
        double unused_scroll = 0.0;
        // A stacker that cannot scroll gets a local scroll amount, so whatever stacker_start
        // writes there has no effect.
        double& scroll = stacker.is_scrollable() ? stacker.scroll_amount_mut() : unused_scroll;
        FracPx at = stacker_start(stacker.behavior(), node_rect(index), s, screen_.height, content, scroll);
        bool moved = false;
        for (const auto& [ordering, children] : entry.children) {
            for (std::size_t child : children) {
                if (!tree_[child].shown) continue;
                // The call comes before the ||, so every child is positioned even after an earlier
                // one has moved.
                moved = nodes_[child]->set_stack_position(at) || moved;
                const FracPx h = nodes_[child]->stack_height();
                at.frac += h.frac;
                at.px = draw::saturate_i32(std::int64_t{at.px} + h.px);
            }
        }
        // Cached placements are dropped only when a child actually moved.
        if (moved) placements_stale();
    }
}

void UiState::draw(UiClock::time_point now) {
    apply_hide_requests();
    // A now earlier than the last frame counts as no time, so the phase never runs backwards.
    const double elapsed = std::max(0.0, std::chrono::duration<double>(now - last_frame_).count());
    last_frame_ = now;
    // The phase cycles once every 0.6 s. For example, 0.3 s after phase 0 it is 0.5, giving a
    // pulse of sin(pi/2) = 1; the pulse stays within 0..1.
    phase_ = std::fmod(phase_ + elapsed / 0.6, 1.0);
    const auto pulse = static_cast<float>(std::sin(std::numbers::pi * phase_));
    layout_stackers();
    // Reset here so culled_at_last_draw reports only this frame.
    std::fill(culled_.begin(), culled_.end(), false);
    // The clip a culled node would have set; queued before the next node drawn, or at the end, so the
    // queue is left with the clip it would have had.
    std::optional<PixelRect> unqueued_clip;
    for (const auto& [z, indices] : z_order_) {
        for (std::size_t index : indices) {
            if (!is_shown(index)) continue;
            const Placement& p = placement(index);
            // A node clipped away entirely is neither drawn nor counted as culled.
            if (!p.clip) continue;
            // What the queue will clip this node's commands to.
            const auto clip = draw::intersect(*p.clip, queue_.screen());
            // The queue's screen limits drawing further, so a node is culled if its clip lies off
            // that screen or if nothing it would draw meets the result.
            if (!clip || !nodes_[index]->reaches(p.rect, pulse, *clip)) {
                culled_[index] = true;
                unqueued_clip = *p.clip;
                continue;
            }
            // The SetClip pushed below replaces the clip a culled node would have set, so that
            // clip no longer needs queueing.
            unqueued_clip.reset();
            queue_.push(draw::SetClip{*p.clip});
            nodes_[index]->draw(queue_, p.rect, pulse);
        }
    }
    // Leaves the queue on the clip of the last culled node, as if that node had been drawn.
    if (unqueued_clip) queue_.push(draw::SetClip{*unqueued_clip});
}

bool UiState::culled_at_last_draw(std::size_t index) const {
    check(index);
    return culled_[index];
}

void UiState::resize_and_draw(std::int32_t width, std::int32_t height, UiClock::time_point now) {
    const std::pair size{width, height};
    // The shrink level is recomputed only when the size changes.
    if (last_size_ != size) {
        last_size_ = size;
        last_auto_level_ = auto_shrink_level(width, height);
    }
    // Applied on every call, so an auto level changed elsewhere is set back to the one for this
    // size.
    if (last_auto_level_ != zoom_.auto_level()) zoom_.set_auto_level(last_auto_level_);
    screen_ = PixelRect{0, width, 0, height};
    queue_.set_screen(screen_);
    draw(now);
}

} // namespace quarvane
