// Drives the real game program in process: the restart loop builds each Game, and the scenario moves the
// mouse, clicks, types keys and steps frames the way a player would, under SDL's dummy drivers.

#include <SDL.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "game/restart_loop.h"
#include "shell/sdl_dirs.h"
#include "tests/common/temp_dir.h"
#include "tests/game/scenario_player.h"

namespace {

namespace fs = std::filesystem;
using game_test::Tile;

using Harness = game_test::ScenarioPlayer;
using game_test::save_screenshot;
using game_test::Screenshot;
using game_test::take_screenshot;
using game_test::type_text;

using TileSet = std::set<Tile>;

const quarvane::front_state::CityCopy& city_of(Game& game) {
    return quarvane::game_control::from_flat(game.Sim().Handle()).front().city();
}

// Zoned tiles of the front state.
std::size_t zoned_tiles(Game& game) {
    return city_of(game).zones.size();
}

// The tiles under the player's buildings, which the simulation never changes (what grows on zones may
// change between the save and the load's first frames).
TileSet player_tiles(Game& game) {
    TileSet tiles;
    for (const auto& [tile, building] : city_of(game).player_placed.by_tile()) {
        tiles.insert({tile.x, tile.y});
    }
    return tiles;
}

// The buildings the simulation grew on zoned land and has finished building: prototype name by tile.
std::map<Tile, std::string> grown_buildings(Game& game) {
    const auto& front = quarvane::game_control::from_flat(game.Sim().Handle()).front();
    std::map<Tile, std::string> grown;
    for (const auto& [tile, building] : front.city().sim_placed.by_tile()) {
        const auto standing = front.building_at(tile.x, tile.y);
        const bool built = standing && (!standing->construction_started ||
                                        front.clock().tick_count() >= *standing->construction_started +
                                                                          building->proto->construct_time);
        if (building->proto->zone && built) {
            grown.emplace(Tile{tile.x, tile.y}, building->proto->name);
        }
    }
    return grown;
}

// Frames until the world's first load has finished (the revenues are known then), at most `limit`.
TileSet frames_until_loaded(Harness& h, Game& game, int limit = 3000) {
    for (int i = 0; i < limit && game.Sim().Revenues() < 0; ++i) {
        h.frames(game, 1);
    }
    EXPECT_GE(game.Sim().Revenues(), 0) << "the world never finished loading";
    return player_tiles(game);
}

// A node's text as the last frame left it.
std::string node_text(Game& game, const std::string& name) {
    quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
    return ui.text(ui.index_of(name)).value_or("");
}

// Frames until the save writer's confirmation shows (the file is written on its own thread); its text.
std::string saved_notice(Harness& h, Game& game, int limit = 3000) {
    constexpr const char* kNotice = "save picker - saved notice";
    for (int i = 0; i < limit && !game.Ui().IsShown(kNotice); ++i)
        h.frames(game, 1);
    EXPECT_TRUE(game.Ui().IsShown(kNotice)) << "no save was confirmed";
    return game.Ui().IsShown(kNotice) ? node_text(game, kNotice) : "";
}

// Window points over the given tiles whose colour carries the residential zone's green tint: green well
// above both red and blue, which the terrain's own greens never reach.
std::size_t residential_tint_points(Game& game, const Screenshot& shot, const TileSet& tiles) {
    std::size_t n = 0;
    for (std::int32_t y = 0; y < shot.height; y += 2) {
        for (std::int32_t x = 0; x < shot.width; x += 2) {
            if (!tiles.contains(Harness::tile_at(game, x, y))) continue;
            const auto [r, g, b] = shot.at(x, y);
            n += g - std::max(r, b) >= 80;
        }
    }
    return n;
}

TEST(GameHarness, NewCityGrowsIsSavedAndComesBackFromTheLoadPicker) {
    quarvane::test::TempDir home;
    Harness h(home.path());
    std::int64_t balance_before_road = 0;
    std::int64_t balance_after_road = 0;
    std::size_t tint_before_zoning = 0;
    std::size_t tint_grown = 0;
    TileSet saved_player;
    std::map<Tile, std::string> saved_grown;
    TileSet loaded_player;
    std::map<Tile, std::string> loaded_grown;

    int status = h.run({
        // The main menu: solo, then a new game without the tutorial.
        [&](Game& game) {
            EXPECT_TRUE(game.Ui().IsShown("main - back"));
            h.click(game, "main - solo");
            EXPECT_TRUE(game.Ui().IsShown("main solo - back"));
            h.click(game, "main solo - new without tutorial");
        },
        // A fresh city: a street, homes beside it and a park across it; time at full speed until the
        // simulation has built a home; saved from the pause menu, then out to the main menu.
        [&](Game& game) {
            EXPECT_FALSE(game.Ui().IsShown("main - back"));
            std::int32_t w = 0;
            std::int32_t hgt = 0;
            SDL_GetRendererOutputSize(h.font_renderer.pair.renderer, &w, &hgt);
            h.wheel(game, -8);
            h.frames(game, 5);
            const Tile c = Harness::tile_at(game, w / 2, hgt / 2);
            TileSet homes;
            for (std::int32_t y = c.second + 1; y <= c.second + 2; ++y) {
                for (std::int32_t x = c.first - 3; x <= c.first + 3; ++x) {
                    homes.insert({x, y});
                }
            }
            tint_before_zoning = residential_tint_points(game, take_screenshot(game), homes);

            balance_before_road = game.Sim().TreasuryBalance();
            h.key(game, SDLK_r);
            EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Roads()));
            ASSERT_TRUE(h.drag_tiles(game, {c.first - 3, c.second}, {c.first + 3, c.second}));
            h.frames(game, 5);
            balance_after_road = game.Sim().TreasuryBalance();

            const std::size_t zones_before = zoned_tiles(game);
            h.key(game, SDLK_1);
            EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Zoning()));
            ASSERT_TRUE(h.drag_tiles(game, {c.first - 3, c.second + 1}, {c.first + 3, c.second + 2}));
            h.frames(game, 5);
            EXPECT_EQ(zoned_tiles(game), zones_before + homes.size());

