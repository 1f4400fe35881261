// fuzz-deps: quarvane_online ed25519_signer
// Reads arbitrary text as an account token (unverified, and validated after signing it as a payload)
// and as the two login files. Properties: no crash, hang or unbounded allocation; what the files read
// writes compactly and reads back the same; a token's expiry never precedes its issue second.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json/codec.h"
#include "core/online/login_files.h"
#include "core/online/tokens.h"
#include "tests/doubles/account_service/ed25519_signer.h"

namespace {

const char* const kSeeds[] = {
    "\x01{\"Jwt\":\"a.b.c\"}",
    "\x01{\"Unauthenticated\":[\"N\"]}",
    "\x02{\"blocked_users\":[{\"Steam\":\"S\"},{\"Itch\":123}]}",
    "\x03{\"V1\":{\"issued_at_seconds_since_unix_epoch\":1,\"token_content\":{\"TormuvaleAuth\":{\"user_id\":"
    "{"
    "\"Itch\":5},\"display_info\":{\"name_on_platform\":\"A\",\"platform\":\"Itch\",\"icon_url\":null}}}}}",
    "\x03{\"V1\":{\"issued_at_seconds_since_unix_epoch\":18446744073709551615,\"token_content\":{"
    "\"GameServerPublishing\":{\"user_id\":{\"Steam\":\"x\"},\"lifespan_in_seconds\":18446744073709551615}}}"
    "}",
    "\x04"
    "eyJhbGciOiJFZERTQSIsInR5cCI6IkpXVCJ9.eyJWMSI6e319.AAAA",
};

void check(bool property) {
    if (!property) std::abort();
}

// A key made once per run: the target signs what it is given, so the payload reader behind the
// signature check is reached too.
struct Keys {
    quarvane::online::testing::Ed25519Signer signer;
    quarvane::net::Ed25519PublicKey public_key =
        *quarvane::net::Ed25519PublicKey::from_pem(signer.public_key_pem());
};

} // namespace

extern "C" std::size_t quarvane_fuzz_seeds(const char* const** seeds) {
    *seeds = kSeeds;
    return sizeof kSeeds / sizeof kSeeds[0];
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarvane;
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const Keys keys;
    switch (data[0] % 4) {
    case 0: {
        (void)online::decode_token_unverified(text);
        (void)online::validate_token(text, keys.public_key, online::UnixTime{0, 0});
        break;
    }
    case 1:
        if (const auto login = online::parse_cached_auth(text)) {
            const auto again = online::parse_cached_auth(json::encode_message(*login));
            check(again && *again == *login);
        }
        break;
    case 2:
        if (const auto users = online::parse_locally_blocked_users(text)) {
            const auto again = online::parse_locally_blocked_users(json::encode_message(*users));
            check(again && *again == *users);
        }
        break;
    default: {
        const std::string token = online::testing::sign_token(keys.signer, text);
        const auto content = online::validate_token(token, keys.public_key, online::UnixTime{0, 0});
        if (const auto info = online::decode_token_unverified(token)) check(info->expires_at.seconds >= 0);
        if (content) {
            const auto payload = json::decode<online::VersionedToken>(text);
            check(payload.has_value());
            const auto& v1 = std::get<online::VersionedToken::V1>(payload->value).token;
            const auto expiry = online::token_expiry(v1.issued_at_seconds_since_unix_epoch, v1.token_content);
            check(static_cast<std::uint64_t>(expiry.seconds) >=
                  std::min<std::uint64_t>(v1.issued_at_seconds_since_unix_epoch, INT64_MAX));
        }
        break;
    }
    }
    return 0;
}
