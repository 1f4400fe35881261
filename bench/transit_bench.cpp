// Explorations on a 512 x 512 city: a road every 6th row and column, wider avenues every 48th,
// about 3,000 buildings and 10,000 stored paths. A textbook Dijkstra over the same road graph and
// budget, measured in the same run, is the baseline the budget-only search is compared with.

#include "core/transit/explore.h"
#include "core/transit/transit_world.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <queue>
#include <random>
#include <string>
#include <vector>

// The replaced global operators pair malloc with free; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Allocation accounting: counts and live bytes, with a resettable peak.
namespace {
// Counts each successful allocation made through the replaced operator new forms below; measure()
// takes differences of it around its timed loop.
std::atomic<uint64_t> g_allocations{0};
// Live bytes are counted by malloc_usable_size, not by the size requested, so note_alloc and
// note_free add and subtract the same amount for each block and the total returns to its start
// once every block is freed.
std::atomic<int64_t> g_live_bytes{0};
// Only ever raised by note_alloc; measure() lowers it to the current live total before each
// benchmark so it acts as a resettable high-water mark.
std::atomic<int64_t> g_peak_bytes{0};

// fetch_add returns the total before the addition, so the block's size is added again to get the
// new live total. The compare-exchange loop then raises the peak only while that total exceeds it;
// on failure compare_exchange_weak reloads `peak`, so a concurrent higher peak ends the loop.
void note_alloc(void* p) {
    if (p == nullptr) return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const int64_t live = g_live_bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                         static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_peak_bytes.load();
    while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
    }
}
// A null pointer is skipped, as in note_alloc, so deleting null leaves the counters untouched.
void note_free(void* p) {
    if (p != nullptr) g_live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}
} // namespace

