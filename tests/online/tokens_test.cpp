// Account tokens: their payload's JSON rules, their signatures and their lifetimes, with the clock
// passed in.
#include "core/online/tokens.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/base/json/codec.h"
#include "tests/doubles/account_service/ed25519_signer.h"

namespace quarvane::online {
namespace {

using testing::Ed25519Signer;
using testing::sign_token;

// Issue time in seconds for most cases; each expected expiry below is this plus the kind's
// lifetime, e.g. T + 7200 for a Steam login.
constexpr std::uint64_t T = 1'700'000'000;
// Largest whole second a UnixTime holds; an expiry past it saturates to {kMaxSeconds,
// 999'999'999}, the latest instant there is.
constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max();

// Display info without an icon URL, so content built from it compares equal after a round trip
// through signing and validation.
UserDisplayInfo shown(std::string name, UserPlatform platform) {
    return UserDisplayInfo{std::move(name), platform, std::nullopt};
}

TokenContent login(AuthProvider user, UserDisplayInfo info) {
    return TokenContent{TokenContent::TormuvaleAuth{TormuvaleAuthClaims{std::move(user), std::move(info)}}};
}
TokenContent proof(AuthProvider user) {
    return TokenContent{TokenContent::PeerOwnershipProof{
        PeerOwnershipProofClaims{std::move(user), shown("Ann", UserPlatform::Itch)}}};
}
// The account is fixed at itch.io id 9; only the lifespan varies.
TokenContent publishing(std::uint64_t lifespan) {
    return TokenContent{TokenContent::GameServerPublishing{
        GameServerPublishingClaims{AuthProvider{AuthProvider::Itch{9}}, lifespan}}};
}

const AuthProvider kSteamUser{AuthProvider::Steam{"76561190000000001"}};
const AuthProvider kItchUser{AuthProvider::Itch{123}};

class TokensTest : public ::testing::Test {
protected:
    // Wraps the content as a V1 token issued at `issued`, encodes it as JSON and signs it; passing
    // `&other` gives a well-formed token whose signature does not match `key`.
    std::string sign(std::uint64_t issued, const TokenContent& content,
                     const Ed25519Signer* by = nullptr) const {
        return sign_token(by ? *by : signer,
                          json::encode_message(VersionedToken{VersionedToken::V1{TokenV1{issued, content}}}));
    }
    // Validates against `key`, which comes from `signer` only, with `now` standing for the current
    // time.
    std::expected<TokenContent, TokenValidationError> validate(const std::string& token, UnixTime now) const {
        return validate_token(token, key, now);
    }

