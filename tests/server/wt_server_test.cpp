// The game endpoint on loopback with real WebTransport clients: admission by hello, the player's
// tasks, the bounds against peers that stall or flood, and hole punching. The state loop's side is
// played by the test through the event channel.
#include "core/server/wt_server.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/base/async_recv.h"
#include "core/multiplayer/frame_limits.h"
#include "core/multiplayer/game_hello.h"
#include "core/net/wt_client.h"
#include "tests/net/close_capsule.h"
#include "tests/net/test_support.h"
#include "tests/net/udp_relay.h"
#include "tests/server/endpoint_harness.h"
#include "tests/server/hello_texts.h"

namespace quarvane::server {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace testing;
using net::testing::run_async;

// With a password required, a hello whose password differs only in letter case is refused. The
// client reads no frame and the session closes with the refused code and an empty reason. No event
// reaches the event channel.
TEST(GameEndpoint, RefusedHelloIsClosedWithCodeTwoAndNoFrame) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        // "hunter2" against the hello's "Hunter2" shows that the password comparison is
        // case-sensitive.
        h.config.require_password = json::SecretText{"hunter2"};
        CO_ASSERT(co_await h.start());
        auto player = co_await h.connect();
        CO_ASSERT(player.has_value());
        CO_ASSERT(co_await player->writer->write_message(hello("Al", "Hunter2")));
        auto frame = co_await player->reader->read_message();
        EXPECT_FALSE(frame.has_value()) << "a refused player hears nothing";
        const net::CloseInfo info = co_await player->session->closed();
        EXPECT_EQ(info.code, kRefusedOnTheWire);
        EXPECT_EQ(info.reason, "");
        // The 200 ms wait bounds how long the test looks for an event that must not come.
        auto event = co_await h.next_event(milliseconds(200));
        EXPECT_FALSE(event.has_value()) << "nothing reaches the state loop";
        // Cancelling signals the endpoint's tasks to stop, so the coroutine can finish.
        h.cancel.cancel();
    });
    // Stderr is read only after run_async returns, so everything the endpoint logged during the
    // run is in it.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Rejected client hello: PasswordIncorrect\n"), std::string::npos) << err;
}

TEST(GameEndpoint, AdmittedPlayerIsServedUntilItLeaves) {
    ::testing::internal::CaptureStdout();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        // These pointers point into `joined`, which lives to the end of the coroutine, so they
        // stay valid for every use below.
        Player* player = &joined->player;
        ServerEvent::ClientAdded* client_added = &joined->added;
        EXPECT_EQ(
            client_added->display,
            (front_state::UserDisplayInfo{"Al", front_state::UserPlatform::Unauthenticated, std::nullopt}));
        const Uuid id = client_added->id;

        // The pulse goes out at once and again after each interval; the loop's texts in between.
        EXPECT_EQ(co_await read_frame(*player), std::optional<std::string>("\"KeepAlivePulse\""));
        // The test plays the state loop here: it pushes a shared text through the outbound sender
        // that ClientAdded handed over.
        CO_ASSERT(client_added->outbound.send(std::make_shared<const std::string>("from the loop")));
        std::vector<std::string> heard;
        // Only pulses and this one text are sent, so among three frames the text must appear and
        // the others can only be pulses. Their order against the pulse interval is not fixed.
        for (int i = 0; i < 3; ++i) {
            auto frame = co_await read_frame(*player);
            CO_ASSERT(frame.has_value());
            heard.push_back(*frame);
        }
        EXPECT_NE(std::find(heard.begin(), heard.end(), "from the loop"), heard.end());
        EXPECT_GE(std::count(heard.begin(), heard.end(), "\"KeepAlivePulse\""), 1);

        // Two frames become two messages in order, with the same slots.
        CO_ASSERT(co_await player->writer->write_message("first"));
        CO_ASSERT(co_await player->writer->write_message("second"));
        auto one = co_await h.next_event();
        auto two = co_await h.next_event();
        auto* m1 = as<ServerEvent::ClientMessage>(one);
        auto* m2 = as<ServerEvent::ClientMessage>(two);
        CO_ASSERT(m1 != nullptr && m2 != nullptr);
        EXPECT_EQ(m1->text, "first");
        EXPECT_EQ(m2->text, "second");
        // Both messages carry the same slots pointer, so one subscription-slot object serves every
        // message from a player.
        EXPECT_EQ(m1->slots, m2->slots);

        // Finishing the stream ends the receive task; the close brings one ClientRemoved.
        player->writer.reset();
        player->session->close(0, "bye");
        // Only removals are counted here, because the closing player may still produce other
        // events before it is removed.
        const auto rest = co_await events_of_an_ended_player(h, id);
        EXPECT_EQ(removals_of(rest, id), 1);
        for (const ServerEvent& e : rest) {
            if (auto* r = std::get_if<ServerEvent::ClientRemoved>(&e.value)) {
                EXPECT_EQ(r->id, id);
            }
        }
    });
    // The accept line is matched only up to the port, since the client's port is chosen anew on
    // each run.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Accepting WebTransport connection from 127.0.0.1:"), std::string::npos) << out;
    EXPECT_NE(out.find("Successfully accept connection bidirectional.\n"), std::string::npos) << out;
}