void* operator new(std::size_t n) {
    // A zero-byte request is made a one-byte request, because malloc(0) may return null and this
    // operator would then throw instead of returning a distinct pointer.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
// Array allocations go through the scalar form, so they are counted once, in the same way.
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: for n =
    // 40 and alignment 32, (40 + 31) & ~31 gives 64.
    void* p = std::aligned_alloc(static_cast<std::size_t>(a),
                                 (n + static_cast<std::size_t>(a) - 1) & ~(static_cast<std::size_t>(a) - 1));
    if (p == nullptr) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
// Every delete form below forwards here, so each release is subtracted from the live bytes exactly
// once before the block goes back to free.
void operator delete(void* p) noexcept {
    note_free(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    operator delete(p);
}

namespace quarvane {
namespace {

using M = TransitMode;
constexpr int32_t kSize = 512;

// Multiples of 48 are also multiples of 6, so every avenue coordinate is a road coordinate as well
// and the avenue lot replaces the road lot on those lines.
bool is_avenue(int32_t c) {
    return c % 48 == 0;
}
// With kSize 512 the road coordinates run 0, 6, ... 510, giving 86 road rows and 86 road columns.
bool is_road(int32_t c) {
    return c % 6 == 0;
}

std::vector<std::string> all_open_grid(int w) {
    return gen_conn_all_open(Footprint{static_cast<uint8_t>(w), static_cast<uint8_t>(w)});
}

std::shared_ptr<const TransitLotProto> make_lot(Footprint fp, std::vector<TransitLotThru> thru,
                                                std::vector<TransitLotTransfer> transfers = {}) {
    return std::make_shared<const TransitLotProto>(transit_lot_proto_from_def(
        fp, std::string("bench"), TransitLotDef{std::move(thru), std::move(transfers)}));
}

// The city is built once and shared by every benchmark and by the interleaved ratios in main, so
// all searches run over the same world.
struct City {
    TransitWorld world{[](const TransitInfoUpdate&) {}};
    std::vector<TilePos> building_anchors;
    std::vector<TilePos> road_tiles;
    // The baseline reads this flat array instead of the world, so it must match the car lane the
    // world stores for each tile.
    std::vector<uint16_t> car_cost;  // per tile, 0 when no car lane: the baseline's flat graph
    std::vector<uint32_t> car_limit; // per tile
    size_t stored_paths = 0;

    City() {
        // Both lot kinds carry cars, buses and trucks with a lane limit (400 here, 1000 on
        // avenues) and walking and pushcarts with none.
        const auto road = make_lot(
            {1, 1},
            {TransitLotThru{{M::GroundCar, M::GroundBus, M::GroundTruck}, all_open_grid(1), 1.0, 400},
             TransitLotThru{{M::GroundWalk, M::GroundPushcart}, all_open_grid(1), 1.0, std::nullopt}});
        const auto avenue = make_lot(
            {1, 1},
            {TransitLotThru{{M::GroundCar, M::GroundBus, M::GroundTruck}, all_open_grid(1), 2.0, 1000},
             TransitLotThru{{M::GroundWalk, M::GroundPushcart}, all_open_grid(1), 1.0, std::nullopt}});
        car_cost.assign(size_t{kSize} * kSize, 0);
        car_limit.assign(size_t{kSize} * kSize, 0);
        // A tile gets a lot when its column or its row is a road line; (48, 6) lies on an avenue
        // column, so it gets the avenue lot.
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                if (!is_road(x) && !is_road(y)) continue;
                const bool av = is_avenue(x) || is_avenue(y);
                world.place_lot(make_placed_lot(av ? avenue : road, TilePos{x, y}, 0));
                road_tiles.push_back(TilePos{x, y});
                // The car lane's cost and limit are read back from the tile the world built, not
                // recomputed, so the baseline uses the world's own values; the limit is
                // dereferenced because both lot kinds set one for cars.
                const auto& rec = world.aboveground_layer().tile_at(x, y).tile->thru.at(M::GroundCar);
                car_cost[size_t(y) * kSize + size_t(x)] = rec.time_cost;
                car_limit[size_t(y) * kSize + size_t(x)] = *rec.limit;
            }
        }
        // Buildings in the 5 x 5 blocks between roads, 1 x 1 to 2 x 2, with parking and loading.
        std::vector<std::shared_ptr<const TransitLotProto>> kinds;
        // For w = 1 the transfer points are {"X"}, for w = 2 {"XX", "XX"}: a mark on every tile of
        // the footprint.
        for (int w = 1; w <= 2; ++w) {
            std::string marks(static_cast<size_t>(w), 'X');
            std::vector<std::string> points(static_cast<size_t>(w), marks);
            kinds.push_back(make_lot(
                {static_cast<uint8_t>(w), static_cast<uint8_t>(w)},
                {TransitLotThru{{M::GroundWalk, M::GroundPushcart}, all_open_grid(w), 1.0, std::nullopt},
                 TransitLotThru{{M::GroundCar, M::GroundTruck}, all_open_grid(w), 0.5, std::nullopt}},
                {TransitLotTransfer{{M::GroundWalk, M::GroundCar}, points, 50},
                 TransitLotTransfer{{M::GroundPushcart, M::GroundTruck}, points, 50}}));
        }
        // A fixed seed makes the buildings and the stored paths the same on every run.
        std::mt19937 rng(7);
        // Blocks start at every 6th coordinate up to 504, whose far road at 510 still lies on the
        // map; that is 85 x 85 blocks, and with about a third skipped the 3,000 cap is expected to
        // end the loops early.
        for (int32_t by = 0; by + 6 < kSize && building_anchors.size() < 3000; by += 6) {
            for (int32_t bx = 0; bx + 6 < kSize && building_anchors.size() < 3000; bx += 6) {
                if ((rng() % 3) == 0) continue;
                const int k = static_cast<int>(rng() % 2);
                // The anchor is 1 to 3 tiles into the block, past the road at bx and by; the
                // rotation is drawn as one of four values.
                const TilePos anchor{bx + 1 + static_cast<int32_t>(rng() % 3),
                                     by + 1 + static_cast<int32_t>(rng() % 3)};
                world.place_lot(
                    make_placed_lot(kinds[static_cast<size_t>(k)], anchor, static_cast<uint8_t>(rng() % 4)));
                building_anchors.push_back(anchor);
            }
        }
        // Stored paths: car trips of up to 10 blocks each way along the grid, one turn each.
        auto near = [&](int32_t c) {
            // Moves a road coordinate by -10 to +10 blocks of 6 tiles and clamps it to the last
            // block start, 504; for c = 30 and an offset of -10, 30 - 60 = -30 is clamped to 0.
            return std::clamp(c + (static_cast<int32_t>(rng() % 21) - 10) * 6, 0, 84 * 6);
        };
        for (int i = 0; i < 10000; ++i) {
            // Both ends are multiples of 6, so the path runs along road row y0 and then along road
            // column x1.
            const int32_t x0 = static_cast<int32_t>(rng() % 85) * 6;
            const int32_t y0 = static_cast<int32_t>(rng() % 85) * 6;
            const int32_t x1 = near(x0);
            const int32_t y1 = near(y0);
            std::vector<PathStep> steps;
            // The first leg covers row y0 from x0 up to but not including x1, the second column x1
            // from y0 up to but not including y1, and the final step adds the end tile: (0, 0) to
            // (12, 6) gives 12 + 6 + 1 = 19 steps.
            for (int32_t x = x0; x != x1; x += x1 > x0 ? 1 : -1)
                steps.push_back(PathStep{x, y0, M::GroundCar});
            for (int32_t y = y0; y != y1; y += y1 > y0 ? 1 : -1)
                steps.push_back(PathStep{x1, y, M::GroundCar});
            steps.push_back(PathStep{x1, y1, M::GroundCar});
            world.store_path(Path::from_steps(std::move(steps), 1), 1);
        }
        stored_paths = world.paths_storage().stored_count();
    }
};

// The static city is built on the first call; main makes that call before any benchmark runs, so
// construction lies outside every timing and allocation count.
City& city() {
    static City c;
    return c;
}

// Textbook Dijkstra over the car lanes of the road grid: flat arrays, a binary heap, the same
// budget, the same step cost (leaving plus entering) and the same full-lane refusal.
struct Baseline {
    // Budget left on arrival at each tile; 0 marks a tile not reached.
    std::vector<uint32_t> best;
    // std heap functions build a max-heap on the pair, so the entry with the most budget left,
    // that is the least spent, comes out first, as Dijkstra needs.
    std::vector<std::pair<uint32_t, uint32_t>> heap; // (budget left, tile index)
    std::vector<int32_t> load;

    // A baseline that refuses the lanes the city's recorded car load has filled, as the searches do.
    static Baseline loaded_from(const City& c) {
        Baseline base;
        base.load.assign(c.car_cost.size(), 0);
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x) {
                if (const TileUsage* u = c.world.usage_at(x, y))
                    base.load[size_t(y) * kSize + size_t(x)] = u->group(1);
            }
        }
        return base;
    }

    // Answers the number of tiles expanded, which measure() counts as explored states.
    size_t run(const City& c, TilePos start, uint32_t budget) {
        best.assign(c.car_cost.size(), 0);
        std::vector<uint8_t> done(c.car_cost.size(), 0);
        heap.clear();
        heap.emplace_back(budget, static_cast<uint32_t>(start.y * kSize + start.x));
        best[heap.back().second] = budget;
        size_t expanded = 0;
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end());
            const auto [b, idx] = heap.back();
            heap.pop_back();
            // Stale heap entries, for tiles already done or since reached with more budget left,
            // are dropped here rather than removed from the heap when improved.
            if (done[idx] || b < best[idx]) continue;
            done[idx] = 1;
            ++expanded;
            const int32_t x = static_cast<int32_t>(idx % kSize);
            const int32_t y = static_cast<int32_t>(idx / kSize);
            const int32_t dx[4] = {-1, 0, 1, 0};
            const int32_t dy[4] = {0, -1, 0, 1};
            for (int d = 0; d < 4; ++d) {
                const int32_t nx = x + dx[d];
                const int32_t ny = y + dy[d];
                if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize) continue;
                const auto n = static_cast<uint32_t>(ny * kSize + nx);
                // The widening to int64_t lets the signed load be compared with the unsigned limit
                // without a negative load turning into a huge value.
                if (c.car_cost[n] == 0 || int64_t{load[n]} >= c.car_limit[n]) continue;
                // A step costs the current tile's cost plus the neighbour's: with costs 3 and 5
                // and 100 left, the neighbour is offered 92.
                const uint32_t cost = uint32_t{c.car_cost[idx]} + c.car_cost[n];
                // Testing cost > b first keeps b - cost from wrapping below zero; a neighbour is
                // queued only when this strictly improves on its best.
                if (cost > b || done[n] || best[n] >= b - cost) continue;
                best[n] = b - cost;
                heap.emplace_back(b - cost, n);
                std::push_heap(heap.begin(), heap.end());
            }
        }
        return expanded;
    }
};

