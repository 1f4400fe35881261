/*
 * Implements a UI node that only lays out and scrolls other nodes. The operations it cannot honour
 * print a line and otherwise do nothing, and its getters return fixed empty values.
 */
#include "core/ui/auto_stacker.h"

#include "core/ui/ui_print.h"

namespace quarvane {

// Whether the stacker scrolls is fixed at construction by its behavior.
AutoStacker::AutoStacker(StackerBehavior behavior)
    : behavior_(behavior), scrollable_(behavior == StackerBehavior::VerticalScroll) {}

std::unique_ptr<UiNode> AutoStacker::clone(draw::TextStore&) const {
    // Only the behavior is copied, so the clone's scroll amount starts at 0.
    return std::make_unique<AutoStacker>(behavior_);
}

void AutoStacker::set_text(std::optional<std::string_view>, draw::DrawQueue&, draw::TextStore&) {
    ui_print_line("AutoStacker doesn't have a text feature");
}

const std::optional<std::string>& AutoStacker::text() const {
    // A function-local static keeps the returned reference valid after the call.
    static const std::optional<std::string> none;
    return none;
}

void AutoStacker::set_default_image(std::optional<std::string_view>, draw::DrawQueue&, draw::ImageRegistry&) {
    ui_print_line("AutoStacker doesn't have a default image feature");
}

void AutoStacker::set_active(bool) {
    ui_print_line("AutoStacker doesn't have an active state");
}

bool AutoStacker::is_active() const {
    // Unlike the other stubs, this one also answers: always false.
    ui_print_line("AutoStacker doesn't have an active state");
    return false;
}

void AutoStacker::set_text_color(draw::Color) {
    ui_print_line("AutoStacker doesn't have a text color");
}

void AutoStacker::add_click_listener(ClickListener) {
    ui_print_line("AutoStacker doesn't care about click listeners");
}

void AutoStacker::exec_click_listeners() {
    // The printed line is the only effect.
    ui_print_line(
        "AutoStack doesn't have click listeners, exec was called on it, this is not supposed to be possible");
}

void AutoStacker::set_frac_width(double) {
    ui_print_line("AutoStacker doesn't support changing frac width");
}

void AutoStacker::set_tutorial_highlight(bool) {
    ui_print_line("AutoStacker doesn't support tutorial highlight");
}

void AutoStacker::set_typing(bool) {
    ui_print_line("AutoStacker doesn't support typing");
}

} // namespace quarvane
