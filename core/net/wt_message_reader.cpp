#include "core/net/wt_message_reader.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/base/utf8.h"

namespace quarvane::net {

namespace {

// A body up to this size gets its one allocation as soon as its length is known: the frame limit
// bounds it, and pages not yet written cost nothing. Larger bodies (readers whose limit is above
// this) grow by doubling as bytes arrive, so a lying length cannot claim more than that ahead of
// the data.
constexpr std::size_t kReserveWhole = 64 * 1024 * 1024;
constexpr std::size_t kFirstStep = 64 * 1024;

// Lengthens `body` to `size` without clearing the new bytes: they are overwritten by the stream
// before anyone reads them. The callback returns the size asked for, not the one it is given: GCC
// 12's library passes the grown capacity there (twice the old one when that is larger), which would
// make a 16-byte body 30 bytes long.
void grow_uninitialized(std::string& body, std::size_t size) {
    body.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

} // namespace

WtMessageReader::WtMessageReader(RecvStream stream, std::uint64_t max_frame)
    : stream_(std::move(stream)), max_frame_(max_frame) {}

asio::awaitable<std::expected<std::string, WtMessageReadError>> WtMessageReader::read_message() {
    using Error = WtMessageReadError;
    std::array<std::uint8_t, 8> length_bytes{};
    std::size_t have = 0;
    while (have < length_bytes.size()) {
        auto n = co_await stream_.read_some(std::span(length_bytes).subspan(have));
        if (!n) co_return std::unexpected(Error{Error::Io{n.error()}});
        if (*n == 0) co_return std::unexpected(Error{Error::Io{make_error(NetErrorKind::UnexpectedEof)}});
        have += *n;
    }
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < length_bytes.size(); ++i)
        length |= std::uint64_t{length_bytes[i]} << (8 * i);
    if (length > max_frame_) {
        co_return std::unexpected(Error{Error::Io{
            make_error(NetErrorKind::FrameTooLarge,
                       fmt::format("frame length {} exceeds the limit of {} bytes", length, max_frame_))}});
    }

    std::string body;
    const std::size_t total = static_cast<std::size_t>(length);
    std::size_t done = 0;
    while (done < total) {
        if (done == body.size()) {
            const std::size_t step = total <= kReserveWhole ? total : std::max(kFirstStep, 2 * done);
            grow_uninitialized(body, std::min(total, step));
        }
        auto n = co_await stream_.read_some(
            {reinterpret_cast<std::uint8_t*>(body.data()) + done, body.size() - done});
        if (!n) co_return std::unexpected(Error{Error::StreamRead{n.error()}});
        if (*n == 0) {
            NetError early = make_error(NetErrorKind::FinishedEarly);
            early.code = done;
            co_return std::unexpected(Error{Error::StreamRead{early}});
        }
        done += *n;
    }
    if (const auto bad = find_utf8_error(body)) {
        co_return std::unexpected(Error{Error::InvalidUtf8{std::move(body), bad->valid_up_to}});
    }
    co_return body;
}

} // namespace quarvane::net
