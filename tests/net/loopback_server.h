#pragma once

// A WebTransport server on loopback for tests and benchmarks: an ephemeral port, a handler run on
// every session, its port and certificate hash, and a stop. Free of GoogleTest, so that the
// benchmarks use it too.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include "core/net/certificate.h"
#include "core/net/wt_server.h"
#include "core/net/wt_session.h"

namespace quarvane::net::testing {

// An ephemeral port on every loopback address, IPv4 and IPv6.
inline WtServerConfig loopback_server_config() {
    WtServerConfig config;
    config.address = asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0);
    return config;
}

// Runs once for every session the server answers; the session ends when the handler and every
// other holder of it let go.
using SessionHandler = std::function<asio::awaitable<void>(WtSession)>;

// Echoes the session's first stream until the peer finishes it, finishes its own side, then waits
// for the session to close.
inline asio::awaitable<void> echo_first_stream(WtSession session) {
    auto stream = co_await session.accept_bi();
    if (!stream) co_return;
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        auto n = co_await stream->recv.read_some(buffer);
        if (!n || *n == 0) break;
        if (!co_await stream->send.write_all({buffer.data(), *n})) break;
    }
    stream->send.finish();
    co_await session.closed();
}

// A server that answers every request with a session and runs the handler on it, on the executor it
// was started on. Stopping it, or letting it go, stops taking requests; sessions already running
// keep their handlers.
class LoopbackServer {
public:
    // Out of line: inlined into a caller, GCC 12 at -O3 takes the config's empty certificate for
    // uninitialised (-Wmaybe-uninitialized).
    [[gnu::noinline]] static std::expected<LoopbackServer, NetError>
    start(const asio::any_io_executor& executor, SessionHandler handler,
          WtServerConfig config = loopback_server_config()) {
        auto server = WtServer::bind(executor, std::move(config));
        if (!server) return std::unexpected(server.error());
        auto shared = std::make_shared<SessionHandler>(std::move(handler));
        asio::co_spawn(executor, serve(*server, std::move(shared)), asio::detached);
        return LoopbackServer(std::move(*server));
    }

    LoopbackServer(LoopbackServer&&) noexcept = default;
    LoopbackServer& operator=(LoopbackServer&&) = delete;
    ~LoopbackServer() { stop(); }

    std::uint16_t port() const { return server_->local_port(); }
    std::string url(std::string_view host = "127.0.0.1") const {
        return "https://" + std::string(host) + ":" + std::to_string(port());
    }
    CertificateHash certificate_sha256() const { return server_->certificate_sha256(); }
    WtServer& server() { return *server_; }
    void stop() {
        if (server_) server_->stop_accepting();
    }

private:
    explicit LoopbackServer(WtServer server) : server_(std::make_unique<WtServer>(std::move(server))) {}

    static asio::awaitable<void> serve(WtServer server, std::shared_ptr<SessionHandler> handler) {
        const auto executor = co_await asio::this_coro::executor;
        while (auto request = co_await server.next_request()) {
            auto session = request->answer(200);
            if (session) asio::co_spawn(executor, run(handler, std::move(*session)), asio::detached);
        }
    }

    // Each session's coroutine keeps the handler (and what it captured) for as long as it runs.
    static asio::awaitable<void> run(std::shared_ptr<SessionHandler> handler, WtSession session) {
        co_await (*handler)(std::move(session));
    }

    std::unique_ptr<WtServer> server_;
};

// The same server on a thread and io_context of its own, for a client that must not share its
// thread. Stopping it (or letting it go) ends the thread.
class LoopbackServerThread {
public:
    static std::expected<std::unique_ptr<LoopbackServerThread>, NetError>
    start(SessionHandler handler, WtServerConfig config = loopback_server_config()) {
        auto rig = std::unique_ptr<LoopbackServerThread>(new LoopbackServerThread());
        auto server = LoopbackServer::start(rig->io_.get_executor(), std::move(handler), std::move(config));
        if (!server) return std::unexpected(server.error());
        rig->port_ = server->port();
        rig->hash_ = server->certificate_sha256();
        rig->server_ = std::make_unique<LoopbackServer>(std::move(*server));
        rig->thread_ = std::thread([raw = rig.get()] { raw->io_.run(); });
        return rig;
    }

    LoopbackServerThread(const LoopbackServerThread&) = delete;
    LoopbackServerThread& operator=(const LoopbackServerThread&) = delete;
    ~LoopbackServerThread() { stop(); }

    std::uint16_t port() const { return port_; }
    std::string url(std::string_view host = "127.0.0.1") const {
        return "https://" + std::string(host) + ":" + std::to_string(port_);
    }
    CertificateHash certificate_sha256() const { return hash_; }
    // Sessions still open are abandoned with the thread.
    void stop() {
        if (!thread_.joinable()) return;
        io_.stop();
        thread_.join();
    }

private:
    LoopbackServerThread() : guard_(io_.get_executor()) {}

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::unique_ptr<LoopbackServer> server_;
    std::uint16_t port_ = 0;
    CertificateHash hash_{};
    std::thread thread_;
};

} // namespace quarvane::net::testing
