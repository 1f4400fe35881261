// The front state's per-frame work against the size of the city, and against plain baselines measured
// in the same run:
// - drain: 10,000 waiting messages against 1,000 (target <= 12x);
// - budget tick and building_at on a 20,000-building city against a 100-building one (target <= 2x);
// - building_at against one probe of the same hash map (target <= 3x);
//   building_at is timed over the tiles of a view, as the painters ask, and also over tiles scattered
//   across the whole city, where nearly every probe misses the cache;
// - snapshot_front_data(false) of 20,000 buildings against copying the same entries into vectors by
//   hand (target <= 2x).
#include "core/front_state/front_state.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace quarvane;
using namespace quarvane::front_state;

namespace {

class FakeTime final : public TimeSource {
public:
    sim::Instant now() override { return now_; }
    void advance(sim::Duration d) { now_ += d; }

private:
    sim::Instant now_{std::chrono::hours(1)};
};

std::shared_ptr<const AllProtos> bench_protos() {
    auto all = std::make_shared<AllProtos>();
    auto add = [&](std::string name, std::uint8_t w, std::uint64_t tax, std::uint64_t expense) {
        auto p = std::make_shared<BldgProto>();
        p->id = all->protos.size();
        p->name = std::move(name);
        auto econ = std::make_shared<AllMarketsReqs>();
        econ->property_tax = tax;
        econ->width = w;
        p->econ_proto = econ;
        auto lot = std::make_shared<TransitLotProto>(TransitLotProto::empty());
        lot->footprint = {w, w};
        p->transit_proto = lot;
        p->monthly_expense = expense;
        all->by_name.emplace(p->name, p);
        all->protos.push_back(std::move(p));
    };
    add("nothing.bldg.json", 1, 0, 0);
    add("utility/water-pipe.x.bldg.json", 1, 0, 1);
    add("utility/sewer-pipe.x.bldg.json", 1, 0, 1);
    add("utility/power-wire.x.bldg.json", 1, 0, 1);
    add("subway/subway-rail.x.bldg.json", 1, 0, 2);
    add("roads/road.x.bldg.json", 1, 0, 1);
    add("residential/house-small.bldg.json", 1, 10, 1);
    add("commercial/shop-medium.bldg.json", 2, 40, 3);
    add("industrial/factory-large.bldg.json", 3, 90, 8);
    return all;
}

// A front state with its simulation ends held here.
struct Bench {
    explicit Bench(std::shared_ptr<const AllProtos> p = bench_protos()) : protos(std::move(p)) {
        auto [ctl_tx, ctl_rx] = make_channel<SimControlMsg>();
        auto [out_tx, out_rx] = make_channel<SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<InfoUpdate>();
        auto [ev_tx, ev_rx] = make_channel<FrontEvent>();
        control.emplace(std::move(ctl_rx));
        outputs.emplace(std::move(out_tx));
        infos.emplace(std::move(info_tx));
        events.emplace(std::move(ev_rx));
        front.emplace(std::move(ctl_tx), std::move(out_rx), std::move(info_rx), protos,
                      protos->find("nothing.bldg.json"), std::move(ev_tx), true, time);
    }
    void discard_sent() {
        while (control->try_recv()) {
        }
        while (events->try_recv()) {
        }
    }

