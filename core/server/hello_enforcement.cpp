/*
 * Decides whether a joining player may enter. enforce_hello reads one message and parses it as a
 * hello. It then checks the config's password, then whether unauthenticated users are allowed,
 * then the token. The result is the player's display info or a HelloRejection, and
 * HelloRejection::debug renders each kind of rejection.
 */
#include "core/server/hello_enforcement.h"

#include <utility>

#include <fmt/format.h>

#include "core/base/cancellation.h"
#include "core/multiplayer/game_hello.h"

namespace quarvane::server {

std::string HelloRejection::debug() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Recv>) {
                return "Recv(" + net::debug_string(v.error) + ")";
            } else if constexpr (std::is_same_v<V, Parse>) {
                // The parse error is shown with its message quoted, followed by its line and
                // column.
                return fmt::format("Parse(Error({}, line: {}, column: {}))",
                                   json::msg::debug_quoted(v.error.message), v.error.line, v.error.column);
            } else if constexpr (std::is_same_v<V, UnauthenticatedUsersNotAllowed>) {
                return "UnauthenticatedUsersNotAllowed";
            } else if constexpr (std::is_same_v<V, FailedToFetchJwtPublicKey>) {
                return "FailedToFetchJwtPublicKey(" + v.error.debug() + ")";
            } else if constexpr (std::is_same_v<V, AuthenticationInvalid>) {
                return "AuthenticationInvalid(" + v.error.debug() + ")";
            } else if constexpr (std::is_same_v<V, AuthenticationWrongTokenType>) {
                return "AuthenticationWrongTokenType";
            } else if constexpr (std::is_same_v<V, PasswordMissingAndIsRequired>) {
                return "PasswordMissingAndIsRequired";
            } else {
                // The assertion makes the final branch cover PasswordIncorrect alone, so a new
                // rejection kind fails to compile until it gets its own branch.
                static_assert(std::is_same_v<V, PasswordIncorrect>);
                return "PasswordIncorrect";
            }
        },
        value);
}

asio::awaitable<std::expected<front_state::UserDisplayInfo, HelloRejection>>
enforce_hello(net::WtMessageReader& reader, const GameServerConfig& config, WallClock now) {
    using R = HelloRejection;
    // Only this one message is read from the reader.
    auto text = co_await reader.read_message();
    if (!text) co_return std::unexpected(R{R::Recv{std::move(text.error())}});
    auto hello = multiplayer::read_hello_json(*text);
    if (!hello) co_return std::unexpected(R{R::Parse{std::move(hello.error())}});
    multiplayer::GameHelloV1 v1 =
        std::move(std::get<multiplayer::VersionedGameHello::V1>(hello->value).hello);

    // The password is checked before authentication. A player who omits a required password is
    // refused with PasswordMissingAndIsRequired, even when unauthenticated users are also not
    // allowed, and no key is fetched.
    if (config.require_password) {
        if (!v1.password_to_join) co_return std::unexpected(R{R::PasswordMissingAndIsRequired{}});
        // Only the length and the bytes count: no case folding, trimming or normalisation.
        if (v1.password_to_join->text != config.require_password->text) {
            co_return std::unexpected(R{R::PasswordIncorrect{}});
        }
    }

    if (auto* unauth = std::get_if<multiplayer::JwtOrUnauth::Unauthenticated>(&v1.authentication.value)) {
        if (!config.allow_unauthenticated_users) {
            co_return std::unexpected(R{R::UnauthenticatedUsersNotAllowed{}});
        }
        // An unauthenticated player keeps the name it supplied, with the Unauthenticated platform
        // and no third field.
        co_return front_state::UserDisplayInfo{std::move(unauth->supplied_name),
                                               front_state::UserPlatform::Unauthenticated, std::nullopt};
    }

    const auto& token = std::get<multiplayer::JwtOrUnauth::Jwt>(v1.authentication.value).token.text;
    // Fetched for every hello: a key the service has rotated takes effect at the next join.
    auto key = co_await online::fetch_jwt_pubkey(config.use_dev_infra, CancellationToken());
    if (!key) co_return std::unexpected(R{R::FailedToFetchJwtPublicKey{std::move(key.error())}});
    // The clock is read once, at validation.
    auto content = online::validate_token(token, *key, now());
    if (!content) co_return std::unexpected(R{R::AuthenticationInvalid{std::move(content.error())}});
    auto proof = std::move(*content).into_peer_ownership_proof();
    // A token that validates but is of another kind is refused with AuthenticationWrongTokenType.
    if (!proof) co_return std::unexpected(R{R::AuthenticationWrongTokenType{}});
    co_return std::move(proof->display_info);
}

} // namespace quarvane::server