            // A park from the build menu: it employs a gardener or two, so the first homes find work.
            const std::size_t placed_before = player_tiles(game).size();
            h.click(game, "tools - civic");
            h.click(game, "tools - civic - health");
            h.click(game, "tools - civic - health - item #civic/park.bldg.json");
            EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Placement()));
            ASSERT_TRUE(h.drag_tiles(game, {c.first, c.second - 1}, {c.first, c.second - 1}));
            h.frames(game, 5);
            EXPECT_GT(player_tiles(game).size(), placed_before);

            // Esc puts the tool away; then time at full speed until a home stands.
            h.key(game, SDLK_ESCAPE);
            EXPECT_TRUE(game.Tools().Slot().Is(&game.Tools().Idle()));
            h.click(game, "miscs - time=10");
            EXPECT_EQ(game.Sim().TimeScale(), 10);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
            while (grown_buildings(game).empty() && std::chrono::steady_clock::now() < deadline) {
                h.frames(game, 1);
            }
            ASSERT_FALSE(grown_buildings(game).empty()) << "nothing grew on the zoned land";
            h.frames(game, 2);
            const Screenshot grown = take_screenshot(game);
            save_screenshot(grown, "grown-city.png");
            tint_grown = residential_tint_points(game, grown, homes);

            // Esc opens the pause menu, which holds time and says so.
            h.key(game, SDLK_ESCAPE);
            EXPECT_TRUE(game.Ui().IsShown("pause menu - backdrop"));
            EXPECT_FALSE(game.IsWorldFocused());
            EXPECT_EQ(game.Sim().TimeScale(), 0);
            EXPECT_TRUE(game.Ui().IsShown("pause menu - title"));
            EXPECT_FALSE(game.Ui().IsShown("pause menu - title - game runs on"));
            saved_player = player_tiles(game);
            saved_grown = grown_buildings(game);

            // The save picker: Esc closes it and leaves the pause menu; opened again, the save is typed.
            h.click(game, "pause menu - save");
            ASSERT_TRUE(game.Ui().IsShown("save picker - back"));
            h.key(game, SDLK_ESCAPE);
            EXPECT_FALSE(game.Ui().IsShown("save picker - back"));
            EXPECT_TRUE(game.Ui().IsShown("pause menu - backdrop"));
            h.click(game, "pause menu - save");
            h.click(game, "save picker - typing");
            type_text(game, "harness/city");
            h.click(game, "save picker - save button");
            EXPECT_FALSE(game.Ui().IsShown("save picker - back"));

            // Leaving asks first: Esc takes the question back, the second time it is confirmed.
            h.click(game, "pause menu - exit to main menu");
            EXPECT_TRUE(game.Ui().IsShown("confirm exit - back"));
            h.key(game, SDLK_ESCAPE);
            EXPECT_FALSE(game.Ui().IsShown("confirm exit - back"));
            EXPECT_TRUE(game.Ui().IsShown("pause menu - backdrop"));
            h.exit_to_main_menu(game);
        },
        // The main menu's load picker lists the save; choosing it loads it.
        [&](Game& game) {
            EXPECT_TRUE(game.Ui().IsShown("main - back"));
            h.load_first_save(game);
        },
        // The same city again. Closing the window asks first; Esc takes that back, and the pause menu
        // leads out to the main menu.
        [&](Game& game) {
            loaded_player = frames_until_loaded(h, game);
            loaded_grown = grown_buildings(game);
            h.close_window(game);
            EXPECT_TRUE(game.Ui().IsShown("confirm exit - back"));
            h.key(game, SDLK_ESCAPE);
            EXPECT_FALSE(game.Ui().IsShown("confirm exit - back"));
            h.key(game, SDLK_ESCAPE);
            EXPECT_TRUE(game.Ui().IsShown("pause menu - backdrop"));
            h.exit_to_main_menu(game);
        },
        // Back in the main menu: closing the window leaves at once.
        [&](Game& game) {
            EXPECT_TRUE(game.Ui().IsShown("main - back"));
            h.close_window(game);
        },
    });

    EXPECT_EQ(status, 0);
    ASSERT_EQ(h.starts.size(), 5u);
    EXPECT_TRUE(h.starts[0].main_menu_mode);
    EXPECT_FALSE(h.starts[1].main_menu_mode);
    EXPECT_TRUE(h.starts[2].main_menu_mode);
    EXPECT_NE(h.starts[3].load_path.find("harness"), std::string::npos) << h.starts[3].load_path;
    EXPECT_TRUE(h.starts[4].main_menu_mode);
    EXPECT_LT(balance_after_road, balance_before_road) << "the road was not paid for";
    // Zoned land shows its tint around what grew on it.
    std::printf("residential tint points: %zu before zoning, %zu in the grown city\n", tint_before_zoning,
                tint_grown);
    EXPECT_GE(tint_grown, 200u) << "before zoning: " << tint_before_zoning;
    EXPECT_LT(tint_before_zoning * 4, tint_grown);
    EXPECT_EQ(loaded_player, saved_player);
    // Every home saved is back where it stood (time runs again after the load, so more may grow).
    for (const auto& [tile, name] : saved_grown) {
        const auto it = loaded_grown.find(tile);
        EXPECT_TRUE(it != loaded_grown.end() && it->second == name)
            << name << " at (" << tile.first << ", " << tile.second << ") is not back";
    }
}

