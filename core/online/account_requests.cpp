/*
 * Sends requests to the account service. account_request sets the URL from the dev or production
 * endpoint, restricts the protocol to https, caps the body size and names a trusted authority
 * file. Minting calls add the login token header and share one status rule through minted_token,
 * while the Steam login and the public key fetch interpret their responses themselves. The
 * asynchronous calls take a cancellation token; the publishing mint blocks and bounds itself with
 * its own timeout.
 */
#include "core/online/account_requests.h"

#include <utility>

#include <fmt/format.h>

#include "core/base/json/codec_common.h"
#include "core/base/json/codec_records.h"
#include "core/base/json/codec_scalars.h"
#include "core/base/utf8.h"
#include "core/online/endpoints.h"

namespace quarvane::online {

namespace {

struct LifespanRequest {
    std::uint64_t lifespan_in_seconds = 0;
    // Encodes as a JSON object whose one field is lifespan_in_seconds.
    static constexpr auto json_record() {
        return json::record<LifespanRequest>(
            "LifespanRequest", json::field("lifespan_in_seconds", &LifespanRequest::lifespan_in_seconds));
    }
};

// A request to the account service at `path`, verified against the process's trusted authorities.
net::HttpRequest account_request(bool use_dev_infra, std::string_view path, net::HttpRequest::Method method) {
    const OnlineEndpoints endpoints = online_endpoints();
    net::HttpRequest request;
    request.method = method;
    request.url =
        (use_dev_infra ? endpoints.account_service_dev : endpoints.account_service) + std::string(path);
    request.protocols = "https";
    request.max_body_bytes = kMaxAccountBodyBytes;
    request.trusted_authority_file = endpoints.test_authority_pem_file;
    return request;
}

net::HttpRequest mint_request(bool use_dev_infra, std::string_view path, std::string_view login_token) {
    net::HttpRequest request = account_request(use_dev_infra, path, net::HttpRequest::Method::Post);
    // The login token is sent as the value of the kAuthJwtHeader header.
    request.headers.emplace_back(std::string(kAuthJwtHeader), std::string(login_token));
    return request;
}

// The minting requests' rule: 400 to 599 fails, anything else carries the token.
std::expected<std::string, net::HttpError>
minted_token(std::expected<net::HttpResponse, net::HttpError> response) {
    if (!response) return std::unexpected(std::move(response.error()));
    // A 404 fails with a Status error "HTTP status 404"; a 1xx or 3xx status falls outside this
    // range and its body is returned as the token.
    if (response->status >= 400 && response->status <= 599) {
        return std::unexpected(
            net::HttpError{net::HttpError::Kind::Status, fmt::format("HTTP status {}", response->status)});
    }
    return utf8_lossy(response->body);
}

} // namespace

std::string SteamTicketLoginError::debug() const {
    if (const auto* t = std::get_if<Transport>(&value)) return "Transport(" + describe(t->error) + ")";
    // Any value that is neither Transport nor AuthRejectionHttpStatus prints as
    // OtherFailureHttpStatus.
    return std::holds_alternative<AuthRejectionHttpStatus>(value) ? "AuthRejectionHttpStatus"
                                                                  : "OtherFailureHttpStatus";
}

std::string encode_lifespan_request(std::uint64_t lifespan_in_seconds) {
    return json::encode_message(LifespanRequest{lifespan_in_seconds});
}

std::string describe(const net::HttpError& error) {
    return error.message;
}

asio::awaitable<std::expected<std::string, SteamTicketLoginError>>
login_with_steam_ticket(bool use_dev_infra, SteamTicket ticket, CancellationToken cancel) {
    net::HttpRequest request =
        account_request(use_dev_infra, kSteamLoginPath, net::HttpRequest::Method::Post);
    // The ticket's raw bytes form the request body.
    request.body.assign(reinterpret_cast<const char*>(ticket.data()), ticket.size());
    request.body_of_success_only = true; // a refusal's body is not read
    auto response = co_await net::async_http_request(std::move(request), std::move(cancel));
    using E = SteamTicketLoginError;
    if (!response) co_return std::unexpected(E{E::Transport{std::move(response.error())}});
    const long status = response->status;
    // Only 2xx succeeds; 400 and 401 mean the ticket was rejected, and every other status,
    // including 3xx, other 4xx and 5xx, is OtherFailureHttpStatus.
    if (status >= 200 && status <= 299) co_return utf8_lossy(response->body);
    if (status == 400 || status == 401) co_return std::unexpected(E{E::AuthRejectionHttpStatus{}});
    co_return std::unexpected(E{E::OtherFailureHttpStatus{}});
}

std::expected<std::string, net::HttpError>
mint_game_server_publishing_token(bool use_dev_infra, std::string_view login_token,
                                  std::uint64_t lifespan_in_seconds, std::chrono::milliseconds timeout) {
    net::HttpRequest request = mint_request(use_dev_infra, kMintPublishingPath, login_token);
    request.body = encode_lifespan_request(lifespan_in_seconds);
    // One timeout bounds both the wait for the answer and the wait for the body.
    request.answer_timeout = timeout;
    request.body_timeout = timeout;
    return minted_token(net::http_request(request));
}

asio::awaitable<std::expected<std::string, net::HttpError>>
mint_peer_ownership_proof(bool use_dev_infra, std::string login_token, CancellationToken cancel) {
    net::HttpRequest request = mint_request(use_dev_infra, kMintProofPath, login_token);
    co_return minted_token(co_await net::async_http_request(std::move(request), std::move(cancel)));
}

std::string JwtPubkeyError::debug() const {
    if (const auto* fetch = std::get_if<Fetch>(&value)) return "Fetch(" + describe(fetch->error) + ")";
    // Any value that is not Fetch is read as Parse.
    return "Parse(" + std::get<Parse>(value).error + ")";
}

asio::awaitable<std::expected<net::Ed25519PublicKey, JwtPubkeyError>>
fetch_jwt_pubkey(bool use_dev_infra, CancellationToken cancel) {
    net::HttpRequest request = account_request(use_dev_infra, kJwtPubkeyPath, net::HttpRequest::Method::Get);
    auto response = co_await net::async_http_request(std::move(request), std::move(cancel));
    if (!response)
        co_return std::unexpected(JwtPubkeyError{JwtPubkeyError::Fetch{std::move(response.error())}});
    // The body, whatever its status, is parsed as a PEM key, and a failure to parse becomes a
    // Parse error.
    auto key = net::Ed25519PublicKey::from_pem(utf8_lossy(response->body));
    if (!key) co_return std::unexpected(JwtPubkeyError{JwtPubkeyError::Parse{std::move(key.error())}});
    co_return std::move(*key);
}

} // namespace quarvane::online
