// A city grown through the control channel alone, on the game's own prototypes: roads, three zones,
// the starter building and the three utilities; buildings of every zone grow, abandon when their
// market is cut and restore when it comes back.

#include "tests/sim/sim_harness.h"

#include "core/protos/load_protos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace quarvane::sim::testing {
namespace {

struct Standing {
    std::string proto;
    bool sim_placed = false;
};

// Follows the simulation's first output the way the front state would.
struct CityMirror {
    std::map<std::pair<int, int>, Standing> standing;
    std::set<ZoneType> grown_zones;
    std::map<std::pair<int, int>, bool> abandoning;
    std::vector<std::pair<std::pair<int, int>, bool>> abandon_log;
    // Every anchor event in order: 'A' abandoning, 'R' no longer abandoning, 'D' demolished, 'P' placed.
    std::vector<std::pair<char, std::pair<int, int>>> events;

    // Anchors whose abandonment ended at log position `from` or later without a demolition right after.
    std::set<std::pair<int, int>> restored_since(std::size_t from) const {
        std::set<std::pair<int, int>> out;
        for (std::size_t i = from; i + 1 < events.size(); ++i) {
            if (events[i].first != 'R') continue;
            if (events[i + 1].first == 'D' && events[i + 1].second == events[i].second) continue;
            out.insert(events[i].second);
        }
        return out;
    }

    void apply(const SimOutputMsg& m) {
        if (const auto* p = std::get_if<SimOutputMsg::PlaceBuilding>(&m.value)) {
            const std::pair<int, int> at{p->anchor.x, p->anchor.y};
            events.emplace_back(p->proto->name == "nothing.bldg.json" ? 'D' : 'P', at);
            if (p->proto->name == "nothing.bldg.json") {
                standing.erase(at);
            } else {
                standing[at] = Standing{p->proto->name, p->sim_placed};
                if (p->sim_placed && p->proto->zone) grown_zones.insert(*p->proto->zone);
            }
        } else if (const auto* a = std::get_if<SimOutputMsg::AbandonState>(&m.value)) {
            const std::pair<int, int> at{a->anchor.x, a->anchor.y};
            abandoning[at] = a->abandoning;
            events.emplace_back(a->abandoning ? 'A' : 'R', at);
            abandon_log.emplace_back(at, a->abandoning);
        }
    }
};

class GrowthScenario : public ::testing::Test {
protected:
    GrowthScenario()
        : protos_(std::make_shared<const AllProtos>(load_protos(
              (std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false))),
          loop_(1h, protos_) {
        loop_.state.seed_growth_random(7);
        // Every recheck checks the kept city room against a fresh count: a change that forgets to drop
        // it ends the simulation thread, and the scenario below stalls.
        ControlStateAccess::buildings(loop_.state).verify_room_on_use(true);
        loop_.start();
    }

    BldgProtoRef proto(const char* name) {
        auto p = protos_->find(name);
        EXPECT_TRUE(p) << name;
        return p;
    }
    void send(SimControlMsg m) { loop_.owner().send(std::move(m)); }
    void place(const char* name, int x, int y) {
        send(SimControlMsg::PlaceBuilding{proto(name), TilePos{x, y}, 0, false});
    }
    void zone(int x0, int y0, int x1, int y1, ZoneType z) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                send(SimControlMsg::ZoneChange{TilePos{x, y}, z});
    }

    // Applies outputs until `done` holds or the time is up; drains the overlay channel as it goes.
    bool run_until(const std::function<bool()>& done, Duration limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            while (loop_.owner().info.try_recv()) {
            }
            if (auto m = loop_.owner().next_output(50ms)) mirror_.apply(*m);
            if (done()) return true;
        }
        return false;
    }

    std::shared_ptr<const AllProtos> protos_;
    LoopUnderTest loop_;
    CityMirror mirror_;
};

