// The ends of a game: load failures, the game thread ending on its own or by a fault, and a save that
// outlives the game and loads into the next one.
#include "control_fixture.h"

#include "core/saves/load_save.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace quarvane::game_control::testing {
namespace {

// Adds only a stepping helper to the installed suite; each test here constructs its own games, so
// no game state carries over from one test to the next.
class ControlLifecycle : public InstalledSuite {
protected:
    // Steps until the game hands out an end text, within a generous bound.
    static std::optional<std::string> step_to_end(Game& game) {
        // Sixty seconds bounds a game that never reports an end, so a hung game fails the test
        // instead of blocking it, and the caller then receives std::nullopt.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // The first non-empty step result is returned as it is and no further step is taken,
            // so a test can still call step() itself to see whether the end text repeats.
            if (auto end = game.step()) return end;
            // The short sleep between steps gives the game thread time to run instead of spinning
            // on step().
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
};

// The text form of an OS not-found error (code 2, ENOENT), embedded word for word in the game's
// error texts; the tests compare against it literally.
const std::string kNotFound = R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })";

// A failed load shows up twice: once on stderr when the load is requested, and then as the end
// text that every later step returns, not just the first one.
TEST_F(ControlLifecycle, MissingStarterLevelEndsTheGameOnEveryLaterStep) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    ::testing::internal::CaptureStderr();
    control_load_starter_level(game.handle(), game.ui());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The expected path is the install root plus buildings/starter-level.json; the installation
    // from install() lacks that file, and that is why the load fails.
    const std::string path = (install().path() / "buildings" / "starter-level.json").string();
    EXPECT_EQ(err,
              "Failed to load starter level from " + path + " because of error Open(" + kNotFound + ")\n");
    // Three steps in a row show that the end text is kept rather than cleared once it has been
    // read.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(game.step(), "Failed to load starter level: Open(" + kNotFound + ")");
    // The world stays empty and unloaded.
    EXPECT_EQ(control_revenues(game.handle()), -1);
}

TEST_F(ControlLifecycle, StarterLevelOfTheInstallationLoads) {
    const std::filesystem::path starter =
        std::filesystem::path(QUARVANE_GAME_DIR) / "buildings" / "starter-level.json";
    // QUARVANE_GAME_DIR names the built game tree; the real level is copied into a fresh
    // InstallDir because the tree from install() has no starter level.
    ASSERT_TRUE(std::filesystem::exists(starter)) << "the build writes the starter level into the game tree";
    InstallDir with_starter;
    std::filesystem::copy_file(starter, with_starter.path() / "buildings" / "starter-level.json");
    Game game(with_starter);
    ASSERT_NE(game.handle(), nullptr);
    control_load_starter_level(game.handle(), game.ui());
    // Loading runs in the background: the loading panel is shown at once and hides only once
    // stepping has finished the load.
    EXPECT_TRUE(ui_is_shown(game.ui(), "loading screen - panel"));
    EXPECT_TRUE(game.step_until([&] { return !ui_is_shown(game.ui(), "loading screen - panel"); }));
    // Revenues read -1 while no world is loaded, as the missing-level test shows, so a value of
    // zero or more proves the level arrived.
    EXPECT_GE(control_revenues(game.handle()), 0);
    // The level is a saved game: it keeps no save path of its own.
    EXPECT_FALSE(game.core().current_save_path());
}

TEST_F(ControlLifecycle, FailedSaveLoadsEndTheGameWithTheReason) {
    TempDir files;
    // Three failure kinds: a file that is missing, a file that opens but holds no save, and a
    // directory carrying the save extension.
    write_file(files.path() / "garbage.json.gz", "not a save");
    std::filesystem::create_directories(files.path() / "folder.json.gz");
    struct Case {
        std::string file;
        std::string reason_prefix;
    };
    const Case cases[] = {
        {"missing.json.gz", "Open(" + kNotFound + ")"},
        {"garbage.json.gz", "Json(Error("},
        {"folder.json.gz", "Open("},
    };
    // Each case gets a fresh game, because a failed load ends its game for good.
    for (const Case& c : cases) {
        Game game(install());
        ASSERT_NE(game.handle(), nullptr);
        const std::string path = (files.path() / c.file).string();
        ::testing::internal::CaptureStderr();
        control_load_savefile(game.handle(), game.ui(), path.c_str());
        const std::string err = ::testing::internal::GetCapturedStderr();
        // rfind with a start position of 0 can only match at the beginning of the string, so this
        // checks that stderr starts with the message and leaves the reason's inner details free.
        EXPECT_EQ(
            err.rfind("Cannot open savefile to load. File path: '" + path + "', error: " + c.reason_prefix,
                      0),
            0u)
            << err;
        // The path counts as the current save even though it failed.
        EXPECT_EQ(game.core().current_save_path(), path);
        // Two steps show that the failure's end text repeats, just as the starter level's does.
        for (int i = 0; i < 2; ++i) {
            const auto end = game.step();
            ASSERT_TRUE(end) << c.file;
            EXPECT_EQ(end->rfind("Failed to load from savefile: " + c.reason_prefix, 0), 0u) << *end;
        }
    }
}