TEST(GameEndpoint, TakenPortIsAnErrorWithoutTheListeningLine) {
    ::testing::internal::CaptureStdout();
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        GameServerConfig config;
        // Port 0 lets the system choose a free port; the second bind then asks for that same port
        // while the first endpoint still holds it.
        config.port_number = 0;
        auto first = bind_game_endpoint(ex, config);
        CO_ASSERT(first.has_value());
        config.port_number = first->local_port();
        auto second = bind_game_endpoint(ex, config);
        EXPECT_FALSE(second.has_value());
        // Exactly one "Listening" line is printed, for the first bind; the failed bind prints
        // nothing to stdout.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Listening on port " + std::to_string(first->local_port()) + "...\n");
    });
}

TEST(GameEndpoint, SilentPeerDoesNotHoldUpAnotherJoin) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        {
            // The silent peer's deadline is far beyond any join: a join held up until the silent peer
            // goes would find it closed, or not be admitted in time at all, however fast the machine.
            Harness h;
            // Two admission places leave room for both the silent peer and the honest player, so
            // only a head-of-line wait could delay the join.
            h.options.max_admissions = 2;
            h.options.admission_deadline = milliseconds(60'000);
            CO_ASSERT(co_await h.start());
            // A peer that never sends its hello, from another address than the honest player's.
            auto silent = co_await h.connect("127.0.0.2");
            CO_ASSERT(silent.has_value());
            auto honest = co_await h.connect();
            CO_ASSERT(honest.has_value());
            CO_ASSERT(co_await honest->writer->write_message(hello("Bo")));
            auto added = co_await h.next_event();
            CO_ASSERT(as<ServerEvent::ClientAdded>(added) != nullptr);
            // The silent peer must still be open when the honest player is added. This shows the
            // join went ahead beside it and did not wait out its 60-second deadline.
            EXPECT_FALSE(silent->session->close_info().has_value())
                << "admitted while the silent peer still had its place";
            h.cancel.cancel();
        }
        // The silent one is closed at its deadline like a refused hello.
        Harness h;
        // With a 1.5-second deadline, the silent peer's close comes within the test's lifetime and
        // is logged as a timed-out hello receive.
        h.options.admission_deadline = milliseconds(1500);
        CO_ASSERT(co_await h.start());
        auto silent = co_await h.connect("127.0.0.2");
        CO_ASSERT(silent.has_value());
        const net::CloseInfo info = co_await silent->session->closed();
        EXPECT_EQ(info.code, kRefusedOnTheWire);
        h.cancel.cancel();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Rejected client hello: Recv(Io(TimedOut"), std::string::npos) << err;
}

TEST(GameEndpoint, OversizedHelloIsRefused) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        auto player = co_await h.connect();
        CO_ASSERT(player.has_value());
        // The body is one byte past 64 KiB, and the hello read refuses it, which the log shows as
        // FrameTooLarge.
        CO_ASSERT(co_await player->writer->write_message(std::string(64 * 1024 + 1, 'x')));
        const net::CloseInfo info = co_await player->session->closed();
        EXPECT_EQ(info.code, kRefusedOnTheWire);
        h.cancel.cancel();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Rejected client hello: Recv(Io(FrameTooLarge"), std::string::npos) << err;
}

TEST(GameEndpoint, PlayerThatStopsReadingIsDisconnectedAtItsBudget) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        // With a 256 KiB budget and 16 KiB texts, 16 unread texts fill the budget (256 * 1024 /
        // (16 * 1024) = 16). Further sends push past it.
        h.options.outbound_budget_bytes = 256 * 1024;
        CO_ASSERT(co_await h.start());
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        Player* player = &joined->player;
        ServerEvent::ClientAdded* client_added = &joined->added;
        // The client never reads; the loop keeps sending until its texts are refused.
        const auto text = std::make_shared<const std::string>(16 * 1024, 'w');
        int sent = 0;
        // Sending stops at the first refused send, or at 10,000 sends as a cap.
        while (sent < 10'000 && client_added->outbound.send(text)) {
            ++sent;
            // Every 16 sends, the test pauses for 1 ms so the endpoint's tasks get to run and can
            // notice the budget has been passed.
            if (sent % 16 == 0) co_await pause(milliseconds(1));
        }
        // Reaching the cap means every send was accepted, so the player was never dropped.
        EXPECT_LT(sent, 10'000) << "the player was never dropped";
        const net::CloseInfo info = co_await player->session->closed();
        EXPECT_EQ(info.code, kRefusedOnTheWire);
        h.cancel.cancel();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Disconnecting player "), std::string::npos) << err;
}

// A refused player and a dropped one are each told by their session's close capsule (code 2, no
// reason), which is all a browser learns it from, even when the path to them goes quiet for a while
// just as the server closes: the connection's close waits for the capsule to be acknowledged.
TEST(GameEndpoint, RefusedAndDroppedPlayersAreToldByTheCloseCapsule) {
    enum class Ending { WrongPassword, SendBudgetPassed };
    // Both endings run under the same relay setup, so each one's close is checked while the
    // server's side of the path is silent.
    for (const Ending ending : {Ending::WrongPassword, Ending::SendBudgetPassed}) {
        SCOPED_TRACE(ending == Ending::WrongPassword ? "wrong password" : "send budget passed");
        ::testing::internal::CaptureStderr();
        run_async([ending](asio::any_io_executor ex) -> asio::awaitable<void> {
            Harness h;
            h.config.require_password = json::SecretText{"hunter2"};
            h.options.outbound_budget_bytes = 256 * 1024;
            CO_ASSERT(co_await h.start());
            // The relay forwards between players and the server. Changing the harness port makes
            // every later connect go through the relay, which lets the test silence the server's
            // side.
            auto relay = std::make_shared<net::testing::UdpRelay>(ex, h.port);
            relay->start();
            h.port = relay->port(); // players dial the relay
            auto player = co_await h.connect();
            CO_ASSERT(player.has_value());
            // The test waits for a lull in the server's traffic and then drops the server's
            // datagrams for 300 ms, so the close is sent while the path is quiet.
            const auto quiet_path = [&]() -> asio::awaitable<void> {
                co_await relay->wait_for_server_lull();
                relay->server_silent_until = std::chrono::steady_clock::now() + milliseconds(300);
            };
            if (ending == Ending::WrongPassword) {
                // For the refusal, the quiet starts before the wrong hello is written, so the
                // server's close falls into the silent stretch.
                co_await quiet_path();
                CO_ASSERT(co_await player->writer->write_message(hello("Al", "Hunter2")));
            } else {
                // The matching password gets the player admitted; the quiet starts only after the
                // ClientAdded event, so admission is not delayed by it.
                CO_ASSERT(co_await player->writer->write_message(hello("Al", "hunter2")));
                auto event = co_await h.next_event();
                auto* added = as<ServerEvent::ClientAdded>(event);
                CO_ASSERT(added != nullptr);
                co_await quiet_path();
                // The player reads nothing; the loop's texts pile up until the player is dropped.
                const auto text = std::make_shared<const std::string>(16 * 1024, 'w');
                // As in the budget test, sends go on until one is refused. Here running to 10,000
                // fails the test outright.
                for (int sent = 0; added->outbound.send(text); ++sent) {
                    CO_ASSERT(sent < 10'000);
                    if (sent % 16 == 0) co_await pause(milliseconds(1));
                }
            }
            const net::CloseInfo info = co_await player->session->closed();
            // The close must carry code 2 with an empty reason, learned through the close capsule,
            // although the path was silent when the server closed.
            EXPECT_TRUE(net::testing::told_by_close_capsule(*player->session, info, 2, ""));
            relay->stop();
            h.cancel.cancel();
        });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(ending == Ending::WrongPassword ? "Rejected client hello: PasswordIncorrect\n"
                                                           : "Disconnecting player "),
                  std::string::npos)
            << err;
    }
}

TEST(GameEndpoint, FloodingPlayerIsPausedAtItsInboundBound) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        // A bound of four texts lets four of the twenty messages through while the test holds
        // their events.
        h.options.inbound_budget_texts = 4;
        CO_ASSERT(co_await h.start());
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        Player* player = &joined->player;
        for (int i = 0; i < 20; ++i)
            CO_ASSERT(co_await player->writer->write_message("m" + std::to_string(i)));
        // The loop holds every event it took: the bound's worth come, and no more until it lets go.
        std::vector<ServerEvent> held;
        while (held.size() < 4) {
            auto event = co_await h.next_event();
            CO_ASSERT(as<ServerEvent::ClientMessage>(event) != nullptr);
            // Each event is kept alive in `held`, since the bound counts texts the loop has not
            // let go of yet.
            held.push_back(std::move(*event));
        }
        // The 300 ms wait gives the endpoint time to break the bound if it were going to; try_recv
        // then has to find nothing.
        co_await pause(milliseconds(300));
        EXPECT_FALSE(h.events->try_recv().has_value()) << "more texts came than the bound";
        // Clearing `held` releases the four held events, which lets the paused reader go on.
        held.clear();
        std::vector<std::string> texts;
        // Twenty messages minus the four held leave sixteen. They must come in order, starting at
        // "m4" and ending at "m19".
        while (texts.size() < 16) {
            auto event = co_await h.next_event();
            auto* message = as<ServerEvent::ClientMessage>(event);
            CO_ASSERT(message != nullptr);
            texts.push_back(message->text);
        }
        EXPECT_EQ(texts.front(), "m4");
        EXPECT_EQ(texts.back(), "m19");
        h.cancel.cancel();
    });
}

