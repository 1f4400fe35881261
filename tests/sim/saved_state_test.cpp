// The simulation's part of a save: a city grown on the game's own prototypes, with buildings under
// construction, abandoning and connected to one another and growth work waiting, is taken as a save
// takes it and loaded into a fresh simulation after the player's edits. The loaded simulation holds
// the same city: a second snapshot equals the first, and nothing is rechecked that was not waiting.

#include "tests/sim/fake_time.h"
#include "tests/sim/sim_harness.h"

#include "core/protos/load_protos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarvane::sim::testing {
namespace {

std::shared_ptr<const AllProtos> game_protos() {
    static const auto protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    return protos;
}

// One control state driven by the test on a clock of its own.
struct City {
    City()
        : wiring(wire()), state(std::move(wiring.sim.control), std::move(wiring.sim.output),
                                std::move(wiring.sim.info), game_protos(), {1, 2, 3}, 1h, time) {
        state.seed_growth_random(11);
    }

    void send(SimControlMsg m) {
        state.handle_control_msg(std::move(m), profiler);
        drain();
    }
    void drain() {
        while (wiring.owner.output.try_recv())
            ++drained;
        while (wiring.owner.info.try_recv())
            ++drained;
    }
    // Runs the loop's passes for `ticks` game ticks at time scale 10: every pass moves the clock on by
    // a tenth of a tick, so that growth work and due timers take turns as they would in real time.
    void run_ticks(std::uint64_t ticks) {
        const std::uint64_t end = state.clock().tick_count() + ticks;
        while (state.clock().tick_count() < end) {
            time.advance(2ms);
            state.step(time.now(), profiler);
            drain();
        }
    }

    FakeTime time;
    NoopProfiler profiler;
    // Messages the simulation has sent so far.
    std::size_t drained = 0;
    Wiring wiring;
    ControlState state;
};

BldgProtoRef proto(const char* name) {
    auto p = game_protos()->find(name);
    if (!p) ADD_FAILURE() << name;
    return p;
}

// The player's edits of a small town: the three utilities with their conduits, a grid of roads, the
// starter building, and residential, commercial and industrial zones, industry the largest. In the
// order a load replays them: conduits, zones, then the player's buildings.
std::vector<SimControlMsg> town_edits(int w, int h) {
    std::vector<SimControlMsg> out;
    for (const UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power}) {
        for (int x = 0; x < w; ++x)
            out.push_back(SimControlMsg::PlaceConduit{u, TilePos{x, -3}});
        for (int y = -2; y < h; ++y)
            out.push_back(SimControlMsg::PlaceConduit{u, TilePos{0, y}});
        for (int y = 4; y < h; y += 8)
            for (int x = 1; x < w; ++x)
                out.push_back(SimControlMsg::PlaceConduit{u, TilePos{x, y}});
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (x % 8 == 0 || y % 8 == 0 || (x < 3 && y < 3)) continue;
            const ZoneType z =
                x < 8 ? ZoneType::Residential : (x < 12 ? ZoneType::Commercial : ZoneType::Industrial);
            out.push_back(SimControlMsg::ZoneChange{TilePos{x, y}, z});
        }
    }
    const auto place = [&](const char* name, int x, int y) {
        out.push_back(SimControlMsg::PlaceBuilding{proto(name), TilePos{x, y}, 0, false});
    };
    place("utility/pumping-station.bldg.json", 0, -3);
    place("utility/treatment-plant.bldg.json", 3, -3);
    place("utility/solar-farm.bldg.json", 6, -3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x % 8 == 0 || y % 8 == 0) place("roads/road.x.bldg.json", x, y);
    return out;
}

constexpr int kWidth = 25;
constexpr int kHeight = 17;

// A town grown for a while, its starter building then demolished so that the buildings living off it
// abandon, and paused after some more zoning, so that rechecks wait when the snapshot is taken.
SimSnapshot grown_town(City& city) {
    for (SimControlMsg& m : town_edits(kWidth, kHeight))
        city.send(std::move(m));
    city.send(SimControlMsg::PlaceBuilding{proto("civic/trading-post.bldg.json"), TilePos{1, 1}, 0, false});
    city.send(SimControlMsg::SetTimeScale{10});
    city.run_ticks(400);
    // A park the player places off the zones, still being built when the snapshot is taken.
    city.send(SimControlMsg::PlaceBuilding{proto("civic/park.bldg.json"), TilePos{kWidth + 2, 2}, 0, true});
    city.send(SimControlMsg::DemolishBuilding{TilePos{1, 1}});
    city.run_ticks(10);
    city.send(SimControlMsg::SetTimeScale{0});
    for (int x = 1; x < 8; ++x)
        city.send(SimControlMsg::ZoneChange{TilePos{x, kHeight}, ZoneType::Residential});
    return city.state.snapshot();
}

