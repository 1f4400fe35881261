/*
 * Reads an Ed25519 public key from PEM with GnuTLS and checks signatures against it. from_pem puts
 * the GnuTLS handle in a shared Key, so copies of Ed25519PublicKey share one handle and the last
 * copy frees it. An early error return in from_pem also frees it.
 */
#include "core/net/ed25519.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

namespace quarvane::net {

// The null check covers a Key whose gnutls_pubkey_init failed and left the handle unset.
struct Ed25519PublicKey::Key {
    gnutls_pubkey_t key = nullptr;
    ~Key() {
        if (key != nullptr) gnutls_pubkey_deinit(key);
    }
};

std::expected<Ed25519PublicKey, std::string> Ed25519PublicKey::from_pem(std::string_view pem) {
    auto key = std::make_shared<Key>();
    if (gnutls_pubkey_init(&key->key) != 0) return std::unexpected(std::string("no memory for a public key"));
    // GnuTLS reads the datum without writing to it.
    const gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                               static_cast<unsigned>(pem.size())};
    // Text over 1 << 20 bytes (1048576) is refused before the datum is handed to GnuTLS.
    if (pem.size() > 1 << 20) return std::unexpected(std::string("the text is too long for a public key"));
    if (const int rc = gnutls_pubkey_import(key->key, &datum, GNUTLS_X509_FMT_PEM); rc != 0) {
        return std::unexpected("not a PEM public key: " + std::string(gnutls_strerror(rc)));
    }
    // Any successfully imported key of another algorithm, such as RSA or ECDSA, is refused here.
    // Passing nullptr skips asking for the key size.
    if (gnutls_pubkey_get_pk_algorithm(key->key, nullptr) != GNUTLS_PK_EDDSA_ED25519) {
        return std::unexpected(std::string("the public key is not an Ed25519 key"));
    }
    return Ed25519PublicKey(std::move(key));
}

bool Ed25519PublicKey::verify(std::span<const std::uint8_t> message,
                              std::span<const std::uint8_t> signature) const {
    // Ed25519 signatures are always 64 bytes, so any other length fails without calling GnuTLS.
    // verify_data2 returns a negative code on a mismatch.
    if (signature.size() != 64) return false;
    const gnutls_datum_t data{const_cast<unsigned char*>(message.data()),
                              static_cast<unsigned>(message.size())};
    const gnutls_datum_t sig{const_cast<unsigned char*>(signature.data()),
                             static_cast<unsigned>(signature.size())};
    return gnutls_pubkey_verify_data2(key_->key, GNUTLS_SIGN_EDDSA_ED25519, 0, &data, &sig) >= 0;
}

} // namespace quarvane::net
