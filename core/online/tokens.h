#pragma once

// Account tokens: signed JSON Web Tokens (EdDSA) whose payload names one of three kinds, the login
// token, the identity proof and the publishing permission, and the player identities they carry. The
// program only reads them: issuing belongs to the account service.

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/json/describe.h"
#include "core/front_state/meta_to_client.h"
#include "core/net/ed25519.h"

namespace quarvane::online {

using front_state::UserDisplayInfo;
using front_state::UserPlatform;

// A player's account on a store platform. Ordered, so that sets of them can be kept.
struct AuthProvider {
    struct Steam {
        std::string id; // the Steam user id as the account service writes it
        static constexpr auto json_variant() { return json::newtype_variant("Steam", &Steam::id); }
        friend auto operator<=>(const Steam&, const Steam&) = default;
    };
    struct Itch {
        std::uint64_t id = 0;
        static constexpr auto json_variant() { return json::newtype_variant("Itch", &Itch::id); }
        friend auto operator<=>(const Itch&, const Itch&) = default;
    };
    std::variant<Steam, Itch> value;

    static constexpr auto json_wrapped() { return json::wrapped(&AuthProvider::value); }
    friend auto operator<=>(const AuthProvider&, const AuthProvider&) = default;
};

struct TormuvaleAuthClaims {
    AuthProvider user_id;
    UserDisplayInfo display_info;
    static constexpr auto json_record() {
        return json::record<TormuvaleAuthClaims>(
            "TormuvaleAuthClaims", json::field("user_id", &TormuvaleAuthClaims::user_id),
            json::field("display_info", &TormuvaleAuthClaims::display_info));
    }
    friend bool operator==(const TormuvaleAuthClaims&, const TormuvaleAuthClaims&) = default;
};

struct PeerOwnershipProofClaims {
    AuthProvider user_id;
    UserDisplayInfo display_info;
    static constexpr auto json_record() {
        return json::record<PeerOwnershipProofClaims>(
            "PeerOwnershipProofClaims", json::field("user_id", &PeerOwnershipProofClaims::user_id),
            json::field("display_info", &PeerOwnershipProofClaims::display_info));
    }
    friend bool operator==(const PeerOwnershipProofClaims&, const PeerOwnershipProofClaims&) = default;
};

struct GameServerPublishingClaims {
    AuthProvider user_id;
    std::uint64_t lifespan_in_seconds = 0;
    static constexpr auto json_record() {
        return json::record<GameServerPublishingClaims>(
            "GameServerPublishingClaims", json::field("user_id", &GameServerPublishingClaims::user_id),
            json::field("lifespan_in_seconds", &GameServerPublishingClaims::lifespan_in_seconds));
    }
    friend bool operator==(const GameServerPublishingClaims&, const GameServerPublishingClaims&) = default;
};

// The kind of a token and its claims.
struct TokenContent {
    struct TormuvaleAuth {
        TormuvaleAuthClaims claims;
        static constexpr auto json_variant() {
            return json::newtype_variant("TormuvaleAuth", &TormuvaleAuth::claims);
        }
        friend bool operator==(const TormuvaleAuth&, const TormuvaleAuth&) = default;
    };
    struct PeerOwnershipProof {
        PeerOwnershipProofClaims claims;
        static constexpr auto json_variant() {
            return json::newtype_variant("PeerOwnershipProof", &PeerOwnershipProof::claims);
        }
        friend bool operator==(const PeerOwnershipProof&, const PeerOwnershipProof&) = default;
    };
    struct GameServerPublishing {
        GameServerPublishingClaims claims;
        static constexpr auto json_variant() {
            return json::newtype_variant("GameServerPublishing", &GameServerPublishing::claims);
        }
        friend bool operator==(const GameServerPublishing&, const GameServerPublishing&) = default;
    };
    std::variant<TormuvaleAuth, PeerOwnershipProof, GameServerPublishing> value;

    static constexpr auto json_wrapped() { return json::wrapped(&TokenContent::value); }
    friend bool operator==(const TokenContent&, const TokenContent&) = default;

    // The claims when the token is of that kind.
    std::optional<TormuvaleAuthClaims> into_tormuvale_auth() &&;
    std::optional<PeerOwnershipProofClaims> into_peer_ownership_proof() &&;
    std::optional<GameServerPublishingClaims> into_game_server_publishing() &&;
};

struct TokenV1 {
    std::uint64_t issued_at_seconds_since_unix_epoch = 0;
    TokenContent token_content;
    static constexpr auto json_record() {
        return json::record<TokenV1>(
            "TokenV1",
            json::field("issued_at_seconds_since_unix_epoch", &TokenV1::issued_at_seconds_since_unix_epoch),
            json::field("token_content", &TokenV1::token_content));
    }
    friend bool operator==(const TokenV1&, const TokenV1&) = default;
};

// The token's payload, versioned.
struct VersionedToken {
    struct V1 {
        TokenV1 token;
        static constexpr auto json_variant() { return json::newtype_variant("V1", &V1::token); }
        friend bool operator==(const V1&, const V1&) = default;
    };
    std::variant<V1> value;
    static constexpr auto json_wrapped() { return json::wrapped(&VersionedToken::value); }
    friend bool operator==(const VersionedToken&, const VersionedToken&) = default;
};

// A wall-clock instant: seconds and nanoseconds since the Unix epoch.
struct UnixTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0; // below one second
    friend auto operator<=>(const UnixTime&, const UnixTime&) = default;

    static UnixTime now();
};

// What the unverified reading gives of a login token.
struct LoginTokenInfo {
    AuthProvider user_id;
    UnixTime expires_at;
    UserDisplayInfo display_info;
    friend bool operator==(const LoginTokenInfo&, const LoginTokenInfo&) = default;
};

// Why validate_token refused a token. Debug form: "JwtDecode(<the decoder's error>)" or "Expired".
struct TokenValidationError {
    struct JwtDecode {
        std::string error;
        friend bool operator==(const JwtDecode&, const JwtDecode&) = default;
    };
    struct Expired {
        friend bool operator==(const Expired&, const Expired&) = default;
    };
    std::variant<JwtDecode, Expired> value;

    std::string debug() const;
    friend bool operator==(const TokenValidationError&, const TokenValidationError&) = default;
};

// The instant a token of this issue time and content stops being valid: the issue second plus the
// kind's lifetime (30 days for an itch.io login, 2 hours for a Steam login, 10 minutes for a proof, the
// publishing token's own lifespan). A sum past the largest signed 64-bit second saturates at the last
// instant there is: such a token does not expire.
UnixTime token_expiry(std::uint64_t issued_at_seconds, const TokenContent& content);

// Checks the signature with `key` (EdDSA only, before the payload is read), then the lifetime at
// `now`; a token is still valid at exactly its expiry instant.
std::expected<TokenContent, TokenValidationError>
validate_token(std::string_view token, const net::Ed25519PublicKey& key, UnixTime now);
std::expected<TokenContent, TokenValidationError> validate_token(std::string_view token,
                                                                 const net::Ed25519PublicKey& key);

// Reads a login token without checking its signature or its time, to show who is logged in. Absent
// for anything that is not a readable login token.
std::optional<LoginTokenInfo> decode_token_unverified(std::string_view token);

} // namespace quarvane::online
