// Abandonment timers on a fake clock at several time scales: a clinic that loses its water abandons
// for exactly its abandonment time, then is demolished, or restored if the water came back meanwhile.

#include "tests/sim/fake_time.h"
#include "tests/sim/sim_harness.h"

#include "core/protos/load_protos.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarvane::sim::testing {
namespace {

struct Outcome {
    std::uint64_t started_at = 0;
    std::optional<std::uint64_t> decided_at;
    bool demolished = false;
    bool restored = false;
    Duration fake_elapsed{};
};

// Builds a clinic with water, sewer and power, cuts its water and runs the timers until the
// abandonment is decided. With `restore_after` the water pipe comes back that many ticks later.
Outcome run_clinic(std::uint8_t scale, std::optional<std::uint64_t> restore_after) {
    static const auto protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    auto w = wire();
    FakeTime time;
    ControlState state(std::move(w.sim.control), std::move(w.sim.output), std::move(w.sim.info), protos, {},
                       1h, time);
    NoopProfiler profiler;
    const auto place = [&](const char* name, int x, int y) {
        state.handle_control_msg(SimControlMsg::PlaceBuilding{protos->find(name), TilePos{x, y}, 0, false},
                                 profiler);
    };
    // One line per utility past the providers and down to the clinic, laid before the buildings come.
    for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
        for (int x = 0; x <= 6; ++x)
            state.handle_control_msg(SimControlMsg::PlaceConduit{u, TilePos{x, 0}}, profiler);
        for (int y = 1; y <= 12; ++y)
            state.handle_control_msg(SimControlMsg::PlaceConduit{u, TilePos{0, y}}, profiler);
    }
    place("utility/water-tower.bldg.json", 0, 0);
    place("utility/solar-farm.bldg.json", 2, 0);
    place("utility/sewer-pond.bldg.json", 5, 0);
    place("civic/clinic.bldg.json", 0, 12);
    EXPECT_TRUE(ControlStateAccess::utilities_met_at(state, {0, 12}));
    state.handle_control_msg(SimControlMsg::SetTimeScale{scale}, profiler);
    // Let some time pass so that the abandonment does not start at tick 0.
    time.advance(std::chrono::seconds(3));
    ControlStateAccess::timing_update(state);

    Outcome out;
    const auto t0 = time.now();
    state.handle_control_msg(SimControlMsg::DemolishConduit{UtilId::Water, TilePos{0, 6}}, profiler);
    out.started_at = state.clock().tick_count();
    const auto& clinic = state.buildings().map().at({0, 12});
    EXPECT_TRUE(clinic->abandoning());
    const auto abandon_time = clinic->proto->abandon_time;
    bool water_back = false;
    while (state.clock().tick_count() < out.started_at + abandon_time + 10) {
        time.advance(std::chrono::milliseconds(1));
        ControlStateAccess::timing_update(state);
        const std::uint64_t now = state.clock().tick_count();
        if (restore_after && !water_back && now >= out.started_at + *restore_after) {
            state.handle_control_msg(SimControlMsg::PlaceConduit{UtilId::Water, TilePos{0, 6}}, profiler);
            water_back = true;
        }
        ControlStateAccess::process_abandons(state, profiler);
        auto it = state.buildings().map().find({0, 12});
        const bool gone =
            it == state.buildings().map().end() || it->second->proto->name == "nothing.bldg.json";
        if (gone || !it->second->abandoning()) {
            out.decided_at = now;
            out.demolished = gone;
            out.restored = !gone;
            out.fake_elapsed = time.now() - t0;
            break;
        }
    }
    return out;
}

TEST(AbandonmentTiming, DecidedExactlyAtTheDueTickAtEveryTimeScale) {
    struct Case {
        std::uint8_t scale;
        std::optional<std::uint64_t> restore_after;
        bool demolished;
    };
    // The clinic's abandonment time is 5 x its construction time of 40 ticks.
    for (const Case c :
         {Case{1, std::nullopt, true}, Case{3, std::nullopt, true}, Case{10, std::nullopt, true},
          Case{1, 100, false}, Case{3, 199, false}, Case{10, 50, false}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << int(c.scale) << " restore after "
                                          << (c.restore_after ? int(*c.restore_after) : -1));
        const Outcome o = run_clinic(c.scale, c.restore_after);
        ASSERT_TRUE(o.decided_at.has_value());
        EXPECT_EQ(*o.decided_at, o.started_at + 200);
        EXPECT_EQ(o.demolished, c.demolished);
        EXPECT_EQ(o.restored, !c.demolished);
        // 200 ticks of 200 ms of scaled time each, in real time at the scale.
        const auto expected = std::chrono::milliseconds(200 * 200 / c.scale);
        EXPECT_NEAR(std::chrono::duration<double>(o.fake_elapsed).count(),
                    std::chrono::duration<double>(expected).count(), 0.25);
    }
}

} // namespace
} // namespace quarvane::sim::testing

