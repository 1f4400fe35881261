// A Game rebuild as every menu command makes one: the game is destroyed and the next one built, set up
// and drawn once, here from the main menu to the main menu under SDL's dummy drivers. Each rebuild
// stops the login authorizer, starts it again and restarts it in the set-up, and makes and frees the
// multiplayer menus. Target: the rebuild with the authorizer (its pause before each attempt at zero, as
// the harness sets it) and the menus at most 1.2x the same rebuild with both replaced by no-ops.
//
// The no-ops replace the flat functions themselves: this program defines them, so the core's
// definitions are never linked, and a switch chooses between the core's work and nothing.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/ratio_reporter.h"
#include "core/online/authorizer.h"
#include "core/online/steam_api_layer.h"
#include "core/online_menus/server_browser_state.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "quarvane/flat/multiplayer_menus.h"
#include "tests/common/temp_dir.h"
#include "tests/game/headless_player.h"

namespace {

// True: the flat functions below do the core's work; false: nothing. Switched only while no Game lives.
bool g_real = true;

using State = quarvane::online_menus::ServerBrowserState;

State* state_of(::ServerBrowserState* s) {
    return reinterpret_cast<State*>(s);
}

} // namespace

extern "C" {

void start_authorizer(bool use_dev_infra) {
    if (g_real) quarvane::online::start_authorizer(use_dev_infra);
}

void stop_authorizer(void) {
    if (g_real) quarvane::online::stop_authorizer();
}

void set_steam_library_directory(const char* directory) {
    quarvane::online::steam::set_library_directory(directory != nullptr ? directory : "");
}

ServerBrowserState* multiplayer_menus_new(UiState* ui, bool use_dev_infra, const char* pref_dir) {
    if (!g_real) return nullptr;
    return reinterpret_cast<::ServerBrowserState*>(
        new State(*quarvane::from_flat(ui), use_dev_infra, pref_dir));
}

void multiplayer_menus_show(ServerBrowserState* state, UiState* ui) {
    if (state != nullptr) state_of(state)->show(*quarvane::from_flat(ui));
}

bool multiplayer_menus_is_shown(const ServerBrowserState* state, const UiState* ui) {
    return state != nullptr && reinterpret_cast<const State*>(state)->is_shown(*quarvane::from_flat(ui));
}

char* multiplayer_menus_step(ServerBrowserState* state, UiState* ui, bool use_dev_infra, const char* pref_dir,
                             int32_t* kind) {
    if (state == nullptr) return nullptr;
    auto command = state_of(state)->step(*quarvane::from_flat(ui), use_dev_infra, pref_dir);
    if (!command) return nullptr;
    const std::string text = command->text();
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    if (kind != nullptr) *kind = command->kind();
    return out;
}

void free_c_string(char* text) {
    std::free(text);
}

void multiplayer_menus_back(ServerBrowserState* state, UiState* ui, const char* pref_dir) {
    if (state != nullptr) state_of(state)->back(*quarvane::from_flat(ui), pref_dir);
}

void multiplayer_menus_free(ServerBrowserState* state) {
    delete state_of(state);
}

} // extern "C"

namespace {

using Session = game_test::HeadlessPlayer;

constexpr double kTarget = 1.2;
constexpr int kRebuilds = 12;

void BM_Rebuild(benchmark::State& state, Session* session, bool real) {
    g_real = real;
    const StartState main_menu;
    std::optional<Game> game;
    auto build = [&] {
        game.emplace(main_menu, &session->window, &session->font_renderer.pair);
        game->Prepare();
        game->Frame();
    };
    build();
    for (auto _ : state) {
        game.reset();
        build();
    }
    game.reset();
    g_real = true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench_support::RatioReporter reporter;
    {
        quarvane::test::TempDir home;
        Session session(home.path());
        // The first games warm the caches (files, fonts, images) that every later rebuild finds warm.
        {
            const StartState main_menu;
            for (int i = 0; i < 3; ++i) {
                Game warm(main_menu, &session.window, &session.font_renderer.pair);
                warm.Prepare();
                warm.Frame();
            }
        }
        // No Steam library: every attempt fails at once, as on a machine without Steam.
        for (bool real : {false, true}) {
            benchmark::RegisterBenchmark(real ? "rebuild/authorizer_and_menus" : "rebuild/no_ops", BM_Rebuild,
                                         &session, real)
                ->Iterations(kRebuilds)
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();

    const double base = reporter.time("rebuild/no_ops/iterations:12");
    const double with = reporter.time("rebuild/authorizer_and_menus/iterations:12");
    if (base > 0 && with > 0) {
        const double ratio = with / base;
        fmt::print("\nrebuild with the authorizer and the multiplayer menus vs with no-ops: {:.3f}x "
                   "(target: at most {}x) {}\n",
                   ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
    }
    return 0;
}
