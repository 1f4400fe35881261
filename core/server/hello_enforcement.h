#pragma once

// The server's check of a joining player's hello: the first frame of the player's stream, its join
// password, then its account token or its chosen name. Nothing is sent to the player here.

#include <expected>
#include <functional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "core/base/json/error.h"
#include "core/front_state/meta_to_client.h"
#include "core/net/wt_message_errors.h"
#include "core/net/wt_message_reader.h"
#include "core/online/account_requests.h"
#include "core/online/tokens.h"
#include "core/server/game_server_config.h"

namespace quarvane::server {

// Why a hello was refused. Debug form: the variant's name, then its payload's debug form in
// parentheses for those that carry one: "PasswordIncorrect", "Recv(Io(...))",
// "FailedToFetchJwtPublicKey(Fetch(...))".
struct HelloRejection {
    struct Recv {
        net::WtMessageReadError error;
    };
    struct Parse {
        json::Error error;
    };
    struct UnauthenticatedUsersNotAllowed {};
    struct FailedToFetchJwtPublicKey {
        online::JwtPubkeyError error;
    };
    struct AuthenticationInvalid {
        online::TokenValidationError error;
    };
    struct AuthenticationWrongTokenType {};
    struct PasswordMissingAndIsRequired {};
    struct PasswordIncorrect {};
    std::variant<Recv, Parse, UnauthenticatedUsersNotAllowed, FailedToFetchJwtPublicKey,
                 AuthenticationInvalid, AuthenticationWrongTokenType, PasswordMissingAndIsRequired,
                 PasswordIncorrect>
        value;

    std::string debug() const;
};

// The wall clock against which a token's lifetime is checked; tests pass the account double's.
using WallClock = std::function<online::UnixTime()>;

// Reads exactly one frame (the hello) from `reader` and decides: the join password when the
// configuration sets one, then a chosen name (when players without an account are allowed) or an
// identity proof, validated against the account service's key fetched anew for this hello. The
// identity is the chosen name as sent, or the proof's display information whole.
asio::awaitable<std::expected<front_state::UserDisplayInfo, HelloRejection>>
enforce_hello(net::WtMessageReader& reader, const GameServerConfig& config,
              WallClock now = &online::UnixTime::now);

} // namespace quarvane::server
