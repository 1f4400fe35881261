// Drives the real game program in process: the restart loop builds each Game, and the scenario moves the
// mouse, clicks, types keys and steps frames the way a player would, under SDL's dummy drivers.

#include <SDL.h>
#include <SDL_image.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>
#include <vector>

#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "game/program_holders.h"
#include "game/restart_loop.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One player's session: a window and renderer for every game of the loop, as `main` holds them.
// The environment of a headless player, set before SDL starts.
struct HeadlessEnvironment {
    explicit HeadlessEnvironment(const fs::path& home) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("QUARVANE_UPDATE_URL", "http://127.0.0.1:9", 1);
        unsetenv("QUARVANE_SMOKE_TEST");
        // Nothing may be found through the working directory.
        EXPECT_EQ(chdir("/"), 0);
    }
};

class Harness {
public:
    explicit Harness(const fs::path& home) : environment(home) {}

    // The centre of a node as the last frame laid it out.
    static std::pair<std::int32_t, std::int32_t> centre(Game& game, const std::string& name) {
        quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
        ui.layout_stackers();
        const auto r = ui.node_rect(ui.index_of(name));
        return {r.x + r.width / 2, r.y + r.height / 2};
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
        game.Frame();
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
        game.Frame();
    }

    // A left-button drag over the world from one window position to another.
    void drag(Game& game, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        button(SDL_MOUSEBUTTONDOWN, x0, y0);
        game.Frame();
        warp(x1, y1);
        game.Frame();
        button(SDL_MOUSEBUTTONUP, x1, y1);
        game.Frame();
    }

    void frames(Game& game, int n) {
        for (int i = 0; i < n; ++i)
            game.Frame();
    }

    // Runs the restart loop; each game gets the next step of the scenario after its set-up.
    int run(const std::vector<std::function<void(Game&)>>& scenario) {
        StartState state;
        std::size_t games = 0;
        return RunRestartLoop(state, [&](const StartState& start) {
            starts.push_back(start);
            Game game(start, &window, &font_renderer.pair);
            game.Prepare();
            game.Frame();
            EXPECT_LT(games, scenario.size()) << "a game the scenario did not expect";
            if (games >= scenario.size()) throw std::string("scenario over");
            scenario[games++](game);
            throw std::string("the scenario's game did not end");
        });
    }

    HeadlessEnvironment environment;
    SdlGuard sdl;
    TtfGuard ttf;
    WindowHolder window;
    FontAndRendererHolder font_renderer{window};
    std::vector<StartState> starts;
};

// Zoned tiles of the front state.
std::size_t zoned_tiles(Game& game) {
    return quarvane::game_control::from_flat(game.Sim().Handle()).front().city().zones.size();
}

// The tiles under the player's buildings, which the simulation never changes (what grows on zones may
// change between the save and the load's first frames).
std::set<std::pair<std::int32_t, std::int32_t>> player_tiles(Game& game) {
    const auto& city = quarvane::game_control::from_flat(game.Sim().Handle()).front().city();
    std::set<std::pair<std::int32_t, std::int32_t>> tiles;
    for (const auto& [tile, building] : city.player_placed.by_tile()) {
        tiles.insert({tile.x, tile.y});
    }
    return tiles;
}

// Frames until the world's first load has finished (the revenues are known then), at most `limit`.
std::set<std::pair<std::int32_t, std::int32_t>> frames_until_loaded(Harness& h, Game& game,
                                                                    int limit = 3000) {
    for (int i = 0; i < limit && game.Sim().Revenues() < 0; ++i) {
        h.frames(game, 1);
    }
    EXPECT_GE(game.Sim().Revenues(), 0) << "the world never finished loading";
    return player_tiles(game);
}

void type_text(Game& game, const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text.c_str());
    SDL_PushEvent(&e);
    game.Frame();
}

void save_screenshot(SDL_Renderer* renderer, const std::string& name) {
    std::int32_t w = 0;
    std::int32_t h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(shot, nullptr);
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, shot->pixels, shot->pitch);
    fs::create_directories(QUARVANE_ARTIFACTS_DIR);
    IMG_SavePNG(shot, (fs::path(QUARVANE_ARTIFACTS_DIR) / name).c_str());
    SDL_FreeSurface(shot);
}

