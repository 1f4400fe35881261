// The tutorial's tile sets of the power step on 1,000 and 10,000 zoned tiles, in a frame with the city
// unchanged and in one after a change, and the allocations of a warm refill (the sets keep their
// storage from frame to frame).
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/game_control/tutorial_tiles.h"

#include "count_allocations.h"
#include "front_city.h"
#include "ratio_reporter.h"

namespace quarvane {
namespace {

// `tiles` zoned tiles in a square with a power network tile on every fourth row and column, so that
// most tiles find a network within reach: one with room on the west half, a full one on the east
// half. Both sets fill.
bench_city::FrontCity zoned_city(int tiles) {
    return bench_city::FrontCity([tiles](Sender<sim::InfoUpdate>& info_tx, front_state::FrontState& front) {
        const int side = bench_city::square_side(tiles);
        info_tx.must_send(sim::InfoUpdate::UtilNetworkUpdate{UtilId::Power, 0, 1000000, 10});
        info_tx.must_send(sim::InfoUpdate::UtilNetworkUpdate{UtilId::Power, 1, 10, 10});
        for (int i = 0; i < tiles; ++i) {
            const int x = i % side;
            const int y = i / side;
            front.zone_change(x, y, static_cast<ZoneType>(i % 3), false);
            if (x % 4 == 0 && y % 4 == 0)
                info_tx.must_send(
                    sim::InfoUpdate::UtilNetworkAt{{x, y}, UtilId::Power, x < side / 2 ? 0u : 1u});
        }
    });
}

void BM_TutorialTileSetsPower(benchmark::State& state) {
    const int tiles = static_cast<int>(state.range(0));
    bench_city::FrontCity city = zoned_city(tiles);
    game_control::TutorialTiles sets;
    game_control::tutorial_tile_sets(6, *city.front, sets);
    if (sets.good.empty() || sets.bad.empty()) state.SkipWithError("a set is empty");
    for (auto _ : state) {
        game_control::tutorial_tile_sets(6, *city.front, sets);
        benchmark::DoNotOptimize(sets.good.size());
    }
    // A frame with the city unchanged allocates nothing.
    const std::uint64_t before = bench_support::g_allocations.load();
    game_control::tutorial_tile_sets(6, *city.front, sets);
    state.counters["warm_allocations"] = static_cast<double>(bench_support::g_allocations.load() - before);
    state.counters["zone_tiles"] = static_cast<double>(city.front->city().zones.size());
}
BENCHMARK(BM_TutorialTileSetsPower)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The frame after the city changed: one zone tile changes its type each time, so the sets are filled
// anew from every zoned tile.
void BM_TutorialTileSetsPowerRefill(benchmark::State& state) {
    const int tiles = static_cast<int>(state.range(0));
    bench_city::FrontCity city = zoned_city(tiles);
    game_control::TutorialTiles sets;
    game_control::tutorial_tile_sets(6, *city.front, sets);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        city.front->zone_change(0, 0, flip ? ZoneType::Commercial : ZoneType::Residential, false);
        game_control::tutorial_tile_sets(6, *city.front, sets);
        benchmark::DoNotOptimize(sets.good.size());
    }
    // A warm refill allocates nothing: the sets keep their buckets.
    city.front->zone_change(0, 0, flip ? ZoneType::Residential : ZoneType::Commercial, false);
    const std::uint64_t before = bench_support::g_allocations.load();
    game_control::tutorial_tile_sets(6, *city.front, sets);
    state.counters["warm_allocations"] = static_cast<double>(bench_support::g_allocations.load() - before);
}
BENCHMARK(BM_TutorialTileSetsPowerRefill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    bench_support::print_zoned_tiles_growth(reporter, "BM_TutorialTileSetsPower",
                                            "tutorial tile sets at step 6", "(target: at most 12x)");
    bench_support::print_zoned_tiles_growth(reporter, "BM_TutorialTileSetsPowerRefill",
                                            "tutorial tile sets at step 6 refilled after a change",
                                            "(no target: the frame after a change)");
    return 0;
}
