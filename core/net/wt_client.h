#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "core/net/holepunch.h"
#include "core/net/net_error.h"
#include "core/net/transport_settings.h"
#include "core/net/wt_session.h"

namespace quarvane::net {

namespace detail {
class Endpoint;
class EndpointAnchor;
} // namespace detail

struct WtClientConfig {
    asio::ip::udp::endpoint address{asio::ip::address_v6::any(), 0};
    TransportSettings transport;
    // Off for game servers, whose certificates are made afresh at every start: the certificate is
    // then not checked, though the handshake's signatures still are. On for the matchmaking
    // service: checked against the system's roots and `extra_trusted_certificate_der`.
    bool verify_certificate = false;
    std::optional<std::vector<std::uint8_t>> extra_trusted_certificate_der;
};

// The parts of an https URL that a connection needs.
struct HttpsUrl {
    std::string host; // without brackets for IPv6
    std::uint16_t port = 443;
    std::string authority;
    std::string path;
};
std::expected<HttpsUrl, NetError> parse_https_url(std::string_view url);

// The client side: one UDP endpoint from which WebTransport sessions are opened. Lives on the
// executor it was created with.
class WtClient {
public:
    static std::expected<WtClient, NetError> create(const asio::any_io_executor& executor,
                                                    WtClientConfig config);

    // Connects to an https URL (port 443 when the URL gives none) and opens a WebTransport session.
    asio::awaitable<std::expected<WtSession, NetError>> connect(std::string_view url);

    std::uint16_t local_port() const;
    // One raw datagram from the endpoint's own socket.
    std::expected<void, NetError> send_datagram(std::span<const std::uint8_t> bytes,
                                                const asio::ip::udp::endpoint& to) const;
    // The endpoint's hole-punch operation, tagged "client".
    void holepunch(const asio::ip::udp::endpoint& address, HolepunchBurst burst = {}) const;

private:
    explicit WtClient(std::shared_ptr<detail::EndpointAnchor> anchor);

    std::shared_ptr<detail::EndpointAnchor> anchor_;
};

} // namespace quarvane::net
