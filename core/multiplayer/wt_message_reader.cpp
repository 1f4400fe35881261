/*
 * Reads one length-prefixed frame at a time: exactly eight length bytes, then the body in bounded
 * chunks, then a UTF-8 check. Failures while reading the length come back as Io, and failures
 * while reading the body come back as StreamRead.
 */
#include "core/multiplayer/wt_message_reader.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/base/utf8.h"

namespace quarvane::multiplayer {

namespace {

// Bytes asked of the stream per read of a body; the buffer never runs ahead of what arrived by
// more than this.
constexpr std::size_t kBodyChunk = 64 * 1024;

} // namespace

WtMessageReader::WtMessageReader(net::RecvStream stream, std::uint64_t max_frame)
    : stream_(std::move(stream)), max_frame_(max_frame) {}

asio::awaitable<std::expected<std::string, WtMessageReadError>> WtMessageReader::read_message() {
    using Error = WtMessageReadError;
    std::array<std::uint8_t, 8> length_bytes{};
    std::size_t have = 0;
    // read_some may return fewer bytes than asked, so the loop resumes at have until all eight are
    // in; zero bytes means the stream ended.
    while (have < length_bytes.size()) {
        auto n = co_await stream_.read_some(std::span(length_bytes).subspan(have));
        if (!n) co_return std::unexpected(Error{Error::Io{n.error()}});
        if (*n == 0)
            co_return std::unexpected(Error{Error::Io{net::make_error(net::NetErrorKind::UnexpectedEof)}});
        have += *n;
    }
    std::uint64_t length = 0;
    // Little-endian: byte i carries bits 8i to 8i+7, so bytes 00 01 00 00 00 00 00 00 give 256.
    for (std::size_t i = 0; i < length_bytes.size(); ++i)
        length |= std::uint64_t{length_bytes[i]} << (8 * i);
    if (length > max_frame_) {
        co_return std::unexpected(Error{Error::Io{net::make_error(
            net::NetErrorKind::FrameTooLarge,
            fmt::format("frame length {} exceeds the limit of {} bytes", length, max_frame_))}});
    }

    std::string body;
    const std::size_t total = static_cast<std::size_t>(length);
    while (body.size() < total) {
        const std::size_t old = body.size();
        // The buffer grows by at most kBodyChunk past what arrived, then is trimmed to the bytes
        // actually read, so a 200 KiB body takes at least four reads.
        body.resize(old + std::min(total - old, kBodyChunk));
        auto n = co_await stream_.read_some(
            {reinterpret_cast<std::uint8_t*>(body.data()) + old, body.size() - old});
        if (!n) co_return std::unexpected(Error{Error::StreamRead{n.error()}});
        if (*n == 0) {
            net::NetError early = net::make_error(net::NetErrorKind::FinishedEarly);
            // The error's code carries how many body bytes had arrived before the stream finished.
            early.code = old;
            co_return std::unexpected(Error{Error::StreamRead{early}});
        }
        body.resize(old + *n);
    }
    // The failing text goes back whole, along with the valid_up_to that the check reported.
    if (const auto bad = find_utf8_error(body)) {
        co_return std::unexpected(Error{Error::InvalidUtf8{std::move(body), bad->valid_up_to}});
    }
    co_return body;
}

} // namespace quarvane::multiplayer
