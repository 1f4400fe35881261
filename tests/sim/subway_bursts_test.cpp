// Subway track laid between two stations makes its tiles burst roots; the burst starts below ground
// and re-examines the zones the new line now serves.

#include "tests/sim/fake_time.h"
#include "tests/sim/sim_harness.h"

#include "core/protos/load_protos.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarvane::sim::testing {
namespace {

TEST(SubwayBursts, LayingTrackQueuesRechecksForTheZonesAStationServes) {
    static const auto protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    auto w = wire();
    FakeTime time;
    ControlState state(std::move(w.sim.control), std::move(w.sim.output), std::move(w.sim.info), protos, {},
                       1h, time);
    NoopProfiler profiler;
    const auto take = [&](SimControlMsg m) { state.handle_control_msg(std::move(m), profiler); };
    // Two stations farther apart than anyone walks; zones beside the eastern one.
    const auto station = protos->find("subway/metro-station.bldg.json");
    ASSERT_TRUE(station);
    take(SimControlMsg::PlaceBuilding{station, {0, 0}, 0, false});
    take(SimControlMsg::PlaceBuilding{station, {100, 0}, 0, false});
    const std::vector<TilePos> zoned{{100, 2}, {101, 2}, {102, 1}};
    for (const TilePos t : zoned)
        take(SimControlMsg::ZoneChange{t, ZoneType::Residential});
    take(SimControlMsg::SetTimeScale{1});
    // Everything the placements and the zoning queued is done first.
    for (int i = 0; i < 10'000 && (!ControlStateAccess::recheck_queue(state).empty() ||
                                   !ControlStateAccess::burst_roots(state).empty());
         ++i)
        ControlStateAccess::recheck_or_burst(state, profiler);
    ASSERT_TRUE(ControlStateAccess::recheck_queue(state).empty());
    ASSERT_TRUE(ControlStateAccess::burst_roots(state).empty());

    for (std::int32_t x = 1; x < 100; ++x)
        take(SimControlMsg::PlaceSubway{{x, 0}});
    ASSERT_FALSE(ControlStateAccess::burst_roots(state).empty());
    ControlStateAccess::recheck_or_burst(state, profiler); // the burst
    EXPECT_TRUE(ControlStateAccess::burst_roots(state).empty());
    for (const TilePos t : zoned)
        EXPECT_TRUE(ControlStateAccess::recheck_queue(state).contains(RecheckKey{t, Footprint{1, 1}}))
            << t.x << "," << t.y;
}

} // namespace
} // namespace quarvane::sim::testing
