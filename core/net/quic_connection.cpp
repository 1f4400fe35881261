#include "core/net/quic_connection.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>

#include <asio/post.hpp>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include "core/base/broken_invariant.h"
#include "core/net/quic_endpoint.h"
#include "core/net/tls.h"

namespace quarvane::net::detail {

ngtcp2_tstamp quic_now() {
    return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

namespace {

ngtcp2_tstamp now_ns() {
    return quic_now();
}

std::string cid_key(const ngtcp2_cid& cid) {
    return std::string(reinterpret_cast<const char*>(cid.data), cid.datalen);
}

ngtcp2_cid random_cid() {
    ngtcp2_cid cid;
    cid.datalen = kCidLength;
    gnutls_rnd(GNUTLS_RND_NONCE, cid.data, cid.datalen);
    return cid;
}

ngtcp2_duration to_duration(std::chrono::milliseconds ms) {
    return static_cast<ngtcp2_duration>(ms.count()) * NGTCP2_MILLISECONDS;
}

asio::ip::udp::endpoint to_endpoint(const ngtcp2_addr& addr) {
    asio::ip::udp::endpoint endpoint;
    std::memcpy(endpoint.data(), addr.addr, addr.addrlen);
    endpoint.resize(addr.addrlen);
    return endpoint;
}

// A loopback path is the host's own memory, and its MTU (64 KiB on Linux) is known without probing.
// Packets of this size there take a tenth of the per-packet work of Ethernet-sized ones (sealing,
// acknowledgements, system calls), which is most of the cost of a large frame between a game and a
// server on the same machine. Any other path may be narrower than its interface says, so the
// configured size holds there.
constexpr std::size_t kLoopbackUdpPayload = 16 * 1024;
// IPv6 and UDP headers, the larger of the two families' overhead.
constexpr std::size_t kUdpOverhead = 48;

// The UDP payload a loopback path to `remote` carries, as the kernel's route says; 0 for any other
// path, or when the kernel cannot tell.
std::size_t loopback_udp_payload(const asio::ip::udp::endpoint& remote) {
    asio::ip::address address = remote.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (!address.is_loopback()) return 0;
    const asio::ip::udp::endpoint to(address, remote.port());
    const bool v4 = address.is_v4();
    const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    int mtu = 0;
    socklen_t length = sizeof mtu;
    const bool known =
        ::connect(fd, to.data(), static_cast<socklen_t>(to.size())) == 0 &&
        ::getsockopt(fd, v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_MTU : IPV6_MTU, &mtu, &length) == 0;
    ::close(fd);
    if (!known || mtu <= static_cast<int>(kUdpOverhead)) return 0;
    return std::min(kLoopbackUdpPayload, static_cast<std::size_t>(mtu) - kUdpOverhead);
}

// One segmented send carries at most this many datagrams and bytes (the kernel's limits, with
// room to spare for either address family).
constexpr std::size_t kMaxSegments = 64;
constexpr std::size_t kMaxBatchBytes = 64000;

// Largest DATAGRAM frame we take (the usual announcement: any datagram that fits a packet).
constexpr std::uint64_t kMaxDatagramFrame = 65535;
// How often an idle connection looks at the deadlines that ngtcp2 does not show while its pacing
// clock stays behind (see Connection::arm_timer).
constexpr ngtcp2_duration kHiddenDeadlineRecheck = 200 * NGTCP2_MILLISECONDS;

Connection* self_of(void* user_data) {
    return static_cast<Connection*>(user_data);
}

// Points `vec` at the stream's unsent bytes; returns how many entries it used and sets the flags to
// write them with.
std::size_t gather_unsent(StreamState& s, std::span<ngtcp2_vec> vec, std::size_t payload,
                          std::uint32_t& flags) {
    const std::size_t count = s.gather(vec.data(), vec.size(), payload);
    flags |= NGTCP2_WRITE_STREAM_FLAG_MORE;
    std::uint64_t gathered = 0;
    for (std::size_t i = 0; i < count; ++i)
        gathered += vec[i].len;
    if (s.fin_requested && s.tx_sent + gathered == s.tx_end) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    return count;
}

} // namespace

Connection::Connection(Endpoint& endpoint, bool server, asio::ip::udp::endpoint remote)
    : endpoint_(&endpoint), executor_(endpoint.executor()), settings_(endpoint.settings()), server_(server),
      remote_(remote),
      udp_payload_(std::max<std::size_t>(settings_.max_udp_payload, loopback_udp_payload(remote))),
      timer_(executor_), deferred_close_timer_(executor_), request_timer_(executor_),
      state_changed_(executor_) {
    conn_ref_.get_conn = &Connection::get_conn;
    conn_ref_.user_data = this;
}

Connection::~Connection() {
    if (conn_) ngtcp2_conn_del(conn_);
    if (tls_) gnutls_deinit(tls_);
}

Endpoint& Connection::endpoint() const {
    if (!endpoint_) broken_invariant("a closed QUIC connection used its endpoint");
    return *endpoint_;
}

void Connection::set_closed() {
    state_ = State::Closed;
    if (endpoint_) endpoint_->remove(*this, cids_);
    endpoint_ = nullptr;
}

ngtcp2_conn* Connection::get_conn(ngtcp2_crypto_conn_ref* ref) {
    return static_cast<Connection*>(ref->user_data)->conn_;
}

ngtcp2_callbacks Connection::callbacks(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.handshake_completed = &Connection::on_handshake_completed;
    cb.recv_stream_data = &Connection::on_recv_stream_data;
    cb.acked_stream_data_offset = &Connection::on_acked_stream_data_offset;
    cb.stream_close = &Connection::on_stream_close;
    cb.stream_reset = &Connection::on_stream_reset;
    cb.stream_stop_sending = &Connection::on_stream_stop_sending;
    cb.extend_max_stream_data = &Connection::on_extend_max_stream_data;
    cb.extend_max_local_streams_bidi = &Connection::on_extend_max_local_streams;
    cb.recv_datagram = &Connection::on_recv_datagram;
    cb.rand = &Connection::on_rand;
    cb.get_new_connection_id = &Connection::on_get_new_connection_id;
    cb.remove_connection_id = &Connection::on_remove_connection_id;
    return cb;
}

void Connection::fill_settings(ngtcp2_settings& settings, ngtcp2_transport_params& params) {
    const TransportSettings& ts = settings_;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = now_ns();
    settings.cc_algo = NGTCP2_CC_ALGO_CUBIC;
    settings.max_tx_udp_payload_size = udp_payload_;
    // ngtcp2 would otherwise keep packets at the size its own path probing confirms, which never
    // goes past a typical Ethernet path.
    if (udp_payload_ > ts.max_udp_payload) settings.no_tx_udp_payload_size_shaping = 1;
    settings.handshake_timeout = to_duration(ts.handshake_timeout);
    settings.max_window = ts.connection_window;
    settings.max_stream_window = ts.stream_window;

    ngtcp2_transport_params_default(&params);
    params.initial_max_stream_data_bidi_local = ts.stream_window;
    params.initial_max_stream_data_bidi_remote = ts.stream_window;
    params.initial_max_stream_data_uni = 64 * 1024;
    params.initial_max_data = ts.connection_window;
    params.initial_max_streams_bidi = ts.peer_bidi_streams;
    if (admission_limits_) {
        // Lifted by lift_admission_limits; until then the peer's unread bytes stay this few.
        params.initial_max_stream_data_bidi_remote = ts.admission_stream_window;
        params.initial_max_data = ts.admission_connection_window;
        params.initial_max_streams_bidi = ts.admission_bidi_streams;
    }
    rx_window_ = params.initial_max_data;
    stream_windows_ = {params.initial_max_stream_data_bidi_local, params.initial_max_stream_data_bidi_remote,
                       params.initial_max_stream_data_uni};
    params.initial_max_streams_uni = ts.peer_uni_streams;
    params.max_idle_timeout = to_duration(ts.idle_timeout);
    params.active_connection_id_limit = 4;
    // HTTP/3 datagrams are announced in SETTINGS, which requires this parameter beside it. Nothing
    // here sends datagrams; those that arrive are dropped.
    params.max_datagram_frame_size = kMaxDatagramFrame;
}

ngtcp2_path Connection::make_path(ngtcp2_sockaddr_union& local, ngtcp2_sockaddr_union& remote,
                                  const asio::ip::udp::endpoint& remote_endpoint) const {
    const auto& local_endpoint = endpoint().local_address();
    std::memcpy(&local, local_endpoint.data(), local_endpoint.size());
    std::memcpy(&remote, remote_endpoint.data(), remote_endpoint.size());
    ngtcp2_path path{};
    path.local.addr = &local.sa;
    path.local.addrlen = static_cast<ngtcp2_socklen>(local_endpoint.size());
    path.remote.addr = &remote.sa;
    path.remote.addrlen = static_cast<ngtcp2_socklen>(remote_endpoint.size());
    return path;
}

std::expected<void, NetError> Connection::init_tls(const TlsCredentials& credentials,
                                                   const std::string& server_name) {
    auto session = make_tls_session(server_, credentials, &conn_ref_, server_name);
    if (!session) return std::unexpected(session.error());
    tls_ = *session;
    ngtcp2_conn_set_tls_native_handle(conn_, tls_);
    return {};
}

std::expected<std::shared_ptr<Connection>, NetError> Connection::accept(Endpoint& endpoint,
                                                                        const ngtcp2_pkt_hd& header,
                                                                        const asio::ip::udp::endpoint& remote,
                                                                        const ngtcp2_cid* original_dcid) {
    auto connection = std::make_shared<Connection>(endpoint, true, remote);
    connection->admission_limits_ = endpoint.settings().admission_stream_window > 0;
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    connection->fill_settings(settings, params);
    if (original_dcid) {
        // The address is proven: the client's first connection id goes back to it, with the one
        // it was sent to after our Retry.
        params.original_dcid = *original_dcid;
        params.retry_scid = header.dcid;
        params.retry_scid_present = 1;
        settings.token = header.token;
    } else {
        params.original_dcid = header.dcid;
    }
    params.stateless_reset_token_present = 1;
    gnutls_rnd(GNUTLS_RND_NONCE, params.stateless_reset_token, sizeof params.stateless_reset_token);
    const ngtcp2_cid scid = random_cid();
    ngtcp2_sockaddr_union local_addr, remote_addr;
    const ngtcp2_path path = connection->make_path(local_addr, remote_addr, remote);
    const ngtcp2_callbacks cb = callbacks(true);
    const int rv = ngtcp2_conn_server_new(&connection->conn_, &header.scid, &scid, &path, header.version, &cb,
                                          &settings, &params, nullptr, connection.get());
    if (rv != 0) return std::unexpected(make_error(NetErrorKind::Internal, ngtcp2_strerror(rv)));
    if (auto tls = connection->init_tls(endpoint.credentials(), {}); !tls)
        return std::unexpected(tls.error());
    ngtcp2_conn_set_keep_alive_timeout(connection->conn_, to_duration(connection->settings_.keep_alive));
    connection->cids_ = {cid_key(header.dcid), cid_key(scid)};
    endpoint.add(connection, connection->cids_);
    connection->request_timer_.expires_after(connection->settings_.request_deadline);
    connection->request_timer_.async_wait([weak = connection->weak_from_this()](std::error_code ec) {
        if (ec) return;
        auto self = weak.lock();
        // Pings keep a connection from its idle timeout: this is what ends one that never asks.
        if (self && !self->request_seen_) self->close_application(h3::kNoError, "no request in time");
    });
    return connection;
}

std::expected<std::shared_ptr<Connection>, NetError>
Connection::connect(Endpoint& endpoint, const asio::ip::udp::endpoint& remote, const std::string& host,
                    const std::string& authority, const std::string& path_text) {
    auto connection = std::make_shared<Connection>(endpoint, false, remote);
    connection->connect_authority_ = authority;
    connection->connect_path_ = path_text;
    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    connection->fill_settings(settings, params);
    const ngtcp2_cid dcid = random_cid();
    const ngtcp2_cid scid = random_cid();
    ngtcp2_sockaddr_union local_addr, remote_addr;
    const ngtcp2_path path = connection->make_path(local_addr, remote_addr, remote);
    const ngtcp2_callbacks cb = callbacks(false);
    const int rv = ngtcp2_conn_client_new(&connection->conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb,
                                          &settings, &params, nullptr, connection.get());
    if (rv != 0) return std::unexpected(make_error(NetErrorKind::Internal, ngtcp2_strerror(rv)));
    if (auto tls = connection->init_tls(endpoint.credentials(), host); !tls)
        return std::unexpected(tls.error());
    ngtcp2_conn_set_keep_alive_timeout(connection->conn_, to_duration(connection->settings_.keep_alive));
    connection->cids_ = {cid_key(scid)};
    endpoint.add(connection, connection->cids_);
    connection->flush();
    return connection;
}

// ---- ngtcp2 callbacks -------------------------------------------------------------------------

int Connection::on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t stream_id, std::uint64_t,
                                    const std::uint8_t* data, std::size_t datalen, void* user_data, void*) {
    Connection* self = self_of(user_data);
    StreamState& s = self->stream(stream_id);
    s.rx.append({data, datalen});
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s.rx_fin = true;
    self->dirty_.push_back(stream_id);
    return 0;
}

int Connection::on_recv_datagram(ngtcp2_conn*, std::uint32_t, const std::uint8_t*, std::size_t, void*) {
    return 0;
}

int Connection::on_acked_stream_data_offset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t offset,
                                            std::uint64_t datalen, void* user_data, void*) {
    Connection* self = self_of(user_data);
    auto it = self->streams_.find(stream_id);
    if (it == self->streams_.end()) return 0;
    it->second->acked_up_to(offset + datalen);
    it->second->writable.notify();
    return 0;
}

