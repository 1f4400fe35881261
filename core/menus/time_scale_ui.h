#pragma once

// The four on-screen speed buttons: paused, normal, three and ten times. They report clicks through a
// channel, keep exactly one button drawn active and remember the last running speed for the pause key.
// Main thread only; owned by the running game.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/base/channel.h"
#include "core/ui/ui_state.h"

namespace quarvane {

class TimeScaleUi {
public:
    // The scales in button order; the button of scale s is "miscs - time=" followed by s in decimal.
    static constexpr std::array<std::uint8_t, 4> kScales{0, 1, 3, 10};

    // Wires every button that the UI defines; a missing one is skipped without a message.
    explicit TimeScaleUi(UiState& ui);

    // The button name of a scale.
    static std::string button_name(std::uint8_t scale);

    // Takes every waiting click: (true, the last scale clicked) when there was one, else (false, 0).
    // Allocates nothing.
    std::pair<bool, std::uint8_t> poll();

    // Draws the button of `scale` as the only active one (none when it has no button); a scale other
    // than 0 becomes the last running scale.
    void set_active(UiState& ui, std::uint8_t scale);

    std::uint8_t last_running_scale() const { return last_running_; }
    std::optional<std::size_t> active_button() const { return active_; }
    // The node of a scale's button, when the UI has one.
    std::optional<std::size_t> button(std::uint8_t scale) const;

private:
    std::optional<std::size_t> active_;
    // Declared before clicks_: the constructor fills it while making the channel.
    std::array<std::optional<std::size_t>, kScales.size()> buttons_{};
    Receiver<std::uint8_t> clicks_;
    std::uint8_t last_running_ = 1;
};

} // namespace quarvane
