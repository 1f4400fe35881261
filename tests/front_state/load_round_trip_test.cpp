// A city grown by a real simulation on the game's own prototypes, its industry among it, saved as a save
// takes it while some of its buildings abandon and loaded into a fresh front state and a fresh
// simulation: once the load has finished, the same buildings stand in the same states and the budget's
// figures are those of the saved city, and a save taken at once holds what the first one held.

#include "core/front_state/front_state.h"
#include "core/sim/sim_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>

namespace quarvane::front_state {
namespace {

using namespace std::chrono_literals;

// One front state over one simulation thread, as a single-player game wires them.
struct LocalGame {
    LocalGame() {
        ::unsetenv("QUARVANE_PROFILE");
        auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<InfoUpdate>();
        auto [ev_tx, ev_rx] = make_channel<FrontEvent>();
        auto [all, thread] = sim::launch_sim_engine(
            std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings", new_world_seed(),
            std::move(ctl_rx), std::move(out_tx), std::move(info_tx), false, 300ms);
        protos = all;
        handle.emplace(std::move(thread));
        events.emplace(std::move(ev_rx));
        front.emplace(std::move(ctl_tx), std::move(out_rx), std::move(info_rx), protos,
                      protos->find("nothing.bldg.json"), std::move(ev_tx), true);
    }
    ~LocalGame() {
        front.reset();
        (void)handle->join();
    }

    BldgProtoRef proto(const char* name) const {
        auto p = protos->find(name);
        EXPECT_TRUE(p) << name;
        return p;
    }

