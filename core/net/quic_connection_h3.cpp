// The HTTP/3 and WebTransport side of a connection: control streams and SETTINGS, the extended
// CONNECT and its answer, and the streams of WebTransport sessions.
#include <algorithm>
#include <charconv>

#include "core/net/quic_connection.h"
#include "core/net/quic_endpoint.h"
#include "core/net/varint.h"

namespace quarvane::net::detail {

namespace {

// Sent as the connection's close code both when our own control stream cannot be opened and when
// the peer's control stream ends.
constexpr std::uint64_t kClosedCriticalStream = 0x104;

// Wraps an encoded header block in one HTTP/3 HEADERS frame; the client's CONNECT request and the
// server's answer both go out through it.
std::vector<std::uint8_t> headers_frame(std::span<const std::uint8_t> block) {
    std::vector<std::uint8_t> out;
    h3::append_frame(out, h3::kHeadersFrame, block);
    return out;
}

} // namespace

// Every HTTP/3 protocol error here ends the whole connection, with the HTTP/3 code as the
// application close code.
void Connection::h3_error(std::uint64_t code, std::string reason) {
    close_application(code, reason);
}

// Opens our unidirectional control stream and queues its preface. A client also opens the
// bidirectional stream for the extended CONNECT and records its id as its session id. The final
// notify wakes wait_session_ready so it checks the state again.
void Connection::start_h3() {
    h3_started_ = true;
    std::int64_t id = -1;
    // A failure is fatal: without a control stream the peer would never receive our SETTINGS.
    if (ngtcp2_conn_open_uni_stream(conn_, &id, nullptr) != 0) {
        h3_error(kClosedCriticalStream, "cannot open control stream");
        return;
    }
    StreamState& control = stream(id);
    control.role = StreamRole::OwnControl;
    write(control, h3::control_stream_preface());
    if (!server_) {
        if (ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr) != 0) {
            h3_error(h3::kGeneralProtocolError, "cannot open request stream");
            return;
        }
        // The pseudo-headers of an extended CONNECT for the webtransport protocol, plus the
        // draft-02 header.
        const h3::HeaderList headers = {
            {":method", "CONNECT"},   {":protocol", "webtransport"},
            {":scheme", "https"},     {":authority", connect_authority_},
            {":path", connect_path_}, {"sec-webtransport-http3-draft02", "1"},
        };
        auto block = h3::encode_headers(id, headers);
        if (!block) {
            h3_error(h3::kGeneralProtocolError, debug_string(block.error()));
            return;
        }
        StreamState& request = stream(id);
        request.role = StreamRole::ConnectClient;
        write(request, headers_frame(*block));
        // classify accepts a server-opened WebTransport stream on a client only when its session
        // id equals this id.
        connect_stream_id_ = id;
    }
    state_changed_.notify();
}

// Drops up to rx_skip bytes of a frame body being skipped, as far as they have arrived. True means
// nothing is left to skip, so the caller may parse the next frame header; false means wait for
// more input. Example: rx_skip 10 with 4 bytes available consumes 4, leaves 6 and returns false.
bool Connection::skip_frames(StreamState& s) {
    if (s.rx_skip > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(s.rx_skip, s.rx_available()));
        consume(s, n);
        s.rx_skip -= n;
    }
    return s.rx_skip == 0;
}

// The Discard role makes process_stream throw away all later input.
void Connection::refuse_stream(StreamState& s, std::uint64_t code) {
    s.role = StreamRole::Discard;
    if (!s.closed) {
        // Bit 0x2 of a QUIC stream id marks a unidirectional stream, where only our read side
        // exists; a bidirectional stream is shut in both directions. A stream that ngtcp2 has
        // already closed is not shut again.
        if (s.id & 0x2) {
            ngtcp2_conn_shutdown_stream_read(conn_, s.id, code);
        } else {
            ngtcp2_conn_shutdown_stream(conn_, s.id, code);
        }
    }
    consume(s, s.rx_available());
}

