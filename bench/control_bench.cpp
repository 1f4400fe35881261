// The game's per-frame step with nothing waiting, on a city of 20,000 simulation-placed buildings
// against one of 100. Target: the large city's step within 2x the small one's, measured in the same
// run. The game runs on the repository's prototypes behind a stand-in simulation thread that only
// holds its channels, so nothing arrives while the step is measured.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/base/thread.h"
#include "core/game_control/game_control.h"
#include "core/protos/load_protos.h"
#include "core/ui/ui_defs.h"
#include "core/ui/ui_state.h"

#include "count_allocations.h"
#include "ratio_reporter.h"

using bench_support::g_allocations;

namespace quarvane::game_control {
namespace {

std::string button(const std::string& name, int x) {
    return fmt::format(
        "\"{}\": SimpleButton(default: (area: (x_axis: (from: (frac: 0.0, px: {}), dist: (frac: 0.0, "
        "px: 100)), y_axis: (from: (frac: 0.0, px: 0), dist: (frac: 0.0, px: 50))))),\n",
        name, x);
}

std::unique_ptr<UiState> make_ui() {
    std::string text = "{\n";
    int x = 0;
    for (const char* name : {"miscs - time=0", "miscs - time=1", "miscs - time=3", "miscs - time=10",
                             "loading screen - panel", "tutorial - text", "tutorial - quit"})
        text += button(name, x += 100);
    auto defs = parse_ui_def_text(text + "}");
    if (!defs) {
        std::fprintf(stderr, "bad definitions: %s\n", defs.error().to_string().c_str());
        std::exit(1);
    }
    return std::make_unique<UiState>(*defs);
}

// A game whose simulation stand-in hands its output sender to the city builder.
struct City {
    explicit City(int buildings) : ui(make_ui()) {
        auto outputs = std::make_shared<std::optional<Sender<sim::SimOutputMsg>>>();
        StartOptions options;
        options.base_path = std::string(QUARVANE_SOURCE_DIR) + "/assets";
        options.pref_dir = "/nonexistent";
        options.play_sound = [](const char*) {};
        options.launch_sim = [outputs](const std::filesystem::path& dir, std::vector<std::uint8_t>,
                                       Receiver<sim::SimControlMsg> control, Sender<sim::SimOutputMsg> output,
                                       Sender<sim::InfoUpdate> info, bool main_menu, sim::Duration) {
            auto protos = std::make_shared<const AllProtos>(load_protos(dir.string(), main_menu));
            outputs->emplace(output.clone());
            auto thread = spawn_thread(
                [control = std::move(control), output = std::move(output), info = std::move(info)]() mutable {
                    while (control.recv()) {
                    }
                });
            return std::pair{AllProtosRef(std::move(protos)), std::move(thread)};
        };
        auto started = GameControl::start(std::move(options), *ui);
        if (!started) {
            std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
            std::exit(1);
        }
        game = std::move(*started);
        game->mark_loaded();
        const BldgProtoRef cottage = game->protos()->find("residential/cottage.bldg.json");
        if (!cottage) {
            std::fprintf(stderr, "no cottage prototype\n");
            std::exit(1);
        }
        const int side = 200;
        for (int i = 0; i < buildings; ++i) {
            (*outputs)->must_send(
                sim::SimOutputMsg::PlaceBuilding{cottage, TilePos{i % side, i / side}, 0, true, false});
        }
        outputs->reset();
        game->step(*ui);
        placed = game->front().revenues();
    }

    std::unique_ptr<UiState> ui;
    std::unique_ptr<GameControl> game;
    std::int64_t placed = 0;
};

void BM_StepIdle(benchmark::State& state) {
    City city(static_cast<int>(state.range(0)));
    city.game->step(*city.ui);
    std::uint64_t steps = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        city.game->step(*city.ui);
        ++steps;
    }
    state.counters["allocs_per_step"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(steps == 0 ? 1 : steps);
    state.counters["revenues"] = static_cast<double>(city.placed);
}
BENCHMARK(BM_StepIdle)->Arg(100)->Arg(20000);

} // namespace
} // namespace quarvane::game_control

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench_support::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double small = reporter.time("BM_StepIdle/100");
    const double large = reporter.time("BM_StepIdle/20000");
    if (small > 0 && large > 0) {
        const double ratio = large / small;
        std::printf("control_step idle, 20,000 buildings / 100 buildings: %.2fx (target at most 2x): %s\n",
                    ratio, ratio <= 2.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
