#include "core/net/quic_endpoint.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/v6_only.hpp>
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto.h>

namespace quarvane::net::detail {

namespace {

// Datagrams taken in one batch before the connections write their answers (and acknowledgements).
constexpr std::size_t kBatch = 64;
// Reads of the socket in one batch, whatever they hold (a read may fail or bring nothing of use).
constexpr int kMaxReads = 64;
// Largest read: a coalesced run of datagrams (generic receive offload) or one large datagram.
constexpr std::size_t kReceiveBuffer = 65536;
// Reads one receiving system call may make.
constexpr std::size_t kReceiveSlots = 8;

// A Retry token is good for this long after it was sent.
constexpr ngtcp2_duration kRetryTokenLifetime = 10 * NGTCP2_SECONDS;

bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

// The peer's address as the limits count it, as bytes: an IPv4 address in its IPv6-mapped form, so
// that both spellings agree, and an IPv6 address by its /64 prefix, which one subscriber holds whole.
std::string address_key(const asio::ip::udp::endpoint& peer) {
    asio::ip::address address = peer.address();
    if (address.is_v4()) address = asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4());
    const asio::ip::address_v6 v6 = address.to_v6();
    const auto bytes = v6.to_bytes();
    const std::size_t length = v6.is_v4_mapped() ? bytes.size() : bytes.size() / 2;
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

} // namespace

Endpoint::Endpoint(const asio::any_io_executor& executor, bool server, TransportSettings settings,
                   std::shared_ptr<TlsCredentials> credentials)
    : executor_(executor), server_(server), settings_(settings), credentials_(std::move(credentials)),
      socket_(std::make_shared<asio::ip::udp::socket>(executor)), requests_changed_(executor) {
    gnutls_rnd(GNUTLS_RND_KEY, token_secret_.data(), token_secret_.size());
}

Endpoint::~Endpoint() = default;

std::expected<std::shared_ptr<Endpoint>, NetError>
Endpoint::bind(const asio::any_io_executor& executor, const asio::ip::udp::endpoint& address, bool server,
               TransportSettings settings, std::shared_ptr<TlsCredentials> credentials) {
    auto endpoint = std::make_shared<Endpoint>(executor, server, settings, std::move(credentials));
    auto& socket = *endpoint->socket_;
    std::error_code ec;
    socket.open(address.protocol(), ec);
    if (!ec && address.address().is_v6()) socket.set_option(asio::ip::v6_only(false), ec);
    if (!ec) socket.bind(address, ec);
    if (!ec) socket.non_blocking(true, ec);
    if (ec) return std::unexpected(make_error(NetErrorKind::Bind, ec.message()));
    // Large socket buffers keep bursts of a big frame from being dropped by the kernel.
    socket.set_option(asio::socket_base::receive_buffer_size(4 * 1024 * 1024), ec);
    socket.set_option(asio::socket_base::send_buffer_size(4 * 1024 * 1024), ec);
    // Runs of datagrams from one sender arrive as one read where the kernel can coalesce them; the
    // size of each is told alongside. Without it every datagram is its own read.
    const int one = 1;
    ::setsockopt(socket.native_handle(), SOL_UDP, UDP_GRO, &one, sizeof one);
    endpoint->local_ = socket.local_endpoint(ec);
    if (ec) return std::unexpected(make_error(NetErrorKind::Bind, ec.message()));
    endpoint->running_ = true;
    asio::co_spawn(executor, endpoint->receive_loop(endpoint), asio::detached);
    return endpoint;
}

void Endpoint::shutdown() {
    if (!running_) return;
    running_ = false;
    accepting_ = false;
    std::error_code ec;
    socket_->cancel(ec);
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [raw, owned] : connections)
        owned.connection->abandon();
    routes_.clear();
    established_ = handshaking_ = 0;
    by_address_.clear();
    handshakes_.clear();
    requests_.clear();
    requests_changed_.notify();
}

void Endpoint::stop_accepting() {
    accepting_ = false;
    requests_changed_.notify();
}

asio::awaitable<void> Endpoint::close_all(std::uint32_t code, std::string reason) {
    auto self = shared_from_this();
    stop_accepting();
    std::vector<std::shared_ptr<Connection>> open;
    open.reserve(connections_.size());
    for (const auto& [raw, owned] : connections_)
        open.push_back(owned.connection);
    for (const auto& connection : open)
        connection->close_gracefully(code, reason);
    for (const auto& connection : open)
        co_await connection->wait_close_sent();
}

bool Endpoint::send(std::span<const std::uint8_t> packet, const asio::ip::udp::endpoint& to) {
    std::error_code ec;
    socket_->send_to(asio::buffer(packet.data(), packet.size()), to, 0, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again ||
        ec == asio::error::no_buffer_space) {
        return false;
    }
    // Other failures (unreachable networks and the like) lose the packet as the network would.
    return true;
}