int Connection::on_stream_close(ngtcp2_conn* conn, std::uint32_t, std::int64_t stream_id, std::uint64_t,
                                void* user_data, void*) {
    Connection* self = self_of(user_data);
    auto it = self->streams_.find(stream_id);
    if (it != self->streams_.end()) {
        auto& s = *it->second;
        s.closed = true;
        s.readable.notify();
        s.writable.notify();
        self->dirty_.push_back(stream_id);
    }
    if (!ngtcp2_conn_is_local_stream(conn, stream_id)) {
        if (stream_id & 0x2) {
            ngtcp2_conn_extend_max_streams_uni(conn, 1);
        } else {
            ngtcp2_conn_extend_max_streams_bidi(conn, 1);
        }
    }
    return 0;
}

int Connection::on_stream_reset(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t,
                                std::uint64_t app_error_code, void* user_data, void*) {
    Connection* self = self_of(user_data);
    StreamState& s = self->stream(stream_id);
    s.rx_reset = app_error_code;
    s.readable.notify();
    self->dirty_.push_back(stream_id);
    return 0;
}

int Connection::on_stream_stop_sending(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t app_error_code,
                                       void* user_data, void*) {
    Connection* self = self_of(user_data);
    auto it = self->streams_.find(stream_id);
    if (it == self->streams_.end()) return 0;
    it->second->tx_stopped = app_error_code;
    it->second->writable.notify();
    return 0;
}