TEST(GameHarness, MainMenuNewGameRoadsPauseAndBackToTheDesktop) {
    quarvane::test::TempDir home;
    Harness h(home.path());
    std::int64_t balance_before_road = 0;
    std::int64_t balance_after_road = 0;

    int status = h.run({
        // The main menu: solo, then a new game without the tutorial.
        [&](Game& game) {
            EXPECT_TRUE(game.Ui().IsShown("main - back"));
            h.click(game, "main - solo");
            EXPECT_TRUE(game.Ui().IsShown("main solo - back"));
            h.click(game, "main solo - new without tutorial");
        },
        // A fresh city: a road run across the middle of the window, then out by the pause menu.
        [&](Game& game) {
            EXPECT_FALSE(game.Ui().IsShown("main - back"));
            std::int32_t w = 0;
            std::int32_t hgt = 0;
            SDL_GetRendererOutputSize(h.font_renderer.pair.renderer, &w, &hgt);
            h.frames(game, 5);
            balance_before_road = game.Sim().TreasuryBalance();
            h.key(game, SDLK_r);
            EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Roads()));
            h.drag(game, w / 2 - 60, hgt / 2, w / 2 + 60, hgt / 2);
            h.frames(game, 5);
            balance_after_road = game.Sim().TreasuryBalance();
            save_screenshot(h.font_renderer.pair.renderer, "road.png");

            // A residential zone below the road, by key (the road's own tiles take no zone).
            const std::size_t zones_before = zoned_tiles(game);
            h.key(game, SDLK_1);
            EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Zoning()));
            h.drag(game, w / 2 - 60, hgt / 2 + 200, w / 2 + 60, hgt / 2 + 230);
            h.frames(game, 5);
            EXPECT_GT(zoned_tiles(game), zones_before);

            // A water tower from the build menu, placed on the world.
            const std::size_t placed_before = player_tiles(game).size();
            h.click(game, "tools - utils");
            h.click(game, "tools - utils - water");
            h.click(game, "tools - utils - water - item #utility/water-tower.bldg.json");
            EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Placement()));
            h.drag(game, w / 2 + 150, hgt / 2 - 120, w / 2 + 150, hgt / 2 - 120);
            h.frames(game, 5);
            EXPECT_GT(player_tiles(game).size(), placed_before);
            save_screenshot(h.font_renderer.pair.renderer, "tower.png");

            // Esc: the tool goes, then the pause menu opens.
            h.key(game, SDLK_ESCAPE);
            EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Idle()));
            h.key(game, SDLK_ESCAPE);
            EXPECT_TRUE(game.Ui().IsShown("pause menu - backdrop"));
            EXPECT_FALSE(game.IsWorldFocused());
            h.click(game, "pause menu - exit to main menu");
            h.click(game, "confirm exit - confirm button");
            h.frames(game, 2);
        },
        // Back in the main menu: closing the window leaves at once.
        [&](Game& game) {
            EXPECT_TRUE(game.Ui().IsShown("main - back"));
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            game.Frame();
        },
    });

    EXPECT_EQ(status, 0);
    ASSERT_EQ(h.starts.size(), 3u);
    EXPECT_TRUE(h.starts[0].main_menu_mode);
    EXPECT_FALSE(h.starts[1].main_menu_mode);
    EXPECT_TRUE(h.starts[2].main_menu_mode);
    EXPECT_LT(balance_after_road, balance_before_road) << "the road run was not paid for";
}

TEST(GameHarness, StarterLevelSavedUnderANameComesBackFromTheLoadPicker) {
    quarvane::test::TempDir home;
    Harness h(home.path());
    std::set<std::pair<std::int32_t, std::int32_t>> saved_tiles;
    std::set<std::pair<std::int32_t, std::int32_t>> loaded_tiles;

    int status = h.run({
        [&](Game& game) {
            h.click(game, "main - solo");
            h.click(game, "main solo - starter level");
        },
        // The starter town: saved as "harness/city" from the pause menu, then back to the main menu.
        [&](Game& game) {
            frames_until_loaded(h, game);
            h.frames(game, 2);
            save_screenshot(h.font_renderer.pair.renderer, "starter.png");
            h.key(game, SDLK_ESCAPE);
            // Paused from here on: what is saved is what is counted.
            saved_tiles = player_tiles(game);
            ASSERT_FALSE(saved_tiles.empty());
            ASSERT_TRUE(game.Ui().IsShown("pause menu - backdrop"));
            h.click(game, "pause menu - save");
            ASSERT_TRUE(game.Ui().IsShown("save picker - back"));
            h.click(game, "save picker - typing");
            type_text(game, "harness/city");
            h.click(game, "save picker - save button");
            EXPECT_FALSE(game.Ui().IsShown("save picker - back"));
            h.click(game, "pause menu - exit to main menu");
            h.click(game, "confirm exit - confirm button");
            h.frames(game, 2);
        },
        // The main menu's load picker lists the save; choosing it loads it.
        [&](Game& game) {
            h.click(game, "main - solo");
            h.click(game, "main solo - load");
            ASSERT_TRUE(game.Ui().IsShown("load picker - back"));
            h.click(game, "load picker - entry protoindex 0");
            h.click(game, "load picker - load button");
            h.frames(game, 2);
        },
        // The same town again; closing the window asks first, and confirming leaves.
        [&](Game& game) {
            loaded_tiles = frames_until_loaded(h, game);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            game.Frame();
            EXPECT_TRUE(game.Ui().IsShown("confirm exit - back"));
            h.click(game, "confirm exit - confirm button");
            h.frames(game, 2);
        },
    });

    EXPECT_EQ(status, 0);
    ASSERT_EQ(h.starts.size(), 4u);
    EXPECT_EQ(h.starts[1].load_path, "<starter>");
    EXPECT_NE(h.starts[3].load_path.find("harness"), std::string::npos) << h.starts[3].load_path;
    EXPECT_EQ(loaded_tiles, saved_tiles);
}

} // namespace
