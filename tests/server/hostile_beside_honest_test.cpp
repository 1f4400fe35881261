// Hostile peers on the real endpoint, each beside two honest players, the test playing the state
// loop: a silent connection that pours megabytes into streams of its own, connections that never ask
// for a session or crowd one address, a slow reader beside a flood, and a flooder that is closed
// with texts still buffered. Each row checks what becomes of its peer; afterwards both honest
// players must still be connected and served both ways.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "core/net/wt_client.h"
#include "tests/net/test_support.h"
#include "tests/net/udp_relay.h"
#include "tests/server/endpoint_harness.h"

namespace quarvane::server {
namespace {

using namespace asio::experimental::awaitable_operators;
using namespace testing;
using net::testing::run_async;
using Clock = std::chrono::steady_clock;

// True once `done()` holds, looking every few milliseconds; false when `limit` passes first.
asio::awaitable<bool> eventually(std::function<bool()> done, milliseconds limit = milliseconds(20'000)) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) co_return false;
        co_await pause(milliseconds(10));
    }
    co_return true;
}

// The next text `id` sends; the loop's other events are taken and dropped on the way.
asio::awaitable<std::optional<std::string>> message_from(Harness& h, const Uuid& id) {
    for (;;) {
        auto event = co_await h.next_event(milliseconds(10'000));
        if (!event) co_return std::nullopt;
        auto* message = as<ServerEvent::ClientMessage>(event);
        if (message && message->from == id) co_return std::move(message->text);
    }
}

// Reads until `text` arrives; false when reading fails first.
asio::awaitable<bool> hears(Player& player, const std::string& text) {
    for (;;) {
        auto frame = co_await read_frame(player, milliseconds(10'000));
        if (!frame) co_return false;
        if (*frame == text) co_return true;
    }
}

asio::awaitable<void> expect_served(Harness& h, std::vector<Joined>& honest) {
    for (Joined& j : honest) {
        const std::string name = j.added.display.name_on_platform;
        const auto closed = j.player.session->close_info();
        CO_ASSERT(!closed.has_value());
        const std::string up = "from " + name;
        CO_ASSERT(co_await j.player.writer->write_message(up));
        EXPECT_EQ(co_await message_from(h, j.added.id), std::optional<std::string>(up)) << name;
        const std::string down = "to " + name;
        CO_ASSERT(j.added.outbound.send(std::make_shared<const std::string>(down)));
        EXPECT_TRUE(co_await hears(j.player, down)) << name;
    }
}

net::TransportSettings small_client_windows() {
    net::TransportSettings transport;
    transport.stream_window = 64 * 1024;
    transport.connection_window = 128 * 1024;
    return transport;
}

// Opens one more stream on `session` and writes `payload` into it, as far as the server lets it.
asio::awaitable<void> pour_into_new_stream(net::WtSession session,
                                           std::shared_ptr<const std::vector<std::uint8_t>> payload) {
    auto stream = co_await session.open_bi();
    if (stream) (void)co_await stream->send.write_all(*payload);
}

// Writes frames as fast as the server takes them while `flooding` holds. It lets the rest of the
// test's thread run between frames, as a flooder on a machine of its own would.
asio::awaitable<void> flood(WtMessageWriter writer, std::shared_ptr<bool> flooding) {
    const std::string text(1024, 'f');
    while (*flooding) {
        if (!co_await writer.write_message(text)) co_return;
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
}

// ---- The rows ----

// A peer that never says hello opens stream after stream and writes 4 MiB into each. It gets one
// stream and a hello's room, so the server never holds more of it unread than that; it is closed at
// its admission deadline, and what it had sent goes with it.
asio::awaitable<void> silent_peer_pouring_into_streams(Harness& h, std::vector<Joined>&) {
    auto hostile = co_await h.connect_raw("127.0.0.3");
    CO_ASSERT(hostile.has_value());
    auto payload = std::make_shared<const std::vector<std::uint8_t>>(4 << 20, 0x78);
    auto ex = co_await asio::this_coro::executor;
    for (int i = 0; i < 8; ++i)
        asio::co_spawn(ex, pour_into_new_stream(*hostile->session, payload), asio::detached);
    std::size_t most = 0;
    const auto until = Clock::now() + milliseconds(1000);
    while (Clock::now() < until && !hostile->session->close_info()) {
        most = std::max(most, h.server->load().unread_bytes);
        co_await pause(milliseconds(10));
    }
    EXPECT_LE(most, kHelloConnectionWindow);
    EXPECT_EQ((co_await hostile->session->closed()).code, kRefusedOnTheWire);
    EXPECT_TRUE(co_await eventually([&] { return h.server->load().unread_bytes == 0; }))
        << h.server->load().unread_bytes << " bytes still held";
}

// A peer whose handshake completes but whose request never arrives is closed at the request
// deadline, though nothing else would close it soon. Connections from one address stop at their
// limit, and one that leaves makes room for the next.
asio::awaitable<void> peers_that_never_ask_or_crowd_one_address(Harness& h, std::vector<Joined>&) {
    auto ex = co_await asio::this_coro::executor;
    auto relay = std::make_shared<net::testing::UdpRelay>(ex, h.port);
    relay->handshake_only_from_client = true;
    relay->start();
    auto mute = net::WtClient::create(ex, {});
    CO_ASSERT(mute.has_value());
    auto never_asked = co_await mute->connect("https://127.0.0.1:" + std::to_string(relay->port()) + "/");
    relay->stop();
    CO_ASSERT(!never_asked.has_value());
    CO_ASSERT(never_asked.error().close.has_value());
    EXPECT_EQ(never_asked.error().close->kind, net::CloseKind::PeerApplication);
    EXPECT_EQ(never_asked.error().close->reason, "no request in time");

    // Three sessions from one address that never say hello (the row's admission deadline keeps
    // them), then a fourth from it, refused at once.
    std::vector<RawPlayer> crowd;
    for (int i = 0; i < 3; ++i) {
        auto peer = co_await h.connect_raw("127.0.0.6");
        CO_ASSERT(peer.has_value());
        crowd.push_back(std::move(*peer));
    }
    net::WtClientConfig from_crowd;
    from_crowd.address = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.6"), 0);
    auto fourth = net::WtClient::create(ex, from_crowd);
    CO_ASSERT(fourth.has_value());
    auto refused = co_await fourth->connect("https://127.0.0.1:" + std::to_string(h.port) + "/");
    CO_ASSERT(!refused.has_value());
    CO_ASSERT(refused.error().close.has_value());
    EXPECT_EQ(refused.error().close->kind, net::CloseKind::PeerTransport);
    EXPECT_EQ(refused.error().close->code, 0x2u) << "CONNECTION_REFUSED";

    crowd.front().session->close(0, "");
    CO_ASSERT(co_await eventually([&] { return h.server->load().established == 2 + 2; }));
    auto again = co_await h.connect_raw("127.0.0.6");
    EXPECT_TRUE(again.has_value());
}

// The first honest player reads nothing for several idle timeouts while a flood makes the loop send
// it more than its window: the server cannot write, the player has nothing to say, and the
// connection still stays. It then reads everything, in order.
asio::awaitable<void> slow_reader_beside_a_flood(Harness& h, std::vector<Joined>& honest) {
    Joined& slow = honest[0];
    Joined& quick = honest[1];
    auto flooder = co_await join(h, "Flooder", "127.0.0.4");
    CO_ASSERT(flooder.has_value());
    auto flooding = std::make_shared<bool>(true);
    asio::co_spawn(co_await asio::this_coro::executor, flood(*flooder->player.writer, flooding),
                   asio::detached);
    // Each flood text is answered with a text to both honest players, as a broadcast is; the quick
    // one reads them as they come.
    const auto feed = [&]() -> asio::awaitable<void> {
        const auto text = std::make_shared<const std::string>(4096, 'z');
        for (std::size_t sent = 0; sent < 512 * 1024;) {
            auto event = co_await h.next_event();
            CO_ASSERT(event.has_value());
            auto* message = as<ServerEvent::ClientMessage>(event);
            if (!message || message->from != flooder->added.id) continue;
            CO_ASSERT(slow.added.outbound.send(text) && quick.added.outbound.send(text));
            sent += text->size();
        }
        const auto last = std::make_shared<const std::string>("last");
        CO_ASSERT(slow.added.outbound.send(last) && quick.added.outbound.send(last));
    };
    const auto quick_reads = [&]() -> asio::awaitable<void> {
        EXPECT_TRUE(co_await hears(quick.player, "last"));
    };
    co_await (feed() && quick_reads());

    co_await pause(3 * h.transport.idle_timeout);
    const auto closed = slow.player.session->close_info();
    EXPECT_FALSE(closed.has_value()) << net::debug_string(closed.value_or(net::CloseInfo{}));
    EXPECT_TRUE(co_await hears(slow.player, "last"));
    *flooding = false;
    flooder->player.session->close(0, "");
}

// A flooder's texts wait in its stream while the loop holds the few it may have in hand; then its
// connection closes, by its own hand or by the server's for its send budget. Nothing it had sent is
// handed over after its removal, and what its stream held goes with it.
asio::awaitable<void> flooder_closed_with_texts_buffered(Harness& h, std::vector<Joined>& honest,
                                                         bool closed_for_its_budget) {
    auto flooder = co_await join(h, "Flooder", "127.0.0.5", small_client_windows());
    CO_ASSERT(flooder.has_value());
    const Uuid id = flooder->added.id;
    std::size_t flood_bytes = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = "flood " + std::to_string(i);
        CO_ASSERT(co_await flooder->player.writer->write_message(text));
        flood_bytes += 8 + text.size();
    }
    CO_ASSERT(co_await eventually([&] { return h.server->load().unread_bytes >= flood_bytes / 2; }));
    if (closed_for_its_budget) {
        // It never reads, and the loop keeps sending to it.
        const auto text = std::make_shared<const std::string>(64 * 1024, 'b');
        for (int sent = 0; sent < 10'000 && flooder->added.outbound.send(text); ++sent) {
            if (sent % 16 == 15) co_await pause(milliseconds(1));
        }
        EXPECT_EQ((co_await flooder->player.session->closed()).code, kRefusedOnTheWire);
    } else {
        flooder->player.session->close(0, "");
    }

    int before = 0;
    bool removed = false;
    while (!removed) {
        auto event = co_await h.next_event(milliseconds(10'000));
        CO_ASSERT(event.has_value());
        if (auto* gone = as<ServerEvent::ClientRemoved>(event)) {
            removed = gone->id == id;
        } else if (auto* message = as<ServerEvent::ClientMessage>(event); message && message->from == id) {
            ++before;
        }
    }
    EXPECT_LE(before, static_cast<int>(h.options.inbound_budget_texts));
    // The texts taken have made room; an honest player's text marks how far the endpoint got since.
    CO_ASSERT(co_await honest[0].player.writer->write_message("marker"));
    int after = 0;
    for (;;) {
        auto event = co_await h.next_event(milliseconds(10'000));
        CO_ASSERT(event.has_value());
        auto* message = as<ServerEvent::ClientMessage>(event);
        if (!message) continue;
        if (message->from == id) ++after;
        if (message->from == honest[0].added.id && message->text == "marker") break;
    }
    EXPECT_EQ(after, 0) << "texts handed over after the flooder's removal";
    EXPECT_TRUE(co_await eventually([&] { return h.server->load().unread_bytes == 0; }))
        << h.server->load().unread_bytes << " bytes still held";
}

struct Row {
    std::string name;
    std::function<void(Harness&)> tune;
    net::TransportSettings honest_transport;
    std::function<asio::awaitable<void>(Harness&, std::vector<Joined>&)> act;
    std::string err_line; // printed on standard error, when the row expects a line there
};

std::vector<Row> rows() {
    return {
        {"SilentPeerPouringIntoStreams",
         {},
         {},
         silent_peer_pouring_into_streams,
         "Rejected client hello: Recv(Io(TimedOut"},
        {"PeersThatNeverAskOrCrowdOneAddress",
         [](Harness& h) {
             h.transport.request_deadline = milliseconds(1000);
             h.transport.max_connections_per_address = 3;
             h.options.admission_deadline = milliseconds(60'000);
         },
         {},
         peers_that_never_ask_or_crowd_one_address,
         ""},
        {"SlowReaderBesideAFlood",
         [](Harness& h) {
             h.transport.idle_timeout = milliseconds(1500);
             h.transport.keep_alive = milliseconds(300);
         },
         small_client_windows(), slow_reader_beside_a_flood, ""},
        {"FlooderClosingWithTextsBuffered",
         [](Harness& h) { h.options.inbound_budget_texts = 8; },
         {},
         [](Harness& h, std::vector<Joined>& honest) {
             return flooder_closed_with_texts_buffered(h, honest, false);
         },
         ""},
        {"FlooderClosedForItsBudgetWithTextsBuffered",
         [](Harness& h) {
             h.options.inbound_budget_texts = 8;
             h.options.outbound_budget_bytes = 256 * 1024;
         },
         {},
         [](Harness& h, std::vector<Joined>& honest) {
             return flooder_closed_with_texts_buffered(h, honest, true);
         },
         "Disconnecting player "},
    };
}

// The row's name, for gtest's messages.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class HostileBesideHonest : public ::testing::TestWithParam<Row> {};

TEST_P(HostileBesideHonest, HonestPlayersStayServed) {
    const Row& row = GetParam();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_async(
        [&]() -> asio::awaitable<void> {
            Harness h;
            h.watch_load = true;
            if (row.tune) row.tune(h);
            CO_ASSERT(co_await h.start());
            std::vector<Joined> honest;
            for (const char* name : {"Al", "Bo"}) {
                auto joined = co_await join(h, name, "127.0.0.1", row.honest_transport);
                CO_ASSERT(joined.has_value());
                honest.push_back(std::move(*joined));
            }
            co_await row.act(h, honest);
            co_await expect_served(h, honest);
            h.cancel.cancel();
        },
        std::chrono::seconds(120));
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (!row.err_line.empty()) {
        EXPECT_NE(err.find(row.err_line), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileBesideHonest, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
} // namespace quarvane::server
