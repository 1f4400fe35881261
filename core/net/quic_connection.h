#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "core/net/capsule.h"
#include "core/net/h3.h"
#include "core/net/net_error.h"
#include "core/net/notifier.h"
#include "core/net/stream_state.h"
#include "core/net/transport_settings.h"

namespace quarvane::net::detail {

class Endpoint;
class TlsCredentials;

// The clock QUIC runs on: steady time in nanoseconds.
ngtcp2_tstamp quic_now();

// The least time a close that waits for the peer's acknowledgements gives them (three probe timeouts
// where those are longer). Three probe timeouts alone are under a tenth of a second on a fast path:
// too short for a peer that is too busy to read its socket for a moment, or for a lost packet and its
// first retransmissions. A vanished peer holds its connection this long.
inline constexpr std::chrono::milliseconds kCloseDeliveryWait{1000};
// Once they are acknowledged, how long the peer has to take in what it acknowledged and end the
// connection itself (our client does so at once) before the close is sent. A browser acknowledges a
// session's close capsule before its page has learnt of it: a connection close right behind the
// acknowledgement reaches the page first, as a lost connection, now and then on a busy machine.
inline constexpr std::chrono::milliseconds kCloseGrace{250};

// A server-side WebTransport request that has been read and waits for its answer.
struct PendingRequest {
    std::shared_ptr<class Connection> connection;
    std::int64_t stream_id = 0;
    h3::HeaderList headers;
};

// One QUIC connection with the HTTP/3 and WebTransport layer on top of it. Lives on its endpoint's
// executor; every member is used from that one thread.
//
// The endpoint owns its connections; a connection only refers back to it, and only while it is not
// closed: the endpoint removes a connection (or abandons it, when the endpoint itself ends) as it
// becomes closed, and a closed connection never touches its endpoint again. The application's
// handles keep the endpoint alive through its anchor for as long as they use a connection.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(Endpoint& endpoint, bool server, asio::ip::udp::endpoint remote);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A server connection for a client's Initial packet. `original_dcid` is given when the packet
    // carried a valid Retry token: the connection id the client used before the Retry.
    static std::expected<std::shared_ptr<Connection>, NetError> accept(Endpoint& endpoint,
                                                                       const ngtcp2_pkt_hd& header,
                                                                       const asio::ip::udp::endpoint& remote,
                                                                       const ngtcp2_cid* original_dcid);
    static std::expected<std::shared_ptr<Connection>, NetError>
    connect(Endpoint& endpoint, const asio::ip::udp::endpoint& remote, const std::string& host,
            const std::string& authority, const std::string& path);

    // Input from the endpoint: one datagram, then after_input() once per batch of datagrams.
    void on_datagram(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data);
    void after_input();
    // Writes every packet the connection may send now and re-arms its timer.
    void flush();
    // Flushes after `turns` turns of the executor, once, however often it is asked meanwhile.
    void schedule_flush(int turns = 1);

    bool is_open() const { return state_ == State::Open; }
    const std::optional<CloseInfo>& close_info() const { return close_info_; }
    asio::awaitable<CloseInfo> wait_closed();
    // Closes the connection with an application error code (an HTTP/3 code) and reason.
    void close_application(std::uint64_t code, std::string_view reason);
    // The same close, kCloseGrace after the peer has acknowledged everything written so far (an
    // answer that ends the connection must arrive before the close: written data may wait for the
    // pacer, and nothing is sent after the close), or after kCloseDeliveryWait (at least) without
    // those acknowledgements; sooner when the peer closes first. What the peer sends meanwhile is no
    // longer handed to the application.
    void close_application_when_delivered(std::uint64_t code, std::string_view reason);
    // Closes session `session_id` with a WebTransport code and reason: the close capsule on its
    // CONNECT stream, the stream's end, then the connection's close with the code's HTTP/3 form as
    // close_application_when_delivered() sends it, once the capsule is acknowledged. A peer reading
    // the connection's close first would not learn the session's code. The capsule leaves before
    // anything still unsent on the session's other streams, which is dropped: the peer ends those
    // streams as it reads the capsule. close_info() tells the local close at once.
    void close_session(std::uint64_t session_id, std::uint32_t code, std::string_view reason);
    // Server: closes the connection as its application would end it: an answered session with
    // `code` and `reason` as close_session() does, any other connection at once without an error.
    void close_gracefully(std::uint32_t code, std::string_view reason);
    // Completes once the connection has sent its close (or learnt of the peer's), which a close that
    // waits for acknowledgements does within its bound.
    asio::awaitable<void> wait_close_sent();
    // Ends the connection without a word to the peer (its endpoint is going away).
    void abandon();
    // Ends a connection without a word to the peer and leaves the endpoint at once: a handshake
    // that has to make room for a newer one.
    void drop();

    const asio::ip::udp::endpoint& remote() const { return remote_; }
    const asio::any_io_executor& executor() const { return executor_; }
    const TransportSettings& settings() const { return settings_; }

