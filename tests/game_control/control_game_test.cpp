// A running single-player game through the flat interface: creation, edits reaching the simulation,
// speed buttons, money figures and the messages the game sends.
#include "control_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace quarvane::game_control::testing {
namespace {

using ::testing::ElementsAre;

// A value-initialised answer is all zeros. Traffic answers are compared to it byte for byte, so
// every field of a fresh answer must be zero.
constexpr TrafficInfoAnswer kZeroTraffic{};

// Adds a way to read the messages the relay has seen, plus a prototype lookup that fails the test
// instead of returning -1.
class ControlGame : public InstalledSuite {
protected:
    // Every message the game has sent up to now: a marker goes after them and the relay is read up to it.
    std::vector<std::string> messages(Game& game) {
        // Deducting 0 sends "DeductCash(0)" through the same relay. Messages arrive in order, so
        // everything read before the marker was sent before this call.
        control_deduct_cash(game.handle(), 0);
        std::vector<std::string> out;
        while (true) {
            // Each read waits up to 60 seconds. If nothing comes, a failure is added and the lines
            // read so far are returned.
            auto line = seen_->recv_for(std::chrono::seconds(60));
            if (!line) {
                ADD_FAILURE() << "the relay fell silent";
                return out;
            }
            // The marker is consumed here and never returned, so the next call starts just after
            // it.
            if (*line == "DeductCash(0)") return out;
            out.push_back(std::move(*line));
        }
    }

    std::uint64_t proto(Game& game, const char* name) {
        const std::int64_t index = control_proto_index(game.handle(), name);
        EXPECT_GE(index, 0) << name;
        // A missing name fails the test but still yields index 0, so callers get an index they can
        // pass on.
        return static_cast<std::uint64_t>(std::max<std::int64_t>(index, 0));
    }
};

TEST_F(ControlGame, EmptyTextsStartSinglePlayerAtScaleOneWithTheLoadingPanelHidden) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    EXPECT_FALSE(control_is_multiplayer(game.handle()));
    EXPECT_EQ(control_time_scale(game.handle()), 1);
    EXPECT_TRUE(ui_is_active(game.ui(), "miscs - time=1"));
    EXPECT_FALSE(ui_is_active(game.ui(), "miscs - time=0"));
    EXPECT_FALSE(ui_is_shown(game.ui(), "loading screen - panel"));
    // A fresh game starts with a balance of 100000 and no expenses.
    EXPECT_EQ(control_treasury_balance(game.handle()), 100000);
    EXPECT_EQ(control_expenses(game.handle()), 0);
    // Revenues are unknown until a world has been loaded; a fresh world counts as loaded at once.
    EXPECT_EQ(control_revenues(game.handle()), -1);
    // A step alone does not mark the world loaded; only control_mark_loaded or the simulation's
    // LoadDone makes revenues known.
    EXPECT_FALSE(game.step());
    EXPECT_EQ(control_revenues(game.handle()), -1);
    control_mark_loaded(game.handle());
    EXPECT_EQ(control_revenues(game.handle()), 0);
    EXPECT_NE(control_draw_context(game.handle()), nullptr);
}

TEST_F(ControlGame, PlacedBuildingAndZoneReachTheSimulationWhichReportsTheBuilding) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    control_mark_loaded(game.handle());
    const std::uint64_t station = proto(game, "civic/fire-station.bldg.json");
    // The cost is deducted by a separate call; placing the building does not change the balance,
    // so 100000 - 6000 leaves 94000.
    control_deduct_cash(game.handle(), 6000);
    control_place_building(game.handle(), station, 10, 10, 0);
    control_set_zone(game.handle(), 20, 20, 2);
    EXPECT_EQ(control_treasury_balance(game.handle()), 94000);
    // The player's copy shows the building at once; its upkeep counts once the simulation has placed it.
    char* text = control_query_text(game.handle(), 11, 11);
    EXPECT_STREQ(text, "Fire Station");
    control_free_c_string(text);
    // Tools tell a building by its prototype's file name, whichever tile of it they ask about.
    EXPECT_TRUE(control_building_named_at(game.handle(), 11, 11, "civic/fire-station.bldg.json"));
    // Only the prototype's file name matches. The display name, a null name and a tile with just a
    // zone all return false.
    EXPECT_FALSE(control_building_named_at(game.handle(), 11, 11, "Fire Station"));
    EXPECT_FALSE(control_building_named_at(game.handle(), 11, 11, nullptr));
    EXPECT_FALSE(control_building_named_at(game.handle(), 20, 20, "civic/fire-station.bldg.json"));
    // The expense reaches 150, the station's monthly upkeep from its info text, only after the
    // simulation has placed the building.
    EXPECT_TRUE(game.step_until([&] { return control_expenses(game.handle()) == 150; }));
    // Tool zone 2 becomes the core's Commercial zone.
    EXPECT_EQ(game.core().front().city().zones.at(TilePos{20, 20}), ZoneType::Commercial);
}

