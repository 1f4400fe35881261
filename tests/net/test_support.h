/*
 * Helpers for the network tests. run_async drives one coroutine on its own io_context until it
 * finishes or a wall-clock limit passes, then rethrows anything the coroutine threw. CO_ASSERT
 * records a failure and ends a coroutine with co_return. make_session_pair must run inside such a
 * coroutine, because it co_awaits its executor. It builds a bound server, a connected client and
 * one bidirectional stream seen from both ends, and hands them back together in a SessionPair.
 */
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <type_traits>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace quarvane::net::testing {

// Runs `body` on a fresh io_context until it finishes, failing the test after `limit`.
template <typename Body>
void run_async(Body body, std::chrono::seconds limit = std::chrono::seconds(20)) {
    asio::io_context io;
    bool done = false;
    std::exception_ptr failure;
    // co_spawn's completion handler runs once the body returns or throws, and records which. The
    // loop below polls done instead of running the context dry, because detached tasks the body
    // started may keep it busy after the body ends.
    auto finished = [&](std::exception_ptr e) {
        done = true;
        failure = e;
    };
    // A body that accepts an executor gets this context's executor, wrapped as any_io_executor;
    // any other body is called with no arguments.
    if constexpr (std::is_invocable_v<Body&, asio::any_io_executor>) {
        asio::co_spawn(io, body(asio::any_io_executor(io.get_executor())), finished);
    } else {
        asio::co_spawn(io, body(), finished);
    }
    // Slices of 50 ms let the loop check done and the clock between them, so with the default 20 s
    // limit the body gets roughly 400 slices.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        io.run_for(std::chrono::milliseconds(50));
        // run_for leaves the context stopped when it runs out of work; without restart the next
        // run_for would return at once and the loop would spin until the deadline.
        if (io.stopped()) io.restart();
    }
    ASSERT_TRUE(done) << "test body did not finish in time";
    if (failure) std::rethrow_exception(failure);
}

} // namespace quarvane::net::testing

// gtest's ASSERT_* return from the function, which a coroutine cannot do.
#define CO_ASSERT(condition)                                                                                 \
    if (!(condition)) {                                                                                      \
        ADD_FAILURE() << "assertion failed: " #condition;                                                    \
        co_return;                                                                                           \
    }

#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/net/wt_client.h"
#include "core/net/wt_server.h"
#include "tests/net/loopback_server.h"

namespace quarvane::net::testing {

// Both ends of one session and of its first bidirectional stream.
struct SessionPair {
    std::optional<WtServer> server;
    std::optional<WtClient> client;
    std::optional<WtSession> server_session;
    std::optional<WtSession> client_session;
    BiStream server_stream;
    BiStream client_stream;
};

// Binds a server, connects a client to `port_override` (or the server's port), and opens one
// stream. Returns nothing (and records a failure) when any step fails.
inline asio::awaitable<std::optional<SessionPair>>
make_session_pair(WtServerConfig server_config = loopback_server_config(), WtClientConfig client_config = {},
                  std::optional<std::uint16_t> port_override = std::nullopt) {
    auto ex = co_await asio::this_coro::executor;
    SessionPair pair;
    auto server = WtServer::bind(ex, std::move(server_config));
    if (!server) {
        ADD_FAILURE() << "bind: " << debug_string(server.error());
        co_return std::nullopt;
    }
    pair.server.emplace(std::move(*server));
    auto client = WtClient::create(ex, std::move(client_config));
    if (!client) {
        ADD_FAILURE() << "client: " << debug_string(client.error());
        co_return std::nullopt;
    }
    pair.client.emplace(std::move(*client));
    std::optional<WtSession> server_session;
    std::optional<BiStream> server_stream;
    bool server_done = false;
    // The server side runs as a detached task so it can answer while this coroutine connects; it
    // captures this frame's locals by reference and reports through server_done.
    asio::co_spawn(
        ex,
        [&]() -> asio::awaitable<void> {
            auto request = co_await pair.server->next_request();
            if (request) {
                // Answering 200 accepts the session; the first bidirectional stream is awaited on
                // it before the session is moved out.
                auto session = request->answer(200);
                if (session) {
                    auto stream = co_await session->accept_bi();
                    if (stream) server_stream = std::move(*stream);
                    server_session = std::move(*session);
                }
            }
            // Set on every path, including a refused request or answer, so the poll below stops
            // early and then finds the optionals empty.
            server_done = true;
        },
        asio::detached);
    const std::uint16_t port = port_override.value_or(pair.server->local_port());
    auto session = co_await pair.client->connect("https://127.0.0.1:" + std::to_string(port) + "/");
    if (!session) {
        ADD_FAILURE() << "connect: " << debug_string(session.error());
        co_return std::nullopt;
    }
    auto stream = co_await session->open_bi();
    if (!stream) {
        ADD_FAILURE() << "open_bi: " << debug_string(stream.error());
        co_return std::nullopt;
    }
    // The server sees the stream once its opening signal arrives.
    asio::steady_timer tick(ex);
    // Up to 1000 waits of 5 ms give the server about 5 seconds to accept the session and its
    // stream.
    for (int i = 0; i < 1000 && !server_done; ++i) {
        tick.expires_after(std::chrono::milliseconds(5));
        co_await tick.async_wait(asio::use_awaitable);
    }
    if (!server_stream || !server_session) {
        ADD_FAILURE() << "server did not get the session and its stream";
        co_return std::nullopt;
    }
    // Moved in only after every step has succeeded, so a returned pair has all four optionals
    // engaged.
    pair.client_session = std::move(*session);
    pair.client_stream = std::move(*stream);
    pair.server_session = std::move(*server_session);
    pair.server_stream = std::move(*server_stream);
    co_return pair;
}

} // namespace quarvane::net::testing