// Each order is passed through control_deduct_cash to the game made by relayed_game, and each one
// expects its own end text.
TEST_F(ControlLifecycle, GameThreadEndingOnItsOwnEndsTheGame) {
    struct Case {
        std::int64_t order;
        std::string end;
    };
    const Case cases[] = {
        {kEndWithoutError, "Sim engine exited without error, but exited before it was expected to."},
        {kEndWithFault, "Any { .. }"},
    };
    for (const Case& c : cases) {
        auto game = relayed_game();
        ASSERT_NE(game->handle(), nullptr);
        ::testing::internal::CaptureStderr();
        control_deduct_cash(game->handle(), c.order);
        EXPECT_EQ(step_to_end(*game), c.end);
        // A second step after the end returns the same text, so the end persists.
        EXPECT_EQ(game->step(), c.end);
        // Reported once by the step: teardown has no thread left to join and prints nothing more.
        game->free_game();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // The teardown message must be absent: that is what shows the end was reported only once,
        // by the step.
        EXPECT_EQ(err.find("We're disconnecting anyway"), std::string::npos) << err;
    }
}

// The fault is ordered after the only step, so no step can report it; teardown has to, quoting the
// thread's error.
TEST_F(ControlLifecycle, FaultAfterTheLastStepIsPrintedAtTeardown) {
    auto game = relayed_game();
    ASSERT_NE(game->handle(), nullptr);
    // This first step must not end the game, which shows the game ran normally before the fault
    // was ordered.
    EXPECT_FALSE(game->step());
    control_deduct_cash(game->handle(), kEndWithFault);
    ::testing::internal::CaptureStderr();
    game->free_game();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find(
            "We're disconnecting anyway, but sim engine thread return error: relay stopped on request\n"),
        std::string::npos)
        << err;
}

// A creation that fails on a broken installation and a normal free must both bring the process's
// thread count back to its starting value.
TEST_F(ControlLifecycle, FailedCreationAndFreeLeaveNoThreadBehind) {
    const std::size_t before = thread_count();
    {
        // Built from a string that is not a valid biome table, this installation makes creation
        // fail with a null handle.
        InstallDir broken(std::string("not a biome table"));
        ::testing::internal::CaptureStderr();
        Game game(broken);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(game.handle(), nullptr);
        EXPECT_EQ(err.rfind("SimControl::new FAILED: ", 0), 0u) << err;
        EXPECT_TRUE(threads_back_to(before)) << thread_count() << " threads, " << before << " before";
    }
    {
        Game game(install());
        ASSERT_NE(game.handle(), nullptr);
        // A live game holds more threads than before, so the later return to the old count shows
        // that free_game ended them.
        EXPECT_GT(thread_count(), before);
        game.free_game();
        EXPECT_TRUE(threads_back_to(before)) << thread_count() << " threads, " << before << " before";
    }
}

// Precedence runs address, then listing, then host configuration, and three absent texts give
// single player; each line drops the highest-ranking text to expose the next.
TEST(StartMode, OneModeFromTheTextsInOrder) {
    using std::nullopt;
    const std::string a = "127.0.0.1:8431", l = "listing", h = "{}";
    EXPECT_TRUE(std::holds_alternative<start_mode::SinglePlayer>(start_mode_of(nullopt, nullopt, nullopt)));
    EXPECT_EQ(std::get<start_mode::JoinByAddress>(start_mode_of(a, l, h)).address, a);
    EXPECT_EQ(std::get<start_mode::JoinByListing>(start_mode_of(nullopt, l, h)).listing_id, l);
    EXPECT_EQ(std::get<start_mode::Host>(start_mode_of(nullopt, nullopt, h)).config_json, h);
}

// The centre set first must survive NaN and both infinities in either coordinate; each bad call is
// ignored as a whole, so even its finite 1.0 is not applied.
TEST_F(ControlLifecycle, SetCameraCenterIgnoresCoordinatesThatAreNotFinite) {
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    control_set_camera_center(game.handle(), 3.5, -2.0);
    const double bad[] = {std::nan(""), INFINITY, -INFINITY};
    for (const double b : bad) {
        control_set_camera_center(game.handle(), b, 1.0);
        control_set_camera_center(game.handle(), 1.0, b);
        double x = 0, y = 0;
        control_camera_center(game.handle(), &x, &y);
        EXPECT_EQ(x, 3.5);
        EXPECT_EQ(y, -2.0);
    }
}

