// The whole game frame in the starter town, the real `Game` built through the restart loop under SDL's
// dummy drivers as the game harness builds it. A frame's own work is what is left of `Game::Frame` once
// the world (the core's step, its drawing and the world draw queue) and the UI (layout and its draw
// queue) are taken out; the unfocused throttle's sleep is no work and is left out of every figure.
// Targets, at steady state (growth paused, world and HUD shown): the frame's own work at most 0.1x the
// whole frame, and no texture created.
//
// The program is built beside the installation tree, as the game is, so it finds its data the same way.
// Every SDL drawing call executes where it is made (render batching off), so each queue's rasterising
// is counted in that queue rather than in the final present.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "game/game.h"
#include "tests/common/temp_dir.h"
#include "tests/game/headless_player.h"

namespace {

std::uint64_t g_textures = 0;
// Ticks spent inside SDL's drawing calls, which rasterise with the dummy driver's software renderer: the
// frame's clear and present, and every other call (the two draw queues' and the zoom-wheel indicator's).
std::uint64_t g_clear_present = 0;
std::uint64_t g_drawing = 0;
std::uint64_t g_drawing_calls = 0;

template <typename F>
F* next_definition(const char* name) {
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

template <typename F, typename... A>
int timed(std::uint64_t& ticks, F* call, A... args) {
    const std::uint64_t start = SDL_GetPerformanceCounter();
    const int result = call(args...);
    ticks += SDL_GetPerformanceCounter() - start;
    ++g_drawing_calls;
    return result;
}

} // namespace

// The program's own definitions of a few SDL calls, found by the dynamic linker before SDL's for the front
// end, SDL_ttf and SDL_image alike: they count textures and time the drawing, then forward to SDL.
extern "C" {
SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    static const auto real = next_definition<decltype(SDL_CreateTexture)>("SDL_CreateTexture");
    ++g_textures;
    return real(renderer, format, access, w, h);
}

SDL_Texture* SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface) {
    static const auto real =
        next_definition<decltype(SDL_CreateTextureFromSurface)>("SDL_CreateTextureFromSurface");
    ++g_textures;
    return real(renderer, surface);
}

int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst) {
    static const auto real = next_definition<decltype(SDL_RenderCopy)>("SDL_RenderCopy");
    return timed(g_drawing, real, renderer, texture, src, dst);
}

int SDL_RenderFillRect(SDL_Renderer* renderer, const SDL_Rect* rect) {
    static const auto real = next_definition<decltype(SDL_RenderFillRect)>("SDL_RenderFillRect");
    return timed(g_drawing, real, renderer, rect);
}

int SDL_RenderDrawRect(SDL_Renderer* renderer, const SDL_Rect* rect) {
    static const auto real = next_definition<decltype(SDL_RenderDrawRect)>("SDL_RenderDrawRect");
    return timed(g_drawing, real, renderer, rect);
}

int SDL_RenderDrawLine(SDL_Renderer* renderer, int x1, int y1, int x2, int y2) {
    static const auto real = next_definition<decltype(SDL_RenderDrawLine)>("SDL_RenderDrawLine");
    return timed(g_drawing, real, renderer, x1, y1, x2, y2);
}

int SDL_RenderClear(SDL_Renderer* renderer) {
    static const auto real = next_definition<decltype(SDL_RenderClear)>("SDL_RenderClear");
    return timed(g_clear_present, real, renderer);
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static const auto real = next_definition<decltype(SDL_RenderPresent)>("SDL_RenderPresent");
    const std::uint64_t start = SDL_GetPerformanceCounter();
    real(renderer);
    g_clear_present += SDL_GetPerformanceCounter() - start;
}
}

namespace {

constexpr double kOwnShareTarget = 0.1;

// What one benchmark measured, kept for the summary.
struct FrameFigures {
    double frames = 0;
    double whole = 0;
    double own = 0;
    double world = 0;
    double ui = 0;
    double clear_present = 0;
    double drawing = 0;
    std::uint64_t drawing_calls = 0;
    std::uint64_t textures = 0;