std::size_t Endpoint::send_segments(std::span<const std::uint8_t> data, std::size_t segment,
                                    const asio::ip::udp::endpoint& to) {
    if (segment == 0 || data.size() <= segment) return send(data, to) ? data.size() : 0;
    if (segmentation_) {
        iovec iov{const_cast<std::uint8_t*>(data.data()), data.size()};
        msghdr msg{};
        msg.msg_name = const_cast<void*>(static_cast<const void*>(to.data()));
        msg.msg_namelen = static_cast<socklen_t>(to.size());
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> control{};
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_UDP;
        cm->cmsg_type = UDP_SEGMENT;
        cm->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
        const auto size = static_cast<std::uint16_t>(segment);
        std::memcpy(CMSG_DATA(cm), &size, sizeof size);
        for (;;) {
            if (::sendmsg(socket_->native_handle(), &msg, 0) >= 0) return data.size();
            if (errno == EINTR) continue;
            if (would_block(errno)) return 0;
            break;
        }
        // The kernel or the device cannot segment: send one at a time from now on. Other failures
        // (unreachable networks and the like) lose the datagrams as the network would.
        if (errno != EIO && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOPROTOOPT &&
            errno != EMSGSIZE) {
            return data.size();
        }
        segmentation_ = false;
    }
    std::size_t sent = 0;
    while (sent < data.size()) {
        const std::size_t n = std::min(segment, data.size() - sent);
        if (!send(data.subspan(sent, n), to)) break;
        sent += n;
    }
    return sent;
}

void Endpoint::when_writable(std::shared_ptr<Connection> connection) {
    writable_waiters_.push_back(connection);
    if (waiting_writable_ || !running_) return;
    waiting_writable_ = true;
    socket_->async_wait(asio::socket_base::wait_write, [self = shared_from_this()](std::error_code) {
        self->waiting_writable_ = false;
        auto waiters = std::move(self->writable_waiters_);
        self->writable_waiters_.clear();
        for (auto& weak : waiters) {
            if (auto connection = weak.lock()) connection->flush();
        }
    });
}

void Endpoint::route(const std::string& cid, Connection& connection) {
    if (running_ && connections_.contains(&connection)) routes_[cid] = &connection;
}

void Endpoint::unroute(const std::string& cid) {
    routes_.erase(cid);
}

void Endpoint::add(std::shared_ptr<Connection> connection, const std::vector<std::string>& cids) {
    if (!running_) {
        connection->abandon();
        return;
    }
    Connection& added = *connection;
    Owned owned{std::move(connection), address_key(added.remote()), Owned::Stage::Handshaking,
                handshakes_.insert(handshakes_.end(), &added)};
    ++handshaking_;
    ++by_address_[owned.address].handshaking;
    connections_.emplace(&added, std::move(owned));
    for (const auto& cid : cids)
        route(cid, added);
}

bool Endpoint::handshake_completed(const Connection& connection) {
    auto it = connections_.find(&connection);
    if (it == connections_.end() || it->second.stage != Owned::Stage::Handshaking) return true;
    Owned& owned = it->second;
    leave_handshake(owned);
    owned.stage = Owned::Stage::Established;
    ++established_;
    const std::size_t from_address = ++by_address_[owned.address].established;
    return !server_ || from_address <= settings_.max_connections_per_address;
}

void Endpoint::closing(const Connection& connection) {
    if (auto it = connections_.find(&connection); it != connections_.end()) stop_counting(it->second);
}

void Endpoint::leave_handshake(Owned& owned) {
    --handshaking_;
    --by_address_[owned.address].handshaking;
    handshakes_.erase(owned.in_handshakes);
}

void Endpoint::stop_counting(Owned& owned) {
    if (owned.stage == Owned::Stage::Handshaking) {
        leave_handshake(owned);
    } else if (owned.stage == Owned::Stage::Established) {
        --established_;
        --by_address_[owned.address].established;
    } else {
        return;
    }
    owned.stage = Owned::Stage::Closing;
    if (const AddressLoad& load = by_address_[owned.address]; load.handshaking == 0 && load.established == 0)
        by_address_.erase(owned.address);
}

Endpoint::AddressLoad Endpoint::address_load(const std::string& address) const {
    const auto it = by_address_.find(address);
    return it == by_address_.end() ? AddressLoad{} : it->second;
}

Endpoint::Load Endpoint::load() const {
    Load load{established_, handshaking_, 0};
    for (const auto& [raw, owned] : connections_)
        load.unread_bytes += owned.connection->unread_bytes();
    return load;
}