// Clicks are gathered and applied in the step. Only the last speed chosen in a frame is sent, and
// the frame plays a single click sound.
TEST_F(ControlGame, TwoSpeedClicksInOneFrameSendOneScaleAndPlayOneClick) {
    auto game = relayed_game();
    ASSERT_NE(game->handle(), nullptr);
    // Starting the game sends scale 1 once; it is read here so the check after the clicks sees
    // only their own message.
    EXPECT_THAT(messages(*game), ElementsAre("SetTimeScale(1)"));
    const auto [x3, y3] = speed_button(3);
    const auto [x10, y10] = speed_button(10);
    ASSERT_TRUE(ui_click(game->ui(), x3, y3));
    ASSERT_TRUE(ui_click(game->ui(), x10, y10));
    EXPECT_FALSE(game->step());
    EXPECT_THAT(messages(*game), ElementsAre("SetTimeScale(10)"));
    EXPECT_THAT(game->sounds(), ElementsAre("ui/ui_click.ogg"));
    EXPECT_EQ(control_time_scale(game->handle()), 10);
    EXPECT_TRUE(ui_is_active(game->ui(), "miscs - time=10"));
    EXPECT_FALSE(ui_is_active(game->ui(), "miscs - time=3"));
    EXPECT_FALSE(ui_is_active(game->ui(), "miscs - time=1"));
    // A frame without clicks sends nothing and plays nothing.
    EXPECT_FALSE(game->step());
    EXPECT_TRUE(messages(*game).empty());
    EXPECT_TRUE(game->sounds().empty());
}

// Pausing remembers the running scale, so toggling twice brings back 3 rather than the starting 1.
TEST_F(ControlGame, PauseToggleReturnsToTheLastRunningScale) {
    auto game = relayed_game();
    ASSERT_NE(game->handle(), nullptr);
    control_set_time_scale(game->handle(), game->ui(), 3);
    control_toggle_pause(game->handle(), game->ui());
    EXPECT_EQ(control_time_scale(game->handle()), 0);
    EXPECT_TRUE(ui_is_active(game->ui(), "miscs - time=0"));
    control_toggle_pause(game->handle(), game->ui());
    EXPECT_EQ(control_time_scale(game->handle()), 3);
    EXPECT_THAT(messages(*game),
                ElementsAre("SetTimeScale(1)", "SetTimeScale(3)", "SetTimeScale(0)", "SetTimeScale(3)"));
    // Setting the scale in code plays no click.
    EXPECT_TRUE(game->sounds().empty());
}

// Removal sends one demolish for each conduit kind on the tile, in ascending kind order whatever
// order they were placed in: {1, 0} gives kind 0, then kind 1. An empty tile sends nothing.
TEST_F(ControlGame, RemoveConduitsAtSendsOneRemovalPerConduitPresent) {
    struct Case {
        std::vector<std::uint8_t> placed;
        std::vector<std::string> removals;
    };
    const Case cases[] = {
        {{2}, {"DemolishConduit(2, 4, 5)"}},
        {{0, 1, 2}, {"DemolishConduit(0, 4, 5)", "DemolishConduit(1, 4, 5)", "DemolishConduit(2, 4, 5)"}},
        {{1, 0}, {"DemolishConduit(0, 4, 5)", "DemolishConduit(1, 4, 5)"}},
        {{}, {}},
    };
    auto game = relayed_game();
    ASSERT_NE(game->handle(), nullptr);
    control_mark_loaded(game->handle());
    (void)messages(*game);
    for (const Case& c : cases) {
        for (const std::uint8_t kind : c.placed)
            control_place_conduit(game->handle(), kind, 4, 5);
        // The player's copy shows each placed conduit at once, and no other kind.
        for (std::uint8_t kind = 0; kind < 3; ++kind)
            EXPECT_EQ(control_conduit_at(game->handle(), kind, 4, 5),
                      std::find(c.placed.begin(), c.placed.end(), kind) != c.placed.end());
        (void)messages(*game);
        control_remove_conduits_at(game->handle(), 4, 5);
        EXPECT_EQ(messages(*game), c.removals);
        for (std::uint8_t kind = 0; kind < 3; ++kind)
            EXPECT_FALSE(control_conduit_at(game->handle(), kind, 4, 5));
    }
}

