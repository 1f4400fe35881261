/*
 * Update scales elapsed real time into the accumulator and drains whole ticks; ticks_to_duration
 * measures a due tick against that count and leftover, and scaled_to_real divides by the scale.
 * Overflowing arithmetic ends in broken_invariant.
 */
#include "core/sim/sim_clock.h"

#include "core/base/broken_invariant.h"

#include <limits>

namespace quarvane::sim {

namespace {

Duration checked_mul(Duration d, std::int64_t factor) {
    std::int64_t out = 0;
    if (__builtin_mul_overflow(d.count(), factor, &out)) broken_invariant("sim clock: duration overflow");
    return Duration(out);
}

Duration checked_add(Duration a, Duration b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a.count(), b.count(), &out)) broken_invariant("sim clock: duration overflow");
    return Duration(out);
}

} // namespace

void SimClock::update(Instant now) {
    // A clock reading at or before the last update credits nothing.
    Duration elapsed =
        now > last_update_ ? std::chrono::duration_cast<Duration>(now - last_update_) : Duration(0);
    accumulator_ = checked_add(accumulator_, checked_mul(elapsed, time_scale_));
    last_update_ = now;
    const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(accumulator_).count();
    // With 450 ms accumulated, this gives 2 ticks and leaves 50 ms for the next update.
    const auto ticks = static_cast<std::uint64_t>(whole_ms / 200);
    accumulator_ -= checked_mul(kTickLength, static_cast<std::int64_t>(ticks));
    tick_count_ += ticks;
}

Duration SimClock::time_to_next_tick() const {
    if (accumulator_ >= kTickLength) return Duration(0);
    return kTickLength - accumulator_;
}

Duration SimClock::ticks_to_duration(std::uint64_t due_tick) const {
    if (due_tick <= tick_count_) return Duration(0);
    // These are the ticks after the next one, so due_tick = count + 1 waits only the leftover.
    const std::uint64_t whole_ticks = due_tick - tick_count_ - 1;
    // Far-off ticks saturate rather than wrap: a wait can only be too long, never too short.
    constexpr auto max_ticks =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 200'000'000 - 1);
    // Keeps 200 ms times whole_ticks plus the remainder inside int64 nanoseconds.
    if (whole_ticks >= max_ticks) return Duration::max();
    return kTickLength * static_cast<std::int64_t>(whole_ticks) + time_to_next_tick();
}

Duration scaled_to_real(Duration scaled, std::uint8_t time_scale) {
    if (time_scale <= 1 || scaled == Duration::max()) return scaled;
    const auto n = scaled.count();
    // Rounds up, so 1001 ns at scale 2 gives 501 ns.
    return Duration(n / time_scale + (n % time_scale != 0 ? 1 : 0));
}

} // namespace quarvane::sim