namespace quarvane::sim::testing {
namespace {

// A clinic with water, sewer and power on a fake clock, its messages taken as the loop takes them
// after a wait: the clock is brought up to date before each one.
struct IdleCity {
    IdleCity() : wiring(wire()) {
        static const auto all = std::make_shared<const AllProtos>(load_protos(
            (std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
        protos = all;
        state.emplace(std::move(wiring.sim.control), std::move(wiring.sim.output), std::move(wiring.sim.info),
                      protos, std::vector<std::uint8_t>{}, 1h, time);
        for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
            for (int x = 0; x <= 6; ++x)
                take(SimControlMsg::PlaceConduit{u, TilePos{x, 0}});
            for (int y = 1; y <= 12; ++y)
                take(SimControlMsg::PlaceConduit{u, TilePos{0, y}});
        }
        place("utility/water-tower.bldg.json", {0, 0}, false);
        place("utility/solar-farm.bldg.json", {2, 0}, false);
        place("utility/sewer-pond.bldg.json", {5, 0}, false);
    }
    void take(SimControlMsg m) { state->take_message(std::move(m), profiler); }
    void place(const char* name, TilePos at, bool with_construction) {
        take(SimControlMsg::PlaceBuilding{protos->find(name), at, 0, with_construction});
    }
    // One pass of the loop's timer work at the fake clock's now.
    void pass() {
        ControlStateAccess::timing_update(*state);
        ControlStateAccess::process_construction(*state, profiler);
        ControlStateAccess::process_abandons(*state, profiler);
    }
    const PlacedBldg& at(TilePos t) const { return *state->buildings().map().at(t); }
    bool standing(TilePos t, const char* name) const {
        auto it = state->buildings().map().find(t);
        return it != state->buildings().map().end() && it->second->proto->name == name;
    }

    Wiring wiring;
    FakeTime time;
    NoopProfiler profiler;
    std::shared_ptr<const AllProtos> protos;
    std::optional<ControlState> state;
};

TEST(StaleTicks, APlacementAfterAQuietMinuteTakesItsWholeConstructionTime) {
    IdleCity city;
    city.take(SimControlMsg::SetTimeScale{1});
    city.time.advance(60s); // the loop sleeps without a deadline: no timer, no recheck
    city.place("civic/clinic.bldg.json", {0, 12}, true);
    const PlacedBldg& clinic = city.at({0, 12});
    ASSERT_TRUE(clinic.under_construction());
    EXPECT_EQ(*clinic.construction_start, 300u) << "60 s at scale 1 are 300 ticks";
    const auto build_time = std::chrono::milliseconds(200) * clinic.proto->construct_time;
    ASSERT_GT(clinic.proto->construct_time, 0u);
    city.time.advance(build_time - 1ms);
    city.pass();
    EXPECT_TRUE(city.at({0, 12}).under_construction()) << "not finished before its own duration";
    city.time.advance(1ms);
    city.pass();
    EXPECT_FALSE(city.at({0, 12}).under_construction());
}

TEST(StaleTicks, ASupplyCutAfterTwoQuietMinutesGivesTheFullAbandonmentTime) {
    IdleCity city;
    city.place("civic/clinic.bldg.json", {0, 12}, false);
    city.take(SimControlMsg::SetTimeScale{1});
    city.time.advance(120s);
    city.take(SimControlMsg::DemolishConduit{UtilId::Water, TilePos{0, 6}});
    const PlacedBldg& clinic = city.at({0, 12});
    ASSERT_TRUE(clinic.abandoning());
    EXPECT_EQ(*clinic.abandonment_start, 600u) << "120 s at scale 1 are 600 ticks";
    const auto grace = std::chrono::milliseconds(200) * clinic.proto->abandon_time;
    ASSERT_GT(clinic.proto->abandon_time, 0u);
    city.time.advance(grace - 1ms);
    city.pass();
    EXPECT_TRUE(city.standing({0, 12}, "civic/clinic.bldg.json")) << "demolished before its grace time";
    city.time.advance(1ms);
    city.pass();
    EXPECT_FALSE(city.standing({0, 12}, "civic/clinic.bldg.json"));
}

TEST(StaleTicks, PausedTimeIsNotCreditedWhenTimeRunsAgain) {
    IdleCity city;
    city.time.advance(60s); // paused since the start
    city.take(SimControlMsg::SetTimeScale{1});
    city.time.advance(1s);
    city.place("civic/clinic.bldg.json", {0, 12}, true);
    EXPECT_EQ(*city.at({0, 12}).construction_start, 5u) << "only the second at scale 1 counts";
}

} // namespace
} // namespace quarvane::sim::testing