// Classification comes first because it sets the role, and it may also close the connection; after
// a close nothing more is processed.
void Connection::process_stream(StreamState& s) {
    if (s.role == StreamRole::Unclassified) classify(s);
    if (state_ != State::Open) return;
    const bool ended = s.rx_fin || s.rx_reset;
    switch (s.role) {
    // A peer stream that ended before its type prefix was complete is dropped rather than waited
    // on.
    case StreamRole::Unclassified:
        if (ended) s.role = StreamRole::Discard;
        break;
    case StreamRole::PeerControl:
        process_peer_control(s);
        break;
    case StreamRole::Discard:
        consume(s, s.rx_available());
        break;
    case StreamRole::RequestServer:
        process_request(s);
        break;
    case StreamRole::ConnectServer:
        process_session_stream(s);
        break;
    case StreamRole::ConnectClient:
        process_connect_response(s);
        break;
    case StreamRole::WebTransport:
        // WebTransport data is not parsed here; the application's reader is woken and reads it
        // itself.
        s.readable.notify();
        break;
    case StreamRole::OwnControl:
        break;
    }
}

// Reads the type varint that a peer-opened stream starts with; our own streams already carry their
// roles. While the varint is incomplete it returns without change, and is tried again on the next
// input.
void Connection::classify(StreamState& s) {
    if (ngtcp2_conn_is_local_stream(conn_, s.id)) return;
    const auto type = decode_varint(s.rx_view());
    if (!type) return;
    // Unidirectional: the type is consumed at once. Only one control stream is allowed, QPACK
    // streams are ignored, and any other type is refused.
    if (s.id & 0x2) {
        consume(s, type->length);
        if (type->value == h3::kControlStream) {
            if (has_peer_control_) {
                h3_error(h3::kStreamCreationError, "second control stream");
                return;
            }
            has_peer_control_ = true;
            s.role = StreamRole::PeerControl;
        } else if (type->value == h3::kQpackEncoderStream || type->value == h3::kQpackDecoderStream) {
            // With a zero-capacity table there is nothing on them for us.
            s.role = StreamRole::Discard;
        } else {
            refuse_stream(s, h3::kStreamCreationError);
        }
        return;
    }
    // On a bidirectional stream, anything but the WebTransport signal is left unconsumed: it is
    // the start of an HTTP/3 frame, which process_request parses. A client never takes requests,
    // so it refuses these streams.
    if (type->value != h3::kWebTransportBidiSignal) {
        if (server_) {
            s.role = StreamRole::RequestServer;
        } else {
            refuse_stream(s, h3::kStreamCreationError);
        }
        return;
    }
    // Nothing is consumed until both varints are complete. A session id split across arrivals is
    // retried with the type still in the buffer.
    const auto session = decode_varint(s.rx_view().subspan(type->length));
    if (!session) return;
    consume(s, type->length + session->length);
    s.session_id = session->value;
    s.role = StreamRole::WebTransport;
    bool known = false;
    // A server knows a session as an open stream that carries a request, answered or not. The
    // range check makes an id above INT64_MAX unknown even if its cast happens to match a stream.
    if (server_) {
        auto it = streams_.find(static_cast<std::int64_t>(session->value));
        known =
            session->value <= static_cast<std::uint64_t>(INT64_MAX) && it != streams_.end() &&
            (it->second->role == StreamRole::ConnectServer || it->second->role == StreamRole::RequestServer);
    } else {
        // A client has exactly one session: the CONNECT stream it opened.
        known = static_cast<std::int64_t>(session->value) == connect_stream_id_;
    }
    if (!known) {
        refuse_stream(s, h3::kIdError);
        return;
    }
    // The application takes streams as it wants them; beyond a few waiting, the peer is told no.
    const auto waiting = std::count_if(incoming_.begin(), incoming_.end(), [&](const auto& queued) {
        return queued->session_id == s.session_id;
    });
    // The limit counts per session. Example: with max_queued_streams 4 and four streams of session
    // 0 waiting, a fifth for session 0 is refused, while a stream of another session can still
    // queue.
    if (static_cast<std::size_t>(waiting) >= settings_.max_queued_streams) {
        refuse_stream(s, h3::kBufferedStreamRejected);
        return;
    }
    // at() fetches the shared pointer that streams_ holds for this stream, so the queue shares
    // ownership with the map.
    incoming_.push_back(streams_.at(s.id));
    state_changed_.notify();
}

