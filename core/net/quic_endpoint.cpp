#include "core/net/quic_endpoint.h"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/v6_only.hpp>

namespace quarvane::net::detail {

namespace {

// More connections than this at once and new handshakes are ignored.
constexpr std::size_t kMaxConnections = 4096;
// Datagrams taken in one batch before the connections write their answers.
constexpr int kBatch = 64;

} // namespace

Endpoint::Endpoint(const asio::any_io_executor& executor, bool server, TransportSettings settings,
                   std::shared_ptr<TlsCredentials> credentials)
    : executor_(executor), server_(server), settings_(settings), credentials_(std::move(credentials)),
      socket_(std::make_shared<asio::ip::udp::socket>(executor)), requests_changed_(executor) {}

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
    for (auto& connection : connections)
        connection->abandon();
    routes_.clear();
    requests_.clear();
    requests_changed_.notify();
}

void Endpoint::stop_accepting() {
    accepting_ = false;
    requests_changed_.notify();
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

void Endpoint::route(const std::string& cid, const std::shared_ptr<Connection>& connection) {
    if (running_) routes_[cid] = connection;
}

void Endpoint::unroute(const std::string& cid) {
    routes_.erase(cid);
}

void Endpoint::add(std::shared_ptr<Connection> connection) {
    if (running_) connections_.push_back(std::move(connection));
}

void Endpoint::remove(const Connection& connection, const std::vector<std::string>& cids) {
    for (const auto& cid : cids) {
        auto it = routes_.find(cid);
        if (it != routes_.end() && it->second.get() == &connection) routes_.erase(it);
    }
    std::erase_if(connections_, [&](const auto& c) { return c.get() == &connection; });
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
        connection = it->second;
    } else if (server_ && accepting_ && (data[0] & 0x80) != 0 && connections_.size() < kMaxConnections) {
        ngtcp2_pkt_hd header;
        if (ngtcp2_accept(&header, data.data(), data.size()) != 0) return;
        auto accepted = Connection::accept(shared_from_this(), header, from);
        if (!accepted) return;
        connection = std::move(*accepted);
    } else {
        return;
    }
    connection->on_datagram(from, data);
    if (std::find(touched.begin(), touched.end(), connection) == touched.end()) touched.push_back(connection);
}

asio::awaitable<void> Endpoint::receive_loop(std::shared_ptr<Endpoint> self) {
    // `self` keeps the endpoint alive while the loop runs.
    (void)self;
    std::vector<std::uint8_t> buffer(64 * 1024);
    asio::ip::udp::endpoint from;
    std::vector<std::shared_ptr<Connection>> touched;
    while (running_) {
        std::error_code ec;
        std::size_t n = co_await socket_->async_receive_from(asio::buffer(buffer), from,
                                                             asio::redirect_error(asio::use_awaitable, ec));
        if (!running_) break;
        if (ec) continue; // ICMP errors surface here on Linux; the connections time out on their own
        handle_datagram(from, {buffer.data(), n}, touched);
        for (int i = 1; i < kBatch && running_; ++i) {
            n = socket_->receive_from(asio::buffer(buffer), from, 0, ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) break;
            if (ec) continue;
            handle_datagram(from, {buffer.data(), n}, touched);
        }
        for (auto& connection : touched)
            connection->after_input();
        touched.clear();
    }
}

} // namespace quarvane::net::detail
