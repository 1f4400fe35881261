#pragma once

#include <chrono>
#include <cstdint>

namespace quarvane::net {

// QUIC transport settings. ngtcp2 leaves every limit at zero unless told, so each one is set here.
struct TransportSettings {
    // Receive windows. A new player receives the whole world in one frame of several megabytes, so
    // a stream may have this much in flight before the reader takes any of it.
    std::uint64_t stream_window = 16 * 1024 * 1024;
    std::uint64_t connection_window = 32 * 1024 * 1024;
    // Streams the peer may open at once. A session needs one bidirectional stream (plus the CONNECT
    // stream) and three unidirectional ones (control and the two QPACK streams).
    std::uint64_t peer_bidi_streams = 16;
    std::uint64_t peer_uni_streams = 16;
    // A peer that vanishes is noticed after this long without hearing from it.
    std::chrono::milliseconds idle_timeout{30'000};
    // A connection with nothing to send for this long sends a PING, which the peer acknowledges. A
    // reader that has closed its flow-control window sends nothing until it has read half of it,
    // and a writer blocked by that window sends nothing either: without the PING both would take
    // the quiet for a vanished peer, however steadily the reader reads.
    std::chrono::milliseconds keep_alive{10'000};
    // A handshake that has not finished by then is abandoned.
    std::chrono::milliseconds handshake_timeout{10'000};
    // Bytes a stream may hold unacknowledged on the sending side before writes wait.
    std::uint64_t send_buffer = 4 * 1024 * 1024;
    // Largest UDP payload sent.
    std::uint64_t max_udp_payload = 1452;
    // Streams of one session the peer has opened and the application has not yet taken; more are
    // refused (reset) at once.
    std::size_t max_queued_streams = 8;

    // Server: what a peer gets until the application accepts its session (WtSession::
    // lift_admission_limits): receive windows for the connection and for each stream, and
    // bidirectional streams it may open, its CONNECT request's among them. What a peer sends before
    // it is accepted waits unread, so these bound what a peer that never gets that far can make the
    // server hold. With admission_stream_window zero, the full limits hold from the start.
    std::uint64_t admission_stream_window = 0;
    std::uint64_t admission_connection_window = 0;
    std::uint64_t admission_bidi_streams = 0;
    // Server: a connection that has not sent its WebTransport request this long after its first
    // packet is closed. Its PINGs do not keep it.
    std::chrono::milliseconds request_deadline{10'000};

    // Server admission. Connections whose handshake has finished, at most, in all and from one peer
    // address (an IPv6 peer counts by its /64 prefix, which one subscriber holds whole); more are
    // refused with CONNECTION_REFUSED.
    std::size_t max_connections = 4096;
    std::size_t max_connections_per_address = 64;
    // Handshakes in progress at most, in all and from one peer address. A new handshake that finds
    // no room takes the place of the oldest one (from its own address, when that address is at its
    // bound): a flood of handshakes that are never finished then only pushes out its own, and a
    // handshake that goes on as it should finishes long before it is the oldest.
    std::size_t max_handshakes = 1024;
    std::size_t max_handshakes_per_address = 64;
    // Past this many handshakes in progress, in all or from the peer's address, a new one must
    // first show that it receives at its address (a Retry and its token): one more round trip for
    // it, and no state at all for floods from addresses that never answer.
    std::size_t retry_threshold = 64;
    std::size_t retry_threshold_per_address = 16;
};

} // namespace quarvane::net
