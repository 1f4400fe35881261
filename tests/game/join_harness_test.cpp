// Joining a hosted game as a player does it in the real game program: the multiplayer menus' direct
// connect with the typed password, the joined game showing the host's city, and its pause menu listing
// who plays. The hosting game runs in this process on loopback, built through the flat interface with a
// per-user directory of its own and no window.

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/game_control/flat_handle.h"
#include "core/game_control/game_control.h"
#include "core/online/login_files.h"
#include "core/server/game_server_config.h"
#include "core/ui/flat_handles.h"
#include "game/game.h"
#include "quarvane/flat/audio.h"
#include "quarvane/flat/control.h"
#include "quarvane/flat/ui.h"
#include "shell/sdl_dirs.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/game/scenario_player.h"

namespace {

namespace fs = std::filesystem;
using game_test::read_screen;
using game_test::save_screenshot;
using game_test::type_text;
using Harness = game_test::ScenarioPlayer;
using quarvane::online::JwtOrUnauth;
using quarvane::online::testing::AccountServiceDouble;
using quarvane::online::testing::ScopedEndpoints;

constexpr const char* kNotLetIn = "The game server closed the connection without letting you in. The join "
                                  "password may be wrong, or the server may not allow guests.";
constexpr const char* kJoinPassword = "harbour-lights-4412";
constexpr const char* kStation = "civic/fire-station.bldg.json";
constexpr const char* kClinic = "civic/clinic.bldg.json";

using game_test::frames_until;
using game_test::shown;
using game_test::tail;
using game_test::text_of;

// The names the open pause menu's player list shows, in order.
std::vector<std::string> listed_players(Game& game) {
    std::vector<std::string> names;
    const quarvane::UiState& ui = *quarvane::from_flat(game.Ui().State());
    for (int i = 0;; ++i) {
        const std::string suffix = "index " + std::to_string(i);
        const auto entry = ui.find("pause menu - player list - entry proto" + suffix);
        if (!entry || !ui.is_shown(*entry)) break;
        names.push_back(text_of(game, "pause menu - player list - entry proto - profile name" + suffix));
    }
    return names;
}

// A game hosted in this process by a player named "Hosty": the installation beside the harness, a
// per-user directory of its own, unauthenticated players allowed and a join password. A thread of its
// own steps it, as the hosting player's program would every frame.
class HostedGame {
public:
    HostedGame() : sound_(sound_queue_new()) {
        quarvane::online::save_cached_auth(pref_.path().string(),
                                           JwtOrUnauth{JwtOrUnauth::Unauthenticated{"Hosty"}});
        ui_ = ui_new((fs::path(QUARVANE_GAME_DIR) / "ui2").c_str());
        quarvane::server::GameServerConfig config;
        config.autosave_name = "hosted";
        config.autosave_interval = quarvane::server::Minutes{10};
        config.allow_unauthenticated_users = true;
        config.require_password = quarvane::server::SecretText{kJoinPassword};
        config.port_number = 0;
        handle_ = control_new(QUARVANE_GAME_DIR, pref_.path().string().c_str(), sound_.sender, ui_, false, "",
                              "", quarvane::server::encode_game_server_config(config).c_str(), false);
        if (handle_ == nullptr) return;
        quarvane::game_control::GameControl& game = quarvane::game_control::from_flat(handle_);
        port_ = game.hosted_config()->port_number;
        // The host's city: a fire station and a clinic on a commercial street, around the camera's
        // starting point so that the joining player sees them at once.
        if (!step_until([&] { return !game.loading_shown(); })) return;
        const auto index = [&](const char* name) {
            const auto& protos = game.protos()->protos;
            for (std::size_t i = 0; i < protos.size(); ++i)
                if (protos[i]->name == name) return i;
            return protos.size();
        };
        control_place_building(handle_, index(kStation), -3, -1, 0);
        control_place_building(handle_, index(kClinic), 2, -1, 0);
        for (std::int32_t x = -4; x <= 5; ++x)
            control_set_zone(handle_, x, 3, 2);
        ready_ = step_until([&] { return control_building_named_at(handle_, -2, 0, kStation); });
        if (ready_) stepper_ = std::thread([this] { step_loop(); });
    }
    ~HostedGame() {
        stop_ = true;
        if (stepper_.joinable()) stepper_.join();
        if (handle_ != nullptr) control_free(handle_);
        ui_free(ui_);
        sound_receiver_free(sound_.receiver);
        sound_sender_free(sound_.sender);
    }
    HostedGame(const HostedGame&) = delete;
    HostedGame& operator=(const HostedGame&) = delete;