TEST(GameHarness, StarterLevelSavedUnderANameComesBackFromTheLoadPicker) {
    quarvane::test::TempDir home;
    Harness h(home.path());
    TileSet saved_tiles;
    TileSet loaded_tiles;

    int status = h.run({
        [&](Game& game) {
            h.click(game, "main - solo");
            h.click(game, "main solo - starter level");
        },
        // The starter town: saved as "harness/city" from the pause menu, then back to the main menu.
        [&](Game& game) {
            frames_until_loaded(h, game);
            h.frames(game, 2);
            save_screenshot(game, "starter.png");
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
            // Written, and said so on screen.
            EXPECT_EQ(saved_notice(h, game), "Game saved as \"harness/city\"");
            h.exit_to_main_menu(game);
        },
        // The main menu's load picker lists the save; choosing it loads it.
        [&](Game& game) { h.load_first_save(game); },
        // The same town again: the save picker proposes its name, and what the player types replaces
        // it. Closing the window asks first, and confirming leaves.
        [&](Game& game) {
            loaded_tiles = frames_until_loaded(h, game);
            h.key(game, SDLK_ESCAPE);
            h.click(game, "pause menu - save");
            EXPECT_EQ(node_text(game, "save picker - typing"), "harness/city");
            h.click(game, "save picker - typing");
            type_text(game, "harness/copy");
            EXPECT_EQ(node_text(game, "save picker - typing"), "harness/copy");
            h.click(game, "save picker - save button");
            EXPECT_EQ(saved_notice(h, game), "Game saved as \"harness/copy\"");
            h.close_window(game);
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

// The world behind the main menu holds only scenery: neither it nor the game started from it looks up a
// prototype it does not have.
TEST(GameHarness, NoGameLooksUpAPrototypeItLacks) {
    quarvane::test::TempDir home;
    Harness h(home.path());
    testing::internal::CaptureStdout();
    int status = h.run({
        [&](Game& game) {
            EXPECT_TRUE(h.starts.back().main_menu_mode);
            h.frames(game, 2);
            h.new_city(game);
        },
        [&](Game& game) {
            h.frames(game, 2);
            h.close_window(game);
            h.click(game, "confirm exit - confirm button");
            h.frames(game, 2);
        },
    });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.find("Can't find proto"), std::string::npos) << out.substr(0, 2000);
    EXPECT_EQ(out.find("Lookup of building named"), std::string::npos) << out.substr(0, 2000);
}

// A settings file that can't be written: each game's end writes it once, so one line per game tells
// the player, not one per value.
TEST(GameHarness, AnUnwritableSettingsFileIsReportedOncePerGameEnd) {
    quarvane::test::TempDir home;
    Harness h(home.path());
    // A directory where the file should be: no write succeeds, for root too.
    fs::create_directories(fs::path(PrefDirPath()) / "settings.ron" / "in the way");

    testing::internal::CaptureStderr();
    int status = h.run({
        [&](Game& game) {
            // Nor can it be read: the program's first game tells the player so, once.
            h.frames(game, 2);
            if (game.Ui().IsShown("tilt - panel")) h.click(game, "tilt - ack");
            h.new_city(game);
        },
        [&](Game& game) {
            h.close_window(game);
            h.click(game, "confirm exit - confirm button");
            h.frames(game, 2);
        },
    });
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 0) << err;
    std::size_t lines = 0;
    for (std::size_t at = err.find("Failed to write settings file"); at != std::string::npos;
         at = err.find("Failed to write settings file", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << err;
}

// A save the writer can't write, because a regular file stands where the save's folder would go (which
// stops root too): the player is told in the game, the game goes on, and Continue keeps the save it
// named before.
TEST(GameHarness, ASaveThatFailsIsShownAndTheRecentSaveStays) {
    quarvane::test::TempDir home;
    Harness h(home.path());
    const fs::path saves = PrefDirPath();
    std::ofstream(saves / "blocker") << "a file, not a folder";
    std::ofstream(saves / "most-recent-save.txt") << "earlier";
    std::string shown;
    std::string title;

    int status = h.run({
        [&](Game& game) { h.new_city(game); },
        [&](Game& game) {
            frames_until_loaded(h, game);
            h.key(game, SDLK_ESCAPE);
            h.click(game, "pause menu - save");
            h.click(game, "save picker - typing");
            type_text(game, "blocker/city");
            h.click(game, "save picker - save button");
            EXPECT_FALSE(game.Ui().IsShown("save picker - back"));
            // The writer's answer comes from its thread a few frames later.
            for (int i = 0; i < 600 && !game.Ui().IsShown("tilt - panel"); ++i) {
                h.frames(game, 1);
                SDL_Delay(1);
            }
            ASSERT_TRUE(game.Ui().IsShown("tilt - panel"));
            const quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
            shown = ui.text(ui.index_of("tilt - message")).value_or("");
            title = ui.text(ui.index_of("tilt - title")).value_or("");
            h.click(game, "tilt - ack");
            EXPECT_FALSE(game.Ui().IsShown("tilt - panel"));
            h.exit_to_main_menu(game);
        },
        [&](Game& game) { h.close_window(game); },
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(title, "The game was not saved");
    EXPECT_NE(shown.find("blocker/city.json.gz') for writing: Not a directory"), std::string::npos) << shown;
    std::ifstream recent(saves / "most-recent-save.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(recent), {}), "earlier");
    EXPECT_FALSE(fs::exists(saves / "blocker" / "city.json.gz"));
}

} // namespace
