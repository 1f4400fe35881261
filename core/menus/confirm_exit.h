#pragma once

// The dialog that asks before the player leaves a running game. It only shows itself, collects its
// two buttons' clicks and reports the outcome; which exit was asked for is the front end's to remember.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/base/channel.h"
#include "core/ui/ui_state.h"

namespace quarvane {

class ConfirmExit {
public:
    // What poll reports.
    enum Outcome : std::uint8_t {
        Undecided = 0, // open, nothing decided
        Confirmed = 1, // the player confirmed; the dialog is now closed
        Cancelled = 2, // cancelled, or not open when the poll began
    };

    // Looks its three nodes up strictly ("confirm exit - back", "- confirm button", "- cancel button").
    explicit ConfirmExit(UiState& ui);

    void open(UiState& ui);
    // The first confirm or cancel since opening decides and hides the dialog; later messages of the
    // same poll, and messages taken while it is hidden, change nothing. Allocates nothing.
    Outcome poll(UiState& ui);
    bool is_open(const UiState& ui) const;
    // Sends the cancel message: the next poll hides the dialog and reports Cancelled.
    void close();

private:
    ConfirmExit(std::size_t back, std::pair<Sender<bool>, Receiver<bool>> channel);

    // Messages mean "cancelled": false from the confirm button, true from cancel and from close().
    Sender<bool> sender_;
    Receiver<bool> receiver_;
    std::size_t back_;
};

} // namespace quarvane