int Connection::on_extend_max_stream_data(ngtcp2_conn*, std::int64_t stream_id, std::uint64_t,
                                          void* user_data, void*) {
    Connection* self = self_of(user_data);
    auto it = self->streams_.find(stream_id);
    if (it != self->streams_.end()) {
        it->second->tx_blocked = false;
        self->want_send(*it->second);
    }
    return 0;
}

int Connection::on_extend_max_local_streams(ngtcp2_conn*, std::uint64_t, void* user_data) {
    self_of(user_data)->state_changed_.notify();
    return 0;
}

int Connection::on_handshake_completed(ngtcp2_conn*, void* user_data) {
    Connection* self = self_of(user_data);
    self->handshake_done_ = true;
    // Refused once this input has been read: a connection cannot be closed from inside ngtcp2.
    if (!self->endpoint().handshake_completed(*self)) self->refused_ = true;
    return 0;
}

int Connection::on_get_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token,
                                         std::size_t cidlen, void* user_data) {
    Connection* self = self_of(user_data);
    cid->datalen = cidlen;
    gnutls_rnd(GNUTLS_RND_NONCE, cid->data, cidlen);
    gnutls_rnd(GNUTLS_RND_NONCE, token, NGTCP2_STATELESS_RESET_TOKENLEN);
    self->cids_.push_back(cid_key(*cid));
    self->endpoint().route(self->cids_.back(), *self);
    return 0;
}