void Endpoint::remove(const Connection& connection, const std::vector<std::string>& cids) {
    for (const auto& cid : cids) {
        auto it = routes_.find(cid);
        if (it != routes_.end() && it->second == &connection) routes_.erase(it);
    }
    auto it = connections_.find(&connection);
    if (it == connections_.end()) return;
    stop_counting(it->second);
    connections_.erase(it);
}

void Endpoint::push_request(PendingRequest request) {
    requests_.push_back(std::move(request));
    requests_changed_.notify();
}

asio::awaitable<std::optional<PendingRequest>> Endpoint::next_request() {
    auto self = shared_from_this();
    for (;;) {
        while (!requests_.empty()) {
            PendingRequest request = std::move(requests_.front());
            requests_.pop_front();
            if (request.connection->is_open()) co_return request;
        }
        if (!accepting_ || !running_) co_return std::nullopt;
        co_await requests_changed_.wait();
        if (co_await cancellation_requested()) co_return std::nullopt;
    }
}

void Endpoint::handle_datagram(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data,
                               std::vector<std::shared_ptr<Connection>>& touched) {
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, data.data(), data.size(), kCidLength) != 0) return;
    const std::string dcid(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen);
    std::shared_ptr<Connection> connection;
    if (auto it = routes_.find(dcid); it != routes_.end()) {
        connection = it->second->shared_from_this();
    } else if (server_ && accepting_ && (data[0] & 0x80) != 0) {
        connection = admit(from, data);
        if (!connection) return;
    } else {
        return;
    }
    connection->on_datagram(from, data);
    if (std::find(touched.begin(), touched.end(), connection) == touched.end()) touched.push_back(connection);
}

std::shared_ptr<Connection> Endpoint::admit(const asio::ip::udp::endpoint& from,
                                            std::span<const std::uint8_t> data) {
    ngtcp2_pkt_hd header;
    if (ngtcp2_accept(&header, data.data(), data.size()) != 0 || header.type != NGTCP2_PKT_INITIAL)
        return nullptr;
    const ngtcp2_tstamp now = quic_now();
    // A Retry token of ours shows the address receives what we send; any other token proves nothing.
    std::optional<ngtcp2_cid> original_dcid;
    if (header.token.len > 0 && header.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
        ngtcp2_cid odcid;
        if (ngtcp2_crypto_verify_retry_token(
                &odcid, header.token.base, header.token.len, token_secret_.data(), token_secret_.size(),
                header.version, reinterpret_cast<const ngtcp2_sockaddr*>(from.data()),
                static_cast<ngtcp2_socklen>(from.size()), &header.dcid, kRetryTokenLifetime, now) != 0) {
            return nullptr;
        }
        original_dcid = odcid;
    }
    const std::string address = address_key(from);
    const AddressLoad from_address = address_load(address);
    if (!original_dcid && (handshaking_ >= settings_.retry_threshold ||
                           from_address.handshaking >= settings_.retry_threshold_per_address)) {
        send_retry(header, from, now);
        return nullptr;
    }
    if (established_ >= settings_.max_connections ||
        from_address.established >= settings_.max_connections_per_address) {
        send_refusal(header, from);
        return nullptr;
    }
    // No room: the newcomer takes the place of the oldest handshake. With the Retry thresholds below
    // these bounds, only a newcomer that has shown its address gets this far.
    if (from_address.handshaking >= settings_.max_handshakes_per_address) {
        if (!drop_oldest_handshake(&address)) return nullptr;
    } else if (handshaking_ >= settings_.max_handshakes) {
        if (!drop_oldest_handshake(nullptr)) return nullptr;
    }
    auto accepted = Connection::accept(*this, header, from, original_dcid ? &*original_dcid : nullptr);
    if (!accepted) return nullptr;
    return std::move(*accepted);
}

void Endpoint::send_retry(const ngtcp2_pkt_hd& header, const asio::ip::udp::endpoint& to, ngtcp2_tstamp now) {
    ngtcp2_cid scid;
    scid.datalen = kCidLength;
    gnutls_rnd(GNUTLS_RND_NONCE, scid.data, scid.datalen);
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token;
    const ngtcp2_ssize token_length = ngtcp2_crypto_generate_retry_token(
        token.data(), token_secret_.data(), token_secret_.size(), header.version,
        reinterpret_cast<const ngtcp2_sockaddr*>(to.data()), static_cast<ngtcp2_socklen>(to.size()), &scid,
        &header.dcid, now);
    if (token_length < 0) return;
    std::array<std::uint8_t, 1280> packet;
    const ngtcp2_ssize n =
        ngtcp2_crypto_write_retry(packet.data(), packet.size(), header.version, &header.scid, &scid,
                                  &header.dcid, token.data(), static_cast<std::size_t>(token_length));
    if (n > 0) send({packet.data(), static_cast<std::size_t>(n)}, to);
}