// Tool zones 1 to 3 are sent as core zones 0 to 2. Tool zone 0 is sent as -1 and leaves no zone on
// the tile.
TEST_F(ControlGame, ZoneToolMapsToTheCoreZone) {
    struct Case {
        std::uint8_t tool_zone;
        std::string message;
        std::optional<ZoneType> zone;
    };
    // The cases run in order on the same tile, so the last case also shows that -1 clears the
    // Industrial zone set just before it.
    const Case cases[] = {
        {1, "ZoneChange(3, 3, 0)", ZoneType::Residential},
        {2, "ZoneChange(3, 3, 1)", ZoneType::Commercial},
        {3, "ZoneChange(3, 3, 2)", ZoneType::Industrial},
        {0, "ZoneChange(3, 3, -1)", std::nullopt},
    };
    auto game = relayed_game();
    ASSERT_NE(game->handle(), nullptr);
    control_mark_loaded(game->handle());
    (void)messages(*game);
    for (const Case& c : cases) {
        control_set_zone(game->handle(), 3, 3, c.tool_zone);
        EXPECT_THAT(messages(*game), ElementsAre(c.message));
        const auto& zones = game->core().front().city().zones;
        const auto it = zones.find(TilePos{3, 3});
        EXPECT_EQ(it != zones.end() ? std::optional(it->second) : std::nullopt, c.zone) << int(c.tool_zone);
    }
}

// Deducting 90000 leaves 10000. The step alone keeps it there, but once the tutorial has started,
// a step raises it to 20000 and shows the tutorial text.
TEST_F(ControlGame, TutorialRunsInTheStepOnceStarted) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    control_mark_loaded(game.handle());
    control_deduct_cash(game.handle(), 90000);
    EXPECT_FALSE(game.step());
    // Without a tutorial nothing keeps the treasury up.
    EXPECT_EQ(control_treasury_balance(game.handle()), 10000);
    control_start_tutorial(game.handle(), game.ui());
    EXPECT_EQ(game.core().tutorial_step(), 0);
    EXPECT_FALSE(game.step());
    EXPECT_EQ(control_treasury_balance(game.handle()), 20000);
    EXPECT_TRUE(ui_is_shown(game.ui(), "tutorial - text"));
}

