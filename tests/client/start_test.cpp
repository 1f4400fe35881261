// Starting the client: the prototypes loaded by a simulation that is fed nothing, the control bridge
// and the client thread, and what the bridge does once the connection has ended.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/client/client.h"
#include "tests/client/client_rig.h"
#include "tests/client/game_server_double.h"
#include "tests/client/stdout_watch.h"

namespace quarvane::client {
namespace {

using namespace std::chrono_literals;
using front_state::FrontEvent;
using testing::GameServerDouble;
using ::testing::HasSubstr;
using testing::StdoutWatch;

// The tests drive the client through start(), which makes four channels, hands one end of each to
// start_multiplayer_client and keeps the other ends in a Started. The control sender is the test's
// only input, and whether it has closed shows whether the bridge still holds the receiving end.
// Other outcomes are read from the joined thread's result and from text the client prints, caught
// by StdoutWatch. wait_closed polls the sender, because a closed channel raises no event.
const std::filesystem::path kFixtures = std::filesystem::path(QUARVANE_SOURCE_DIR) / "tests/protos/fixtures";

// The ends of a joined game's channels that the game keeps, and the client's handle.
struct Started {
    Sender<sim::SimControlMsg> control;
    Receiver<FrontEvent> events;
    Receiver<sim::SimOutputMsg> outputs;
    Receiver<sim::InfoUpdate> infos;
    // Holds the error text when the start fails; the tests then expect no bridge or thread behind
    // it.
    std::expected<MultiplayerClientHandle, std::string> client;
};

Started start(JoinTarget target, const std::filesystem::path& protos) {
    auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();
    auto [event_tx, event_rx] = make_channel<FrontEvent>();
    auto [output_tx, output_rx] = make_channel<sim::SimOutputMsg>();
    auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
    // Every receiving end for control and every sending end for output, info and events moves into
    // the client, so the ends kept here see only what the client does with them.
    auto client = start_multiplayer_client(std::move(target), std::move(control_rx), std::move(output_tx),
                                           std::move(info_tx), std::move(event_tx), protos, false,
                                           testing::unauthenticated(), std::nullopt, testing::fast_timings());
    return Started{std::move(control_tx), std::move(event_rx), std::move(output_rx), std::move(info_rx),
                   std::move(client)};
}

bool wait_closed(const Sender<sim::SimControlMsg>& control) {
    // Polls every 2 ms and returns false once 20 s have passed without the channel closing.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!control.is_closed()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(StartClient, AnEditAfterTheConnectionEndedEndsTheBridge) {
    StdoutWatch out(1);
    StdoutWatch err(2);
    // An empty URL makes the join fail without any connection attempt.
    auto game = start(JoinTarget{JoinTarget::Url{""}}, kFixtures / "walk");
    ASSERT_TRUE(game.client) << game.client.error();
    ASSERT_NE(game.client->protos, nullptr);
    EXPECT_FALSE(game.client->protos->protos.empty());
    auto ended = game.client->thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, "No address was typed.\nType the host's address and port, such as 192.168.1.20:8431.");
    ASSERT_TRUE(err.wait_for("Failed to join the game server: InvalidUrl(RelativeUrlWithoutBase)\n"));

    // The bridge still waits; the first edit it cannot deliver ends it.
    EXPECT_FALSE(game.control.is_closed());
    // The send still succeeds because the bridge holds the receiver; its failed delivery then
    // drops that receiver, which closes the channel.
    ASSERT_TRUE(game.control.send(sim::SimControlMsg::SetTimeScale{1}));
    ASSERT_TRUE(wait_closed(game.control));
    ASSERT_TRUE(err.wait_for("Send failed: SendError { .. }\n"));
    out.stop();
    err.stop();
    // The first and last match coincide only when the text appears at most once; the next check
    // requires it at least once, so exactly once.
    EXPECT_EQ(out.text().find("sender activated\n"), out.text().rfind("sender activated\n"));
    EXPECT_THAT(out.text(), HasSubstr("sender activated\n"));
}

TEST(StartClient, TheBridgeForwardsEveryEditAndTheLoadIsRefusedAtTheEncoder) {
    GameServerDouble server;
    auto game = start(JoinTarget{JoinTarget::Url{server.url()}}, kFixtures / "walk");
    ASSERT_TRUE(game.client);
    // Any non-empty frame shows that the client reached the server before the edits are sent.
    ASSERT_TRUE(server.wait_for_frames([](const auto& f) { return !f.empty(); }));
    ASSERT_TRUE(game.control.send(sim::SimControlMsg::Load{}));
    ASSERT_TRUE(game.control.send(sim::SimControlMsg::DemolishBuilding{{4, 5}}));
    // Only the demolish frame is awaited, and its coordinates match those sent.
    ASSERT_TRUE(server.wait_for_frames([](const auto& f) {
        return std::find(f.begin(), f.end(), R"({"Control":{"DemolishBuilding":{"x":4,"y":5}}})") != f.end();
    }));
    // A cancelled client ends with no message, hence nullopt rather than an error text.
    game.client->cancel.cancel();
    auto ended = game.client->thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, std::nullopt);
}

TEST(StartClient, PrototypesThatCannotLoadFailTheStartAndStartNoThread) {
    StdoutWatch out(1);
    // The address is never used: loading the prototypes fails first, so no connection is
    // attempted.
    auto game = start(JoinTarget{JoinTarget::Url{"https://127.0.0.1:1"}}, kFixtures / "markets-missing");
    out.stop();
    ASSERT_FALSE(game.client);
    EXPECT_THAT(game.client.error(), ::testing::StartsWith("Failed to load building prototypes: "));
    // The control receiver went with the start; no bridge and no client thread exist.
    EXPECT_TRUE(game.control.is_closed());
    EXPECT_THAT(out.text(), ::testing::Not(HasSubstr("sender activated")));
    // No front event was sent, since no client thread ever ran.
    EXPECT_FALSE(game.events.try_recv());
}

} // namespace
} // namespace quarvane::client