    FakeTime time;
    std::shared_ptr<const AllProtos> protos;
    std::optional<Receiver<SimControlMsg>> control;
    std::optional<Sender<SimOutputMsg>> outputs;
    std::optional<Sender<InfoUpdate>> infos;
    std::optional<Receiver<FrontEvent>> events;
    std::optional<FrontState> front;
};

// A loaded city of `buildings` simulation-placed buildings (70 % 1x1, 20 % 2x2, 10 % 3x3) on a grid
// of 4x4 lots, one road per lot placed by the player (unless left out), conduits and subway under the
// roads. Returns the tiles the buildings cover, for lookups.
std::vector<TilePos> build_city(Bench& b, int buildings, bool player_roads = true) {
    const BldgProtoRef kinds[] = {b.protos->find("residential/house-small.bldg.json"),
                                  b.protos->find("commercial/shop-medium.bldg.json"),
                                  b.protos->find("industrial/factory-large.bldg.json")};
    const BldgProtoRef road = b.protos->find("roads/road.x.bldg.json");
    const int side = static_cast<int>(std::ceil(std::sqrt(buildings)));
    std::vector<TilePos> covered;
    for (int i = 0; i < buildings; ++i) {
        const TilePos lot{(i % side) * 4, (i / side) * 4};
        const int k = i % 10 < 7 ? 0 : i % 10 < 9 ? 1 : 2;
        b.outputs->send(SimOutputMsg::PlaceBuilding{kinds[k], lot, 0, true, false});
        for (int dx = 0; dx <= k; ++dx) {
            for (int dy = 0; dy <= k; ++dy)
                covered.push_back({lot.x + dx, lot.y + dy});
        }
        if (player_roads) b.front->place_building(road, lot.x + 3, lot.y + 3, 0, false, true);
        b.front->place_conduit(UtilId::Water, lot.x + 3, lot.y + 3, true);
        b.front->place_subway(lot.x + 3, lot.y + 3, true);
        b.front->zone_change(lot.x + 3, lot.y, ZoneType::Residential, true);
        if (i % 50 == 0) b.outputs->send(SimOutputMsg::AbandonState{lot, true});
    }
    b.outputs->send(SimOutputMsg::LoadDone{});
    b.front->set_time_scale(1, false);
    b.front->drain_sim_messages();
    b.discard_sent();
    return covered;
}

// ---- Drain ------------------------------------------------------------------------------------------

void BM_Drain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Bench b;
    const BldgProtoRef house = b.protos->find("residential/house-small.bldg.json");
    std::uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A frame's worth of mixed traffic, overlays and placements, scattered over the same 100 x 100
        // tile city whatever the number of messages: the cost compared is that of the messages alone.
        for (int i = 0; i < n; ++i) {
            const std::uint32_t k = (static_cast<std::uint32_t>(i) * 7919u + round * 104729u) % 10000u;
            const TilePos t{static_cast<std::int32_t>(k % 100), static_cast<std::int32_t>(k / 100)};
            const auto v = static_cast<std::int32_t>(round + static_cast<std::uint32_t>(i)) % 97;
            switch (i % 5) {
            case 0: {
                InfoUpdate::Pollution p{};
                p.tile = t;
                p.value = v;
                b.infos->send(p);
            } break;
            case 1:
                b.infos->send(InfoUpdate::Traffic{t, static_cast<std::uint8_t>(v), 1, 2, (v & 1) != 0});
                break;
            case 2:
                b.infos->send(InfoUpdate::AnyCarPresence{t, (v & 1) != 0});
                break;
            case 3:
                b.outputs->send(SimOutputMsg::PlaceBuilding{house, t, 0, true, false});
                break;
            default:
                b.outputs->send(SimOutputMsg::AbandonState{t, (v & 1) != 0});
                break;
            }
        }
        ++round;
        state.ResumeTiming();
        b.front->drain_sim_messages();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Drain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// ---- Budget tick ------------------------------------------------------------------------------------

void BM_BudgetTick(benchmark::State& state) {
    Bench b;
    build_city(b, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        b.time.advance(sim::kTickLength * 30);
        b.front->drain_sim_messages(); // nothing waiting: the clock and one budget
        benchmark::DoNotOptimize(b.front->treasury_balance());
        b.events->try_recv();
    }
}
BENCHMARK(BM_BudgetTick)->Arg(100)->Arg(20000);

// ---- building_at ------------------------------------------------------------------------------------

// The painters ask about every tile of the view, row by row: a 32 x 32 window inside either city.
std::vector<TilePos> view_window() {
    std::vector<TilePos> tiles;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x)
            tiles.push_back({x, y});
    }
    return tiles;
}

// Covered tiles of the whole city in random order: every lookup a likely cache miss.
std::vector<TilePos> scattered(std::vector<TilePos> covered) {
    std::mt19937 rng(7);
    std::shuffle(covered.begin(), covered.end(), rng);
    return covered;
}