TEST_F(ControlLifecycle, SavedGameIsCompleteWhenFreedAndLoadsIntoTheNextGame) {
    TempDir saves_dir;
    const std::string path = (saves_dir.path() / "city.json.gz").string();
    std::int64_t treasury = 0;
    std::int64_t expenses = 0;
    {
        Game game(install());
        ASSERT_NE(game.handle(), nullptr);
        control_mark_loaded(game.handle());
        // Paused, so no budget changes the figures while the test runs.
        control_set_time_scale(game.handle(), game.ui(), 0);
        const std::int64_t station = control_proto_index(game.handle(), "civic/fire-station.bldg.json");
        ASSERT_GE(station, 0);
        // Spending up front moves the treasury away from its starting figure, so the reloaded
        // balance proves it was saved.
        control_deduct_cash(game.handle(), 6000);
        control_place_building(game.handle(), station, 10, 10, 1);
        control_place_conduit(game.handle(), 0, 1, 1);
        control_place_conduit(game.handle(), 2, 2, 2);
        // Zone code 3 comes back as ZoneType::Industrial after the reload, as the final checks
        // show.
        control_set_zone(game.handle(), 20, 21, 3);
        control_place_subway(game.handle(), 7, 8);
        control_set_camera_center(game.handle(), 12.5, -3.25);
        control_set_view_rotation(game.handle(), 3);
        control_set_zoom_level(game.handle(), 4);
        const std::int64_t before = control_expenses(game.handle());
        // Expenses are read only once they have risen by exactly 150, so the saved figures include
        // that change.
        ASSERT_TRUE(game.step_until([&] { return control_expenses(game.handle()) == before + 150; }));
        treasury = control_treasury_balance(game.handle());
        expenses = control_expenses(game.handle());
        game.core().save_game(path);
        EXPECT_EQ(game.core().current_save_path(), path);
        // Freeing waits for the writer: the file is whole when control_free returns.
        game.free_game();
        // The file is read back directly, without a game, to check the version stamp and camera
        // fields exactly as they were written.
        auto saved = saves::open_and_load_save(path);
        ASSERT_TRUE(saved) << saved.error().diagnostic();
        ASSERT_TRUE(saved->game_semantic_version);
        EXPECT_EQ(saved->game_semantic_version->to_string(), "1.4.2");
        EXPECT_EQ(saved->camera.rotation, 3);
        EXPECT_EQ(saved->camera.center_x_real, 12.5);
        EXPECT_EQ(saved->camera.zoom_level, std::int8_t{4});
    }
    Game game(install());
    ASSERT_NE(game.handle(), nullptr);
    // Paused again, so that no budget moves the loaded treasury before it is compared.
    control_set_time_scale(game.handle(), game.ui(), 0);
    control_load_savefile(game.handle(), game.ui(), path.c_str());
    EXPECT_TRUE(ui_is_shown(game.ui(), "loading screen - panel"));
    // Right after the request, revenues are still -1: the load finishes during stepping, not in
    // the call.
    EXPECT_EQ(control_revenues(game.handle()), -1);
    ASSERT_TRUE(game.step_until([&] { return !ui_is_shown(game.ui(), "loading screen - panel"); }));
    EXPECT_GE(control_revenues(game.handle()), 0);
    // The test waits until the expenses match the saved figure, and then the treasury must match
    // exactly.
    ASSERT_TRUE(game.step_until([&] { return control_expenses(game.handle()) == expenses; }));
    EXPECT_EQ(control_treasury_balance(game.handle()), treasury);
    double x = 0, y = 0;
    control_camera_center(game.handle(), &x, &y);
    EXPECT_EQ(x, 12.5);
    EXPECT_EQ(y, -3.25);
    EXPECT_EQ(control_view_rotation(game.handle()), 3);
    // The whole camera: the player opens the city as they left it, not close up on its centre.
    EXPECT_EQ(control_zoom_level(game.handle()), 4);
    EXPECT_TRUE(control_conduit_at(game.handle(), 0, 1, 1));
    // A spot next to the placed conduits must stay empty, which shows the reload does not fill in
    // spots that were never placed.
    EXPECT_FALSE(control_conduit_at(game.handle(), 1, 1, 1));
    EXPECT_TRUE(control_conduit_at(game.handle(), 2, 2, 2));
    EXPECT_TRUE(control_subway_at(game.handle(), 7, 8));
    EXPECT_EQ(game.core().front().city().zones.at(TilePos{20, 21}), ZoneType::Industrial);
    // The station placed at 10,10 is found at 11,11; the caller owns the returned C string and
    // hands it back through control_free_c_string.
    char* text = control_query_text(game.handle(), 11, 11);
    EXPECT_STREQ(text, "Fire Station");
    control_free_c_string(text);
}

} // namespace
} // namespace quarvane::game_control::testing
