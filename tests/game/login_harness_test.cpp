// The account logins in the real game program: the settings' choice of services restarts the
// automatic Steam login, and the Steam login screen takes the login it brings. The Steam library is
// the double and the account service its double, both set for the process by the test itself.

#include <SDL.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "core/online/authorizer.h"
#include "core/online/browser_launcher.h"
#include "core/online/itch_listener.h"
#include "core/online/login_files.h"
#include "core/online/steam_api_layer.h"
#include "core/online/tokens.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "quarvane/flat/settings.h"
#include "shell/sdl_dirs.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"
#include "tests/doubles/steam_api/steam_api_double.h"
#include "tests/game/scenario_player.h"
#include "tests/game/screenshots.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using game_test::save_screenshot;
using Harness = game_test::ScenarioPlayer;
using quarvane::online::AuthorizerStatus;
using quarvane::online::testing::AccountServiceDouble;
using quarvane::online::testing::LoggedRequest;
using quarvane::online::testing::MatchmakingServiceDouble;
using quarvane::online::testing::ScopedEndpoints;
using quarvane::online::testing::steam_double;
using quarvane::online::testing::SteamDoubleScript;

const quarvane::online::UserDisplayInfo kBo{"Bo", quarvane::online::UserPlatform::Steam, std::nullopt};
constexpr const char* kBoId = "76561190000000042";

using game_test::shown;
using game_test::text_of;

// The login scenarios wait on the authorizer's threads: a short pause between frames leaves them the
// machine.
bool frames_until(Game& game, const std::function<bool()>& done) {
    return game_test::frames_until(game, done, 1ms);
}

std::string authorizer_text() {
    const AuthorizerStatus status = quarvane::online::current_authorizer_status();
    if (const auto* m = std::get_if<AuthorizerStatus::Message>(&status.value)) return m->text;
    return "Token: " + std::get<AuthorizerStatus::Token>(status.value).token;
}

std::string host_of(const LoggedRequest& r) {
    const auto found = r.headers.find("Host");
    return found == r.headers.end() ? std::string() : found->second;
}

// The Steam logins the account service double was asked for, by the host name they were sent to.
std::vector<std::string> steam_login_hosts(const AccountServiceDouble& account) {
    std::vector<std::string> hosts;
    for (const LoggedRequest& r : account.requests())
        if (r.path == "/v1/steam/login-with-ticket") hosts.push_back(host_of(r));
    return hosts;
}

class LoginHarness : public ::testing::Test {
protected:
    LoginHarness() {
        // The double mints on the wall clock, against which the menus read a login's expiry.
        account.set_now(static_cast<std::uint64_t>(quarvane::online::UnixTime::now().seconds));
        quarvane::online::steam::set_library_directory(QUARVANE_STEAM_DOUBLE_DIR);
        steam_double().reset();
        account.add_steam_ticket(steam_double().ticket_buffer(), kBoId, kBo);
    }
    ~LoginHarness() override {
        quarvane::online::steam::set_library_directory("");
        steam_double().reset();
    }

    // The test service answers under another name of the same double, so each request shows which
    // services it was sent to.
    quarvane::online::OnlineEndpoints both_services() const {
        quarvane::online::OnlineEndpoints e = matches.endpoints();
        e.account_service_dev =
            "https://localhost:" + e.account_service.substr(e.account_service.rfind(':') + 1);
        return e;
    }

    quarvane::test::TempDir home;
    AccountServiceDouble account;
    // A login with an account opens the server browser, which reads the listings at once.
    MatchmakingServiceDouble matches{account};
    ScopedEndpoints endpoints{both_services()};
    Harness h{home.path()};
};

