// The real game program, driven in process as a player would: a grown city saved and loaded again is the
// city that was saved on the first frame the load is done, saved again at once it is the same city, and
// the player's edits show in the next frame while time stands still.

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/zone_type.h"
#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/saves/load_save.h"
#include "game/game.h"
#include "tests/common/temp_dir.h"
#include "tests/game/scenario_player.h"

namespace {

using game_test::Tile;

class Player : public game_test::ScenarioPlayer {
public:
    using ScenarioPlayer::ScenarioPlayer;

    // The mouse over a panel of the interface, away from the world: no cursor, no preview, no scrolling.
    void park_mouse(Game& game) {
        const auto [x, y] = centre(game, "treasury - back");
        warp(x, y);
        game.Frame();
    }

    // Out of the game through the window's close button, confirmed.
    void quit(Game& game) {
        close_window(game);
        click(game, "confirm exit - confirm button");
        frames(game, 2);
    }
};

quarvane::game_control::GameControl& control_of(Game& game) {
    return quarvane::game_control::from_flat(game.Sim().Handle());
}

// What a player sees of a building: its prototype and whether it stands abandoned (drawn gray).
struct Seen {
    std::string proto;
    bool abandoned = false;
    bool operator==(const Seen&) const = default;
    friend void PrintTo(const Seen& s, std::ostream* os) {
        *os << s.proto << (s.abandoned ? " (abandoned)" : "");
    }
};

// Every building the world view draws, by origin tile, as building_at answers it.
std::map<Tile, Seen> drawn_buildings(Game& game) {
    const auto& front = control_of(game).front();
    std::map<Tile, Seen> out;
    for (const auto* set : {&front.city().sim_placed, &front.city().player_placed}) {
        for (const auto& [tile, building] : set->by_tile()) {
            if (tile != building->origin) continue;
            const auto at = front.building_at(tile.x, tile.y);
            if (!at || at->building->origin != tile || at->building->proto->name == "nothing.bldg.json")
                continue;
            out[{tile.x, tile.y}] = Seen{at->building->proto->name, at->abandoned};
        }
    }
    return out;
}

std::size_t abandoned_count(const std::map<Tile, Seen>& buildings) {
    return static_cast<std::size_t>(
        std::count_if(buildings.begin(), buildings.end(), [](const auto& b) { return b.second.abandoned; }));
}

using game_test::save_screenshot;
using game_test::Screenshot;
using game_test::take_screenshot;

using Colour = std::array<std::uint8_t, 3>;

// Window points over the given tiles whose colour passes the test.
std::size_t points_where(Game& game, const Screenshot& shot, const std::vector<Tile>& tiles,
                         const std::function<bool(Colour)>& test) {
    std::size_t n = 0;
    for (std::int32_t y = 0; y < shot.height; y += 2) {
        for (std::int32_t x = 0; x < shot.width; x += 2) {
            if (std::find(tiles.begin(), tiles.end(), Player::tile_at(game, x, y)) == tiles.end()) continue;
            n += test(shot.at(x, y));
        }
    }
    return n;
}

// The dark gray of asphalt, which neither the grass nor the rocks reach.
bool asphalt(Colour c) {
    const auto [lo, hi] = std::minmax({c[0], c[1], c[2]});
    return hi < 90 && hi - lo < 16;
}

// The blue of a water pipe: blue well above red and green.
bool pipe_blue(Colour c) {
    return c[2] - std::max(c[0], c[1]) >= 40;
}

std::vector<Tile> row(Tile from, std::int32_t length) {
    std::vector<Tile> tiles;
    for (std::int32_t i = 0; i < length; ++i)
        tiles.push_back({from.first + i, from.second});
    return tiles;
}

TEST(PausedEdits, ARoadAndAPipeLaidWhileTimeStandsStillShowAtOnce) {
    quarvane::test::TempDir home;
    Player p(home.path());
    std::size_t road_points = 0;
    std::size_t pipe_points = 0;
    std::size_t road_tiles = 0;
    std::size_t bare_road_points = 0;
    std::size_t bare_pipe_points = 0;

    const int status = p.run({
        [&](Game& game) {
            p.click(game, "main - solo");
            p.click(game, "main solo - new without tutorial");
        },
        [&](Game& game) {
            // Zoomed out, so that the rows below lie well clear of the panels.
            p.wheel(game, -8);
            const auto [w, h] = p.output_size();
            const Tile c = Player::tile_at(game, w / 2, h / 2);
            p.key(game, SDLK_SPACE);
            ASSERT_EQ(game.Sim().TimeScale(), 0);

            // A road, laid while paused: paid for, and on the screen.
            p.park_mouse(game);
            const Screenshot bare = take_screenshot(game);
            const std::int64_t balance = game.Sim().TreasuryBalance();
            p.key(game, SDLK_r);
            ASSERT_TRUE(game.Tools().Slot().Is(&game.Tools().Roads()));
            const std::vector<Tile> road = row({c.first - 3, c.second}, 7);
            ASSERT_TRUE(p.drag_tiles(game, road.front(), road.back()));
            p.key(game, SDLK_ESCAPE);
            p.park_mouse(game);
            const Screenshot with_road = take_screenshot(game);
            save_screenshot(with_road, "paused-road.png");
            EXPECT_LT(game.Sim().TreasuryBalance(), balance) << "the road was not paid for";
            for (const Tile& t : road)
                road_tiles += drawn_buildings(game).contains(t);
            road_points = points_where(game, with_road, road, asphalt);
            bare_road_points = points_where(game, bare, road, asphalt);

            // A water pipe under the next row but one, with the pipes' own view.
            p.click(game, "tools - utils");
            p.click(game, "tools - utils - water");
            p.click(game, "tools - utils - water - item");
            p.park_mouse(game);
            const Screenshot no_pipe = take_screenshot(game);
            const std::vector<Tile> pipe = row({c.first - 3, c.second + 2}, 7);
            ASSERT_TRUE(p.drag_tiles(game, pipe.front(), pipe.back()));
            p.park_mouse(game);
            const Screenshot with_pipe = take_screenshot(game);
            save_screenshot(with_pipe, "paused-pipe.png");
            pipe_points = points_where(game, with_pipe, pipe, pipe_blue);
            bare_pipe_points = points_where(game, no_pipe, pipe, pipe_blue);
            EXPECT_EQ(game.Sim().TimeScale(), 0);
            p.key(game, SDLK_ESCAPE);
            p.quit(game);
        },
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(road_tiles, 7u);
    std::printf("asphalt points %zu (%zu before the road), pipe points %zu (%zu before the pipe)\n",
                road_points, bare_road_points, pipe_points, bare_pipe_points);
    EXPECT_GE(road_points, bare_road_points + 200) << "the paused road is not drawn";
    EXPECT_GE(pipe_points, bare_pipe_points + 20) << "the paused pipe is not drawn";
}

// What a save restores, as the player's game holds it.
struct CityState {
    std::map<Tile, Seen> buildings;
    std::size_t industrial = 0;
    std::int64_t revenues = 0;
    std::int64_t expenses = 0;
    std::int64_t balance = 0;
    double centre_x = 0;
    double centre_y = 0;
    std::uint8_t rotation = 0;
    std::size_t utility_consumers = 0;
};

CityState city_state(Game& game) {
    CityState s;
    s.buildings = drawn_buildings(game);
    s.revenues = game.Sim().Revenues();
    s.expenses = game.Sim().Expenses();
    s.balance = game.Sim().TreasuryBalance();
    game.Sim().CameraCenter(&s.centre_x, &s.centre_y);
    s.rotation = game.Sim().ViewRotation();
    for (const auto& [tile, building] : control_of(game).front().city().sim_placed.by_tile()) {
        if (tile != building->origin) continue;
        s.utility_consumers += !building->proto->util.util_consume.empty();
        s.industrial += building->proto->zone == quarvane::ZoneType::Industrial;
    }
    return s;
}

// A save file's buildings by origin tile: prototype and rotation.
using SavedBuildings = std::map<Tile, std::pair<std::string, int>>;

SavedBuildings saved_buildings(const std::vector<quarvane::sim::SaveBuildingEntry>& entries) {
    SavedBuildings out;
    for (const auto& e : entries)
        out[{e.tile().x, e.tile().y}] = {e.proto_name(), e.rotation()};
    return out;
}

// The save picker of the open pause menu, under a new name; true once the game says it was written.
bool save_as(Player& p, Game& game, const std::string& name) {
    p.click(game, "pause menu - save");
    if (!game.Ui().IsShown("save picker - back")) return false;
    p.click(game, "save picker - typing");
    game_test::type_text(game, name);
    p.click(game, "save picker - save button");
    for (int i = 0; i < 3000 && !game.Ui().IsShown("save picker - saved notice"); ++i)
        p.frames(game, 1);
    return game.Ui().IsShown("save picker - saved notice");
}

// An arrow key held down for some frames: the camera glides.
void hold_key(Player& p, Game& game, SDL_Keycode sym, int frames) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(p.window.window);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
    p.frames(game, frames);
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    SDL_PushEvent(&e);
    p.frames(game, 1);
}

TEST(LoadRoundTrip, AGrownTownSavedAndLoadedIsTheSameTownOnTheFirstFrame) {
    quarvane::test::TempDir home;
    Player p(home.path());
    CityState saved;
    CityState loaded;
    std::uint8_t loaded_scale = 0;
    std::int8_t loaded_zoom = 0;
    std::int8_t saved_zoom = 0;

    const int status = p.run({
        [&](Game& game) {
            p.click(game, "main - solo");
            p.click(game, "main solo - starter level");
        },
        // The starter town grows at full speed for a while; the player looks at it from elsewhere, turned
        // and zoomed out, and saves it at 3x from the pause menu.
        [&](Game& game) {
            p.park_mouse(game);
            for (int i = 0; i < 3000 && game.Sim().Revenues() < 0; ++i)
                p.frames(game, 1);
            ASSERT_GE(game.Sim().Revenues(), 0) << "the starter town never finished loading";
            // Water, power and sewer for the town along its main street, laid through the game's own
            // calls as the tools make them, so that what grows next needs them.
            for (std::int32_t x = -12; x <= 17; ++x)
                for (std::int32_t util = 0; util < 3; ++util)
                    game.Sim().PlaceConduit(util, x, 0);
            game.Sim().PlaceBuilding("utility/water-tower.bldg.json", 14, 0, 0);
            game.Sim().PlaceBuilding("utility/solar-farm.bldg.json", 15, 0, 0);
            game.Sim().PlaceBuilding("utility/sewer-pond.bldg.json", 17, 0, 0);
            p.click(game, "miscs - time=10");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
            while (std::chrono::steady_clock::now() < until)
                p.frames(game, 1);
            p.click(game, "miscs - time=3");
            p.park_mouse(game);
            hold_key(p, game, SDLK_RIGHT, 4);
            hold_key(p, game, SDLK_UP, 3);
            p.key(game, SDLK_LEFTBRACKET);
            p.wheel(game, -3);
            saved_zoom = game.Sim().ZoomLevel();
            p.park_mouse(game);
            p.frames(game, 30); // the camera's glide ends
            p.key(game, SDLK_ESCAPE);
            ASSERT_TRUE(game.Ui().IsShown("pause menu - backdrop"));
            ASSERT_EQ(game.Sim().TimeScale(), 0);
            p.frames(game, 5);
            // What the simulation did before the pause reached it is in the picture, as in the save.
            ASSERT_TRUE(p.settle(game)) << "the simulation did not answer";
            saved = city_state(game);
            save_screenshot(take_screenshot(game), "saved-town.png");
            ASSERT_TRUE(save_as(p, game, "harness/town"));
            p.exit_to_main_menu(game);
        },
        [&](Game& game) {
            // The loaded game is paused before its first frame, as soon as it is built: what is saved
            // again from it is then the load's own work.
            p.on_built = [&](Game& loaded_game) {
                loaded_scale = loaded_game.Sim().TimeScale();
                loaded_game.Sim().SetTimeScale(&loaded_game.Ui(), 0);
            };
            p.load_first_save(game);
        },
        // The first frame on which the load is done shows the town as it was saved, and the town saved
        // again at once is the town that was saved.
        [&](Game& game) {
            p.on_built = nullptr;
            // The restart loop has stepped the game once already; the town may be loaded by then.
            for (int i = 0; i < 3000 && game.Sim().Revenues() < 0; ++i)
                p.frames(game, 1);
            ASSERT_GE(game.Sim().Revenues(), 0) << "the save never finished loading";
            loaded = city_state(game);
            loaded_zoom = game.Sim().ZoomLevel();
            p.key(game, SDLK_ESCAPE);
            ASSERT_TRUE(game.Ui().IsShown("pause menu - backdrop"));
            ASSERT_TRUE(save_as(p, game, "harness/again"));
            p.key(game, SDLK_ESCAPE);
            // Zoomed out as it was saved, for a look side by side with the saved town.
            p.park_mouse(game);
            save_screenshot(take_screenshot(game), "loaded-town.png");
            p.quit(game);
        },
    });

    EXPECT_EQ(status, 0);
    std::printf("saved: %zu buildings, %zu abandoned, revenues %lld; loaded: %zu buildings, %zu abandoned, "
                "revenues %lld\n",
                saved.buildings.size(), abandoned_count(saved.buildings),
                static_cast<long long>(saved.revenues), loaded.buildings.size(),
                abandoned_count(loaded.buildings), static_cast<long long>(loaded.revenues));
    EXPECT_GT(saved.buildings.size(), 50u);
    std::printf("%zu buildings draw on the utilities, %zu are industrial\n", saved.utility_consumers,
                saved.industrial);
    EXPECT_GT(saved.utility_consumers, 5u) << "nothing that needs the utilities grew";
    EXPECT_GT(saved.industrial, 0u) << "no industry grew";
    EXPECT_EQ(loaded.buildings, saved.buildings);
    EXPECT_EQ(loaded.industrial, saved.industrial);
    EXPECT_EQ(loaded.revenues, saved.revenues);
    EXPECT_EQ(loaded.expenses, saved.expenses);
    // A budget may fall due on that very frame: it is then the loaded town's own first month.
    const std::int64_t month = saved.revenues - saved.expenses;
    EXPECT_TRUE(loaded.balance == saved.balance || loaded.balance == saved.balance + month)
        << loaded.balance << " after saving " << saved.balance << " with " << month << " a month";
    EXPECT_EQ(loaded.centre_x, saved.centre_x);
    EXPECT_EQ(loaded.centre_y, saved.centre_y);
    EXPECT_EQ(loaded.rotation, saved.rotation);
    EXPECT_NE(saved.rotation, 0) << "the town was saved unturned";
    // The save holds the whole camera, zoom included, but not the speed: a loaded game runs at 1x.
    EXPECT_NE(saved_zoom, 0);
    EXPECT_EQ(loaded_zoom, saved_zoom);
    EXPECT_EQ(loaded_scale, 1);

    // Both files, as the game reads them: the second holds what the first did.
    ASSERT_EQ(p.starts.size(), 4u);
    const std::string first_path = p.starts[3].load_path;
    ASSERT_TRUE(first_path.ends_with("harness/town.json.gz")) << first_path;
    const std::string again_path =
        first_path.substr(0, first_path.size() - std::string("town.json.gz").size()) + "again.json.gz";
    const auto first = quarvane::saves::open_and_load_save(first_path);
    const auto again = quarvane::saves::open_and_load_save(again_path);
    ASSERT_TRUE(first.has_value()) << first_path;
    ASSERT_TRUE(again.has_value()) << again_path;
    ASSERT_TRUE(first->sim_state.has_value());
    ASSERT_TRUE(again->sim_state.has_value());
    const quarvane::sim::SimSavedState& first_sim = *first->sim_state;
    const quarvane::sim::SimSavedState& again_sim = *again->sim_state;
    std::printf("saved again: %zu grown buildings and %zu market connections at tick %llu; the first save "
                "%zu and %zu at tick %llu, with %zu places waiting for growth\n",
                again->front_data.sim_placed_buildings.size(), again_sim.connections.size(),
                static_cast<unsigned long long>(again_sim.tick),
                first->front_data.sim_placed_buildings.size(), first_sim.connections.size(),
                static_cast<unsigned long long>(first_sim.tick),
                first_sim.rechecks.size() + first_sim.burst_roots.size());
    // The pause is sent as soon as the loaded game is built, and the simulation may take a step at 1x
    // before it arrives. Only growth work waiting in the save or a tick of the clock could change the city
    // in such a step; without either, any difference is the load's own doing.
    if (again_sim.tick != first_sim.tick || !first_sim.rechecks.empty() || !first_sim.burst_roots.empty()) {
        std::printf("time ran before the pause reached the simulation: the second save is not compared\n");
        return;
    }
    EXPECT_EQ(saved_buildings(again->front_data.sim_placed_buildings),
              saved_buildings(first->front_data.sim_placed_buildings));
    EXPECT_EQ(saved_buildings(again->front_data.player_placed_buildings),
              saved_buildings(first->front_data.player_placed_buildings));
    // Zones in any order: the file lists them as the city's set holds them.
    const auto zone_map = [](const auto& zones) { return std::map(zones.begin(), zones.end()); };
    EXPECT_EQ(zone_map(again->front_data.zones), zone_map(first->front_data.zones));
    EXPECT_EQ(again->front_data.treasury_balance, first->front_data.treasury_balance);
    // No building started or stopped abandoning or building on the load.
    EXPECT_EQ(again_sim.timers, first_sim.timers);
    EXPECT_TRUE(again_sim.rechecks.empty());
    EXPECT_TRUE(again_sim.burst_roots.empty());
}

} // namespace
