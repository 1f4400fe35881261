#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "core/multiplayer/wt_message_errors.h"
#include "core/net/wt_session.h"

namespace quarvane::multiplayer {

// Frame limits. The format itself has none; each reader refuses lengths above its own.
inline constexpr std::uint64_t kHelloFrameLimit = 64 * 1024;             // server reading a hello
inline constexpr std::uint64_t kPlayerFrameLimit = 1024 * 1024;          // server reading a player
inline constexpr std::uint64_t kServerFrameLimit = 256 * 1024 * 1024;    // player reading the server
inline constexpr std::uint64_t kMatchmakingFrameLimit = 4 * 1024 * 1024; // matchmaking clients

// Reads frames (an 8-byte little-endian length, then that many bytes of UTF-8) from the receiving
// half of a stream. Used by one task at a time; keeps no bytes between reads.
class WtMessageReader {
public:
    WtMessageReader(net::RecvStream stream, std::uint64_t max_frame);

    // The next frame's text. A length above the limit fails with Io(FrameTooLarge) before any of
    // the body is read. A body of up to 64 MiB is allocated once, when its length is known; a larger
    // one grows as bytes arrive.
    asio::awaitable<std::expected<std::string, WtMessageReadError>> read_message();

    void set_max_frame(std::uint64_t max_frame) { max_frame_ = max_frame; }
    std::uint64_t max_frame() const { return max_frame_; }

private:
    net::RecvStream stream_;
    std::uint64_t max_frame_;
};

} // namespace quarvane::multiplayer