int Connection::on_remove_connection_id(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data) {
    Connection* self = self_of(user_data);
    const std::string key = cid_key(*cid);
    self->endpoint().unroute(key);
    std::erase(self->cids_, key);
    return 0;
}

void Connection::on_rand(std::uint8_t* dest, std::size_t destlen, const ngtcp2_rand_ctx*) {
    gnutls_rnd(GNUTLS_RND_RANDOM, dest, destlen);
}

// ---- input, output and timers -----------------------------------------------------------------

StreamState& Connection::stream(std::int64_t id) {
    auto& slot = streams_[id];
    if (!slot) {
        slot = std::make_shared<StreamState>(executor_, id);
        if (id & 0x2) {
            slot->rx_window = stream_windows_.uni;
        } else {
            slot->rx_window = ngtcp2_conn_is_local_stream(conn_, id) ? stream_windows_.bidi_local
                                                                     : stream_windows_.bidi_remote;
        }
    }
    return *slot;
}

void Connection::on_datagram(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data) {
    if (state_ == State::Closing) {
        // The peer keeps talking: repeat our close, to the 1st, 2nd, 4th, 8th... packet only. A peer
        // closing at the same time repeats its own close to ours, and answering each would keep
        // the two bouncing closes until both stop listening.
        ++packets_while_closing_;
        if (!close_packet_.empty() && std::has_single_bit(packets_while_closing_))
            send_packet(close_packet_, remote_);
        return;
    }
    if (state_ != State::Open) return;
    ngtcp2_sockaddr_union local_addr, remote_addr;
    const ngtcp2_path path = make_path(local_addr, remote_addr, from);
    ngtcp2_pkt_info pi{};
    last_rx_ = now_ns();
    const int rv = ngtcp2_conn_read_pkt(conn_, &path, &pi, data.data(), data.size(), last_rx_);
    if (rv == 0) return;
    if (rv == NGTCP2_ERR_DRAINING) {
        // What arrived before the peer's close is still read: an answer to our request, or a
        // session's close capsule.
        process_dirty();
        ngtcp2_connection_close_error error;
        ngtcp2_conn_get_connection_close_error(conn_, &error);
        CloseInfo info;
        info.kind = error.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION
                        ? CloseKind::PeerApplication
                        : CloseKind::PeerTransport;
        info.code = error.error_code;
        if (error.reason && error.reasonlen) {
            info.reason.assign(reinterpret_cast<const char*>(error.reason), error.reasonlen);
        }
        if (state_ == State::Open) state_ = State::Draining;
        finish_close(std::move(info), true);
        return;
    }
    if (rv == NGTCP2_ERR_DROP_CONN || rv == NGTCP2_ERR_RETRY) {
        finish_close(CloseInfo{CloseKind::Failed, 0, ngtcp2_strerror(rv)}, false);
        return;
    }
    ngtcp2_connection_close_error error;
    std::string reason;
    if (rv == NGTCP2_ERR_CRYPTO) {
        const std::uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&error, alert, nullptr, 0);
        reason = std::string("TLS handshake failed: ") +
                 gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(alert));
        if (tls_) {
            const unsigned status = gnutls_session_get_verify_cert_status(tls_);
            if (status != 0) {
                gnutls_datum_t text{};
                if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
                    reason += std::string(" (") + reinterpret_cast<const char*>(text.data) + ")";
                    gnutls_free(text.data);
                }
            }
        }
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&error, rv, nullptr, 0);
        reason = ngtcp2_strerror(rv);
    }
    fail(error, CloseInfo{CloseKind::Failed, error.error_code, reason});
}

void Connection::after_input() {
    if (state_ != State::Open) return;
    if (refused_) {
        ngtcp2_connection_close_error error;
        ngtcp2_connection_close_error_set_transport_error(&error, NGTCP2_CONNECTION_REFUSED, nullptr, 0);
        fail(error, CloseInfo{CloseKind::Failed, NGTCP2_CONNECTION_REFUSED,
                              "too many connections from the peer's address"});
        return;
    }
    if (deferred_close_) {
        // The acknowledgements a deferred close waits for arrive here. Once they have, the peer's
        // application gets kCloseGrace to take in what they acknowledged and end the connection
        // itself; the acknowledgements this connection owes meanwhile still go out.
        dirty_.clear();
        begin_close_grace_once_delivered();
        schedule_flush();
        return;
    }
    if (handshake_done_ && !h3_started_) start_h3();
    process_dirty();
    if (state_ != State::Open) return;
    // Streams just made readable resume their readers first; an answer they write then leaves in
    // the same packet as the acknowledgement. The flush waits one more turn of the executor, so that
    // a reader that hands the data on (and the writer it wakes) has its turn too: otherwise the
    // acknowledgement leaves alone, a packet each way, just before the answer.
    schedule_flush(2);
}

