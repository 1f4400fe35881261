// The multiplayer menus' frame. Target: a steady multiplayer_menus_step (the logged-in menu shown,
// nothing pending) allocates nothing after the first step (operator new is counted).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/multiplayer/game_hello.h"
#include "core/online/login_files.h"
#include "core/ui/flat_handles.h"
#include "core/ui/load_ui_defs.h"
#include "core/ui/ui_state.h"
#include "quarvane/flat/multiplayer_menus.h"

#include "count_allocations.h"
#include "ratio_reporter.h"

using bench_support::g_allocations;

namespace quarvane {
namespace {

// Allocations per step, keyed by the name passed to steady_step; filled while benchmarks run and
// printed by main afterwards.
std::map<std::string, double> g_allocs_per_step;

// The shipped definitions; nodes of neighbouring screens the menu shows and hides get stand-ins when
// the tree lacks them.
std::unique_ptr<UiState> shipped_ui() {
    // Loads the definitions from the source tree's assets/ui2 directory, so the benchmark measures
    // the shipped layout.
    UiDefs defs;
    load_ui_defs(std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "ui2", defs);
    // Each of these four names that the loaded tree lacks gets a disabled 1×1 px button at the
    // origin; names already present are left untouched.
    for (std::string_view name : {"server browser - panel", "server browser - server token button",
                                  "server browser - connect button", "host a game - back"}) {
        if (defs.nodes.contains(std::string(name))) continue;
        auto stand_in = parse_ui_def_text(fmt::format(
            "{{\"{}\": SimpleButton(start_enabled: false, default: (area: (x_axis: (from: (frac: 0.0, px: "
            "0), "
            "dist: (frac: 0.0, px: 1)), y_axis: (from: (frac: 0.0, px: 0), dist: (frac: 0.0, px: 1)))))}}",
            name));
        if (!stand_in) std::abort();
        defs.nodes.merge(*stand_in);
    }
    return std::make_unique<UiState>(defs.nodes);
}

// A temporary preference directory: mkdtemp replaces the XXXXXX in `pattern` in place. The
// destructor removes the directory and everything the run saved in it.
struct PrefDir {
    PrefDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~PrefDir() { std::filesystem::remove_all(path); }
    std::string path;
};

void steady_step(benchmark::State& state, const char* name, bool direct_connect_open) {
    PrefDir pref;
    // The unauthenticated cache is saved before multiplayer_menus_new, which is given the same
    // directory.
    online::save_cached_auth(pref.path,
                             multiplayer::JwtOrUnauth{multiplayer::JwtOrUnauth::Unauthenticated{"Ann"}});
    auto ui = shipped_ui();
    ::ServerBrowserState* menus = multiplayer_menus_new(to_flat(ui.get()), false, pref.path.c_str());
    multiplayer_menus_show(menus, to_flat(ui.get()));
    // The second variant also shows the direct-connect panel and fills its password field, so the
    // step has that panel's state to handle.
    if (direct_connect_open) {
        ui->set_shown(ui->index_of("multiplayer direct connect - back"), true);
        ui->set_text(ui->index_of("multiplayer direct connect - password real typing"), "hunter2");
    }
    std::int32_t kind = 0;
    auto step = [&] {
        // A non-null result is a command text owned by the caller; it is freed with free_c_string,
        // and in a steady state none is expected.
        char* text = multiplayer_menus_step(menus, to_flat(ui.get()), false, pref.path.c_str(), &kind);
        if (text != nullptr) {
            free_c_string(text);
            state.SkipWithError("a command came out of a steady step");
        }
    };
    // The warm-up step runs before `before` is read, so any allocations it makes are not counted.
    step(); // the first step may set up what the next ones reuse
    std::uint64_t steps = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        step();
        ++steps;
    }
    // Dividing by one when no steps ran keeps the figure finite.
    g_allocs_per_step[name] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(steps == 0 ? 1 : steps);
    state.counters["allocs_per_step"] = g_allocs_per_step[name];
    // The menus are freed while `ui` still lives; `ui` is destroyed at the end of the scope.
    multiplayer_menus_free(menus);
}

void BM_LoggedInStepSteady(benchmark::State& state) {
    steady_step(state, "logged-in menu", false);
}
BENCHMARK(BM_LoggedInStepSteady);

void BM_LoggedInStepDirectConnectOpen(benchmark::State& state) {
    steady_step(state, "logged-in menu with the direct-connect panel open", true);
}
BENCHMARK(BM_LoggedInStepDirectConnectOpen);

} // namespace
} // namespace quarvane

int main(int argc, char** argv) {
    using namespace quarvane;
    bench_support::RatioReporter reporter;
    if (!bench_support::run_benchmarks(argc, argv, reporter)) return 1;
    for (const auto& [name, allocs] : g_allocs_per_step)
        fmt::print("multiplayer_menus_step, {}, nothing pending: {:.2f} allocations per step (target: 0)\n",
                   name, allocs);
    return 0;
}
