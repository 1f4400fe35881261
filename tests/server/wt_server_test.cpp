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
#include "core/multiplayer/game_hello.h"
#include "core/net/wt_client.h"
#include "tests/net/test_support.h"
#include "tests/server/endpoint_harness.h"

namespace quarvane::server {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace testing;
using net::testing::run_async;

TEST(GameEndpoint, RefusedHelloIsClosedWithCodeTwoAndNoFrame) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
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
        auto event = co_await h.next_event(milliseconds(200));
        EXPECT_FALSE(event.has_value()) << "nothing reaches the state loop";
        h.cancel.cancel();
    });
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
        Player* player = &joined->player;
        ServerEvent::ClientAdded* client_added = &joined->added;
        EXPECT_EQ(
            client_added->display,
            (front_state::UserDisplayInfo{"Al", front_state::UserPlatform::Unauthenticated, std::nullopt}));
        const Uuid id = client_added->id;

        // The pulse goes out at once and again after each interval; the loop's texts in between.
        EXPECT_EQ(co_await read_frame(*player), std::optional<std::string>("\"KeepAlivePulse\""));
        CO_ASSERT(client_added->outbound.send(std::make_shared<const std::string>("from the loop")));
        std::vector<std::string> heard;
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
        EXPECT_EQ(m1->slots, m2->slots);

        // Finishing the stream ends the receive task; the close brings one ClientRemoved.
        player->writer.reset();
        player->session->close(0, "bye");
        int removed = 0;
        for (;;) {
            auto event = co_await h.next_event(milliseconds(500));
            if (!event) break;
            if (auto* r = as<ServerEvent::ClientRemoved>(event)) {
                EXPECT_EQ(r->id, id);
                ++removed;
            }
        }
        EXPECT_EQ(removed, 1);
        h.cancel.cancel();
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Accepting WebTransport connection from 127.0.0.1:"), std::string::npos) << out;
    EXPECT_NE(out.find("Successfully accept connection bidirectional.\n"), std::string::npos) << out;
}

TEST(GameEndpoint, TakenPortIsAnErrorWithoutTheListeningLine) {
    ::testing::internal::CaptureStdout();
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        GameServerConfig config;
        config.port_number = 0;
        auto first = bind_game_endpoint(ex, config);
        CO_ASSERT(first.has_value());
        config.port_number = first->local_port();
        auto second = bind_game_endpoint(ex, config);
        EXPECT_FALSE(second.has_value());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Listening on port " + std::to_string(first->local_port()) + "...\n");
    });
}

TEST(GameEndpoint, SilentPeerDoesNotHoldUpAnotherJoin) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        h.options.max_admissions = 2;
        h.options.admission_deadline = milliseconds(1500);
        CO_ASSERT(co_await h.start());
        // Two peers that never send their hello, from another address than the honest player's.
        auto silent = co_await h.connect("127.0.0.2");
        CO_ASSERT(silent.has_value());
        auto started = std::chrono::steady_clock::now();
        auto honest = co_await h.connect();
        CO_ASSERT(honest.has_value());
        CO_ASSERT(co_await honest->writer->write_message(hello("Bo")));
        auto added = co_await h.next_event();
        CO_ASSERT(as<ServerEvent::ClientAdded>(added) != nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1500))
            << "admitted while the silent peer still had its place";
        // The silent one is closed at its deadline like a refused hello.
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
        h.options.outbound_budget_bytes = 256 * 1024;
        CO_ASSERT(co_await h.start());
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        Player* player = &joined->player;
        ServerEvent::ClientAdded* client_added = &joined->added;
        // The client never reads; the loop keeps sending until its texts are refused.
        const auto text = std::make_shared<const std::string>(16 * 1024, 'w');
        int sent = 0;
        while (sent < 10'000 && client_added->outbound.send(text)) {
            ++sent;
            if (sent % 16 == 0) co_await pause(milliseconds(1));
        }
        EXPECT_LT(sent, 10'000) << "the player was never dropped";
        const net::CloseInfo info = co_await player->session->closed();
        EXPECT_EQ(info.code, kRefusedOnTheWire);
        h.cancel.cancel();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Disconnecting player "), std::string::npos) << err;
}

