#pragma once

// The scenario runner and the screenshots of the in-process harness, shared by its scenario files.

#include <SDL.h>
#include <SDL_image.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "game/restart_loop.h"
#include "tests/game/headless_player.h"
#include "tests/game/screenshots.h"

namespace game_test {

// A headless player that plays one scenario through the restart loop: one step per game it builds.
class ScenarioPlayer : public HeadlessPlayer {
public:
    using HeadlessPlayer::HeadlessPlayer;

    // Runs the restart loop; each game gets the next step of the scenario after its set-up.
    int run(const std::vector<std::function<void(Game&)>>& scenario) {
        StartState state;
        std::size_t games = 0;
        return RunRestartLoop(state, [&](const StartState& start) {
            starts.push_back(start);
            Game game(start, &window, &font_renderer.pair);
            // As the program does: why the last game ended is shown over the next.
            if (!start.error_text.empty()) game.ShowTilt(start.error_text);
            game.Prepare();
            if (on_built) on_built(game);
            frame(game);
            EXPECT_LT(games, scenario.size()) << "a game the scenario did not expect";
            if (games >= scenario.size()) throw std::string("scenario over");
            scenario[games++](game);
            throw std::string("the scenario's game did not end");
        });
    }

    // From the main menu: solo, the load picker, its first save, loaded.
    void load_first_save(Game& game) {
        click(game, "main - solo");
        click(game, "main solo - load");
        ASSERT_TRUE(game.Ui().IsShown("load picker - back"));
        click(game, "load picker - entry protoindex 0");
        click(game, "load picker - load button");
        frames(game, 2);
    }

    // From the main menu: solo, then a new city without the tutorial.
    void new_city(Game& game) {
        click(game, "main - solo");
        click(game, "main solo - new without tutorial");
    }

    // From the open pause menu: out to the main menu, confirmed.
    void exit_to_main_menu(Game& game) {
        click(game, "pause menu - exit to main menu");
        click(game, "confirm exit - confirm button");
        frames(game, 2);
    }

    // The next frame as drawn, run as one of the player's own, so that its frame hook sees it.
    Screenshot screenshot(Game& game) {
        return take_screenshot(game, [this](Game& g) { frame(g); });
    }

    // Brings the game's picture of the city up to the simulation, however long the simulation takes:
    // it answers a snapshot request only after every message the game sent it before (a pause among
    // them), and what it reported on the way is in the game's channels by then, so the next frame
    // takes all of it in. With time standing still nothing changes after that until the player acts.
    // False when the simulation did not answer within a generous while.
    bool settle(Game& game) {
        const auto& front = quarvane::game_control::from_flat(game.Sim().Handle()).front();
        const bool answered = front.snapshot_for_save(std::chrono::seconds(60)).second.has_value();
        frame(game);
        return answered;
    }

    // The window's close button, then a frame.
    static void close_window(Game& game) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        game.Frame();
    }

    std::vector<StartState> starts;
    // Sees each game once it is set up, before its first frame.
    std::function<void(Game&)> on_built;
};

inline bool shown(Game& game, const std::string& name) {
    return game.Ui().IsShown(name);
}

// The named node's text; empty when it has none or no node has the name.
inline std::string text_of(Game& game, const std::string& name) {
    const quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
    const auto index = ui.find(name);
    return index ? ui.text(*index).value_or("") : std::string();
}

// Frames until `done` holds, for at most a generous while; false when it never did. A `pause` between
// frames leaves the machine to the threads the scenario waits for.
inline bool frames_until(Game& game, const std::function<bool()>& done,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        game.Frame();
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return true;
}

// The end of a long output, for a failure message.
inline std::string tail(const std::string& text) {
    return text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
}

inline void type_text(Game& game, const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
    SDL_PushEvent(&e);
    game.Frame();
}

} // namespace game_test
