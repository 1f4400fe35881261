// A 100 x 100 zoning drag preview on a single-player game: every frame the zoning tool queues 10,000
// ghosts through SimClient and the world frame draws them. The baseline is the zones pass over the same
// 10,000 tiles, zoned in a second game of the same world (one save loaded twice, so both draw the same
// terrain) and shown without a tool, on the same camera.
//
// The whole world frame at 1920 x 1080 costs far more than either, so each iteration draws three frames
// back to back (the plain world, the plain world with the drag, the zoned world) and the extra cost of
// the drag and of the zones is taken from the fastest of those same iterations, which a loaded machine
// disturbs least. Targets:
// - per ghost (hover, queue, draw) at most 3x the zones pass per tile;
// - no allocation per ghost once the ghost list has grown (allocations per frame counted).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "audio/sound_queue.h"
#include "audio/sound_sink.h"
#include "core/game_control/flat_handle.h"
#include "quarvane/flat/control.h"
#include "quarvane/flat/draw_queue.h"
#include "render/font_and_renderer.h"
#include "sim_client.h"
#include "tools/zoning_tool.h"
#include "ui/ui2.h"

#include "count_allocations.h"
#include "ratio_reporter.h"
#include "tests/common/temp_dir.h"

using bench_support::g_allocations;

namespace {

constexpr int kSide = 100;
constexpr double kTiles = kSide * kSide;
// At the farthest zoom this screen shows the whole square.
constexpr int kWidth = 1920, kHeight = 1080;

class NoSound : public SoundSink {
public:
    void PlaySound(const std::string&) override {}
};

// SDL's dummy video driver and a software renderer over a surface, for the UI and the games.
struct Screen {
    Screen() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_VIDEO);
        surface = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGBA32);
        context.renderer = SDL_CreateSoftwareRenderer(surface);
        ui = std::make_unique<UI2>(&context);
    }
    SDL_Surface* surface = nullptr;
    FontAndRenderer context;
    // The fixture UI beside the program: the nodes the game looks up for itself.
    std::unique_ptr<UI2> ui;
};

// A paused single-player game of a fresh world, the camera on the middle of the 100 x 100 square at the
// farthest zoom.
struct Game {
    explicit Game(Screen& screen, const std::string& save = "") {
        sim = std::make_unique<SimClient>(
            SimClient::Dirs{std::string(QUARVANE_GAME_DIR) + "/", pref.string() + "/"}, "", "", "", &screen.context,
            new SoundSenderBox{sound_sender_clone(sounds.sender)}, screen.ui.get(), false, false);
        if (save.empty()) {
            sim->MarkLoaded();
        } else {
            sim->LoadSavefile(screen.ui.get(), save);
        }
        sim->SetTimeScale(screen.ui.get(), 0);
        sim->SetZoomLevel(6);
        sim->SetCameraCenter(kSide / 2.0, kSide / 2.0);
        zoning = std::make_unique<ZoningTool>(sim.get(), &sound);
        zoning->zone_kind = 1;
    }
    ~Game() {
        zoning.reset();
        sim.reset();
        sound_sender_free(sounds.sender);
        sound_receiver_free(sounds.receiver);
    }

    // The world frame, its commands drained without rendering; answers how many there were.
    std::size_t Draw(bool zoning_tool) {
        control_update_and_draw(sim->Handle(), kWidth, kHeight, true, zoning_tool, nullptr);
        std::size_t n = 0;
        DrawCommand cmd;
        while (draw_queue_pop(control_draw_context(sim->Handle()), &cmd)) {
            draw_queue_free_command(&cmd);
            ++n;
        }
        return n;
    }
    // The drag's frame: the zoning tool's hover with the button held from (0, 0), then the frame.
    std::size_t DragFrame() {
        zoning->Hover(true, kSide - 1, kSide - 1, false);
        return Draw(true);
    }

    quarvane::test::TempDir pref_dir;
    std::filesystem::path pref = pref_dir.path();
    NoSound sound;
    // The game's own sounds go here; the queue outlives the game.
    SoundQueuePair sounds = sound_queue_new();
    std::unique_ptr<SimClient> sim;
    std::unique_ptr<ZoningTool> zoning;
};

struct Results {
    double plain_ms = 0, empty_ms = 0, drag_ms = 0, zoned_ms = 0;
    double empty_allocs = 0, drag_allocs = 0;
    std::size_t empty_commands = 0, drag_commands = 0, zoned_commands = 0;
} g_results;