    Ed25519Signer signer;
    Ed25519Signer other;
    // Declared after `signer`, so it is initialised from an already built signer; the dereference
    // assumes the PEM parses.
    net::Ed25519PublicKey key = *net::Ed25519PublicKey::from_pem(signer.public_key_pem());
};

// Expiry is inclusive: each token is still valid at its last_valid instant and at its issue time,
// and one nanosecond later it is refused with "Expired".
TEST_F(TokensTest, LifetimesEndExactlyAtTheirExpiryInstant) {
    const struct {
        const char* name;
        std::uint64_t issued;
        TokenContent content;
        // Seconds then nanoseconds; {T + 7200, 0} is the exact expiry instant.
        UnixTime last_valid;
    } cases[] = {
        {"Steam login", T, login(kSteamUser, shown("Bo", UserPlatform::Steam)), {T + 7200, 0}},
        {"itch.io login", T, login(kItchUser, shown("Ann", UserPlatform::Itch)), {T + 2592000, 0}},
        // The account decides, not the platform the player is shown with.
        {"itch.io account shown as Steam",
         T,
         login(kItchUser, shown("Ann", UserPlatform::Steam)),
         {T + 2592000, 0}},
        {"Steam account shown as itch.io",
         T,
         login(kSteamUser, shown("Bo", UserPlatform::Itch)),
         {T + 7200, 0}},
        {"identity proof", T, proof(kSteamUser), {T + 600, 0}},
        {"publishing, lifespan 0", T, publishing(0), {T, 0}},
        {"publishing, a day", T, publishing(86400), {T + 86400, 0}},
    };
    for (const auto& c : cases) {
        const std::string token = sign(c.issued, c.content);
        const auto at_expiry = validate(token, c.last_valid);
        ASSERT_TRUE(at_expiry) << c.name << ": " << at_expiry.error().debug();
        EXPECT_EQ(*at_expiry, c.content) << c.name;
        EXPECT_TRUE(validate(token, {static_cast<std::int64_t>(c.issued), 0})) << c.name;
        // Same second, one nanosecond later: the first instant past expiry.
        const auto after = validate(token, {c.last_valid.seconds, 1});
        ASSERT_FALSE(after) << c.name;
        EXPECT_EQ(after.error().debug(), "Expired") << c.name;
    }
    // An itch.io proof also lasts 600 s, so T + 599 passes and T + 601 fails.
    const std::string proof_token = sign(T, proof(kItchUser));
    EXPECT_TRUE(validate(proof_token, {T + 599, 0}));
    EXPECT_FALSE(validate(proof_token, {T + 601, 0}));
}

// Issue time plus lifetime is summed without wrapping; any sum past kMaxSeconds becomes the latest
// instant, so these tokens are still valid at `far`.
TEST_F(TokensTest, ExpiryPastTheLargestSecondSaturates) {
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    const UnixTime far{kMaxSeconds, 999'999'999};
    EXPECT_TRUE(validate(sign(T, publishing(kHuge)), far));
    // T + (kMaxSeconds - T + 1) is kMaxSeconds + 1, one second past what fits.
    EXPECT_TRUE(validate(sign(T, publishing(static_cast<std::uint64_t>(kMaxSeconds) - T + 1)), far));
    // The issue time itself is past the largest second and is not refused for lying after `now`.
    EXPECT_TRUE(validate(sign(kHuge, proof(kItchUser)), far));
    EXPECT_EQ(token_expiry(kHuge, publishing(kHuge)), (UnixTime{kMaxSeconds, 999'999'999}));
    // The last second that fits is an ordinary expiry; one more saturates.
    EXPECT_EQ(token_expiry(static_cast<std::uint64_t>(kMaxSeconds) - 600, proof(kItchUser)),
              (UnixTime{kMaxSeconds, 0}));
    // (kMaxSeconds - 599) + 600 is kMaxSeconds + 1, so the nanoseconds jump to 999'999'999.
    EXPECT_EQ(token_expiry(static_cast<std::uint64_t>(kMaxSeconds) - 599, proof(kItchUser)),
              (UnixTime{kMaxSeconds, 999'999'999}));

    // Reading without verifying computes the same saturated expiry for a login token.
    const auto info =
        decode_token_unverified(sign(kHuge, login(kItchUser, shown("Ann", UserPlatform::Itch))));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->expires_at, (UnixTime{kMaxSeconds, 999'999'999}));
}

// Every refusal, including a wrong key or algorithm, is reported as a JwtDecode error, never as a
// payload error.
TEST_F(TokensTest, OnlyEdDsaSignedByTheKeyIsRead) {
    const TokenContent content = login(kSteamUser, shown("Bo", UserPlatform::Steam));
    const std::string payload = json::encode_message(VersionedToken{VersionedToken::V1{TokenV1{T, content}}});
    const std::string good = sign(T, content);
    // dot1 ends the header and dot2 ends the payload in header.payload.signature.
    const auto dot1 = good.find('.'), dot2 = good.rfind('.');
    // The padded cases put '=' just before a separator; '+' and '/' belong only to standard
    // base64, not base64url; cutting four characters shortens the signature.
    const struct {
        const char* name;
        std::string token;
    } refused[] = {
        {"HS256 header, signed with the right key", sign_token(signer, payload, "HS256")},
        {"another key", sign(T, content, &other)},
        {"padded payload", good.substr(0, dot2) + "=" + good.substr(dot2)},
        {"padded header", good.substr(0, dot1) + "=" + good.substr(dot1)},
        {"two parts", good.substr(0, dot2)},
        {"four parts", good + ".AAAA"},
        {"standard base64 alphabet", good.substr(0, dot2 + 1) + "+/" + good.substr(dot2 + 3)},
        {"signature cut short", good.substr(0, good.size() - 4)},
        {"empty", ""},
        {"header not an object", testing::base64url("\"EdDSA\"") + good.substr(dot1)},
        {"header without alg", testing::base64url("{\"typ\":\"JWT\"}") + good.substr(dot1)},
    };
    // The untouched token passes, so each refusal below comes from its own change.
    ASSERT_TRUE(validate(good, {T, 0}));
    // Each byte string has one text: a set bit past the last whole byte makes another, refused.
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Names of 0, 1 and 2 'x' characters change the payload's length, so at least one encoded
    // payload has a partial last group.
    for (std::uint64_t issued = T; issued < T + 3; ++issued) {
        std::string token =
            sign(issued, login(kItchUser, shown(std::string(issued - T, 'x'), UserPlatform::Itch)));
        const std::size_t payload_end = token.rfind('.');
        // With a length that is a multiple of 4 every bit is used; otherwise the last character
        // carries 2 or 4 unused low bits.
        if ((payload_end - token.find('.') - 1) % 4 == 0) continue;
        char& last = token[payload_end - 1];
        // XOR 1 flips the lowest of the character's six bits, which is always unused here: the
        // bytes decode the same, but the text is no longer the only one for them.
        last = alphabet[alphabet.find(last) ^ 1];
        EXPECT_FALSE(validate(token, {T, 0})) << token;
        EXPECT_FALSE(decode_token_unverified(token)) << token;
    }
    for (const auto& c : refused) {
        const auto result = validate(c.token, {T, 0});
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(std::holds_alternative<TokenValidationError::JwtDecode>(result.error().value)) << c.name;
        EXPECT_TRUE(result.error().debug().starts_with("JwtDecode(")) << c.name;
    }
}

// Payloads are signed as given with the right key, so only the JSON reading rules decide each
// case.
TEST_F(TokensTest, PayloadReadingRules) {
    const std::string user = R"({"Steam":"7"})";
    const std::string info = R"({"name_on_platform":"Bo","platform":"Steam","icon_url":null})";
    const auto wrap = [](const std::string& content) {
        // 1700000000 equals T, so validation at T falls inside every lifetime.
        return R"({"V1":{"issued_at_seconds_since_unix_epoch":1700000000,"token_content":)" + content + "}}";
    };
    const auto login_with = [&](const std::string& u, const std::string& i) {
        return wrap(R"({"TormuvaleAuth":{"user_id":)" + u + R"(,"display_info":)" + i + "}}");
    };
    const struct {
        const char* name;
        std::string payload;
        bool read;
    } cases[] = {
        {"the usual form", login_with(user, info), true},
        {"icon_url missing", login_with(user, R"({"name_on_platform":"Bo","platform":"Steam"})"), true},
        {"platform as a one-key object",
         login_with(user, R"({"name_on_platform":"Bo","platform":{"Steam":null}})"), true},
        {"extra keys in TokenV1 and the claims",
         R"({"V1":{"x":[1,{"y":2}],"issued_at_seconds_since_unix_epoch":1700000000,"token_content":{"TormuvaleAuth":{"user_id":{"Itch":5},"z":null,"display_info":)" +
             info + "}}}}",
         true},
        {"largest itch.io id", login_with(R"({"Itch":18446744073709551615})", info), true},
        {"platform in lower case", login_with(user, R"({"name_on_platform":"Bo","platform":"steam"})"),
         false},
        {"negative itch.io id", login_with(R"({"Itch":-1})", info), false},
        {"itch.io id past 64 bits", login_with(R"({"Itch":18446744073709551616})", info), false},
        {"fractional itch.io id", login_with(R"({"Itch":1.5})", info), false},
        {"bare Steam", login_with(R"("Steam")", info), false},
        {"two keys in AuthProvider", login_with(R"({"Steam":"7","Itch":5})", info), false},
        {"a second key beside V1",
         R"({"V1":{"issued_at_seconds_since_unix_epoch":1,"token_content":)" +
             std::string(
                 R"({"GameServerPublishing":{"user_id":{"Itch":1},"lifespan_in_seconds":1}}},"V2":{}})"),
         false},
        {"display_info twice",
         wrap(R"({"TormuvaleAuth":{"user_id":{"Itch":1},"display_info":)" + info + R"(,"display_info":)" +
              info + "}}"),
         false},
        {"display_info missing", wrap(R"({"TormuvaleAuth":{"user_id":{"Itch":1}}})"), false},
        {"unknown kind", wrap(R"({"Admin":{"user_id":{"Itch":1}}})"), false},
        {"negative issue time",
         R"({"V1":{"issued_at_seconds_since_unix_epoch":-1,"token_content":{"PeerOwnershipProof":{"user_id":{"Itch":1},"display_info":)" +
             info + "}}}}",
         false},
    };
    for (const auto& c : cases) {
        const std::string token = sign_token(signer, c.payload);
        const auto result = validate(token, {T, 0});
        // On a wrong outcome the message carries the error's debug text.
        EXPECT_EQ(result.has_value(), c.read) << c.name << (result ? "" : ": " + result.error().debug());
    }
    // cases[1] is "icon_url missing"; a missing key must read as no icon.
    auto missing_icon = validate(sign_token(signer, cases[1].payload), {T, 0});
    ASSERT_TRUE(missing_icon);
    EXPECT_EQ(std::move(*missing_icon).into_tormuvale_auth()->display_info.icon_url, std::nullopt);
}

// Output has no spaces, keeps fields in declaration order, writes each variant as a one-key
// object, a Steam id as a string and an itch.io id as a number.
TEST_F(TokensTest, WrittenCompactInDeclarationOrder) {
    const TokenV1 token{5, login(kSteamUser, UserDisplayInfo{"Bo", UserPlatform::Steam, "https://i/x.png"})};
    EXPECT_EQ(
        json::encode_message(VersionedToken{VersionedToken::V1{token}}),
        R"({"V1":{"issued_at_seconds_since_unix_epoch":5,"token_content":{"TormuvaleAuth":{"user_id":{"Steam":"76561190000000001"},"display_info":{"name_on_platform":"Bo","platform":"Steam","icon_url":"https://i/x.png"}}}}})");
    EXPECT_EQ(json::encode_message(publishing(2592000)),
              R"({"GameServerPublishing":{"user_id":{"Itch":9},"lifespan_in_seconds":2592000}})");
}

// Only login content yields LoginTokenInfo, with the expiry computed from issue time and account,
// e.g. 1 + 2592000 for itch.io.
TEST_F(TokensTest, UnverifiedReadingGivesLoginTokensOnly) {
    const UserDisplayInfo bo{"Bo", UserPlatform::Steam, "https://icons/bo.png"};
    // Another key's signature is not looked at, and neither is the time.
    const auto info = decode_token_unverified(sign(T, login(kSteamUser, bo), &other));
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (LoginTokenInfo{kSteamUser, UnixTime{T + 7200, 0}, bo}));
    const auto itch = decode_token_unverified(sign(1, login(kItchUser, bo)));
    ASSERT_TRUE(itch);
    EXPECT_EQ(itch->expires_at, (UnixTime{1 + 2592000, 0}));

    EXPECT_FALSE(decode_token_unverified(sign(T, proof(kSteamUser))));
    EXPECT_FALSE(decode_token_unverified(sign(T, publishing(60))));
    EXPECT_FALSE(decode_token_unverified("not a token"));
    // A V1 object without its fields is refused even though it is signed correctly.
    EXPECT_FALSE(decode_token_unverified(sign_token(signer, "{\"V1\":{}}")));
    // Not EdDSA: not read at all.
    EXPECT_FALSE(decode_token_unverified(sign_token(
        signer, json::encode_message(VersionedToken{VersionedToken::V1{TokenV1{T, login(kSteamUser, bo)}}}),
        "none")));
}

// Each into_* accessor gives a value only for its own kind and nothing for the others.
TEST_F(TokensTest, KindAccessorsGiveTheirOwnKindOnly) {
    EXPECT_TRUE(TokenContent(login(kItchUser, shown("Ann", UserPlatform::Itch))).into_tormuvale_auth());
    EXPECT_FALSE(
        TokenContent(login(kItchUser, shown("Ann", UserPlatform::Itch))).into_peer_ownership_proof());
    EXPECT_EQ(TokenContent(proof(kSteamUser)).into_peer_ownership_proof()->user_id, kSteamUser);
    EXPECT_FALSE(TokenContent(proof(kSteamUser)).into_game_server_publishing());
    EXPECT_EQ(TokenContent(publishing(42)).into_game_server_publishing()->lifespan_in_seconds, 42u);
    EXPECT_FALSE(TokenContent(publishing(42)).into_tormuvale_auth());
}

// The label is the name followed by the platform's readable name in parentheses.
TEST(UserDisplayInfoLabel, NameThenPlatform) {
    EXPECT_EQ((UserDisplayInfo{"Ann", UserPlatform::Itch, std::nullopt}.label()), "Ann (itch.io)");
    EXPECT_EQ((UserDisplayInfo{"Bo", UserPlatform::Steam, "https://x"}.label()), "Bo (Steam)");
    EXPECT_EQ((UserDisplayInfo{"Cy", UserPlatform::Unauthenticated, std::nullopt}.label()),
              "Cy (unauthenticated)");
}

} // namespace
} // namespace quarvane::online