TEST_F(GrowthScenario, ZonesGrowAbandonWhenTheMarketIsCutAndRestoreWhenItReturns) {
    // A road along y = 10 with the starter building below its west end.
    for (int x = 0; x <= 24; ++x)
        place("roads/road.x.bldg.json", x, 10);
    place("civic/trading-post.bldg.json", 0, 11);
    // Water, power and sewer, joined to every zoned tile by the three conduits.
    place("utility/water-tower.bldg.json", 14, 6);
    place("utility/solar-farm.bldg.json", 16, 6);
    place("utility/sewer-pond.bldg.json", 22, 1);
    for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
        for (int y = 5; y <= 14; ++y)
            for (int x = 4; x <= 23; ++x)
                send(SimControlMsg::PlaceConduit{u, TilePos{x, y}});
        for (int y = 1; y <= 4; ++y)
            send(SimControlMsg::PlaceConduit{u, TilePos{22, y}});
    }
    for (int x = 14; x <= 17; ++x)
        for (const UtilId u : {UtilId::Water, UtilId::Power})
            send(SimControlMsg::PlaceConduit{u, TilePos{x, 6}});
    zone(4, 6, 11, 9, ZoneType::Residential);
    zone(4, 11, 11, 14, ZoneType::Commercial);
    zone(14, 11, 21, 14, ZoneType::Industrial);
    send(SimControlMsg::SetTimeScale{10});

    ASSERT_TRUE(run_until([&] { return mirror_.grown_zones.size() == 3; }, 60s))
        << "zones grown: " << mirror_.grown_zones.size();
    for (const auto& [at, s] : mirror_.standing) {
        if (s.sim_placed) {
            EXPECT_TRUE(protos_->find(s.proto)->zone.has_value()) << s.proto;
        }
    }

    // Cut the market: without the starter building the first cottages lose their shopping and jobs.
    // From here on at time scale 1: an abandonment then lasts about 25 s of real time, ample for the
    // starter building's return (4 s of construction) and the rechecks its burst sets off, however
    // loaded the machine.
    send(SimControlMsg::SetTimeScale{1});
    const std::size_t log_before = mirror_.abandon_log.size();
    send(SimControlMsg::DemolishBuilding{TilePos{0, 11}});
    // Every building the demolition cut starts abandoning while the demolition is handled, so all of them
    // have been sent once the simulation has handled a message sent after it. A building that grew
    // meanwhile and could not connect may have started first, and no market brings that one back.
    ASSERT_TRUE(loop_.owner().wait_until_handled()) << "the simulation did not answer";
    while (auto m = loop_.owner().output.try_recv())
        mirror_.apply(*m);
    ASSERT_TRUE(run_until(
        [&] {
            for (std::size_t i = log_before; i < mirror_.abandon_log.size(); ++i)
                if (mirror_.abandon_log[i].second && mirror_.standing.contains(mirror_.abandon_log[i].first))
                    return true;
            return false;
        },
        30s));
    std::set<std::pair<int, int>> cut;
    for (std::size_t i = log_before; i < mirror_.abandon_log.size(); ++i)
        if (mirror_.abandon_log[i].second) cut.insert(mirror_.abandon_log[i].first);

    // The market returns: some of those buildings end their abandonment while still standing.
    const std::size_t events_cut = mirror_.events.size();
    place("civic/trading-post.bldg.json", 0, 11);
    EXPECT_TRUE(run_until(
        [&] {
            for (const auto& at : mirror_.restored_since(events_cut))
                if (cut.contains(at)) return true;
            return false;
        },
        60s));
    loop_.stop();
}

// A new player's first city, in the order the tutorial asks for it: a power plant, a water tower and a
// sewer pond, an industrial zone beside them, residential and commercial zones out of their pollution
// along a road, and a conduit of each utility to every zone. No civic building and no starter building:
// the providers' jobs are all the work a fresh city has, and the first homes must find it there.
TEST_F(GrowthScenario, AFirstCityOfProvidersZonesAndARoadGrowsEveryZoneType) {
    place("utility/coal-power-plant.bldg.json", 0, 0);
    place("utility/water-tower.bldg.json", 4, 0);
    place("utility/sewer-pond.bldg.json", 6, 0);
    for (int x = 0; x <= 38; ++x)
        place("roads/road.x.bldg.json", x, 5);
    for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
        for (const int x : {0, 4, 6})
            for (int y = 0; y <= 3; ++y)
                send(SimControlMsg::PlaceConduit{u, TilePos{x, y}});
        for (int x = 0; x <= 8; ++x)
            send(SimControlMsg::PlaceConduit{u, TilePos{x, 3}});
        for (int y = 3; y <= 8; ++y)
            send(SimControlMsg::PlaceConduit{u, TilePos{8, y}});
        for (int x = 0; x <= 37; ++x)
            send(SimControlMsg::PlaceConduit{u, TilePos{x, 8}});
    }
    // 40 tiles each: industry under the plant's smoke, shops and homes out of it.
    zone(0, 6, 7, 10, ZoneType::Industrial);
    zone(20, 6, 27, 10, ZoneType::Commercial);
    zone(30, 6, 37, 10, ZoneType::Residential);
    send(SimControlMsg::SetTimeScale{3});

    // It takes about two seconds (a game month at this speed); the limit allows for a loaded machine.
    EXPECT_TRUE(run_until([&] { return mirror_.grown_zones.size() == 3; }, 60s))
        << "zone types grown: " << mirror_.grown_zones.size();
    loop_.stop();
}

} // namespace
} // namespace quarvane::sim::testing
