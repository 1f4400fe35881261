// A player's life on the game endpoint, the test playing the state loop: the keep-alive, the end of
// a connection, hostile peers beside an honest player, and the timing and end of hole-punch bursts.
#include "core/multiplayer/frame_limits.h"
#include "core/server/wt_server.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/multiplayer/game_msg.h"
#include "tests/net/test_support.h"
#include "tests/server/endpoint_harness.h"

namespace quarvane::server {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace testing;
using net::testing::run_async;

const std::string kPulse = "\"KeepAlivePulse\"";

// The keep-alive on a bare stream: its first pulse does not wait for the interval, later ones follow
// one another, and a failed write ends it without a word.
TEST(PlayerTasks, KeepAliveFirstAtOnceThenEachIntervalAndEndsSilently) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        {
            // An interval of an hour: the one pulse heard can only be the first.
            auto pair = co_await net::testing::make_session_pair();
            CO_ASSERT(pair.has_value());
            WtMessageWriter writer(std::move(pair->server_stream.send));
            asio::co_spawn(ex, session_keep_alive_loop(writer, std::chrono::hours(1)), asio::detached);
            WtMessageReader reader(std::move(pair->client_stream.recv), multiplayer::kServerFrameLimit);
            auto first = co_await (reader.read_message() || pause(milliseconds(10'000)));
            CO_ASSERT(first.index() == 0);
            const auto& text = std::get<0>(first);
            CO_ASSERT(text.has_value());
            EXPECT_EQ(*text, kPulse);
        }
        auto pair = co_await net::testing::make_session_pair();
        CO_ASSERT(pair.has_value());
        WtMessageWriter writer(std::move(pair->server_stream.send));
        auto ended = std::make_shared<bool>(false);
        asio::co_spawn(ex, session_keep_alive_loop(writer, milliseconds(5)),
                       [ended](std::exception_ptr) { *ended = true; });
        WtMessageReader reader(std::move(pair->client_stream.recv), multiplayer::kServerFrameLimit);
        for (int i = 0; i < 5; ++i) {
            auto frame = co_await reader.read_message();
            CO_ASSERT(frame.has_value());
            EXPECT_EQ(*frame, kPulse);
        }
        // The client goes: the next write fails and the task ends.
        pair->client_session->close(0, "");
        for (int i = 0; i < 500 && !*ended; ++i)
            co_await pause(milliseconds(10));
        EXPECT_TRUE(*ended);
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

std::string frame(std::string_view body) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[static_cast<std::size_t>(i)] =
            static_cast<char>(static_cast<std::uint64_t>(body.size()) >> (8 * i));
    return out.append(body);
}

asio::awaitable<bool> write_frame(net::SendStream& stream, std::string_view body) {
    const std::string bytes = frame(body);
    co_return (co_await stream.write_all({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
        .has_value();
}

// A client that finishes its stream: reading ends with its line, the connection stays until the
// client closes it, and then exactly one ClientRemoved reaches the loop.
TEST(PlayerTasks, FinishedStreamThenCloseGivesOneRemoval) {
    ::testing::internal::CaptureStdout();
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        auto raw = co_await h.connect_raw();
        CO_ASSERT(raw.has_value());
        CO_ASSERT(co_await write_frame(raw->stream->send, hello("Al")));
        auto event = co_await h.next_event();
        auto* added = as<ServerEvent::ClientAdded>(event);
        CO_ASSERT(added != nullptr);
        const Uuid id = added->id;
        CO_ASSERT(co_await write_frame(raw->stream->send, "last words"));
        raw->stream->send.finish();
        auto last = co_await h.next_event();
        auto* message = as<ServerEvent::ClientMessage>(last);
        CO_ASSERT(message != nullptr);
        EXPECT_EQ(message->text, "last words");
        // Still connected: the loop's texts keep coming, and nobody is removed.
        CO_ASSERT(added->outbound.send(std::make_shared<const std::string>("still here")));
        WtMessageReader reader(std::move(raw->stream->recv), multiplayer::kServerFrameLimit);
        for (;;) {
            auto text = co_await reader.read_message();
            CO_ASSERT(text.has_value());
            if (*text == "still here") break;
        }
        EXPECT_FALSE(raw->session->close_info().has_value());

        raw->session->close(0, "");
        h.cancel.cancel();
        const auto rest = co_await events_until_closed(h, milliseconds(10'000));
        EXPECT_EQ(removals_of(rest, id), 1);
        EXPECT_EQ(rest.size(), 1u);
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ws_rx recv error: Io(UnexpectedEof)\n"), std::string::npos) << out;
}

// Nothing reaches a player before its hello is accepted: a hello held back half-way gets no frame
// while another player joins in full, and the pulse follows once the hello is complete.
TEST(PlayerTasks, FirstFrameOnlyAfterTheHelloIsAccepted) {
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        CO_ASSERT(co_await h.start());
        auto raw = co_await h.connect_raw("127.0.0.2");
        CO_ASSERT(raw.has_value());
        auto complete = std::make_shared<bool>(false);
        auto early = std::make_shared<int>(0);
        auto first = std::make_shared<std::optional<std::string>>();
        asio::co_spawn(
            ex,
            [reader = std::make_shared<WtMessageReader>(std::move(raw->stream->recv),
                                                        multiplayer::kServerFrameLimit),
             complete, early, first]() -> asio::awaitable<void> {
                auto text = co_await reader->read_message();
                if (!text) co_return;
                if (!*complete) ++*early;
                *first = *text;
            },
            asio::detached);
        const std::string bytes = frame(hello("Late"));
        const std::size_t half = bytes.size() / 2;
        CO_ASSERT(co_await raw->stream->send.write_all(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), half}));
        // A whole join on the same endpoint: by its end the half hello has long been read.
        auto other = co_await join(h, "Other");
        CO_ASSERT(other.has_value());
        EXPECT_EQ(co_await read_frame(other->player), std::optional<std::string>(kPulse));

        *complete = true;
        CO_ASSERT(co_await raw->stream->send.write_all(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()) + half, bytes.size() - half}));
        auto added = co_await h.next_event();
        CO_ASSERT(as<ServerEvent::ClientAdded>(added) != nullptr);
        for (int i = 0; i < 1000 && !first->has_value(); ++i)
            co_await pause(milliseconds(10));
        EXPECT_EQ(*first, std::optional<std::string>(kPulse));
        EXPECT_EQ(*early, 0);
        h.cancel.cancel();
    });
}

TEST(PlayerTasks, ClosingClientsAreEachRemovedOnce) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        auto one = co_await join(h, "Al");
        auto two = co_await join(h, "Bo");
        CO_ASSERT(one && two);
        one->player.session->close(0, "bye");
        two->player.client.reset(); // the client vanishes with its endpoint: a local close
        two->player.session.reset();
        two->player.writer.reset();
        two->player.reader.reset();
        h.cancel.cancel();
        const auto rest = co_await events_until_closed(h, milliseconds(10'000));
        EXPECT_EQ(removals_of(rest, one->added.id), 1);
        EXPECT_EQ(removals_of(rest, two->added.id), 1);
        EXPECT_EQ(rest.size(), 2u);
    });
}

TEST(GameEndpoint, AnyPathAndAuthorityIsAccepted) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        CO_ASSERT(co_await h.start());
        const std::string port = std::to_string(h.port);
        std::vector<net::WtSession> admitted; // kept open, so that only admissions reach the loop
        for (const std::string& url :
             {"https://127.0.0.1:" + port, "https://127.0.0.1:" + port + "/any/path?x=1",
              "https://localhost:" + port + "/game", "https://[::1]:" + port + "/"}) {
            auto client = net::WtClient::create(co_await asio::this_coro::executor, {});
            CO_ASSERT(client.has_value());
            auto session = co_await client->connect(url);
            CO_ASSERT(session.has_value());
            auto stream = co_await session->open_bi();
            CO_ASSERT(stream.has_value());
            WtMessageWriter writer(std::move(stream->send));
            CO_ASSERT(co_await writer.write_message(hello("Al")));
            auto event = co_await h.next_event();
            EXPECT_NE(as<ServerEvent::ClientAdded>(event), nullptr) << url;
            admitted.push_back(std::move(*session));
        }
        h.cancel.cancel();
    });
}

