/*
 * Implements the exit dialog as the shown flag of its back node plus a bool channel. Both buttons
 * and close() post into that channel. poll drains it, and the first message that arrives while the
 * dialog is shown hides the dialog and sets the outcome.
 */
#include "core/menus/confirm_exit.h"

#include <utility>

#include "core/menus/screen.h"

namespace quarvane {

namespace {

// Every node is looked up before anything is installed.
std::pair<Sender<bool>, Receiver<bool>> wired_channel(UiState& ui, std::size_t confirm, std::size_t cancel) {
    auto channel = make_channel<bool>();
    add_screen_listener(ui, confirm, channel.first, false);
    add_screen_listener(ui, cancel, channel.first, true);
    return channel;
}

// Both buttons are looked up before the overload above adds any listener.
std::pair<Sender<bool>, Receiver<bool>> wired_channel(UiState& ui) {
    const std::size_t confirm = ui.index_of("confirm exit - confirm button");
    const std::size_t cancel = ui.index_of("confirm exit - cancel button");
    return wired_channel(ui, confirm, cancel);
}

} // namespace

ConfirmExit::ConfirmExit(UiState& ui) : ConfirmExit(ui.index_of("confirm exit - back"), wired_channel(ui)) {}

ConfirmExit::ConfirmExit(std::size_t back, std::pair<Sender<bool>, Receiver<bool>> channel)
    : sender_(std::move(channel.first)), receiver_(std::move(channel.second)), back_(back) {}

void ConfirmExit::open(UiState& ui) {
    ui.set_shown(back_, true);
}

ConfirmExit::Outcome ConfirmExit::poll(UiState& ui) {
    // The receiver is drained even when the dialog is hidden, so stale clicks are discarded and do
    // not decide the next opening.
    Outcome result = ui.is_shown(back_) ? Undecided : Cancelled;
    drain_messages(receiver_, [&](bool cancelled) {
        if (!ui.is_shown(back_)) return;
        ui.set_shown(back_, false);
        result = cancelled ? Cancelled : Confirmed;
    });
    return result;
}

bool ConfirmExit::is_open(const UiState& ui) const {
    return ui.is_shown(back_);
}

void ConfirmExit::close() {
    // The receiver is our own, so the send cannot fail.
    sender_.must_send(true);
}

} // namespace quarvane
