#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarvane::net {

// How a QUIC connection ended, as seen by this side.
enum class CloseKind {
    Local,            // this side closed it (close(), or every handle dropped)
    PeerApplication,  // the peer sent an application CONNECTION_CLOSE
    PeerTransport,    // the peer sent a transport CONNECTION_CLOSE
    IdleTimeout,      // nothing heard from the peer within the idle timeout
    HandshakeTimeout, // the handshake did not finish in time
    Failed,           // a protocol or TLS failure on this side, or the endpoint went away
};

struct CloseInfo {
    CloseKind kind = CloseKind::Local;
    // The QUIC error code on the wire (an HTTP/3 code for application closes).
    std::uint64_t code = 0;
    std::string reason;

    // The WebTransport application error code carried by an application close, when the wire
    // code lies in WebTransport's range of HTTP/3 codes.
    std::optional<std::uint32_t> webtransport_code() const;
};

std::string debug_string(const CloseInfo& info);

enum class NetErrorKind {
    Bind,             // the UDP socket could not be opened or bound
    Certificate,      // generating or loading a certificate or key failed
    Tls,              // TLS setup or handshake failed (including a refused certificate)
    InvalidUrl,       // the URL is not an https URL with a host
    Resolve,          // the host name could not be resolved
    Protocol,         // the peer broke HTTP/3 or WebTransport rules
    Refused,          // the WebTransport request was answered with a status other than 200
    ConnectionClosed, // the connection has ended; see `close`
    StreamReset,      // the peer reset the stream; `code` holds its error code
    StreamStopped,    // the peer asked us to stop sending; `code` holds its error code
    FinishedEarly,    // the stream finished before the requested bytes arrived; `code` holds the count
    Cancelled,        // the operation was cancelled by its caller
    StreamLimit,      // no further stream can be opened now
    UnexpectedEof,    // the stream ended inside a frame header
    WriteZero,        // the stream accepted no bytes
    FrameTooLarge,    // a frame's length field exceeds what the reader accepts
    Internal,         // the QUIC library reported an unexpected failure
    TimedOut,         // the caller's deadline for the operation passed
};

const char* kind_name(NetErrorKind kind);

struct NetError {
    NetErrorKind kind = NetErrorKind::Internal;
    std::string detail;
    std::optional<std::uint64_t> code;
    std::optional<CloseInfo> close;
};

// The debug form: the kind's name with its details in parentheses, e.g. StreamReset(code 0x10c).
std::string debug_string(const NetError& error);

NetError make_error(NetErrorKind kind, std::string detail = {});
NetError closed_error(const CloseInfo& info);

// WebTransport application error codes travel as HTTP/3 error codes in a reserved range.
std::uint64_t webtransport_code_to_http3(std::uint32_t code);
std::optional<std::uint32_t> http3_code_to_webtransport(std::uint64_t code);

} // namespace quarvane::net
