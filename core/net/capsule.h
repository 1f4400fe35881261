#pragma once

// Capsules on a WebTransport session's CONNECT stream: the payload of the HTTP/3 DATA frames there
// is a sequence of capsules (type, length, value). Only the session-close capsule means anything to
// us; others are skipped without being kept.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/net_error.h"

namespace quarvane::net::h3 {

inline constexpr std::uint64_t kCloseSessionCapsule = 0x2843;
// The longest close reason, in bytes.
inline constexpr std::size_t kMaxCloseReason = 1024;

struct SessionClose {
    std::uint32_t code = 0;
    std::string reason;
};

// `reason` cut to at most kMaxCloseReason bytes, at the last whole UTF-8 character that fits.
std::string_view clip_close_reason(std::string_view reason);

// One DATA frame holding the session-close capsule, with the reason clipped.
std::vector<std::uint8_t> close_session_frame(std::uint32_t code, std::string_view reason);

// Takes the DATA payload of a CONNECT stream piece by piece. Holds at most one close capsule's
// bytes; a malformed or oversized capsule, or anything after the close capsule, is an error.
class CapsuleReader {
public:
    std::expected<void, NetError> feed(std::span<const std::uint8_t> bytes);
    // Between capsules: the stream may end here without cutting one short.
    bool at_boundary() const { return pending_.empty() && skip_ == 0; }
    const std::optional<SessionClose>& close() const { return close_; }

private:
    std::vector<std::uint8_t> pending_; // the current capsule's header, then a close capsule's value
    std::uint64_t skip_ = 0;            // value bytes of an ignored capsule still to drop
    std::optional<SessionClose> close_;
};

} // namespace quarvane::net::h3
