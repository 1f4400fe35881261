/*
 * Turns connection closes and network errors into one-line debug text, builds NetError values, and
 * maps WebTransport application codes to and from HTTP/3 wire codes. The NetError form nests the
 * CloseInfo form when a close is attached, and passes reasons and details through debug_quoted
 * rather than printing them raw.
 */
#include "core/net/net_error.h"

#include "core/base/json/error.h"

#include <fmt/format.h>

namespace quarvane::net {

namespace {

constexpr std::uint64_t kWebTransportFirst = 0x52e4a40fa8db;
constexpr std::uint64_t kWebTransportLast = 0x52e5ac983162;

// A value outside the enumerators falls through the switch to "Unknown".
const char* close_kind_name(CloseKind kind) {
    switch (kind) {
    case CloseKind::Local:
        return "Local";
    case CloseKind::PeerApplication:
        return "PeerApplication";
    case CloseKind::PeerTransport:
        return "PeerTransport";
    case CloseKind::IdleTimeout:
        return "IdleTimeout";
    case CloseKind::HandshakeTimeout:
        return "HandshakeTimeout";
    case CloseKind::Failed:
        return "Failed";
    }
    return "Unknown";
}

} // namespace

// Adds one extra step for every 30 codes, so the mapped values skip every 31st slot. For example,
// code 29 lands at kWebTransportFirst + 29, and code 30 lands at kWebTransportFirst + 31.
std::uint64_t webtransport_code_to_http3(std::uint32_t code) {
    return kWebTransportFirst + code + code / 0x1e;
}

std::optional<std::uint32_t> http3_code_to_webtransport(std::uint64_t code) {
    if (code < kWebTransportFirst || code > kWebTransportLast) return std::nullopt;
    // Every 31st value of the range is a reserved (GREASE) code point and maps to nothing.
    if ((code - 0x21) % 0x1f == 0) return std::nullopt;
    // Undoes the skip: an offset of 31 gives 31 - 1 = 30, the inverse of the example above.
    const std::uint64_t shifted = code - kWebTransportFirst;
    return static_cast<std::uint32_t>(shifted - shifted / 0x1f);
}

std::optional<std::uint32_t> CloseInfo::webtransport_code() const {
    // Only local and peer application closes carry an application code; transport closes, timeouts
    // and failures give none.
    if (kind != CloseKind::PeerApplication && kind != CloseKind::Local) return std::nullopt;
    return http3_code_to_webtransport(code);
}

std::string debug_string(const CloseInfo& info) {
    // Zero prints as 0x0, e.g. Local { code: 0x0, reason: "..." }.
    return fmt::format("{} {{ code: {:#x}, reason: {} }}", close_kind_name(info.kind), info.code,
                       json::msg::debug_quoted(info.reason));
}

const char* kind_name(NetErrorKind kind) {
    switch (kind) {
    case NetErrorKind::Bind:
        return "Bind";
    case NetErrorKind::Certificate:
        return "Certificate";
    case NetErrorKind::Tls:
        return "Tls";
    case NetErrorKind::InvalidUrl:
        return "InvalidUrl";
    case NetErrorKind::Resolve:
        return "Resolve";
    case NetErrorKind::Protocol:
        return "Protocol";
    case NetErrorKind::Refused:
        return "Refused";
    case NetErrorKind::ConnectionClosed:
        return "ConnectionClosed";
    case NetErrorKind::StreamReset:
        return "StreamReset";
    case NetErrorKind::StreamStopped:
        return "StreamStopped";
    case NetErrorKind::FinishedEarly:
        return "FinishedEarly";
    case NetErrorKind::Cancelled:
        return "Cancelled";
    case NetErrorKind::StreamLimit:
        return "StreamLimit";
    case NetErrorKind::UnexpectedEof:
        return "UnexpectedEof";
    case NetErrorKind::WriteZero:
        return "WriteZero";
    case NetErrorKind::FrameTooLarge:
        return "FrameTooLarge";
    case NetErrorKind::TimedOut:
        return "TimedOut";
    case NetErrorKind::Internal:
        return "Internal";
    }
    return "Unknown";
}

// Joins the close, the code and the detail, in that order and each only when present, with ", ".
std::string debug_string(const NetError& error) {
    std::string inner;
    if (error.close) inner = debug_string(*error.close);
    if (error.code) {
        if (!inner.empty()) inner += ", ";
        inner += fmt::format("code: {:#x}", *error.code);
    }
    if (!error.detail.empty()) {
        if (!inner.empty()) inner += ", ";
        inner += json::msg::debug_quoted(error.detail);
    }
    // With none of the three, the kind's name stands alone, without parentheses.
    if (inner.empty()) return kind_name(error.kind);
    return fmt::format("{}({})", kind_name(error.kind), inner);
}

// Leaves code and close unset.
NetError make_error(NetErrorKind kind, std::string detail) {
    NetError error;
    error.kind = kind;
    error.detail = std::move(detail);
    return error;
}

// Leaves detail empty and code unset; the close's own code lives inside `close`.
NetError closed_error(const CloseInfo& info) {
    NetError error;
    error.kind = NetErrorKind::ConnectionClosed;
    error.close = info;
    return error;
}

} // namespace quarvane::net