    // Drains as the game does every frame until `done` holds after a drain, or the time is up.
    bool drain_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            front->drain_sim_messages();
            while (events->try_recv()) {
            }
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Waits until the paused simulation rests and the front state has drained everything it sent.
    // Paused, the simulation still carries out the timers that fell due before the pause took effect,
    // and after them changes nothing. Its snapshot, sent after every output of the messages before the
    // request, tells whether one of them is left.
    bool settle() {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end) {
            auto [reply_tx, reply_rx] = make_channel<sim::SimSnapshot>();
            front->send_control(SimControlMsg::Snapshot{std::move(reply_tx)});
            const auto reply = reply_rx.recv_for(30s);
            if (!reply) return false;
            if (!timer_due(reply->state)) {
                front->drain_sim_messages();
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    bool timer_due(const sim::SimSavedState& state) const {
        for (const sim::SavedBuildingTimers& t : state.timers) {
            const BldgProtoRef p = protos->find(t.proto_name);
            if (!p) continue;
            if (t.construction_start && *t.construction_start + p->construct_time <= state.tick) return true;
            if (t.abandonment_start && *t.abandonment_start + p->abandon_time <= state.tick) return true;
        }
        return false;
    }

    AllProtosRef protos;
    std::optional<sim::SimJoinHandle> handle;
    std::optional<Receiver<FrontEvent>> events;
    std::optional<FrontState> front;
};

// What a player sees of a building the simulation placed: its prototype and whether it stands abandoned.
struct Seen {
    std::string proto;
    bool abandoned = false;
    bool operator==(const Seen&) const = default;
    friend void PrintTo(const Seen& s, std::ostream* os) {
        *os << s.proto << (s.abandoned ? " (abandoned)" : "");
    }
};

std::map<std::pair<int, int>, Seen> sim_buildings(const FrontState& f) {
    std::map<std::pair<int, int>, Seen> out;
    const BuildingSet& set = f.city().sim_placed;
    for (const auto& [tile, b] : set.by_tile()) {
        if (tile != b->origin || b->proto->name == "nothing.bldg.json") continue;
        out[{tile.x, tile.y}] = Seen{b->proto->name, set.is_abandoned(tile)};
    }
    return out;
}

std::size_t grown(const FrontState& f) {
    std::size_t n = 0;
    for (const auto& [tile, b] : f.city().sim_placed.by_tile())
        n += tile == b->origin && b->proto->zone.has_value();
    return n;
}

std::set<std::tuple<int, int, int, std::string>> entries_of(const std::vector<SaveBuildingEntry>& list) {
    std::set<std::tuple<int, int, int, std::string>> out;
    for (const SaveBuildingEntry& e : list)
        out.emplace(e.tile().x, e.tile().y, e.rotation(), e.proto_name());
    return out;
}

TEST(LoadRoundTrip, AGrownCityComesBackWithItsBuildingsTheirStatesAndItsFigures) {
    std::optional<FrontData> saved;
    std::optional<sim::SimSavedState> saved_state;
    std::map<std::pair<int, int>, Seen> before;
    std::int64_t revenues = 0;
    std::int64_t expenses = 0;
    std::int64_t balance = 0;
    {
        LocalGame game;
        FrontState& f = *game.front;
        f.mark_loaded();
        // Roads, the starter building, the three utilities with their conduits, and three zones.
        for (int x = 0; x <= 24; ++x)
            f.place_building(game.proto("roads/road.x.bldg.json"), x, 10, 0, false, true);
        f.place_building(game.proto("civic/trading-post.bldg.json"), 0, 11, 0, false, true);
        f.place_building(game.proto("utility/water-tower.bldg.json"), 14, 6, 0, false, true);
        f.place_building(game.proto("utility/solar-farm.bldg.json"), 16, 6, 0, false, true);
        f.place_building(game.proto("utility/sewer-pond.bldg.json"), 22, 1, 0, false, true);
        for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
            for (int y = 5; y <= 14; ++y)
                for (int x = 4; x <= 23; ++x)
                    f.place_conduit(u, x, y, true);
            for (int y = 1; y <= 4; ++y)
                f.place_conduit(u, 22, y, true);
        }
        auto zone = [&](int x0, int y0, int x1, int y1, ZoneType z) {
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    f.zone_change(x, y, z, true);
        };
        zone(4, 6, 11, 9, ZoneType::Residential);
        zone(4, 11, 11, 14, ZoneType::Commercial);
        zone(14, 11, 21, 14, ZoneType::Industrial);
        f.set_time_scale(10, true);
        // Time at full speed until the zones are mostly built up; a slow machine gets longer for the
        // dozen buildings the rest needs.
        game.drain_until([&] { return grown(f) >= 40; }, 20s);
        game.drain_until([&] { return grown(f) >= 12; }, 120s);
        ASSERT_GE(grown(f), 12u);
        // The starter building goes: the buildings that lived off it abandon, and the city is saved
        // while they do, the ones that grow back meanwhile still under construction.
        f.set_time_scale(1, true);
        f.demolish_building(0, 11, true);
        game.drain_until([&] { return !f.city().sim_placed.abandoned().empty(); }, 30s);
        game.drain_until([] { return false; }, 1s);
        f.set_time_scale(0, true);
        ASSERT_TRUE(game.settle()) << "the paused simulation did not come to rest";
        before = sim_buildings(f);
        revenues = f.revenues();
        expenses = f.expenses();
        balance = f.treasury_balance();
        auto [data, state] = f.snapshot_for_save(30s);
        ASSERT_TRUE(state.has_value()) << "the simulation did not answer";
        saved = std::move(data);
        saved_state = std::move(state);
    }
    std::size_t abandoned_before = 0;
    std::size_t industrial_before = 0;
    for (const auto& [at, s] : before) {
        abandoned_before += s.abandoned;
        industrial_before += s.proto.starts_with("industrial/");
    }
    EXPECT_GT(abandoned_before, 0u) << "nothing abandoned when the city was saved";
    EXPECT_GT(industrial_before, 0u) << "no industry grew";
    std::printf("saved: %zu simulation buildings, %zu abandoned, revenues %lld\n", before.size(),
                abandoned_before, static_cast<long long>(revenues));

    LocalGame game;
    FrontState& f = *game.front;
    SimControlMsg::Load load = sim_save_data_clone(*saved);
    load.data.state = saved_state;
    const std::vector<SaveBuildingEntry> saved_entries = saved->sim_placed_buildings;
    f.load_save(std::move(*saved), true, true);
    f.send_control(std::move(load));
    ASSERT_TRUE(game.drain_until([&] { return f.loaded(); }, 60s));

    const auto after = sim_buildings(f);
    std::size_t abandoned_after = 0;
    for (const auto& [at, s] : after)
        abandoned_after += s.abandoned;
    std::printf("loaded: %zu simulation buildings, %zu abandoned, revenues %lld\n", after.size(),
                abandoned_after, static_cast<long long>(f.revenues()));
    EXPECT_EQ(after, before);
    EXPECT_EQ(f.revenues(), revenues);
    EXPECT_EQ(f.expenses(), expenses);
    EXPECT_EQ(f.treasury_balance(), balance);

    // Saved again straight away, the city is the one that was loaded: the same buildings, and the same
    // timers, connections and waiting growth work.
    auto [again, again_state] = f.snapshot_for_save(30s);
    ASSERT_TRUE(again_state.has_value());
    EXPECT_EQ(entries_of(again.sim_placed_buildings), entries_of(saved_entries));
    EXPECT_EQ(again_state->timers, saved_state->timers);
    EXPECT_TRUE(again_state->connections == saved_state->connections) << "the connections differ";
    EXPECT_EQ(again_state->rechecks, saved_state->rechecks);
}

} // namespace
} // namespace quarvane::front_state
