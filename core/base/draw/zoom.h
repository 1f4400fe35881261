#pragma once

// A picture scale in whole steps: scale = base × factor^−(level + automatic level). A higher level
// gives a smaller picture. The UI and the world camera each keep one with their own constants.

#include <cstdint>

namespace quarvane::draw {

class Zoom {
public:
    // Starts at level 0 and automatic level 0 (scale = base).
    Zoom(double base, double factor, std::int8_t min, std::int8_t max);

    double scale() const { return scale_; }
    double base() const { return base_; }
    double factor() const { return factor_; }
    std::int8_t level() const { return level_; }
    std::int8_t auto_level() const { return auto_level_; }
    std::int8_t min() const { return min_; }
    std::int8_t max() const { return max_; }

    // One level up (smaller) or down (larger) unless at the limit; whether the level changed.
    bool step_up();
    bool step_down();
    // Clamped to [min, max]; the scale is recomputed only when the level changes. Limits in the wrong
    // order are a broken invariant ("min > max. min = …, max = …").
    void set_level(std::int8_t level);
    void set_auto_level(std::int8_t level);

private:
    // Repeated division or multiplication by the factor, so every caller gets the same bits.
    void recompute();

    double base_;
    double scale_;
    double factor_;
    std::int8_t level_ = 0;
    std::int8_t auto_level_ = 0;
    std::int8_t max_;
    std::int8_t min_;
};

} // namespace quarvane::draw