TEST_F(LoginHarness, TheDevelopmentServicesRestartTheSteamLoginAndTheWizardLogsInThroughThem) {
    std::string token;
    int status = h.run({
        [&](Game& game) {
            // The stable services' login comes first, as every game starts one.
            ASSERT_TRUE(frames_until(game, [] { return authorizer_text().starts_with("Token: "); }))
                << authorizer_text();
            const auto stable = steam_login_hosts(account);
            ASSERT_FALSE(stable.empty());
            EXPECT_TRUE(stable.back().starts_with("127.0.0.1:")) << stable.back();

            // Settings, online, "Development". The library holds its answer back, so the restart's
            // first status can be seen.
            SteamDoubleScript waiting;
            waiting.answer = false;
            steam_double().set_script(waiting);
            h.click(game, "main - settings");
            ASSERT_TRUE(shown(game, "settings - panel"));
            h.click(game, "online - tab");
            ASSERT_TRUE(shown(game, "online - panel"));
            h.click(game, "online - infra choice - value");
            ASSERT_TRUE(shown(game, "online - infra choice - dropdown"));
            h.click(game, "online - infra choice - Development");
            EXPECT_EQ(text_of(game, "online - infra choice - value"), "Development");
            EXPECT_EQ(authorizer_text(), "Gathering client credentials...");
            EXPECT_TRUE(game.CurrentSettings().GetUseDevInfra());
            Settings stored{};
            load_settings(PrefDirPath().c_str(), &stored);
            EXPECT_TRUE(stored.use_dev_infra) << "the choice is in the settings file";

            // The Steam login screen waits, then takes the login from the test service.
            h.key(game, SDLK_ESCAPE);
            ASSERT_FALSE(shown(game, "settings - panel"));
            h.click(game, "main - multiplayer");
            ASSERT_TRUE(shown(game, "login chooser - back"));
            h.click(game, "login chooser - steam button");
            ASSERT_TRUE(frames_until(game, [&] { return shown(game, "steam token wizard - back"); }));
            game.Frame(); // the wizard's first tick shows the status
            EXPECT_EQ(text_of(game, "steam token wizard - status"), "Gathering client credentials...");
            save_screenshot(game, "login-steam-wizard.png");
            steam_double().set_script(SteamDoubleScript{});
            ASSERT_TRUE(frames_until(game, [&] { return shown(game, "multiplayer main menu - back"); }))
                << text_of(game, "steam token wizard - status");
            EXPECT_FALSE(shown(game, "steam token wizard - back"));
            EXPECT_EQ(text_of(game, "multiplayer main menu - profile name"), "Bo (Steam)");
            const auto hosts = steam_login_hosts(account);
            ASSERT_GT(hosts.size(), stable.size());
            EXPECT_TRUE(hosts.back().starts_with("localhost:")) << hosts.back();
            token = authorizer_text();
            h.close_window(game);
        },
    });
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(token.starts_with("Token: "));
    auto cached = quarvane::online::load_cached_auth(PrefDirPath());
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, (quarvane::online::JwtOrUnauth{
                           quarvane::online::JwtOrUnauth::Jwt{quarvane::json::SecretText{token.substr(7)}}}));
    EXPECT_EQ(authorizer_text(), "The auto Steam JWT daemon is not running at this moment.")
        << "the game's end stopped it";
}

// The itch.io login from the main menu: the wizard's listener tells its port, the page's address goes
// to the browser and to the system clipboard, and the token the player copies logs them in.
TEST_F(LoginHarness, TheItchWizardOpensThePageAndTakesTheTokenFromTheClipboard) {
    std::vector<std::string> opened;
    quarvane::online::set_browser_launcher([&](const std::string& url) -> std::expected<void, std::string> {
        opened.push_back(url);
        return {};
    });
    const std::string token =
        account.mint_login(quarvane::online::AuthProvider{quarvane::online::AuthProvider::Itch{7}},
                           {"river_mayor", quarvane::online::UserPlatform::Itch, std::nullopt});
    int status = h.run({
        [&](Game& game) {
            h.click(game, "main - multiplayer");
            h.click(game, "login chooser - itch.io button");
            ASSERT_TRUE(frames_until(game, [&] {
                return text_of(game, "itch token wizard - status")
                    .starts_with("Local HTTP server listening on port ");
            })) << text_of(game, "itch token wizard - status");
            EXPECT_TRUE(shown(game, "itch token wizard - back"));
            save_screenshot(game, "login-itch-wizard.png");

            h.click(game, "itch token wizard - launch browser");
            h.click(game, "itch token wizard - manual copy url");
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_TRUE(opened[0].starts_with(quarvane::online::itch_oauth_url(false) + "&state="))
                << opened[0];
            char* copied = SDL_GetClipboardText();
            EXPECT_EQ(std::string(copied != nullptr ? copied : ""), opened[0]);
            SDL_free(copied);

            ASSERT_EQ(SDL_SetClipboardText(token.c_str()), 0) << SDL_GetError();
            h.click(game, "itch token wizard - manual typing submit");
            ASSERT_TRUE(frames_until(game, [&] { return shown(game, "multiplayer main menu - back"); }));
            EXPECT_FALSE(shown(game, "itch token wizard - back"));
            EXPECT_EQ(text_of(game, "multiplayer main menu - profile name"), "river_mayor (itch.io)");
            h.close_window(game);
        },
    });
    quarvane::online::set_browser_launcher({});
    EXPECT_EQ(status, 0);
    auto cached = quarvane::online::load_cached_auth(PrefDirPath());
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, (quarvane::online::JwtOrUnauth{
                           quarvane::online::JwtOrUnauth::Jwt{quarvane::json::SecretText{token}}}));
}

} // namespace
