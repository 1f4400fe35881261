#pragma once

// The construction every menu screen of the core shares. A screen finds its nodes by name once, owns
// the receiving end of one channel, and gives each of its buttons a click listener that sends one
// fixed message on a clone of the sender. Once per frame the screen's poll takes every waiting message
// in the order the clicks happened and acts on it; the buttons themselves never act.
//
// Listeners are added only when a screen is created (and when a list entry's node is first made), so
// opening and closing a screen, which only shows and hides its root node, never adds one.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/broken_invariant.h"
#include "core/base/channel.h"
#include "core/ui/ui_node.h"
#include "core/ui/ui_state.h"

namespace quarvane {

// What stops the program when a core screen's listener finds its screen gone.
inline constexpr std::string_view kListenerSendFailed = "called `Result::unwrap()` on an `Err` value";

// A listener of the core's own screens: sends `message` and stays installed. The screens live as long
// as the UI they draw into, so a failed send means the program is unsound: a broken invariant.
template <class Msg>
ClickListener screen_listener(Sender<Msg> sender, Msg message) {
    return [sender = std::move(sender), message = std::move(message)]() -> bool {
        if (!sender.send(message)) broken_invariant(std::string(kListenerSendFailed));
        return false;
    };
}

// A listener of a screen that is dropped and built again on the same nodes: answers whether the send
// failed, so the first click after its screen is gone removes it and sends nothing.
template <class Msg>
ClickListener removable_listener(Sender<Msg> sender, Msg message) {
    return [sender = std::move(sender), message = std::move(message)]() -> bool {
        return !sender.send(message).has_value();
    };
}

// Adds a core-screen listener for `message` on node `index`.
template <class Msg>
void add_screen_listener(UiState& ui, std::size_t index, const Sender<Msg>& sender, Msg message) {
    ui.add_click_listener(index, screen_listener(sender.clone(), std::move(message)));
}

// Takes every message waiting on `receiver` without blocking, in the order they were sent, and hands
// each to `act`. A channel with no sender left counts as empty; nothing is left for the next frame
// that was waiting when the drain reached the end. Allocates nothing when nothing waits.
template <class Msg, class Act>
requires std::invocable<Act&, Msg>
void drain_messages(Receiver<Msg>& receiver, Act&& act) {
    for (;;) {
        auto message = receiver.try_recv();
        if (!message) return;
        act(std::move(*message));
    }
}

} // namespace quarvane