// Parses the peer's control stream frame by frame. The first frame must be SETTINGS, and it is
// read only once it has arrived whole, within kMaxControlFrame. Every later frame is skipped
// through its header and rx_skip; a second SETTINGS is an error.
void Connection::process_peer_control(StreamState& s) {
    for (;;) {
        if (!skip_frames(s)) return;
        const auto view = s.rx_view();
        const auto header = h3::parse_frame_header(view);
        if (!header) break;
        if (!peer_settings_) {
            if (header->type != h3::kSettingsFrame) {
                h3_error(h3::kMissingSettings, "control stream does not open with SETTINGS");
                return;
            }
            if (header->length > h3::kMaxControlFrame) {
                h3_error(h3::kExcessiveLoad, "SETTINGS frame too large");
                return;
            }
            // An incomplete SETTINGS frame stays unconsumed, and its header is parsed again when
            // more data arrives.
            if (view.size() < header->header_length + header->length) break;
            auto settings = h3::parse_settings(view.subspan(header->header_length, header->length));
            if (!settings) {
                h3_error(h3::kSettingsError, settings.error().detail);
                return;
            }
            peer_settings_ = std::move(*settings);
            consume(s, header->header_length + header->length);
            state_changed_.notify();
            continue;
        }
        if (header->type == h3::kSettingsFrame) {
            h3_error(h3::kFrameUnexpected, "second SETTINGS frame");
            return;
        }
        consume(s, header->header_length);
        s.rx_skip = header->length;
    }
    // Reached only when no full frame header is left. The control stream must last as long as the
    // connection, so its end is a connection error.
    if (s.rx_fin || s.rx_reset) h3_error(kClosedCriticalStream, "control stream closed");
}

// Server: reads the first HEADERS frame of a request stream. Only the connection's first extended
// CONNECT for webtransport is accepted; its stream becomes ConnectServer and the request goes to
// the endpoint's queue. The frame is consumed before the decode result is checked, so a bad block
// never stays buffered.
void Connection::process_request(StreamState& s) {
    for (;;) {
        if (!skip_frames(s)) return;
        const auto view = s.rx_view();
        const auto header = h3::parse_frame_header(view);
        if (!header) break;
        if (header->type == h3::kHeadersFrame) {
            if (header->length > h3::kMaxControlFrame) {
                refuse_stream(s, h3::kExcessiveLoad);
                return;
            }
            const std::size_t total = header->header_length + static_cast<std::size_t>(header->length);
            if (view.size() < total) break;
            auto headers = h3::decode_headers(s.id, view.subspan(header->header_length, header->length));
            consume(s, total);
            if (!headers) {
                refuse_stream(s, h3::kMessageError);
                return;
            }
            // One session per connection (it ends with it): a second request is refused.
            if (request_seen_ || h3::find_header(*headers, ":method") != "CONNECT" ||
                h3::find_header(*headers, ":protocol") != "webtransport") {
                refuse_stream(s, h3::kRequestRejected);
                return;
            }
            request_seen_ = true;
            // A request has come, so the request deadline no longer applies.
            request_timer_.cancel();
            s.role = StreamRole::ConnectServer;
            endpoint().push_request(PendingRequest{shared_from_this(), s.id, std::move(*headers)});
            // Bytes that followed the HEADERS frame in the same input are handled now, under the
            // new role, instead of waiting for the next arrival.
            process_stream(s);
            return;
        }
        // DATA before any HEADERS makes a malformed request.
        if (header->type == h3::kDataFrame) {
            refuse_stream(s, h3::kFrameUnexpected);
            return;
        }
        // Reserved and unknown frame types are skipped.
        consume(s, header->header_length);
        s.rx_skip = header->length;
    }
    // A stream that ends before a complete HEADERS frame is refused.
    if (s.rx_fin || s.rx_reset) refuse_stream(s, h3::kRequestCancelled);
}