    bool ready() const { return ready_; }
    std::string address() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Why the hosted game ended, if it did.
    std::optional<std::string> ended() const {
        std::lock_guard lock(mutex_);
        return end_;
    }

private:
    bool step_until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || !step()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // One frame of the hosting game; false once it has ended.
    bool step() {
        char* text = control_step(handle_, ui_);
        if (text == nullptr) return true;
        std::lock_guard lock(mutex_);
        end_ = text;
        control_free_c_string(text);
        return false;
    }
    void step_loop() {
        while (!stop_ && step())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    quarvane::test::TempDir pref_;
    SoundQueuePair sound_;
    ::UiState* ui_ = nullptr;
    ::GameControl* handle_ = nullptr;
    std::uint16_t port_ = 0;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<std::string> end_;
    std::thread stepper_;
};

class JoinHarness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.ready()) << "the hosted game did not start";
        quarvane::online::save_cached_auth(PrefDirPath(),
                                           JwtOrUnauth{JwtOrUnauth::Unauthenticated{"Tester"}});
    }

    // From the main menu: the multiplayer menus' direct connect to the host with this password.
    void direct_connect(Game& game, const std::string& password) {
        h.click(game, "main - multiplayer");
        ASSERT_TRUE(shown(game, "multiplayer main menu - back"));
        h.click(game, "multiplayer main menu - direct connect");
        type_text(game, host.address());
        h.click(game, "multiplayer direct connect - password typing selector");
        type_text(game, password);
        h.click(game, "multiplayer direct connect - go button");
    }

    quarvane::test::TempDir home;
    // The menus talk to no service but this one.
    AccountServiceDouble account;
    ScopedEndpoints endpoints{account.endpoints()};
    HostedGame host;
    Harness h{home.path()};
};