// The load of a save of `snap` into a fresh simulation, after the edits a front state replays first.
// Returns how many messages the load itself sent.
std::size_t load_town(City& city, const SimSnapshot& snap) {
    for (SimControlMsg& m : town_edits(kWidth, kHeight))
        city.send(std::move(m));
    for (int x = 1; x < 8; ++x)
        city.send(SimControlMsg::ZoneChange{TilePos{x, kHeight}, ZoneType::Residential});
    city.send(SimControlMsg::PlaceBuilding{proto("civic/park.bldg.json"), TilePos{kWidth + 2, 2}, 0, false});
    const std::size_t before = city.drained;
    city.send(SimControlMsg::Load{{1, 2, 3}, SimSaveData{snap.buildings, snap.state}});
    return city.drained - before;
}

std::vector<std::tuple<TilePos, std::uint8_t, std::string>>
entries_of(const std::vector<SaveBuildingEntry>& list) {
    std::vector<std::tuple<TilePos, std::uint8_t, std::string>> out;
    for (const SaveBuildingEntry& e : list)
        out.emplace_back(e.tile(), e.rotation(), e.proto_name());
    return out;
}

// Whether each building's influence and utility tests pass, by anchor.
std::map<TilePos, std::pair<bool, bool>> tests_of(ControlState& s) {
    std::map<TilePos, std::pair<bool, bool>> out;
    for (const auto& [tile, b] : s.buildings().map()) {
        if (tile != b->anchor) continue;
        const AoeReqs& r = b->proto->aoe_reqs;
        out[tile] = {ControlStateAccess::influences(s).reqs_met(
                         InfluenceLimits{r.max_pollution, r.min_fire_safety, r.min_healthcare,
                                         r.min_crime_safety, r.min_education},
                         b->anchor),
                     ControlStateAccess::utilities_met_at(s, tile)};
    }
    return out;
}

// Every building either meets all three tests or is abandoning: the state the loop keeps.
void expect_settled(ControlState& s) {
    for (const auto& [tile, b] : s.buildings().map()) {
        if (tile != b->anchor || b->abandoning()) continue;
        EXPECT_TRUE(b->markets_met()) << b->proto->name << " at " << tile_debug(tile);
    }
}

TEST(SavedState, ALoadedTownHoldsTheSavedBuildingsTimersConnectionsAndWaitingWork) {
    City saved;
    const SimSnapshot snap = grown_town(saved);
    // The town shows every kind of state a save must carry.
    const auto industrial = std::count_if(snap.buildings.begin(), snap.buildings.end(), [](const auto& e) {
        return e.proto_name().starts_with("industrial/");
    });
    EXPECT_GT(industrial, 3);
    EXPECT_TRUE(std::any_of(snap.state.timers.begin(), snap.state.timers.end(),
                            [](const auto& t) { return t.abandonment_start.has_value(); }));
    EXPECT_TRUE(std::any_of(snap.state.timers.begin(), snap.state.timers.end(),
                            [](const auto& t) { return t.construction_start.has_value(); }));
    EXPECT_GT(snap.state.connections.size(), 20u);
    EXPECT_FALSE(snap.state.rechecks.empty());

    City loaded;
    load_town(loaded, snap);
    const SimSnapshot again = loaded.state.snapshot();
    EXPECT_EQ(entries_of(again.buildings), entries_of(snap.buildings));
    EXPECT_EQ(again.state.tick, snap.state.tick);
    EXPECT_EQ(again.state.timers, snap.state.timers);
    EXPECT_EQ(again.state.connections.size(), snap.state.connections.size());
    EXPECT_TRUE(again.state.connections == snap.state.connections) << "the connections differ";
    EXPECT_EQ(again.state.rechecks, snap.state.rechecks);
    EXPECT_EQ(again.state.rechecks_heap_turn, snap.state.rechecks_heap_turn);
    EXPECT_EQ(again.state.burst_roots, snap.state.burst_roots);
    EXPECT_EQ(tests_of(loaded.state), tests_of(saved.state));
    expect_settled(loaded.state);
}