TEST(GameEndpoint, ClosedStateLoopClosesTheAdmittedConnection) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        // Dropping the test's event receiver closes the event channel, so the endpoint cannot hand
        // over the admitted player. It closes that player with the refused code instead.
        h.events.reset();
        auto player = co_await h.connect();
        CO_ASSERT(player.has_value());
        CO_ASSERT(co_await player->writer->write_message(hello("Al")));
        const net::CloseInfo info = co_await player->session->closed();
        EXPECT_EQ(info.code, kRefusedOnTheWire);
        h.cancel.cancel();
    });
}

TEST(GameEndpoint, HolePunchRequestsReachTheTarget) {
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        h.with_holepunch = true;
        // Three datagrams per request: two requests give the six datagrams awaited below.
        h.options.holepunch_burst = net::HolepunchBurst{3, milliseconds(20)};
        CO_ASSERT(co_await h.start());
        // The target binds port 0 on loopback, so its port is chosen by the system and read back
        // through local_endpoint.
        asio::ip::udp::socket target(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        // A slow admission is in progress: the request is served regardless.
        auto silent = co_await h.connect("127.0.0.2");
        CO_ASSERT(silent.has_value());
        CO_ASSERT(h.holepunch_tx->send(target.local_endpoint()));
        CO_ASSERT(h.holepunch_tx->send(target.local_endpoint()));
        std::vector<std::vector<std::uint8_t>> got;
        std::array<std::uint8_t, 2048> buffer{};
        while (got.size() < 6) {
            asio::ip::udp::endpoint from;
            // Each receive races a 3-second timer. Index 0 means a datagram won the race, and
            // anything else ends the test.
            auto raced =
                co_await (target.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable) ||
                          pause(milliseconds(3000)));
            CO_ASSERT(raced.index() == 0);
            // Datagrams must come from the game endpoint's own port, so the punches go out from
            // the socket players dial.
            EXPECT_EQ(from.port(), h.port);
            got.emplace_back(buffer.begin(),
                             buffer.begin() + static_cast<std::ptrdiff_t>(std::get<0>(raced)));
        }
        for (const auto& datagram : got) {
            CO_ASSERT(datagram.size() == 1200u);
            EXPECT_EQ(datagram[0], 0x40);
            EXPECT_EQ(std::string(datagram.begin() + 8, datagram.begin() + 16), std::string("server\0\0", 8));
        }
        // Two distinct contents among six datagrams means each request's three datagrams are
        // identical and the two requests' contents differ.
        std::set<std::vector<std::uint8_t>> fillings(got.begin(), got.end());
        EXPECT_EQ(fillings.size(), 2u) << "one filling per request";
        h.cancel.cancel();
        // Resetting the sender closes the hole-punch request channel after the cancel.
        h.holepunch_tx.reset();
    });
}