    // Client: waits for the handshake, the server's SETTINGS and the answer to the CONNECT.
    asio::awaitable<std::expected<void, NetError>> wait_session_ready();
    std::int64_t client_session_id() const { return connect_stream_id_; }

    // Server: answers the request on `stream_id`.
    std::expected<void, NetError> answer_request(std::int64_t stream_id, std::uint16_t status);
    // Server: the application has accepted the peer. The connection's receive window and `stream`'s
    // rise from their admission sizes to the full ones, and the peer may open as many bidirectional
    // streams as the settings allow (TransportSettings::admission_stream_window).
    void lift_admission_limits(StreamState& stream);

    // WebTransport bidirectional streams of session `session_id`.
    asio::awaitable<std::expected<std::shared_ptr<StreamState>, NetError>>
    accept_bi(std::uint64_t session_id);
    asio::awaitable<std::expected<std::shared_ptr<StreamState>, NetError>> open_bi(std::uint64_t session_id);

    // Stream operations used by the application's stream halves.
    void consume(StreamState& stream, std::size_t n);
    void write(StreamState& stream, std::span<const std::uint8_t> bytes);
    void finish(StreamState& stream);
    void reset_stream(StreamState& stream, std::uint64_t code);
    void stop_reading(StreamState& stream, std::uint64_t code);

    ngtcp2_conn* raw() const { return conn_; }
    // Streams the connection holds now (open ones, and unaccepted ones waiting for the application).
    std::size_t stream_count() const { return streams_.size() + incoming_.size(); }
    // Bytes received on its open streams and not yet read.
    std::size_t unread_bytes() const;
    // The state of stream `id`, when it is open.
    std::shared_ptr<StreamState> find_stream(std::int64_t id) const {
        auto it = streams_.find(id);
        return it == streams_.end() ? nullptr : it->second;
    }

private:
    enum class State { Open, Closing, Draining, Closed };