// Client: reads the answer to the CONNECT. Unknown frames are skipped, and 1xx answers are decoded
// and passed over. The first status of 200 or above is kept, and it wakes wait_session_ready.
void Connection::process_connect_response(StreamState& s) {
    while (!connect_status_) {
        if (!skip_frames(s)) return;
        const auto view = s.rx_view();
        const auto header = h3::parse_frame_header(view);
        if (!header) break;
        if (header->type != h3::kHeadersFrame) {
            if (header->type == h3::kDataFrame) {
                h3_error(h3::kFrameUnexpected, "DATA before the response");
                return;
            }
            consume(s, header->header_length);
            s.rx_skip = header->length;
            continue;
        }
        if (header->length > h3::kMaxControlFrame) {
            h3_error(h3::kExcessiveLoad, "response headers too large");
            return;
        }
        const std::size_t total = header->header_length + static_cast<std::size_t>(header->length);
        if (view.size() < total) break;
        auto headers = h3::decode_headers(s.id, view.subspan(header->header_length, header->length));
        consume(s, total);
        if (!headers) {
            h3_error(h3::kMessageError, headers.error().detail);
            return;
        }
        // A missing :status becomes an empty string, which from_chars rejects. Example: "200" uses
        // all three characters and gives 200; "20x" stops early, so ptr falls short and the answer
        // is an error.
        const auto status_text = h3::find_header(*headers, ":status").value_or("");
        unsigned status = 0;
        const auto [ptr, ec] =
            std::from_chars(status_text.data(), status_text.data() + status_text.size(), status);
        if (ec != std::errc() || ptr != status_text.data() + status_text.size() || status < 100 ||
            status > 999) {
            h3_error(h3::kMessageError, "bad :status in response");
            return;
        }
        if (status >= 200) {
            connect_status_ = static_cast<std::uint16_t>(status);
            state_changed_.notify();
        }
    }
    // After a 200 the same stream carries the session's capsules, and bytes already present are
    // read as capsules in this call.
    if (connect_status_ == 200) {
        process_session_stream(s);
    } else if (connect_status_) {
        // A refusal: no session, and nothing more to read.
        consume(s, s.rx_available());
    } else if (s.rx_fin || s.rx_reset) {
        h3_error(h3::kRequestCancelled, "CONNECT stream ended without an answer");
    }
}

// Reads the capsules of a session's CONNECT stream. rx_data_left counts the body bytes of the
// current DATA frame still to feed to the CapsuleReader, and rx_skip those of a skipped frame.
// Example: a DATA frame of length 30 with 12 bytes arrived feeds 12 and leaves 18, then returns at
// n == 0.
void Connection::process_session_stream(StreamState& s) {
    if (!s.capsules) s.capsules = std::make_unique<h3::CapsuleReader>();
    for (;;) {
        if (!skip_frames(s)) return;
        if (s.rx_data_left > 0) {
            const auto view = s.rx_view();
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(s.rx_data_left, view.size()));
            if (n == 0) return;
            auto fed = s.capsules->feed(view.first(n));
            consume(s, n);
            s.rx_data_left -= n;
            if (!fed) {
                h3_error(h3::kMessageError, fed.error().detail);
                return;
            }
            continue;
        }
        const auto header = h3::parse_frame_header(s.rx_view());
        if (!header) break;
        consume(s, header->header_length);
        // Capsules travel in DATA frames; trailers and unknown frames are skipped.
        if (header->type == h3::kDataFrame) {
            s.rx_data_left = header->length;
        } else {
            s.rx_skip = header->length;
        }
    }
    // A reset carries no close capsule: the session ends with code 0 and no reason.
    if (s.rx_reset) {
        session_ended(h3::SessionClose{});
    } else if (s.rx_fin) {
        // A FIN is clean only between frames and between capsules; leftover bytes are an
        // incomplete frame header.
        if (s.rx_available() > 0 || !s.capsules->at_boundary()) {
            h3_error(h3::kMessageError, "CONNECT stream ended inside a capsule");
            return;
        }
        // Finished without a close capsule: code 0 and no reason.
        session_ended(s.capsules->close().value_or(h3::SessionClose{}));
    }
}

