// The per-frame polls of the core's screens. Target: TimeScaleUi::poll and confirm_exit_poll with
// nothing waiting allocate nothing (operator new is counted).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/menus/confirm_exit.h"
#include "core/menus/time_scale_ui.h"
#include "core/ui/flat_handles.h"
#include "core/ui/ui_state.h"
#include "quarvane/flat/menus.h"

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

namespace quarvane {
namespace {

std::map<std::string, double> g_allocs_per_poll;

std::string button(const std::string& name, int x, const std::string& within = "") {
    return fmt::format(
        "\"{}\": SimpleButton({}default: (area: (x_axis: (from: (frac: 0.0, px: {}), dist: "
        "(frac: 0.0, px: 100)), y_axis: (from: (frac: 0.0, px: 0), dist: (frac: 0.0, px: 50))))),\n",
        name, within.empty() ? "" : fmt::format("within: \"{}\", ", within), x);
}

std::unique_ptr<UiState> make_ui() {
    const std::string text = "{\n" + button("miscs - time=0", 0) + button("miscs - time=1", 100) +
                             button("miscs - time=3", 200) + button("miscs - time=10", 300) +
                             button("confirm exit - back", 400) +
                             button("confirm exit - confirm button", 400, "confirm exit - back") +
                             button("confirm exit - cancel button", 500, "confirm exit - back") + "}";
    auto defs = parse_ui_def_text(text);
    if (!defs) {
        std::fprintf(stderr, "bad definitions: %s\n", defs.error().to_string().c_str());
        std::exit(1);
    }
    return std::make_unique<UiState>(*defs);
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

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    using namespace quarvane;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, allocs] : g_allocs_per_poll) {
        fmt::print("{} with nothing waiting: {:.2f} allocations per poll (target: 0)\n", name, allocs);
    }
    return 0;
}
