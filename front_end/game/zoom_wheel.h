#pragma once

#include <cstdint>

#include "render/font_and_renderer.h"

// Turns mouse-wheel notches into whole zoom steps: each notch adds `gain` to a fraction, and a step is
// taken each time the fraction leaves [0, 1). A short-lived gauge shows the fraction after each notch.
struct ZoomWheel {
    std::int32_t pending = 0; // whole steps not yet taken, positive = in
    double fraction = 0.5;
    std::uint64_t stamp = 0; // performance-counter time of the last notch
    double gain = 0.2;

    void AddNotches(double notches);
    // The same at a given performance-counter time.
    void AddNotches(double notches, std::uint64_t now);
    // The pending steps, which are then cleared.
    std::int32_t TakeSteps();
    // The gauge, for half a second after the last notch.
    void DrawIndicator(const FontAndRenderer& fr) const;
};