TEST_F(JoinHarness, DirectConnectWithThePasswordShowsTheHostsCityAndListsBothPlayers) {
    std::vector<std::string> listed;
    // The last frame of the menus: the game takes seconds to be rebuilt for the join, and meanwhile
    // the window shows this frame.
    std::string go_label;
    game_test::Screenshot connecting;
    int status = h.run({
        [&](Game& game) {
            game.before_present = [&](SDL_Renderer* renderer) {
                go_label = text_of(game, "multiplayer direct connect - go button");
                if (shown(game, "multiplayer direct connect - back")) connecting = read_screen(renderer);
            };
            direct_connect(game, kJoinPassword);
        },
        [&](Game& game) {
            // The joined game: connecting (on loopback the world may have arrived by the first frame's
            // end, hiding the panel), then the host's city.
            ASSERT_FALSE(h.starts.back().main_menu_mode);
            EXPECT_EQ(text_of(game, "loading screen - panel"), "Connecting directly...");
            ASSERT_TRUE(frames_until(game, [&] { return !shown(game, "loading screen - panel"); }));
            ASSERT_TRUE(frames_until(game, [&] {
                return game.Sim().BuildingNamedAt(kStation, -2, 0) &&
                       game.Sim().BuildingNamedAt(kClinic, 2, -1);
            }));
            // The replicated world is drawn as it arrives: a few frames for the city to settle.
            h.frames(game, 10);
            save_screenshot(game, "joined-city.png");

            h.key(game, SDLK_ESCAPE);
            ASSERT_TRUE(shown(game, "pause menu - backdrop"));
            EXPECT_TRUE(shown(game, "pause menu - player list - panel"));
            // The shared game goes on while the menu is open, and its title says so.
            EXPECT_FALSE(shown(game, "pause menu - title"));
            EXPECT_TRUE(shown(game, "pause menu - title - game runs on"));
            frames_until(game, [&] { return listed_players(game).size() >= 2; });
            listed = listed_players(game);
            save_screenshot(game, "joined-pause-menu-players.png");

            // The time controls pause the shared game, for everyone: the title says so, and follows
            // when the game runs again while the menu is open.
            h.click(game, "pause menu - resume");
            h.click(game, "miscs - time=0");
            ASSERT_TRUE(frames_until(game, [&] { return game.Sim().TimeScale() == 0; }));
            h.key(game, SDLK_ESCAPE);
            EXPECT_TRUE(shown(game, "pause menu - title - game paused"));
            EXPECT_FALSE(shown(game, "pause menu - title - game runs on"));
            EXPECT_FALSE(shown(game, "pause menu - title"));
            save_screenshot(game, "joined-pause-menu-paused.png");
            game.Sim().SetTimeScale(&game.Ui(), 1);
            EXPECT_TRUE(frames_until(game, [&] { return shown(game, "pause menu - title - game runs on"); }));
            EXPECT_FALSE(shown(game, "pause menu - title - game paused"));

            // Leaving the host's game loses nothing of the joining player's, and the question says so.
            h.click(game, "pause menu - exit to main menu");
            ASSERT_TRUE(shown(game, "confirm exit - back"));
            EXPECT_TRUE(shown(game, "confirm exit - message - joined game"));
            EXPECT_FALSE(shown(game, "confirm exit - message"));
            save_screenshot(game, "joined-leave-question.png");
            h.click(game, "confirm exit - confirm button");
            h.frames(game, 2);
        },
        [&](Game& game) {
            EXPECT_TRUE(h.starts.back().main_menu_mode);
            EXPECT_TRUE(h.starts.back().error_text.empty()) << h.starts.back().error_text;
            h.close_window(game);
        },
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(h.starts.size(), 3u);
    EXPECT_EQ(h.starts[1].join_url, host.address());
    EXPECT_EQ(listed, (std::vector<std::string>{"Hosty (unauthenticated)", "Tester (unauthenticated)"}));
    EXPECT_EQ(go_label, "Connecting...");
    ASSERT_FALSE(connecting.rgba.empty());
    save_screenshot(connecting, "join-connecting.png");
    EXPECT_EQ(host.ended(), std::nullopt);
}

TEST_F(JoinHarness, AWrongPasswordEndsTheJoinInTheMainMenuSayingTheServerDidNotLetThePlayerIn) {
    std::string reason;
    std::string address_again;
    const auto back_in_the_main_menu = [&](Game& game) {
        ASSERT_TRUE(h.starts.back().main_menu_mode);
        ASSERT_TRUE(shown(game, "tilt - panel"));
        reason = text_of(game, "tilt - message");
        // The join screen keeps the address for another try.
        h.click(game, "tilt - ack");
        h.click(game, "main - multiplayer");
        h.click(game, "multiplayer main menu - direct connect");
        address_again = text_of(game, "multiplayer direct connect - address typing");
        h.close_window(game);
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = h.run({
        [&](Game& game) { direct_connect(game, "not the password"); },
        // The server refuses the hello and closes; the joined game ends on its own, often before its
        // first frame is over.
        [&](Game& game) {
            if (h.starts.back().main_menu_mode) return back_in_the_main_menu(game);
            frames_until(game, [] { return false; });
            ADD_FAILURE() << "the refused join never ended";
        },
        back_in_the_main_menu,
    });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << tail(out) << tail(err);
    ASSERT_GE(h.starts.size(), 2u);
    EXPECT_FALSE(h.starts[1].main_menu_mode);
    EXPECT_EQ(h.starts[1].join_url, host.address());
    EXPECT_EQ(reason, kNotLetIn) << tail(err);
    EXPECT_EQ(address_again, host.address());
    EXPECT_NE(err.find("Rejected client hello: PasswordIncorrect"), std::string::npos) << tail(err);
    EXPECT_EQ(out.find(kJoinPassword), std::string::npos);
    EXPECT_EQ(err.find(kJoinPassword), std::string::npos);
    EXPECT_EQ(host.ended(), std::nullopt);
}

} // namespace
