#pragma once

// A WebTransport session and the two halves of its bidirectional streams.
//
// Everything here lives on the executor of the endpoint that made it: use a session, its streams
// and their coroutines from the one thread that runs that io_context.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "core/net/net_error.h"

namespace quarvane::net {

namespace detail {
class Connection;
struct StreamState;
class SessionAnchor;
class EndpointAnchor;
} // namespace detail

class WtSession;

namespace detail {
// The connection under a session, for the transport's own tests.
std::shared_ptr<Connection> session_connection(const WtSession& session);
} // namespace detail

// The receiving half of a stream.
class RecvStream {
public:
    RecvStream() = default;

    // Delivers between 1 and buffer.size() bytes, or 0 once the peer has finished the stream.
    // Fails with StreamReset (the peer's code), ConnectionClosed or Cancelled.
    asio::awaitable<std::expected<std::size_t, NetError>> read_some(std::span<std::uint8_t> buffer);
    // Fills the buffer completely, or fails: FinishedEarly (code = bytes that had arrived),
    // StreamReset, ConnectionClosed or Cancelled.
    asio::awaitable<std::expected<void, NetError>> read_exact(std::span<std::uint8_t> buffer);
    // Completes once a read would not wait: bytes have arrived, the peer has finished or reset the
    // stream, or the connection has ended. Takes nothing from the stream.
    asio::awaitable<void> wait_readable();
    // Asks the peer to stop sending, with a WebTransport application error code.
    void stop(std::uint32_t code);

    bool valid() const { return state_ != nullptr; }

private:
    friend class WtSession;
    RecvStream(std::shared_ptr<detail::Connection> connection, std::shared_ptr<detail::StreamState> state,
               std::shared_ptr<detail::SessionAnchor> anchor);

    std::shared_ptr<detail::Connection> connection_;
    std::shared_ptr<detail::StreamState> state_;
    std::shared_ptr<detail::SessionAnchor> anchor_;
};

// The sending half of a stream.
class SendStream {
public:
    SendStream() = default;

    // Accepts between 0 and bytes.size() bytes (waiting while the stream's send buffer is full).
    // Fails with StreamStopped (the peer's code), ConnectionClosed or Cancelled.
    asio::awaitable<std::expected<std::size_t, NetError>> write_some(std::span<const std::uint8_t> bytes);
    asio::awaitable<std::expected<void, NetError>> write_all(std::span<const std::uint8_t> bytes);
    // Ends the stream after the bytes written so far.
    void finish();
    // Abandons the stream with a WebTransport application error code.
    void reset(std::uint32_t code);

    bool valid() const { return state_ != nullptr; }

private:
    friend class WtSession;
    SendStream(std::shared_ptr<detail::Connection> connection, std::shared_ptr<detail::StreamState> state,
               std::shared_ptr<detail::SessionAnchor> anchor);

    std::shared_ptr<detail::Connection> connection_;
    std::shared_ptr<detail::StreamState> state_;
    std::shared_ptr<detail::SessionAnchor> anchor_;
};

struct BiStream {
    SendStream send;
    RecvStream recv;
};

// A shared handle on one WebTransport session; copies refer to the same session. When the last
// copy and the last of its streams are gone, the connection is closed.
class WtSession {
public:
    WtSession(std::shared_ptr<detail::Connection> connection, std::uint64_t session_id,
              std::shared_ptr<detail::EndpointAnchor> endpoint_anchor);

    asio::ip::udp::endpoint peer_address() const;
    // The next bidirectional stream the peer opens in this session.
    asio::awaitable<std::expected<BiStream, NetError>> accept_bi();
    asio::awaitable<std::expected<BiStream, NetError>> open_bi();
    // Closes the session with a WebTransport application error code and a reason (at most 1024
    // bytes; a longer one is cut): the close capsule on the session's CONNECT stream, then the close
    // of the whole connection, whose code is the HTTP/3 form (webtransport_code_to_http3): unless
    // the peer closes it first, a quarter of a second after the peer has acknowledged the capsule, or
    // after a second (three probe timeouts where those are longer) without that acknowledgement.
    // What the session's streams have not yet sent is dropped.
    void close(std::uint32_t code, std::string_view reason);
    // Completes once the connection has ended, telling how. A peer's close capsule (or the end of
    // the CONNECT stream without one: code 0) is reported as PeerApplication with its code's HTTP/3
    // form and its reason.
    asio::awaitable<CloseInfo> closed();
    std::optional<CloseInfo> close_info() const;
    // The session's id: its CONNECT stream.
    std::uint64_t id() const { return session_id_; }
    // Server: the application has accepted this session's peer. Until now the peer had the
    // transport's admission limits (TransportSettings::admission_stream_window); from now on the
    // connection and `stream` have their full receive windows, and the peer its full stream count.
    void lift_admission_limits(const RecvStream& stream);

private:
    friend std::shared_ptr<detail::Connection> detail::session_connection(const WtSession& session);
    BiStream make_stream(std::shared_ptr<detail::StreamState> state) const;

    std::shared_ptr<detail::Connection> connection_;
    std::uint64_t session_id_;
    std::shared_ptr<detail::SessionAnchor> anchor_;
};

} // namespace quarvane::net
