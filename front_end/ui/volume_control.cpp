/*
 * StartDrag, registered on both nodes, records the track's x edges. Update turns the mouse x into
 * a value clamped to 0..1 and sizes the bar to it.
 */
#include "ui/volume_control.h"

#include <SDL.h>

VolumeControl::VolumeControl(UI2& ui, const std::string& name)
    : inner_(name + " inner"), outer_(name + " outer") {
    // The lambdas capture this and ui, so both must outlive the callbacks UI2 keeps.
    ui.OnClick(inner_, [this, &ui] { StartDrag(ui); });
    ui.OnClick(outer_, [this, &ui] { StartDrag(ui); });
}

void VolumeControl::StartDrag(UI2& ui) {
    dragging_ = true;
    ui.NodeXRange(outer_, &left_, &right_);
}

void VolumeControl::Update(UI2& ui) {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    Update(ui, x);
}

void VolumeControl::Update(UI2& ui, std::int32_t mouse_x) {
    // A track of no width gives no position: the value stays as it was.
    if (dragging_ && right_ != left_) {
        // For example, a track from 100 to 300 with the mouse at 250 gives 0.75; anything past
        // either edge is clamped to 0 or 1.
        const double v = (static_cast<double>(mouse_x) - left_) / (static_cast<double>(right_) - left_);
        value_ = v >= 1 ? 1 : v <= 0 ? 0 : v;
    }
    ui.SetFracWidth(inner_, value_);
}

void VolumeControl::EndDrag(UI2& ui, std::int32_t mouse_x) {
    if (dragging_) Update(ui, mouse_x);
    dragging_ = false;
}

bool VolumeControl::Overflows(UI2& ui) const {
    return ui.Overflows(outer_) || ui.Overflows("main - settings");
}

void FollowUiScale(UI2& ui, RangeControl& bar, std::int32_t max_level) {
    if (bar.Dragging()) return;
    std::int32_t level = static_cast<std::int32_t>(bar.GetMapped());
    ui.SetScaleLevel(level);
    while (bar.Overflows(ui) && level < max_level) {
        ++level;
        ui.SetScaleLevel(level);
        bar.SetMapped(level);
    }
}