    double per_frame(double total) const { return frames > 0 ? total / frames : 0; }
    double own_share() const { return whole > 0 ? own / whole : 0; }
    // The same share with SDL's rasterising taken out of both sides, as with a renderer whose drawing
    // calls cost next to nothing. Conservative: the zoom-wheel indicator's drawing stays in the own work.
    double own_share_without_drawing() const {
        const double rest = whole - clear_present - drawing;
        return rest > 0 ? (own - clear_present) / rest : 0;
    }
};

FrameFigures g_growing;
FrameFigures g_steady;
std::uint64_t g_textures_at_load = 0;

using Session = game_test::HeadlessPlayer;

// The mouse over the middle of the world, where a player's cursor usually is.
void hover_world(Session& session, Game& game) {
    const auto [w, h] = session.output_size();
    session.warp(w / 2, h / 2);
    game.Frame();
}

double seconds(std::uint64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(SDL_GetPerformanceFrequency());
}

// Steps frames, timing each; the manual time is the frame less the throttle's sleep.
void measure_frames(benchmark::State& state, Game& game, FrameFigures& figures) {
    figures = {};
    const std::uint64_t textures_before = g_textures;
    const std::uint64_t calls_before = g_drawing_calls;
    for (auto _ : state) {
        const std::uint64_t clear_present_before = g_clear_present;
        const std::uint64_t drawing_before = g_drawing;
        const std::uint64_t start = SDL_GetPerformanceCounter();
        game.Frame();
        const std::uint64_t end = SDL_GetPerformanceCounter();
        const Game::FrameSplit& split = game.LastFrameSplit();
        const double whole = seconds(end - start - split.throttle);
        const double world = seconds(split.world);
        const double ui = seconds(split.ui);
        state.SetIterationTime(whole);
        figures.frames += 1;
        figures.whole += whole;
        figures.world += world;
        figures.ui += ui;
        figures.own += whole - world - ui;
        figures.clear_present += seconds(g_clear_present - clear_present_before);
        figures.drawing += seconds(g_drawing - drawing_before);
    }
    figures.textures = g_textures - textures_before;
    figures.drawing_calls = g_drawing_calls - calls_before;
    state.counters["own_share"] = figures.own_share();
    state.counters["own_us"] = figures.per_frame(figures.own) * 1e6;
    state.counters["world_us"] = figures.per_frame(figures.world) * 1e6;
    state.counters["ui_us"] = figures.per_frame(figures.ui) * 1e6;
    state.counters["sdl_drawing_us"] = figures.per_frame(figures.drawing + figures.clear_present) * 1e6;
    state.counters["sdl_calls"] = figures.per_frame(static_cast<double>(figures.drawing_calls));
    state.counters["own_share_undrawn"] = figures.own_share_without_drawing();
    state.counters["textures_per_frame"] = figures.per_frame(static_cast<double>(figures.textures));
}

// The town growing at the fastest speed.
void BM_GrowingFrame(benchmark::State& state, Session* session, Game* game) {
    if (game->Sim().TimeScale() != 10) session->click(*game, "miscs - time=10");
    hover_world(*session, *game);
    measure_frames(state, *game, g_growing);
}

// Growth paused from the HUD: the world and the HUD stay on screen, nothing in them changes.
void BM_SteadyFrame(benchmark::State& state, Session* session, Game* game) {
    if (game->Sim().TimeScale() != 0) session->click(*game, "miscs - time=0");
    hover_world(*session, *game);
    // The last answers of the simulation reach the treasury bar.
    for (int i = 0; i < 10; ++i)
        game->Frame();
    measure_frames(state, *game, g_steady);
}

// The starter town, loaded, grown for a few seconds at the fastest speed; then the benchmarks.
void run_in_town(Session& session, Game& game) {
    g_textures_at_load = g_textures;
    session.click(game, "miscs - time=10");
    const std::uint64_t start = SDL_GetPerformanceCounter();
    while (seconds(SDL_GetPerformanceCounter() - start) < 3.0)
        game.Frame();

    benchmark::RegisterBenchmark("frame/growing", BM_GrowingFrame, &session, &game)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("frame/steady", BM_SteadyFrame, &session, &game)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RunSpecifiedBenchmarks();
}

void print_figures(const char* name, const FrameFigures& f) {
    if (f.frames <= 0) return;
    fmt::print("{:<8} {:>6.0f} {:>9.3f} {:>9.3f} {:>9.3f} {:>9.3f} {:>9.3f} {:>7.3f} {:>9.3f} {:>9.2f}\n",
               name, f.frames, f.per_frame(f.whole) * 1e3, f.per_frame(f.world) * 1e3,
               f.per_frame(f.ui) * 1e3, f.per_frame(f.own) * 1e3,
               f.per_frame(f.drawing + f.clear_present) * 1e3, f.own_share(), f.own_share_without_drawing(),
               f.per_frame(static_cast<double>(f.textures)));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    int status = 0;
    {
        quarvane::test::TempDir home;
        // Every SDL drawing call executes where it is made, not batched up to the present.
        setenv("SDL_RENDER_BATCHING", "0", 1);
        Session session(home.path());
        status = session.play_starter_town([&](Game& game) { run_in_town(session, game); });
    }
    benchmark::Shutdown();
    if (status != 0) return status;

    fmt::print("\ntextures created before the town finished loading: {}\n", g_textures_at_load);
    fmt::print("\nms per frame; 'sdl' is the time inside SDL's drawing calls (software rasterising), and\n"
               "'undrawn' the own share with it taken out of the frame and of the own work\n");
    fmt::print("{:<8} {:>6} {:>9} {:>9} {:>9} {:>9} {:>9} {:>7} {:>9} {:>9}\n", "frame", "frames", "whole",
               "world", "ui", "own", "sdl", "own", "undrawn", "textures");
    print_figures("growing", g_growing);
    print_figures("steady", g_steady);
    if (g_steady.frames > 0) {
        const double share = g_steady.own_share();
        const double textures = g_steady.per_frame(static_cast<double>(g_steady.textures));
        fmt::print("\nsteady frame's own work vs the whole frame: {:.3f}x (target: at most {}x) {}\n", share,
                   kOwnShareTarget, share <= kOwnShareTarget ? "met" : "MISSED");
        fmt::print("  with SDL's rasterising taken out of both: {:.3f}x\n",
                   g_steady.own_share_without_drawing());
        fmt::print("textures created per steady frame: {:.2f} (target: 0) {}\n", textures,
                   g_steady.textures == 0 ? "met" : "MISSED");
    }
    return 0;
}
