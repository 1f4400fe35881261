/*
 * Holds an Ed25519 key pair made with GnuTLS when the signer is built. The private key stays
 * behind Keys, and the public key is exported once as PEM. sign() returns raw signatures.
 * sign_token() joins a JWT-style header and the payload, each encoded with base64url(), signs that
 * text and appends the encoded signature.
 */
#include "tests/doubles/account_service/ed25519_signer.h"

#include <stdexcept>

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

namespace quarvane::online::testing {

// Keeps GnuTLS types out of the header. The destructor frees the key only when init got as far as
// setting it.
struct Ed25519Signer::Keys {
    gnutls_privkey_t private_key = nullptr;
    ~Keys() {
        if (private_key != nullptr) gnutls_privkey_deinit(private_key);
    }
};

// If init or generation fails the constructor throws, and the already built keys_ then frees
// whatever key was made.
Ed25519Signer::Ed25519Signer() : keys_(std::make_unique<Keys>()) {
    if (gnutls_privkey_init(&keys_->private_key) != 0 ||
        gnutls_privkey_generate(keys_->private_key, GNUTLS_PK_EDDSA_ED25519, 256, 0) != 0) {
        throw std::runtime_error("no Ed25519 key");
    }
    gnutls_pubkey_t pub = nullptr;
    gnutls_datum_t out{};
    if (gnutls_pubkey_init(&pub) != 0 || gnutls_pubkey_import_privkey(pub, keys_->private_key, 0, 0) != 0 ||
        gnutls_pubkey_export2(pub, GNUTLS_X509_FMT_PEM, &out) != 0) {
        // On failure only the public key handle is freed. The PEM is copied out and released only
        // on success.
        if (pub != nullptr) gnutls_pubkey_deinit(pub);
        throw std::runtime_error("no Ed25519 public key");
    }
    public_pem_.assign(reinterpret_cast<const char*>(out.data), out.size);
    gnutls_free(out.data);
    gnutls_pubkey_deinit(pub);
}

Ed25519Signer::~Ed25519Signer() = default;

std::string Ed25519Signer::sign(std::string_view message) const {
    const gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(message.data())),
                              static_cast<unsigned>(message.size())};
    gnutls_datum_t sig{};
    if (gnutls_privkey_sign_data2(keys_->private_key, GNUTLS_SIGN_EDDSA_ED25519, 0, &data, &sig) != 0) {
        throw std::runtime_error("Ed25519 signing failed");
    }
    std::string out(reinterpret_cast<const char*>(sig.data), sig.size);
    gnutls_free(sig.data);
    return out;
}

// Takes 8 bits per byte and emits a symbol for every 6 bits collected. For a single byte 0xFF: 255
// >> 2 gives index 63 and leaves 2 bits, and the tail step gives (255 << 4) & 63 = 48, so two
// symbols and no padding.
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
    // Left-aligns the 2 or 4 leftover bits into one last symbol, so 1, 2 or 3 input bytes give 2,
    // 3 or 4 symbols.
    if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
    return out;
}

// The signature covers "header.payload" as encoded text. alg changes only the header, and the key
// is always the signer's Ed25519 key.
std::string sign_token(const Ed25519Signer& signer, std::string_view payload, std::string_view alg) {
    const std::string signing_input =
        base64url("{\"alg\":\"" + std::string(alg) + "\",\"typ\":\"JWT\"}") + "." + base64url(payload);
    return signing_input + "." + base64url(signer.sign(signing_input));
}

} // namespace quarvane::online::testing