double Fastest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// A fresh world saved once at `path`, so that two games can load the same seed.
void SaveWorld(Screen& screen, const std::string& path) {
    {
        Game maker(screen);
        quarvane::game_control::from_flat(maker.sim->Handle()).save_game(path);
    } // freeing the game waits for the save to be written
}

void BM_DragAgainstZones(benchmark::State& state) {
    static Screen* screen = new Screen();
    const quarvane::test::TempDir saves;
    const std::string save = saves.file("world.json.gz");
    SaveWorld(*screen, save);
    Game plain(*screen, save);
    Game zoned(*screen, save);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            zoned.sim->SetZone(x, y, 1);
    plain.zoning->MouseDown(0, 0);
    // Warm: every list sized, every image registered.
    for (int i = 0; i < 2; ++i) {
        g_results.empty_commands = plain.Draw(false);
        g_results.drag_commands = plain.DragFrame();
        g_results.zoned_commands = zoned.Draw(false);
    }
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The plain world without a tool, with the zoning tool current but no ghost (the mouse over the UI),
    // with the drag; the zoned world without a tool.
    std::vector<double> plain_frames, empty, drag, zones;
    std::uint64_t empty_allocs = 0, drag_allocs = 0;
    for (auto _ : state) {
        const auto tb = Clock::now();
        benchmark::DoNotOptimize(plain.Draw(false));
        const auto t0 = Clock::now();
        std::uint64_t a0 = g_allocations.load();
        benchmark::DoNotOptimize(plain.Draw(true));
        const auto t1 = Clock::now();
        std::uint64_t a1 = g_allocations.load();
        benchmark::DoNotOptimize(plain.DragFrame());
        const auto t2 = Clock::now();
        std::uint64_t a2 = g_allocations.load();
        benchmark::DoNotOptimize(zoned.Draw(false));
        const auto t3 = Clock::now();
        plain_frames.push_back(ms(t0 - tb));
        empty.push_back(ms(t1 - t0));
        drag.push_back(ms(t2 - t1));
        zones.push_back(ms(t3 - t2));
        empty_allocs += a1 - a0;
        drag_allocs += a2 - a1;
    }
    const double n = static_cast<double>(empty.size());
    g_results.plain_ms = Fastest(plain_frames);
    g_results.empty_ms = Fastest(empty);
    g_results.drag_ms = Fastest(drag);
    g_results.zoned_ms = Fastest(zones);
    g_results.empty_allocs = static_cast<double>(empty_allocs) / n;
    g_results.drag_allocs = static_cast<double>(drag_allocs) / n;
    state.counters["empty ms"] = g_results.empty_ms;
    state.counters["drag ms"] = g_results.drag_ms;
    state.counters["zoned ms"] = g_results.zoned_ms;
    state.counters["drag allocs"] = g_results.drag_allocs;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("drag_100x100_against_zones", BM_DragAgainstZones)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(150);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const Results& r = g_results;
    if (r.plain_ms <= 0) return 0;
    fmt::print(
        "\nfastest frame: {:.2f} ms plain ({} commands), {:.2f} ms with the zoning tool, {:.2f} ms dragging "
        "({}), {:.2f} ms zoned ({})\n",
        r.plain_ms, r.empty_commands, r.empty_ms, r.drag_ms, r.drag_commands, r.zoned_ms, r.zoned_commands);
    const double per_ghost = (r.drag_ms - r.empty_ms) / kTiles * 1e6;
    const double per_zone_tile = (r.zoned_ms - r.plain_ms) / kTiles * 1e6;
    fmt::print("per ghost (hover, queue, draw): {:.1f} ns; zones pass per tile: {:.1f} ns\n", per_ghost,
               per_zone_tile);
    if (per_zone_tile > 0) {
        const double ratio = per_ghost / per_zone_tile;
        fmt::print("ghost vs zones pass per tile: {:.2f}x (target: at most 3x) {}\n", ratio,
                   ratio <= 3.0 ? "met" : "MISSED");
    }
    const double per_ghost_allocs = (r.drag_allocs - r.empty_allocs) / kTiles;
    fmt::print("allocations per frame: {:.2f} dragging, {:.2f} empty; {:.5f} per ghost (target: none) {}\n",
               r.drag_allocs, r.empty_allocs, per_ghost_allocs, per_ghost_allocs <= 0.0 ? "met" : "MISSED");
    return 0;
}
