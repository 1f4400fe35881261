// Hosting through the flat interface, with the real embedded server on loopback: the hosting player
// plays its own server over the same texts as a remote player, a failed start leaves nothing
// running, the host configuration is completed for this installation and player, and the game ends
// when its server does.
#include "tests/game_control/host_fixture.h"

#include "core/game_control/join_address.h"
#include "core/online/account_requests.h"
#include "core/online/matches_messages.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"
#include "tests/net/loopback_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace quarvane::game_control::testing {
namespace {

using multiplayer::GameMsgToServer;
using std::chrono::seconds;

// Captures standard output for a scope. What it caught is printed again when the test has failed, so
// that gtest's own messages, caught with the rest, are not lost.
class CapturedStdout {
public:
    // Starting capture in the constructor and ending it in the destructor (unless take ran first)
    // makes sure capture ends even when an assertion leaves the scope early.
    CapturedStdout() { ::testing::internal::CaptureStdout(); }
    ~CapturedStdout() {
        if (!taken_) take();
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string take() {
        taken_ = true;
        std::string text = ::testing::internal::GetCapturedStdout();
        // Output is printed again only on failure, so passing tests stay quiet while gtest's own
        // messages are kept for failures.
        if (::testing::Test::HasFailure()) std::fputs(text.c_str(), stdout);
        return text;
    }

private:
    bool taken_ = false;
};

class ControlHost : public InstalledSuite {
protected:
    // This dereferences the hosted configuration, so it is used only on a game that is hosting.
    std::uint16_t port_of(const HostGame& game) const { return game.core().hosted_config()->port_number; }
};

// Returns false both when the tile has no zone and when it has a different one.
bool zone_at(const front_state::FrontState& front, std::int32_t x, std::int32_t y, ZoneType zone) {
    const auto it = front.city().zones.find(TilePos{x, y});
    return it != front.city().zones.end() && it->second == zone;
}

TEST_F(ControlHost, HostAndRemotePlayerShareOneServer) {
    TempDir pref;
    // The login name saved in the preferences folder becomes the host's player name; the remote
    // player joins as "Remy".
    save_login_name(pref.str(), "Hosty");
    // The thread count is taken before the game, so the check at the end can show that freeing it
    // stopped every thread it started.
    const std::size_t before = thread_count();
    CapturedStdout capture;
    {
        // The inner scope frees the game before the server's output and the thread count are
        // checked.
        HostGame host(install(), pref.str(), server::encode_game_server_config(host_config()));
        ASSERT_NE(host.handle(), nullptr);
        GameControl& game = host.core();
        const std::size_t panel = LoadingScreen::find(host.ui());
        EXPECT_TRUE(game.loading_shown());
        EXPECT_TRUE(host.ui().is_shown(panel));
        EXPECT_EQ(host.ui().text(panel), std::optional<std::string>("Starting server and connecting..."));
        EXPECT_TRUE(game.is_multiplayer());
        ASSERT_TRUE(host.step_until([&] { return !game.loading_shown(); }));
        EXPECT_FALSE(host.ui().is_shown(panel));
        // The scale 1 that start sent went to the server, which replicates it after the world.
        EXPECT_TRUE(host.step_until([&] { return game.time_scale() == 1; }));

        // The remote player uses the host's prototypes and the port the server actually bound.
        RemotePlayer remote(game.protos(), port_of(host), "Remy");
        ASSERT_TRUE(remote.joined());
        ASSERT_TRUE(
            remote.receive_until([&] { return remote.loaded() && remote.joined_players().size() >= 2; }));
        std::vector<std::string> names;
        for (const auto& joined : remote.joined_players())
            names.push_back(joined.info.name_on_platform);
        // Players are listed in join order: the host, then the remote player.
        EXPECT_EQ(names, (std::vector<std::string>{"Hosty", "Remy"}));

        // The remote player's edit reaches the host's copy of the city, the host's the remote's.
        remote.send(GameMsgToServer{GameMsgToServer::Control{multiplayer::ControlEventMsg{
            multiplayer::control_event::ZoneChange{TilePos{7, 8}, ZoneType::Commercial}}}});
        EXPECT_TRUE(host.step_until([&] { return zone_at(game.front(), 7, 8, ZoneType::Commercial); }));
        // The station's index is its position in the host's prototype list.
        const std::uint64_t station =
            std::find_if(game.protos()->protos.begin(), game.protos()->protos.end(),
                         [](const auto& p) { return p->name == "civic/fire-station.bldg.json"; }) -
            game.protos()->protos.begin();
        control_place_building(host.handle(), station, 20, 20, 0);
        EXPECT_TRUE(remote.receive_until([&] {
            // (21, 21) is inside the footprint placed at (20, 20).
            const auto at = remote.front().building_at(21, 21);
            return at && at->building->proto->name == "civic/fire-station.bldg.json";
        }));

        // A subscription of the remote player, then one of the host: each acts on its own slots, and
        // each hears the answers for its own tile only.
        remote.send(GameMsgToServer{GameMsgToServer::Control{multiplayer::ControlEventMsg{
            multiplayer::control_event::Subscribe{sim::SubType::EconInfo, TilePos{3, 3}}}}});
        ASSERT_TRUE(remote.receive_until([&] {
            const auto& a = remote.econ_answers();
            return std::find(a.begin(), a.end(), TilePos{3, 3}) != a.end();
        }));
        control_query_econ_info(host.handle(), 40, 40);
        ASSERT_TRUE(host.step_until([&] { return game.slots().econ_info.answer().has_value(); }));
        // Only answers that come after the host's own query count here. This shows that the remote
        // player's subscription keeps going after the host has subscribed.
        const std::size_t seen = remote.econ_answers().size();
        EXPECT_TRUE(remote.receive_until([&] {
            const auto& a = remote.econ_answers();
            return std::find(a.begin() + seen, a.end(), TilePos{3, 3}) != a.end();
        }));
        const auto& answers = remote.econ_answers();
        // No answer for the host's tile (40, 40) may ever reach the remote player.
        EXPECT_EQ(std::find(answers.begin(), answers.end(), TilePos{40, 40}), answers.end())
            << "the remote player heard the answer to the host's query";

        remote.leave();
    }
    // The capture is read only after the scope, so the server's removal line is already included.
    const std::string out = capture.take();
    EXPECT_NE(out.find("Added client. Client count: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Added client. Client count: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Removed client. Client count: 1\n"), std::string::npos) << out;
    // Freeing the game stopped the server, its simulation and both of the hosting threads.
    EXPECT_TRUE(threads_back_to(before));
}

TEST_F(ControlHost, FailedStartsLeaveNothingRunning) {
    online::testing::AccountServiceDouble accounts;
    online::testing::ScopedEndpoints endpoints(accounts.endpoints());
    // The account double refuses the mint-publishing request with 401, which makes the token case
    // fail at that step.
    accounts.set_switch(online::testing::Route::MintPublishing, online::testing::RouteSwitch{401, "no"});
    const std::string login = accounts.mint_login(online::AuthProvider{online::AuthProvider::Itch{7}},
                                                  {"Hosty", front_state::UserPlatform::Itch, std::nullopt});

    asio::io_context io;
    // Binding port 0 lets the system pick a free port; the open socket keeps that port busy for
    // the first case.
    asio::ip::udp::socket taken(io, asio::ip::udp::endpoint(asio::ip::udp::v6(), 0));
    const std::uint16_t taken_port = taken.local_endpoint().port();

    struct Case {
        const char* name;
        // Each case has a login name, or a token when token is set, or neither.
        std::optional<std::string> login_name; // else the token, unless no login at all
        bool token = false;
        std::string config;
        std::uint16_t port;
        std::string error_start;
    };
    // One free port is shared by the cases that are expected to fail before binding it.
    const std::uint16_t port = free_udp_port();
    const Case cases[] = {
        {"port taken", "Hosty", false, server::encode_game_server_config(host_config(taken_port)), taken_port,
         "Failed to start server: "},
        {"not a configuration", "Hosty", false, R"({"content_path": 3})", port,
         "Failed to parse game server config: "},
        {"no cached login", std::nullopt, false, server::encode_game_server_config(host_config(port)), port,
         "Failed to load auth info to connect to this server: Io("},
        {"publishing token refused", std::nullopt, true,
         server::encode_game_server_config(host_config(port, true)), port, "Failed to get server token: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir pref;
        if (c.login_name) save_login_name(pref.str(), *c.login_name);
        if (c.token) save_login_token(pref.str(), login);
        const std::size_t before = thread_count();
        ::testing::internal::CaptureStderr();
        HostGame host(install(), pref.str(), c.config);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(host.handle(), nullptr);
        // rfind at position 0 checks that the text starts with the prefix. The count of newlines
        // checks that the failure printed exactly one line.
        EXPECT_EQ(err.rfind("SimControl::new FAILED: " + c.error_start, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(threads_back_to(before))
            << thread_count() << " threads, " << before << " before the start";
        // The taken port is still held by the test's socket, so it is checked only after that
        // socket closes below.
        if (c.port != taken_port) {
            EXPECT_TRUE(port_free(c.port));
        }
    }
    taken.close();
    // Once the test's socket is closed, the port is free, so the failed start did not keep a hold
    // on it.
    EXPECT_TRUE(port_free(taken_port));
}

TEST_F(ControlHost, ChosenNameHostNeverPublishesAndItsPathsAreCompleted) {
    TempDir pref;
    save_login_name(pref.str(), "Hosty");
    // Publishing is asked for, but this host has only a login name and no token, so the completed
    // configuration turns it off.
    server::GameServerConfig config = host_config(0, true);
    // The join and admin passwords must not appear in the printed configuration line checked
    // below.
    config.require_password = server::SecretText{"hunter2-join"};
    config.admin_password = server::SecretText{"hunter2-admin"};
    CapturedStdout capture;
    HostGame host(install(), pref.str(), server::encode_game_server_config(config));
    const std::string out = capture.take();
    ASSERT_NE(host.handle(), nullptr);
    const auto& hosted = *host.core().hosted_config();
    EXPECT_FALSE(hosted.publishing);
    // These paths are filled in from the installation and the preferences folder. A requested port
    // of 0 is replaced by the port actually bound.
    EXPECT_EQ(hosted.content_path, (install().path() / "buildings").string());
    EXPECT_EQ(hosted.autosave_name, (std::filesystem::path(pref.str()) / "hosted").string());
    EXPECT_FALSE(hosted.use_dev_infra);
    ASSERT_NE(hosted.port_number, 0);
    EXPECT_NE(out.find(fmt::format("Listening on port {}...\n", hosted.port_number)), std::string::npos)
        << out;
    // The pause menu's player list tells the host where the others join: an address and the bound port.
    const auto title = host.ui().text(host.ui().index_of("pause menu - player list - title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(*title, "Players - others join at " + join_address_text(hosted.port_number));
    EXPECT_TRUE(title->ends_with(fmt::format(":{}", hosted.port_number))) << *title;
    const auto line = out.find("Embedded server config: ");
    ASSERT_NE(line, std::string::npos) << out;
    // Only the configuration line is checked, from its label up to the end of that line.
    const std::string printed = out.substr(line, out.find('\n', line) - line);
    EXPECT_EQ(printed.find("hunter2"), std::string::npos) << printed;
    EXPECT_NE(printed.find("publishing: None"), std::string::npos) << printed;
}

// Two worlds hosted one after the other with the same autosave settings: the second starts a series of
// its own, and its rotation leaves every autosave of the first in place.
TEST_F(ControlHost, ASecondHostedWorldLeavesTheFirstWorldsAutosaves) {
    TempDir pref;
    save_login_name(pref.str(), "Hosty");
    server::GameServerConfig config = host_config();
    // Autosaving every second and keeping one save lets rotation run within the test.
    config.autosave_interval = server::Seconds{1};
    config.autosave_count = 1;
    // Lists the autosave files in the preferences folder, sorted so the lists can be compared.
    const auto autosaves = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(pref.path()))
            if (entry.path().filename().string().ends_with(".json.gz"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    CapturedStdout capture;
    std::vector<std::string> first;
    std::string first_name;
    {
        HostGame host(install(), pref.str(), server::encode_game_server_config(config));
        ASSERT_NE(host.handle(), nullptr);
        first_name = host.core().hosted_config()->autosave_name;
        EXPECT_EQ(first_name, (std::filesystem::path(pref.str()) / "hosted").string());
        ASSERT_TRUE(host.step_until([&] { return !autosaves().empty(); }));
    }
    // This is read after the first host has been freed, so its full set of autosaves is recorded.
    first = autosaves();
    ASSERT_FALSE(first.empty());

    HostGame second(install(), pref.str(), server::encode_game_server_config(config));
    ASSERT_NE(second.handle(), nullptr);
    const std::string second_name = second.core().hosted_config()->autosave_name;
    EXPECT_NE(second_name, first_name);
    // The second world's name is the first one with a "-" suffix, so its file names never share
    // the first world's prefix.
    EXPECT_TRUE(second_name.starts_with(first_name + "-")) << second_name;
    const std::string second_base = std::filesystem::path(second_name).filename().string();
    // Two autosaves of the second world: its rotation, keeping one, has run at least once.
    const auto seconds_own = [&] {
        std::size_t n = 0;
        for (const auto& name : autosaves())
            n += name.starts_with(second_base + "_");
        return n;
    };
    ASSERT_TRUE(second.step_until([&] {
        const auto all = autosaves();
        return std::any_of(all.begin(), all.end(), [&](const std::string& n) {
            // Excluding the file numbered 0 means the wait ends only once a later-numbered save of
            // the second world exists.
            return n.starts_with(second_base + "_") && !n.starts_with(second_base + "_0.");
        });
    }));
    // With one save kept, at most two of the second world's files exist at a time.
    EXPECT_LE(seconds_own(), 2u);
    const auto now = autosaves();
    // Every file of the first world must still be there.
    for (const auto& name : first)
        EXPECT_NE(std::find(now.begin(), now.end(), name), now.end()) << name << " is gone";
}

TEST_F(ControlHost, TokenHostMintsAPublishingTokenAndItsListingNamesTheBoundPort) {
    online::testing::AccountServiceDouble accounts;
    // The matchmaking double works with the account double; its endpoints are in force for this
    // scope.
    online::testing::MatchmakingServiceDouble matchmaking(accounts);
    online::testing::ScopedEndpoints endpoints(matchmaking.endpoints());
    const std::string login = accounts.mint_login(online::AuthProvider{online::AuthProvider::Itch{7}},
                                                  {"Hosty", front_state::UserPlatform::Itch, std::nullopt});
    TempDir pref;
    save_login_token(pref.str(), login);
    CapturedStdout capture;
    HostGame host(install(), pref.str(), server::encode_game_server_config(host_config(0, true)));
    ASSERT_NE(host.handle(), nullptr);
    const auto& hosted = *host.core().hosted_config();

    // Starting the host makes exactly one account request: a POST to mint a publishing token, for
    // a lifespan of 2592000 seconds (30 × 86400), sent with the player's login in the auth header.
    const auto requests = accounts.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, online::kMintPublishingPath);
    EXPECT_EQ(requests[0].body, R"({"lifespan_in_seconds":2592000})");
    const auto header = requests[0].headers.find(std::string(online::kAuthJwtHeader));
    ASSERT_NE(header, requests[0].headers.end());
    EXPECT_EQ(header->second, login);
    ASSERT_TRUE(hosted.publishing);
    const std::string minted = hosted.publishing->server_owner_jwt.text;
    // The minted token replaces the "placeholder" text in the hosted configuration.
    EXPECT_NE(minted, "placeholder");

    const std::optional<online::ListingPublishInfo> listing = matchmaking.wait_for_published_listing();
    ASSERT_TRUE(listing);
    // The published listing carries the port the server actually bound, not the 0 that was
    // requested.
    EXPECT_EQ(*listing, (online::ListingPublishInfo{"Hill town", false, true, hosted.port_number}));
    EXPECT_NE(hosted.port_number, 0);

    // The game is freed before the output is read, so the whole configuration line is included.
    // Neither token nor the placeholder may appear in it.
    host.free_game();
    const std::string out = capture.take();
    const auto line = out.find("Embedded server config: ");
    ASSERT_NE(line, std::string::npos) << out;
    const std::string printed = out.substr(line, out.find('\n', line) - line);
    EXPECT_EQ(printed.find(minted), std::string::npos) << printed;
    EXPECT_EQ(printed.find(login), std::string::npos) << printed;
    EXPECT_EQ(printed.find("placeholder"), std::string::npos) << printed;
}

TEST_F(ControlHost, ServerStoppedUnderTheGameEndsIt) {
    TempDir pref;
    save_login_name(pref.str(), "Hosty");
    HostGame host(install(), pref.str(), server::encode_game_server_config(host_config()));
    ASSERT_NE(host.handle(), nullptr);
    ASSERT_TRUE(host.step_until([&] { return !host.core().loading_shown(); }));
    // Cancelling stops the server under a running game; stepping then ends the game with the
    // simulation engine's exit text.
    CancellationToken cancel = host.core().cancel_token();
    cancel.cancel();
    EXPECT_EQ(
        host.step_until_end(),
        std::optional<std::string>("Sim engine exited without error, but exited before it was expected to."));
}

// Leaving returns only once the endpoint has let go of its port: the host can host again at once.
TEST_F(ControlHost, HostingAgainOnTheSamePortRightAfterLeaving) {
    TempDir pref;
    save_login_name(pref.str(), "Hosty");
    const std::uint16_t port = free_udp_port();
    const std::string config = server::encode_game_server_config(host_config(port));
    CapturedStdout capture;
    // Twenty rounds on one port: each start succeeds only if the previous free_game has already
    // released the port.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ::testing::internal::CaptureStderr();
        HostGame host(install(), pref.str(), config);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_NE(host.handle(), nullptr) << err;
        host.free_game();
        EXPECT_TRUE(port_free(port));
    }
}

// The server's loop can end under a running game. The edits and subscriptions made before the step
// notices find the host's channel closed: each is dropped with a line, and the step ends the game
// with its end text.
TEST_F(ControlHost, EditsAfterTheServerLoopEndedAreDroppedAndTheGameEnds) {
    TempDir pref;
    save_login_name(pref.str(), "Hosty");
    CapturedStdout capture;
    HostGame host(install(), pref.str(), server::encode_game_server_config(host_config()));
    ASSERT_NE(host.handle(), nullptr);
    GameControl& game = host.core();
    ASSERT_TRUE(host.step_until([&] { return !game.loading_shown(); }));

    ::testing::internal::CaptureStderr();
    CancellationToken cancel = game.cancel_token();
    cancel.cancel();
    // No step meanwhile: the host's bridge lets go of the channel at the first edit after the loop.
    const auto deadline = std::chrono::steady_clock::now() + seconds(60);
    // Zone edits cycle x from 0 to 63 on row 3, every 2 ms, until the control channel reports
    // closed or 60 seconds pass.
    for (std::int32_t x = 0; !game.front().control().is_closed(); x = (x + 1) % 64) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        game.set_zone(x, 3, ZoneType::Residential);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The closed state is recorded before the assertion, so that the stderr capture ends before an
    // early return.
    const bool closed = game.front().control().is_closed();
    // One edit and one subscription after the close; each is expected to print a "Dropping" line.
    game.set_zone(70, 4, ZoneType::Commercial);
    control_query_econ_info(host.handle(), 5, 6);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    EXPECT_NE(err.find("Dropping ZoneChange edit: "), std::string::npos) << err;
    EXPECT_NE(err.find("Dropping Subscribe edit: "), std::string::npos) << err;
    EXPECT_EQ(
        host.step_until_end(),
        std::optional<std::string>("Sim engine exited without error, but exited before it was expected to."));
}

// The player list's icon files go when the game does.
TEST_F(ControlHost, PlayerIconsAreRemovedWhenTheGameEnds) {
    // A loopback HTTP server serves the icon that the player's account points to.
    net::testing::LoopbackHttpServer icons([](httplib::Server& s) {
        s.Get("/hosty.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\x89PNG-hosty", "image/png");
        });
    });
    online::testing::AccountServiceDouble accounts;
    const std::string login =
        accounts.mint_login(online::AuthProvider{online::AuthProvider::Itch{7}},
                            {"Hosty", front_state::UserPlatform::Itch, icons.url() + "/hosty.png"});
    TempDir pref;
    save_login_token(pref.str(), login);
    CapturedStdout capture;
    HostGame host(install(), pref.str(), server::encode_game_server_config(host_config()));
    ASSERT_NE(host.handle(), nullptr);
    const auto& players = host.core().player_list().players();
    // The wait ends once the host's player entry has a local icon file.
    ASSERT_TRUE(host.step_until([&] { return !players.empty() && players[0].icon; }));
    const std::string icon = *players[0].icon;
    EXPECT_TRUE(std::filesystem::exists(icon));
    // Freeing the game deletes that icon file.
    host.free_game();
    EXPECT_FALSE(std::filesystem::exists(icon));
}

TEST_F(ControlHost, LoadFromTheHostIsNotForwardedAndTheGameGoesOn) {
    TempDir pref;
    save_login_name(pref.str(), "Hosty");
    CapturedStdout capture;
    HostGame host(install(), pref.str(), server::encode_game_server_config(host_config()));
    ASSERT_NE(host.handle(), nullptr);
    GameControl& game = host.core();
    ASSERT_TRUE(host.step_until([&] { return !game.loading_shown(); }));

    ::testing::internal::CaptureStderr();
    // A Load sent by the hosting client is refused with an error line, and it does not stop the
    // session.
    game.front().send_control(sim::SimControlMsg::Load{});
    // A query after it still makes the round trip through the server and its simulation.
    control_query_econ_info(host.handle(), 5, 6);
    // The answer still arrives, which shows that the server and its simulation kept running after
    // the Load.
    EXPECT_TRUE(host.step_until([&] { return game.slots().econ_info.answer().has_value(); }));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ControlEvent::Load originated from client during a multiplayer session, wtf?\n"),
              std::string::npos)
        << err;
    // The game is freed before the output is read, so all of the server's lines are included.
    host.free_game();
    const std::string out = capture.take();
    // The server's state loop never saw a message it could not read.
    EXPECT_EQ(out.find("Failed to decode GameMsgToServer"), std::string::npos) << out;
}

} // namespace
} // namespace quarvane::game_control::testing
