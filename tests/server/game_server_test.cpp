/*
 * Runs the hosted game server end to end on the real building prototypes and simulation, with the
 * test acting as host, save writer and hole-punch receiver. The Server fixture creates the event,
 * control, save and hole-punch channels, keeps the ends the test needs, and hands the rest to
 * start_game_server. TestPlayer instances join through the fixture's event and control senders.
 * Each test tears down in a set order: cancel and join the game-server thread, drop the control
 * sender and players, then join the simulation thread. Other tests cover leftover threads, the
 * listing built from a configuration, and hole-punch forwarding through publishing.
 */
#include "core/server/game_server.h"

#include "core/saves/write_save.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/matchmaking_service/matchmaking_service_double.h"
#include "tests/server/test_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quarvane::server {
namespace {

using namespace std::chrono_literals;
using testing::TestPlayer;

// Counts the process's threads as the entries of /proc/self/task, one per thread, so it depends on
// Linux procfs.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// An empty OutboundText counts as not matching, so a closed queue fails the expectation instead of
// being dereferenced.
bool starts(const OutboundText& text, std::string_view prefix) {
    return text && text->starts_with(prefix);
}

// One hosted server on the real simulation and prototypes; the test is its host and save writer.
struct Server {
    // content_path is always replaced with the source tree's assets/buildings, so configurations
    // passed in need not set it.
    explicit Server(GameServerConfig cfg, bool with_holepunch = false) {
        cfg.content_path = (std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string();
        config = std::make_shared<const GameServerConfig>(std::move(cfg));
        auto [ev_tx, ev_rx] = make_channel<ServerEvent>();
        auto [ctl_tx, ctl_rx] = make_channel<sim::SimControlMsg>();
        auto [save_tx, save_rx] = make_channel<saves::SaveRequest>();
        auto [hp_tx, hp_rx] = make_channel<online::SocketAddr>();
        // The fixture keeps copies of the event and control senders for players and for its own
        // messages. The other ends wait in optionals until start moves them out.
        events = ev_tx;
        control = ctl_tx;
        save_requests.emplace(std::move(save_rx));
        holepunch.emplace(std::move(hp_rx));
        event_receiver.emplace(std::move(ev_rx));
        control_receiver.emplace(std::move(ctl_rx));
        save_sender.emplace(std::move(save_tx));
        // Without with_holepunch the hole-punch sender dies with this scope, so the holepunch
        // receiver sees the channel closed and start gets an empty optional.
        if (with_holepunch) holepunch_sender.emplace(std::move(hp_tx));
    }

    void start() {
        // start may run only once, because it moves the stored receivers and the save sender out.
        started.emplace(start_game_server(config, *events, std::move(*event_receiver), *control,
                                          std::move(*control_receiver), std::move(holepunch_sender),
                                          std::move(*save_sender), cancel));
        // Dropping the fixture's event sender lets the event channel close once the players and
        // the server drop theirs. control stays until a test resets it.
        events.reset();
    }

    // A player of this server, created before start so that its join is the loop's first event.
    TestPlayer player(std::string name) { return TestPlayer(std::move(name), *events, *control, protos()); }
    AllProtosRef protos() {
        // Prototypes are loaded once from content_path and shared by every player of this server.
        if (!protos_) {
            protos_ = std::make_shared<const AllProtos>(load_protos(config->content_path, false));
        }
        return protos_;
    }

    // The simulation's own state once its clock has reached `tick`, asked for on its control channel;
    // none when it does not get there in a generous time.
    std::optional<sim::SimSnapshot> sim_snapshot_at(std::uint64_t tick) {
        // Each round asks for a snapshot on a fresh reply channel and waits up to 20s for it. If
        // no reply comes, the wait ends at once with none; if the tick is still early, it retries
        // after 50ms until 120s have passed.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto [reply_tx, reply_rx] = make_channel<sim::SimSnapshot>();
            control->must_send(sim::SimControlMsg::Snapshot{std::move(reply_tx)});
            auto answer = reply_rx.recv_for(20s);
            if (!answer) return std::nullopt;
            if (answer->state.tick >= tick) return std::move(*answer);
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Cancels, then waits for the game-server thread; the simulation ends once the players' slots
    // are gone too.
    std::optional<std::string> stop() {
        cancel.cancel();
        auto result = started->server.join();
        // The join yields an optional error text, where nullopt means a clean end. A failed thread
        // is mapped to a text so that a caller comparing with nullopt fails.
        EXPECT_TRUE(result.has_value());
        return result ? *result : std::optional<std::string>("thread failed");
    }

    // Optionals let start move ends out and let tests reset them to close channels in a chosen
    // order.
    std::shared_ptr<const GameServerConfig> config;
    std::optional<ServerEventSender> events;
    std::optional<Sender<sim::SimControlMsg>> control;
    std::optional<Receiver<saves::SaveRequest>> save_requests;
    std::optional<Receiver<online::SocketAddr>> holepunch;
    std::optional<ServerEventReceiver> event_receiver;
    std::optional<Receiver<sim::SimControlMsg>> control_receiver;
    std::optional<Sender<saves::SaveRequest>> save_sender;
    std::optional<Sender<online::SocketAddr>> holepunch_sender;
    CancellationToken cancel;
    std::optional<StartedGameServer> started;
    AllProtosRef protos_;
};

TEST(GameServerStart, EmptyWorldIsSentToTheFirstPlayerAtOnce) {
    // With no save to load, the first player gets PlayerJoined and then InitialFront at once.
    // stdout is captured to check the start message.
    Server server{GameServerConfig{}, true};
    std::optional<TestPlayer> ann = server.player("Ann");
    ::testing::internal::CaptureStdout();
    server.start();
    ann->join();
    EXPECT_TRUE(starts(ann->next(), "{\"Meta\":{\"PlayerJoined\""));
    EXPECT_TRUE(starts(ann->next(), "{\"InitialFront\""));
    // Without publishing the hole-punch sender is released and no request thread holds it.
    EXPECT_EQ(server.holepunch->recv_for(20s).error(), RecvTimeoutError::Closed);
    EXPECT_EQ(server.stop(), std::nullopt);
    EXPECT_TRUE(ann->closed_after_queue());
    // The simulation thread is joined only after the control sender and the player are gone.
    server.control.reset();
    ann.reset();
    EXPECT_TRUE(server.started->sim.join().has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Starting from empty world.\n"), std::string::npos) << out;
    // No autosave was asked for, and the save sender ended with the server, so the save channel is
    // empty and closed.
    EXPECT_EQ(server.save_requests->try_recv().error(), TryRecvError::Closed);
}

TEST(GameServerStart, APlayerJoiningWhileTheSaveLoadsGetsItsBroadcastsThenTheWorld) {
    test::TempDir tmp;
    saves::CurrentSave save;
    // One building at (10,10) and a treasury of 777 are written to a file that becomes
    // load_fallback, so both can be looked for in Ann's world.
    save.front_data.sim_placed_buildings.push_back(sim::SaveBuildingEntry{
        sim::SaveBuildingEntry::WithRotation{{10, 10}, 0, "residential/cottage.bldg.json"}});
    save.front_data.treasury_balance = 777;
    const std::string path = tmp.file("world.json.gz");
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(saves::write_save_file(path, save));
    GameServerConfig config;
    config.load_fallback = path;
    Server server{config};
    std::optional<TestPlayer> ann = server.player("Ann");
    // Queued before start-up, so the join may be handled while the save still loads. Whether the loop
    // takes it before or after the simulation reports the load done is not promised: the saved buildings
    // reach Ann either as broadcasts before her world or inside it, and either way her world is the save.
    ann->join();
    server.start();
    const OutboundText first = ann->next();
    std::vector<std::string> before_world;
    OutboundText world;
    // Reads until InitialFront arrives or the queue ends, keeping the first 80 characters of each
    // earlier text for the failure message.
    for (OutboundText text; (text = ann->next());) {
        if (starts(text, "{\"InitialFront\"")) {
            world = text;
            break;
        }
        before_world.emplace_back(text->substr(0, 80));
    }
    // The received texts are applied to Ann's front so the building and balance can be checked
    // after the stop.
    ann->apply_received();
    EXPECT_EQ(server.stop(), std::nullopt);
    server.control.reset();
    const bool has_building = ann->front().building_at(10, 10).has_value();
    const auto balance = ann->front().treasury_balance();
    ann.reset();
    EXPECT_TRUE(server.started->sim.join().has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(starts(first, "{\"Meta\":{\"PlayerJoined\"")) << out;
    EXPECT_TRUE(world) << "texts before any world: " << ::testing::PrintToString(before_world) << "\n" << out;
    EXPECT_TRUE(has_building) << out;
    EXPECT_EQ(balance, 777) << out;
    EXPECT_NE(out.find("Starting from fallback savefile at " + path), std::string::npos) << out;
}

// A hosted world continued from its autosave goes on as the saved world does: a police post a player
// placed one tile past the end of a road, where no utility reaches it, stands after the load and is not
// abandoning a game minute later.
TEST(GameServerStart, AWorldContinuedFromItsAutosaveGoesOnAsTheSavedOne) {
    using multiplayer::ControlEventMsg;
    constexpr TilePos kPost{7, 0};
    // 75 ticks make 15 game seconds, so there are 5 ticks a second and 300 a minute.
    constexpr std::uint64_t kGameMinute = 300; // ticks
    test::TempDir tmp;
    GameServerConfig config;
    config.autosave_name = tmp.file("auto");
    ::testing::internal::CaptureStdout();
    std::optional<saves::SaveRequest> autosave;
    {
        Server saved{config};
        std::optional<TestPlayer> ann = saved.player("Ann");
        // A copy of the event sender outlives start's reset, so the test can send AutosaveDue
        // itself. It is reset afterwards so the channel can close.
        std::optional<ServerEventSender> events = saved.events;
        ann->join();
        saved.start();
        const auto edit = [&](ControlEventMsg m) {
            ann->send(multiplayer::GameMsgToServer::Control{std::move(m)});
        };
        for (int x = 0; x <= 5; ++x)
            edit(ControlEventMsg::PlaceBuilding{"roads/road.x.bldg.json", TilePos{x, 0}, 0});
        edit(ControlEventMsg::PlaceBuilding{"civic/police-post.bldg.json", kPost, 0});
        edit(ControlEventMsg::SetTimeScale{10});
        // A time scale of 10 speeds the clock to tick 75, after the placements have been handled.
        EXPECT_TRUE(saved.sim_snapshot_at(75)); // 15 game seconds
        events->must_send(ServerEvent::AutosaveDue{});
        events.reset();
        // The save request comes to the test as save writer, and the test writes it to disk itself
        // below.
        if (auto request = saved.save_requests->recv_for(20s)) autosave = std::move(*request);
        EXPECT_EQ(saved.stop(), std::nullopt);
        saved.control.reset();
        ann.reset();
        EXPECT_TRUE(saved.started->sim.join().has_value());
    }
    ASSERT_TRUE(autosave);
    ASSERT_TRUE(autosave->save.sim_state) << "the autosave carries no simulation state";
    ASSERT_TRUE(saves::write_save_file(autosave->path, autosave->save));

    // The second server loads that autosave. Its simulation is then sampled one game minute past
    // the saved tick, long enough for abandonment to begin if it were going to.
    config.load_fallback = autosave->path;
    Server continued{config};
    std::optional<TestPlayer> bo = continued.player("Bo");
    bo->join();
    continued.start();
    bo->send(multiplayer::GameMsgToServer::Control{ControlEventMsg::SetTimeScale{10}});
    const auto later = continued.sim_snapshot_at(autosave->save.sim_state->tick + kGameMinute);
    // The world Bo shows comes with its InitialFront, which the loop sends once the load is done: waited
    // for as such, not taken for granted after a quiet moment. What follows it is collected on the way.
    for (OutboundText text; (text = bo->next()) && !starts(text, "{\"InitialFront\"");) {
    }
    // After InitialFront, the updates that follow are collected until 300ms pass without a text.
    bo->receive_until_quiet(300ms);
    bo->apply_received();
    EXPECT_EQ(continued.stop(), std::nullopt);
    continued.control.reset();
    const bool post_shown = bo->front().building_at(kPost.x, kPost.y).has_value();
    const bool shown_abandoned = bo->front().city().sim_placed.abandoned().contains(kPost);
    bo.reset();
    EXPECT_TRUE(continued.started->sim.join().has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(later) << out;
    const auto& buildings = later->buildings;
    EXPECT_TRUE(std::any_of(buildings.begin(), buildings.end(), [&](const sim::SaveBuildingEntry& e) {
        return e.tile() == kPost && e.proto_name() == "civic/police-post.bldg.json";
    })) << out;
    // On the simulation side no timer at the post may have an abandonment start. The player's view
    // is checked through post_shown and shown_abandoned.
    const auto& timers = later->state.timers;
    EXPECT_TRUE(std::none_of(timers.begin(), timers.end(), [&](const sim::SavedBuildingTimers& t) {
        return t.anchor == kPost && t.abandonment_start;
    })) << out;
    EXPECT_TRUE(post_shown);
    EXPECT_FALSE(shown_abandoned);
}

TEST(GameServerStart, StartAndStopLeaveNoThread) {
    // Three start-and-stop rounds must bring the thread count back to its starting value, and
    // stderr must stay empty in each round.
    const std::size_t before = thread_count();
    for (int round = 0; round < 3; ++round) {
        Server server{GameServerConfig{}};
        std::optional<TestPlayer> ann = server.player("Ann");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        server.start();
        ann->join();
        // Waiting for the first text makes sure the server is running before it is stopped.
        ann->next();
        EXPECT_EQ(server.stop(), std::nullopt);
        server.control.reset();
        ann.reset();
        EXPECT_TRUE(server.started->sim.join().has_value());
        ::testing::internal::GetCapturedStdout();
        // Timers and bridges end without a line.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    // Detached threads end on their own, just after the channels they wait on close.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Detached threads are given up to 20s to exit, checked every 5ms.
    while (thread_count() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(thread_count(), before);
}

TEST(GameServerStart, ListingOfAConfiguration) {
    GameServerConfig config;
    config.port_number = 4567;
    config.publishing = PublishingInfo{"Hill town", {"token"}, true};
    // An empty password still counts as required. Clearing require_password below turns
    // password_required off.
    config.require_password = SecretText{""};
    online::ListingPublishInfo info = listing_publish_info(config);
    EXPECT_EQ(info, (online::ListingPublishInfo{"Hill town", true, true, 4567}));
    config.require_password.reset();
    EXPECT_FALSE(listing_publish_info(config).password_required);
}

// holepunch_request_thread forwards each requested address to the hole-punch channel and prints a
// line for each one. When its request sender is dropped, it drops its hole-punch sender and prints
// to stderr, so the reader sees the channel end.
TEST(GameServerStart, HolePunchRequestsArePassedOnUntilThePublisherIsGone) {
    auto [req_tx, req_rx] = make_channel<online::SocketAddr>();
    auto [hp_tx, hp_rx] = make_channel<online::SocketAddr>();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::thread t([rx = std::move(req_rx), tx = std::move(hp_tx)]() mutable {
        holepunch_request_thread(std::move(rx), std::move(tx));
    });
    const online::SocketAddr address(asio::ip::make_address("127.0.0.1"), 5000);
    ASSERT_TRUE(req_tx.send(address));
    EXPECT_EQ(hp_rx.recv(), address);
    { auto gone = std::move(req_tx); }
    EXPECT_EQ(hp_rx.recv(), std::nullopt);
    t.join();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Received hole punching request for player address 127.0.0.1:5000\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "dropping holepunch_tx\n");
}

// The online endpoints are pointed at in-process account and matchmaking doubles, and a publishing
// token is minted for the server. The test checks the listing announced to matchmaking and that a
// ClientWantsToConnect from it reaches the hole-punch channel.
TEST(GameServerStart, PublishingAnnouncesTheListingAndPassesHolePunchRequests) {
    online::testing::AccountServiceDouble accounts;
    online::testing::MatchmakingServiceDouble matchmaking(accounts);
    const online::OnlineEndpoints previous = online::online_endpoints();
    // The endpoints are process-wide, so the previous ones are saved and put back at the end.
    online::replace_online_endpoints(matchmaking.endpoints());

    online::TokenV1 token;
    token.issued_at_seconds_since_unix_epoch = accounts.now();
    token.token_content.value = online::TokenContent::GameServerPublishing{
        online::GameServerPublishingClaims{online::AuthProvider{online::AuthProvider::Itch{7}}, 3600}};
    GameServerConfig config;
    config.port_number = 4567;
    config.publishing = PublishingInfo{"Hill town", {accounts.mint(token)}, true};
    config.require_password = SecretText{""}; // an empty password is still required
    Server server{config, true};
    std::optional<TestPlayer> ann = server.player("Ann");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    server.start();
    ann->join();

    // The listing carries the configured name, the required password and port 4567.
    const std::optional<online::ListingPublishInfo> listing = matchmaking.wait_for_published_listing();
    ASSERT_TRUE(listing);
    EXPECT_EQ(*listing, (online::ListingPublishInfo{"Hill town", true, true, 4567}));

    const online::SocketAddr player(asio::ip::make_address("127.0.0.1"), 6001);
    matchmaking.send_to_all(online::testing::MatchesPort::Publisher,
                            online::encode_listing_publish_msg_to_client(online::ListingPublishMsgToClient{
                                online::ListingPublishMsgToClient::ClientWantsToConnect{player}}));
    // The request goes from the matchmaking double through the publisher and the request thread to
    // the test's holepunch receiver.
    EXPECT_EQ(server.holepunch->recv_for(20s), player);

    EXPECT_EQ(server.stop(), std::nullopt);
    // The publisher is gone with the game-server thread, so the request thread lets go of the
    // hole-punch sender.
    EXPECT_EQ(server.holepunch->recv_for(20s).error(), RecvTimeoutError::Closed);
    server.control.reset();
    ann.reset();
    EXPECT_TRUE(server.started->sim.join().has_value());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Received hole punching request for player address 127.0.0.1:6001\n"),
              std::string::npos)
        << out;
    EXPECT_NE(err.find("dropping holepunch_tx\n"), std::string::npos) << err;
    online::replace_online_endpoints(previous);
}

} // namespace
} // namespace quarvane::server
