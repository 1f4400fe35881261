// Utility networks under load.
//
// Line: a conduit line laid one tile at a time beside zoned land, fed by one large provider at its
// start. Every placement resupplies the whole network, which asks zone growth to recheck every tile
// within reach of it, so the cost per placement grows with the line; the run prints that growth.
//
// Mesh: a 100 x 100 conduit mesh in two halves joined by one bridge tile, 2,000 consumers, the
// providers in the upper half. Removing the bridge splits the mesh (the lower half is cut off and
// shed), laying it again merges it (and resupplies everything); removing a provider sheds load.
// Each is compared with a plain breadth-first search over the same conduit tiles in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/sim/check_queue.h"
#include "core/sim/zone_map.h"
#include "core/utilities/utilities_world.h"

namespace quarvane {
namespace {

using namespace quarvane::sim; // the recheck queue and zone map the networks report to
using Clock = std::chrono::steady_clock;
constexpr UtilId W = UtilId::Power;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::FILE* null_console() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

// The recheck context of the simulation, counting what passes through it.
struct CountingRechecks final : RecheckContext {
    ZoneRecheckContext inner;
    std::uint64_t tiles = 0;
    explicit CountingRechecks(ZoneRecheckContext c) : inner(c) {}
    void queue_rechecks(TilePos t) override {
        ++tiles;
        inner.queue_rechecks(t);
    }
};

const std::pair<ZoneType, Footprint> kFootprints[] = {
    {ZoneType::Residential, {1, 1}}, {ZoneType::Residential, {2, 2}}, {ZoneType::Commercial, {1, 1}},
    {ZoneType::Commercial, {2, 1}},  {ZoneType::Industrial, {3, 3}},
};

// ---------------------------------------------------------------------------------------------------
// Line

std::map<int, double> line_seconds_per_placement;

void BM_ConduitLinePlacement(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    std::uint64_t keys_queued = 0;
    UtilitiesWorld world([](const UtilUpdate&) {});
    world.set_console(null_console());
    CheckQueue queue([&](const RecheckQueue& r) { keys_queued += r.queued ? 1 : 0; });
    ZoneMap zones(kFootprints);
    NoBuildings no_buildings;
    CheckQueue scratch([](const RecheckQueue&) {});
    for (int x = -4; x < length + 8; ++x) {
        for (int y = 1; y <= 3; ++y) {
            zones.set_zone({x, y}, ZoneType::Residential, scratch, no_buildings);
        }
    }
    CountingRechecks rechecks(ZoneRecheckContext(zones, queue, no_buildings));
    world.place_conduit(W, {0, 0}, rechecks);
    world.add_building({0, 0}, {{W, std::uint64_t{1} << 40}}, {}, rechecks);
    for (int x = 1; x < length; ++x) {
        world.place_conduit(W, {x, 0}, rechecks);
        // Zone growth takes one key per pass of the main loop.
        queue.pop();
    }
    double total = 0;
    std::uint64_t placements = 0, tiles_before = rechecks.tiles, keys_before = keys_queued;
    for (auto _ : state) {
        const auto start = Clock::now();
        world.place_conduit(W, {length, 0}, rechecks);
        const double s = seconds_since(start);
        state.SetIterationTime(s);
        total += s;
        ++placements;
        state.PauseTiming();
        world.remove_conduit(W, {length, 0}, rechecks);
        queue.pop();
        state.ResumeTiming();
    }
    line_seconds_per_placement[length] = total / static_cast<double>(placements);
    state.counters["recheck_tiles_per_op"] =
        static_cast<double>(rechecks.tiles - tiles_before) / static_cast<double>(2 * placements);
    state.counters["keys_queued_per_op"] =
        static_cast<double>(keys_queued - keys_before) / static_cast<double>(2 * placements);
}
BENCHMARK(BM_ConduitLinePlacement)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(4000)
    ->Arg(5000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------------
// Mesh

constexpr int kMesh = 100;
constexpr TilePos kBridge{48, 50};

bool mesh_tile(int x, int y) {
    if (y == 50) {
        return x == kBridge.x; // the only link between the halves
    }
    return x % 3 == 0 || y % 3 == 0;
}

struct Mesh {
    UtilitiesWorld world{[](const UtilUpdate&) {}};
    CheckQueue queue{[](const RecheckQueue&) {}};
    ZoneMap zones{kFootprints};
    NoBuildings no_buildings;
    ZoneRecheckContext rechecks{zones, queue, no_buildings};
    std::unordered_set<TilePos> conduits;
    std::vector<TilePos> providers;
    std::uint64_t provider_amount = 0;

    Mesh() {
        world.set_console(null_console());
        for (int y = 0; y < kMesh; ++y) {
            for (int x = 0; x < kMesh; ++x) {
                if (mesh_tile(x, y)) {
                    conduits.insert({x, y});
                    world.place_conduit(W, {x, y}, rechecks);
                }
            }
        }
        std::mt19937 rng(7);
        std::uint64_t total_need = 0;
        int consumers = 0;
        while (consumers < 2000) {
            const TilePos t{static_cast<int>(rng() % kMesh), static_cast<int>(rng() % kMesh)};
            if (conduits.contains(t) || world.set(W).consumer_at(t)) {
                continue;
            }
            const std::uint64_t need = 1 + rng() % 20;
            world.add_building(t, {}, {{W, need}}, rechecks);
            total_need += need;
            ++consumers;
        }
        // Four providers in the upper half with room to spare; two of them alone fall short.
        provider_amount = total_need * 3 / 8;
        for (TilePos p : {TilePos{0, 0}, TilePos{99, 0}, TilePos{0, 24}, TilePos{99, 24}}) {
            world.add_building(p, {{W, provider_amount}}, {}, rechecks);
            providers.push_back(p);
        }
        while (queue.pop()) {
        }
    }
};

// The baseline: the plain breadth-first search of a network walk over the same tiles.
std::size_t plain_bfs(const std::unordered_set<TilePos>& conduits, TilePos start) {
    std::unordered_set<TilePos> seen;
    std::deque<TilePos> queue{start};
    while (!queue.empty()) {
        const TilePos t = queue.front();
        queue.pop_front();
        if (seen.contains(t) || !conduits.contains(t)) {
            continue;
        }
        seen.insert(t);
        queue.push_back({t.x - 1, t.y});
        queue.push_back({t.x, t.y - 1});
        queue.push_back({t.x + 1, t.y});
        queue.push_back({t.x, t.y + 1});
    }
    return seen.size();
}

struct MeshFigures {
    double bfs = 0, split = 0, merge = 0, shed = 0, restore = 0;
} mesh_figures;

void BM_MeshPlainBfs(benchmark::State& state) {
    Mesh mesh;
    std::size_t n = 0;
    double total = 0;
    std::uint64_t runs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        n = plain_bfs(mesh.conduits, {0, 0});
        const double s = seconds_since(start);
        state.SetIterationTime(s);
        total += s;
        ++runs;
        benchmark::DoNotOptimize(n);
    }
    mesh_figures.bfs = total / static_cast<double>(runs);
    state.counters["tiles"] = static_cast<double>(n);
}
BENCHMARK(BM_MeshPlainBfs)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MeshSplitAndMerge(benchmark::State& state) {
    Mesh mesh;
    double split = 0, merge = 0;
    std::uint64_t runs = 0, affected = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        affected += mesh.world.remove_conduit(W, kBridge, mesh.rechecks).size();
        const double s1 = seconds_since(start);
        start = Clock::now();
        mesh.world.place_conduit(W, kBridge, mesh.rechecks);
        const double s2 = seconds_since(start);
        state.SetIterationTime(s1 + s2);
        split += s1;
        merge += s2;
        ++runs;
        state.PauseTiming();
        while (mesh.queue.pop()) {
        }
        state.ResumeTiming();
    }
    mesh_figures.split = split / static_cast<double>(runs);
    mesh_figures.merge = merge / static_cast<double>(runs);
    state.counters["split_us"] = mesh_figures.split * 1e6;
    state.counters["merge_us"] = mesh_figures.merge * 1e6;
    state.counters["cut_per_split"] = static_cast<double>(affected) / static_cast<double>(runs);
}
BENCHMARK(BM_MeshSplitAndMerge)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MeshProviderShedding(benchmark::State& state) {
    Mesh mesh;
    double shed = 0, restore = 0;
    std::uint64_t runs = 0, affected = 0;
    const TilePos p = mesh.providers[0];
    for (auto _ : state) {
        // Taking two of the four providers away leaves the mesh short: consumers are cut.
        auto start = Clock::now();
        affected += mesh.world.remove_providers(p, {{W, mesh.provider_amount}}).size();
        affected += mesh.world.remove_providers(mesh.providers[1], {{W, mesh.provider_amount}}).size();
        const double s1 = seconds_since(start);
        start = Clock::now();
        mesh.world.add_building(p, {{W, mesh.provider_amount}}, {}, mesh.rechecks);
        mesh.world.add_building(mesh.providers[1], {{W, mesh.provider_amount}}, {}, mesh.rechecks);
        const double s2 = seconds_since(start);
        state.SetIterationTime(s1 + s2);
        shed += s1;
        restore += s2;
        ++runs;
        state.PauseTiming();
        while (mesh.queue.pop()) {
        }
        state.ResumeTiming();
    }
    mesh_figures.shed = shed / static_cast<double>(runs);
    mesh_figures.restore = restore / static_cast<double>(runs);
    state.counters["shed_us"] = mesh_figures.shed * 1e6;
    state.counters["restore_us"] = mesh_figures.restore * 1e6;
    state.counters["cut_per_run"] = static_cast<double>(affected) / static_cast<double>(runs);
}
BENCHMARK(BM_MeshProviderShedding)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    using namespace quarvane;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& line = line_seconds_per_placement;
    if (line.contains(1000) && line.contains(5000)) {
        fmt::print("\nConduit line, time per placement:\n");
        for (const auto& [n, s] : line) {
            fmt::print("  {:5} tiles: {:9.1f} us  ({:.2f}x the 1,000-tile line)\n", n, s * 1e6,
                       s / line.at(1000));
        }
    }
    const auto& m = mesh_figures;
    if (m.bfs > 0 && m.split > 0) {
        fmt::print(
            "\nMesh: plain BFS {:.1f} us; split {:.1f} us ({:.2f}x BFS), merge {:.1f} us ({:.2f}x BFS); "
            "target: at most 3x\n",
            m.bfs * 1e6, m.split * 1e6, m.split / m.bfs, m.merge * 1e6, m.merge / m.bfs);
    }
    if (m.bfs > 0 && m.shed > 0) {
        fmt::print("Mesh: shedding two providers {:.1f} us ({:.2f}x BFS), adding them back {:.1f} us "
                   "({:.2f}x BFS)\n",
                   m.shed * 1e6, m.shed / m.bfs, m.restore * 1e6, m.restore / m.bfs);
    }
    return 0;
}
