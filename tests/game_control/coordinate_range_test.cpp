// Edits and saved buildings at the ends of the coordinate range, on the real simulation: the front
// state refuses exactly what the simulation refuses, so the picture, the simulation and the next save
// hold the same city.

#include "control_fixture.h"

#include "core/saves/load_save.h"
#include "core/saves/write_save.h"
#include "core/sim/coordinate_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>

namespace quarvane::game_control::testing {
namespace {

using sim::SaveBuildingEntry;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr const char* kStation = "civic/fire-station.bldg.json"; // 2 x 2
constexpr const char* kCottage = "residential/cottage.bldg.json";

class CoordinateRangeGame : public InstalledSuite {};

bool has_building(const std::vector<SaveBuildingEntry>& entries, TilePos at) {
    return std::ranges::any_of(entries, [&](const SaveBuildingEntry& e) { return e.tile() == at; });
}

bool has_tile(const std::vector<TilePos>& tiles, TilePos at) {
    return std::ranges::find(tiles, at) != tiles.end();
}

TEST_F(CoordinateRangeGame, TheFrontStateRefusesWhatTheSimulationRefuses) {
    struct Case {
        const char* name;
        // Makes the edit, or writes the save that the game loads.
        std::function<void(Game&)> edit;
        std::function<saves::CurrentSave()> loaded; // null: a fresh world
        std::function<bool(const saves::CurrentSave&)> in_save;
        bool kept;
        // Whether the simulation says it skipped something: only what reaches it past the front state.
        bool simulation_skips = false;
    };
    // The largest x at which a 2 x 2 building still stands: the simulation's reach fits beyond it.
    std::int32_t last = 0;
    {
        Game game(install());
        ASSERT_NE(game.handle(), nullptr);
        last = kMax - sim::edit_reach(*game.core().protos()) - 1;
    }
    const auto place = [](const char* name, std::int32_t x, std::int32_t y) {
        return [=](Game& game) {
            const std::int64_t index = control_proto_index(game.handle(), name);
            ASSERT_GE(index, 0);
            control_place_building(game.handle(), index, x, y, 0);
        };
    };
    const auto player_building = [](TilePos at) {
        return [=](const saves::CurrentSave& s) {
            return has_building(s.front_data.player_placed_buildings, at);
        };
    };
    const auto saved_with = [](std::vector<SaveBuildingEntry> player, std::vector<SaveBuildingEntry> sim) {
        return [=]() {
            saves::CurrentSave save;
            save.front_data.player_placed_buildings = player;
            save.front_data.sim_placed_buildings = sim;
            return save;
        };
    };
    const auto entry = [](TilePos at, const char* name) {
        return SaveBuildingEntry{SaveBuildingEntry::WithRotation{at, 0, name}};
    };
    const Case cases[] = {
        {"a building whose footprint passes the end", place(kStation, kMax - 1, kMax - 1), nullptr,
         player_building({kMax - 1, kMax - 1}), false},
        {"a building at the low end", place(kStation, kMin, kMin), nullptr, player_building({kMin, kMin}),
         false},
        {"a building well inside", place(kStation, 10, 10), nullptr, player_building({10, 10}), true},
        {"the last anchor the simulation takes", place(kStation, last, 0), nullptr,
         player_building({last, 0}), true},
        {"one past the last anchor", place(kStation, last + 1, 0), nullptr, player_building({last + 1, 0}),
         false},
        {"a conduit at the end", [](Game& game) { control_place_conduit(game.handle(), 0, kMax, 3); },
         nullptr,
         [](const saves::CurrentSave& s) {
             return s.front_data.conduits.contains(UtilId::Water) &&
                    has_tile(s.front_data.conduits.at(UtilId::Water), {kMax, 3});
         },
         false},
        {"a zone at the end", [](Game& game) { control_set_zone(game.handle(), 4, kMin, 1); }, nullptr,
         [](const saves::CurrentSave& s) {
             return std::ranges::any_of(s.front_data.zones, [](const auto& z) {
                 return z.first == TilePos{4, kMin};
             });
         },
         false},
        {"a subway at the end", [](Game& game) { control_place_subway(game.handle(), kMax, kMax); }, nullptr,
         [](const saves::CurrentSave& s) {
             return has_tile(s.front_data.subway_tiles, {kMax, kMax});
         },
         false},
        {"a saved player building whose footprint passes the end", nullptr,
         saved_with({entry({kMax - 1, kMax - 1}, kStation), entry({10, 10}, kStation)}, {}),
         player_building({kMax - 1, kMax - 1}), false},
        {"a saved simulation building whose footprint passes the end", nullptr,
         saved_with({}, {entry({kMax, 5}, kCottage)}),
         [](const saves::CurrentSave& s) {
             return has_building(s.front_data.sim_placed_buildings, {kMax, 5});
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        const std::string saved_path = (scratch.path() / "city.json.gz").string();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        {
            Game game(install());
            ASSERT_NE(game.handle(), nullptr);
            control_set_time_scale(game.handle(), game.ui(), 0);
            if (c.loaded) {
                const std::string loaded_path = (scratch.path() / "loaded.json.gz").string();
                ASSERT_TRUE(saves::write_save_file(loaded_path, c.loaded()));
                control_load_savefile(game.handle(), game.ui(), loaded_path.c_str());
                ASSERT_TRUE(
                    game.step_until([&] { return !ui_is_shown(game.ui(), "loading screen - panel"); }));
            } else {
                control_mark_loaded(game.handle());
                c.edit(game);
            }
            game.core().save_game(saved_path);
            // Waits for the simulation to take every message and for the writer.
            game.free_game();
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();

        auto saved = saves::open_and_load_save(saved_path);
        ASSERT_TRUE(saved) << saved.error().diagnostic();
        EXPECT_EQ(c.in_save(*saved), c.kept);
        // An edit the front state refuses never reaches the simulation; a saved simulation building
        // that the simulation skips is skipped by the front state as well.
        EXPECT_EQ(err.find("beyond the coordinate range") != std::string::npos, c.simulation_skips) << err;
        EXPECT_EQ(out.find("(Front State) Refusing") != std::string::npos, !c.kept) << out;
    }
}

} // namespace
} // namespace quarvane::game_control::testing
