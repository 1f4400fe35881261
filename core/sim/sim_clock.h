#pragma once

#include <chrono>
#include <cstdint>

namespace quarvane::sim {

using MonoClock = std::chrono::steady_clock;
using Instant = MonoClock::time_point;
using Duration = std::chrono::nanoseconds;

// One game tick is this much scaled time.
inline constexpr Duration kTickLength = std::chrono::milliseconds(200);

// Where the simulation reads "now" from. The loop and the clock take instants from it, so tests can
// drive the game clock without sleeping.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual Instant now() = 0;
};

class SteadyTimeSource final : public TimeSource {
public:
    Instant now() override { return MonoClock::now(); }
};

// Turns real time into game ticks at the chosen time scale. Scaled time that has not yet made a whole
// tick is kept in the accumulator, so nothing is lost between updates; time spent paused is never
// credited afterwards.
class SimClock {
public:
    explicit SimClock(Instant created) : last_update_(created) {}

    // The "timing update": credits the real time since the last update, multiplied by the time scale
    // in force now, and turns whole ticks out of the accumulator.
    void update(Instant now);

    // Scaled time until the next tick falls due.
    Duration time_to_next_tick() const;

    // Scaled time until `due_tick` falls due; 0 when it is already due.
    Duration ticks_to_duration(std::uint64_t due_tick) const;

    std::uint64_t tick_count() const { return tick_count_; }
    std::uint8_t time_scale() const { return time_scale_; }
    // Only the handling of SetTimeScale writes this; it applies from the next update on.
    void set_time_scale(std::uint8_t scale) { time_scale_ = scale; }
    // A loaded city's clock: the tick count moves up to `tick`, never down.
    void advance_to(std::uint64_t tick) {
        if (tick > tick_count_) tick_count_ = tick;
    }
    Duration accumulator() const { return accumulator_; }
    Instant last_update() const { return last_update_; }

private:
    Instant last_update_;
    Duration accumulator_{0};
    std::uint64_t tick_count_ = 0;
    std::uint8_t time_scale_ = 0;
};

// Converts a wait in scaled time into real time at `time_scale` (rounded up, so that a wake-up is never
// early). At scale 0 nothing advances, and the scaled duration is returned unchanged.
Duration scaled_to_real(Duration scaled, std::uint8_t time_scale);

} // namespace quarvane::sim