void BM_BuildingAt(benchmark::State& state) {
    Bench b;
    auto covered = build_city(b, static_cast<int>(state.range(0)), state.range(2) != 0);
    const auto probes = state.range(1) ? scattered(std::move(covered)) : view_window();
    std::size_t i = 0;
    for (auto _ : state) {
        const TilePos t = probes[i++ % probes.size()];
        auto found = b.front->building_at(t.x, t.y);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BuildingAt)
    ->ArgNames({"buildings", "scattered", "player"})
    ->Args({100, 0, 1})
    ->Args({20000, 0, 1})
    ->Args({20000, 1, 1})
    ->Args({20000, 0, 0})
    ->Args({20000, 1, 0});

// The baseline: one probe of the simulation set's tile map for the same tiles.
void BM_OneProbe(benchmark::State& state) {
    Bench b;
    auto covered = build_city(b, static_cast<int>(state.range(0)), state.range(2) != 0);
    const auto probes = state.range(1) ? scattered(std::move(covered)) : view_window();
    const auto& by_tile = b.front->city().sim_placed.by_tile();
    std::size_t i = 0;
    for (auto _ : state) {
        const TilePos t = probes[i++ % probes.size()];
        auto it = by_tile.find(t);
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_OneProbe)
    ->ArgNames({"buildings", "scattered", "player"})
    ->Args({20000, 0, 1})
    ->Args({20000, 1, 1})
    ->Args({20000, 0, 0})
    ->Args({20000, 1, 0});

// ---- Snapshot ---------------------------------------------------------------------------------------

void BM_Snapshot(benchmark::State& state) {
    Bench b;
    build_city(b, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        FrontData d = b.front->snapshot_front_data(false);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_Snapshot)->Arg(20000)->Unit(benchmark::kMicrosecond);

// The baseline: the same tables' entries copied into vectors of plain tuples.
void BM_CopyByHand(benchmark::State& state) {
    Bench b;
    build_city(b, static_cast<int>(state.range(0)));
    const FrontState& f = *b.front;
    using Entry = std::tuple<TilePos, std::uint8_t, std::string>;
    for (auto _ : state) {
        std::vector<std::pair<TilePos, ZoneType>> zones(f.city().zones.begin(), f.city().zones.end());
        std::vector<Entry> player, sim;
        player.reserve(f.city().player_placed.by_tile().size());
        for (const auto& [tile, building] : f.city().player_placed.by_tile())
            player.emplace_back(building->origin, building->rotation, building->proto->name);
        sim.reserve(f.city().sim_placed.by_tile().size());
        for (const auto& [tile, building] : f.city().sim_placed.by_tile())
            sim.emplace_back(building->origin, building->rotation, building->proto->name);
        std::vector<std::vector<TilePos>> conduits;
        for (UtilId u : {UtilId::Water, UtilId::Sewer, UtilId::Power})
            conduits.emplace_back(f.conduits(u).begin(), f.conduits(u).end());
        std::vector<TilePos> subway(f.subway_tiles().begin(), f.subway_tiles().end());
        benchmark::DoNotOptimize(zones);
        benchmark::DoNotOptimize(player);
        benchmark::DoNotOptimize(sim);
        benchmark::DoNotOptimize(conduits);
        benchmark::DoNotOptimize(subway);
    }
}
BENCHMARK(BM_CopyByHand)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                times_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

void print_ratio(const RatioReporter& r, const std::string& what, const std::string& a, const std::string& b,
                 double target) {
    const double ta = r.time(a), tb = r.time(b);
    if (ta > 0 && tb > 0) {
        const double ratio = ta / tb;
        fmt::print("{}: {:.2f} (target <= {:.0f}){}\n", what, ratio, target,
                   ratio <= target ? "" : "  MISSED");
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "drain 10,000 / 1,000 messages", "BM_Drain/10000", "BM_Drain/1000", 12);
    print_ratio(reporter, "budget tick 20,000 / 100 buildings", "BM_BudgetTick/20000", "BM_BudgetTick/100",
                2);
    const std::string at = "BM_BuildingAt/buildings:", probe = "BM_OneProbe/buildings:";
    print_ratio(reporter, "building_at over the view, 20,000 / 100 buildings",
                at + "20000/scattered:0/player:1", at + "100/scattered:0/player:1", 2);
    for (const char* player : {"1", "0"}) {
        for (const char* where : {"0", "1"}) {
            const std::string suffix = fmt::format("20000/scattered:{}/player:{}", where, player);
            const std::string what = fmt::format(
                "building_at / one probe of the same map, {}, {} player buildings",
                *where == '0' ? "over the view" : "scattered", *player == '1' ? "with" : "without");
            print_ratio(reporter, what.c_str(), at + suffix, probe + suffix, 3);
        }
    }
    print_ratio(reporter, "snapshot / copying by hand", "BM_Snapshot/20000", "BM_CopyByHand/20000", 2);
    benchmark::Shutdown();
    return 0;
}