// A player's building that the running city keeps although no utility reaches it: a police post placed
// off the end of a road in a city without conduits. Nothing judges a player's building until a change
// around it does; the loaded city keeps it as the saved one does, neither abandoning a game minute on.
TEST(SavedState, APlayersBuildingTheCityKeepsStandsInTheLoadedCity) {
    const struct {
        const char* what;
        TilePos post;
    } cases[] = {{"beside the road's end", {6, 0}}, {"one tile past it", {7, 0}}};
    const auto roads = [](City& city) {
        for (int x = 0; x <= 5; ++x)
            city.send(SimControlMsg::PlaceBuilding{proto("roads/road.x.bldg.json"), TilePos{x, 0}, 0, false});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        City saved;
        roads(saved);
        saved.send(SimControlMsg::PlaceBuilding{proto("civic/police-post.bldg.json"), c.post, 0, true});
        saved.send(SimControlMsg::SetTimeScale{10});
        saved.run_ticks(75); // 15 game seconds
        const SimSnapshot snap = saved.state.snapshot();

        City loaded;
        roads(loaded);
        loaded.send(SimControlMsg::PlaceBuilding{proto("civic/police-post.bldg.json"), c.post, 0, false});
        loaded.send(SimControlMsg::Load{{1, 2, 3}, SimSaveData{snap.buildings, snap.state}});
        loaded.send(SimControlMsg::SetTimeScale{10});
        for (City* city : {&saved, &loaded}) {
            city->run_ticks(300); // a game minute
            const auto it = city->state.buildings().map().find(c.post);
            ASSERT_NE(it, city->state.buildings().map().end()) << (city == &saved ? "saved" : "loaded");
            EXPECT_EQ(it->second->proto->name, "civic/police-post.bldg.json");
            EXPECT_FALSE(it->second->abandoning()) << (city == &saved ? "saved" : "loaded");
        }
    }
}

