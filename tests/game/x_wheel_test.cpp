// The mouse wheel as the X server sends it (buttons 4 and 5 from its test extension), not as SDL events
// pushed by the harness: under SDL's X11 driver, the notches reach the world zoom. Runs in the
// harness's virtual X server run, with a window manager, and is skipped under the dummy drivers.

#include <SDL.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

#include "game/game.h"
#include "tests/common/temp_dir.h"
#include "tests/game/scenario_player.h"

namespace {

// Notches of the X server's wheel over the middle of the game's window: button 4 scrolls up, 5 down.
// Then frames until the zoom changes: a loaded machine may take seconds to pass the server's events on
// to the game, so only a generous while without a change counts as none.
bool x_wheel(game_test::ScenarioPlayer& player, Game& game, int button, int notches) {
    const auto [w, h] = player.output_size();
    const std::string command = "xdotool search --name '^Quarvane' mousemove --window %1 " +
                                std::to_string(w / 2) + " " + std::to_string(h / 2) + " click --repeat " +
                                std::to_string(notches) + " --delay 20 " + std::to_string(button);
    if (std::system(command.c_str()) != 0) return false;
    const double before = game.Sim().ZoomScale();
    (void)game_test::frames_until(game, [&] { return game.Sim().ZoomScale() != before; });
    return true;
}

TEST(XServerWheel, ButtonsFourAndFiveZoomTheWorldInAndOut) {
    const char* driver = std::getenv("QUARVANE_HARNESS_VIDEO_DRIVER");
    if (driver == nullptr || std::string_view(driver) != "x11")
        GTEST_SKIP() << "needs the X11 driver and a virtual X server";
    quarvane::test::TempDir home;
    game_test::ScenarioPlayer player(home.path());
    double start = 0;
    double in = 0;
    double out = 0;
    const int status = player.run({
        [&](Game& game) {
            player.click(game, "main - solo");
            player.click(game, "main solo - new without tutorial");
        },
        [&](Game& game) {
            player.frames(game, 5);
            start = game.Sim().ZoomScale();
            // The wheel's first step in comes on its third notch.
            ASSERT_TRUE(x_wheel(player, game, 4, 3)) << "xdotool failed";
            in = game.Sim().ZoomScale();
            ASSERT_TRUE(x_wheel(player, game, 5, 3)) << "xdotool failed";
            out = game.Sim().ZoomScale();
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            game.Frame();
            player.click(game, "confirm exit - confirm button");
            player.frames(game, 2);
        },
    });
    EXPECT_EQ(status, 0);
    EXPECT_GT(in, start) << "three notches up did not zoom in";
    EXPECT_LT(out, in) << "three notches down did not zoom out";
}

} // namespace
