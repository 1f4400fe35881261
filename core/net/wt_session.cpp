/*
 * Implements sessions and their stream halves over a shared Connection. Each half holds the
 * connection, the per-stream state shared by both halves, and the session anchor, whose
 * destruction closes the connection. Reads and writes loop over the stream state: they act on
 * buffered bytes or an outcome already known (reset, finish, stop, closed connection), otherwise
 * wait on the state's readable or writable event, check for cancellation and retry. WebTransport
 * error codes are converted to their HTTP/3 form on the way out and back on the way in.
 */
#include "core/net/wt_session.h"

#include <algorithm>

#include "core/net/endpoint_anchor.h"
#include "core/net/h3.h"
#include "core/net/quic_connection.h"

namespace quarvane::net {

namespace detail {

// Kept by every handle on a session; the last one to go closes the connection. It also keeps the
// endpoint running for as long as the session is in use.
class SessionAnchor {
public:
    SessionAnchor(std::shared_ptr<Connection> connection, std::shared_ptr<EndpointAnchor> endpoint_anchor)
        : connection_(std::move(connection)), endpoint_anchor_(std::move(endpoint_anchor)) {}
    // Runs once the last session copy and the last stream half drop their shared pointers, closing
    // the connection with kNoError.
    ~SessionAnchor() { connection_->close_application(h3::kNoError, ""); }
    SessionAnchor(const SessionAnchor&) = delete;
    SessionAnchor& operator=(const SessionAnchor&) = delete;

private:
    std::shared_ptr<Connection> connection_;
    std::shared_ptr<EndpointAnchor> endpoint_anchor_;
};

std::shared_ptr<Connection> session_connection(const WtSession& session) {
    return session.connection_;
}

} // namespace detail

namespace {

// A connection that reports no close info yields a Failed close with code 0 and the reason
// "connection ended".
NetError connection_error(const detail::Connection& connection) {
    return closed_error(
        connection.close_info().value_or(CloseInfo{CloseKind::Failed, 0, "connection ended"}));
}

std::uint64_t stream_code(std::uint32_t code) {
    return webtransport_code_to_http3(code);
}

NetError stream_error(NetErrorKind kind, std::uint64_t wire_code) {
    NetError error = make_error(kind);
    // Report the WebTransport code when the peer used one.
    error.code = http3_code_to_webtransport(wire_code).value_or(wire_code);
    return error;
}

} // namespace

RecvStream::RecvStream(std::shared_ptr<detail::Connection> connection,
                       std::shared_ptr<detail::StreamState> state,
                       std::shared_ptr<detail::SessionAnchor> anchor)
    : connection_(std::move(connection)), state_(std::move(state)), anchor_(std::move(anchor)) {}

asio::awaitable<std::expected<std::size_t, NetError>> RecvStream::read_some(std::span<std::uint8_t> buffer) {
    // Local copies keep the connection and stream state alive across the suspension even if this
    // stream object is destroyed.
    auto connection = connection_;
    auto state = state_;
    // An empty buffer returns 0 at once, before reset, finish or connection state is checked.
    if (buffer.empty()) co_return std::size_t{0};
    for (;;) {
        // Buffered bytes come first: data that arrived before a reset or finish is still delivered
        // before either is reported.
        if (state->rx_available() > 0) {
            const std::size_t n = state->rx.copy_to(buffer);
            connection->consume(*state, n);
            co_return n;
        }
        if (state->rx_reset)
            co_return std::unexpected(stream_error(NetErrorKind::StreamReset, *state->rx_reset));
        if (state->rx_fin) co_return std::size_t{0};
        if (!connection->is_open()) co_return std::unexpected(connection_error(*connection));
        // Every wake leads back through all the checks above, so a wake with nothing new simply
        // waits again.
        co_await state->readable.wait();
        if (co_await detail::cancellation_requested())
            co_return std::unexpected(make_error(NetErrorKind::Cancelled));
    }
}

asio::awaitable<std::expected<void, NetError>> RecvStream::read_exact(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = co_await read_some(buffer.subspan(done));
        if (!n) co_return std::unexpected(n.error());
        if (*n == 0) {
            NetError error = make_error(NetErrorKind::FinishedEarly);
            // Reading 8 bytes from a stream that finishes after 3 fails with FinishedEarly and
            // code 3.
            error.code = done;
            co_return std::unexpected(error);
        }
        done += *n;
    }
    co_return std::expected<void, NetError>{};
}

asio::awaitable<void> RecvStream::wait_readable() {
    auto connection = connection_;
    auto state = state_;
    while (state->rx_available() == 0 && !state->rx_reset && !state->rx_fin && connection->is_open()) {
        co_await state->readable.wait();
        // Cancellation ends the wait silently; the caller learns of it only by what a following
        // read reports.
        if (co_await detail::cancellation_requested()) co_return;
    }
}