// Two admissions that dawdle over their hello hold two places; a third player is admitted while
// both are still open.
TEST(HostilePeers, TwoSlowAdmissionsDoNotDelayAThird) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        h.options.admission_deadline = milliseconds(15'000);
        CO_ASSERT(co_await h.start());
        std::vector<RawPlayer> slow;
        for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
            auto raw = co_await h.connect_raw(from);
            CO_ASSERT(raw.has_value());
            const std::uint8_t byte = 5;
            CO_ASSERT(co_await raw->stream->send.write_all(std::span<const std::uint8_t>(&byte, 1)));
            slow.push_back(std::move(*raw));
        }
        auto joined = co_await join(h, "Honest");
        CO_ASSERT(joined.has_value());
        for (const RawPlayer& s : slow)
            EXPECT_FALSE(s.session->close_info().has_value()) << "a slow admission ended before the third";
        h.cancel.cancel();
    });
}

// Sessions that never send a byte hold no admission place: beside more of them than there are
// places, in all and from the honest player's own address, the honest player is admitted while every
// one of them is still waiting for its deadline.
TEST(HostilePeers, SilentSessionsDoNotKeepAnHonestPlayerOut) {
    ::testing::internal::CaptureStdout();
    run_async(
        []() -> asio::awaitable<void> {
            Harness h;
            h.options.admission_deadline = milliseconds(60'000);
            CO_ASSERT(co_await h.start());
            std::vector<RawPlayer> silent;
            const std::size_t per_address = kMaxAdmissionsPerAddress + 2;
            for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
                for (std::size_t i = 0; i < per_address; ++i) {
                    auto raw = co_await h.connect_raw(from);
                    CO_ASSERT(raw.has_value());
                    silent.push_back(std::move(*raw));
                }
            }
            CO_ASSERT(silent.size() > kMaxAdmissions);
            auto joined = co_await join(h, "Honest");
            CO_ASSERT(joined.has_value());
            EXPECT_EQ(co_await read_frame(joined->player), std::optional<std::string>(kPulse));
            for (const RawPlayer& s : silent)
                EXPECT_FALSE(s.session->close_info().has_value());
            h.cancel.cancel();
        },
        std::chrono::seconds(60));
    ::testing::internal::GetCapturedStdout();
}