struct Figures {
    double ns_per_state = 0;
    double states_per_search = 0;
    double allocations_per_search = 0;
    double peak_bytes = 0;
};
// Keyed by benchmark name; the map keeps names sorted, so main prints the table in alphabetical
// order.
std::map<std::string, Figures> g_figures;

// Runs `search` (returning explored states) in the benchmark loop and records per-search figures.
void measure(benchmark::State& state, const std::string& name, const std::function<size_t()>& search,
             int warm = 1) {
    // The peak covers the warm-up, so that the memory a reused scratch keeps is counted.
    g_peak_bytes.store(g_live_bytes.load());
    // The peak is reported relative to this live total, so memory held before the benchmark, such
    // as the city, is not counted.
    const int64_t live_before = g_live_bytes.load();
    for (int k = 0; k < warm; ++k)
        search(); // warm the scratch
    uint64_t states = 0;
    uint64_t searches = 0;
    // Allocations are counted from here, after the warm-up, so only the timed searches'
    // allocations are divided per search.
    const uint64_t allocs_before = g_allocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        states += search();
        ++searches;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    Figures f;
    // The time spans the whole loop, framework overhead included; when no states were explored the
    // figure is 0 rather than a division by zero.
    f.ns_per_state = states != 0 ? ns / static_cast<double>(states) : 0;
    f.states_per_search = static_cast<double>(states) / static_cast<double>(searches);
    f.allocations_per_search =
        static_cast<double>(g_allocations.load() - allocs_before) / static_cast<double>(searches);
    f.peak_bytes = static_cast<double>(g_peak_bytes.load() - live_before);
    g_figures[name] = f;
    state.counters["states/s"] = benchmark::Counter(static_cast<double>(states), benchmark::Counter::kIsRate);
    state.counters["states/search"] = f.states_per_search;
    state.counters["allocs/search"] = f.allocations_per_search;
    state.counters["peak_bytes"] = f.peak_bytes;
}