    // ngtcp2 callbacks.
    static int on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id,
                                   std::uint64_t offset, const std::uint8_t* data, std::size_t datalen,
                                   void* user_data, void*);
    static int on_recv_datagram(ngtcp2_conn*, std::uint32_t flags, const std::uint8_t* data,
                                std::size_t datalen, void* user_data);
    static int on_acked_stream_data_offset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t offset,
                                           std::uint64_t datalen, void* user_data, void*);
    static int on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id,
                               std::uint64_t app_error_code, void* user_data, void*);
    static int on_stream_reset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t final_size,
                               std::uint64_t app_error_code, void* user_data, void*);
    static int on_stream_stop_sending(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t app_error_code,
                                      void* user_data, void*);
    static int on_extend_max_stream_data(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t max_data,
                                         void* user_data, void*);
    static int on_extend_max_local_streams(ngtcp2_conn*, std::uint64_t max_streams, void* user_data);
    static int on_handshake_completed(ngtcp2_conn*, void* user_data);
    static int on_get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token,
                                        std::size_t cidlen, void* user_data);
    static int on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data);
    static void on_rand(std::uint8_t* dest, std::size_t destlen, const ngtcp2_rand_ctx*);
    static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);
    static ngtcp2_callbacks callbacks(bool server);

    std::expected<void, NetError> init_tls(const TlsCredentials& credentials, const std::string& server_name);
    // Fills both for a new connection, and keeps the receive windows they give the peer.
    void fill_settings(ngtcp2_settings& settings, ngtcp2_transport_params& params);
    ngtcp2_path make_path(ngtcp2_sockaddr_union& local, ngtcp2_sockaddr_union& remote,
                          const asio::ip::udp::endpoint& remote_endpoint) const;
    StreamState& stream(std::int64_t id);
    void want_send(StreamState& stream);
    void post_flush(int turns);
    void arm_timer();
    // When to look again while a deadline already handled stays due (see arm_timer).
    ngtcp2_tstamp hidden_deadline(ngtcp2_tstamp now);
    void on_timer();
    void on_expiry();
    bool send_packet(std::span<const std::uint8_t> packet, const asio::ip::udp::endpoint& to);
    bool send_batch(std::span<const std::uint8_t> data, std::size_t segment,
                    const asio::ip::udp::endpoint& to);
    bool send_blocked();
    // The phases of flush.
    struct FlushPass;
    enum class WriteStep { Again, Packet, Idle, Failed };
    // The streams a flush writes, in the order they asked; those with nothing left leave the queue.
    std::vector<std::shared_ptr<StreamState>> writable_streams();
    // Writes one packet into the batch's free end, with the current stream's data when it has any.
    // Packet: `size` bytes were written. Again: nothing written, try once more (the next stream).
    // Idle: nothing more to write now. Failed: the connection closed.
    WriteStep write_packet(FlushPass& pass, std::size_t& size);
    // Adds the packet just written to the batch; sends the batch when the packet cannot join it or
    // ends it. False when the socket took less than everything (the rest waits for it to drain).
    bool add_to_batch(FlushPass& pass, std::size_t size);
    bool send_pending(FlushPass& pass);
    void fail(const ngtcp2_connection_close_error& error, CloseInfo info);
    // Writes the CONNECTION_CLOSE packet into close_packet_ and sends it once.
    void send_connection_close(const ngtcp2_connection_close_error& error);
    struct DeferredClose;
    void defer_close(DeferredClose close);
    // The deferred close is sent `after` from now, unless something ends the connection first.
    void arm_deferred_close(std::chrono::nanoseconds after);
    // Once what the deferred close waits for is acknowledged, it is sent kCloseGrace later.
    void begin_close_grace_once_delivered();
    bool delivered(const DeferredClose& close) const;
    void finish_deferred_close();
    void finish_close(CloseInfo info, bool linger);
    void notify_all();

    // HTTP/3 and WebTransport.
    void start_h3();
    void process_dirty();
    void process_stream(StreamState& stream);
    void classify(StreamState& stream);
    void process_peer_control(StreamState& stream);
    void process_request(StreamState& stream);
    void process_connect_response(StreamState& stream);
    void process_session_stream(StreamState& stream);
    void session_ended(const h3::SessionClose& close);
    bool skip_frames(StreamState& stream);
    void refuse_stream(StreamState& stream, std::uint64_t code);
    void h3_error(std::uint64_t code, std::string reason);

    // The endpoint, while the connection is not closed (see the class comment).
    Endpoint& endpoint() const;
    // The connection is closed for good: it leaves its endpoint.
    void set_closed();

    Endpoint* endpoint_;
    asio::any_io_executor executor_;
    TransportSettings settings_;
    bool server_;
    asio::ip::udp::endpoint remote_;
    std::size_t udp_payload_; // largest UDP payload sent on this path
    ngtcp2_conn* conn_ = nullptr;
    gnutls_session_t tls_ = nullptr;
    ngtcp2_crypto_conn_ref conn_ref_{};
    std::vector<std::string> cids_; // every connection id the endpoint routes to us

    State state_ = State::Open;
    std::optional<CloseInfo> close_info_;
    std::vector<std::uint8_t> close_packet_;
    std::uint64_t packets_while_closing_ = 0; // received since our close, answered sparingly
    asio::steady_timer timer_;
    // A close waiting for the peer's acknowledgements (close_application_when_delivered,
    // close_session). Meanwhile other closes of the connection wait for it.
    struct DeferredClose {
        std::uint64_t code = 0;
        std::string reason;
        // The one stream whose data must be acknowledged; every stream's when none.
        std::optional<std::int64_t> stream;
        bool acknowledged = false; // and the grace after it has begun
    };
    std::optional<DeferredClose> deferred_close_;
    asio::steady_timer deferred_close_timer_;
    // Server: closes the connection when no request has come by TransportSettings::request_deadline.
    asio::steady_timer request_timer_;
    ngtcp2_tstamp armed_expiry_ = UINT64_MAX; // when timer_ fires, UINT64_MAX when not armed
    ngtcp2_tstamp last_due_ = 0;              // the last deadline handled without the timer
    bool expiry_posted_ = false;
    bool flush_scheduled_ = false;
    ngtcp2_tstamp last_rx_ = 0; // when the last packet came in

    // Datagrams built but refused by a full socket buffer, sent before anything new.
    struct BlockedBatch {
        std::vector<std::uint8_t> bytes;
        std::size_t segment = 0;
        asio::ip::udp::endpoint to;
    };
    std::deque<BlockedBatch> blocked_;

    // Open streams. A stream leaves once ngtcp2 has closed it; the application may still hold it
    // (and read what it had received).
    std::unordered_map<std::int64_t, std::shared_ptr<StreamState>> streams_;
    // Streams with something to send, each once, in the order they asked: a flush visits only these.
    std::vector<std::int64_t> send_queue_;
    std::vector<std::int64_t> dirty_; // streams with new input to process
    Notifier state_changed_;          // handshake, settings, answers, new streams, close

    // Server: the peer's limits are still those of admission (lift_admission_limits).
    bool admission_limits_ = false;
    // The receive windows given to the peer: the connection's, and each new stream's by its kind.
    std::uint64_t rx_window_ = 0;
    std::uint64_t rx_unreturned_ = 0; // bytes read since connection credit last went back
    struct StreamWindows {
        std::uint64_t bidi_local = 0;
        std::uint64_t bidi_remote = 0;
        std::uint64_t uni = 0;
    } stream_windows_;
    // Server: the peer's address holds as many connections as it may; closed after this input.
    bool refused_ = false;

    // HTTP/3 state.
    bool handshake_done_ = false;
    bool request_seen_ = false; // server: the one request a connection carries has come
    bool h3_started_ = false;
    std::optional<h3::Settings> peer_settings_;
    bool has_peer_control_ = false;
    std::int64_t connect_stream_id_ = -1;               // client
    std::optional<std::uint16_t> connect_status_;       // client
    std::string connect_authority_, connect_path_;      // client
    std::map<std::int64_t, bool> sessions_;             // server: answered CONNECT streams
    std::deque<std::shared_ptr<StreamState>> incoming_; // WebTransport streams not yet accepted
};

} // namespace quarvane::net::detail
