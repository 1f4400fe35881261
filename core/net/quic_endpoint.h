#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "core/net/net_error.h"
#include "core/net/notifier.h"
#include "core/net/quic_connection.h"
#include "core/net/tls.h"
#include "core/net/transport_settings.h"

namespace quarvane::net::detail {

inline constexpr std::size_t kCidLength = 16;

// One UDP socket and the QUIC connections on it. Routes datagrams by destination connection id;
// datagrams that belong to nobody (junk, hole-punch bursts, stray packets) are dropped.
//
// The endpoint owns its connections from their making until they close; each refers back to it by
// a plain reference (see Connection). The endpoint itself is kept by its anchor (EndpointAnchor)
// and, while it runs, by its own receive loop.
class Endpoint : public std::enable_shared_from_this<Endpoint> {
public:
    Endpoint(const asio::any_io_executor& executor, bool server, TransportSettings settings,
             std::shared_ptr<TlsCredentials> credentials);
    ~Endpoint();

    static std::expected<std::shared_ptr<Endpoint>, NetError>
    bind(const asio::any_io_executor& executor, const asio::ip::udp::endpoint& address, bool server,
         TransportSettings settings, std::shared_ptr<TlsCredentials> credentials);

    // Stops receiving and ends every connection without a word. The socket itself stays open for
    // as long as a hole-punch burst holds it.
    void shutdown();
    // Server: no new connections from now on; next_request() yields nothing once the queue is empty.
    void stop_accepting();
    // Server: stops accepting and closes every connection gracefully (Connection::close_gracefully);
    // completes once each has sent its close.
    asio::awaitable<void> close_all(std::uint32_t code, std::string reason);

    const asio::any_io_executor& executor() const { return executor_; }
    const std::shared_ptr<asio::ip::udp::socket>& socket() const { return socket_; }
    const asio::ip::udp::endpoint& local_address() const { return local_; }
    const TransportSettings& settings() const { return settings_; }
    const TlsCredentials& credentials() const { return *credentials_; }
    bool is_server() const { return server_; }

    // Sends one datagram now; false when the socket buffer is full.
    bool send(std::span<const std::uint8_t> packet, const asio::ip::udp::endpoint& to);
    // Sends datagrams laid end to end in `data`, each `segment` bytes long but the last, which may be
    // shorter, in one system call where the kernel can split them (UDP segmentation offload).
    // Returns how many bytes went out: all of them, or a whole number of datagrams fewer when the
    // socket buffer is full.
    std::size_t send_segments(std::span<const std::uint8_t> data, std::size_t segment,
                              const asio::ip::udp::endpoint& to);
    void when_writable(std::shared_ptr<Connection> connection);

    // Takes a new connection and routes `cids` to it. An endpoint that has shut down takes none:
    // the connection is abandoned at once.
    void add(std::shared_ptr<Connection> connection, const std::vector<std::string>& cids);
    void route(const std::string& cid, Connection& connection);
    void unroute(const std::string& cid);
    // Lets go of a connection that has closed, and of its routes.
    void remove(const Connection& connection, const std::vector<std::string>& cids);

    // The connection's handshake has finished: it moves from the handshakes in progress to the
    // established connections. False when its peer's address already has as many as it may: the
    // connection is then to be refused.
    bool handshake_completed(const Connection& connection);
    // The connection has stopped being open: it no longer counts toward any limit, though its late
    // packets still reach it until it is removed.
    void closing(const Connection& connection);
    struct Load {
        std::size_t established = 0;
        std::size_t handshaking = 0;
        std::size_t unread_bytes = 0; // received on the connections' streams and not yet read
    };
    Load load() const;

    void push_request(PendingRequest request);
    asio::awaitable<std::optional<PendingRequest>> next_request();

private:
    asio::awaitable<void> receive_loop(std::shared_ptr<Endpoint> self);
    void handle_datagrams(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data,
                          std::size_t segment, std::vector<std::shared_ptr<Connection>>& touched);
    void handle_datagram(const asio::ip::udp::endpoint& from, std::span<const std::uint8_t> data,
                         std::vector<std::shared_ptr<Connection>>& touched);
    // A new connection for a client's Initial packet, when admitted; may answer with a Retry or a
    // refusal instead.
    std::shared_ptr<Connection> admit(const asio::ip::udp::endpoint& from,
                                      std::span<const std::uint8_t> data);
    void send_retry(const ngtcp2_pkt_hd& header, const asio::ip::udp::endpoint& to, ngtcp2_tstamp now);
    // Answers an Initial with CONNECTION_REFUSED and keeps nothing of it.
    void send_refusal(const ngtcp2_pkt_hd& header, const asio::ip::udp::endpoint& to);
    // Ends the oldest handshake in progress (from `address` only, when given) to make room for a
    // new one; false when there is none.
    bool drop_oldest_handshake(const std::string* address);

    asio::any_io_executor executor_;
    bool server_;
    TransportSettings settings_;
    std::shared_ptr<TlsCredentials> credentials_;
    std::shared_ptr<asio::ip::udp::socket> socket_;
    asio::ip::udp::endpoint local_;
    bool running_ = false;
    bool accepting_ = true;
    // What one peer address holds (see address_key in the source).
    struct AddressLoad {
        std::size_t handshaking = 0;
        std::size_t established = 0;
    };
    struct Owned {
        enum class Stage { Handshaking, Established, Closing };
        std::shared_ptr<Connection> connection;
        std::string address; // the peer's address key
        Stage stage = Stage::Handshaking;
        std::list<const Connection*>::iterator in_handshakes; // while handshaking
    };
    void leave_handshake(Owned& owned);
    // The connection no longer counts toward the limits.
    void stop_counting(Owned& owned);
    AddressLoad address_load(const std::string& address) const;

    std::unordered_map<std::string, Connection*> routes_; // each one of connections_
    std::unordered_map<const Connection*, Owned> connections_;
    std::size_t established_ = 0;
    std::size_t handshaking_ = 0;
    std::unordered_map<std::string, AddressLoad> by_address_;
    std::list<const Connection*> handshakes_;     // in progress, oldest first
    std::array<std::uint8_t, 32> token_secret_{}; // keys the Retry tokens of this endpoint
    std::vector<std::weak_ptr<Connection>> writable_waiters_;
    bool waiting_writable_ = false;
    bool segmentation_ = true; // cleared when the kernel refuses segmented sends
    std::deque<PendingRequest> requests_;
    Notifier requests_changed_;
};

} // namespace quarvane::net::detail
