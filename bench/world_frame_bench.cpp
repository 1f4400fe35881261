// One world frame of a grown 256 x 256 city at 1920 x 1080: zoom levels 0, 3 and 6 (6 shows the whole
// city), the surface and the underground view, each overlay. Printed per pass: fill time, commands and
// visible tiles. Targets:
// - the fill per visible tile of a surface frame at most 5x one uncached Terrain::biome_at measured
//   in the same run;
// - level 6 per tile within 1.5x of level 3;
// - no heap allocation in a frame after the first at the same view.
#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/world_view/world_frame.h"
#include "tests/world_view/grown_city.h"

// The replaced global operators pair malloc with free; GCC cannot see that through inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::uint64_t> g_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace quarvane::world_view {
namespace {

using testing::FrameCity;

struct Result {
    double ns_per_pass = 0;
    double commands = 0;
    double tiles = 0;
    double allocations = 0;
};
std::map<std::string, Result> g_results;
double g_biome_ns = 0;

FrameCity& city() {
    static FrameCity* c = [] {
        auto* made = new FrameCity();
        testing::grow_city(*made, 256);
        made->camera.set_center(128, 128);
        return made;
    }();
    return *c;
}

// Counts the tiles a pass visits.
class CountingSampler final : public Sampler {
public:
    void draw(std::int32_t, std::int32_t, std::vector<DrawItem>&) override { ++calls; }
    std::uint64_t calls = 0;
};

double visible_tiles(FrameCity& c) {
    CountingSampler s;
    draw_world(PassInputs{c.camera, c.queue, c.texts, c.sets()}, s, c.sets().max_above_height(),
               c.sets().max_under_height(), true);
    while (c.queue.pop()) {
    }
    return static_cast<double>(s.calls);
}

std::string overlay_name(int overlay) {
    static const char* const kNames[] = {"traffic", "rechecks", "water", "sewer",     "power", "pollution",
                                         "fire",    "health",   "crime", "education", "none"};
    return kNames[overlay];
}

std::string frame_name(int zoom, bool surface, int overlay);

void BM_Frame(benchmark::State& state, int zoom, bool surface, int overlay) {
    FrameCity& c = city();
    c.camera.set_zoom_level(static_cast<std::int8_t>(zoom));
    c.camera.set_screen_size(1920, 1080);
    const double tiles = visible_tiles(c);
    const Instant start{std::chrono::hours(1)};
    FrameState frame_state(start);
    frame_state.overlay = static_cast<OverlayKind>(overlay);
    const FrameWorld world{c.camera, c.queue, c.texts, c.sets(), c.terrain(), c.seed(), c.front()};
    FrameRequest request;
    request.width = 1920;
    request.height = 1080;
    request.surface = surface;
    request.utility = surface ? std::nullopt : std::optional<UtilId>(UtilId::Water);
    request.now = start;
    const auto drain = [&] {
        std::size_t n = 0;
        while (c.queue.pop())
            ++n;
        return n;
    };
    draw_world_frame(world, frame_state, {}, request); // the first frame sizes every list
    drain();
    std::uint64_t frames = 0, commands = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        request.now += std::chrono::milliseconds(16);
        draw_world_frame(world, frame_state, {}, request);
        state.PauseTiming();
        commands += c.queue.size();
        drain();
        state.ResumeTiming();
        ++frames;
    }
    Result r;
    r.allocations = static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
    r.commands = static_cast<double>(commands) / static_cast<double>(frames);
    r.tiles = tiles;
    state.counters["tiles"] = tiles;
    state.counters["commands"] = r.commands;
    state.counters["allocs"] = r.allocations;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames * static_cast<std::uint64_t>(tiles)));
    g_results[frame_name(zoom, surface, overlay)] = r;
}

// biome_at with its caches cold: every iteration a window of tiles it has not seen.
void BM_BiomeUncached(benchmark::State& state) {
    FrameCity& c = city();
    WorldSeed seed(FrameCity::kSeed);
    std::int32_t origin = 1 << 20;
    constexpr int kWindow = 64;
    for (auto _ : state) {
        std::size_t sink = 0;
        for (int y = 0; y < kWindow; ++y)
            for (int x = 0; x < kWindow; ++x)
                sink += c.terrain().biome_at(seed, origin + x, y);
        origin += kWindow * 4;
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * kWindow * kWindow);
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.benchmark_name();
            for (auto& [key, r] : g_results) {
                if (name == key || name.starts_with(key + "/"))
                    r.ns_per_pass = run.GetAdjustedCPUTime() * 1e6; // CPU time, as items_per_second; reported in ms
            }
            if (name == "BM_BiomeUncached") {
                const auto ips = run.counters.find("items_per_second");
                if (ips != run.counters.end() && ips->second.value > 0) g_biome_ns = 1e9 / ips->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string frame_name(int zoom, bool surface, int overlay) {
    return fmt::format("frame/zoom{}/{}/{}", zoom, surface ? "surface" : "underground",
                       overlay_name(overlay));
}

} // namespace
} // namespace quarvane::world_view

int main(int argc, char** argv) {
    using namespace quarvane::world_view;
    benchmark::RegisterBenchmark("BM_BiomeUncached", BM_BiomeUncached);
    for (const int zoom : {0, 3, 6})
        for (const bool surface : {true, false})
            for (int overlay = 0; overlay <= 10; ++overlay)
                benchmark::RegisterBenchmark(frame_name(zoom, surface, overlay).c_str(), BM_Frame, zoom,
                                             surface, overlay)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(0.2);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    fmt::print("\n{:<40} {:>10} {:>10} {:>8} {:>10} {:>8}\n", "pass", "fill ms", "commands", "tiles",
               "ns/tile", "allocs");
    double worst_allocs = 0;
    for (const auto& [name, r] : g_results) {
        if (r.ns_per_pass <= 0) continue;
        fmt::print("{:<40} {:>10.2f} {:>10.0f} {:>8.0f} {:>10.1f} {:>8.2f}\n", name, r.ns_per_pass / 1e6,
                   r.commands, r.tiles, r.ns_per_pass / r.tiles, r.allocations);
        worst_allocs = std::max(worst_allocs, r.allocations);
    }
    const auto per_tile = [](const std::string& name) {
        const auto it = g_results.find(name);
        return it == g_results.end() || it->second.ns_per_pass <= 0
                   ? 0.0
                   : it->second.ns_per_pass / it->second.tiles;
    };
    fmt::print("\n");
    if (g_biome_ns > 0) {
        double worst = 0;
        for (const int zoom : {0, 3, 6})
            worst = std::max(worst, per_tile(frame_name(zoom, true, 10)));
        const double r = worst / g_biome_ns;
        fmt::print(
            "surface frame per visible tile vs one uncached biome_at ({:.1f} ns): worst {:.1f} ns, {:.2f}x "
            "(target: at most 5x) {}\n",
            g_biome_ns, worst, r, r <= 5.0 ? "met" : "MISSED");
    }
    for (const bool surface : {true, false}) {
        const double a = per_tile(frame_name(6, surface, 10)), b = per_tile(frame_name(3, surface, 10));
        if (a > 0 && b > 0)
            fmt::print("{} frame, level 6 vs level 3 per tile: {:.2f}x (target: at most 1.5x) {}\n",
                       surface ? "surface" : "underground", a / b, a / b <= 1.5 ? "met" : "MISSED");
    }
    fmt::print("allocations per frame after the first, worst view: {:.2f} (target: 0) {}\n", worst_allocs,
               worst_allocs == 0 ? "met" : "MISSED");
    return 0;
}
