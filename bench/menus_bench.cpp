// The per-frame work of the core's screens. Targets: TimeScaleUi::poll and confirm_exit_poll with
// nothing waiting allocate nothing (operator new is counted); tutorial_step at step 6 on 10,000 zoned
// tiles costs at most 12x what it costs on 1,000. The frame after a change of the city is shown beside
// it.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/menus/confirm_exit.h"
#include "core/menus/time_scale_ui.h"
#include "core/menus/tutorial.h"
#include "core/ui/flat_handles.h"
#include "core/ui/ui_state.h"
#include "quarvane/flat/menus.h"

#include "count_allocations.h"
#include "front_city.h"
#include "ratio_reporter.h"

using bench_support::g_allocations;

namespace quarvane {
namespace {

std::map<std::string, double> g_allocs_per_poll;

std::string button(const std::string& name, int x, const std::string& within = "") {
    return fmt::format(
        "\"{}\": SimpleButton({}default: (area: (x_axis: (from: (frac: 0.0, px: {}), dist: "
        "(frac: 0.0, px: 100)), y_axis: (from: (frac: 0.0, px: 0), dist: (frac: 0.0, px: 50))))),\n",
        name, within.empty() ? "" : fmt::format("within: \"{}\", ", within), x);
}

std::unique_ptr<UiState> ui_of_text(const std::string& text) {
    auto defs = parse_ui_def_text(text);
    if (!defs) {
        std::fprintf(stderr, "bad definitions: %s\n", defs.error().to_string().c_str());
        std::exit(1);
    }
    return std::make_unique<UiState>(*defs);
}

std::unique_ptr<UiState> make_ui() {
    const std::string text = "{\n" + button("miscs - time=0", 0) + button("miscs - time=1", 100) +
                             button("miscs - time=3", 200) + button("miscs - time=10", 300) +
                             button("confirm exit - back", 400) +
                             button("confirm exit - confirm button", 400, "confirm exit - back") +
                             button("confirm exit - cancel button", 500, "confirm exit - back") + "}";
    return ui_of_text(text);
}

template <class Poll>
void count_allocations(benchmark::State& state, const char* name, Poll&& poll) {
    poll(); // warm
    std::uint64_t polls = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        poll();
        ++polls;
    }
    g_allocs_per_poll[name] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(polls == 0 ? 1 : polls);
    state.counters["allocs_per_poll"] = g_allocs_per_poll[name];
}

void BM_TimeScalePollIdle(benchmark::State& state) {
    auto ui = make_ui();
    TimeScaleUi buttons(*ui);
    count_allocations(state, "TimeScaleUi::poll", [&] { benchmark::DoNotOptimize(buttons.poll()); });
}
BENCHMARK(BM_TimeScalePollIdle);

void BM_ConfirmExitPollIdle(benchmark::State& state) {
    auto ui = make_ui();
    ::ConfirmExit* dialog = confirm_exit_new(to_flat(ui.get()));
    confirm_exit_open(dialog, to_flat(ui.get()));
    count_allocations(state, "confirm_exit_poll",
                      [&] { benchmark::DoNotOptimize(confirm_exit_poll(dialog, to_flat(ui.get()))); });
    confirm_exit_free(dialog);
}
BENCHMARK(BM_ConfirmExitPollIdle);

// ---- tutorial_step at step 6 on a city of zoned tiles.

// `tiles` zoned tiles in a square, with a power network tile on every fourth row and column so that
// each zone tile finds one within reach, and one zone tile far off with none: the step stays open.
struct TutorialCity : bench_city::FrontCity {
    explicit TutorialCity(int tiles)
        : FrontCity([tiles](Sender<sim::InfoUpdate>& info_tx, front_state::FrontState& front) {
              const int side = bench_city::square_side(tiles);
              info_tx.must_send(sim::InfoUpdate::UtilNetworkUpdate{UtilId::Power, 0, 1000000, 10});
              for (int i = 0; i + 1 < tiles; ++i) {
                  const int x = i % side;
                  const int y = i / side;
                  front.zone_change(x, y, static_cast<ZoneType>(i % 3), false);
                  if (x % 4 == 0 && y % 4 == 0) {
                      info_tx.must_send(sim::InfoUpdate::UtilNetworkAt{{x, y}, UtilId::Power, 0});
                  }
              }
              front.zone_change(-100000, -100000, ZoneType::Residential, false);
          }) {
        ui = ui_of_text("{\n" + button("tutorial - text", 0) + button("tutorial - quit", 100) + "}");
        tutorial.emplace(*ui);
    }

    std::unique_ptr<UiState> ui;
    std::optional<TutorialUi> tutorial;
};

void BM_TutorialStep6(benchmark::State& state) {
    const int tiles = static_cast<int>(state.range(0));
    TutorialCity city(tiles);
    if (tutorial_step(6, *city.tutorial, *city.front, *city.ui) != 6) state.SkipWithError("step 6 completed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(tutorial_step(6, *city.tutorial, *city.front, *city.ui));
        while (auto c = city.ui->draw_queue().pop()) {
        }
    }
    state.counters["zone_tiles"] = static_cast<double>(city.front->city().zones.size());
}
BENCHMARK(BM_TutorialStep6)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The frame after the city changed: one zone tile changes its type each time, so the figure is worked
// out anew from every zoned tile.
void BM_TutorialStep6AfterChange(benchmark::State& state) {
    const int tiles = static_cast<int>(state.range(0));
    TutorialCity city(tiles);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        city.front->zone_change(0, 0, flip ? ZoneType::Commercial : ZoneType::Residential, false);
        benchmark::DoNotOptimize(tutorial_step(6, *city.tutorial, *city.front, *city.ui));
        while (auto c = city.ui->draw_queue().pop()) {
        }
    }
}
BENCHMARK(BM_TutorialStep6AfterChange)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    using namespace quarvane;
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    bench_support::print_zoned_tiles_growth(reporter, "BM_TutorialStep6", "tutorial_step at step 6",
                                            "(target: at most 12x)");
    bench_support::print_zoned_tiles_growth(reporter, "BM_TutorialStep6AfterChange",
                                            "tutorial_step at step 6 after a change",
                                            "(no target: the frame after a change)");
    for (const auto& [name, allocs] : g_allocs_per_poll) {
        fmt::print("{} with nothing waiting: {:.2f} allocations per poll (target: 0)\n", name, allocs);
    }
    return 0;
}
