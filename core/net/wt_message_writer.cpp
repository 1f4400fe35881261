/*
 * Frames text onto a send stream shared by every copy of the writer: each write holds the shared
 * async mutex while it sends an 8-byte little-endian length and then the body, so frames from
 * different copies never interleave.
 */
#include "core/net/wt_message_writer.h"

#include <array>

namespace quarvane::net {

WtMessageWriter::WtMessageWriter(SendStream stream) : shared_(std::make_shared<Shared>(std::move(stream))) {}

asio::awaitable<std::expected<void, WtMessageWriteError>>
WtMessageWriter::write_message(std::string_view text) const {
    using Error = WtMessageWriteError;
    // The local copy keeps the stream and mutex alive across the suspensions below, even if this
    // writer is destroyed mid-write.
    auto shared = shared_;
    auto guard = co_await shared->mutex.lock();
    if (!guard) co_return std::unexpected(Error{Error::Io{make_error(NetErrorKind::Cancelled)}});

    std::array<std::uint8_t, 8> length{};
    const std::uint64_t size = text.size();
    for (std::size_t i = 0; i < length.size(); ++i)
        length[i] = static_cast<std::uint8_t>(size >> (8 * i));
    std::size_t written = 0;
    while (written < length.size()) {
        auto n = co_await shared->stream.write_some(std::span<const std::uint8_t>(length).subspan(written));
        if (!n) co_return std::unexpected(Error{Error::Io{n.error()}});
        if (*n == 0) co_return std::unexpected(Error{Error::Io{make_error(NetErrorKind::WriteZero)}});
        written += *n;
    }
    if (!text.empty()) {
        auto body = co_await shared->stream.write_all(
            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        if (!body) co_return std::unexpected(Error{Error::StreamWrite{body.error()}});
    }
    co_return std::expected<void, WtMessageWriteError>{};
}

} // namespace quarvane::net