// A close already recorded wins, such as the local one close_session sets, so the peer's code does
// not replace it.
void Connection::session_ended(const h3::SessionClose& close) {
    // One session per connection: it ends with it. The wait reports the peer's code and reason.
    if (!close_info_) {
        close_info_ =
            CloseInfo{CloseKind::PeerApplication, webtransport_code_to_http3(close.code), close.reason};
    }
    h3_error(h3::kNoError, "session ended");
}

void Connection::close_session(std::uint64_t session_id, std::uint32_t code, std::string_view reason) {
    // There is only one close: while a deferred close waits, further calls do nothing.
    if (state_ != State::Open || deferred_close_) return;
    // Clipped once, so the capsule and the later connection close carry the same text.
    reason = h3::clip_close_reason(reason);
    const std::uint64_t wire_code = webtransport_code_to_http3(code);
    auto it = session_id <= static_cast<std::uint64_t>(INT64_MAX)
                  ? streams_.find(static_cast<std::int64_t>(session_id))
                  : streams_.end();
    // With no usable session stream (unknown, already finished, stopped or closed) no capsule can
    // go out, so the connection closes at once with the code.
    if (it == streams_.end() || it->second->fin_requested || it->second->tx_stopped || it->second->closed) {
        close_application(wire_code, reason);
        return;
    }
    // The peer learns the session's code from the capsule alone: a CONNECTION_CLOSE that overtakes
    // it (the capsule's packet lost, or read later than the close by the peer's stack) reaches the
    // peer's application as a lost connection. So the connection closes a moment after the capsule
    // is acknowledged, or once the peer closes it, or after kCloseDeliveryWait at least.
    StreamState& s = *it->second;
    write(s, h3::close_session_frame(code, reason));
    finish(s);
    // What the application sees from now on is its own close, whatever the peer does meanwhile.
    close_info_ = CloseInfo{CloseKind::Local, wire_code, std::string(reason)};
    state_changed_.notify();
    // The deferred close waits for the acknowledgement of this stream's data alone.
    defer_close(DeferredClose{wire_code, std::string(reason), s.id});
}

// sessions_ holds only streams answered with 200, in id order, so begin() is the lowest one; one
// session per connection makes it that session.
void Connection::close_gracefully(std::uint32_t code, std::string_view reason) {
    if (sessions_.empty()) {
        close_application(h3::kNoError, "");
        return;
    }
    close_session(static_cast<std::uint64_t>(sessions_.begin()->first), code, reason);
}

// ---- session operations -----------------------------------------------------------------------

asio::awaitable<std::expected<void, NetError>> Connection::wait_session_ready() {
    // Keeps the connection alive across each suspension.
    auto self = shared_from_this();
    // The refusal is checked before the close, so a non-200 answer followed by the server's close
    // is still reported as Refused.
    for (;;) {
        // A refusal is reported as such even when the server's close came with it.
        if (connect_status_ && *connect_status_ != 200) {
            close_application(h3::kNoError, "");
            NetError error = make_error(NetErrorKind::Refused, "WebTransport request refused");
            error.code = *connect_status_;
            co_return std::unexpected(error);
        }
        if (close_info_) {
            const CloseInfo& info = *close_info_;
            // A local failure whose reason starts with "TLS", or a peer transport close in the
            // 0x100–0x1ff range that QUIC uses for TLS alerts, is reported as a TLS error.
            const bool tls =
                (info.kind == CloseKind::Failed && info.reason.starts_with("TLS")) ||
                (info.kind == CloseKind::PeerTransport && info.code >= 0x100 && info.code <= 0x1ff);
            if (tls) co_return std::unexpected(NetError{NetErrorKind::Tls, info.reason, info.code, info});
            co_return std::unexpected(closed_error(info));
        }
        // SETTINGS is checked as soon as it arrives, even before the CONNECT answer, so the wait
        // ends early when the server lacks WebTransport.
        if (peer_settings_) {
            const auto it = peer_settings_->find(h3::kSettingEnableWebTransport);
            if (it == peer_settings_->end() || it->second != 1) {
                close_application(h3::kSettingsError, "WebTransport not offered");
                co_return std::unexpected(
                    make_error(NetErrorKind::Protocol, "server does not offer WebTransport"));
            }
        }
        // Ready needs both the 200 answer and the peer's SETTINGS.
        if (connect_status_ && peer_settings_) co_return std::expected<void, NetError>{};
        // After each wake every condition is checked again; a cancellation closes the connection
        // as a cancelled request.
        co_await state_changed_.wait();
        if (co_await cancellation_requested()) {
            close_application(h3::kRequestCancelled, "");
            co_return std::unexpected(make_error(NetErrorKind::Cancelled));
        }
    }
}

