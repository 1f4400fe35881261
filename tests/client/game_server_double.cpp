/*
 * Runs a scripted WebTransport server on its own `io_context` thread and records what happens on
 * it for tests. Each accepted session goes through `serve_session`: it records the session in the
 * shared `State`, starts a close watcher, accepts one bidirectional stream and passes the stream's
 * sending half to `write_stream` through a channel. Every received frame is appended to `State`;
 * after the first one, the script's frames are queued. Test threads read `State` under its mutex
 * and block on its condition variable, which is notified on each change. `send` and
 * `close_session` reach the server's thread through the stored sender or a post to `io_`.
 */
#include "tests/client/game_server_double.h"

#include <array>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "core/base/async_recv.h"
#include "core/base/channel.h"
#include "core/net/wt_message_reader.h"

namespace quarvane::client::testing {

namespace {

// One item for the stream's writer: a frame, or the end of the server's side.
struct Outgoing {
    // The frame's bytes; ignored by the writer when `finish` is set.
    std::string frame;
    bool finish = false;
};

} // namespace

// Shared through `shared_ptr` by the test threads and the server's coroutines. Every field is read
// and written under `mutex`, and each change a waiter can watch for notifies `changed`.
struct GameServerDouble::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> frames;
    // Counts every session started and is never decremented.
    std::size_t sessions = 0;
    // Reset when a new session starts, so it only ever describes the latest session.
    std::optional<net::CloseInfo> close;
    // The current session and stream; the session is used on the server's thread only.
    std::optional<net::WtSession> session;
    // Empty until a stream is accepted; each later session's stream replaces it.
    std::optional<Sender<Outgoing>> outgoing;
};

namespace {

using State = GameServerDouble::State;

// The only writer of a stream, so that frames never interleave.
asio::awaitable<void> write_stream(net::SendStream stream, Receiver<Outgoing> items) {
    // Ends when the channel yields nothing, on a finish item, or on the first failed write; any
    // items still queued are then left unsent.
    for (;;) {
        auto item = co_await items.async_recv();
        if (!item) co_return;
        if (item->finish) {
            stream.finish();
            co_return;
        }
        // An 8-byte little-endian length prefix: a 300-byte frame (0x12C) gives 2C 01 00 00 00 00
        // 00 00, followed by the body.
        std::array<std::uint8_t, 8> length{};
        const std::uint64_t size = item->frame.size();
        for (int i = 0; i < 8; ++i)
            length[i] = static_cast<std::uint8_t>(size >> (8 * i));
        if (!co_await stream.write_all(length)) co_return;
        const auto* body = reinterpret_cast<const std::uint8_t*>(item->frame.data());
        if (!co_await stream.write_all({body, item->frame.size()})) co_return;
    }
}

// Waits for the session to end, then stores its `CloseInfo` and wakes `wait_closed`.
asio::awaitable<void> watch_close(std::shared_ptr<State> state, net::WtSession session) {
    const net::CloseInfo info = co_await session.closed();
    std::lock_guard lock(state->mutex);
    state->close = info;
    state->changed.notify_all();
}

asio::awaitable<void> serve_session(std::shared_ptr<State> state, GameServerScript script,
                                    net::WtSession session) {
    // Captured so the helper coroutines run on the same executor, that is, on the server's thread.
    const auto executor = co_await asio::this_coro::executor;
    {
        // Counting the session, storing it and clearing the last close all happen under one lock,
        // so a waiter never sees a new session count alongside an old close.
        std::lock_guard lock(state->mutex);
        ++state->sessions;
        state->session = session;
        state->close.reset();
        state->changed.notify_all();
    }
    // Started before `accept_bi`, so the close is still recorded when no stream is ever granted.
    asio::co_spawn(executor, watch_close(state, session), asio::detached);
    auto stream = co_await session.accept_bi();
    // Returns without waiting for the close; `watch_close` still records it.
    if (!stream) co_return;
    auto [out_tx, out_rx] = make_channel<Outgoing>();
    {
        std::lock_guard lock(state->mutex);
        // Published only now, so `send` calls made before the stream exists are dropped.
        state->outgoing = out_tx;
    }
    asio::co_spawn(executor, write_stream(std::move(stream->send), std::move(out_rx)), asio::detached);

    net::WtMessageReader reader(std::move(stream->recv), 1 << 20);
    bool first = true;
    for (;;) {
        auto frame = co_await reader.read_message();
        if (!frame) break;
        {
            std::lock_guard lock(state->mutex);
            state->frames.push_back(*frame);
            state->changed.notify_all();
        }
        // The script runs once per session, on its first frame (the hello); later frames are only
        // logged.
        if (first) {
            first = false;
            for (auto& text : script.after_hello)
                (void)out_tx.send(Outgoing{std::move(text)});
            // Queued behind the script's frames, so the writer finishes the stream only after
            // writing all of them.
            if (script.finish_after_script) (void)out_tx.send(Outgoing{{}, true});
        }
    }
    // Keeps the session handle alive until the peer or `close_session` ends it.
    co_await session.closed();
}

} // namespace

GameServerDouble::GameServerDouble(GameServerScript script)
    : work_(io_.get_executor()), state_(std::make_shared<State>()) {
    net::WtServerConfig config = net::testing::loopback_server_config();
    config.transport.peer_bidi_streams = script.peer_bidi_streams;
    auto server = net::testing::LoopbackServer::start(
        io_.get_executor(),
        [state = state_, script](net::WtSession session) {
            return serve_session(state, script, std::move(session));
        },
        std::move(config));
    // Throws before the thread exists, so the constructor leaves nothing to join.
    if (!server) throw std::runtime_error("game server double: " + net::debug_string(server.error()));
    port_ = server->port();
    server_ = std::make_unique<net::testing::LoopbackServer>(std::move(*server));
    // Started last, once `server_` and `port_` are set.
    thread_ = std::thread([this] { io_.run(); });
}

GameServerDouble::~GameServerDouble() {
    asio::post(io_, [this] { server_->stop(); });
    io_.stop();
    thread_.join();
}

std::vector<std::string> GameServerDouble::frames() const {
    std::lock_guard lock(state_->mutex);
    return state_->frames;
}

bool GameServerDouble::wait_for_frames(const std::function<bool(const std::vector<std::string>&)>& done,
                                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The predicate is checked first and after every wake-up; the result is false only if the
    // timeout passes with it still false.
    return state_->changed.wait_for(lock, timeout, [&] { return done(state_->frames); });
}

std::size_t GameServerDouble::sessions() const {
    std::lock_guard lock(state_->mutex);
    return state_->sessions;
}

bool GameServerDouble::wait_for_sessions(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // Uses `>=`, so the wait also succeeds if more sessions have started than asked for.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->sessions >= count; });
}

std::optional<net::CloseInfo> GameServerDouble::close_info() const {
    std::lock_guard lock(state_->mutex);
    return state_->close;
}

bool GameServerDouble::wait_closed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->close.has_value(); });
}

void GameServerDouble::send(std::string frame) {
    std::lock_guard lock(state_->mutex);
    // Silently drops the frame while no stream has been accepted.
    if (state_->outgoing) (void)state_->outgoing->send(Outgoing{std::move(frame)});
}

void GameServerDouble::close_session(std::uint32_t code) {
    // Runs on the server's thread, where the session is used; the session is copied under the
    // mutex, and `close` is called after the lock is released.
    asio::post(io_, [state = state_, code] {
        std::optional<net::WtSession> session;
        {
            std::lock_guard lock(state->mutex);
            session = state->session;
        }
        if (session) session->close(code, "");
    });
}

} // namespace quarvane::client::testing
