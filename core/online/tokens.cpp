/*
 * Reads and checks compact signed tokens issued by the account service. validate_token splits the
 * token at its two dots and requires the header's alg to be EdDSA. It then verifies the signature
 * over the header and payload text as received, before the payload JSON is read, and finally
 * compares now with token_expiry. decode_token_unverified takes the same split, header and payload
 * steps without the key or the clock and keeps only login tokens. base64url_decode accepts only
 * the unpadded form with zero spare bits, and lifetime_seconds picks each kind's lifetime.
 */
#include "core/online/tokens.h"

#include <array>
#include <chrono>
#include <limits>
#include <span>
#include <vector>

#include "core/base/json/codec.h"

namespace quarvane::online {

namespace {

constexpr std::uint64_t kItchLoginSeconds = 2'592'000;
// Used for every login whose account is not an itch.io one.
constexpr std::uint64_t kSteamLoginSeconds = 7'200;
constexpr std::uint64_t kProofSeconds = 600;

// The JOSE header: only "alg" matters; "typ" and any other key are passed over.
struct JwtHeader {
    std::string alg;
    static constexpr auto json_record() {
        return json::record<JwtHeader>("Header", json::field("alg", &JwtHeader::alg));
    }
};

// The value of a base64url character, or -1.
constexpr std::array<std::int8_t, 256> kBase64Url = [] {
    // Every byte outside the alphabet keeps -1, so a negative value marks a bad character, which
    // the OR tests below rely on.
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

// Unpadded base64url (RFC 7515, section 2). Padding, other alphabets, an impossible length and unused
// bits that are not zero are all refused, so each byte string has exactly one text.
std::optional<std::string> base64url_decode(std::string_view text) {
    // tail is the length of the last partial group; a single character holds only 6 bits, never a
    // whole byte.
    const std::size_t tail = text.size() % 4;
    if (tail == 1) return std::nullopt;
    const std::size_t groups = text.size() / 4;
    // A trailing group of 2 or 3 characters gives 1 or 2 bytes; for example, 6 characters give 3 +
    // 1 = 4 bytes.
    std::string out(groups * 3 + (tail == 0 ? 0 : tail - 1), '\0');
    const auto value = [&](std::size_t i) { return kBase64Url[static_cast<unsigned char>(text[i])]; };
    std::size_t o = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t i = g * 4;
        const int a = value(i), b = value(i + 1), c = value(i + 2), d = value(i + 3);
        // Any negative value makes the OR negative, so one test catches a bad character in the
        // group.
        if ((a | b | c | d) < 0) return std::nullopt;
        // Four 6-bit values packed into 24 bits, then split into three bytes.
        const std::uint32_t bits = (static_cast<std::uint32_t>(a) << 18) |
                                   (static_cast<std::uint32_t>(b) << 12) |
                                   (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
        out[o++] = static_cast<char>(bits >> 16);
        out[o++] = static_cast<char>((bits >> 8) & 0xFF);
        out[o++] = static_cast<char>(bits & 0xFF);
    }
    if (tail != 0) {
        const std::size_t i = groups * 4;
        // With a tail of 2 the third value is taken as 0, so only a and b contribute.
        const int a = value(i), b = value(i + 1), c = tail == 3 ? value(i + 2) : 0;
        if ((a | b | c) < 0) return std::nullopt;
        const std::uint32_t bits = (static_cast<std::uint32_t>(a) << 18) |
                                   (static_cast<std::uint32_t>(b) << 12) |
                                   (static_cast<std::uint32_t>(c) << 6);
        // The bits past the last whole byte must be zero.
        if ((tail == 2 ? bits & 0xFFFF : bits & 0xFF) != 0) return std::nullopt;
        out[o++] = static_cast<char>(bits >> 16);
        if (tail == 3) out[o++] = static_cast<char>((bits >> 8) & 0xFF);
    }
    return out;
}

struct TokenParts {
    std::string_view header, payload, signature;
};

// The three parts of a compact token; anything but exactly two "." is no token.
std::optional<TokenParts> split_token(std::string_view token) {
    // Splits from the right: the last dot ends the payload and the one before it ends the header.
    // For "a.b.c.d" the header would be "a.b", which the check below refuses. Empty parts are not
    // refused here.
    const auto last = token.rfind('.');
    if (last == std::string_view::npos) return std::nullopt;
    const auto middle = token.substr(0, last).rfind('.');
    if (middle == std::string_view::npos) return std::nullopt;
    TokenParts parts{token.substr(0, middle), token.substr(middle + 1, last - middle - 1),
                     token.substr(last + 1)};
    if (parts.header.find('.') != std::string_view::npos) return std::nullopt;
    return parts;
}

using DecodeError = std::string;

// Reads the header and accepts only EdDSA.
std::expected<void, DecodeError> check_header(std::string_view part) {
    const auto text = base64url_decode(part);
    if (!text) return std::unexpected(DecodeError("the header is not unpadded base64url"));
    const auto header = json::decode<JwtHeader>(*text);
    if (!header) return std::unexpected("the header is not a JWT header: " + header.error().text());
    // Compared exactly, so any other spelling or case is refused.
    if (header->alg != "EdDSA") return std::unexpected(DecodeError("the algorithm is not EdDSA"));
    return {};
}

std::expected<TokenV1, DecodeError> read_payload(std::string_view part) {
    const auto text = base64url_decode(part);
    if (!text) return std::unexpected(DecodeError("the payload is not unpadded base64url"));
    auto payload = json::decode<VersionedToken>(*text);
    if (!payload) return std::unexpected("the payload is not a token: " + payload.error().text());
    // V1 is the variant's only alternative, so std::get always finds it.
    return std::move(std::get<VersionedToken::V1>(payload->value).token);
}

std::uint64_t lifetime_seconds(const TokenContent& content) {
    return std::visit(
        [](const auto& kind) -> std::uint64_t {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, TokenContent::TormuvaleAuth>) {
                // By the account, never by the platform it is shown with.
                return std::holds_alternative<AuthProvider::Itch>(kind.claims.user_id.value)
                           ? kItchLoginSeconds
                           : kSteamLoginSeconds;
            } else if constexpr (std::is_same_v<K, TokenContent::PeerOwnershipProof>) {
                return kProofSeconds;
            } else {
                // A publishing token lives as long as its own lifespan claim says.
                return kind.claims.lifespan_in_seconds;
            }
        },
        content.value);
}

template <class Claims, class Kind>
std::optional<Claims> claims_of(TokenContent& content) {
    // Moves the claims out of the content, so it is called only through the rvalue-qualified into_
    // methods.
    if (auto* kind = std::get_if<Kind>(&content.value)) return std::move(kind->claims);
    return std::nullopt;
}

} // namespace

std::optional<TormuvaleAuthClaims> TokenContent::into_tormuvale_auth() && {
    return claims_of<TormuvaleAuthClaims, TormuvaleAuth>(*this);
}
std::optional<PeerOwnershipProofClaims> TokenContent::into_peer_ownership_proof() && {
    return claims_of<PeerOwnershipProofClaims, PeerOwnershipProof>(*this);
}
std::optional<GameServerPublishingClaims> TokenContent::into_game_server_publishing() && {
    return claims_of<GameServerPublishingClaims, GameServerPublishing>(*this);
}

UnixTime UnixTime::now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Floor rather than truncation keeps nanoseconds in [0, 1e9) before the epoch too: -1.5 s
    // gives seconds -2 and nanoseconds 500000000.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    return UnixTime{seconds.count(),
                    static_cast<std::uint32_t>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count())};
}

