// Tiles at the ends of the 32-bit range, from every control message that carries one and from the
// entries of a Load, with time running: whatever would reach past the range is refused with a line.

#include "tests/sim/fake_time.h"
#include "tests/sim/sim_harness.h"

#include "core/protos/load_protos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace quarvane::sim::testing {
namespace {

// The two ends of the 32-bit range. The corners below pair them so that any tile a building covers
// beyond its anchor, or any step to a neighbour, would pass one end.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Loads the game's building prototypes from the source tree on the first call only. The
// function-local static then hands the same shared set to every case and to place().
const std::shared_ptr<const AllProtos>& game_protos() {
    static const auto protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    return protos;
}

struct RangeCity {
    // wire() builds both ends of each channel. The simulation's ends move into the ControlState,
    // while wiring.owner keeps the other ends for take() to drain. The state is an optional so it
    // can be built in the body, after wiring exists. The fixed growth seed makes every case run
    // the same way.
    RangeCity() : wiring(wire()) {
        state.emplace(std::move(wiring.sim.control), std::move(wiring.sim.output), std::move(wiring.sim.info),
                      game_protos(), std::vector<std::uint8_t>{}, std::chrono::seconds(1), time);
        state->seed_growth_random(3);
        state->take_message(SimControlMsg::SetTimeScale{10}, profiler);
    }
    // Takes the message, then lets the loop run its passes until nothing is pending.
    void take(SimControlMsg m) {
        state->take_message(std::move(m), profiler);
        // Each pass moves the fake clock on by 500 ms and runs the steps in this order. The loop
        // stops once no recheck, burst root, abandonment or construction is pending. The 2000-pass
        // cap (1000 s of fake time) ends a run that never settles.
        for (int i = 0; i < 2000; ++i) {
            time.advance(std::chrono::milliseconds(500));
            ControlStateAccess::timing_update(*state);
            ControlStateAccess::process_construction(*state, profiler);
            ControlStateAccess::process_abandons(*state, profiler);
            // Answers every subscription kind on each pass, so a Subscribe taken at a corner is
            // also served inside take().
            for (const SubType k :
                 {SubType::EconInfo, SubType::TrafficInfo, SubType::UtilInfo, SubType::PathsThru,
                  SubType::PathsEnd, SubType::PassengerReachable, SubType::FreightReachable})
                ControlStateAccess::answer(*state, k);
            ControlStateAccess::recheck_or_burst(*state, profiler);
            if (ControlStateAccess::recheck_queue(*state).empty() &&
                ControlStateAccess::burst_roots(*state).empty() && state->timers().abandonment_count() == 0 &&
                state->timers().construction_count() == 0)
                break;
        }
        // Outputs and overlay info are discarded. The test judges each case only by what reaches
        // stderr and by the building and zone maps.
        while (wiring.owner.output.try_recv()) {
        }
        while (wiring.owner.info.try_recv()) {
        }
    }

    Wiring wiring;
    FakeTime time;
    NoopProfiler profiler;
    std::optional<ControlState> state;
};

// Looks up the prototype by its asset name. The rotation defaults to 0.
SimControlMsg place(const char* name, TilePos at, std::uint8_t rotation = 0) {
    return SimControlMsg::PlaceBuilding{game_protos()->find(name), at, rotation, true};
}

// Builds a Load holding one saved building entry with rotation 1, so the range check on loaded
// entries is reached.
SimControlMsg load(const char* name, TilePos at) {
    SimControlMsg::Load m;
    m.data.sim_placed_buildings.push_back(SaveBuildingEntry{SaveBuildingEntry::WithRotation{at, 1, name}});
    return m;
}

TEST(CoordinateRange, EditsThatWouldReachPastTheRangeAreRefused) {
    // A refused case must print exactly one refusal line and leave no building and no zoned tile.
    // Any other case must print nothing.
    struct Case {
        std::string what;
        SimControlMsg msg;
        bool refused;
    };
    const char* tower = "commercial/office-tower.bldg.json"; // 3 x 3
    const char* house = "residential/cottage.bldg.json";
    std::vector<Case> cases;
    // Each corner is checked with every edit message and a Load. Even single-tile edits are
    // expected to be refused there.
    for (const TilePos corner : {TilePos{kMax, kMax}, TilePos{kMin, kMin}, TilePos{kMax, kMin}}) {
        const std::string at = tile_debug(corner);
        cases.push_back({"PlaceBuilding 3x3 at " + at, place(tower, corner), true});
        cases.push_back({"PlaceBuilding 1x1 at " + at, place(house, corner), true});
        cases.push_back({"DemolishBuilding at " + at, SimControlMsg::DemolishBuilding{corner}, true});
        cases.push_back(
            {"ZoneChange at " + at, SimControlMsg::ZoneChange{corner, ZoneType::Residential}, true});
        cases.push_back({"PlaceConduit at " + at, SimControlMsg::PlaceConduit{UtilId::Water, corner}, true});
        cases.push_back(
            {"DemolishConduit at " + at, SimControlMsg::DemolishConduit{UtilId::Power, corner}, true});
        cases.push_back({"PlaceSubway at " + at, SimControlMsg::PlaceSubway{corner}, true});
        cases.push_back({"DemolishSubway at " + at, SimControlMsg::DemolishSubway{corner}, true});
        cases.push_back({"Load entry at " + at, load(tower, corner), true});
        // Subscribe is the one message at a corner expected to be taken without a word on stderr.
        cases.push_back({"Subscribe at " + at, SimControlMsg::Subscribe{SubType::PathsEnd, corner}, false});
    }
    // Far enough in: the same edits are carried out.
    const TilePos inside{kMax - 100, kMin + 100};
    // Rotation 1 here shows that a rotated 3x3 footprint 100 tiles from both ends still fits.
    cases.push_back({"PlaceBuilding 3x3 inside", place(tower, inside, 1), false});
    cases.push_back({"ZoneChange inside", SimControlMsg::ZoneChange{inside, ZoneType::Residential}, false});
    cases.push_back({"PlaceConduit inside", SimControlMsg::PlaceConduit{UtilId::Water, inside}, false});
    cases.push_back({"PlaceSubway inside", SimControlMsg::PlaceSubway{inside}, false});
    cases.push_back({"Load entry inside", load(tower, inside), false});

    // Each case gets a fresh city, so nothing placed or printed by one case reaches the next.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RangeCity city;
        ::testing::internal::CaptureStderr();
        // Only what take() prints is captured. Lines from building the city are not counted.
        city.take(std::move(c.msg));
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.refused) {
            EXPECT_TRUE(err.starts_with("(Sim Engine) Refusing ") ||
                        err.starts_with("(Sim Engine) Skipping "))
                << err;
            EXPECT_NE(err.find("beyond the coordinate range"), std::string::npos) << err;
            // One newline means one line. A refusal must not be followed by further errors from
            // the same edit.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            // A refusal leaves the city unchanged: nothing placed, nothing zoned.
            EXPECT_TRUE(city.state->buildings().map().empty());
            EXPECT_TRUE(ControlStateAccess::zone_map(*city.state).zoned_tile_count() == 0);
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

} // namespace
} // namespace quarvane::sim::testing