TEST(GameEndpoint, SessionThatFindsNoPlaceByItsDeadlineIsClosed) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        // One place for the whole endpoint is what makes the waiter and the holder compete for it.
        h.options.max_admissions = 1;
        h.options.admission_deadline = milliseconds(3000);
        CO_ASSERT(co_await h.start());
        // The waiter is answered first and stays silent; the holder, answered later, takes the one
        // place with the first byte of its hello and keeps it. The waiter's first byte then finds no
        // place, and its deadline, the earlier one, passes while it waits. They act well apart, so
        // that a slow handshake cannot change their order, and the holder's deadline comes a second
        // after the waiter's, so that the holder is still open when the waiter's close is seen.
        auto waiter = co_await h.connect_raw();
        CO_ASSERT(waiter.has_value());
        // The one-second gap keeps the waiter's deadline a full second ahead of the holder's.
        co_await pause(milliseconds(1000));
        auto holder = co_await h.connect_raw();
        CO_ASSERT(holder.has_value());
        const std::uint8_t byte = 5;
        CO_ASSERT(co_await holder->stream->send.write_all(std::span<const std::uint8_t>(&byte, 1)));
        // This pause lets the holder's byte take the place before the waiter's byte asks for one.
        co_await pause(milliseconds(300));
        CO_ASSERT(co_await waiter->stream->send.write_all(std::span<const std::uint8_t>(&byte, 1)));
        EXPECT_EQ((co_await waiter->session->closed()).code, kRefusedOnTheWire);
        // The holder is still open when the waiter is closed, so the waiter was closed at its own
        // deadline and not together with the holder.
        EXPECT_FALSE(holder->session->close_info().has_value()) << "the holder is still being admitted";
        EXPECT_EQ((co_await holder->session->closed()).code, kRefusedOnTheWire);
        h.cancel.cancel();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Both lines must appear: the waiter never got a place, and the holder timed out while reading
    // its hello.
    EXPECT_NE(err.find("No admission place came free for 127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find("Rejected client hello: Recv(Io(TimedOut"), std::string::npos) << err;
}

TEST(GameEndpoint, OnlyTheFirstStreamIsRead) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        // A second bidirectional stream is opened on the admitted player's session, next to the
        // one used for the hello.
        auto other = co_await joined->player.session->open_bi();
        CO_ASSERT(other.has_value());
        WtMessageWriter other_writer(std::move(other->send));
        CO_ASSERT(co_await other_writer.write_message("on the second stream"));
        // The 50 ms pause gives the endpoint time to read the second stream if it did. The first
        // event after it must then come from the first stream.
        co_await pause(milliseconds(50));
        CO_ASSERT(co_await joined->player.writer->write_message("on the first"));
        auto event = co_await h.next_event();
        auto* message = as<ServerEvent::ClientMessage>(event);
        CO_ASSERT(message != nullptr);
        EXPECT_EQ(message->text, "on the first");
        h.cancel.cancel();
    });
}