TEST(GameEndpoint, FloodingPlayerIsPausedAtItsInboundBound) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        h.options.inbound_budget_texts = 4;
        CO_ASSERT(co_await h.start());
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        Player* player = &joined->player;
        for (int i = 0; i < 20; ++i)
            CO_ASSERT(co_await player->writer->write_message("m" + std::to_string(i)));
        co_await pause(milliseconds(300));
        // The loop holds every event it took: no more than the bound come until it lets go.
        std::vector<ServerEvent> held;
        while (auto event = h.events->try_recv())
            held.push_back(std::move(*event));
        EXPECT_EQ(held.size(), 4u);
        held.clear();
        std::vector<std::string> texts;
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
        h.options.holepunch_burst = net::HolepunchBurst{3, milliseconds(20)};
        CO_ASSERT(co_await h.start());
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
            auto raced =
                co_await (target.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable) ||
                          pause(milliseconds(3000)));
            CO_ASSERT(raced.index() == 0);
            EXPECT_EQ(from.port(), h.port);
            got.emplace_back(buffer.begin(),
                             buffer.begin() + static_cast<std::ptrdiff_t>(std::get<0>(raced)));
        }
        for (const auto& datagram : got) {
            CO_ASSERT(datagram.size() == 1200u);
            EXPECT_EQ(datagram[0], 0x40);
            EXPECT_EQ(std::string(datagram.begin() + 8, datagram.begin() + 16), std::string("server\0\0", 8));
        }
        std::set<std::vector<std::uint8_t>> fillings(got.begin(), got.end());
        EXPECT_EQ(fillings.size(), 2u) << "one filling per request";
        h.cancel.cancel();
        h.holepunch_tx.reset();
    });
}

TEST(GameEndpoint, RequestThatFindsNoPlaceInTimeIsClosed) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        h.options.max_admissions = 1;
        h.options.admission_deadline = milliseconds(1500);
        CO_ASSERT(co_await h.start());
        // The first holds the one place to its deadline, the second takes it over for as long: the
        // third has waited out its own deadline before any place is free. A waiting request is not yet
        // answered, so the three connect side by side. They start well apart, so that a slow handshake
        // cannot change their order in the queue.
        auto ex = co_await asio::this_coro::executor;
        // Shared: the tasks outlive this body.
        auto close_codes = std::make_shared<std::array<std::optional<std::uint64_t>, 3>>();
        for (int i = 0; i < 3; ++i) {
            asio::co_spawn(
                ex,
                [port = h.port, close_codes, i]() -> asio::awaitable<void> {
                    auto client = net::WtClient::create(co_await asio::this_coro::executor, {});
                    if (!client) co_return;
                    auto session =
                        co_await client->connect("https://127.0.0.1:" + std::to_string(port) + "/");
                    if (!session) { // closed before the answer reached the client
                        if (session.error().close)
                            (*close_codes)[static_cast<std::size_t>(i)] = session.error().close->code;
                        co_return;
                    }
                    auto stream = co_await session->open_bi();
                    (*close_codes)[static_cast<std::size_t>(i)] = (co_await session->closed()).code;
                },
                asio::detached);
            co_await pause(milliseconds(150));
        }
        for (int i = 0; i < 1000 && !(*close_codes)[2]; ++i)
            co_await pause(milliseconds(10));
        EXPECT_EQ((*close_codes)[2], kRefusedOnTheWire);
        EXPECT_FALSE((*close_codes)[1].has_value()) << "the second is still being admitted";
        h.cancel.cancel();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("No admission place came free for 127.0.0.1:"), std::string::npos) << err;
}

TEST(GameEndpoint, OnlyTheFirstStreamIsRead) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        auto other = co_await joined->player.session->open_bi();
        CO_ASSERT(other.has_value());
        WtMessageWriter other_writer(std::move(other->send));
        CO_ASSERT(co_await other_writer.write_message("on the second stream"));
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
        auto two = co_await join(h, "Al");
        CO_ASSERT(one && two);
        EXPECT_NE(one->added.id, two->added.id);
        EXPECT_EQ(one->added.display, two->added.display);
        h.cancel.cancel();
    });
}

TEST(GameEndpoint, UnreadableFrameEndsReadingButNotTheConnection) {
    ::testing::internal::CaptureStdout();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        CO_ASSERT(co_await joined->player.writer->write_message("\xff\xfe"));
        co_await pause(milliseconds(300));
        // Pulses still come, and the state loop hears neither a message nor a removal.
        EXPECT_EQ(co_await read_frame(joined->player), std::optional<std::string>("\"KeepAlivePulse\""));
        EXPECT_FALSE(joined->player.session->close_info().has_value());
        EXPECT_FALSE((co_await h.next_event(milliseconds(100))).has_value());
        h.cancel.cancel();
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ws_rx recv error: InvalidUtf8("), std::string::npos) << out;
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
        EXPECT_TRUE(bind_game_endpoint(ex, again).has_value());
    });
}

