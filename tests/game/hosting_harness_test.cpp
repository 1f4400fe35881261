// Hosting from the multiplayer menus in the real game program: the unit drop-downs reach the token
// dialog and the host screen, the host screen's command rebuilds the game into a hosted one, and a
// token login's listing is published at the matchmaking service. The services are the local doubles,
// set for the process by the test itself.

#include <SDL.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

#include "core/online/account_requests.h"
#include "core/online/login_files.h"
#include "core/online/matches_messages.h"
#include "core/online/tokens.h"
#include "core/server/game_server_config.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "shell/sdl_dirs.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"
#include "tests/game/scenario_player.h"

namespace {

using game_test::save_screenshot;
using game_test::type_text;
using Harness = game_test::ScenarioPlayer;
using quarvane::online::JwtOrUnauth;
using quarvane::online::testing::AccountServiceDouble;
using quarvane::online::testing::MatchesPort;
using quarvane::online::testing::MatchmakingServiceDouble;
using quarvane::online::testing::ScopedEndpoints;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kLoading = "loading screen - panel";

using game_test::frames_until;
using game_test::shown;
using game_test::tail;
using game_test::text_of;

// A listing as the matchmaking service sends it to the browser; every third one asks for a password.
std::string listing_frame(int i) {
    return "{\"ListingAddOrUpdate\":[\"" + std::to_string(i + 1) + "0000000-0000-4000-8000-00000000000" +
           std::to_string(i + 1) + "\",{\"server_name\":\"Town " + std::to_string(i + 1) +
           "\",\"server_player_count_now\":2,\"server_player_count_max\":8,\"server_began_time\":0,"
           "\"password_required\":" +
           (i % 3 == 0 ? "true" : "false") + ",\"created_by_user\":{\"Steam\":\"1\"}}]}";
}

class HostingHarness : public ::testing::Test {
protected:
    // Replaces what a focused field holds with `text`, as a player does: backspaces, then typing.
    void retype(Game& game, const std::string& typing_node, const std::string& text) {
        for (std::size_t n = text_of(game, typing_node).size(); n > 0; --n)
            h.key(game, SDLK_BACKSPACE);
        ASSERT_EQ(text_of(game, typing_node), "");
        type_text(game, text);
        ASSERT_EQ(text_of(game, typing_node), text);
    }

    // Opens a drop-down and picks an option; the screenshot, when named, shows it open.
    void choose(Game& game, const std::string& prefix, const std::string& option,
                const std::string& screenshot = "") {
        h.click(game, prefix + "value");
        ASSERT_TRUE(shown(game, prefix + "dropdown")) << prefix;
        if (!screenshot.empty()) save_screenshot(game, screenshot);
        h.click(game, prefix + option);
        EXPECT_FALSE(shown(game, prefix + "dropdown")) << prefix;
        EXPECT_EQ(text_of(game, prefix + "value"), option);
    }

    // From the main menu to the host screen, on the cached login.
    void open_host_screen(Game& game) {
        h.click(game, "main - multiplayer");
        ASSERT_TRUE(shown(game, "multiplayer main menu - back"));
        h.click(game, "multiplayer main menu - host");
        ASSERT_TRUE(frames_until(game, [&] { return shown(game, "host a game - back"); }));
        // The system chooses the port: parallel runs must not meet on a fixed one.
        h.click(game, "host a game - port number typing selector");
        retype(game, "host a game - port number typing", "0");
    }

    // The window's close button in a game asks first; confirmed, the program ends.
    void leave_to_desktop(Game& game) {
        h.close_window(game);
        ASSERT_TRUE(shown(game, "confirm exit - confirm button"));
        // The host's world ends with the host: what was built since the last save is lost.
        EXPECT_TRUE(shown(game, "confirm exit - message"));
        EXPECT_FALSE(shown(game, "confirm exit - message - joined game"));
        h.click(game, "confirm exit - confirm button");
        frames_until(game, [] { return false; });
        ADD_FAILURE() << "the confirmed exit did not end the program";
    }

    // The hosted game as the player meets it: the loading text, then the world.
    void wait_for_hosted_world(Game& game) {
        ASSERT_EQ(loading_texts.size(), 2u);
        EXPECT_EQ(loading_texts[0], std::nullopt) << "the main menu loads nothing";
        EXPECT_EQ(loading_texts[1], "Starting server and connecting...");
        ASSERT_TRUE(frames_until(game, [&] { return !shown(game, kLoading); }));
        EXPECT_FALSE(shown(game, "main - back"));
        EXPECT_TRUE(shown(game, "miscs - settings")) << "the world's corner panels";
    }

