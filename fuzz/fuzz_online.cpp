// fuzz-deps: quarvane_online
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

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include "core/base/json/codec.h"
#include "core/online/login_files.h"
#include "core/online/tokens.h"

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
    gnutls_privkey_t private_key = nullptr;
    std::optional<quarvane::net::Ed25519PublicKey> public_key;
    Keys() {
        gnutls_privkey_init(&private_key);
        gnutls_privkey_generate(private_key, GNUTLS_PK_EDDSA_ED25519, 256, 0);
        gnutls_pubkey_t pub = nullptr;
        gnutls_datum_t pem{};
        gnutls_pubkey_init(&pub);
        gnutls_pubkey_import_privkey(pub, private_key, 0, 0);
        gnutls_pubkey_export2(pub, GNUTLS_X509_FMT_PEM, &pem);
        public_key.emplace(*quarvane::net::Ed25519PublicKey::from_pem(
            std::string_view(reinterpret_cast<const char*>(pem.data), pem.size)));
        gnutls_free(pem.data);
        gnutls_pubkey_deinit(pub);
    }
    ~Keys() { gnutls_privkey_deinit(private_key); }
};

std::string base64url(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char ch : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(ch);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(kAlphabet[(bits >> count) & 63]);
        }
    }
    if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
    return out;
}

std::string signed_token(const Keys& keys, std::string_view payload) {
    const std::string input = base64url("{\"alg\":\"EdDSA\",\"typ\":\"JWT\"}") + "." + base64url(payload);
    const gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(input.data())),
                              static_cast<unsigned>(input.size())};
    gnutls_datum_t sig{};
    gnutls_privkey_sign_data2(keys.private_key, GNUTLS_SIGN_EDDSA_ED25519, 0, &data, &sig);
    std::string out =
        input + "." + base64url(std::string_view(reinterpret_cast<const char*>(sig.data), sig.size));
    gnutls_free(sig.data);
    return out;
}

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
        (void)online::validate_token(text, *keys.public_key, online::UnixTime{0, 0});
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
        const std::string token = signed_token(keys, text);
        const auto content = online::validate_token(token, *keys.public_key, online::UnixTime{0, 0});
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