// Server: writes the answer HEADERS on a ConnectServer stream.
std::expected<void, NetError> Connection::answer_request(std::int64_t stream_id, std::uint16_t status) {
    if (!is_open()) return std::unexpected(closed_error(close_info_.value_or(CloseInfo{})));
    auto it = streams_.find(stream_id);
    if (it == streams_.end() || it->second->role != StreamRole::ConnectServer) {
        return std::unexpected(make_error(NetErrorKind::Protocol, "request stream is gone"));
    }
    const h3::HeaderList headers = {{":status", std::to_string(status)},
                                    {"sec-webtransport-http3-draft", "draft02"}};
    auto block = h3::encode_headers(stream_id, headers);
    if (!block) return std::unexpected(block.error());
    write(*it->second, headers_frame(*block));
    // A refusal ends the stream. A 200 registers the session, which close_gracefully then closes
    // through close_session.
    if (status != 200) {
        finish(*it->second);
    } else {
        sessions_[stream_id] = true;
    }
    return {};
}

asio::awaitable<std::expected<std::shared_ptr<StreamState>, NetError>>
Connection::accept_bi(std::uint64_t session_id) {
    auto self = shared_from_this();
    for (;;) {
        // Takes the oldest waiting stream of this session and leaves other sessions' streams
        // queued. Queued streams are still handed out after a close; only an empty search reports
        // it.
        for (auto it = incoming_.begin(); it != incoming_.end(); ++it) {
            if ((*it)->session_id == session_id) {
                auto s = *it;
                incoming_.erase(it);
                co_return s;
            }
        }
        if (!is_open()) co_return std::unexpected(closed_error(close_info_.value_or(CloseInfo{})));
        co_await state_changed_.wait();
        if (co_await cancellation_requested()) co_return std::unexpected(make_error(NetErrorKind::Cancelled));
    }
}

asio::awaitable<std::expected<std::shared_ptr<StreamState>, NetError>>
Connection::open_bi(std::uint64_t session_id) {
    auto self = shared_from_this();
    for (;;) {
        if (!is_open()) co_return std::unexpected(closed_error(close_info_.value_or(CloseInfo{})));
        std::int64_t id = -1;
        // On success the stream gets the WebTransport role and its preface (the bidirectional
        // signal, then the session id) is written before any application data. At the peer's
        // stream limit the call waits for a state change and tries again; any other error ends it.
        const int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
        if (rv == 0) {
            StreamState& s = stream(id);
            s.role = StreamRole::WebTransport;
            s.session_id = session_id;
            std::vector<std::uint8_t> preface;
            append_varint(preface, h3::kWebTransportBidiSignal);
            append_varint(preface, session_id);
            write(s, preface);
            co_return streams_.at(id);
        }
        if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
            co_return std::unexpected(make_error(NetErrorKind::Internal, ngtcp2_strerror(rv)));
        }
        co_await state_changed_.wait();
        if (co_await cancellation_requested()) co_return std::unexpected(make_error(NetErrorKind::Cancelled));
    }
}

} // namespace quarvane::net::detail