// Sums the sizes of every per-slot set in the scratch's visited list, as left by the last search.
size_t explored_states(const BudgetOnlyScratch& s) {
    size_t n = 0;
    for (const auto& v : s.visited)
        n += v.size();
    return n;
}

// 37 and 53 are both coprime with 80, so over any 80 consecutive values of i every one of the 80
// block columns and rows is used once; i = 1 gives block (228, 324) and anchor (232, 329).
TilePos hypo_anchor(size_t i) {
    // Free land next to a road, varying over the map.
    const int32_t bx = static_cast<int32_t>((i * 37) % 80) * 6 + 6;
    const int32_t by = static_cast<int32_t>((i * 53) % 80) * 6 + 6;
    return TilePos{bx + 4, by + 5};
}

void BM_Baseline(benchmark::State& state) {
    City& c = city();
    Baseline base = Baseline::loaded_from(c);
    size_t i = 0;
    measure(state, "baseline", [&] {
        const TilePos a = hypo_anchor(i++);
        // Subtracting (4, 5) takes the anchor back to its block's corner, a road crossing, where
        // the baseline search begins.
        return base.run(c, TilePos{a.x - 4, a.y - 5}, kExploreBudget);
    });
}

// The 80 warm-up searches run one full cycle of hypo_anchor, so the scratch has grown for every
// anchor before timing starts.
void BM_BudgetOnly(benchmark::State& state, SurveyMarketType type) {
    City& c = city();
    BudgetOnlyScratch scratch;
    auto proto = std::make_shared<const TransitLotProto>(TransitLotProto::empty());
    size_t i = 0;
    const ModeSet modes = survey_market_modes(type);
    measure(
        state, type == SurveyMarketType::Passenger ? "budget-only passenger" : "budget-only freight",
        [&] {
            const PlacedLot hypo{proto, hypo_anchor(i++), 0};
            explore_hypothetical_budget_only(c.world, scratch, hypo, kExploreBudget, modes);
            return explored_states(scratch);
        },
        80);
}

