/*
 * Checks how SimClock turns real time into ticks: a new clock is paused at scale 0, and at scale 1
 * a tick falls every 200 ms. Each update credits the real interval since the last update times the
 * scale set at that moment, and a nanosecond accumulator carries the remainder. The tick-to-wait
 * helpers are checked too, including saturation at Duration::max().
 */
#include "core/sim/sim_clock.h"

#include "tests/sim/fake_time.h"

#include <gtest/gtest.h>

namespace quarvane::sim {
namespace {

using namespace std::chrono_literals;
using testing::FakeTime;

// The 10 s update at scale 0 uses up that interval without crediting it, so after the switch only
// the next second counts: 1000 ms / 200 ms = 5 ticks.
TEST(SimClock, PausedClockNeverCreditsTimeEvenAfterUnpausing) {
    FakeTime t;
    SimClock clock(t.now());
    t.advance(10s);
    clock.update(t.now());
    EXPECT_EQ(clock.tick_count(), 0u);
    clock.set_time_scale(1);
    t.advance(1s);
    clock.update(t.now());
    EXPECT_EQ(clock.tick_count(), 5u) << "only the second after the switch counts";
}

// Ten times one real second is 10 s of sim time, and 10 s / 200 ms = 50 ticks with nothing left
// over.
TEST(SimClock, ScaleTenTurnsOneSecondIntoFiftyTicks) {
    FakeTime t;
    SimClock clock(t.now());
    clock.set_time_scale(10);
    t.advance(1s);
    clock.update(t.now());
    EXPECT_EQ(clock.tick_count(), 50u);
    EXPECT_EQ(clock.accumulator(), 0ns);
}

// The trace runs 130 ms (no tick), then +70 ms reaching 200 ms (tick 1, remainder 0), then 199 999
// 999 ns (1 ns short), then +2 ns (tick 2, remainder 1 ns).
TEST(SimClock, AccumulatorCarriesPartialTicksIncludingNanoseconds) {
    FakeTime t;
    SimClock clock(t.now());
    clock.set_time_scale(1);
    t.advance(130ms);
    clock.update(t.now());
    EXPECT_EQ(clock.tick_count(), 0u);
    EXPECT_EQ(clock.accumulator(), 130ms);
    t.advance(70ms);
    clock.update(t.now());
    EXPECT_EQ(clock.tick_count(), 1u);
    EXPECT_EQ(clock.accumulator(), 0ns);
    t.advance(199'999'999ns);
    clock.update(t.now());
    EXPECT_EQ(clock.tick_count(), 1u);
    t.advance(2ns);
    clock.update(t.now());
    EXPECT_EQ(clock.tick_count(), 2u);
    EXPECT_EQ(clock.accumulator(), 1ns);
}

TEST(SimClock, ScaleChangeAppliesToTheWholeIntervalSinceTheLastUpdate) {
    FakeTime t;
    SimClock clock(t.now());
    // Scale 3 is never in force at an update, so it credits nothing.
    clock.set_time_scale(3);
    t.advance(1s);
    clock.set_time_scale(0); // before the update: the whole second is credited at 0
    clock.update(t.now());
    EXPECT_EQ(clock.tick_count(), 0u);
}

TEST(SimClock, TimeUntilDueTicks) {
    FakeTime t;
    SimClock clock(t.now());
    clock.set_time_scale(1);
    t.advance(50ms);
    clock.update(t.now());
    // With 50 ms accumulated, 200 - 50 = 150 ms remain until tick 1.
    EXPECT_EQ(clock.time_to_next_tick(), 150ms);
    struct Case {
        std::uint64_t due;
        Duration expected;
    };
    // A tick at or before the current count waits 0; each later tick adds 200 ms, so tick 3 waits
    // 150 + 2 × 200 = 550 ms.
    for (const Case c : {Case{0, 0ns}, Case{1, 150ms}, Case{3, 550ms}}) {
        EXPECT_EQ(clock.ticks_to_duration(c.due), c.expected) << "due " << c.due;
    }
    t.advance(1s);
    clock.update(t.now()); // tick 5, accumulator 50 ms
    EXPECT_EQ(clock.tick_count(), 5u);
    EXPECT_EQ(clock.ticks_to_duration(5), 0ns);
    EXPECT_EQ(clock.ticks_to_duration(4), 0ns);
    // Ticks 6, 7 and 8 remain, and the accumulator is again 50 ms: 150 + 400 = 550 ms.
    EXPECT_EQ(clock.ticks_to_duration(8), 550ms);
}

TEST(SimClock, FarOffTicksSaturateInsteadOfWrapping) {
    FakeTime t;
    SimClock clock(t.now());
    // UINT64_MAX ticks cannot be expressed in nanoseconds, so the wait clamps to Duration::max().
    EXPECT_EQ(clock.ticks_to_duration(UINT64_MAX), Duration::max());
    // A large count must still give a positive wait, not one clamped to zero or wrapped negative.
    EXPECT_GT(clock.ticks_to_duration(std::uint64_t{1} << 33), 0ns);
}

TEST(SimClock, ScaledWaitsBecomeRealWaits) {
    struct Case {
        Duration scaled;
        std::uint8_t scale;
        Duration real;
    };
    // The real wait is the scaled wait divided by the scale, rounded up: 10 ns at 3 is 3.33 ns and
    // becomes 4 ns. Scale 0 leaves the wait unchanged, and Duration::max() stays at max.
    for (const Case c : {Case{10s, 10, 1s}, Case{600ms, 3, 200ms}, Case{10ns, 3, 4ns}, Case{5s, 1, 5s},
                         Case{5s, 0, 5s}, Case{Duration::max(), 10, Duration::max()}}) {
        EXPECT_EQ(scaled_to_real(c.scaled, c.scale), c.real) << c.scaled.count() << " at " << int(c.scale);
    }
}

} // namespace
} // namespace quarvane::sim