void Connection::process_dirty() {
    if (deferred_close_) {
        // Closing: what the peer sends now is not for the application.
        dirty_.clear();
        return;
    }
    while (!dirty_.empty()) {
        auto dirty = std::move(dirty_);
        dirty_.clear();
        for (const std::int64_t id : dirty) {
            auto it = streams_.find(id);
            if (it == streams_.end()) continue;
            auto keep = it->second;
            process_stream(*keep);
            if (keep->closed) streams_.erase(id);
            if (state_ != State::Open) return;
        }
    }
}

void Connection::schedule_flush(int turns) {
    if (flush_scheduled_ || state_ != State::Open) return;
    flush_scheduled_ = true;
    post_flush(turns);
}

void Connection::post_flush(int turns) {
    asio::post(executor_, [self = shared_from_this(), turns] {
        if (turns > 1) {
            self->post_flush(turns - 1);
            return;
        }
        self->flush_scheduled_ = false;
        self->flush();
    });
}

bool Connection::send_packet(std::span<const std::uint8_t> packet, const asio::ip::udp::endpoint& to) {
    // Only our close goes out this way, repeated for every packet the peer still sends: one lost
    // to a full socket buffer is as good as lost on the network.
    return endpoint().send(packet, to);
}

bool Connection::send_batch(std::span<const std::uint8_t> data, std::size_t segment,
                            const asio::ip::udp::endpoint& to) {
    if (data.empty()) return true;
    const std::size_t sent = blocked_.empty() ? endpoint().send_segments(data, segment, to) : 0;
    if (sent == data.size()) return true;
    blocked_.push_back(
        BlockedBatch{{data.begin() + static_cast<std::ptrdiff_t>(sent), data.end()}, segment, to});
    endpoint().when_writable(shared_from_this());
    return false;
}

bool Connection::send_blocked() {
    while (!blocked_.empty()) {
        BlockedBatch& batch = blocked_.front();
        const std::size_t sent = endpoint().send_segments(batch.bytes, batch.segment, batch.to);
        if (sent < batch.bytes.size()) {
            batch.bytes.erase(batch.bytes.begin(), batch.bytes.begin() + static_cast<std::ptrdiff_t>(sent));
            endpoint().when_writable(shared_from_this());
            return false;
        }
        blocked_.pop_front();
    }
    return true;
}

// One flush: the streams it writes, in turn, and the packets built but not yet sent. Packets of one
// size (the last may be shorter) to one address collect in the batch and leave in one system call.
struct Connection::FlushPass {
    FlushPass(std::size_t payload_, ngtcp2_tstamp ts_) : payload(payload_), ts(ts_) {
        ngtcp2_path_storage_zero(&ps);
    }

    StreamState* stream() const { return next < pending.size() ? pending[next].get() : nullptr; }
    bool batch_full() const {
        return batch_len > 0 && (batch_len + payload > buffer.size() || segments == kMaxSegments);
    }
    // `accepted` bytes of `s` went into a packet.
    void wrote(StreamState& s, std::uint32_t flags, ngtcp2_ssize accepted) {
        s.tx_sent += static_cast<std::uint64_t>(accepted);
        if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && s.tx_sent == s.tx_end) s.fin_sent = true;
        if (!s.has_unsent()) ++next;
    }

    const std::size_t payload;
    const ngtcp2_tstamp ts;
    std::vector<std::shared_ptr<StreamState>> pending;
    std::size_t next = 0; // the stream of `pending` being written
    ngtcp2_path_storage ps;
    ngtcp2_pkt_info pi{};
    std::array<std::uint8_t, kMaxBatchBytes> buffer;
    std::size_t batch_len = 0;
    std::size_t segment = 0;
    std::size_t segments = 0;
    asio::ip::udp::endpoint batch_to;
};

void Connection::flush() {
    if (state_ != State::Open) return;
    if (!send_blocked()) return;
    FlushPass pass(std::min<std::size_t>(udp_payload_, kMaxBatchBytes), now_ns());
    pass.pending = writable_streams();
    // ngtcp2 itself stops at the congestion window and the pacing schedule; this only bounds how
    // long one flush keeps the thread.
    const std::size_t max_packets =
        std::max<std::size_t>(64, 4 * ngtcp2_conn_get_send_quantum(conn_) / pass.payload);
    std::size_t packets = 0;
    while (packets < max_packets) {
        if (pass.batch_full() && !send_pending(pass)) break;
        std::size_t size = 0;
        const WriteStep step = write_packet(pass, size);
        if (step == WriteStep::Failed) return;
        if (step == WriteStep::Idle) break;
        if (step == WriteStep::Again) continue;
        ++packets;
        if (!add_to_batch(pass, size)) break;
    }
    if (pass.batch_len > 0) send_pending(pass);
    ngtcp2_conn_update_pkt_tx_time(conn_, pass.ts);
    arm_timer();
}

