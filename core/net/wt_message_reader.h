#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "core/net/wt_message_errors.h"
#include "core/net/wt_session.h"

namespace quarvane::net {

// Reads frames (an 8-byte little-endian length, then that many bytes of UTF-8) from the receiving
// half of a stream. Used by one task at a time; keeps no bytes between reads.
class WtMessageReader {
public:
    WtMessageReader(RecvStream stream, std::uint64_t max_frame);

    // The next frame's text. A length above the limit fails with Io(FrameTooLarge) before any of
    // the body is read. A body of up to 64 MiB is allocated once, when its length is known; a larger
    // one grows as bytes arrive.
    asio::awaitable<std::expected<std::string, WtMessageReadError>> read_message();

    void set_max_frame(std::uint64_t max_frame) { max_frame_ = max_frame; }
    std::uint64_t max_frame() const { return max_frame_; }
    const RecvStream& stream() const { return stream_; }

private:
    RecvStream stream_;
    std::uint64_t max_frame_;
};

} // namespace quarvane::net
