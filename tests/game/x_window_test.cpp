// The window's size on a bare X server, as the X server has it rather than as SDL believes: with no
// window manager to carry out a full-screen request, the game itself must make the window as large as
// the frame it lays out, or the player sees only a corner of each screen. Runs in its own virtual X
// server run without a window manager, and is skipped under the dummy drivers.

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/ui/flat_handles.h"
#include "core/ui/ui_state.h"
#include "game/game.h"
#include "tests/common/temp_dir.h"
#include "tests/game/scenario_player.h"

namespace {

using Size = std::pair<std::int32_t, std::int32_t>;

// The game window's size as the X server reports it.
std::optional<Size> x_window_size() {
    FILE* pipe = popen("xdotool search --name '^Quarvane' getwindowgeometry", "r");
    if (pipe == nullptr) return std::nullopt;
    std::array<char, 256> line{};
    std::optional<Size> size;
    while (std::fgets(line.data(), line.size(), pipe) != nullptr) {
        int w = 0;
        int h = 0;
        if (std::sscanf(line.data(), " Geometry: %dx%d", &w, &h) == 2) size = Size{w, h};
    }
    if (pclose(pipe) != 0) return std::nullopt;
    return size;
}

Size display_size() {
    SDL_Rect bounds{};
    EXPECT_EQ(SDL_GetDisplayBounds(0, &bounds), 0) << SDL_GetError();
    return {bounds.w, bounds.h};
}

// Frames until the X server's size of the window is `want`, for a generous while (on a loaded machine a
// frame and the question to the server can take seconds); the size it had last.
std::optional<Size> frames_until_x_size(game_test::ScenarioPlayer& player, Game& game, Size want) {
    std::optional<Size> size;
    game.Frame();
    (void)game_test::frames_until(game, [&] {
        size = x_window_size();
        return size == want;
    });
    player.frames(game, 2);
    return size;
}

// Every shown node of the main menu's bar lies inside the window the X server shows.
void expect_main_menu_inside(Game& game, Size window) {
    quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
    for (const char* name : {"main - back", "main - title", "main - solo", "main - settings"}) {
        const auto r = ui.node_rect(ui.index_of(name));
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= window.first && r.y + r.height <= window.second)
            << name << " lies at " << r.x << ", " << r.y << ", " << r.width << " x " << r.height << " in a "
            << window.first << " x " << window.second << " window";
    }
}

void choose_display_mode(game_test::ScenarioPlayer& player, Game& game, const std::string& mode) {
    player.click(game, "video - display mode - value");
    player.click(game, "video - display mode - " + mode);
}

TEST(XServerWindow, FullScreenWithoutAWindowManagerCoversTheDisplayAndWindowedReturns) {
    const char* driver = std::getenv("QUARVANE_HARNESS_VIDEO_DRIVER");
    if (driver == nullptr || std::string_view(driver) != "x11")
        GTEST_SKIP() << "needs the X11 driver and a virtual X server";
    quarvane::test::TempDir home;
    game_test::ScenarioPlayer player(home.path());
    // The window SDL creates before any display mode applies.
    std::int32_t first_w = 0;
    std::int32_t first_h = 0;
    SDL_GetWindowSize(player.window.window, &first_w, &first_h);
    const Size first{first_w, first_h};
    const int status = player.run({
        [&](Game& game) {
            const Size display = display_size();
            ASSERT_NE(display, first) << "the virtual screen must be larger than the first window";
            // A first start plays full screen.
            const auto full = frames_until_x_size(player, game, display);
            ASSERT_TRUE(full) << "xdotool failed";
            EXPECT_EQ(*full, display);
            EXPECT_EQ(player.output_size(), *full) << "the frame is laid out for another size";
            expect_main_menu_inside(game, *full);

            player.click(game, "main - settings");
            ASSERT_TRUE(game.Ui().IsShown("settings - panel"));
            choose_display_mode(player, game, "Windowed");
            const auto windowed = frames_until_x_size(player, game, first);
            ASSERT_TRUE(windowed) << "xdotool failed";
            EXPECT_EQ(*windowed, first) << "leaving full screen keeps the display's size";
            EXPECT_EQ(player.output_size(), *windowed);

            choose_display_mode(player, game, "Fullscreen");
            const auto again = frames_until_x_size(player, game, display);
            ASSERT_TRUE(again) << "xdotool failed";
            EXPECT_EQ(*again, display);
            EXPECT_EQ(player.output_size(), *again);
            player.click(game, "settings - close");
            expect_main_menu_inside(game, *again);
            game_test::ScenarioPlayer::close_window(game);
        },
    });
    EXPECT_EQ(status, 0);
}

} // namespace