TEST(GameEndpoint, SameNameTwiceIsTwoPlayers) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        auto one = co_await join(h, "Al");
        // Both joins use the same name, and each must still produce its own ClientAdded.
        auto two = co_await join(h, "Al");
        CO_ASSERT(one && two);
        // Each admission gets a fresh id even though the display info is identical.
        EXPECT_NE(one->added.id, two->added.id);
        EXPECT_EQ(one->added.display, two->added.display);
        h.cancel.cancel();
    });
}

// After a frame it cannot read, nothing the player sends would be read again: the session is closed
// as a refused hello is, so that the player learns of it and the state loop removes it once.
TEST(GameEndpoint, UnreadableFrameClosesThePlayer) {
    struct Case {
        std::string what;
        std::string bytes;   // sent after the hello
        bool reset = false;  // then the stream is reset
        bool finish = false; // then the stream is finished
        std::string line;    // part of the printed read error
    };
    // The eight bytes hold kPlayerFrameLimit + 1 in little-endian order: byte i takes bits 8i to
    // 8i+7, so the declared length is one over the limit.
    std::string over_the_limit(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
        over_the_limit[i] = static_cast<char>((multiplayer::kPlayerFrameLimit + 1) >> (8 * i));
    // Only the first 8 + 40 bytes of a frame with a 100-byte body are kept, so the declared length
    // promises more than the stream delivers.
    const std::string cut_short = frame(std::string(100, 'x')).substr(0, 8 + 40);
    const Case cases[] = {
        {"not UTF-8", frame("\xff\xfe"), false, false,
         "ws_rx recv error: InvalidUtf8(2 bytes, valid up to 0)\n"},
        {"not UTF-8 after a good frame", frame("fine") + frame("a\xc3"), false, false,
         "ws_rx recv error: InvalidUtf8("},
        {"a length over the limit", over_the_limit, false, false, "ws_rx recv error: Io(FrameTooLarge("},
        {"a body cut short by the stream's end", cut_short, false, true,
         "ws_rx recv error: StreamRead(FinishedEarly("},
        {"a frame cut short by a reset", cut_short, true, false, "StreamReset(code: 0x7))\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStdout();
        run_async([&]() -> asio::awaitable<void> {
            Harness h;
            CO_ASSERT(co_await h.start());
            auto raw = co_await h.connect_raw();
            CO_ASSERT(raw.has_value());
            // The hello is framed and written by hand on the raw stream, so the bad bytes that
            // follow go out on that same stream.
            const std::string greeting = frame(hello("Al"));
            CO_ASSERT(co_await raw->stream->send.write_all(
                {reinterpret_cast<const std::uint8_t*>(greeting.data()), greeting.size()}));
            auto added = co_await h.next_event();
            auto* client_added = as<ServerEvent::ClientAdded>(added);
            CO_ASSERT(client_added != nullptr);
            CO_ASSERT(co_await raw->stream->send.write_all(
                {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}));
            // Reset code 7 is the code the expected log line shows as "code: 0x7".
            if (c.reset) raw->stream->send.reset(7);
            if (c.finish) raw->stream->send.finish();
            EXPECT_EQ((co_await raw->session->closed()).code, kRefusedOnTheWire);
            // Whatever the case, the player has to be removed exactly once.
            const auto rest = co_await events_of_an_ended_player(h, client_added->id);
            EXPECT_EQ(removals_of(rest, client_added->id), 1);
            for (const ServerEvent& e : rest) {
                if (auto* r = std::get_if<ServerEvent::ClientRemoved>(&e.value)) {
                    EXPECT_EQ(r->id, client_added->id);
                } else {
                    // The only message allowed besides the removal is "fine", from the case that
                    // sends a good frame before the bad one.
                    auto* message = std::get_if<ServerEvent::ClientMessage>(&e.value);
                    CO_ASSERT(message != nullptr);
                    EXPECT_EQ(message->text, "fine");
                }
            }
        });
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Only part of each read error is matched, since some cases' details are left out of the
        // expected text.
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

TEST(GameEndpoint, ClosedInboxDropsHolePunchRequestsQuietly) {
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        h.with_holepunch = true;
        CO_ASSERT(co_await h.start());
        h.cancel.cancel(); // the pump ends; the relay alone keeps the inbox open
        co_await pause(milliseconds(50));
        asio::ip::udp::socket target(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        h.holepunch_tx.reset(); // the relay ends, the inbox closes and the loop returns
        co_await pause(milliseconds(50));
        // Rebinding the port shows that the endpoint was released.
        GameServerConfig again;
        again.port_number = h.port;
        // A successful bind on the same port shows that the endpoint gave up its socket once the
        // hole-punch inbox closed.
        EXPECT_TRUE(bind_game_endpoint(ex, again).has_value());
    });
}

TEST(GameEndpoint, HostilePeersLeaveAnHonestPlayerAlone) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        // An 800 ms deadline makes the trickler's close happen within the test, while the honest
        // player is checked afterwards.
        h.options.admission_deadline = milliseconds(800);
        CO_ASSERT(co_await h.start());
        // A length field trickled byte by byte and then abandoned.
        auto trickler = co_await h.connect_raw("127.0.0.2");
        CO_ASSERT(trickler.has_value());
        // Three bytes of a length field go out 20 ms apart, then the trickler sends nothing more
        // and holds its admission until the deadline.
        for (const std::uint8_t byte : {5, 0, 0}) {
            CO_ASSERT(co_await trickler->stream->send.write_all(std::span<const std::uint8_t>(&byte, 1)));
            co_await pause(milliseconds(20));
        }
        // Junk datagrams on the game port.
        asio::ip::udp::socket junk(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.3"), 0));
        std::vector<std::uint8_t> noise(1200, 0x5a);
        for (int i = 0; i < 50; ++i) {
            // Changing the first byte for each of the fifty datagrams makes each datagram differ
            // from the others.
            noise[0] = static_cast<std::uint8_t>(i);
            junk.send_to(asio::buffer(noise),
                         asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), h.port));
        }

        // The honest player joins from the default address while the trickler is still open and
        // the junk has just been sent.
        auto joined = co_await join(h, "Honest");
        CO_ASSERT(joined.has_value());
        EXPECT_EQ(co_await read_frame(joined->player), std::optional<std::string>("\"KeepAlivePulse\""));

        // The trickler is closed with the refused code at its deadline, while the honest player's
        // session is left open.
        const net::CloseInfo info = co_await trickler->session->closed();
        EXPECT_EQ(info.code, kRefusedOnTheWire);
        // The honest player is served on.
        CO_ASSERT(co_await joined->player.writer->write_message("still here"));
        auto event = co_await h.next_event();
        auto* message = as<ServerEvent::ClientMessage>(event);
        CO_ASSERT(message != nullptr);
        EXPECT_EQ(message->text, "still here");
        // The honest player's session must not have closed after the trickler's close and the
        // junk.
        EXPECT_FALSE(joined->player.session->close_info().has_value());
        h.cancel.cancel();
    });
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Rejected client hello: Recv(Io(TimedOut"), std::string::npos) << err;
}

TEST(GameEndpoint, HolePunchToAnIpv6TargetIsSentUnchanged) {
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        h.with_holepunch = true;
        h.options.holepunch_burst = net::HolepunchBurst{2, milliseconds(10)};
        CO_ASSERT(co_await h.start());
        // The target is bound on the IPv6 loopback, so the punch has to go out to an IPv6 address.
        asio::ip::udp::socket target(ex, asio::ip::udp::endpoint(asio::ip::make_address("::1"), 0));
        CO_ASSERT(h.holepunch_tx->send(target.local_endpoint()));
        std::array<std::uint8_t, 2048> buffer{};
        asio::ip::udp::endpoint from;
        auto raced = co_await (target.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable) ||
                               pause(milliseconds(3000)));
        CO_ASSERT(raced.index() == 0);
        // One full 1200-byte datagram from ::1 at the endpoint's port is enough to show the IPv6
        // target was reached.
        EXPECT_EQ(std::get<0>(raced), 1200u);
        EXPECT_EQ(from.address(), asio::ip::make_address("::1"));
        EXPECT_EQ(from.port(), h.port);
        h.cancel.cancel();
        h.holepunch_tx.reset();
    });
}

