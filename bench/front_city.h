#pragma once

// A front state fed by hand, for benchmarks of the screens that read it: one one-tile building kind
// ("nothing.bldg.json"), a clock stuck at one hour, and the channels to the simulation held open.
// The caller's `fill` sends info updates and edits zones before the messages are drained once.

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "core/base/channel.h"
#include "core/front_state/front_state.h"

namespace quarvane::bench_city {

class FixedTime final : public sim::TimeSource {
public:
    sim::Instant now() override { return sim::Instant{std::chrono::hours(1)}; }
};

inline std::shared_ptr<const AllProtos> one_tile_protos() {
    auto all = std::make_shared<AllProtos>();
    auto p = std::make_shared<BldgProto>();
    p->name = "nothing.bldg.json";
    auto econ = std::make_shared<AllMarketsReqs>();
    econ->width = 1;
    p->econ_proto = econ;
    auto lot = std::make_shared<TransitLotProto>(TransitLotProto::empty());
    lot->footprint = {1, 1};
    p->transit_proto = lot;
    all->by_name.emplace(p->name, p);
    all->protos.push_back(std::move(p));
    return all;
}

// The side of the smallest square that holds `tiles` tiles.
inline int square_side(int tiles) {
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles))));
}

struct FrontCity {
    template <class Fill>
    explicit FrontCity(Fill&& fill) {
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        control.emplace(std::move(ctl_rx));
        outputs.emplace(std::move(out_tx));
        const auto protos = one_tile_protos();
        front.emplace(std::move(ctl_tx), std::move(out_rx), std::move(info_rx), protos,
                      protos->find("nothing.bldg.json"), std::nullopt, false, time);
        fill(info_tx, *front);
        front->drain_sim_messages();
    }

    FixedTime time;
    std::optional<Receiver<sim::SimControlMsg>> control;
    std::optional<Sender<sim::SimOutputMsg>> outputs;
    std::optional<front_state::FrontState> front;
};

} // namespace quarvane::bench_city