    quarvane::test::TempDir home;
    AccountServiceDouble accounts;
    MatchmakingServiceDouble matches{accounts};
    ScopedEndpoints endpoints{matches.endpoints()};
    Harness h{home.path()};
    // What each game's loading panel said before its first frame, or nothing when it was hidden.
    std::vector<std::optional<std::string>> loading_texts;

    void SetUp() override {
        // The double's tokens expire against its own clock; on the wall clock an old one would send the
        // logged-in menu straight to the login wizard.
        accounts.set_now(static_cast<std::uint64_t>(quarvane::online::UnixTime::now().seconds));
        h.on_built = [this](Game& game) {
            loading_texts.push_back(shown(game, kLoading) ? std::optional(text_of(game, kLoading))
                                                          : std::nullopt);
        };
    }
};

TEST_F(HostingHarness, TheUnitDropDownsReachTheirScreensAndATokenLoginHostsAPublishedGame) {
    const std::string login =
        accounts.mint_login(quarvane::online::AuthProvider{quarvane::online::AuthProvider::Itch{7}},
                            {"Hosty", quarvane::online::UserPlatform::Itch, std::nullopt});
    quarvane::online::save_cached_auth(PrefDirPath(),
                                       JwtOrUnauth{JwtOrUnauth::Jwt{quarvane::json::SecretText{login}}});
    const std::string token = "game server token - units choice - ";
    const std::string autosave = "host a game - autosave interval - units choice - ";
    const std::string lifespan = "game server token - units typing";
    const std::string status = "game server token - loading";
    // The largest numbers of days and of weeks that still make a lifespan in seconds.
    const std::string most_days = std::to_string(kU64Max / 86400);
    const std::string most_weeks = std::to_string(kU64Max / 604800);
    const std::uint64_t most_days_seconds = kU64Max / 86400 * 86400;
    const std::uint64_t most_weeks_seconds = kU64Max / 604800 * 604800;
    // Whether the account service was asked for a publishing token of this lifespan.
    auto requested = [&](std::uint64_t seconds) {
        const std::string body = "{\"lifespan_in_seconds\":" + std::to_string(seconds) + "}";
        for (const auto& r : accounts.requests())
            if (r.path == quarvane::online::kMintPublishingPath && r.body == body) return true;
        return false;
    };

    int status_code = h.run({
        [&](Game& game) {
            // Both drop-downs start on their defaults.
            EXPECT_EQ(text_of(game, token + "value"), "Days");
            EXPECT_EQ(text_of(game, autosave + "value"), "Minutes");

            h.click(game, "main - multiplayer");
            ASSERT_TRUE(shown(game, "multiplayer main menu - back"));
            ASSERT_TRUE(shown(game, "server browser - server token button")) << "a token login browses";
            ASSERT_TRUE(matches.wait_for_accepted(MatchesPort::Reader, 1));
            for (int i = 0; i < 3; ++i)
                matches.send_to_all(MatchesPort::Reader, listing_frame(i));
            ASSERT_TRUE(
                frames_until(game, [&] { return shown(game, "server browser - entry protoindex 2"); }));
            save_screenshot(game, "multiplayer-server-browser.png");
            h.click(game, "server browser - server token button");
            ASSERT_TRUE(shown(game, "game server token - back"));

            // In days the largest number is a lifespan; in weeks it is too long, and only the largest
            // number of weeks is one.
            retype(game, lifespan, most_days);
            EXPECT_TRUE(frames_until(game, [&] { return requested(most_days_seconds); }))
                << "the largest number of days was never asked for";
            choose(game, token, "Weeks", "multiplayer-token-units.png");
            EXPECT_TRUE(frames_until(
                game, [&] { return shown(game, status) && text_of(game, status) == "Timespan too long!"; }));
            retype(game, lifespan, most_weeks);
            EXPECT_TRUE(frames_until(game, [&] { return requested(most_weeks_seconds); }))
                << "the largest number of weeks was never asked for";
            h.click(game, "game server token - close");
            EXPECT_FALSE(shown(game, "game server token - back"));

            // The host screen: five hours between autosaves.
            h.click(game, "multiplayer main menu - host");
            ASSERT_TRUE(frames_until(game, [&] { return shown(game, "host a game - back"); }));
            EXPECT_EQ(text_of(game, "host a game - server name typing"), "Hosty's Server");
            h.click(game, "host a game - port number typing selector");
            retype(game, "host a game - port number typing", "0");
            h.click(game, "host a game - autosave interval - units typing selector");
            retype(game, "host a game - autosave interval - units typing", "5");
            choose(game, autosave, "Hours", "multiplayer-host-units.png");
            EXPECT_FALSE(shown(game, "host a game - invalid config"));
            h.click(game, "host a game - go button");
            frames_until(game, [] { return false; });
            ADD_FAILURE() << "a valid host configuration started no hosted game";
        },
        [&](Game& game) {
            // The new game's drop-downs are back on their defaults.
            EXPECT_EQ(text_of(game, autosave + "value"), "Minutes");
            wait_for_hosted_world(game);
            const auto listing = matches.wait_for_published_listing();
            ASSERT_TRUE(listing) << "no listing was published";
            EXPECT_EQ(listing->name, "Hosty's Server");
            EXPECT_NE(listing->listening_port_number, 0);
            leave_to_desktop(game);
        },
    });

    EXPECT_EQ(status_code, 0);
    ASSERT_EQ(h.starts.size(), 2u);
    EXPECT_FALSE(h.starts[1].main_menu_mode);
    const auto config = quarvane::server::read_game_server_config_json(h.starts[1].host_config);
    ASSERT_TRUE(config) << "the host command is a configuration";
    EXPECT_EQ(config->autosave_interval,
              (quarvane::server::ConfigTimeUnits{quarvane::server::Seconds{5 * 3600}}));
    EXPECT_EQ(config->port_number, 0);
    ASSERT_TRUE(config->publishing);
    EXPECT_EQ(config->publishing->server_name, "Hosty's Server");
}

// A player without an account hosts behind a join password: the game is hosted, nothing is published,
// and the password shows up in no output.
TEST_F(HostingHarness, AnUnauthenticatedPlayerHostsBehindAJoinPasswordThatIsNeverPrinted) {
    const std::string password = "pw-never-printed-4412";
    quarvane::online::save_cached_auth(PrefDirPath(), JwtOrUnauth{JwtOrUnauth::Unauthenticated{"Ann"}});

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = h.run({
        [&](Game& game) {
            open_host_screen(game);
            if (HasFatalFailure()) return;
            EXPECT_EQ(text_of(game, "host a game - server name typing"), "Ann's Server");
            h.click(game, "host a game - password enable checkbox");
            ASSERT_TRUE(shown(game, "host a game - password real typing"));
            type_text(game, password);
            EXPECT_EQ(text_of(game, "host a game - password fake"), std::string(password.size(), '*'));
            h.click(game, "host a game - go button");
            frames_until(game, [] { return false; });
            ADD_FAILURE() << "a valid host configuration started no hosted game";
        },
        [&](Game& game) {
            wait_for_hosted_world(game);
            // A hosted game goes on while its host's menu is open, and the title says so; paused by
            // the time controls (here while the menu is open, as another player may), it says that.
            // The world's clock takes the host's scale of 1 once the server has answered, which on a
            // loaded machine may be some frames after the world is shown.
            ASSERT_TRUE(frames_until(game, [&] { return game.Sim().TimeScale() != 0; }));
            h.key(game, SDLK_ESCAPE);
            ASSERT_TRUE(shown(game, "pause menu - backdrop"));
            EXPECT_TRUE(shown(game, "pause menu - title - game runs on"));
            EXPECT_FALSE(shown(game, "pause menu - title - game paused"));
            game.Sim().SetTimeScale(&game.Ui(), 0);
            EXPECT_TRUE(frames_until(game, [&] { return shown(game, "pause menu - title - game paused"); }));
            EXPECT_FALSE(shown(game, "pause menu - title - game runs on"));
            EXPECT_FALSE(shown(game, "pause menu - title"));
            save_screenshot(game, "hosted-pause-menu-paused.png");
            h.click(game, "pause menu - resume");
            leave_to_desktop(game);
        },
    });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 0) << tail(out) << tail(err);
    ASSERT_EQ(h.starts.size(), 2u);
    const auto config = quarvane::server::read_game_server_config_json(h.starts[1].host_config);
    ASSERT_TRUE(config);
    ASSERT_TRUE(config->require_password);
    EXPECT_EQ(config->require_password->text, password);
    EXPECT_EQ(config->autosave_interval,
              (quarvane::server::ConfigTimeUnits{quarvane::server::Seconds{5 * 60}}));
    EXPECT_EQ(out.find(password), std::string::npos);
    EXPECT_EQ(err.find(password), std::string::npos);
    // Without an account there is no publishing token, so nothing is listed.
    EXPECT_EQ(matches.accepted(MatchesPort::Publisher), 0u);
}

} // namespace
