#pragma once

// A scripted game server on loopback for the client's tests and benchmarks: a WebTransport server with
// a fresh self-signed certificate on a thread of its own. It takes the one stream a player opens,
// logs every frame it receives, sends what the script says once the hello is in, can finish its side
// or close the session, and records how the session ended.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "core/net/net_error.h"
#include "core/net/wt_server.h"
#include "tests/net/loopback_server.h"

namespace quarvane::client::testing {

struct GameServerScript {
    // Sent in order once the hello has arrived.
    std::vector<std::string> after_hello;
    // Then the server finishes its side of the stream (the player reads an unexpected end).
    bool finish_after_script = false;
    // Streams the player may open at once; 1 leaves room for the session's CONNECT stream only, so
    // the player's stream is never granted.
    std::uint64_t peer_bidi_streams = 16;
};

class GameServerDouble {
public:
    explicit GameServerDouble(GameServerScript script = {});
    ~GameServerDouble();
    GameServerDouble(const GameServerDouble&) = delete;
    GameServerDouble& operator=(const GameServerDouble&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }

    // Frames received from the player, the hello first, in arrival order.
    std::vector<std::string> frames() const;
    bool wait_for_frames(const std::function<bool(const std::vector<std::string>&)>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Sessions answered so far.
    std::size_t sessions() const;
    bool wait_for_sessions(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // How the last session ended, once it has.
    std::optional<net::CloseInfo> close_info() const;
    bool wait_closed(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Sends a frame on the current stream, behind the frames already sent.
    void send(std::string frame);
    // Closes the current session with a WebTransport code.
    void close_session(std::uint32_t code);

    struct State;

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::shared_ptr<State> state_;
    std::unique_ptr<net::testing::LoopbackServer> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace quarvane::client::testing