TEST(GameEndpoint, HostilePeersLeaveAnHonestPlayerAlone) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        h.options.admission_deadline = milliseconds(800);
        CO_ASSERT(co_await h.start());
        // A length field trickled byte by byte and then abandoned.
        auto trickler = co_await h.connect_raw("127.0.0.2");
        CO_ASSERT(trickler.has_value());
        for (const std::uint8_t byte : {5, 0, 0}) {
            CO_ASSERT(co_await trickler->stream->send.write_all(std::span<const std::uint8_t>(&byte, 1)));
            co_await pause(milliseconds(20));
        }
        // Junk datagrams on the game port.
        asio::ip::udp::socket junk(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.3"), 0));
        std::vector<std::uint8_t> noise(1200, 0x5a);
        for (int i = 0; i < 50; ++i) {
            noise[0] = static_cast<std::uint8_t>(i);
            junk.send_to(asio::buffer(noise),
                         asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), h.port));
        }

        auto joined = co_await join(h, "Honest");
        CO_ASSERT(joined.has_value());
        EXPECT_EQ(co_await read_frame(joined->player), std::optional<std::string>("\"KeepAlivePulse\""));

        // After admission a frame over 1 MiB ends the player's reading, nothing more.
        CO_ASSERT(co_await joined->player.writer->write_message(std::string(1024 * 1024 + 1, 'x')));
        co_await pause(milliseconds(200));
        EXPECT_FALSE(joined->player.session->close_info().has_value());
        const net::CloseInfo info = co_await trickler->session->closed();
        EXPECT_EQ(info.code, kRefusedOnTheWire);
        h.cancel.cancel();
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("ws_rx recv error: Io(FrameTooLarge"), std::string::npos) << out;
    EXPECT_NE(err.find("Rejected client hello: Recv(Io(TimedOut"), std::string::npos) << err;
}

TEST(GameEndpoint, HolePunchToAnIpv6TargetIsSentUnchanged) {
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        h.with_holepunch = true;
        h.options.holepunch_burst = net::HolepunchBurst{2, milliseconds(10)};
        CO_ASSERT(co_await h.start());
        asio::ip::udp::socket target(ex, asio::ip::udp::endpoint(asio::ip::make_address("::1"), 0));
        CO_ASSERT(h.holepunch_tx->send(target.local_endpoint()));
        std::array<std::uint8_t, 2048> buffer{};
        asio::ip::udp::endpoint from;
        auto raced = co_await (target.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable) ||
                               pause(milliseconds(3000)));
        CO_ASSERT(raced.index() == 0);
        EXPECT_EQ(std::get<0>(raced), 1200u);
        EXPECT_EQ(from.address(), asio::ip::make_address("::1"));
        EXPECT_EQ(from.port(), h.port);
        h.cancel.cancel();
        h.holepunch_tx.reset();
    });
}

TEST(GameEndpoint, OnePeerAddressHoldsNoMoreThanItsPlaces) {
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        h.options.max_admissions_per_address = 1;
        h.options.admission_deadline = milliseconds(1500);
        CO_ASSERT(co_await h.start());
        auto holder = co_await h.connect_raw("127.0.0.2");
        CO_ASSERT(holder.has_value());
        // A second request from the same address waits unanswered behind the first...
        auto second_answered = std::make_shared<bool>(false);
        asio::co_spawn(
            ex,
            [port = h.port, second_answered]() -> asio::awaitable<void> {
                net::WtClientConfig config;
                config.address = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.2"), 0);
                auto client = net::WtClient::create(co_await asio::this_coro::executor, config);
                if (!client) co_return;
                auto session = co_await client->connect("https://127.0.0.1:" + std::to_string(port) + "/");
                *second_answered = true;
                if (session) co_await session->closed();
            },
            asio::detached);
        co_await pause(milliseconds(100));
        // ...while a player from another address is admitted at once.
        const auto started = std::chrono::steady_clock::now();
        auto joined = co_await join(h, "Al");
        CO_ASSERT(joined.has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(1000));
        EXPECT_FALSE(*second_answered);
        h.cancel.cancel();
    });
}

} // namespace
} // namespace quarvane::server