// Full searches count the nodes they make as their states. With a scratch reused from search to
// search, as the surveys run them, and once with a scratch of its own per search.
void BM_Full(benchmark::State& state, SurveyMarketType type, bool reused) {
    City& c = city();
    FullExploreScratch scratch;
    auto proto = std::make_shared<const TransitLotProto>(TransitLotProto::empty());
    size_t i = 0;
    const ModeSet modes = survey_market_modes(type);
    std::string name = type == SurveyMarketType::Passenger ? "full passenger" : "full freight";
    if (!reused) name += " cold";
    measure(
        state, name,
        [&] {
            const PlacedLot hypo{proto, hypo_anchor(i++), 0};
            if (!reused)
                return explore_hypothetical_full(c.world, {}, hypo, kExploreBudget, modes).node_count();
            return explore_hypothetical_full(c.world, scratch, {}, hypo, kExploreBudget, modes)->node_count();
        },
        reused ? 10 : 1);
}

void BM_Roots(benchmark::State& state) {
    City& c = city();
    BudgetOnlyScratch scratch;
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<TilePos> roots;
    for (size_t k = 0; k < n; ++k)
        roots.push_back(c.building_anchors[(k * 997) % c.building_anchors.size()]);
    measure(state, "roots x" + std::to_string(n), [&] {
        explore_budget_only_from_roots(c.world, scratch, roots, kExploreBudget);
        return explored_states(scratch);
    });
}

// The ratio of ns per explored state of a search to the baseline's, with the two run alternately so
// that a change of the machine's load affects both alike.
double interleaved_ratio(const std::function<size_t(size_t)>& search, int rounds) {
    City& c = city();
    Baseline base = Baseline::loaded_from(c);
    double base_ns = 0, base_states = 0, ns = 0, states = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto i = static_cast<size_t>(r);
        const TilePos a = hypo_anchor(i);
        auto t0 = std::chrono::steady_clock::now();
        // Both searches use the same i, so each round compares them on the same part of the map.
        base_states += static_cast<double>(base.run(c, TilePos{a.x - 4, a.y - 5}, kExploreBudget));
        auto t1 = std::chrono::steady_clock::now();
        states += static_cast<double>(search(i));
        auto t2 = std::chrono::steady_clock::now();
        base_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    return (ns / states) / (base_ns / base_states);
}

BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BudgetOnly, passenger, SurveyMarketType::Passenger)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BudgetOnly, freight, SurveyMarketType::Freight)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Full, passenger, SurveyMarketType::Passenger, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Full, freight, SurveyMarketType::Freight, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Full, passenger_cold, SurveyMarketType::Passenger, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Roots)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Building the city here keeps its construction out of the first benchmark's time and
    // allocation counts.
    const auto& c = quarvane::city();
    std::printf("city: %zu road tiles, %zu buildings, %zu stored paths\n", c.road_tiles.size(),
                c.building_anchors.size(), c.stored_paths);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    using quarvane::g_figures;
    std::printf("\n%-24s %12s %14s %14s %14s %10s\n", "search", "ns/state", "states/search", "allocs/search",
                "peak bytes", "vs base");
    const auto base = g_figures.find("baseline");
    for (const auto& [name, f] : g_figures) {
        // With the baseline filtered out of the run or reporting no time per state, the ratio
        // column shows 0.
        const double ratio = base != g_figures.end() && base->second.ns_per_state > 0
                                 ? f.ns_per_state / base->second.ns_per_state
                                 : 0;
        std::printf("%-24s %12.1f %14.0f %14.2f %14.0f %9.2fx\n", name.c_str(), f.ns_per_state,
                    f.states_per_search, f.allocations_per_search, f.peak_bytes, ratio);
    }
    // Ratios from alternating runs, after a warm-up of the scratch.
    quarvane::BudgetOnlyScratch scratch;
    auto proto = std::make_shared<const quarvane::TransitLotProto>(quarvane::TransitLotProto::empty());
    for (auto type : {quarvane::SurveyMarketType::Passenger, quarvane::SurveyMarketType::Freight}) {
        const auto modes = quarvane::survey_market_modes(type);
        auto search = [&](size_t i) {
            const quarvane::PlacedLot hypo{proto, quarvane::hypo_anchor(i), 0};
            quarvane::explore_hypothetical_budget_only(c.world, scratch, hypo, quarvane::kExploreBudget,
                                                       modes);
            return quarvane::explored_states(scratch);
        };
        for (size_t i = 0; i < 80; ++i)
            search(i);
        const double ratio = quarvane::interleaved_ratio(search, 80);
        const char* name = type == quarvane::SurveyMarketType::Passenger ? "passenger" : "freight";
        const auto it = g_figures.find(std::string("budget-only ") + name);
        // -1 marks a budget-only benchmark that was filtered out of this run; the target compares
        // the per-search average with exactly 0.
        const double allocs = it != g_figures.end() ? it->second.allocations_per_search : -1;
        std::printf("budget-only %s per explored state: %.2fx the baseline, interleaved (target <= 2x): %s; "
                    "allocations per warm search: %.2f (target 0): %s\n",
                    name, ratio, ratio <= 2.0 ? "met" : "NOT met", allocs, allocs == 0 ? "met" : "NOT met");
    }
    // The full search against the same baseline, per node it makes (no target: it keeps a node per
    // arrival and builds paths, which the baseline does not).
    quarvane::FullExploreScratch full_scratch;
    // Shares full_scratch across calls, like the reused full benchmark, and is warmed with 10
    // searches before 20 interleaved rounds.
    auto full = [&](size_t i) {
        const quarvane::PlacedLot hypo{proto, quarvane::hypo_anchor(i), 0};
        return quarvane::explore_hypothetical_full(
                   c.world, full_scratch, {}, hypo, quarvane::kExploreBudget,
                   quarvane::survey_market_modes(quarvane::SurveyMarketType::Passenger))
            ->node_count();
    };
    for (size_t i = 0; i < 10; ++i)
        full(i);
    const double full_ratio = quarvane::interleaved_ratio(full, 20);
    const auto full_it = g_figures.find("full passenger");
    std::printf(
        "full passenger per node: %.2fx the baseline per explored state, interleaved; allocations per "
        "warm search: %.2f\n",
        full_ratio, full_it != g_figures.end() ? full_it->second.allocations_per_search : -1.0);
    return 0;
}
