/*
 * Show restarts the countdown from the full time; Step counts it down and hides the node at zero.
 */
#include "ui/timed_notice.h"

#include "ui/ui2.h"

void TimedNotice::Show(UI2& ui, const std::string& text) {
    ui.SetText(node_, text);
    ui.SetShown(node_, true);
    left_ = seconds_;
}

void TimedNotice::Step(UI2& ui, double dt) {
    if (left_ <= 0) return;
    left_ -= dt;
    if (left_ <= 0) ui.SetShown(node_, false);
}
