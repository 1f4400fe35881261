#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "core/net/certificate.h"
#include "core/net/holepunch.h"
#include "core/net/net_error.h"
#include "core/net/transport_settings.h"
#include "core/net/wt_session.h"

namespace quarvane::net {

namespace detail {
class Endpoint;
class EndpointAnchor;
struct PendingRequest;
} // namespace detail

struct WtServerConfig {
    // IPv6 any accepts IPv4 peers too, as IPv4-mapped addresses.
    asio::ip::udp::endpoint address{asio::ip::address_v6::any(), 8431};
    TransportSettings transport;
    // Without one, a fresh self-signed certificate for default_server_names() is made.
    std::optional<CertifiedKey> certificate;
};

// A WebTransport request whose QUIC and TLS handshakes are done and whose CONNECT has been read.
// Dropping it unanswered refuses it and closes its connection.
class WtRequest {
public:
    WtRequest(std::unique_ptr<detail::PendingRequest> request,
              std::shared_ptr<detail::EndpointAnchor> endpoint_anchor);
    WtRequest(WtRequest&&) noexcept;
    WtRequest& operator=(WtRequest&&) noexcept;
    ~WtRequest();

    std::string path() const;
    std::string authority() const;
    asio::ip::udp::endpoint peer_address() const;

    // Answers with `status` and the header "sec-webtransport-http3-draft: draft02". Status 200
    // gives the session; any other status refuses the request (Refused) and ends the connection.
    std::expected<WtSession, NetError> answer(std::uint16_t status);

private:
    std::unique_ptr<detail::PendingRequest> request_;
    std::shared_ptr<detail::EndpointAnchor> endpoint_anchor_;
};

// Connections on a server now: those past their handshake, and handshakes in progress (closing
// ones count as neither).
struct ServerLoad {
    std::size_t established = 0;
    std::size_t handshaking = 0;
    // Bytes received on their streams and not yet read by the application.
    std::size_t unread_bytes = 0;
};

// The server side: a QUIC endpoint speaking HTTP/3 with TLS 1.3, ALPN "h3", no client certificate.
// Lives on the executor it was bound with.
class WtServer {
public:
    static std::expected<WtServer, NetError> bind(const asio::any_io_executor& executor,
                                                  WtServerConfig config);

    // The next pending request; nothing once stop_accepting() was called and none is left.
    asio::awaitable<std::optional<WtRequest>> next_request();
    void stop_accepting();
    // Stops accepting and closes every session on the endpoint with `code` and `reason`, as
    // WtSession::close does, and every connection without a session at once; completes once each
    // connection has sent its close (for a session, once its peer has acknowledged the close capsule
    // or the close's bound has passed). A server going away tells its peers so.
    asio::awaitable<void> close_sessions(std::uint32_t code, std::string reason);

    std::uint16_t local_port() const;
    ServerLoad load() const;
    const CertifiedKey& certificate() const { return certificate_; }
    // The SHA-256 of the certificate's DER, for clients that pin the certificate by its hash.
    CertificateHash certificate_sha256() const {
        return net::certificate_sha256(certificate_.certificate_der);
    }

    // The endpoint's hole-punch operation: a burst of datagrams tagged "server" from the
    // endpoint's own socket to `address`. Returns at once.
    void holepunch(const asio::ip::udp::endpoint& address, HolepunchBurst burst = {}) const;

private:
    WtServer(std::shared_ptr<detail::EndpointAnchor> anchor, CertifiedKey certificate);

    std::shared_ptr<detail::EndpointAnchor> anchor_;
    CertifiedKey certificate_;
};

// A hole-punch burst from an endpoint's socket with the side's tag ("server" or "client").
void endpoint_holepunch(const detail::Endpoint& endpoint, std::string_view tag,
                        const asio::ip::udp::endpoint& address, HolepunchBurst burst = {});

} // namespace quarvane::net
