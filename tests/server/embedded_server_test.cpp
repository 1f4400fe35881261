// The hosting player's two bridges to its server: the control events it sends and the frames it
// receives, including their ends while a hosted game is torn down.
#include "core/server/embedded_server.h"

#include "core/base/thread.h"
#include "core/multiplayer/game_msg.h"
#include "core/protos/load_protos.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace quarvane::server {
namespace {

using std::chrono::seconds;

// Loaded once through a function-local static and shared by every test case; the protos come from
// assets/buildings under the source tree, which the relay needs to decode frames.
AllProtosRef repository_protos() {
    static const AllProtosRef protos = std::make_shared<const AllProtos>(
        load_protos((std::filesystem::path(QUARVANE_SOURCE_DIR) / "assets" / "buildings").string(), false));
    return protos;
}

// Encodes a client-bound Meta PlayerJoined with a fresh id, so the relay tests can feed real
// frames in; the name is what they read back out.
std::string player_joined(const std::string& name) {
    return multiplayer::encode_game_msg_to_client(multiplayer::GameMsgToClient{
        multiplayer::GameMsgToClient::Meta{front_state::MetaToClient{front_state::MetaToClient::PlayerJoined{
            Uuid::new_v4(), {name, front_state::UserPlatform::Itch, {}}}}}});
}

TEST(HostBridge, ForwardsEditsAsTheTextsARemotePlayerSendsAndDropsLoad) {
    auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();
    auto [event_tx, event_rx] = make_channel<ServerEvent>();
    auto [server_control_tx, server_control_rx] = make_channel<sim::SimControlMsg>();
    // The bridge is expected to pass this same SharedSlots pointer in each ClientMessage it
    // forwards, which the check on message->slots confirms.
    auto slots = std::make_shared<SharedSlots>(std::move(server_control_tx));
    const Uuid host_id = Uuid::new_v4();
    auto bridge =
        spawn_thread([rx = std::move(control_rx), tx = std::move(event_tx), slots, host_id]() mutable {
            forward_host_control_events_thread(std::move(rx), std::move(tx), std::move(slots), host_id);
        });

    ::testing::internal::CaptureStderr();
    // Load is sent first but must not come out as an event, so the first event received has to be
    // the ZoneChange; the drop shows up only as the stderr line checked at the end.
    control_tx.must_send(sim::SimControlMsg::Load{});
    control_tx.must_send(sim::SimControlMsg::ZoneChange{TilePos{4, 5}, ZoneType::Industrial});
    auto event = event_rx.recv_for(seconds(20));
    ASSERT_TRUE(event);
    const auto* message = std::get_if<ServerEvent::ClientMessage>(&event->value);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->slots, slots);
    // Messages from the host are expected to carry no credit.
    EXPECT_EQ(message->credit, nullptr);
    EXPECT_EQ(message->from, host_id);
    // The text is decoded as a remote client's GameMsgToServer, which shows the host's edit takes
    // the same wire form a remote player would send.
    const auto decoded = multiplayer::decode_game_msg_to_server(message->text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (multiplayer::GameMsgToServer{multiplayer::GameMsgToServer::Control{
                            multiplayer::control_event::ZoneChange{TilePos{4, 5}, ZoneType::Industrial}}}));

    // Once the loop is gone the bridge ends at the next edit, quietly.
    event_rx = make_channel<ServerEvent>().second;
    // The assignment above destroyed the only ServerEvent receiver, so forwarding this edit fails
    // and the bridge thread returns instead of blocking.
    control_tx.must_send(sim::SimControlMsg::SetTimeScale{3});
    EXPECT_TRUE(bridge.join());
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Only the Load warning is on stderr, so the bridge ended without printing anything.
    EXPECT_EQ(err, "ControlEvent::Load originated from client during a multiplayer session, wtf?\n");
}

TEST(HostRelay, EndsWhenTheLoopLetsGoOrTheHostsGameIsGone) {
    struct Case {
        const char* name;
        bool close_frames; // the state loop drops the host's channel
        bool close_events; // the host's game has dropped its event receiver
    };
    for (const Case c : {Case{"loop gone", true, false}, Case{"host's game gone", false, true}}) {
        SCOPED_TRACE(c.name);
        auto [frame_tx, frame_rx] = make_outbound_channel();
        auto [output_tx, output_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [events_tx, events_rx] = make_channel<front_state::FrontEvent>();
        // Held in an optional so the "host's game gone" case can drop the receiver partway
        // through.
        std::optional<Receiver<front_state::FrontEvent>> events(std::move(events_rx));

        asio::io_context io;
        bool ended = false;
        asio::co_spawn(io,
                       relay_to_host_loop(std::move(frame_rx), repository_protos(), std::move(output_tx),
                                          std::move(info_tx), std::move(events_tx)),
                       [&ended](std::exception_ptr e) {
                           ended = true;
                           if (e) std::rethrow_exception(e);
                       });
        // Frames arrive in order, a frame that is no message dropped on the way.
        frame_tx.must_send(std::make_shared<const std::string>(player_joined("Ann")));
        ::testing::internal::CaptureStdout();
        frame_tx.must_send(std::make_shared<const std::string>("not a frame"));
        frame_tx.must_send(std::make_shared<const std::string>(player_joined("Bo")));
        // Runs every ready handler without blocking, until the relay has handled all three frames
        // and is waiting for more.
        while (io.poll() > 0) {
        }
        ::testing::internal::GetCapturedStdout();
        // Ann and then Bo, in send order, with the malformed frame in between skipped.
        for (const char* name : {"Ann", "Bo"}) {
            auto event = events->try_recv();
            ASSERT_TRUE(event);
            const auto* meta = std::get_if<front_state::FrontEvent::Meta>(&event->value);
            ASSERT_NE(meta, nullptr);
            EXPECT_EQ(
                std::get<front_state::MetaToClient::PlayerJoined>(meta->msg.value).info.name_on_platform,
                name);
        }
        EXPECT_FALSE(ended);

        // Moved into an optional so the "loop gone" case can close the frame channel by destroying
        // its last sender.
        std::optional<OutboundSender> frames(std::move(frame_tx));
        if (c.close_frames) frames.reset();
        if (c.close_events) {
            events.reset();
            // With the event receiver gone, the relay only notices when it tries to deliver; this
            // frame prompts that attempt, and Cy is never read.
            frames->must_send(std::make_shared<const std::string>(player_joined("Cy")));
        }
        const auto deadline = std::chrono::steady_clock::now() + seconds(20);
        // run_one_for returns at least every 50 ms, so the deadline is checked even while nothing
        // happens.
        while (!ended && std::chrono::steady_clock::now() < deadline)
            io.run_one_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(ended);
        // The relay has released the host's senders.
        EXPECT_TRUE(output_rx.is_closed());
        EXPECT_TRUE(info_rx.is_closed());
    }
}

} // namespace
} // namespace quarvane::server
