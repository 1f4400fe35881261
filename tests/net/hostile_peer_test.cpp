#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "core/net/quic_connection.h"
#include "core/net/wt_client.h"
#include "core/net/wt_server.h"
#include "tests/net/half_open.h"
#include "tests/net/test_support.h"

namespace quarvane::net {
namespace {

using testing::loopback_server_config;
using testing::run_async;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A server that takes the first stream of each session and echoes it, as a game server does; every
// other stream a peer opens is never accepted.
std::expected<testing::LoopbackServer, NetError>
serve_first_streams(const asio::any_io_executor& ex, std::shared_ptr<std::vector<WtSession>> sessions,
                    WtServerConfig config = loopback_server_config()) {
    return testing::LoopbackServer::start(
        ex,
        [sessions](WtSession session) -> asio::awaitable<void> {
            sessions->push_back(session);
            co_await testing::echo_first_stream(std::move(session));
        },
        std::move(config));
}

asio::awaitable<bool> echo_once(BiStream& stream, const std::string& text) {
    if (!co_await stream.send.write_all(bytes_of(text))) co_return false;
    std::string back(text.size(), '\0');
    if (!co_await stream.recv.read_exact({reinterpret_cast<std::uint8_t*>(back.data()), back.size()}))
        co_return false;
    co_return back == text;
}

// A peer opens stream after stream, writes to each, finishes it and stops reading it, and never
// waits for the application to take any. The server keeps only a few waiting, refuses the rest,
// frees each as it closes, and keeps granting new ones; an honest client is served throughout.
TEST(HostilePeer, AbandonedStreamsAreRefusedAndFreedWhileAnHonestClientIsServed) {
    run_async(
        [](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto sessions = std::make_shared<std::vector<WtSession>>();
            auto server = serve_first_streams(ex, sessions);
            CO_ASSERT(server.has_value());
            const std::string url = server->url();

            auto attacker_client = WtClient::create(ex, {});
            CO_ASSERT(attacker_client.has_value());
            auto attacker = co_await attacker_client->connect(url);
            CO_ASSERT(attacker.has_value());
            auto honest_client = WtClient::create(ex, {});
            CO_ASSERT(honest_client.has_value());
            auto honest = co_await honest_client->connect(url);
            CO_ASSERT(honest.has_value());
            auto honest_stream = co_await honest->open_bi();
            CO_ASSERT(honest_stream.has_value());
            CO_ASSERT(co_await echo_once(*honest_stream, "before"));
            CO_ASSERT(sessions->size() == 2u);
            const auto server_side = detail::session_connection(sessions->front());

            constexpr int kStreams = 2000;
            const std::string payload(200, 'z');
            std::size_t most_held = 0;
            int echoes = 0;
            for (int i = 0; i < kStreams; ++i) {
                auto stream = co_await attacker->open_bi();
                CO_ASSERT(stream.has_value());
                CO_ASSERT(co_await stream->send.write_all(bytes_of(payload)));
                stream->send.finish();
                stream->recv.stop(0);
                most_held = std::max(most_held, server_side->stream_count());
                if (i % 100 == 0) {
                    CO_ASSERT(co_await echo_once(*honest_stream, "during " + std::to_string(i)));
                    ++echoes;
                }
            }
            CO_ASSERT(co_await echo_once(*honest_stream, "after"));
            EXPECT_EQ(echoes, kStreams / 100);
            // The CONNECT stream, the control and QPACK streams, the waiting streams and those the
            // peer may have open at once: nowhere near the streams opened.
            const TransportSettings limits;
            EXPECT_LE(most_held,
                      2 + limits.peer_uni_streams + limits.max_queued_streams + limits.peer_bidi_streams);
            EXPECT_FALSE(attacker->close_info().has_value());
            honest->close(0, "");
            attacker->close(0, "");
            server->stop();
        },
        std::chrono::seconds(120));
}

asio::awaitable<void> pause(std::chrono::milliseconds ms) {
    asio::steady_timer timer(co_await asio::this_coro::executor, ms);
    co_await timer.async_wait(asio::use_awaitable);
}

// Handshakes that never finish come from one address, then from many. The server keeps at most a
// few in progress per address, and past its threshold makes every newcomer show its address with a
// Retry first, so the flood holds little and an honest client gets in each time.
TEST(HostilePeer, HalfOpenHandshakesLeaveRoomForAnHonestClient) {
    struct Case {
        const char* name;
        std::size_t retry_threshold;
        std::size_t retry_threshold_per_address;
        std::size_t max_connections;
        int flood_addresses; // 127.0.0.2 onwards
        std::size_t initials_per_address;
        std::size_t most_handshaking; // the flood's share, at most
    };
    const Case cases[] = {
        {"one address, past its own Retry threshold", 64, 8, 4096, 1, 200, 8},
        {"many addresses, past the overall Retry threshold", 24, 8, 4096, 10, 40, 24},
        {"Retry for every handshake", 0, 8, 4096, 4, 40, 0},
        // No Retry at all: the flood fills the handshakes in progress, yet the connection cap,
        // which counts only finished handshakes, still has room.
        {"half-open handshakes do not count toward the cap", 1000, 1000, 4, 1, 200, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_async([&c](asio::any_io_executor ex) -> asio::awaitable<void> {
            WtServerConfig config = loopback_server_config();
            config.transport.retry_threshold = c.retry_threshold;
            config.transport.retry_threshold_per_address = c.retry_threshold_per_address;
            config.transport.max_handshakes_per_address = 1000;
            config.transport.max_connections = c.max_connections;
            auto sessions = std::make_shared<std::vector<WtSession>>();
            auto server = serve_first_streams(ex, sessions, config);
            CO_ASSERT(server.has_value());
            const std::string url = server->url();
            const asio::ip::udp::endpoint target(asio::ip::address_v4::loopback(), server->port());
            std::vector<std::unique_ptr<testing::HalfOpenFlood>> floods;
            for (int i = 0; i < c.flood_addresses; ++i) {
                floods.push_back(std::make_unique<testing::HalfOpenFlood>(
                    ex, asio::ip::make_address_v4(0x7f000002u + static_cast<unsigned>(i)), target));
            }
            int honest = 0;
            for (int round = 0; round < 4; ++round) {
                for (auto& flood : floods)
                    EXPECT_EQ(flood->send(c.initials_per_address / 4), c.initials_per_address / 4);
                co_await pause(std::chrono::milliseconds(50));
                EXPECT_LE(server->server().load().handshaking, c.most_handshaking);
                auto client = WtClient::create(ex, {});
                CO_ASSERT(client.has_value());
                auto session = co_await client->connect(url);
                CO_ASSERT(session.has_value());
                auto stream = co_await session->open_bi();
                CO_ASSERT(stream.has_value());
                CO_ASSERT(co_await echo_once(*stream, "round " + std::to_string(round)));
                // Only honest connections get past the handshake (earlier ones may still be closing).
                const std::size_t established = server->server().load().established;
                EXPECT_GE(established, 1u);
                EXPECT_LE(established, static_cast<std::size_t>(round + 1));
                session->close(0, "");
                ++honest;
            }
            EXPECT_EQ(honest, 4);
            server->stop();
        });
    }
}

// Handshakes that answer every Retry, so that their addresses are proven, and then never finish:
// from another address they fill every handshake place, from the honest client's own address they
// fill that address's places. Each newcomer takes the place of the oldest, so the flood never holds
// more places than there are, and the honest client gets in at its first attempt, however long the
// flood's handshakes would otherwise wait for their timeout.
TEST(HostilePeer, HandshakesAnsweringRetryLeaveRoomForAnHonestClient) {
    struct Case {
        const char* name;
        const char* flood_from;
        std::size_t max_handshakes;
        std::size_t max_handshakes_per_address;
        std::size_t places; // what the flood can fill
    };
    const Case cases[] = {
        {"another address fills every place", "127.0.0.2", 8, 1000, 8},
        {"the client's own address fills its places", "127.0.0.1", 1000, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_async(
            [&c](asio::any_io_executor ex) -> asio::awaitable<void> {
                WtServerConfig config = loopback_server_config();
                config.transport.retry_threshold = 0;
                config.transport.retry_threshold_per_address = 0;
                config.transport.max_handshakes = c.max_handshakes;
                config.transport.max_handshakes_per_address = c.max_handshakes_per_address;
                config.transport.handshake_timeout = std::chrono::seconds(120);
                auto sessions = std::make_shared<std::vector<WtSession>>();
                auto server = serve_first_streams(ex, sessions, config);
                CO_ASSERT(server.has_value());
                const asio::ip::udp::endpoint target(asio::ip::address_v4::loopback(), server->port());
                auto flood = std::make_shared<testing::HalfOpenFlood>(
                    ex, asio::ip::make_address_v4(c.flood_from), target, true);
                asio::co_spawn(
                    ex, [flood]() { return flood->answer_retries(); }, asio::detached);
                const std::size_t initials = 3 * c.places;
                EXPECT_EQ(flood->send(initials), initials);
                for (int i = 0; i < 2000 && (flood->retries_answered() < initials ||
                                             server->server().load().handshaking < c.places);
                     ++i) {
                    co_await pause(std::chrono::milliseconds(5));
                }
                EXPECT_EQ(flood->retries_answered(), initials);
                EXPECT_EQ(server->server().load().handshaking, c.places);

                WtClientConfig client_config;
                client_config.transport.handshake_timeout = std::chrono::seconds(10);
                auto client = WtClient::create(ex, client_config);
                CO_ASSERT(client.has_value());
                auto session = co_await client->connect(server->url());
                CO_ASSERT(session.has_value());
                auto stream = co_await session->open_bi();
                CO_ASSERT(stream.has_value());
                EXPECT_TRUE(co_await echo_once(*stream, "in at the first attempt"));
                EXPECT_LE(server->server().load().handshaking, c.places);
                session->close(0, "");
                flood->close();
                server->stop();
            },
            std::chrono::seconds(60));
    }
}

} // namespace
} // namespace quarvane::net
