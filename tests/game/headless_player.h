#pragma once

// A player at the keyboard and mouse of the real game program, for the in-process harness and the frame
// benchmark: the program's long-lived SDL objects, as `main` holds them, and SDL events pushed the way a
// player's hands would make them. Every game of the restart loop is built on this one window.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>

#include "core/online/authorizer.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "game/program_holders.h"
#include "game/restart_loop.h"
#include "shell/menu_commands.h"

namespace game_test {

using Tile = std::pair<std::int32_t, std::int32_t>;

// The environment of a headless player, set before SDL starts: the dummy drivers (or the video driver
// named by QUARVANE_HARNESS_VIDEO_DRIVER, for a run under a virtual X server), a fresh data directory,
// no update server, nothing found through the working directory, and no pause before the authorizer's
// attempts.
struct HeadlessEnvironment {
    explicit HeadlessEnvironment(const std::filesystem::path& home) {
        const char* driver = std::getenv("QUARVANE_HARNESS_VIDEO_DRIVER");
        setenv("SDL_VIDEODRIVER", driver != nullptr && *driver != '\0' ? driver : "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("QUARVANE_UPDATE_URL", "http://127.0.0.1:9", 1);
        unsetenv("QUARVANE_SMOKE_TEST");
        // Every game starts the login authorizer and its set-up restarts it; without its pause before
        // each attempt, building and leaving a game waits for no one.
        quarvane::online::AuthorizerTimings timings;
        timings.pause = std::chrono::milliseconds(0);
        quarvane::online::set_process_authorizer_timings(timings);
        if (chdir("/") != 0) throw std::runtime_error("cannot change to the root directory");
    }
};

class HeadlessPlayer {
public:
    explicit HeadlessPlayer(const std::filesystem::path& home) : environment(home) {}

    // The centre of a node as the last frame laid it out.
    static std::pair<std::int32_t, std::int32_t> centre(Game& game, const std::string& name) {
        quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
        ui.layout_stackers();
        const auto r = ui.node_rect(ui.index_of(name));
        return {r.x + r.width / 2, r.y + r.height / 2};
    }

    std::pair<std::int32_t, std::int32_t> output_size() const {
        std::int32_t w = 0;
        std::int32_t h = 0;
        SDL_GetRendererOutputSize(font_renderer.pair.renderer, &w, &h);
        return {w, h};
    }

    void warp(std::int32_t x, std::int32_t y) {
        SDL_WarpMouseInWindow(window.window, x, y);
        // The dummy driver has no real pointer: the motion event tells SDL where the mouse is.
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = SDL_GetWindowID(window.window);
        motion.motion.x = x;
        motion.motion.y = y;
        SDL_PushEvent(&motion);
    }

    void button(Uint32 type, std::int32_t x, std::int32_t y) {
        warp(x, y);
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window.window);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }

    // A press and release on a node, then a frame.
    void click(Game& game, const std::string& name) {
        auto [x, y] = centre(game, name);
        button(SDL_MOUSEBUTTONDOWN, x, y);
        button(SDL_MOUSEBUTTONUP, x, y);
        frame(game);
    }

    void key(Game& game, SDL_Keycode sym) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.windowID = SDL_GetWindowID(window.window);
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = sym;
            SDL_PushEvent(&e);
        }
        frame(game);
    }

    // A left-button drag over the world from one window position to another.
    void drag(Game& game, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        button(SDL_MOUSEBUTTONDOWN, x0, y0);
        frame(game);
        warp(x1, y1);
        frame(game);
        button(SDL_MOUSEBUTTONUP, x1, y1);
        frame(game);
    }

    // Mouse-wheel notches at the middle of the window, a frame after each (negative: zoom out).
    void wheel(Game& game, std::int32_t notches) {
        const auto [w, h] = output_size();
        warp(w / 2, h / 2);
        for (std::int32_t i = 0; i < std::abs(notches); ++i) {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = SDL_GetWindowID(window.window);
            e.wheel.y = notches < 0 ? -1 : 1;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            SDL_PushEvent(&e);
            frame(game);
        }
    }

    // The world tile under a window point, as the game's camera sees it now.
    static Tile tile_at(Game& game, std::int32_t x, std::int32_t y) {
        Tile t;
        control_screen_to_tile(game.Sim().Handle(), x, y, &t.first, &t.second);
        return t;
    }

    // The middle of a world tile on the window: the centroid of the window points that show it; nothing
    // when the tile is off the window.
    std::optional<std::pair<std::int32_t, std::int32_t>> tile_point(Game& game, Tile tile) const {
        const auto [w, h] = output_size();
        std::int64_t sx = 0;
        std::int64_t sy = 0;
        std::int64_t n = 0;
        for (std::int32_t y = 0; y < h; y += 4) {
            for (std::int32_t x = 0; x < w; x += 4) {
                if (tile_at(game, x, y) == tile) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        }
        if (n == 0) return std::nullopt;
        return std::pair{static_cast<std::int32_t>(sx / n), static_cast<std::int32_t>(sy / n)};
    }

    // A drag with the current tool from one world tile to another; false when either is off the window.
    bool drag_tiles(Game& game, Tile from, Tile to) {
        const auto a = tile_point(game, from);
        const auto b = tile_point(game, to);
        if (!a || !b) return false;
        drag(game, a->first, a->second, b->first, b->second);
        return true;
    }

    // One frame of the game, then the hook that sees it.
    void frame(Game& game) {
        game.Frame();
        if (after_frame) after_frame(game);
    }

    void frames(Game& game, int n) {
        for (int i = 0; i < n; ++i)
            frame(game);
    }

    // The restart loop from the main menu into the starter town: once the town has loaded, `play` gets
    // its game, and the program then ends as from the desktop. Returns the loop's exit status.
    template <class Play>
    int play_starter_town(Play&& play) {
        StartState state;
        return RunRestartLoop(state, [&](const StartState& start) {
            Game game(start, &window, &font_renderer.pair);
            game.Prepare();
            frame(game);
            if (start.main_menu_mode) {
                click(game, "main - solo");
                click(game, "main solo - starter level");
                throw std::string("the starter level did not start");
            }
            for (int i = 0; i < 6000 && game.Sim().Revenues() < 0; ++i)
                frame(game);
            if (game.Sim().Revenues() < 0) throw std::string("the starter level never finished loading");
            play(game);
            throw ExitToDesktop{};
        });
    }

    // Sees the game after every frame the player runs, its own clicks, keys and drags included: what
    // happens within an action's frames is seen as well as what happens between actions.
    std::function<void(Game&)> after_frame;

    HeadlessEnvironment environment;
    SdlGuard sdl;
    TtfGuard ttf;
    WindowHolder window;
    FontAndRendererHolder font_renderer{window};
};

} // namespace game_test