void RecvStream::stop(std::uint32_t code) {
    // A default-constructed stream has no state, and this does nothing.
    if (state_) connection_->stop_reading(*state_, stream_code(code));
}

SendStream::SendStream(std::shared_ptr<detail::Connection> connection,
                       std::shared_ptr<detail::StreamState> state,
                       std::shared_ptr<detail::SessionAnchor> anchor)
    : connection_(std::move(connection)), state_(std::move(state)), anchor_(std::move(anchor)) {}

asio::awaitable<std::expected<std::size_t, NetError>>
SendStream::write_some(std::span<const std::uint8_t> bytes) {
    auto connection = connection_;
    auto state = state_;
    // The connection's send_buffer setting caps the bytes written on this stream and not yet
    // acknowledged.
    const std::uint64_t limit = connection->settings().send_buffer;
    for (;;) {
        if (state->tx_stopped)
            co_return std::unexpected(stream_error(NetErrorKind::StreamStopped, *state->tx_stopped));
        if (!connection->is_open()) co_return std::unexpected(connection_error(*connection));
        // Once finish has been requested, any further write fails with Internal, and so does an
        // empty one.
        if (state->fin_requested)
            co_return std::unexpected(make_error(NetErrorKind::Internal, "stream finished"));
        // An empty span returns 0 only after the stopped, closed and finished checks, so it
        // reports those states without writing.
        if (bytes.empty()) co_return std::size_t{0};
        const std::uint64_t buffered = state->tx_end - state->tx_acked;
        if (buffered < limit) {
            // With a limit of 1000, 900 bytes unacknowledged and 500 offered, 100 are accepted;
            // since buffered is below the limit, a non-empty span always takes at least one byte.
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), limit - buffered));
            connection->write(*state, bytes.first(n));
            co_return n;
        }
        co_await state->writable.wait();
        if (co_await detail::cancellation_requested())
            co_return std::unexpected(make_error(NetErrorKind::Cancelled));
    }
}

asio::awaitable<std::expected<void, NetError>> SendStream::write_all(std::span<const std::uint8_t> bytes) {
    // Each round consumes at least one byte or fails, so the loop ends.
    while (!bytes.empty()) {
        auto n = co_await write_some(bytes);
        if (!n) co_return std::unexpected(n.error());
        bytes = bytes.subspan(*n);
    }
    co_return std::expected<void, NetError>{};
}

void SendStream::finish() {
    if (state_) connection_->finish(*state_);
}

void SendStream::reset(std::uint32_t code) {
    if (state_) connection_->reset_stream(*state_, stream_code(code));
}

// Members initialise in declaration order, so connection_ copies the pointer before the anchor
// takes it by move.
WtSession::WtSession(std::shared_ptr<detail::Connection> connection, std::uint64_t session_id,
                     std::shared_ptr<detail::EndpointAnchor> endpoint_anchor)
    : connection_(connection), session_id_(session_id),
      anchor_(std::make_shared<detail::SessionAnchor>(std::move(connection), std::move(endpoint_anchor))) {}

asio::ip::udp::endpoint WtSession::peer_address() const {
    return connection_->remote();
}

BiStream WtSession::make_stream(std::shared_ptr<detail::StreamState> state) const {
    return BiStream{SendStream(connection_, state, anchor_), RecvStream(connection_, state, anchor_)};
}

asio::awaitable<std::expected<BiStream, NetError>> WtSession::accept_bi() {
    // The copy keeps the connection and session anchor alive while the accept is suspended, even
    // if this handle is gone.
    auto self = *this;
    auto state = co_await connection_->accept_bi(session_id_);
    if (!state) co_return std::unexpected(state.error());
    co_return self.make_stream(std::move(*state));
}

asio::awaitable<std::expected<BiStream, NetError>> WtSession::open_bi() {
    auto self = *this;
    auto state = co_await connection_->open_bi(session_id_);
    if (!state) co_return std::unexpected(state.error());
    co_return self.make_stream(std::move(*state));
}

void WtSession::close(std::uint32_t code, std::string_view reason) {
    connection_->close_session(session_id_, code, reason);
}

asio::awaitable<CloseInfo> WtSession::closed() {
    auto self = *this;
    co_return co_await connection_->wait_closed();
}

void WtSession::lift_admission_limits(const RecvStream& stream) {
    // A stream without state is ignored.
    if (stream.state_) connection_->lift_admission_limits(*stream.state_);
}

std::optional<CloseInfo> WtSession::close_info() const {
    return connection_->close_info();
}

} // namespace quarvane::net