// A save whose simulation part does not fit its buildings (edited by hand, or damaged) loads all the same:
// what does not fit is left out, every building then meets its requirements or abandons, and the clock
// of a save no city reaches is not taken.
TEST(SavedState, APartThatDoesNotFitTheBuildingsIsLeftOut) {
    City saved;
    const SimSnapshot snap = grown_town(saved);
    ASSERT_FALSE(snap.state.connections.empty());
    using Edit = std::function<void(SimSavedState&)>;
    const struct {
        const char* what;
        Edit edit;
        bool clock_taken;
    } cases[] = {
        {"an unknown market", [](SimSavedState& s) { s.connections[0].market = "gold"; }, true},
        {"a receiver where none stands",
         [](SimSavedState& s) {
             s.connections[0].receiver = {-500, -500};
         },
         true},
        {"a building connected to itself",
         [](SimSavedState& s) { s.connections[0].supplier = s.connections[0].receiver; }, true},
        {"an amount past every cap", [](SimSavedState& s) { s.connections[0].amount = 4000000000u; }, true},
        {"a path that starts elsewhere",
         [](SimSavedState& s) {
             s.connections[0].from = {900, 900};
         },
         true},
        {"a move no path makes", [](SimSavedState& s) { s.connections[0].moves += "!"; }, true},
        {"a path without steps", [](SimSavedState& s) { s.connections[0].moves.clear(); }, true},
        {"a path past the end of the range",
         [](SimSavedState& s) {
             s.connections[0].from = {2147483647, 0};
             s.connections[0].moves = "0" + std::string(3, 'h');
         },
         true},
        {"every connection twice",
         [](SimSavedState& s) {
             const auto copy = s.connections;
             s.connections.insert(s.connections.end(), copy.begin(), copy.end());
         },
         true},
        {"timers of other prototypes",
         [](SimSavedState& s) {
             for (SavedBuildingTimers& t : s.timers)
                 t.proto_name = "nothing.bldg.json";
         },
         true},
        {"starts after the saved clock",
         [](SimSavedState& s) {
             for (SavedBuildingTimers& t : s.timers) {
                 if (t.abandonment_start) t.abandonment_start = s.tick + 1000000;
                 if (t.construction_start) t.construction_start = s.tick + 1000000;
             }
         },
         true},
        {"rechecks at the end of the range",
         [](SimSavedState& s) {
             s.rechecks.push_back({{2147483647, 2147483647}, {3, 3}});
         },
         true},
        {"a clock no city reaches", [](SimSavedState& s) { s.tick = std::uint64_t{1} << 60; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimSnapshot damaged = snap;
        c.edit(damaged.state);
        City loaded;
        load_town(loaded, damaged);
        EXPECT_EQ(loaded.state.clock().tick_count(), c.clock_taken ? snap.state.tick : 0u);
        expect_settled(loaded.state);
        // Every start lies on the loaded clock, never after it.
        for (const auto& [tile, b] : loaded.state.buildings().map()) {
            if (b->abandonment_start) {
                EXPECT_LE(*b->abandonment_start, loaded.state.clock().tick_count());
            }
            if (b->construction_start) {
                EXPECT_LE(*b->construction_start, loaded.state.clock().tick_count());
            }
        }
    }
}

std::vector<SavedPathStep> steps_of(const SavedConnection& c) {
    auto steps = decode_moves(c.from, c.moves);
    if (!steps) ADD_FAILURE() << "a saved path that does not decode";
    return steps.value_or(std::vector<SavedPathStep>{});
}

SavedConnection with_path(SavedConnection c, const std::vector<SavedPathStep>& steps) {
    c.from = TilePos{steps.front().x, steps.front().y};
    c.moves = encode_moves(steps);
    return c;
}

// From the first step, `times` times over to the left neighbour and back in its mode, then on as before.
std::vector<SavedPathStep> back_and_forth(const std::vector<SavedPathStep>& steps, std::size_t times) {
    const SavedPathStep first = steps.front();
    std::vector<SavedPathStep> out{first};
    for (std::size_t i = 0; i < times; ++i) {
        out.push_back(SavedPathStep{first.x - 1, first.y, first.mode});
        out.push_back(first);
    }
    out.insert(out.end(), steps.begin() + 1, steps.end());
    return out;
}

// On foot from `from` to `to` along three sides of a rectangle: `up` tiles up from `from`'s row, across
// to `to`'s column, and down to it. No tile twice when the columns differ.
std::vector<SavedPathStep> walk_round(TilePos from, TilePos to, std::int32_t up) {
    std::vector<SavedPathStep> out;
    TilePos at = from;
    const auto walk_to = [&](TilePos end) {
        while (at != end) {
            at.x += (end.x > at.x) - (end.x < at.x);
            at.y += (end.y > at.y) - (end.y < at.y);
            out.push_back(SavedPathStep{at.x, at.y, TransitMode::GroundWalk});
        }
    };
    out.push_back(SavedPathStep{from.x, from.y, TransitMode::GroundWalk});
    const std::int32_t top = std::min(from.y, to.y) - up;
    walk_to(TilePos{from.x, top});
    walk_to(TilePos{to.x, top});
    walk_to(to);
    return out;
}

// Pieces a hostile save may carry in place of the simulation's own, each loaded into the grown town on
// the game's prototypes: the load drops what the simulation could not have made, in work bounded by
// what the town holds rather than by what the file says, leaves every building meeting its markets or
// abandoning, and the simulation goes on.
TEST(SavedState, HostilePiecesAreDroppedInBoundedWork) {
    City saved;
    const SimSnapshot snap = grown_town(saved);
    City honest;
    const std::size_t honest_messages = load_town(honest, snap);
    ASSERT_GT(honest_messages, 0u);
    // A connection whose path ends in different columns, so that a path round the town can join them.
    const auto joined = std::find_if(snap.state.connections.begin(), snap.state.connections.end(),
                                     [](const SavedConnection& c) {
                                         const auto steps = steps_of(c);
                                         return steps.size() > 2 && steps.front().x != steps.back().x;
                                     });
    ASSERT_NE(joined, snap.state.connections.end());
    const SavedConnection base = *joined;
    const std::vector<SavedPathStep> base_steps = steps_of(base);
    const TilePos first{base_steps.front().x, base_steps.front().y};
    const TilePos last{base_steps.back().x, base_steps.back().y};
    ASSERT_FALSE(snap.state.rechecks.empty());
    const SavedRecheck waiting = snap.state.rechecks.front();

    // The receiver and supplier again, near the end of the coordinate range.
    const std::int32_t shift = std::numeric_limits<std::int32_t>::max() - 300 - std::max(first.x, last.x);
    const auto shifted = [&](TilePos t) { return TilePos{t.x + shift, t.y}; };
    std::vector<SaveBuildingEntry> at_the_edge;
    for (const SaveBuildingEntry& e : snap.buildings) {
        if (e.tile() == base.receiver || e.tile() == base.supplier)
            at_the_edge.push_back(SaveBuildingEntry{
                SaveBuildingEntry::WithRotation{shifted(e.tile()), e.rotation(), e.proto_name()}});
    }
    ASSERT_EQ(at_the_edge.size(), 2u);
    // Out along the row to the last tile, and back along the next one.
    std::vector<SavedPathStep> past_the_edge{{shifted(first).x, first.y, TransitMode::GroundWalk}};
    for (std::int32_t x = shifted(first).x + 1; x < std::numeric_limits<std::int32_t>::max(); ++x)
        past_the_edge.push_back({x, first.y, TransitMode::GroundWalk});
    for (const SavedPathStep& s : walk_round(TilePos{past_the_edge.back().x, first.y + 1}, shifted(last), 0))
        past_the_edge.push_back(s);

    std::vector<SavedPathStep> other_mode = base_steps;
    for (SavedPathStep& s : other_mode)
        s.mode = TransitMode::UnderRail;

    // A connection in place of the one it was made from (so that it fits the buildings' caps as that one
    // did), or beside the others; waiting places and buildings added to the save's.
    struct Case {
        const char* what;
        std::optional<SavedConnection> connection;
        std::vector<SavedRecheck> rechecks;
        std::vector<SaveBuildingEntry> buildings;
        bool beside = false;
    };
    SavedConnection zero_amount = with_path(base, back_and_forth(base_steps, 100000));
    zero_amount.amount = 0;
    SavedConnection edge = with_path(base, past_the_edge);
    edge.receiver = shifted(base.receiver);
    edge.supplier = shifted(base.supplier);
    const std::vector<Case> cases = {
        {"a path that visits a tile twice", with_path(base, back_and_forth(base_steps, 3)), {}, {}},
        {"a step in a mode its tile does not carry", with_path(base, other_mode), {}, {}},
        {"a step outside the coordinate range", edge, {}, at_the_edge, true},
        {"a path longer than any survey's", with_path(base, walk_round(first, last, 3000)), {}, {}},
        // No cap counts an amount of 0: it stands beside the connection it was made from.
        {"a long path of no amount", zero_amount, {}, {}, true},
        {"a waiting place of a footprint no prototype has", std::nullopt, {{waiting.anchor, {255, 255}}}, {}},
        {"10,000 copies of a waiting place", std::nullopt, std::vector<SavedRecheck>(10000, waiting), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimSnapshot hostile = snap;
        if (c.connection && c.beside) {
            hostile.state.connections.push_back(*c.connection);
        } else if (c.connection) {
            *std::find(hostile.state.connections.begin(), hostile.state.connections.end(), base) =
                *c.connection;
        }
        hostile.state.rechecks.insert(hostile.state.rechecks.end(), c.rechecks.begin(), c.rechecks.end());
        hostile.buildings.insert(hostile.buildings.end(), c.buildings.begin(), c.buildings.end());
        City loaded;
        std::size_t messages = 0;
        ASSERT_NO_THROW(messages = load_town(loaded, hostile)) << "the load ended the simulation";
        // What the honest save costs, give or take the buildings a dropped connection leaves to be
        // connected again.
        EXPECT_LE(messages, 2 * honest_messages);
        EXPECT_LE(loaded.state.counters().rechecks_restored.load(), snap.state.rechecks.size());
        const SimSnapshot again = loaded.state.snapshot();
        if (c.connection) {
            EXPECT_TRUE(
                std::none_of(again.state.connections.begin(), again.state.connections.end(),
                             [&](const SavedConnection& k) { return k.moves == c.connection->moves; }))
                << "restored";
        }
        for (const SavedRecheck& r : again.state.rechecks)
            EXPECT_NE(r.footprint, (Footprint{255, 255}));
        EXPECT_LE(again.state.rechecks.size(), snap.state.rechecks.size());
        expect_settled(loaded.state);
        // The loaded town goes on.
        loaded.send(SimControlMsg::SetTimeScale{10});
        EXPECT_NO_THROW(loaded.run_ticks(5));
    }
}

// A simulation whose clock has run on before the load keeps its own time: the saved starts move along
// with it, so that every building has as long left to build or abandon as it had when saved.
TEST(SavedState, StartsMoveWithALaterClock) {
    City saved;
    const SimSnapshot snap = grown_town(saved);
    City loaded;
    loaded.send(SimControlMsg::SetTimeScale{10});
    loaded.run_ticks(snap.state.tick + 250);
    loaded.send(SimControlMsg::SetTimeScale{0});
    const std::uint64_t shift = loaded.state.clock().tick_count() - snap.state.tick;
    load_town(loaded, snap);
    const SimSnapshot again = loaded.state.snapshot();
    ASSERT_EQ(again.state.timers.size(), snap.state.timers.size());
    for (std::size_t i = 0; i < snap.state.timers.size(); ++i) {
        const SavedBuildingTimers& a = snap.state.timers[i];
        const SavedBuildingTimers& b = again.state.timers[i];
        EXPECT_EQ(b.anchor, a.anchor);
        if (a.construction_start) {
            EXPECT_EQ(b.construction_start, *a.construction_start + shift);
        }
        if (a.abandonment_start) {
            EXPECT_EQ(b.abandonment_start, *a.abandonment_start + shift);
        }
    }
}

} // namespace
} // namespace quarvane::sim::testing