std::vector<std::shared_ptr<StreamState>> Connection::writable_streams() {
    std::vector<std::shared_ptr<StreamState>> pending;
    // A closing session sends its close capsule and nothing more: what still waits on its other
    // streams would only hold the capsule back (behind megabytes for a player dropped for reading
    // too slowly), and the peer drops it once it reads the capsule.
    const std::optional<std::int64_t> only = deferred_close_ ? deferred_close_->stream : std::nullopt;
    std::erase_if(send_queue_, [&](std::int64_t id) {
        auto it = streams_.find(id);
        if (it == streams_.end()) return true;
        StreamState& s = *it->second;
        if (s.has_unsent() && !s.tx_stopped && !s.closed && (!only || id == *only)) {
            // A stream out of flow-control credit stays listed until the peer grants more.
            if (!s.tx_blocked) pending.push_back(it->second);
            return false;
        }
        s.in_send_queue = false;
        return true;
    });
    return pending;
}

Connection::WriteStep Connection::write_packet(FlushPass& pass, std::size_t& size) {
    StreamState* s = pass.stream();
    std::array<ngtcp2_vec, 16> vec;
    std::size_t count = 0;
    std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_NONE;
    const std::int64_t stream_id = s ? s->id : -1;
    if (s) count = gather_unsent(*s, vec, pass.payload, flags);
    ngtcp2_ssize accepted = -1;
    const ngtcp2_ssize n = ngtcp2_conn_writev_stream(
        conn_, &pass.ps.path, &pass.pi, pass.buffer.data() + pass.batch_len, pass.payload, &accepted, flags,
        stream_id, count ? vec.data() : nullptr, count, pass.ts);
    if (n < 0) {
        if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
            s->tx_blocked = true;
            ++pass.next;
            return WriteStep::Again;
        }
        if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
            ++pass.next;
            return WriteStep::Again;
        }
        if (n == NGTCP2_ERR_WRITE_MORE) {
            pass.wrote(*s, flags, accepted);
            return WriteStep::Again;
        }
        ngtcp2_connection_close_error error;
        ngtcp2_connection_close_error_set_transport_error_liberr(&error, static_cast<int>(n), nullptr, 0);
        fail(error, CloseInfo{CloseKind::Failed, error.error_code, ngtcp2_strerror(static_cast<int>(n))});
        return WriteStep::Failed;
    }
    if (s && accepted >= 0) pass.wrote(*s, flags, accepted);
    // Nothing written: with a stream, nothing could be written for it (connection-level flow control
    // or congestion), and the remaining streams will not fare better.
    if (n == 0) return WriteStep::Idle;
    size = static_cast<std::size_t>(n);
    return WriteStep::Packet;
}

bool Connection::add_to_batch(FlushPass& pass, std::size_t size) {
    const asio::ip::udp::endpoint to = to_endpoint(pass.ps.path.remote);
    if (pass.batch_len > 0 && (size > pass.segment || to != pass.batch_to)) {
        // This packet cannot join the batch before it: send that first, then start anew.
        const std::size_t built = pass.batch_len;
        if (!send_pending(pass)) {
            send_batch({pass.buffer.data() + built, size}, size, to);
            return false;
        }
        std::memmove(pass.buffer.data(), pass.buffer.data() + built, size);
    }
    if (pass.batch_len == 0) {
        pass.segment = size;
        pass.batch_to = to;
    }
    pass.batch_len += size;
    ++pass.segments;
    // A shorter packet ends its batch.
    return size >= pass.segment || send_pending(pass);
}

bool Connection::send_pending(FlushPass& pass) {
    const bool sent = send_batch({pass.buffer.data(), pass.batch_len}, pass.segment, pass.batch_to);
    pass.batch_len = pass.segment = pass.segments = 0;
    return sent;
}

void Connection::arm_timer() {
    if (state_ != State::Open) return;
    const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn_);
    // A timer armed for earlier than needed fires, finds nothing due and arms again; moving it
    // later on every packet would cost two system calls each time.
    if (expiry == UINT64_MAX || expiry >= armed_expiry_) return;
    const ngtcp2_tstamp now = now_ns();
    if (expiry <= now && expiry != last_due_) {
        // Already due (typically the pacing clock, a microsecond after a send): handled on the
        // executor's next turn, without the kernel's timer.
        last_due_ = expiry;
        if (expiry_posted_) return;
        expiry_posted_ = true;
        asio::post(executor_, [self = shared_from_this()] {
            self->expiry_posted_ = false;
            self->on_expiry();
        });
        return;
    }
    // The same deadline still due after it was handled once: the pacing clock of the last packet,
    // which stays behind until the next one leaves and hides the connection's other deadlines. Wait
    // for what can still be known of them rather than spin. A timer that fires no later anyway will
    // do; moving it later would cost a cancellation and a system call on every round trip.
    const ngtcp2_tstamp at = expiry <= now ? hidden_deadline(now) : expiry;
    if (expiry <= now && armed_expiry_ <= at) return;
    armed_expiry_ = at;
    timer_.expires_at(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)));
    timer_.async_wait([weak = weak_from_this()](std::error_code ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->on_timer();
    });
}

ngtcp2_tstamp Connection::hidden_deadline(ngtcp2_tstamp now) {
    // Data waiting to leave: soon, as the pacing clock would have it.
    if (!send_queue_.empty() || !blocked_.empty()) return now + NGTCP2_MILLISECONDS;
    // Otherwise the loss detection timer (which ngtcp2 shows), an acknowledgement the last packet in
    // may be owed (sent at the latest after the delay we announced), and now and then a look at the
    // rest (idle timeout, keep-alive), which can wait.
    ngtcp2_tstamp at = now + kHiddenDeadlineRecheck;
    const ngtcp2_tstamp ack_due = last_rx_ + NGTCP2_DEFAULT_MAX_ACK_DELAY;
    if (ack_due > now) at = std::min(at, ack_due);
    ngtcp2_conn_stat stat{};
    ngtcp2_conn_get_conn_stat(conn_, &stat);
    if (stat.loss_detection_timer != UINT64_MAX)
        at = std::min(at, std::max<ngtcp2_tstamp>(stat.loss_detection_timer, now + NGTCP2_MILLISECONDS));
    return at;
}

