#pragma once

// A headless player that plays a scenario through the restart loop: one step of the scenario per game the
// loop builds, each step ending its game the way a player would.

#include <SDL.h>

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/restart_loop.h"
#include "tests/game/headless_player.h"

namespace game_test {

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
            game.Prepare();
            fit_window_to_screen();
            game.Frame();
            EXPECT_LT(games, scenario.size()) << "a game the scenario did not expect";
            if (games >= scenario.size()) throw std::string("scenario over");
            scenario[games++](game);
            throw std::string("the scenario's game did not end");
        });
    }

    // The window's close button, then a frame.
    static void close_window(Game& game) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        game.Frame();
    }

    // The start state of every game the loop built, in order.
    std::vector<StartState> starts;
};

} // namespace game_test
