// The multiplayer menus as a player meets them in the real game program: opened from the main menu,
// logged in, walked back with Escape, and found logged in again by the next game. The online services
// are the local doubles, set for the process by the test itself.

#include <SDL.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "core/online/login_files.h"
#include "core/online_menus/clipboard.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "shell/sdl_dirs.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/game/scenario_player.h"

namespace {

namespace fs = std::filesystem;
using game_test::save_screenshot;
using game_test::type_text;
using Harness = game_test::ScenarioPlayer;
using quarvane::online::testing::AccountServiceDouble;
using quarvane::online::testing::ScopedEndpoints;

using game_test::frames_until;
using game_test::shown;
using game_test::tail;
using game_test::text_of;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

class MultiplayerHarness : public ::testing::Test {
protected:
    quarvane::test::TempDir home;
    // The menus talk to no service but these: nothing of the shipped program can point them elsewhere.
    AccountServiceDouble account;
    ScopedEndpoints endpoints{account.endpoints()};
    Harness h{home.path()};
};

TEST_F(MultiplayerHarness, APlainNameLoginIsCachedWalkedBackWithEscapeAndKeptByTheNextGame) {
    const fs::path cached = fs::path(PrefDirPath()) / quarvane::online::kCachedAuthFile;

    int status = h.run({
        // The main menu: the chooser, the plain-name wizard, the logged-in menu.
        [&](Game& game) {
            ASSERT_TRUE(shown(game, "main - back"));
            save_screenshot(game, "multiplayer-main-menu.png");
            h.click(game, "main - multiplayer");
            ASSERT_TRUE(shown(game, "login chooser - back"));
            EXPECT_FALSE(shown(game, "main - back")) << "the main menu stays over the multiplayer menus";
            save_screenshot(game, "multiplayer-login-chooser.png");

            h.click(game, "login chooser - unauthenticated button");
            ASSERT_TRUE(frames_until(game, [&] { return shown(game, "skip login wizard - back"); }));
            EXPECT_FALSE(shown(game, "login chooser - back"));
            h.click(game, "skip login wizard - username typing");
            type_text(game, "Tester");
            save_screenshot(game, "multiplayer-skip-login-wizard.png");

            h.click(game, "skip login wizard - continue button");
            ASSERT_TRUE(frames_until(game, [&] { return shown(game, "multiplayer main menu - back"); }));
            EXPECT_FALSE(shown(game, "skip login wizard - back"));
            EXPECT_EQ(text_of(game, "multiplayer main menu - profile name"), "Tester (unauthenticated)");
            save_screenshot(game, "multiplayer-logged-in-menu.png");

            // The login is kept for the player alone.
            struct stat st {};
            ASSERT_EQ(stat(cached.c_str(), &st), 0) << cached;
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_NE(read_file(cached).find("Tester"), std::string::npos);

            // Escape closes the topmost panel first, then the menu; the main menu comes back after.
            h.click(game, "multiplayer main menu - direct connect");
            ASSERT_TRUE(shown(game, "multiplayer direct connect - back"));
            save_screenshot(game, "multiplayer-direct-connect.png");
            h.key(game, SDLK_ESCAPE);
            EXPECT_FALSE(shown(game, "multiplayer direct connect - back"));
            EXPECT_TRUE(shown(game, "multiplayer main menu - back"));
            EXPECT_FALSE(shown(game, "main - back"));
            h.key(game, SDLK_ESCAPE);
            EXPECT_FALSE(shown(game, "multiplayer main menu - back"));
            EXPECT_TRUE(shown(game, "main - back"));
            // Escape in the main menu itself opens no pause menu.
            h.key(game, SDLK_ESCAPE);
            EXPECT_FALSE(shown(game, "pause menu - backdrop"));
            EXPECT_TRUE(shown(game, "main - back"));

            h.new_city(game);
        },
        // A game, and out of it again to the main menu.
        [&](Game& game) {
            h.key(game, SDLK_ESCAPE);
            ASSERT_TRUE(shown(game, "pause menu - backdrop"));
            h.exit_to_main_menu(game);
        },
        // The rebuilt main menu opens the multiplayer menus logged in, without asking again.
        [&](Game& game) {
            h.click(game, "main - multiplayer");
            EXPECT_TRUE(shown(game, "multiplayer main menu - back"));
            EXPECT_FALSE(shown(game, "login chooser - back"));
            EXPECT_EQ(text_of(game, "multiplayer main menu - profile name"), "Tester (unauthenticated)");
            EXPECT_FALSE(shown(game, "main - back"));
            h.close_window(game);
        },
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(h.starts.size(), 3u);
    EXPECT_TRUE(fs::exists(cached));
}

// A join that cannot start lands in the main menu with the reason shown, and the multiplayer menus open
// again on the same login. The typed password goes nowhere near the output.
TEST_F(MultiplayerHarness, AFailedJoinByAddressReturnsToTheMainMenuStillLoggedIn) {
    const std::string address = "127.0.0.1:9";
    const std::string password = "pw-never-printed-7731";
    quarvane::online::save_cached_auth(
        PrefDirPath(),
        quarvane::online::JwtOrUnauth{quarvane::online::JwtOrUnauth::Unauthenticated{"Tester"}});
    std::string shown_reason;
    // Back in the main menu after the failure: the reason, then the menus on the cached login.
    auto back_in_the_main_menu = [&](Game& game) {
        ASSERT_TRUE(h.starts.back().main_menu_mode);
        ASSERT_TRUE(shown(game, "tilt - panel"));
        shown_reason = text_of(game, "tilt - message");
        h.click(game, "tilt - ack");
        h.click(game, "main - multiplayer");
        EXPECT_TRUE(shown(game, "multiplayer main menu - back"));
        EXPECT_EQ(text_of(game, "multiplayer main menu - profile name"), "Tester (unauthenticated)");
        h.close_window(game);
    };

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = h.run({
        [&](Game& game) {
            h.click(game, "main - multiplayer");
            ASSERT_TRUE(shown(game, "multiplayer main menu - back"));
            h.click(game, "multiplayer main menu - direct connect");
            type_text(game, address);
            h.click(game, "multiplayer direct connect - password typing selector");
            type_text(game, password);
            EXPECT_EQ(text_of(game, "multiplayer direct connect - password fake"),
                      std::string(password.size(), '*'));
            h.click(game, "multiplayer direct connect - go button");
        },
        // A join whose start fails never gets here; one whose connection ends plays until it does.
        [&](Game& game) {
            if (h.starts.back().main_menu_mode) return back_in_the_main_menu(game);
            frames_until(game, [] { return false; });
            ADD_FAILURE() << "the failed join never ended";
        },
        back_in_the_main_menu,
    });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 0) << tail(out) << tail(err);
    ASSERT_GE(h.starts.size(), 2u);
    EXPECT_FALSE(h.starts[1].main_menu_mode);
    EXPECT_EQ(h.starts[1].join_url, address);
    // Typed without its scheme, the address is dialled; nothing answers there. The player reads what
    // to check, and the error goes to standard error.
    EXPECT_TRUE(
        shown_reason.starts_with("Could not reach the game server at 127.0.0.1:9:\nnothing answered. "))
        << shown_reason;
    EXPECT_NE(err.find("Failed to join the game server: ClientError("), std::string::npos) << tail(err);
    EXPECT_EQ(out.find(password), std::string::npos);
    EXPECT_EQ(err.find(password), std::string::npos);
    EXPECT_EQ(shown_reason.find(password), std::string::npos);
}

// Leaving a login for the chooser is a log-out: the cached login goes, and the next game asks again.
TEST_F(MultiplayerHarness, BackToTheChooserForgetsTheLogin) {
    const fs::path cached = fs::path(PrefDirPath()) / quarvane::online::kCachedAuthFile;
    quarvane::online::save_cached_auth(
        PrefDirPath(),
        quarvane::online::JwtOrUnauth{quarvane::online::JwtOrUnauth::Unauthenticated{"Earlier"}});

    int status = h.run({
        [&](Game& game) {
            h.click(game, "main - multiplayer");
            ASSERT_TRUE(shown(game, "multiplayer main menu - back"));
            EXPECT_EQ(text_of(game, "multiplayer main menu - profile name"), "Earlier (unauthenticated)");
            h.click(game, "multiplayer main menu - back to login chooser");
            ASSERT_TRUE(frames_until(game, [&] { return shown(game, "login chooser - back"); }));
            EXPECT_FALSE(fs::exists(cached));
            // Escape closes the chooser and the main menu returns.
            h.key(game, SDLK_ESCAPE);
            EXPECT_FALSE(shown(game, "login chooser - back"));
            EXPECT_TRUE(shown(game, "main - back"));
            h.close_window(game);
        },
    });
    EXPECT_EQ(status, 0);
}

// The online tab's service choice is stored, and the next game starts with it.
TEST_F(MultiplayerHarness, TheDevelopmentServicesChoiceIsStoredAndKept) {
    const fs::path settings_file = fs::path(PrefDirPath()) / "settings.ron";

    int status = h.run({
        [&](Game& game) {
            EXPECT_FALSE(game.CurrentSettings().GetUseDevInfra());
            EXPECT_EQ(text_of(game, "online - infra choice - value"), "Stable");
            h.click(game, "main - settings");
            h.click(game, "online - tab");
            ASSERT_TRUE(shown(game, "online - panel"));
            h.click(game, "online - infra choice - value");
            ASSERT_TRUE(shown(game, "online - infra choice - dropdown"));
            save_screenshot(game, "settings-online-infra-choice.png");
            h.click(game, "online - infra choice - Development");
            EXPECT_FALSE(shown(game, "online - infra choice - dropdown"));
            EXPECT_EQ(text_of(game, "online - infra choice - value"), "Development");
            EXPECT_TRUE(game.CurrentSettings().GetUseDevInfra());
            EXPECT_NE(read_file(settings_file).find("use_dev_infra: true"), std::string::npos)
                << read_file(settings_file);
            h.close_window(game);
        },
    });
    EXPECT_EQ(status, 0);

    status = h.run({
        [&](Game& game) {
            EXPECT_TRUE(game.CurrentSettings().GetUseDevInfra());
            EXPECT_EQ(text_of(game, "online - infra choice - value"), "Development");
            h.close_window(game);
        },
    });
    EXPECT_EQ(status, 0);
}

// The menus' copy and paste reach the system clipboard once a game has been built.
TEST_F(MultiplayerHarness, TheMenusShareTheSystemClipboard) {
    int status = h.run({
        [&](Game& game) {
            quarvane::online_menus::copy_text_to_clipboard("from the menus");
            char* held = SDL_GetClipboardText();
            EXPECT_STREQ(held, "from the menus");
            SDL_free(held);
            ASSERT_EQ(SDL_SetClipboardText("from the desktop"), 0) << SDL_GetError();
            EXPECT_EQ(quarvane::online_menus::read_clipboard_text(), "from the desktop");
            h.close_window(game);
        },
    });
    EXPECT_EQ(status, 0);
}

} // namespace
