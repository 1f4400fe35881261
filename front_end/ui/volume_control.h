#pragma once

#include <cstdint>
#include <string>

#include "ui/ui2.h"

// A horizontal slider of two nodes: name + " outer", the track, and name + " inner", the bar inside it
// whose width shows the value (0 to 1). Pressing either node starts a drag; the value then follows the
// mouse across the track until the left button is released.
class VolumeControl {
public:
    VolumeControl(UI2& ui, const std::string& name);
    VolumeControl(const VolumeControl&) = delete;
    VolumeControl& operator=(const VolumeControl&) = delete;

    // Once per frame: follows the mouse while dragging, then sizes the bar.
    void Update(UI2& ui);
    // The same with the mouse's x given.
    void Update(UI2& ui, std::int32_t mouse_x);
    void EndDrag() { dragging_ = false; }
    // The left button's release at x: a drag in progress takes that position, then ends. A press and
    // its release can arrive in one frame, before any `Update` of a drag: the click still counts.
    void EndDrag(UI2& ui, std::int32_t mouse_x);
    double GetValue() const { return value_; }
    void SetValue(double value) { value_ = value; }
    bool Overflows(UI2& ui) const;
    bool Dragging() const { return dragging_; }
    // What a press on either node does: the drag starts and the track's edges are taken.
    void StartDrag(UI2& ui);

private:
    std::string inner_;
    std::string outer_;
    double value_ = 0.5;
    bool dragging_ = false;
    std::int32_t left_ = 0;
    std::int32_t right_ = 0;
};

// A slider whose value maps linearly onto [from, to] (from may be the larger).
class RangeControl : public VolumeControl {
public:
    RangeControl(UI2& ui, const std::string& name, double from, double to)
        : VolumeControl(ui, name), from_(from), to_(to) {}

    double GetMapped() const { return from_ + GetValue() * (to_ - from_); }
    void SetMapped(double x) { SetValue((x - from_) / (to_ - from_)); }

private:
    double from_;
    double to_;
};

// Sets the UI scale level to the slider's mapped value; then, while the slider or the settings panel
// reaches outside the window, makes the UI smaller, up to `max_level`, and puts the level back on the
// slider. While the slider is dragged the UI keeps its size: a new size would move and stretch the
// track under the mouse, so the bar would run away from it. The size follows on release.
void FollowUiScale(UI2& ui, RangeControl& bar, std::int32_t max_level);