void Endpoint::send_refusal(const ngtcp2_pkt_hd& header, const asio::ip::udp::endpoint& to) {
    std::array<std::uint8_t, 1280> packet;
    const ngtcp2_ssize n =
        ngtcp2_crypto_write_connection_close(packet.data(), packet.size(), header.version, &header.scid,
                                             &header.dcid, NGTCP2_CONNECTION_REFUSED, nullptr, 0);
    if (n > 0) send({packet.data(), static_cast<std::size_t>(n)}, to);
}

bool Endpoint::drop_oldest_handshake(const std::string* address) {
    for (const Connection* handshaking : handshakes_) {
        const Owned& owned = connections_.at(handshaking);
        if (address && owned.address != *address) continue;
        // Kept here while it leaves: dropping it removes it from the endpoint.
        const std::shared_ptr<Connection> victim = owned.connection;
        victim->drop();
        return true;
    }
    return false;
}

void Endpoint::handle_datagrams(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data,
                                std::size_t segment, std::vector<std::shared_ptr<Connection>>& touched) {
    if (segment == 0) segment = data.size();
    while (!data.empty() && running_) {
        const std::size_t n = std::min(segment, data.size());
        handle_datagram(from, data.first(n), touched);
        data = data.subspan(n);
    }
}

asio::awaitable<void> Endpoint::receive_loop(std::shared_ptr<Endpoint> self) {
    // `self` keeps the endpoint alive while the loop runs.
    (void)self;
    // One system call takes every datagram waiting (up to kReceiveSlots reads): a lone packet, the
    // common case in a game, costs one call rather than a read and a second one that finds nothing.
    // Not cleared: the kernel writes each slot before it is read, and a slot never written is never
    // touched, so a client endpoint made for one short connection costs neither a clearing pass nor
    // its pages.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReceiveSlots * kReceiveBuffer);
    std::array<asio::ip::udp::endpoint, kReceiveSlots> from;
    std::array<iovec, kReceiveSlots> iov{};
    using Control = std::array<char, CMSG_SPACE(sizeof(int))>;
    std::array<Control, kReceiveSlots> control{};
    std::array<mmsghdr, kReceiveSlots> msgs{};
    std::vector<std::shared_ptr<Connection>> touched;
    while (running_) {
        std::error_code ec;
        co_await socket_->async_wait(asio::socket_base::wait_read,
                                     asio::redirect_error(asio::use_awaitable, ec));
        if (!running_) break;
        if (ec) continue;
        std::size_t datagrams = 0;
        for (int reads = 0; reads < kMaxReads && datagrams < kBatch && running_; ++reads) {
            for (std::size_t i = 0; i < kReceiveSlots; ++i) {
                from[i] = asio::ip::udp::endpoint();
                iov[i] = iovec{buffer.get() + i * kReceiveBuffer, kReceiveBuffer};
                control[i].fill(0);
                msghdr& msg = msgs[i].msg_hdr;
                msg = msghdr{};
                msg.msg_name = from[i].data();
                msg.msg_namelen = static_cast<socklen_t>(from[i].capacity());
                msg.msg_iov = &iov[i];
                msg.msg_iovlen = 1;
                msg.msg_control = control[i].data();
                msg.msg_controllen = control[i].size();
                msgs[i].msg_len = 0;
            }
            const int n =
                ::recvmmsg(socket_->native_handle(), msgs.data(), kReceiveSlots, MSG_DONTWAIT, nullptr);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (would_block(errno)) break;
                continue; // ICMP errors surface here on Linux; the connections time out on their own
            }
            for (int k = 0; k < n && running_; ++k) {
                const auto i = static_cast<std::size_t>(k);
                msghdr& msg = msgs[i].msg_hdr;
                if (msg.msg_flags & MSG_TRUNC) continue;
                from[i].resize(msg.msg_namelen);
                std::size_t segment = 0;
                for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
                    if (cm->cmsg_level == SOL_UDP && cm->cmsg_type == UDP_GRO) {
                        int size = 0;
                        std::memcpy(&size, CMSG_DATA(cm), sizeof size);
                        if (size > 0) segment = static_cast<std::size_t>(size);
                    }
                }
                const std::span<const std::uint8_t> data(buffer.get() + i * kReceiveBuffer, msgs[i].msg_len);
                handle_datagrams(from[i], data, segment, touched);
                datagrams += segment ? (data.size() + segment - 1) / segment : 1;
            }
            // Fewer than asked for: nothing more is waiting. Anything arriving from now on wakes the
            // wait below (registering it again reports a socket already readable).
            if (static_cast<std::size_t>(n) < kReceiveSlots) break;
        }
        for (auto& connection : touched)
            connection->after_input();
        touched.clear();
    }
}

} // namespace quarvane::net::detail
