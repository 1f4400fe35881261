/*
 * Exposes a QUIC endpoint as a WebTransport server. bind picks the configured certificate or
 * generates one, builds TLS credentials from it and binds the endpoint under a shared anchor.
 * next_request turns each pending CONNECT into a WtRequest that holds that anchor, and answering
 * it with 200 yields a WtSession on the same connection, which also takes the anchor. Each of
 * these holders keeps the endpoint alive while it exists.
 */
#include "core/net/wt_server.h"

#include "core/net/endpoint_anchor.h"
#include "core/net/h3.h"
#include "core/net/quic_endpoint.h"

namespace quarvane::net {

WtRequest::WtRequest(std::unique_ptr<detail::PendingRequest> request,
                     std::shared_ptr<detail::EndpointAnchor> endpoint_anchor)
    : request_(std::move(request)), endpoint_anchor_(std::move(endpoint_anchor)) {}

WtRequest::WtRequest(WtRequest&&) noexcept = default;
WtRequest& WtRequest::operator=(WtRequest&&) noexcept = default;

// A moved-from or already answered request has a null request_, so only a request still pending
// refuses itself by closing its connection with kRequestRejected.
WtRequest::~WtRequest() {
    if (request_) request_->connection->close_application(h3::kRequestRejected, "");
}

// A missing header gives an empty string rather than an error; authority() behaves the same.
std::string WtRequest::path() const {
    return h3::find_header(request_->headers, ":path").value_or("");
}
std::string WtRequest::authority() const {
    return h3::find_header(request_->headers, ":authority").value_or("");
}
asio::ip::udp::endpoint WtRequest::peer_address() const {
    return request_->connection->remote();
}

std::expected<WtSession, NetError> WtRequest::answer(std::uint16_t status) {
    // Taking ownership first means the destructor sees no pending request whatever happens next,
    // so every failing branch below must close the connection itself.
    auto request = std::move(request_);
    if (auto answered = request->connection->answer_request(request->stream_id, status); !answered) {
        request->connection->close_application(h3::kRequestRejected, "");
        return std::unexpected(answered.error());
    }
    if (status != 200) {
        // The answer is all the client learns of the refusal: it must arrive before the close.
        request->connection->close_application_when_delivered(h3::kNoError, "");
        NetError error = make_error(NetErrorKind::Refused, "request answered without a session");
        // The refusal carries the status as its code: answering 404 gives a Refused error with
        // code 404.
        error.code = status;
        return std::unexpected(error);
    }
    // The endpoint anchor passes to the session, so the endpoint keeps running while the session
    // or any of its streams is in use.
    return WtSession(request->connection, static_cast<std::uint64_t>(request->stream_id), endpoint_anchor_);
}

WtServer::WtServer(std::shared_ptr<detail::EndpointAnchor> anchor, CertifiedKey certificate)
    : anchor_(std::move(anchor)), certificate_(std::move(certificate)) {}

std::expected<WtServer, NetError> WtServer::bind(const asio::any_io_executor& executor,
                                                 WtServerConfig config) {
    CertifiedKey certificate;
    if (config.certificate) {
        // A supplied certificate is used as given; otherwise one is generated for the default
        // server names, and a generation failure ends bind.
        certificate = std::move(*config.certificate);
    } else {
        auto generated = generate_self_signed(default_server_names());
        if (!generated) return std::unexpected(generated.error());
        certificate = std::move(*generated);
    }
    auto credentials = detail::TlsCredentials::server(certificate);
    if (!credentials) return std::unexpected(credentials.error());
    auto endpoint =
        detail::Endpoint::bind(executor, config.address, true, config.transport, std::move(*credentials));
    if (!endpoint) return std::unexpected(endpoint.error());
    return WtServer(std::make_shared<detail::EndpointAnchor>(std::move(*endpoint)), std::move(certificate));
}

asio::awaitable<std::optional<WtRequest>> WtServer::next_request() {
    // Copying the anchor keeps the endpoint alive across the suspension even if this server object
    // is moved or destroyed meanwhile.
    auto anchor = anchor_;
    auto request = co_await anchor->endpoint().next_request();
    // No request from the endpoint means accepting has stopped and none is left.
    if (!request) co_return std::nullopt;
    co_return WtRequest(std::make_unique<detail::PendingRequest>(std::move(*request)), anchor);
}

void WtServer::stop_accepting() {
    anchor_->endpoint().stop_accepting();
}

asio::awaitable<void> WtServer::close_sessions(std::uint32_t code, std::string reason) {
    // Same reason as in next_request: the copy outlives the awaited close even if the server goes
    // away.
    auto anchor = anchor_;
    co_await anchor->endpoint().close_all(code, std::move(reason));
}

ServerLoad WtServer::load() const {
    const auto load = anchor_->endpoint().load();
    // Only the three counters the public ServerLoad names are copied out of the endpoint's load.
    return ServerLoad{load.established, load.handshaking, load.unread_bytes};
}

std::uint16_t WtServer::local_port() const {
    return socket_local_port(*anchor_->endpoint().socket());
}

void WtServer::holepunch(const asio::ip::udp::endpoint& address, HolepunchBurst burst) const {
    endpoint_holepunch(anchor_->endpoint(), "server", address, burst);
}

void endpoint_holepunch(const detail::Endpoint& endpoint, std::string_view tag,
                        const asio::ip::udp::endpoint& address, HolepunchBurst burst) {
    socket_holepunch(endpoint.socket(), make_holepunch_payload(tag), address, burst);
}

} // namespace quarvane::net
