// A whole game frame in the main menu with the multiplayer menus shown, logged in with a token and the
// server browser listing 500 games, against the same frame with the menus hidden, in the same run. The
// real `Game` under SDL's dummy drivers, as the game harness builds it; the services are the local
// doubles. The frame limiter's sleep is no work and is left out of both figures.
// Target: the frame with the menus at most 1.2x the frame without them.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/ratio_reporter.h"
#include "core/online/login_files.h"
#include "core/online/tokens.h"
#include "core/ui/flat_handles.h"
#include "core/ui/ui_state.h"
#include "game/game.h"
#include "game/restart_loop.h"
#include "shell/sdl_dirs.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"
#include "tests/game/headless_player.h"

namespace {

using Session = game_test::HeadlessPlayer;
using quarvane::online::testing::AccountServiceDouble;
using quarvane::online::testing::MatchesPort;
using quarvane::online::testing::MatchmakingServiceDouble;
using quarvane::online::testing::ScopedEndpoints;

constexpr int kListings = 500;
constexpr double kTarget = 1.2;

std::string listing_frame(int i) {
    return fmt::format(R"({{"ListingAddOrUpdate":["{:08x}-0000-4000-8000-{:012x}",{{"server_name":"Town {}",)"
                       R"("server_player_count_now":{},"server_player_count_max":8,"server_began_time":0,)"
                       R"("password_required":{},"created_by_user":{{"Steam":"{}"}}}}]}})",
                       i + 1, i + 1, i, i % 8, i % 3 == 0, 1000 + i);
}

bool frames_until(Game& game, bool (*done)(Game&)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done(game)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        game.Frame();
    }
    return true;
}

bool all_listed(Game& game) {
    const quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
    const auto last = ui.lookup(fmt::format("server browser - entry protoindex {}", kListings - 1));
    return last && ui.is_shown(*last);
}

double seconds(std::uint64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
}

// Times each frame; the counters split it into the world's part, the UI's (layout and drawing) and
// the rest, the menus' step among it.
void measure_frames(benchmark::State& state, Game& game) {
    double world = 0;
    double ui = 0;
    double whole = 0;
    for (auto _ : state) {
        const std::uint64_t start = SDL_GetPerformanceCounter();
        game.Frame();
        const std::uint64_t end = SDL_GetPerformanceCounter();
        const Game::FrameSplit& split = game.LastFrameSplit();
        const double frame = seconds(end - start - split.throttle);
        state.SetIterationTime(frame);
        whole += frame;
        world += seconds(split.world);
        ui += seconds(split.ui);
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["world_ms"] = world / n * 1e3;
        state.counters["ui_ms"] = ui / n * 1e3;
        state.counters["rest_ms"] = (whole - world - ui) / n * 1e3;
    }
}

// The main menu alone: the multiplayer menus closed with Escape.
void BM_MenusHidden(benchmark::State& state, Session* session, Game* game) {
    while (!game->Ui().IsShown("main - back"))
        session->key(*game, SDLK_ESCAPE);
    measure_frames(state, *game);
}

// The logged-in menu with the server browser's 500 entries.
void BM_MenusShown(benchmark::State& state, Session* session, Game* game) {
    if (!game->Ui().IsShown("multiplayer main menu - back")) session->click(*game, "main - multiplayer");
    if (!game->Ui().IsShown("multiplayer main menu - back") || !all_listed(*game)) {
        state.SkipWithError("the logged-in menu with every listing is not shown");
        return;
    }
    measure_frames(state, *game);
}

} // namespace

int main(int argc, char** argv) {
    bench_support::RatioReporter reporter;
    bool ran = false;
    {
        quarvane::test::TempDir home;
        Session session(home.path());
        AccountServiceDouble accounts;
        // Its tokens expire against its own clock; an old one would send the menu to the login wizard.
        accounts.set_now(static_cast<std::uint64_t>(quarvane::online::UnixTime::now().seconds));
        MatchmakingServiceDouble matches(accounts);
        ScopedEndpoints endpoints(matches.endpoints());
        const std::string login =
            accounts.mint_login(quarvane::online::AuthProvider{quarvane::online::AuthProvider::Itch{7}},
                                {"Bencher", quarvane::online::UserPlatform::Itch, std::nullopt});
        quarvane::online::save_cached_auth(
            PrefDirPath(), quarvane::online::JwtOrUnauth{
                               quarvane::online::JwtOrUnauth::Jwt{quarvane::json::SecretText{login}}});

        StartState start;
        Game game(start, &session.window, &session.font_renderer.pair);
        game.Prepare();
        game.Frame();
        session.click(game, "main - multiplayer");
        if (!game.Ui().IsShown("multiplayer main menu - back") ||
            !matches.wait_for_accepted(MatchesPort::Reader, 1)) {
            std::fputs("the logged-in menu did not open with its listings reader\n", stderr);
            return 1;
        }
        for (int i = 0; i < kListings; ++i)
            matches.send_to_all(MatchesPort::Reader, listing_frame(i));
        if (!frames_until(game, all_listed)) {
            std::fputs("the listings never all showed\n", stderr);
            return 1;
        }

        benchmark::RegisterBenchmark("frame/menus hidden", BM_MenusHidden, &session, &game)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark("frame/menus shown, 500 listings", BM_MenusShown, &session, &game)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        ran = bench_support::run_benchmarks(argc, argv, reporter);
    }
    if (!ran) return 1;

    const double hidden = reporter.time("frame/menus hidden/min_time:1.000/manual_time");
    const double shown = reporter.time("frame/menus shown, 500 listings/min_time:1.000/manual_time");
    if (hidden > 0 && shown > 0) {
        const double ratio = shown / hidden;
        fmt::print("\nframe with the menus and {} listings / frame without: {:.2f} (target <= {:.1f}): {}\n",
                   kListings, ratio, kTarget, ratio <= kTarget ? "met" : "missed");
    }
    return 0;
}
