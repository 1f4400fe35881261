/*
 * Builds a prototype set from a list of specs and runs a ControlState on it directly, with no loop
 * or thread, so a test can drive the jobs market one call at a time. market_protos always puts two
 * placeholder prototypes first and gives every prototype a one-market economy holding its Jobs
 * requirements. MarketCity moves the simulation's channel ends into the state, keeps the owner's
 * ends for reading back, and seeds growth randomness with a fixed value so runs repeat. Tests feed
 * messages through take or place, look buildings up with at, run one market side with connect, and
 * use outputs or drain to see only what a single call reported.
 */
#pragma once

// A small city of hand-made prototypes with one passenger market, "jobs", on a fake clock: enough to
// drive market connections, growth and demolition one call at a time.

#include "tests/sim/fake_time.h"
#include "tests/sim/sim_harness.h"

#include <optional>
#include <string>
#include <vector>

namespace quarvane::sim::testing {

// Requirements in the jobs market.
struct Jobs {
    // The four fields go into the market entry in this order, so {3, 5, 0, 0} is a building that
    // needs 3 to 5 jobs and supplies none, and {0, 0, 4, 10} supplies 4 to 10 and needs none.
    std::uint64_t demanding_min = 0, demanding_cap = 0, supplying_min = 0, supplying_cap = 0;
};

// name is the key for AllProtos::by_name and for find; tax becomes the economy's property_tax.
struct ProtoSpec {
    std::string name;
    std::optional<ZoneType> zone;
    std::uint64_t tax = 0;
    Jobs jobs;
    // The building's transit lot; open land (walking everywhere) when none is given.
    std::shared_ptr<const TransitLotProto> lot = nullptr;
};

// Each prototype's id is the size of protos just before it is pushed, so ids match positions in
// protos.
inline std::shared_ptr<const AllProtos> market_protos(const std::vector<ProtoSpec>& specs) {
    auto all = std::make_shared<AllProtos>();
    AllMarketsConfig config;
    // Only one market is configured, so market index 0 in every economy, building state and
    // connect call below is "jobs".
    config.markets["jobs"] = MarketConfig{1, {}, false};
    all->market_names = MarketNames(config);
    auto add = [&](const ProtoSpec& s) {
        auto p = std::make_shared<BldgProto>();
        p->id = all->protos.size();
        p->name = s.name;
        p->zone = s.zone;
        p->abandon_time = 10;
        auto econ = std::make_shared<AllMarketsReqs>();
        econ->property_tax = s.tax;
        econ->width = 1;
        // width 1 and a single by_market entry match the single configured market.
        econ->by_market.by_market.resize(1);
        econ->by_market.by_market[0] = {s.jobs.demanding_min, s.jobs.demanding_cap, s.jobs.supplying_min,
                                        s.jobs.supplying_cap};
        p->econ_proto = econ;
        p->transit_proto = s.lot ? s.lot : std::make_shared<TransitLotProto>(TransitLotProto::empty());
        all->by_name.emplace(p->name, p);
        all->protos.push_back(std::move(p));
    };
    // The two placeholders are added first and take ids 0 and 1, so prototypes from specs start at
    // id 2.
    add({"nothing.bldg.json", std::nullopt, 0, {}});
    add({"subway/subway-rail.x.bldg.json", std::nullopt, 0, {}});
    for (const ProtoSpec& s : specs)
        add(s);
    // The index is built once every prototype is in protos; a prototype pushed later would not be
    // in it.
    all->index = ProtoIndex::build(all->protos);
    return all;
}

struct MarketCity {
    // Members initialise in declaration order, so protos exists before wiring, and state is filled
    // in the body once wiring's channel ends are ready to be moved.
    explicit MarketCity(const std::vector<ProtoSpec>& specs) : protos(market_protos(specs)), wiring(wire()) {
        state.emplace(std::move(wiring.sim.control), std::move(wiring.sim.output), std::move(wiring.sim.info),
                      protos, std::vector<std::uint8_t>{}, std::chrono::hours(1), time);
        // A fixed seed makes growth choices the same on every run.
        state->seed_growth_random(7);
    }

