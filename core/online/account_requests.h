#pragma once

// The account service's requests: the Steam login, the publishing token, the identity proof and the
// public key. Each builds a verified HTTPS request of its own to the process's account service
// (endpoints.h) and sends only the headers named here: the login token in `x-tormuvale-auth-jwt` on the
// two minting requests, nothing else of ours. The answers' bodies are read whole (up to
// kMaxAccountBodyBytes) and taken as UTF-8 with each bad sequence replaced by U+FFFD.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>

#include "core/base/cancellation.h"
#include "core/net/ed25519.h"
#include "core/net/http_client.h"

namespace quarvane::online {

inline constexpr std::string_view kSteamLoginPath = "/v1/steam/login-with-ticket";
inline constexpr std::string_view kMintPublishingPath = "/v1/mint/game-server-publishing";
inline constexpr std::string_view kMintProofPath = "/v1/mint/peer-ownership-proof";
inline constexpr std::string_view kJwtPubkeyPath = "/v1/jwt-pubkey";
inline constexpr std::string_view kAuthJwtHeader = "x-tormuvale-auth-jwt";

// The Steam web-API ticket buffer, sent whole whatever the ticket's own length inside it.
using SteamTicket = std::array<std::uint8_t, 2560>;

// A token is about a kilobyte and the key a few lines; a body past this is no answer of the service.
inline constexpr std::size_t kMaxAccountBodyBytes = std::size_t{1} << 20;

// How long the publishing-token request waits for the answer, then for its body.
inline constexpr std::chrono::milliseconds kPublishingTokenTimeout{30'000};

// Why the Steam login failed. Debug form: "Transport(...)", "AuthRejectionHttpStatus",
// "OtherFailureHttpStatus".
struct SteamTicketLoginError {
    struct Transport {
        net::HttpError error;
    };
    struct AuthRejectionHttpStatus {}; // 400 or 401
    struct OtherFailureHttpStatus {};  // any other status outside 200 to 299
    std::variant<Transport, AuthRejectionHttpStatus, OtherFailureHttpStatus> value;

    std::string debug() const;
};

// {"lifespan_in_seconds":N}
std::string encode_lifespan_request(std::uint64_t lifespan_in_seconds);

// The HTTP client's description of a failure, as callers print it after their own text.
std::string describe(const net::HttpError& error);

// POSTs the ticket; the login token, or why there is none. Ends when `cancel` is cancelled.
asio::awaitable<std::expected<std::string, SteamTicketLoginError>>
login_with_steam_ticket(bool use_dev_infra, SteamTicket ticket, CancellationToken cancel);

// Mints a publishing token lasting `lifespan_in_seconds`, blocking the calling thread; abandoned when the
// answer, or then its body, takes longer than `timeout`. A status from 400 to 599 is a failure.
std::expected<std::string, net::HttpError>
mint_game_server_publishing_token(bool use_dev_infra, std::string_view login_token,
                                  std::uint64_t lifespan_in_seconds,
                                  std::chrono::milliseconds timeout = kPublishingTokenTimeout);

// Mints an identity proof. A status from 400 to 599 is a failure. Ends when `cancel` is cancelled.
asio::awaitable<std::expected<std::string, net::HttpError>>
mint_peer_ownership_proof(bool use_dev_infra, std::string login_token, CancellationToken cancel);

// Why the service's public key could not be had. Debug form: "Fetch(<the HTTP client's line>)" or
// "Parse(<why the body is no Ed25519 PEM key>)".
struct JwtPubkeyError {
    struct Fetch {
        net::HttpError error;
    };
    struct Parse {
        std::string error;
    };
    std::variant<Fetch, Parse> value;

    std::string debug() const;
};

// Fetches the service's public key; the body is read whatever the status. Ends when `cancel` is
// cancelled, or when its awaiting task is.
asio::awaitable<std::expected<net::Ed25519PublicKey, JwtPubkeyError>>
fetch_jwt_pubkey(bool use_dev_infra, CancellationToken cancel);

} // namespace quarvane::online
