// The resident memory of a long session: the real `Game` built through the restart loop under SDL's
// dummy drivers, the starter town at the fastest speed, and a player who keeps looking around (panning,
// zooming, turning the view, switching overlays) as a player does. Prints a line every minute of wall
// time: resident memory, the textures alive and the game's own figures; at the end, the growth per
// minute after the first five, which is what must stay near zero once the caches are warm.
//
// `session_memory [minutes]`, 5 minutes by default (as `make bench` runs it); a long session is
// `session_memory 30`.
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <unistd.h>

#include "game/game.h"
#include "tests/common/temp_dir.h"
#include "tests/game/headless_player.h"

namespace {

std::int64_t g_textures_alive = 0;

template <typename F>
F* next_definition(const char* name) {
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The program's own definitions of SDL's texture calls, found before SDL's: they count the textures
// alive, then forward to SDL.
extern "C" {
SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
    static const auto real = next_definition<decltype(SDL_CreateTexture)>("SDL_CreateTexture");
    SDL_Texture* t = real(renderer, format, access, w, h);
    if (t != nullptr) ++g_textures_alive;
    return t;
}

SDL_Texture* SDL_CreateTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface) {
    static const auto real =
        next_definition<decltype(SDL_CreateTextureFromSurface)>("SDL_CreateTextureFromSurface");
    SDL_Texture* t = real(renderer, surface);
    if (t != nullptr) ++g_textures_alive;
    return t;
}

void SDL_DestroyTexture(SDL_Texture* texture) {
    static const auto real = next_definition<decltype(SDL_DestroyTexture)>("SDL_DestroyTexture");
    if (texture != nullptr) --g_textures_alive;
    real(texture);
}
}

namespace {

using Session = game_test::HeadlessPlayer;
using Clock = std::chrono::steady_clock;

double resident_mib() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A key held for `frames` frames.
void hold(Session& session, Game& game, SDL_Keycode key, int frames) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(session.window.window);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
    session.frames(game, frames);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    game.Frame();
}

// One round of looking around: a pan in each direction, a zoom out and back, a turn of the view and
// back, an overlay on and off.
void look_around(Session& session, Game& game, int round) {
    for (SDL_Keycode k : {SDLK_RIGHT, SDLK_DOWN, SDLK_LEFT, SDLK_UP})
        hold(session, game, k, 20);
    for (int i = 0; i < 3; ++i)
        session.key(game, SDLK_MINUS);
    session.frames(game, 10);
    for (int i = 0; i < 3; ++i)
        session.key(game, SDLK_EQUALS);
    session.key(game, round % 2 == 0 ? SDLK_LEFTBRACKET : SDLK_RIGHTBRACKET);
    session.frames(game, 10);
    session.key(game, round % 2 == 0 ? SDLK_RIGHTBRACKET : SDLK_LEFTBRACKET);
}

struct Sample {
    double minute;
    double rss;
    std::int64_t textures;
};

std::vector<Sample> g_samples;

void print_sample(const Sample& s, Game& game) {
    fmt::print("{:>6.1f} min  {:>8.1f} MiB  {:>6} textures  treasury {:>10}  revenue {:>7}\n", s.minute,
               s.rss, s.textures, game.Sim().TreasuryBalance(), game.Sim().Revenues());
    std::fflush(stdout);
}

void run_session(Session& session, Game& game, double minutes) {
    session.click(game, "miscs - time=10");
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count() / 60.0; };
    g_samples.push_back({0, resident_mib(), g_textures_alive});
    print_sample(g_samples.back(), game);
    double next_sample = 1;
    for (int round = 0; elapsed() < minutes; ++round) {
        look_around(session, game, round);
        // A player spends most of the time watching.
        const auto watch_until = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < watch_until)
            game.Frame();
        if (elapsed() >= next_sample) {
            g_samples.push_back({elapsed(), resident_mib(), g_textures_alive});
            print_sample(g_samples.back(), game);
            next_sample += 1;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (minutes <= 0) {
        fmt::print(stderr, "usage: session_memory [minutes]\n");
        return 1;
    }
    fmt::print("session of {} minutes in the starter town at 10x; one line a minute\n", minutes);
    int status = 0;
    {
        quarvane::test::TempDir home;
        Session session(home.path());
        status = session.play_starter_town([&](Game& game) { run_session(session, game, minutes); });
    }
    if (status != 0) return status;
    // Growth once the first five minutes have warmed the caches.
    const Sample* warm = nullptr;
    for (const Sample& s : g_samples)
        if (warm == nullptr && s.minute >= 5) warm = &s;
    const Sample& last = g_samples.back();
    if (warm != nullptr && last.minute > warm->minute)
        fmt::print(
            "\nresident memory after {:.1f} min: {:.1f} MiB; growth after the first five minutes: {:.2f} "
            "MiB per minute\n",
            last.minute, last.rss, (last.rss - warm->rss) / (last.minute - warm->minute));
    return 0;
}