// A player that never reads is dropped at its budget, and the honest player beside it hears every
// text in order.
TEST(HostilePeers, StalledReaderIsDroppedWhileAnHonestPlayerHearsEverything) {
    ::testing::internal::CaptureStderr();
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        h.options.outbound_budget_bytes = 256 * 1024;
        CO_ASSERT(co_await h.start());
        auto honest = co_await join(h, "Honest");
        CO_ASSERT(honest.has_value());
        // Small receive windows, so that the server soon holds what the stalled player does not take.
        net::TransportSettings small_windows;
        small_windows.stream_window = 64 * 1024;
        small_windows.connection_window = 128 * 1024;
        auto stalled_player = co_await h.connect("127.0.0.2", small_windows);
        CO_ASSERT(stalled_player.has_value());
        CO_ASSERT(co_await stalled_player->writer->write_message(hello("Stalled")));
        auto event = co_await h.next_event();
        auto* stalled = as<ServerEvent::ClientAdded>(event);
        CO_ASSERT(stalled != nullptr);

        constexpr int kTexts = 600; // 9.8 MB each way, past the server's send buffer and the budget
        auto heard = std::make_shared<int>(0);
        auto in_order = std::make_shared<bool>(true);
        asio::co_spawn(
            ex,
            [player = &honest->player, heard, in_order]() -> asio::awaitable<void> {
                while (*heard < kTexts) {
                    auto frame = co_await player->reader->read_message();
                    if (!frame) co_return;
                    if (*frame == kPulse) continue;
                    if (frame->substr(0, 8) != fmt::format("{:08}", *heard)) *in_order = false;
                    ++*heard;
                }
            },
            asio::detached);
        bool stalled_dropped = false;
        for (int i = 0; i < kTexts; ++i) {
            // The honest player is sent no faster than it reads: a few texts ahead at most.
            for (int wait = 0; wait < 10'000 && *heard < i - 4; ++wait)
                co_await pause(milliseconds(1));
            const auto text =
                std::make_shared<const std::string>(fmt::format("{:08}", i) + std::string(16 * 1024, 'w'));
            CO_ASSERT(honest->added.outbound.send(text));
            if (!stalled->outbound.send(text)) stalled_dropped = true;
        }
        for (int i = 0; i < 1000 && *heard < kTexts; ++i)
            co_await pause(milliseconds(10));
        EXPECT_EQ(*heard, kTexts);
        EXPECT_TRUE(*in_order);
        EXPECT_TRUE(stalled_dropped);
        EXPECT_EQ((co_await stalled_player->session->closed()).code, kRefusedOnTheWire);
        EXPECT_FALSE(honest->player.session->close_info().has_value());
        h.cancel.cancel();
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Disconnecting player "), std::string::npos) << err;
}

// A flooding player is held at its own bound; the honest player's message still comes through while
// the loop holds every text of the flood.
TEST(HostilePeers, FloodIsHeldAtItsOwnBoundWhileAnHonestPlayerIsHeard) {
    run_async([]() -> asio::awaitable<void> {
        Harness h;
        h.options.inbound_budget_texts = 8;
        CO_ASSERT(co_await h.start());
        auto honest = co_await join(h, "Honest");
        CO_ASSERT(honest.has_value());
        auto flood_player = co_await h.connect("127.0.0.2");
        CO_ASSERT(flood_player.has_value());
        CO_ASSERT(co_await flood_player->writer->write_message(hello("Flood")));
        auto added = co_await h.next_event();
        CO_ASSERT(as<ServerEvent::ClientAdded>(added) != nullptr);
        constexpr int kFlood = 200;
        for (int i = 0; i < kFlood; ++i)
            CO_ASSERT(co_await flood_player->writer->write_message(fmt::format("flood {}", i)));
        std::vector<ServerEvent> held; // the loop has not handled these: their credit stays out
        while (held.size() < 8) {
            auto event = co_await h.next_event();
            CO_ASSERT(as<ServerEvent::ClientMessage>(event) != nullptr);
            held.push_back(std::move(*event));
        }
        // The flood's other texts were sent long before this one, yet this one comes next.
        CO_ASSERT(co_await honest->player.writer->write_message("honest"));
        auto next = co_await h.next_event();
        auto* message = as<ServerEvent::ClientMessage>(next);
        CO_ASSERT(message != nullptr);
        EXPECT_EQ(message->text, "honest");

        // Handled, the held texts give their credit back and the rest of the flood follows in order.
        held.clear();
        for (int i = 8; i < kFlood; ++i) {
            auto event = co_await h.next_event();
            auto* message = as<ServerEvent::ClientMessage>(event);
            CO_ASSERT(message != nullptr);
            EXPECT_EQ(message->text, fmt::format("flood {}", i));
        }
        h.cancel.cancel();
    });
}

// The kernel's receive time of each datagram, which on loopback is its send time.
struct Stamped {
    std::size_t size = 0;
    std::uint8_t first = 0;
    asio::ip::udp::endpoint from;
    std::chrono::nanoseconds at{};
};

// One datagram waiting on `fd`, with its time. A plain function, so that the control buffer has its
// alignment on the stack.
std::optional<Stamped> take_stamped(int fd) {
    std::array<std::uint8_t, 2048> buffer{};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
    sockaddr_storage from{};
    iovec io{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof(from);
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    Stamped stamped;
    stamped.size = static_cast<std::size_t>(n);
    stamped.first = buffer[0];
    stamped.from.resize(msg.msg_namelen);
    std::memcpy(stamped.from.data(), &from, msg.msg_namelen);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts{};
            std::memcpy(&ts, CMSG_DATA(c), sizeof(ts));
            stamped.at = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
        }
    }
    return stamped;
}

