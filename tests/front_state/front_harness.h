/*
 * Builds a FrontState wired to channel ends the test holds, so tests can drive it synchronously.
 * Harness keeps the receiving ends of control messages and events, and the sending ends of
 * simulation outputs and info updates. It also owns a FakeTime clock and the small prototype set
 * from test_protos. Tests edit through front, then read every sent control message as compact text
 * with sent() and drain raised events with received_events(). Simulation reports queued with
 * output() or sim_places() take effect only after front->drain_sim_messages() runs, as load_done()
 * does.
 */
#pragma once

#include "core/front_state/front_state.h"
#include "core/front_state/subscription_slots.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quarvane {
// Test failures show tiles by their coordinates.
inline void PrintTo(const TilePos& t, std::ostream* os) {
    *os << "(" << t.x << "," << t.y << ")";
}
} // namespace quarvane

namespace quarvane::front_state::testing {

// A clock that moves only when told to.
class FakeTime final : public TimeSource {
public:
    sim::Instant now() override { return now_; }
    // Moves the clock forward; nothing else changes the time it reports.
    void advance(sim::Duration d) { now_ += d; }
    // Real time for this many ticks at time scale 1.
    void advance_ticks(std::uint64_t ticks) { now_ += sim::kTickLength * static_cast<std::int64_t>(ticks); }

private:
    // The clock starts one hour in, not at zero.
    sim::Instant now_{std::chrono::hours(1)};
};

// Unset fields give a 1 by 1 lot with no tax, no expense, nothing underground and no utilities
// provided.
struct ProtoSpec {
    const char* name;
    std::uint8_t w = 1;
    std::uint8_t h = 1;
    std::uint64_t tax = 0;
    std::uint64_t expense = 0;
    bool underground = false;
    std::vector<UtilId> provides = {};
};

// A small prototype set: the filler, the three conduits (expenses 2, 3, 5) and the subway rail
// (expense 7), and buildings of several sizes.
inline std::shared_ptr<const AllProtos> test_protos() {
    auto all = std::make_shared<AllProtos>();
    const std::vector<ProtoSpec> specs = {
        {"nothing.bldg.json"},
        {"utility/water-pipe.x.bldg.json", 1, 1, 0, 2},
        {"utility/sewer-pipe.x.bldg.json", 1, 1, 0, 3},
        {"utility/power-wire.x.bldg.json", 1, 1, 0, 5},
        {"subway/subway-rail.x.bldg.json", 1, 1, 0, 7},
        {"house", 1, 1, 10, 1},
        {"shop", 2, 2, 40, 4},
        {"block", 3, 3, 100, 20},
        {"station", 1, 1, 0, 6, true},
        {"pump", 2, 3, 0, 30, false, {UtilId::Water, UtilId::Power}},
        {"rich", 1, 1, std::uint64_t{1} << 63, std::uint64_t{1} << 63},
    };
    for (const ProtoSpec& s : specs) {
        auto p = std::make_shared<BldgProto>();
        // Each prototype's id is its index in protos, in the order of specs.
        p->id = all->protos.size();
        p->name = s.name;
        auto econ = std::make_shared<AllMarketsReqs>();
        econ->property_tax = s.tax;
        // The economic width copies the lot width; the lot height goes only to the footprint.
        econ->width = s.w;
        p->econ_proto = econ;
        auto lot = std::make_shared<TransitLotProto>(TransitLotProto::empty());
        lot->footprint = {s.w, s.h};
        lot->anything_underground = s.underground;
        p->transit_proto = lot;
        p->monthly_expense = s.expense;
        for (UtilId u : s.provides)
            p->util.util_provide[u] = 10;
        all->by_name.emplace(p->name, p);
        all->protos.push_back(std::move(p));
    }
    return all;
}

// An influence update, whatever the layout of its record.
template <class I>
I influence(TilePos tile, std::int32_t value) {
    // Value-initialised, so any field besides tile and value stays zero.
    I update{};
    update.tile = tile;
    update.value = value;
    return update;
}

// A compact text of a control message, for comparing sequences.
inline std::string describe(const SimControlMsg& msg) {
    auto tile = [](TilePos t) { return fmt::format("{},{}", t.x, t.y); };
    auto zone = [](std::optional<ZoneType> z) {
        // A zone prints as its integer value, and an absent zone prints as none.
        return z ? fmt::format("{}", static_cast<int>(*z)) : "none";
    };
    return std::visit(
        [&]<class M>(const M& m) -> std::string {
            using C = SimControlMsg;
            if constexpr (std::is_same_v<M, C::Load>) {
                // Load shows only the seed's size and the count of simulation-placed buildings.
                return fmt::format("Load(seed {}, {} buildings)", m.world_seed.size(),
                                   m.data.sim_placed_buildings.size());
            } else if constexpr (std::is_same_v<M, C::PlaceBuilding>) {
                return fmt::format("PlaceBuilding({}, {}, r{}, uc{})", m.proto->name, tile(m.anchor),
                                   m.rotation, m.with_construction ? 1 : 0);
            } else if constexpr (std::is_same_v<M, C::DemolishBuilding>) {
                return fmt::format("DemolishBuilding({})", tile(m.tile));
            } else if constexpr (std::is_same_v<M, C::ZoneChange>) {
                return fmt::format("ZoneChange({}, {})", tile(m.tile), zone(m.zone));
            } else if constexpr (std::is_same_v<M, C::PlaceConduit>) {
                return fmt::format("PlaceConduit({}, {})", static_cast<int>(m.util), tile(m.tile));
            } else if constexpr (std::is_same_v<M, C::DemolishConduit>) {
                return fmt::format("DemolishConduit({}, {})", static_cast<int>(m.util), tile(m.tile));
            } else if constexpr (std::is_same_v<M, C::PlaceSubway>) {
                return fmt::format("PlaceSubway({})", tile(m.tile));
            } else if constexpr (std::is_same_v<M, C::DemolishSubway>) {
                return fmt::format("DemolishSubway({})", tile(m.tile));
            } else if constexpr (std::is_same_v<M, C::SetTimeScale>) {
                return fmt::format("SetTimeScale({})", m.scale);
            } else if constexpr (std::is_same_v<M, C::Subscribe>) {
                return subscribe_debug(m.kind, m.tile);
            } else if constexpr (std::is_same_v<M, C::Unsubscribe>) {
                return unsubscribe_debug(m.kind, m.tile);
            } else if constexpr (std::is_same_v<M, C::DeductCash>) {
                return fmt::format("DeductCash({})", m.amount);
            } else {
                // Any alternative not matched above prints as Snapshot.
                return std::string("Snapshot");
            }
        },
        msg.value);
}

// A front state on plain channels, with the simulation's ends held by the test.
struct Harness {
    // With with_events false, the front state gets no event sender. budget_enabled is passed
    // straight through.
    explicit Harness(bool with_events = true, bool budget_enabled = true,
                     std::shared_ptr<const AllProtos> all = test_protos()) {
        protos = all;
        auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<InfoUpdate>();
        auto [ev_tx, ev_rx] = make_channel<FrontEvent>();
        // The front state gets the control sender and the output and info receivers; the test
        // keeps the other ends.
        control = std::move(ctl_rx);
        outputs.emplace(std::move(out_tx));
        infos.emplace(std::move(info_tx));
        events = std::move(ev_rx);
        std::optional<Sender<FrontEvent>> ev;
        if (with_events) ev.emplace(std::move(ev_tx));
        // The filler prototype handed to the front state is nothing.bldg.json.
        front.emplace(std::move(ctl_tx), std::move(out_rx), std::move(info_rx), all,
                      all->find("nothing.bldg.json"), std::move(ev), budget_enabled, time);
    }