std::string TokenValidationError::debug() const {
    if (const auto* decode = std::get_if<JwtDecode>(&value)) return "JwtDecode(" + decode->error + ")";
    return "Expired";
}

UnixTime token_expiry(std::uint64_t issued_at_seconds, const TokenContent& content) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::uint64_t lifetime = lifetime_seconds(content);
    // Tests the sum by subtraction, so it never overflows; for example, issued at the maximum
    // minus 10 with a 7200-second lifetime saturates.
    if (issued_at_seconds > kMax || lifetime > kMax - issued_at_seconds)
        return UnixTime{std::numeric_limits<std::int64_t>::max(), 999'999'999};
    return UnixTime{static_cast<std::int64_t>(issued_at_seconds + lifetime), 0};
}

std::expected<TokenContent, TokenValidationError>
validate_token(std::string_view token, const net::Ed25519PublicKey& key, UnixTime now) {
    using E = TokenValidationError;
    const auto fail = [](std::string why) { return std::unexpected(E{E::JwtDecode{std::move(why)}}); };
    const auto parts = split_token(token);
    if (!parts) return fail("the token is not three parts joined by \".\"");
    if (auto header = check_header(parts->header); !header) return fail(std::move(header.error()));
    const auto signature = base64url_decode(parts->signature);
    if (!signature) return fail("the signature is not unpadded base64url");
    // The signed text is the header, dot and payload exactly as received, not re-encoded after
    // decoding.
    const std::string_view signed_text = token.substr(0, parts->header.size() + 1 + parts->payload.size());
    if (!key.verify(std::span(reinterpret_cast<const std::uint8_t*>(signed_text.data()), signed_text.size()),
                    std::span(reinterpret_cast<const std::uint8_t*>(signature->data()), signature->size()))) {
        return fail("the signature does not match the key");
    }
    auto payload = read_payload(parts->payload);
    if (!payload) return fail(std::move(payload.error()));
    // Only the upper end is checked; an issue time later than now is not refused here.
    if (now > token_expiry(payload->issued_at_seconds_since_unix_epoch, payload->token_content)) {
        return std::unexpected(E{E::Expired{}});
    }
    return std::move(payload->token_content);
}

std::expected<TokenContent, TokenValidationError> validate_token(std::string_view token,
                                                                 const net::Ed25519PublicKey& key) {
    // Uses the system wall clock through UnixTime::now.
    return validate_token(token, key, UnixTime::now());
}

std::optional<LoginTokenInfo> decode_token_unverified(std::string_view token) {
    const auto parts = split_token(token);
    // The header must still name EdDSA even though no signature is checked.
    if (!parts || !check_header(parts->header)) return std::nullopt;
    auto payload = read_payload(parts->payload);
    if (!payload) return std::nullopt;
    // Worked out before token_content is moved out on the next line.
    const UnixTime expires_at =
        token_expiry(payload->issued_at_seconds_since_unix_epoch, payload->token_content);
    // Proofs and publishing tokens give nothing here.
    auto claims = std::move(payload->token_content).into_tormuvale_auth();
    if (!claims) return std::nullopt;
    return LoginTokenInfo{std::move(claims->user_id), expires_at, std::move(claims->display_info)};
}

} // namespace quarvane::online
