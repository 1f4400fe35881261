// An abandoning building's attempts to restore its connections: one that failed and changed nothing is
// not made again until something it reads has changed, and what it decides is what the attempt would
// have decided.

#include "tests/sim/market_city.h"

#include <gtest/gtest.h>

#include <functional>

namespace quarvane::sim::testing {
namespace {

constexpr TilePos kHouse{0, 0};

// Each case first runs one failed restore survey on an abandoning house, applies a change, and
// runs the recheck again. The counters then show whether the second recheck surveyed afresh or was
// skipped.
TEST(RestoreAttempts, AFailedAttemptIsRepeatedOnlyAfterAChange) {
    struct Case {
        const char* what;
        // Between the first, failed attempt and the second.
        std::function<void(MarketCity&)> between;
        bool surveyed_again;
        bool abandoning_after;
    };
    const Case cases[] = {
        {"nothing changed: not surveyed again", [](MarketCity&) {}, false, true},
        {"an office with enough jobs placed: surveyed again and restored",
         [](MarketCity& c) {
             c.place("office", {3, 0});
         },
         true, false},
        {"an office with too few jobs placed: surveyed again, still abandoning",
         [](MarketCity& c) {
             c.place("kiosk", {3, 0});
         },
         true, true},
        {"a building with nothing to offer placed: surveyed again",
         [](MarketCity& c) {
             c.place("shed", {3, 0});
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MarketCity city({{"house", std::nullopt, 1, {3, 5, 0, 0}},
                         {"office", std::nullopt, 1, {0, 0, 3, 10}},
                         {"kiosk", std::nullopt, 1, {0, 0, 0, 2}},
                         {"shed", std::nullopt, 1, {}}});
        city.take(SimControlMsg::SetTimeScale{1});
        PlacedBldg& house = city.place("house", kHouse);
        ControlStateAccess::start_abandonment(*city.state, house);
        // The key names the house's anchor and its 1x1 footprint, so both rechecks look at the
        // same building.
        const RecheckKey key{kHouse, {1, 1}};
        const LoopCounters& counters = city.state->counters();

        ControlStateAccess::do_recheck(*city.state, key, city.profiler);
        // The first recheck always surveys, and with no office in the city it leaves the house
        // abandoning.
        ASSERT_EQ(counters.full_surveys, 1u);
        ASSERT_TRUE(house.abandoning());

        c.between(city);
        // Takes the counters after the change, so only the second recheck's effect is measured.
        const std::uint64_t surveys = counters.full_surveys;
        const std::uint64_t skipped = counters.restores_skipped;
        ControlStateAccess::do_recheck(*city.state, key, city.profiler);
        // Exactly one of the two counters moves: one more full survey, or one more skipped
        // restore.
        EXPECT_EQ(counters.full_surveys - surveys, c.surveyed_again ? 1u : 0u);
        EXPECT_EQ(counters.restores_skipped - skipped, c.surveyed_again ? 0u : 1u);
        EXPECT_EQ(city.at(kHouse)->abandoning(), c.abandoning_after);
    }
}

// Moves the clock by the house's whole abandon time in ticks. The processed abandonment must then
// demolish the house with no second survey, counting the restore as skipped.
TEST(RestoreAttempts, AnAbandonmentDueAfterAFailedAttemptDemolishesWithoutSurveyingAgain) {
    MarketCity city({{"house", std::nullopt, 1, {3, 5, 0, 0}}});
    city.take(SimControlMsg::SetTimeScale{1});
    PlacedBldg& house = city.place("house", kHouse);
    ControlStateAccess::start_abandonment(*city.state, house);
    ControlStateAccess::do_recheck(*city.state, RecheckKey{kHouse, {1, 1}}, city.profiler);
    const LoopCounters& counters = city.state->counters();
    ASSERT_EQ(counters.full_surveys, 1u);

    city.time.advance(house.proto->abandon_time * kTickLength);
    ControlStateAccess::timing_update(*city.state);
    ControlStateAccess::process_abandons(*city.state, city.profiler);
    EXPECT_EQ(city.at(kHouse), nullptr);
    EXPECT_EQ(counters.demolished_by_abandon, 1u);
    EXPECT_EQ(counters.full_surveys, 1u);
    EXPECT_EQ(counters.restores_skipped, 1u);
}

} // namespace
} // namespace quarvane::sim::testing