TEST(GameEndpoint, OnePeerAddressHoldsNoMoreThanItsPlaces) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        h.options.max_admissions_per_address = 1;
        // The 15-second deadline keeps the holder's place from running out before the test frees
        // it itself.
        h.options.admission_deadline = milliseconds(15'000);
        CO_ASSERT(co_await h.start());
        // The first byte of a hello holds the address's one place...
        auto holder = co_await h.connect_raw("127.0.0.2");
        CO_ASSERT(holder.has_value());
        const std::uint8_t byte = 5;
        // The single byte starts a hello and so takes the address's place without finishing the
        // admission.
        CO_ASSERT(co_await holder->stream->send.write_all(std::span<const std::uint8_t>(&byte, 1)));
        co_await pause(milliseconds(100));
        // ...so a whole hello from the same address waits...
        auto second = co_await h.connect("127.0.0.2");
        CO_ASSERT(second.has_value());
        // The whole hello is written, yet no ClientAdded may follow while the holder keeps the
        // address's place.
        CO_ASSERT(co_await second->writer->write_message(hello("Second")));
        co_await pause(milliseconds(100));
        // ...while a player from another address is admitted at once.
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        EXPECT_EQ(joined->added.display.name_on_platform, "Al");
        // After Al, no further event may come within 200 ms, so "Second" is still waiting.
        EXPECT_FALSE((co_await h.next_event(milliseconds(200))).has_value());
        // The holder goes, and the waiting hello takes its place.
        holder->session->close(0, "");
        auto next = co_await h.next_event();
        auto* added = as<ServerEvent::ClientAdded>(next);
        CO_ASSERT(added != nullptr);
        EXPECT_EQ(added->display.name_on_platform, "Second");
        h.cancel.cancel();
    });
    ::testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace quarvane::server
