/*
 * Adds wheel notches to a fraction, moves whole zoom steps into `pending` for the caller to take,
 * and draws a fading gauge whose age comes from `stamp`.
 */
#include "game/zoom_wheel.h"

#include <SDL.h>
#include <cmath>

void ZoomWheel::AddNotches(double notches) {
    AddNotches(notches, SDL_GetPerformanceCounter());
}

void ZoomWheel::AddNotches(double notches, std::uint64_t now) {
    // Every notch restarts the gauge, even one that takes no step.
    stamp = now;
    fraction += notches * gain;
    // With gain 0.2, a fraction of 0.9 plus one notch is 1.1: one step in, leaving 0.1.
    if (fraction >= 1) {
        double whole = std::trunc(fraction);
        pending += static_cast<std::int32_t>(whole);
        fraction -= whole;
    } else if (fraction <= 0) {
        // A fraction of exactly 0 already counts as a step out, and leaves 1.
        double whole = std::trunc(1 - fraction);
        // A fraction of 0.1 minus one notch is -0.1, and trunc(1.1) = 1: one step out, leaving
        // 0.9.
        pending -= static_cast<std::int32_t>(whole);
        fraction += whole;
    }
}

std::int32_t ZoomWheel::TakeSteps() {
    std::int32_t steps = pending;
    pending = 0;
    return steps;
}

void ZoomWheel::DrawIndicator(const FontAndRenderer& fr) const {
    double t = static_cast<double>(SDL_GetPerformanceCounter() - stamp) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    if (t >= 0.5) {
        return;
    }
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(fr.renderer, &w, &h) != 0) {
        return;
    }
    SDL_Rect outline{w / 2 - 10, h / 2 - 50, 20, 100};
    // Opacity falls linearly from 255 to 0 over the half second.
    auto alpha = static_cast<Uint8>(std::trunc((1 - 2 * t) * 255));
    SDL_SetRenderDrawBlendMode(fr.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(fr.renderer, 255, 255, 255, alpha);
    SDL_RenderDrawRect(fr.renderer, &outline);
    // A fraction of 1 puts the line at the top of the outline, and 0 at the bottom.
    int level = outline.y + static_cast<int>(std::trunc(100 * (1 - fraction)));
    SDL_RenderDrawLine(fr.renderer, outline.x, level, outline.x + 19, level);
}