void Connection::on_timer() {
    armed_expiry_ = UINT64_MAX;
    if (state_ == State::Closing || state_ == State::Draining) {
        set_closed();
        return;
    }
    on_expiry();
}

void Connection::on_expiry() {
    if (state_ != State::Open) return;
    if (now_ns() < ngtcp2_conn_get_expiry(conn_)) {
        arm_timer();
        return;
    }
    const int rv = ngtcp2_conn_handle_expiry(conn_, now_ns());
    if (rv == NGTCP2_ERR_IDLE_CLOSE) {
        finish_close(CloseInfo{CloseKind::IdleTimeout, 0, "idle timeout"}, false);
        return;
    }
    if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        finish_close(CloseInfo{CloseKind::HandshakeTimeout, 0, "handshake timeout"}, false);
        return;
    }
    if (rv != 0) {
        ngtcp2_connection_close_error error;
        ngtcp2_connection_close_error_set_transport_error_liberr(&error, rv, nullptr, 0);
        fail(error, CloseInfo{CloseKind::Failed, error.error_code, ngtcp2_strerror(rv)});
        return;
    }
    flush();
}

// ---- closing ----------------------------------------------------------------------------------

void Connection::fail(const ngtcp2_connection_close_error& error, CloseInfo info) {
    if (state_ != State::Open) return;
    send_connection_close(error);
    state_ = State::Closing;
    finish_close(std::move(info), true);
}

