/*
 * Starts a loopback server whose sessions echo their streams, then checks that a client gets its
 * own bytes back when it connects by IPv4 address, IPv6 address and host name. The server side
 * runs `echo_session`, which accepts bidirectional streams and hands each to `echo_stream`, which
 * writes back whatever it reads.
 */
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "core/net/wt_client.h"
#include "core/net/wt_server.h"
#include "tests/net/test_support.h"

namespace quarvane::net {
namespace {

using testing::run_async;

// Echoes every byte of every stream of every session until the peer finishes the stream.
asio::awaitable<void> echo_stream(BiStream stream) {
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        auto n = co_await stream.recv.read_some(buffer);
        // A failed read or a zero-byte read ends the echo.
        if (!n || *n == 0) break;
        if (!co_await stream.send.write_all({buffer.data(), *n})) break;
    }
    // Reached on every exit from the loop, so the peer sees the stream end even after a failed
    // write.
    stream.send.finish();
}

asio::awaitable<void> echo_session(WtSession session) {
    for (;;) {
        auto stream = co_await session.accept_bi();
        if (!stream) co_return;
        const auto ex = co_await asio::this_coro::executor;
        // Spawned detached so the loop goes back to accepting and several streams of one session
        // echo at once.
        asio::co_spawn(ex, echo_stream(std::move(*stream)), asio::detached);
    }
}

TEST(WtSession, EchoOverIpv4AndIpv6Loopback) {
    run_async([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = testing::LoopbackServer::start(ex, echo_session);
        CO_ASSERT(server.has_value());
        const auto port = server->port();
        // A new client for each host, all against the same server and port.
        for (const std::string host : {"127.0.0.1", "[::1]", "localhost"}) {
            auto client = WtClient::create(ex, {});
            CO_ASSERT(client.has_value());
            auto session = co_await client->connect("https://" + host + ":" + std::to_string(port) + "/game");
            CO_ASSERT(session.has_value());
            auto stream = co_await session->open_bi();
            CO_ASSERT(stream.has_value());
            const std::string text = "hello over " + host;
            CO_ASSERT(co_await stream->send.write_all(
                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
            std::string back(text.size(), '\0');
            // Waits for as many bytes as were sent, since the echo may come back in several
            // pieces.
            auto read =
                co_await stream->recv.read_exact({reinterpret_cast<std::uint8_t*>(back.data()), back.size()});
            CO_ASSERT(read.has_value());
            EXPECT_EQ(back, text);
            session->close(0, "");
        }
        server->stop();
    });
}

} // namespace
} // namespace quarvane::net