TEST_F(ControlGame, OneStepTakesEveryWaitingOutputAndEventInOrder) {
    // The launcher fills this with the sender for the simulation's outputs, so the test can write
    // output messages straight into the game.
    auto outputs = std::make_shared<std::optional<Sender<sim::SimOutputMsg>>>();
    Game game(install(), stand_in_launcher(outputs));
    ASSERT_NE(game.handle(), nullptr);
    // Applying a loaded save shows the loading panel; the LoadDone sent below hides it again.
    game.core().apply_loaded_save(ui_of(game.ui()), saves::CurrentSave{}, false);
    EXPECT_TRUE(ui_is_shown(game.ui(), "loading screen - panel"));
    (void)control_query_util_info(game.handle(), 5, 0);
    (void)control_query_traffic_info(game.handle(), 5, 0);
    (void)control_query_econ_info(game.handle(), 5, 0);

    sim::UtilInfo util;
    util.provide_per_util[UtilId::Water] = sim::ProviderInfo{2, 10};
    sim::EconInfo econ;
    econ.tax = 77;
    // Only bus_max varies, so the answer that was kept can be told apart.
    const auto traffic = [](std::uint32_t bus_max) {
        return sim::TrafficInfo{0.25f, 1, bus_max, 0, 0, 0, 0, 0, 0};
    };
    Sender<sim::SimOutputMsg>& out = **outputs;
    out.must_send(sim::SimOutputMsg::LoadDone{});
    out.must_send(sim::SimOutputMsg::QueriedUtilInfo{TilePos{5, 0}, util});
    out.must_send(sim::SimOutputMsg::QueriedTrafficInfo{TilePos{5, 0}, traffic(30)});
    // An answer for another tile is dropped, and a later one for the tile replaces the earlier one.
    out.must_send(sim::SimOutputMsg::QueriedTrafficInfo{TilePos{6, 0}, traffic(99)});
    out.must_send(sim::SimOutputMsg::QueriedTrafficInfo{TilePos{5, 0}, traffic(40)});
    out.must_send(sim::SimOutputMsg::QueriedEconInfo{TilePos{5, 0}, econ});
    // A single step takes all six waiting messages in the order they were sent.
    EXPECT_FALSE(game.step());

    EXPECT_FALSE(ui_is_shown(game.ui(), "loading screen - panel"));
    // LoadDone counts as a loaded world, so revenues change from -1 to 0.
    EXPECT_EQ(control_revenues(game.handle()), 0);
    const UtilInfoAnswer u = control_query_util_info(game.handle(), 5, 0);
    EXPECT_EQ(u.water_provider_used_capacity, 2);
    EXPECT_EQ(u.water_provider_total_capacity, 10);
    EXPECT_EQ(control_query_traffic_info(game.handle(), 5, 0).bus_max, 40u);
    EXPECT_EQ(control_query_econ_info(game.handle(), 5, 0).tax, 77u);

    // A lone answer for another tile leaves the kept answer of 40 unchanged.
    out.must_send(sim::SimOutputMsg::QueriedTrafficInfo{TilePos{6, 0}, traffic(99)});
    EXPECT_FALSE(game.step());
    EXPECT_EQ(control_query_traffic_info(game.handle(), 5, 0).bus_max, 40u);
    // The test's copy of the sender is released here, before the game is destroyed.
    outputs->reset();
}

TEST_F(ControlGame, SubwayEditsShowAtOnce) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    control_mark_loaded(game.handle());
    // Placing and removing a subway change the player's copy at once, with no step. The tile with
    // its coordinates swapped stays empty.
    control_place_subway(game.handle(), 7, 8);
    EXPECT_TRUE(control_subway_at(game.handle(), 7, 8));
    EXPECT_FALSE(control_subway_at(game.handle(), 8, 7));
    control_remove_subway_at(game.handle(), 7, 8);
    EXPECT_FALSE(control_subway_at(game.handle(), 7, 8));
}

TEST_F(ControlGame, TrafficQueryIsZeroUntilTheSimulationAnswers) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    control_mark_loaded(game.handle());
    const std::uint64_t road = proto(game, "roads/road.x.bldg.json");
    // A row of six road tiles, x = 0 to 5 on y = 0, so that the tile (2, 0) lies on a road.
    for (std::int32_t x = 0; x < 6; ++x)
        control_place_building(game.handle(), road, x, 0, 0);
    const TrafficInfoAnswer first = control_query_traffic_info(game.handle(), 2, 0);
    EXPECT_EQ(std::memcmp(&first, &kZeroTraffic, sizeof first), 0);
    // Each call asks again, and a step is needed before the simulation's answer arrives.
    EXPECT_TRUE(game.step_until([&] {
        const TrafficInfoAnswer a = control_query_traffic_info(game.handle(), 2, 0);
        return a.car_max != 0 || a.bus_max != 0 || a.truck_max != 0;
    }));
    // Asking again for the same tile keeps the answer; another tile starts from zeros.
    const TrafficInfoAnswer again = control_query_traffic_info(game.handle(), 2, 0);
    EXPECT_TRUE(again.car_max != 0 || again.bus_max != 0 || again.truck_max != 0);
    // Asking about a new tile replaces the tile being watched, so the answer starts from zeros
    // again.
    const TrafficInfoAnswer other = control_query_traffic_info(game.handle(), 40, 40);
    EXPECT_EQ(std::memcmp(&other, &kZeroTraffic, sizeof other), 0);
}

} // namespace
} // namespace quarvane::game_control::testing