void Connection::send_connection_close(const ngtcp2_connection_close_error& error) {
    if (ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
    // Packets a full socket buffer held back (a close capsule among them, perhaps) leave first, as
    // far as the socket takes them: the close must not overtake them.
    send_blocked();
    std::array<std::uint8_t, 1500> buffer;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(
        conn_, &ps.path, &pi, buffer.data(), std::min<std::size_t>(buffer.size(), 1452), &error, now_ns());
    if (n > 0) {
        close_packet_.assign(buffer.begin(), buffer.begin() + n);
        endpoint().send(close_packet_, remote_);
    }
}

void Connection::close_application(std::uint64_t code, std::string_view reason) {
    // A close waiting for acknowledgements ends the connection soon enough, and with its own code.
    if (state_ != State::Open || deferred_close_) return;
    // Whatever was written before the close goes out first, as far as the windows allow.
    flush();
    if (state_ != State::Open) return;
    ngtcp2_connection_close_error error;
    ngtcp2_connection_close_error_set_application_error(
        &error, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    fail(error, CloseInfo{CloseKind::Local, code, std::string(reason)});
}

void Connection::close_application_when_delivered(std::uint64_t code, std::string_view reason) {
    if (state_ != State::Open || deferred_close_) return;
    defer_close(DeferredClose{code, std::string(reason), std::nullopt});
}

void Connection::defer_close(DeferredClose close) {
    flush();
    if (state_ != State::Open) return;
    deferred_close_ = std::move(close);
    const auto pto = std::chrono::nanoseconds(ngtcp2_conn_get_pto(conn_));
    arm_deferred_close(std::max<std::chrono::nanoseconds>(3 * pto, kCloseDeliveryWait));
    begin_close_grace_once_delivered();
}

void Connection::begin_close_grace_once_delivered() {
    if (deferred_close_->acknowledged || !delivered(*deferred_close_)) return;
    deferred_close_->acknowledged = true;
    arm_deferred_close(kCloseGrace);
}

void Connection::arm_deferred_close(std::chrono::nanoseconds after) {
    // Moving the timer aborts the wait armed before.
    deferred_close_timer_.expires_after(after);
    deferred_close_timer_.async_wait([weak = weak_from_this()](std::error_code ec) {
        if (ec) return;
        if (auto self = weak.lock()) self->finish_deferred_close();
    });
}

bool Connection::delivered(const DeferredClose& close) const {
    const auto done = [](const StreamState& s) { return s.closed || s.tx_stopped || s.tx_acked >= s.tx_end; };
    if (close.stream) {
        const auto it = streams_.find(*close.stream);
        return it == streams_.end() || done(*it->second);
    }
    return std::all_of(streams_.begin(), streams_.end(),
                       [&](const auto& entry) { return done(*entry.second); });
}

void Connection::finish_deferred_close() {
    if (!deferred_close_) return;
    const DeferredClose close = std::move(*deferred_close_);
    deferred_close_.reset();
    deferred_close_timer_.cancel();
    close_application(close.code, close.reason);
}

void Connection::abandon() {
    if (state_ == State::Closed) return;
    if (deferred_close_ && state_ == State::Open && endpoint_) {
        // The endpoint is going away: the close that waited for acknowledgements leaves now or never.
        ngtcp2_connection_close_error error;
        ngtcp2_connection_close_error_set_application_error(
            &error, deferred_close_->code,
            reinterpret_cast<const std::uint8_t*>(deferred_close_->reason.data()),
            deferred_close_->reason.size());
        send_connection_close(error);
    }
    if (!close_info_) close_info_ = CloseInfo{CloseKind::Failed, 0, "endpoint closed"};
    state_ = State::Closed;
    endpoint_ = nullptr; // the endpoint is ending and has let go of us already
    timer_.cancel();
    deferred_close_timer_.cancel();
    request_timer_.cancel();
    notify_all();
}

void Connection::drop() {
    if (state_ != State::Open) return;
    finish_close(CloseInfo{CloseKind::Failed, 0, "handshake dropped for a newer one"}, false);
}

void Connection::finish_close(CloseInfo info, bool linger) {
    if (!close_info_) close_info_ = std::move(info);
    if (endpoint_) endpoint_->closing(*this);
    timer_.cancel();
    deferred_close_timer_.cancel();
    request_timer_.cancel();
    armed_expiry_ = UINT64_MAX;
    if (linger && conn_) {
        // Stay reachable for three probe timeouts so that late packets meet our close.
        if (state_ == State::Open) state_ = State::Closing;
        const auto pto = std::chrono::nanoseconds(ngtcp2_conn_get_pto(conn_));
        timer_.expires_after(3 * pto);
        timer_.async_wait([weak = weak_from_this()](std::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) self->on_timer();
        });
    } else {
        set_closed();
    }
    notify_all();
}

asio::awaitable<void> Connection::wait_close_sent() {
    auto self = shared_from_this();
    while (state_ == State::Open) {
        co_await state_changed_.wait();
        if (co_await cancellation_requested()) co_return;
    }
}

void Connection::notify_all() {
    state_changed_.notify();
    for (auto& [id, s] : streams_) {
        s->readable.notify();
        s->writable.notify();
    }
    for (auto& s : incoming_)
        s->readable.notify();
}

asio::awaitable<CloseInfo> Connection::wait_closed() {
    auto self = shared_from_this();
    while (!close_info_) {
        co_await state_changed_.wait();
        if (co_await cancellation_requested()) break;
    }
    co_return close_info_.value_or(CloseInfo{CloseKind::Local, 0, "cancelled"});
}

// ---- stream operations ------------------------------------------------------------------------

std::size_t Connection::unread_bytes() const {
    std::size_t unread = 0;
    for (const auto& [id, s] : streams_)
        unread += s->rx_available();
    return unread;
}

void Connection::lift_admission_limits(StreamState& s) {
    if (!admission_limits_ || state_ != State::Open) return;
    admission_limits_ = false;
    const TransportSettings& ts = settings_;
    // The windows are still their admission sizes (what has been read and not yet given back goes
    // back in its turn): what they lack is the difference.
    if (ts.connection_window > rx_window_) {
        ngtcp2_conn_extend_max_offset(conn_, ts.connection_window - rx_window_);
        rx_window_ = ts.connection_window;
    }
    if (!s.closed && ts.stream_window > s.rx_window) {
        ngtcp2_conn_extend_max_stream_offset(conn_, s.id, ts.stream_window - s.rx_window);
        s.rx_window = ts.stream_window;
    }
    if (ts.peer_bidi_streams > ts.admission_bidi_streams)
        ngtcp2_conn_extend_max_streams_bidi(conn_, ts.peer_bidi_streams - ts.admission_bidi_streams);
    schedule_flush();
}

void Connection::consume(StreamState& s, std::size_t n) {
    s.rx_drop(n);
    if (state_ != State::Open || n == 0) return;
    // Credit goes back a quarter window at a time. ngtcp2 announces credit once it passes half the
    // window the stream or connection began with, which for a peer admitted later is a hello's
    // room: a packet for every few kilobytes read would double the packets of a bulk upload.
    s.rx_unreturned += n;
    if (s.rx_unreturned >= std::max<std::uint64_t>(1, s.rx_window / 4)) {
        if (!s.closed) ngtcp2_conn_extend_max_stream_offset(conn_, s.id, s.rx_unreturned);
        s.rx_unreturned = 0;
    }
    rx_unreturned_ += n;
    if (rx_unreturned_ >= std::max<std::uint64_t>(1, rx_window_ / 4)) {
        ngtcp2_conn_extend_max_offset(conn_, rx_unreturned_);
        rx_unreturned_ = 0;
    }
    schedule_flush();
}

void Connection::want_send(StreamState& s) {
    if (s.in_send_queue) return;
    s.in_send_queue = true;
    send_queue_.push_back(s.id);
}

void Connection::write(StreamState& s, std::span<const std::uint8_t> bytes) {
    s.append(bytes);
    want_send(s);
    schedule_flush();
}

void Connection::finish(StreamState& s) {
    if (s.fin_requested) return;
    s.fin_requested = true;
    want_send(s);
    schedule_flush();
}

void Connection::reset_stream(StreamState& s, std::uint64_t code) {
    if (state_ != State::Open || s.closed) return;
    ngtcp2_conn_shutdown_stream_write(conn_, s.id, code);
    s.tx_stopped = code;
    s.fin_requested = true;
    s.fin_sent = true;
    schedule_flush();
}

void Connection::stop_reading(StreamState& s, std::uint64_t code) {
    if (state_ != State::Open || s.closed) return;
    ngtcp2_conn_shutdown_stream_read(conn_, s.id, code);
    schedule_flush();
}

} // namespace quarvane::net::detail
