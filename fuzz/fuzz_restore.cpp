// fuzz-deps: quarvane_saves quarvane_sim quarvane_test_paths
// fuzz-smoke-iterations: 5000
// Reads arbitrary text as a save's JSON and, when it carries the simulation's state, loads it into a
// small simulation on the game's own prototypes as a loaded game does: the conduits, zones, player's
// buildings and subway first, then the load with the saved buildings and state. Properties: no crash,
// hang or unbounded allocation; nothing from the file reaches a broken invariant (which would end the
// simulation); after the load every loaded building meets its markets or is abandoning.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/base/broken_invariant.h"
#include "core/protos/load_protos.h"
#include "core/saves/load_save.h"
#include "core/sim/control_state.h"

using namespace quarvane;
using sim::InfoUpdate;
using sim::SimControlMsg;
using sim::SimOutputMsg;

namespace {

class StillTime final : public sim::TimeSource {
public:
    sim::Instant now() override { return sim::Instant{std::chrono::hours(1)}; }
};

std::shared_ptr<const AllProtos> game_protos() {
    static const auto protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    return protos;
}

// One simulation per input, fed by the target's own hand; what it sends is read and let go at once.
struct City {
    City()
        : channels(make_channels()),
          state(std::move(channels.control_rx), std::move(channels.output_tx), std::move(channels.info_tx),
                game_protos(), {1, 2, 3}, std::chrono::hours(1), time) {
        state.seed_growth_random(7);
    }

    void send(SimControlMsg m) {
        state.handle_control_msg(std::move(m), profiler);
        while (channels.output_rx.try_recv()) {
        }
        while (channels.info_rx.try_recv()) {
        }
    }

    struct Channels {
        Sender<SimControlMsg> control_tx;
        Receiver<SimControlMsg> control_rx;
        Sender<SimOutputMsg> output_tx;
        Receiver<SimOutputMsg> output_rx;
        Sender<InfoUpdate> info_tx;
        Receiver<InfoUpdate> info_rx;
    };
    static Channels make_channels() {
        auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<InfoUpdate>();
        return Channels{std::move(ctl_tx), std::move(ctl_rx),  std::move(out_tx),
                        std::move(out_rx), std::move(info_tx), std::move(info_rx)};
    }

    StillTime time;
    sim::NoopProfiler profiler;
    Channels channels;
    sim::ControlState state;
};

void load_into(City& city, saves::CurrentSave& save) {
    front_state::FrontData& data = save.front_data;
    for (const auto& [util, tiles] : data.conduits)
        for (const TilePos& tile : tiles)
            city.send(SimControlMsg::PlaceConduit{util, tile});
    for (const auto& [tile, zone] : data.zones)
        city.send(SimControlMsg::ZoneChange{tile, zone});
    for (const sim::SaveBuildingEntry& entry : data.player_placed_buildings) {
        if (auto proto = game_protos()->find(entry.proto_name()))
            city.send(SimControlMsg::PlaceBuilding{std::move(proto), entry.tile(), entry.rotation(), false});
    }
    for (const TilePos& tile : data.subway_tiles)
        city.send(SimControlMsg::PlaceSubway{tile});
    city.send(SimControlMsg::Load{data.seed, sim::SimSaveData{data.sim_placed_buildings, save.sim_state}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = saves::read_versioned_save_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read) return 0;
    saves::CurrentSave save = saves::VersionedSave::into_current(std::move(*read));
    if (!save.sim_state) return 0;
    const auto entries = save.front_data.sim_placed_buildings;
    City city;
    try {
        load_into(city, save);
    } catch (const BrokenInvariant& e) {
        std::fprintf(stderr, "the load ended the simulation: %s\n", e.what());
        std::abort();
    }
    for (const sim::SaveBuildingEntry& entry : entries) {
        const auto it = city.state.buildings().map().find(entry.tile());
        if (it == city.state.buildings().map().end() || it->second->anchor != entry.tile()) continue;
        const PlacedBldg& b = *it->second;
        if (!b.abandoning() && !b.markets_met()) {
            std::fprintf(stderr, "%s at (%d, %d) neither meets its markets nor abandons\n",
                         b.proto->name.c_str(), entry.tile().x, entry.tile().y);
            std::abort();
        }
    }
    return 0;
}
