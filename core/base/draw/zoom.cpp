/*
 * Moves the level within [min, max] and sets the automatic level without limits. After each real
 * change, the scale is rebuilt from the base by repeated steps of the factor.
 */
#include "core/base/draw/zoom.h"

#include <fmt/format.h>

#include "core/base/broken_invariant.h"

namespace quarvane::draw {

Zoom::Zoom(double base, double factor, std::int8_t min, std::int8_t max)
    : base_(base), scale_(base), factor_(factor), max_(max), min_(min) {}

bool Zoom::step_up() {
    if (level_ >= max_) return false;
    ++level_;
    recompute();
    return true;
}

bool Zoom::step_down() {
    if (level_ <= min_) return false;
    --level_;
    recompute();
    return true;
}

void Zoom::set_level(std::int8_t level) {
    if (max_ < min_) broken_invariant(fmt::format("min > max. min = {}, max = {}", min_, max_));
    const std::int8_t clamped = level < min_ ? min_ : (level > max_ ? max_ : level);
    // Nothing to recompute when clamping lands on the current level, e.g. asking for 9 with max 5
    // while already at 5.
    if (clamped == level_) return;
    level_ = clamped;
    recompute();
}

void Zoom::set_auto_level(std::int8_t level) {
    if (level == auto_level_) return;
    auto_level_ = level;
    recompute();
}

void Zoom::recompute() {
    // The exponent sum wraps in 8 bits, as the level fields do.
    const auto steps = static_cast<std::int8_t>(level_ + auto_level_);
    double s = base_;
    for (int i = 0; i < steps; ++i)
        s /= factor_;
    for (int i = 0; i > steps; --i)
        s *= factor_;
    scale_ = s;
}

} // namespace quarvane::draw