asio::awaitable<std::optional<Stamped>> receive_stamped(asio::ip::udp::socket& socket, milliseconds limit) {
    auto ready =
        co_await (socket.async_wait(asio::ip::udp::socket::wait_read, asio::use_awaitable) || pause(limit));
    if (ready.index() != 0) co_return std::nullopt;
    co_return take_stamped(socket.native_handle());
}

// Waits until the kernel stamps `target`'s datagrams as they arrive. It turns arrival stamps on from
// a work queue some time after the first socket asks for them, and a datagram that came before that
// is stamped when it is read instead, which would shorten the gap after it. A probe read 20 ms after
// it was sent shows which stamp it got.
asio::awaitable<bool> arrival_stamps_are_on(asio::ip::udp::socket& target) {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::udp::socket probe(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::array<std::uint8_t, 1> byte{0};
    for (int attempt = 0; attempt < 250; ++attempt) {
        probe.send_to(asio::buffer(byte), target.local_endpoint());
        co_await pause(milliseconds(20));
        const auto stamped = take_stamped(target.native_handle());
        const auto read_at = std::chrono::system_clock::now().time_since_epoch();
        if (stamped && stamped->at.count() != 0 && read_at - stamped->at >= milliseconds(15)) co_return true;
    }
    co_return false;
}

// An IPv4 target is reached from the endpoint's IPv6 socket through its mapped form; the datagrams of
// one burst are never closer together than the interval.
TEST(HolePunch, BurstGapsAreNeverShorterThanTheInterval) {
    ::testing::internal::CaptureStdout();
    run_async([]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        Harness h;
        h.with_holepunch = true;
        constexpr int kCount = 6;
        constexpr milliseconds kInterval{30};
        constexpr milliseconds kDeliveryJitter{10};
        h.options.holepunch_burst = net::HolepunchBurst{kCount, kInterval};
        CO_ASSERT(co_await h.start());
        asio::ip::udp::socket target(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const int on = 1;
        CO_ASSERT(setsockopt(target.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)) == 0);
        CO_ASSERT(co_await arrival_stamps_are_on(target));
        CO_ASSERT(h.holepunch_tx->send(target.local_endpoint()));
        std::vector<Stamped> got;
        while (got.size() < static_cast<std::size_t>(kCount)) {
            auto datagram = co_await receive_stamped(target, milliseconds(5000));
            CO_ASSERT(datagram.has_value());
            got.push_back(*datagram);
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size, 1200u);
            EXPECT_EQ(got[i].first, 0x40);
            EXPECT_EQ(got[i].from, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), h.port));
            if (i > 0) {
                // Stamped as loopback delivers them, which a loaded machine may defer for one
                // datagram and not the next; a burst without pauses would show gaps near zero.
                EXPECT_GE(got[i].at - got[i - 1].at, kInterval - kDeliveryJitter)
                    << "gap before datagram " << i;
            }
        }
        h.cancel.cancel();
        h.holepunch_tx.reset();
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Sending holepunch packets...\n"), std::string::npos) << out;
}