    BldgProtoRef proto(const char* name) const { return protos->find(name); }

    // ASSERT_TRUE inside a void helper fails the test and returns from the helper only.
    void output(SimOutputMsg m) { ASSERT_TRUE(outputs->send(std::move(m))); }
    void info(InfoUpdate u) { ASSERT_TRUE(infos->send(std::move(u))); }

    // Every control message sent so far, described.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        // Receiving empties the channel, so each call returns only what was sent since the last
        // call.
        while (auto m = control.try_recv())
            out.push_back(describe(*m));
        return out;
    }
    std::vector<FrontEvent> received_events() {
        std::vector<FrontEvent> out;
        while (auto e = events.try_recv())
            out.push_back(std::move(*e));
        return out;
    }

    // Reports the simulation's placement of a building, as the simulation brackets it.
    void sim_places(const char* name, TilePos at, bool under_construction = false) {
        // The placement is sent between FreezeAbandons and ThawAbandons, with rotation 0.
        output(SimOutputMsg::FreezeAbandons{});
        output(SimOutputMsg::PlaceBuilding{proto(name), at, 0, true, under_construction});
        output(SimOutputMsg::ThawAbandons{});
    }
    void load_done() {
        output(SimOutputMsg::LoadDone{});
        // The front state sees queued outputs only when it drains.
        front->drain_sim_messages();
    }

    // Declared first, the clock is built before front and destroyed after it.
    FakeTime time;
    std::shared_ptr<const AllProtos> protos;
    // A throwaway channel end gives the member a value until the constructor replaces it.
    Receiver<SimControlMsg> control{make_channel<SimControlMsg>().second};
    std::optional<Sender<SimOutputMsg>> outputs;
    std::optional<Sender<InfoUpdate>> infos;
    Receiver<FrontEvent> events{make_channel<FrontEvent>().second};
    // Optional so the front state can be built in the constructor body once its channels exist.
    std::optional<FrontState> front;
};

} // namespace quarvane::front_state::testing