    // The message is handled at once on the calling thread, so its effects are visible as soon as
    // take returns.
    void take(SimControlMsg m) { state->handle_control_msg(std::move(m), profiler); }
    PlacedBldg& place(const std::string& name, TilePos at, std::uint8_t rotation = 0) {
        take(SimControlMsg::PlaceBuilding{protos->find(name), at, rotation, false});
        return *state->buildings().map().at(at);
    }
    // Returns nullptr when no building is anchored at t, which lets a test check that one is gone.
    PlacedBldg* at(TilePos t) const {
        auto it = state->buildings().map().find(t);
        return it == state->buildings().map().end() ? nullptr : it->second.get();
    }
    // The building's own transit lot.
    const PlacedLot& lot_of(TilePos anchor) const {
        // Dereferences the lot on the aboveground layer at the anchor, so a lot must stand there.
        return *ControlStateAccess::transit(*state).aboveground_layer().get(anchor.x, anchor.y);
    }
    FullSurveys surveys_from(TilePos anchor) {
        return ControlStateAccess::full_surveys_of(*state, lot_of(anchor), profiler);
    }
    // Connects one side of the building's jobs market against a fresh survey from where it stands.
    bool connect(TilePos anchor, bool demand_side) {
        PlacedBldg& b = *at(anchor);
        const FullSurveys s = surveys_from(anchor);
        // Uses market 0's requirements and the first passenger survey entry; demand_side picks
        // whether the building's demand or its supply is connected.
        return ControlStateAccess::connect_market_side(*state, b, 0, b.econ_proto->by_market.by_market[0],
                                                       s.of(SurveyMarketType::Passenger)[0],
                                                       SurveyMarketType::Passenger, s, demand_side);
    }
    // Everything reported on the output channel since the last call.
    std::vector<SimOutputMsg> outputs() {
        std::vector<SimOutputMsg> out;
        // try_recv stops at the first empty read, so this never waits for messages still to come.
        while (auto m = wiring.owner.output.try_recv())
            out.push_back(std::move(*m));
        return out;
    }
    void drain() {
        outputs();
        // The info channel is emptied too, discarding its messages unread.
        while (wiring.owner.info.try_recv()) {
        }
    }

    std::shared_ptr<const AllProtos> protos;
    Wiring wiring;
    FakeTime time;
    NoopProfiler profiler;
    // Optional so that it can be constructed in the constructor body, after wiring holds the
    // channels it takes.
    std::optional<ControlState> state;
};

// "PlaceBuilding name (x, y)", "AbandonState (x, y) on", "Freeze", "Thaw": outputs as short lines.
inline std::string output_line(const SimOutputMsg& m) {
    return std::visit(
        []<class K>(const K& v) -> std::string {
            // Alternatives not listed below all map to "other", so a comparison against a line can
            // only match these four kinds.
            if constexpr (std::is_same_v<K, SimOutputMsg::PlaceBuilding>)
                return "PlaceBuilding " + v.proto->name + " (" + std::to_string(v.anchor.x) + ", " +
                       std::to_string(v.anchor.y) + ")";
            else if constexpr (std::is_same_v<K, SimOutputMsg::AbandonState>)
                return "AbandonState (" + std::to_string(v.anchor.x) + ", " + std::to_string(v.anchor.y) +
                       ") " + (v.abandoning ? "on" : "off");
            else if constexpr (std::is_same_v<K, SimOutputMsg::FreezeAbandons>)
                return "Freeze";
            else if constexpr (std::is_same_v<K, SimOutputMsg::ThawAbandons>)
                return "Thaw";
            else
                return "other";
        },
        m.value);
}

} // namespace quarvane::sim::testing
