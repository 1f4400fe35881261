#pragma once

#include "core/sim/sim_clock.h"

namespace quarvane::sim::testing {

// A clock that moves only when told to.
class FakeTime final : public TimeSource {
public:
    Instant now() override { return now_; }
    void advance(Duration d) { now_ += d; }

private:
    Instant now_{std::chrono::hours(1)};
};

} // namespace quarvane::sim::testing
