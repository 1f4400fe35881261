/*
 * Reads https URLs into the host, port, authority and path a connection needs, and implements
 * WtClient. create builds client TLS credentials and binds one UDP endpoint, held through a shared
 * anchor. connect parses the URL, resolves the host, picks an address matching the local socket's
 * family, opens a QUIC connection and waits for its WebTransport session, handing that session the
 * anchor. send_datagram and holepunch act directly on the same socket.
 */
#include "core/net/wt_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "core/net/endpoint_anchor.h"
#include "core/net/h3.h"
#include "core/net/quic_endpoint.h"
#include "core/net/wt_server.h"

namespace quarvane::net {

std::expected<HttpsUrl, NetError> parse_https_url(std::string_view url) {
    // Each refusal is an InvalidUrl error whose message ends with the whole input text.
    const auto invalid = [&](const char* why) {
        return std::unexpected(
            make_error(NetErrorKind::InvalidUrl, std::string(why) + ": " + std::string(url)));
    };
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
        return invalid("not an https URL");
    }
    std::string_view rest = url.substr(scheme.size());
    const std::size_t path_start = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, path_start);
    std::string_view path =
        path_start == std::string_view::npos ? std::string_view("/") : rest.substr(path_start);
    if (authority.find('@') != std::string_view::npos) return invalid("user information is not supported");
    HttpsUrl out;
    std::string_view port_text;
    if (authority.starts_with("[")) {
        // "[::1]:4433" gives host "::1" (brackets stripped) and port text "4433".
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return invalid("unclosed IPv6 address");
        out.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return invalid("junk after IPv6 address");
            port_text = after.substr(1);
        }
    } else {
        // The last colon splits host from port; with no colon, substr(0, npos) takes the whole
        // authority as the host.
        const std::size_t colon = authority.rfind(':');
        out.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    }
    if (out.host.empty()) return invalid("no host");
    // Empty port text, as in "h:" or "[::1]:", keeps the default 443.
    if (!port_text.empty()) {
        unsigned port = 0;
        const auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        // The end-pointer check refuses trailing text such as "80x", and from_chars refuses a sign
        // or leading space.
        if (ec != std::errc() || ptr != port_text.data() + port_text.size() || port > 65535) {
            return invalid("bad port");
        }
        out.port = static_cast<std::uint16_t>(port);
    }
    // The authority is kept exactly as written, port included.
    out.authority = std::string(authority);
    // A query or fragment with no path gets a leading slash: "?x" becomes "/?x".
    if (path.starts_with("?") || path.starts_with("#")) {
        out.path = "/" + std::string(path);
    } else {
        out.path = std::string(path);
    }
    // The fragment is dropped but the query kept: "/a?b#c" becomes "/a?b".
    if (const std::size_t hash = out.path.find('#'); hash != std::string::npos) out.path.resize(hash);
    return out;
}

WtClient::WtClient(std::shared_ptr<detail::EndpointAnchor> anchor) : anchor_(std::move(anchor)) {}

std::expected<WtClient, NetError> WtClient::create(const asio::any_io_executor& executor,
                                                   WtClientConfig config) {
    auto credentials =
        detail::TlsCredentials::client(config.verify_certificate, config.extra_trusted_certificate_der);
    if (!credentials) return std::unexpected(credentials.error());
    auto endpoint =
        detail::Endpoint::bind(executor, config.address, false, config.transport, std::move(*credentials));
    if (!endpoint) return std::unexpected(endpoint.error());
    return WtClient(std::make_shared<detail::EndpointAnchor>(std::move(*endpoint)));
}

asio::awaitable<std::expected<WtSession, NetError>> WtClient::connect(std::string_view url_text) {
    // This copy lives in the coroutine frame, so the endpoint stays alive across the co_awaits
    // even if the WtClient is moved or destroyed meanwhile.
    auto anchor = anchor_;
    detail::Endpoint& endpoint = anchor->endpoint();
    auto url = parse_https_url(url_text);
    if (!url) co_return std::unexpected(url.error());

    asio::ip::udp::resolver resolver(endpoint.executor());
    std::error_code ec;
    // Built beforehand: GCC 12 mishandles temporaries that share a full expression with co_await.
    const std::string service = std::to_string(url->port);
    const auto results =
        co_await resolver.async_resolve(url->host, service, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(make_error(NetErrorKind::Resolve, ec.message()));
    // A v6 local socket reaches IPv4 results as v4-mapped addresses, while a v4 socket skips IPv6
    // results; the first usable result wins.
    const bool local_v6 = endpoint.local_address().address().is_v6();
    std::optional<asio::ip::udp::endpoint> remote;
    for (const auto& entry : results) {
        auto candidate = entry.endpoint();
        if (local_v6 && candidate.address().is_v4()) {
            candidate = asio::ip::udp::endpoint(
                asio::ip::make_address_v6(asio::ip::v4_mapped, candidate.address().to_v4()),
                candidate.port());
        } else if (!local_v6 && candidate.address().is_v6()) {
            continue;
        }
        remote = candidate;
        break;
    }
    if (!remote)
        co_return std::unexpected(make_error(NetErrorKind::Resolve, "no usable address for " + url->host));

    auto connection = detail::Connection::connect(endpoint, *remote, url->host, url->authority, url->path);
    if (!connection) co_return std::unexpected(connection.error());
    // A failed or abandoned attempt closes its connection.
    struct CloseUnlessKept {
        std::shared_ptr<detail::Connection> connection;
        bool keep = false;
        ~CloseUnlessKept() {
            if (!keep) connection->close_application(h3::kRequestCancelled, "");
        }
    } guard{*connection};
    auto ready = co_await (*connection)->wait_session_ready();
    if (!ready) co_return std::unexpected(ready.error());
    // Set only once the session is ready, so the connection stays open and passes to the
    // WtSession.
    guard.keep = true;
    co_return WtSession(*connection, static_cast<std::uint64_t>((*connection)->client_session_id()), anchor);
}

std::uint16_t WtClient::local_port() const {
    return socket_local_port(*anchor_->endpoint().socket());
}

std::expected<void, NetError> WtClient::send_datagram(std::span<const std::uint8_t> bytes,
                                                      const asio::ip::udp::endpoint& to) const {
    asio::ip::udp::endpoint target = to;
    const detail::Endpoint& endpoint = anchor_->endpoint();
    // A v6 socket needs the v4-mapped form of an IPv4 target, as in connect.
    if (endpoint.local_address().address().is_v6() && to.address().is_v4()) {
        target = asio::ip::udp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, to.address().to_v4()),
                                         to.port());
    }
    std::error_code ec;
    endpoint.socket()->send_to(asio::buffer(bytes.data(), bytes.size()), target, 0, ec);
    // Send failures are reported under the Bind kind, with the system's message.
    if (ec) return std::unexpected(make_error(NetErrorKind::Bind, ec.message()));
    return {};
}

void WtClient::holepunch(const asio::ip::udp::endpoint& address, HolepunchBurst burst) const {
    endpoint_holepunch(anchor_->endpoint(), "client", address, burst);
}

} // namespace quarvane::net
