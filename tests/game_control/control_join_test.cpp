// Joining a game server through the flat interface: the start's failures and loading texts, a join to a
// game hosted in this process on loopback (the world, edits both ways, the player lists), and the end
// of a joined game whose server went away.
#include "tests/game_control/host_fixture.h"

#include "core/online/listings_reader.h"
#include "core/online/pending_join_password.h"
#include "tests/doubles/account_service/account_service_double.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quarvane::game_control::testing {
namespace {

using std::chrono::seconds;

constexpr const char* kHostLeft = "The host left the game.";
constexpr const char* kNotLetIn = "The game server closed the connection without letting you in. The join "
                                  "password may be wrong, or the server may not allow guests.";

// The password typed for the next join, for one scope: it is process-wide.
class TypedJoinPassword {
public:
    explicit TypedJoinPassword(std::optional<std::string> password) {
        online::set_pending_join_password(std::move(password));
    }
    ~TypedJoinPassword() { online::set_pending_join_password(std::nullopt); }
    TypedJoinPassword(const TypedJoinPassword&) = delete;
    TypedJoinPassword& operator=(const TypedJoinPassword&) = delete;
};

class ControlJoin : public InstalledSuite {
protected:
    static std::string address_of(const HostGame& host) {
        return fmt::format("https://127.0.0.1:{}", host.core().hosted_config()->port_number);
    }
    static std::uint64_t index_of_proto(const GameControl& game, std::string_view name) {
        const auto& protos = game.protos()->protos;
        const auto it =
            std::find_if(protos.begin(), protos.end(), [&](const auto& p) { return p->name == name; });
        EXPECT_NE(it, protos.end()) << name;
        return static_cast<std::uint64_t>(it - protos.begin());
    }
    static bool building_named(const GameControl& game, std::int32_t x, std::int32_t y,
                               std::string_view name) {
        const auto at = game.front().building_at(x, y);
        return at && at->building->proto->name == name;
    }
};

TEST_F(ControlJoin, JoinWithoutACachedLoginFailsBeforeStartingAnything) {
    const NetworkedMode modes[] = {
        {"https://127.0.0.1:8431", "", ""},
        {"", "0b5a5e4c-1111-2222-3333-444455556666", ""},
        // A join address wins over a host configuration.
        {"127.0.0.1:8431", "", "not json"},
    };
    for (const NetworkedMode& mode : modes) {
        SCOPED_TRACE(mode.join_address + mode.join_listing_id);
        TempDir pref;
        const std::size_t before = thread_count();
        ::testing::internal::CaptureStderr();
        NetworkedGame game(install(), pref.str(), mode);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(game.handle(), nullptr);
        EXPECT_EQ(
            err.rfind("SimControl::new FAILED: Failed to load auth info to connect to this server: Io(", 0),
            0u)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(threads_back_to(before)) << thread_count() << " threads, " << before << " before";
    }
}

// What the loading screen says and whether the player list's panel shows, per mode. The joins name
// targets that fail at once, so that no connection attempt outlives the check.
TEST_F(ControlJoin, LoadingTextAndPlayerListPanelPerMode) {
    struct Case {
        const char* name;
        NetworkedMode mode;
        std::optional<std::string> loading; // none: hidden, its text as defined
        bool joined;
    };
    const Case cases[] = {
        {"single player", {}, std::nullopt, false},
        {"address", {"not an address", "", ""}, "Connecting directly...", true},
        {"listing", {"", "not a uuid", ""}, "Connecting thru infrastructure...", true},
        {"host",
         {"", "", server::encode_game_server_config(host_config())},
         "Starting server and connecting...",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir pref;
        save_login_name(pref.str(), "Tester");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        {
            NetworkedGame game(install(), pref.str(), c.mode);
            ASSERT_NE(game.handle(), nullptr);
            const std::size_t panel = LoadingScreen::find(game.ui());
            EXPECT_EQ(game.core().loading_shown(), c.loading.has_value());
            EXPECT_EQ(game.ui().is_shown(panel), c.loading.has_value());
            if (c.loading) {
                EXPECT_EQ(game.ui().text(panel), c.loading);
            }
            const bool multiplayer = c.loading.has_value();
            EXPECT_EQ(game.ui().is_shown(game.core().player_list().panel()), multiplayer);
            EXPECT_EQ(game.core().is_multiplayer(), multiplayer);
            EXPECT_EQ(game.core().is_joined(), c.joined);
        }
        (void)::testing::internal::GetCapturedStderr();
        (void)::testing::internal::GetCapturedStdout();
    }
}

TEST_F(ControlJoin, JoinedGameSharesTheHostedCityAndBothListsNameBothPlayers) {
    TempDir host_pref;
    save_login_name(host_pref.str(), "Hosty");
    server::GameServerConfig config = host_config();
    config.require_password = server::SecretText{"open sesame"};
    HostGame host(install(), host_pref.str(), server::encode_game_server_config(config));
    ASSERT_NE(host.handle(), nullptr);
    GameControl& hosted = host.core();
    ASSERT_TRUE(host.step_until([&] { return !hosted.loading_shown(); }));
    // A building placed before the join is part of the world the joining player receives.
    const std::uint64_t station = index_of_proto(hosted, "civic/fire-station.bldg.json");
    control_place_building(host.handle(), station, 20, 20, 0);
    ASSERT_TRUE(
        host.step_until([&] { return building_named(hosted, 21, 21, "civic/fire-station.bldg.json"); }));

    TempDir join_pref;
    save_login_name(join_pref.str(), "Joe");
    TypedJoinPassword password("open sesame");
    NetworkedGame joiner(install(), join_pref.str(), NetworkedMode{address_of(host), "", ""});
    ASSERT_NE(joiner.handle(), nullptr);
    GameControl& joined = joiner.core();
    EXPECT_TRUE(joined.is_joined());
    // Both games are stepped while either waits: the host's server answers through its own game.
    const auto both_until = [&](const std::function<bool()>& done) {
        return joiner.step_until([&] { return host.step() == std::nullopt && done(); });
    };
    ASSERT_TRUE(both_until([&] { return !joined.loading_shown(); }));
    EXPECT_TRUE(joined.front().loaded());
    EXPECT_TRUE(building_named(joined, 21, 21, "civic/fire-station.bldg.json"));

    // The joining player's edit reaches the host, the host's reaches the joining player.
    const std::uint64_t clinic = index_of_proto(joined, "civic/clinic.bldg.json");
    control_place_building(joiner.handle(), clinic, 40, 40, 0);
    EXPECT_TRUE(both_until([&] { return building_named(hosted, 40, 40, "civic/clinic.bldg.json"); }));
    control_set_zone(host.handle(), 7, 8, 1);
    EXPECT_TRUE(both_until([&] { return joined.front().city().zones.contains(TilePos{7, 8}); }));

    const std::vector<std::string> both{"Hosty (unauthenticated)", "Joe (unauthenticated)"};
    EXPECT_TRUE(both_until([&] { return joiner.listed_players() == both && host.listed_players() == both; }))
        << fmt::format("{} / {}", fmt::join(joiner.listed_players(), ", "),
                       fmt::join(host.listed_players(), ", "));

    // Leaving takes the joining player off the host's list.
    joiner.free_game();
    EXPECT_TRUE(host.step_until([&] { return host.listed_players().size() == 1; }));
    EXPECT_EQ(host.listed_players(), std::vector<std::string>{"Hosty (unauthenticated)"});
}

TEST_F(ControlJoin, EditAfterTheServerLeftIsDroppedAndTheNextStepEndsTheGame) {
    TempDir host_pref;
    save_login_name(host_pref.str(), "Hosty");
    auto host = std::make_unique<HostGame>(install(), host_pref.str(),
                                           server::encode_game_server_config(host_config()));
    ASSERT_NE(host->handle(), nullptr);
    ASSERT_TRUE(host->step_until([&] { return !host->core().loading_shown(); }));

    TempDir join_pref;
    save_login_name(join_pref.str(), "Joe");
    NetworkedGame joiner(install(), join_pref.str(), NetworkedMode{address_of(*host), "", ""});
    ASSERT_NE(joiner.handle(), nullptr);
    GameControl& joined = joiner.core();
    ASSERT_TRUE(joiner.step_until([&] { return host->step() == std::nullopt && !joined.loading_shown(); }));

    ::testing::internal::CaptureStderr();
    host.reset();
    // Until the client has noticed, an edit still enters the connection's queue; once the connection
    // has ended, the control channel closes behind the last one.
    const auto deadline = std::chrono::steady_clock::now() + seconds(60);
    while (!joined.front().control().is_closed() && std::chrono::steady_clock::now() < deadline) {
        control_set_zone(joiner.handle(), 3, 3, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(joined.front().control().is_closed());
    control_set_zone(joiner.handle(), 4, 4, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Dropping ZoneChange edit: the connection to the game server has ended\n"),
              std::string::npos)
        << err;
    // The client thread ends just after it let go of the channel.
    EXPECT_EQ(joiner.step_until_end(), std::optional<std::string>(kHostLeft));
}

// A join the server refuses ends the joined game saying so, whichever rule refused it, and the hosted
// game goes on; an address where no server answers ends it saying the server could not be reached.
TEST_F(ControlJoin, ARefusedOrUnreachableJoinEndsWithWhatTheClientKnows) {
    struct Case {
        const char* what;
        std::optional<std::string> host_password;
        bool guests;
        std::optional<std::string> typed_password;
    };
    const Case cases[] = {
        {"wrong password", "open sesame", true, "open sesam"},
        {"no password typed", "open sesame", true, std::nullopt},
        {"guests not allowed", std::nullopt, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir host_pref;
        save_login_name(host_pref.str(), "Hosty");
        server::GameServerConfig config = host_config();
        if (c.host_password) config.require_password = server::SecretText{*c.host_password};
        config.allow_unauthenticated_users = c.guests;
        HostGame host(install(), host_pref.str(), server::encode_game_server_config(config));
        ASSERT_NE(host.handle(), nullptr);
        ASSERT_TRUE(host.step_until([&] { return !host.core().loading_shown(); }));

        TempDir join_pref;
        save_login_name(join_pref.str(), "Joe");
        TypedJoinPassword password(c.typed_password);
        ::testing::internal::CaptureStderr();
        NetworkedGame joiner(install(), join_pref.str(), NetworkedMode{address_of(host), "", ""});
        ASSERT_NE(joiner.handle(), nullptr);
        std::optional<std::string> end;
        const auto deadline = std::chrono::steady_clock::now() + seconds(60);
        while (!end && std::chrono::steady_clock::now() < deadline) {
            ASSERT_EQ(host.step(), std::nullopt);
            end = joiner.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        (void)::testing::internal::GetCapturedStderr();
        EXPECT_EQ(end, std::optional<std::string>(kNotLetIn));
        EXPECT_EQ(host.listed_players(), std::vector<std::string>{"Hosty (unauthenticated)"});
    }

    // Nothing answers at the address, typed as players share it: the handshake gives up.
    asio::io_context io;
    asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    TempDir join_pref;
    save_login_name(join_pref.str(), "Joe");
    ::testing::internal::CaptureStderr();
    NetworkedGame joiner(install(), join_pref.str(),
                         NetworkedMode{fmt::format("127.0.0.1:{}", silent.local_endpoint().port()), "", ""});
    ASSERT_NE(joiner.handle(), nullptr);
    const auto end = joiner.step_until_end();
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(end);
    EXPECT_TRUE(
        end->starts_with(fmt::format("Could not reach the game server at 127.0.0.1:{}:\nnothing answered. ",
                                     silent.local_endpoint().port())))
        << *end;
}

// Both players logged in with accounts: the host's game is listed at the matchmaking service, the
// joining player finds it there, and the server accepts the identity proof the account service minted.
TEST_F(ControlJoin, JoinThroughAListingWithAccountLogins) {
    online::testing::AccountServiceDouble accounts;
    online::testing::MatchmakingServiceDouble matchmaking(accounts);
    online::testing::ScopedEndpoints endpoints(matchmaking.endpoints());
    // The server checks the proofs' age against the real clock.
    accounts.set_now(static_cast<std::uint64_t>(
        std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
    const auto login = [&](std::uint64_t id, std::string name) {
        return accounts.mint_login(online::AuthProvider{online::AuthProvider::Itch{id}},
                                   {std::move(name), front_state::UserPlatform::Itch, std::nullopt});
    };
    TempDir host_pref;
    save_login_token(host_pref.str(), login(7, "Hosty"));
    HostGame host(install(), host_pref.str(), server::encode_game_server_config(host_config(0, true)));
    ASSERT_NE(host.handle(), nullptr);
    ASSERT_TRUE(host.step_until([&] { return !host.core().loading_shown(); }));

    // The listing as any player's listings reader sees it.
    std::string listing;
    {
        auto [tx, rx] = make_channel<online::ListingsReaderEvent>();
        auto reader = online::ListingsReaderClient::start(false, login(9, "Reader"), tx);
        const auto deadline = std::chrono::steady_clock::now() + seconds(60);
        while (listing.empty() && std::chrono::steady_clock::now() < deadline) {
            ASSERT_EQ(host.step(), std::nullopt);
            auto event = rx.recv_for(std::chrono::milliseconds(50));
            if (!event) continue;
            if (auto* changed = std::get_if<online::ListingsReaderEvent::ListingsChanged>(&event->value)) {
                auto view = online::ListingsReaderClient::state(changed->listings);
                if (!view->empty()) listing = view->begin()->first.to_string();
            }
        }
    }
    ASSERT_FALSE(listing.empty()) << "the hosted game was never listed";

    TempDir join_pref;
    save_login_token(join_pref.str(), login(8, "Joe"));
    NetworkedGame joiner(install(), join_pref.str(), NetworkedMode{"", listing, ""});
    ASSERT_NE(joiner.handle(), nullptr);
    EXPECT_EQ(joiner.ui().text(LoadingScreen::find(joiner.ui())),
              std::optional<std::string>("Connecting thru infrastructure..."));
    const auto both_until = [&](const std::function<bool()>& done) {
        return joiner.step_until([&] { return host.step() == std::nullopt && done(); });
    };
    ASSERT_TRUE(both_until([&] { return !joiner.core().loading_shown(); }));
    const std::vector<std::string> both{"Hosty (itch.io)", "Joe (itch.io)"};
    EXPECT_TRUE(both_until([&] { return joiner.listed_players() == both && host.listed_players() == both; }))
        << fmt::format("{} / {}", fmt::join(joiner.listed_players(), ", "),
                       fmt::join(host.listed_players(), ", "));
    control_set_zone(joiner.handle(), 5, 5, 1);
    EXPECT_TRUE(both_until([&] { return host.core().front().city().zones.contains(TilePos{5, 5}); }));
}

// A chat line a player sends reaches every game as a meta message: printed once, nothing else changes.
TEST_F(ControlJoin, ChatMessageIsPrintedOnceAndChangesNothing) {
    TempDir pref;
    save_login_name(pref.str(), "Hosty");
    HostGame host(install(), pref.str(), server::encode_game_server_config(host_config()));
    ASSERT_NE(host.handle(), nullptr);
    ASSERT_TRUE(host.step_until([&] { return !host.core().loading_shown(); }));
    RemotePlayer remote(host.core().protos(), host.core().hosted_config()->port_number, "Remy");
    ASSERT_TRUE(remote.joined());
    const std::vector<std::string> both{"Hosty (unauthenticated)", "Remy (unauthenticated)"};
    ASSERT_TRUE(host.step_until([&] { return host.listed_players() == both; }));

    ::testing::internal::CaptureStdout();
    using multiplayer::GameMsgToServer;
    remote.send(GameMsgToServer{GameMsgToServer::Meta{multiplayer::MetaToServer::ChatMsg{"hello all"}}});
    // The server relays in arrival order: once the later edit has arrived, so has the chat line.
    remote.send(GameMsgToServer{GameMsgToServer::Control{multiplayer::ControlEventMsg{
        multiplayer::control_event::ZoneChange{TilePos{7, 8}, ZoneType::Commercial}}}});
    const bool zoned = host.step_until([&] {
        return host.core().front().city().zones.contains(TilePos{7, 8});
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(zoned);
    const std::string line = "chat message received, ignoring due to no implementation\n";
    const auto first = out.find(line);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
    EXPECT_EQ(host.listed_players(), both);
}

} // namespace
} // namespace quarvane::game_control::testing
