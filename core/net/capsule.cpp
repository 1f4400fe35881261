/*
 * Builds and parses session-close capsules on a WebTransport CONNECT stream. close_session_frame
 * writes one capsule inside a DATA frame. CapsuleReader::feed consumes payload across calls: it
 * skips other capsule types by count and gathers a close capsule in pending_ until its code and
 * reason can be read.
 */
#include "core/net/capsule.h"

#include <algorithm>

#include "core/base/utf8.h"
#include "core/net/h3.h"
#include "core/net/varint.h"

namespace quarvane::net::h3 {

namespace {

NetError malformed(std::string detail) {
    return make_error(NetErrorKind::Protocol, std::move(detail));
}

} // namespace

std::string_view clip_close_reason(std::string_view reason) {
    if (reason.size() <= kMaxCloseReason) return reason;
    // Example: for a 1025-byte reason whose byte 1024 continues a two-byte character that starts
    // at 1023, end steps back to 1023 and the cut keeps 1023 bytes.
    std::size_t end = kMaxCloseReason;
    // Back off continuation bytes so that the cut falls between characters.
    while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xc0) == 0x80)
        --end;
    return reason.substr(0, end);
}

std::vector<std::uint8_t> close_session_frame(std::uint32_t code, std::string_view reason) {
    reason = clip_close_reason(reason);
    std::vector<std::uint8_t> capsule;
    append_varint(capsule, kCloseSessionCapsule);
    // The length counts the four code bytes plus the clipped reason.
    append_varint(capsule, 4 + reason.size());
    // The code is written most significant byte first, as feed reads it back.
    for (int shift = 24; shift >= 0; shift -= 8)
        capsule.push_back(static_cast<std::uint8_t>(code >> shift));
    capsule.insert(capsule.end(), reason.begin(), reason.end());
    std::vector<std::uint8_t> frame;
    append_frame(frame, kDataFrame, capsule);
    return frame;
}

std::expected<void, NetError> CapsuleReader::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (close_) return std::unexpected(malformed("data after the session-close capsule"));
        if (skip_ > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, bytes.size()));
            skip_ -= n;
            bytes = bytes.subspan(n);
            continue;
        }
        // Each pass first tries to decode type and length from the bytes gathered so far; only
        // when both decode is the capsule's value handled.
        const auto type = decode_varint(pending_);
        const auto length = type ? decode_varint(std::span(pending_).subspan(type->length)) : std::nullopt;
        if (!length) {
            // The header is at most 16 bytes: take it a byte at a time.
            pending_.push_back(bytes.front());
            bytes = bytes.subspan(1);
            continue;
        }
        const std::size_t header = type->length + length->length;
        if (type->value != kCloseSessionCapsule) {
            // The value bytes of other capsule types are dropped over this call and later ones; a
            // zero length skips nothing and moves straight to the next header.
            skip_ = length->value;
            pending_.clear();
            continue;
        }
        if (length->value < 4) return std::unexpected(malformed("session-close capsule too short"));
        if (length->value > 4 + kMaxCloseReason)
            return std::unexpected(malformed("session-close reason longer than 1024 bytes"));
        const std::size_t total = header + static_cast<std::size_t>(length->value);
        // Copies only up to the end of this capsule; any bytes left in the input reach the close_
        // check on the next pass and fail there.
        const std::size_t n = std::min(total - pending_.size(), bytes.size());
        pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        if (pending_.size() < total) continue;
        SessionClose close;
        // Reads the four code bytes back in big-endian order, matching close_session_frame.
        for (std::size_t i = 0; i < 4; ++i)
            close.code = (close.code << 8) | pending_[header + i];
        close.reason.assign(pending_.begin() + static_cast<std::ptrdiff_t>(header + 4), pending_.end());
        if (!is_valid_utf8(close.reason))
            return std::unexpected(malformed("session-close reason is not UTF-8"));
        close_ = std::move(close);
        pending_.clear();
        // The buffer is released once the close is stored, since nothing may follow it.
        pending_.shrink_to_fit();
    }
    return {};
}

} // namespace quarvane::net::h3
