#include "core/front_state/front_state.h"
#include "core/sim/sim_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace quarvane::front_state {
namespace {

using namespace std::chrono_literals;

TEST(WithSimulationThread, EditsReachTheSimulationAndItsPlacementsAndLoadComeBack) {
    ::unsetenv("QUARVANE_PROFILE");
    auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
    auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
    auto [info_tx, info_rx] = make_channel<InfoUpdate>();
    auto [ev_tx, ev_rx] = make_channel<FrontEvent>();
    auto [protos, handle] = sim::launch_sim_engine(
        std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings", new_world_seed(),
        std::move(ctl_rx), std::move(out_tx), std::move(info_tx), false, 300ms);

    std::optional<FrontState> front;
    front.emplace(std::move(ctl_tx), std::move(out_rx), std::move(info_rx), protos,
                  protos->find("nothing.bldg.json"), std::move(ev_tx), true);
    FrontState& f = *front;
    const BldgProtoRef park = protos->find("civic/park.bldg.json");
    ASSERT_TRUE(park);

    f.set_time_scale(1, true);
    f.place_building(park, 3, 4, 0, true, true);
    f.zone_change(8, 8, ZoneType::Residential, true);
    const FrontData world = f.snapshot_front_data(false);
    f.send_control(sim_save_data_clone(world));

    // Drain as the game does every frame until the simulation has answered both.
    bool load_done_event = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        f.drain_sim_messages();
        while (auto e = ev_rx.try_recv())
            load_done_event = load_done_event || e->tag() == 0;
        if (load_done_event && f.city().sim_placed.find({3, 4}) != nullptr) break;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(load_done_event);
    EXPECT_TRUE(f.loaded());
    const PlacedBuilding* placed = f.city().sim_placed.find({3, 4});
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->proto, park) << "the front state's own handle of the prototype";
    EXPECT_EQ(f.city().zones.at({8, 8}), ZoneType::Residential);
    auto at = f.building_at(3, 4);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->building->proto, park);
    EXPECT_EQ(f.expenses(), static_cast<std::int64_t>(park->monthly_expense));

    // Dropping the front state drops the last control sender, so the simulation ends. It drops the
    // output receivers too, so a simulation still busy with the zone may end on a failed send instead;
    // either way the thread is gone.
    front.reset();
    (void)handle.join();
}

} // namespace
} // namespace quarvane::front_state
