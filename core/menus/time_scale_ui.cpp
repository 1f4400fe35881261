/*
 * Wires each speed button the UI defines to one channel at construction, recording each button's
 * node in buttons_ before clicks_ takes the receiver. poll drains that channel and reports only
 * the latest click. set_active keeps at most one button drawn active by clearing the previous one
 * before marking the new one, and it remembers the last nonzero scale.
 */
#include "core/menus/time_scale_ui.h"

#include <fmt/format.h>

#include "core/menus/screen.h"

namespace quarvane {

namespace {

// Builds the channel and hands its receiver out; the creating sender only lives to be cloned.
Receiver<std::uint8_t> wire_buttons(UiState& ui, std::array<std::optional<std::size_t>, 4>& buttons) {
    auto [sender, receiver] = make_channel<std::uint8_t>();
    for (std::size_t i = 0; i < TimeScaleUi::kScales.size(); ++i) {
        const std::uint8_t scale = TimeScaleUi::kScales[i];
        const auto index = ui.lookup(TimeScaleUi::button_name(scale));
        if (!index) continue;
        buttons[i] = *index;
        // Each wired button gets the shared sender and sends its own scale when clicked.
        add_screen_listener(ui, *index, sender, scale);
    }
    return std::move(receiver);
}

} // namespace

TimeScaleUi::TimeScaleUi(UiState& ui) : clicks_(wire_buttons(ui, buttons_)) {}

std::string TimeScaleUi::button_name(std::uint8_t scale) {
    return fmt::format("miscs - time={}", scale);
}

std::optional<std::size_t> TimeScaleUi::button(std::uint8_t scale) const {
    for (std::size_t i = 0; i < kScales.size(); ++i) {
        if (kScales[i] == scale) return buttons_[i];
    }
    return std::nullopt;
}

std::pair<bool, std::uint8_t> TimeScaleUi::poll() {
    std::pair<bool, std::uint8_t> result{false, 0};
    // Later clicks overwrite earlier ones, so clicks on 3 and then 10 give (true, 10).
    drain_messages(clicks_, [&](std::uint8_t scale) { result = {true, scale}; });
    return result;
}

void TimeScaleUi::set_active(UiState& ui, std::uint8_t scale) {
    if (active_) {
        ui.set_active(*active_, false);
        active_.reset();
    }
    if (const auto index = button(scale)) {
        ui.set_active(*index, true);
        active_ = index;
    }
    // A pause (scale 0) leaves last_running_ as it was, so after running at 3 and pausing,
    // last_running_scale() is still 3.
    if (scale != 0) last_running_ = scale;
}

} // namespace quarvane