// Dropping the runtime ends the bursts with it: their share of the socket goes, and the port binds
// again.
TEST(HolePunch, DroppedRuntimeEndsTheBurstsAndFreesThePort) {
    ::testing::internal::CaptureStdout();
    asio::io_context target_io;
    asio::ip::udp::socket target(target_io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::uint16_t port = 0;
    {
        asio::io_context io;
        GameServerConfig config;
        config.port_number = 0;
        auto server = bind_game_endpoint(io.get_executor(), config);
        ASSERT_TRUE(server.has_value());
        port = server->local_port();
        auto [event_tx, event_rx] = make_channel<ServerEvent>();
        auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();
        auto [punch_tx, punch_rx] = make_channel<asio::ip::udp::endpoint>();
        EndpointOptions options;
        options.holepunch_burst = net::HolepunchBurst{100'000, milliseconds(5)};
        CancellationToken cancel;
        asio::co_spawn(io,
                       wt_server_run(std::move(*server), std::move(control_tx), std::move(event_tx),
                                     std::make_shared<const GameServerConfig>(config), cancel,
                                     HolepunchReceiver(std::move(punch_rx)), options),
                       asio::detached);
        ASSERT_TRUE(punch_tx.send(target.local_endpoint()));
        // Runs until the burst has begun; the runtime then goes with the burst still running.
        std::array<std::uint8_t, 2048> buffer{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t received = 0;
        while (received < 3 && std::chrono::steady_clock::now() < deadline) {
            io.run_one_for(milliseconds(10));
            std::error_code ec;
            target.non_blocking(true);
            while (target.receive(asio::buffer(buffer), 0, ec) > 0 && !ec)
                ++received;
        }
        ASSERT_GE(received, 3u);
    }
    asio::io_context again_io;
    GameServerConfig again;
    again.port_number = port;
    EXPECT_TRUE(bind_game_endpoint(again_io.get_executor(), again).has_value());
    ::testing::internal::GetCapturedStdout();
}

// The runtime destroyed while one hello holds the only admission place and another waits for it:
// the coroutine frames go in no given order, and neither the place's release nor the waiter may touch
// what has gone before it (the test build runs under the address sanitizer).
TEST(HostilePeers, RuntimeDestroyedWhileAHelloWaitsForAPlace) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 3; ++round) {
        asio::io_context io;
        GameServerConfig config;
        config.port_number = 0;
        config.allow_unauthenticated_users = true;
        auto server = bind_game_endpoint(io.get_executor(), config);
        ASSERT_TRUE(server.has_value());
        const std::uint16_t port = server->local_port();
        auto [event_tx, event_rx] = make_channel<ServerEvent>();
        auto [control_tx, control_rx] = make_channel<sim::SimControlMsg>();
        EndpointOptions options = quick_options();
        options.max_admissions = 1;
        options.admission_deadline = milliseconds(60'000);
        CancellationToken cancel;
        asio::co_spawn(io,
                       wt_server_run(std::move(*server), std::move(control_tx), std::move(event_tx),
                                     std::make_shared<const GameServerConfig>(config), cancel, std::nullopt,
                                     options),
                       asio::detached);
        // Each client sends the first half of its hello and stays: the first holds the place, the
        // second waits for it.
        auto halves_sent = std::make_shared<int>(0);
        for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
            asio::co_spawn(
                io,
                [port, from, halves_sent]() -> asio::awaitable<void> {
                    net::WtClientConfig client_config;
                    client_config.address = asio::ip::udp::endpoint(asio::ip::make_address(from), 0);
                    auto client = net::WtClient::create(co_await asio::this_coro::executor, client_config);
                    if (!client) co_return;
                    auto session =
                        co_await client->connect("https://127.0.0.1:" + std::to_string(port) + "/");
                    if (!session) co_return;
                    auto stream = co_await session->open_bi();
                    if (!stream) co_return;
                    const std::string bytes = frame(hello("Al"));
                    if (!co_await stream->send.write_all(
                            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() / 2}))
                        co_return;
                    ++*halves_sent;
                    co_await session->closed();
                },
                asio::detached);
            // Apart, so that the first one's half is the one that holds the place.
            const auto apart = std::chrono::steady_clock::now() + milliseconds(100);
            while (std::chrono::steady_clock::now() < apart)
                io.run_one_for(milliseconds(10));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (*halves_sent < 2 && std::chrono::steady_clock::now() < deadline)
            io.run_one_for(milliseconds(10));
        ASSERT_EQ(*halves_sent, 2);
        // Long enough for the server to have read both halves.
        const auto settle = std::chrono::steady_clock::now() + milliseconds(200);
        while (std::chrono::steady_clock::now() < settle)
            io.run_one_for(milliseconds(10));
        EXPECT_FALSE(event_rx.try_recv().has_value()) << "neither hello is complete";
    }
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace quarvane::server
