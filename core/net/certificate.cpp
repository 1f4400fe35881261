/*
 * Creates ECDSA P-256 keys and X.509 certificates with GnuTLS, and hashes certificates with
 * SHA-256 for pinning. Each generator takes the same path: new_p256_key makes the key,
 * new_certificate sets the shared fields, names or a common name are added, the certificate is
 * signed, and finish exports the certificate and key as DER. Self-signed and authority
 * certificates are signed with their own key. issue_certificate first imports an authority's DER
 * certificate and PKCS#8 key, then signs with them. GnuTLS handles are held by unique_ptr owners,
 * so early error returns free them.
 */
#include "core/net/certificate.h"

#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <arpa/inet.h>
#include <ctime>
#include <fmt/format.h>
#include <memory>

namespace quarvane::net {

namespace {

// Lets a Crt owner release its certificate handle with gnutls_x509_crt_deinit when it goes out of
// scope.
struct CrtDeleter {
    void operator()(gnutls_x509_crt_int* crt) const { gnutls_x509_crt_deinit(crt); }
};
// Lets a Key owner release its private key handle with gnutls_x509_privkey_deinit.
struct KeyDeleter {
    void operator()(gnutls_x509_privkey_int* key) const { gnutls_x509_privkey_deinit(key); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;
using Key = std::unique_ptr<gnutls_x509_privkey_int, KeyDeleter>;

// Turns a negative GnuTLS return code into a Certificate error whose text is the step name, a
// colon, and gnutls_strerror's message for that code.
NetError cert_error(const char* what, int rv) {
    return make_error(NetErrorKind::Certificate, fmt::format("{}: {}", what, gnutls_strerror(rv)));
}

// The raw handle is wrapped in Key as soon as init succeeds, so a failed generation still frees
// it. GNUTLS_CURVE_TO_BITS passes the curve choice through the bits argument, which makes generate
// use SECP256R1.
std::expected<Key, NetError> new_p256_key() {
    gnutls_x509_privkey_t raw = nullptr;
    int rv = gnutls_x509_privkey_init(&raw);
    if (rv < 0) return std::unexpected(cert_error("key init", rv));
    Key key(raw);
    rv = gnutls_x509_privkey_generate(key.get(), GNUTLS_PK_ECDSA,
                                      GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
    if (rv < 0) return std::unexpected(cert_error("key generation", rv));
    return key;
}

// A game server's certificate is made afresh at every start and pinned by its hash; clients that
// pin a certificate accept one only if its whole validity is at most 14 days. The hour of
// backdating (for clocks running a little behind) counts toward that.
constexpr std::time_t kBackdate = 3600;
// The span runs from now - kBackdate to now - kBackdate + validity, so the backdate hour is part
// of the 13 days. That gives 13 × 86400 = 1123200 seconds, which stays under the 14-day limit.
constexpr std::time_t kSelfSignedValidity = 13L * 24 * 3600;
// Authorities and the certificates they issue stand in for verified services in local runs.
constexpr std::time_t kIssuedValidity = 365L * 24 * 3600;

// Sets the fields every certificate here shares and leaves names and signing to the caller. With
// `authority` true the certificate gets CA basic constraints and certificate/CRL signing usage.
// Otherwise it gets digital signature and key agreement usage plus the TLS server purpose.
std::expected<Crt, NetError> new_certificate(gnutls_x509_privkey_t key, bool authority,
                                             std::time_t validity) {
    gnutls_x509_crt_t raw = nullptr;
    int rv = gnutls_x509_crt_init(&raw);
    if (rv < 0) return std::unexpected(cert_error("certificate init", rv));
    Crt crt(raw);
    std::uint8_t serial[16];
    gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial);
    // A DER integer whose first byte is 0x80 or more reads as negative, so clearing the top bit
    // keeps all 16 random bytes usable.
    serial[0] &= 0x7f; // a positive serial number
    const std::time_t now = std::time(nullptr);
    // The chain stops at the first setter that fails and leaves that code in rv for the message. A
    // path length of -1 puts no length limit in the basic constraints.
    if ((rv = gnutls_x509_crt_set_version(crt.get(), 3)) < 0 ||
        (rv = gnutls_x509_crt_set_serial(crt.get(), serial, sizeof serial)) < 0 ||
        (rv = gnutls_x509_crt_set_activation_time(crt.get(), now - kBackdate)) < 0 ||
        (rv = gnutls_x509_crt_set_expiration_time(crt.get(), now - kBackdate + validity)) < 0 ||
        (rv = gnutls_x509_crt_set_key(crt.get(), key)) < 0 ||
        (rv = gnutls_x509_crt_set_basic_constraints(crt.get(), authority ? 1 : 0, -1)) < 0) {
        return std::unexpected(cert_error("certificate fields", rv));
    }
    const unsigned usage = authority ? (GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN)
                                     : (GNUTLS_KEY_DIGITAL_SIGNATURE | GNUTLS_KEY_KEY_AGREEMENT);
    // Key usage is set outside the chain above so that its failure gets its own error message.
    if ((rv = gnutls_x509_crt_set_key_usage(crt.get(), usage)) < 0) {
        return std::unexpected(cert_error("key usage", rv));
    }
    // Only leaf certificates get the server-authentication purpose; authorities get none.
    if (!authority) {
        rv = gnutls_x509_crt_set_key_purpose_oid(crt.get(), GNUTLS_KP_TLS_WWW_SERVER, 0);
        if (rv < 0) return std::unexpected(cert_error("key purpose", rv));
    }
    // The subject key id comes from the certificate's own public key. get_key_id shrinks
    // key_id_size to the real length. If getting or setting it fails, the certificate is simply
    // left without that extension.
    std::uint8_t key_id[64];
    size_t key_id_size = sizeof key_id;
    if (gnutls_x509_crt_get_key_id(crt.get(), 0, key_id, &key_id_size) >= 0) {
        gnutls_x509_crt_set_subject_key_id(crt.get(), key_id, key_id_size);
    }
    return crt;
}

// Adds the names as subject alternative names in list order. The first call replaces any existing
// entries and later calls append. For example, the default names give one DNS entry ("localhost")
// and two IP entries. An empty list adds nothing and succeeds.
std::expected<void, NetError> add_names(gnutls_x509_crt_t crt, const std::vector<std::string>& names) {
    bool first = true;
    for (const auto& name : names) {
        const unsigned flags = first ? 0 : GNUTLS_FSAN_APPEND;
        first = false;
        unsigned char ip[16];
        int rv;
        // The buffer holds 16 bytes so either family fits. inet_pton returns 1 only for a complete
        // literal, and anything else is written as a DNS name byte for byte.
        if (inet_pton(AF_INET, name.c_str(), ip) == 1) {
            rv = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, ip, 4, flags);
        } else if (inet_pton(AF_INET6, name.c_str(), ip) == 1) {
            rv = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, ip, 16, flags);
        } else {
            rv = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                      static_cast<unsigned>(name.size()), flags);
        }
        if (rv < 0) return std::unexpected(cert_error("subject alternative name", rv));
    }
    return {};
}

// GnuTLS allocates out.data for the DER bytes; they are copied into the vector and the buffer is
// released with gnutls_free.
std::expected<std::vector<std::uint8_t>, NetError> export_certificate(gnutls_x509_crt_t crt) {
    gnutls_datum_t out{};
    const int rv = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &out);
    if (rv < 0) return std::unexpected(cert_error("certificate export", rv));
    std::vector<std::uint8_t> der(out.data, out.data + out.size);
    gnutls_free(out.data);
    return der;
}

// No password together with GNUTLS_PKCS_PLAIN writes the PKCS#8 key unencrypted, the form
// issue_certificate later imports.
std::expected<std::vector<std::uint8_t>, NetError> export_key(gnutls_x509_privkey_t key) {
    gnutls_datum_t out{};
    const int rv =
        gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &out);
    if (rv < 0) return std::unexpected(cert_error("key export", rv));
    std::vector<std::uint8_t> der(out.data, out.data + out.size);
    gnutls_free(out.data);
    return der;
}

// Exports the certificate first and the key second; whichever fails first decides the returned
// error.
std::expected<CertifiedKey, NetError> finish(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key) {
    auto cert_der = export_certificate(crt);
    if (!cert_der) return std::unexpected(cert_der.error());
    auto key_der = export_key(key);
    if (!key_der) return std::unexpected(key_der.error());
    return CertifiedKey{std::move(*cert_der), std::move(*key_der)};
}

} // namespace

// Hashes exactly the bytes given, so a certificate exported once always has the same pin.
CertificateHash certificate_sha256(std::span<const std::uint8_t> der) {
    CertificateHash hash{};
    gnutls_hash_fast(GNUTLS_DIG_SHA256, der.data(), der.size(), hash.data());
    return hash;
}

std::vector<std::string> default_server_names() {
    return {"localhost", "127.0.0.1", "::1"};
}

// Passing crt as both subject and issuer makes the certificate self-signed. No subject
// distinguished name is set, so only its alternative names identify it.
std::expected<CertifiedKey, NetError> generate_self_signed(const std::vector<std::string>& names) {
    auto key = new_p256_key();
    if (!key) return std::unexpected(key.error());
    auto crt = new_certificate(key->get(), false, kSelfSignedValidity);
    if (!crt) return std::unexpected(crt.error());
    if (auto named = add_names(crt->get(), names); !named) return std::unexpected(named.error());
    const int rv = gnutls_x509_crt_sign2(crt->get(), crt->get(), key->get(), GNUTLS_DIG_SHA256, 0);
    if (rv < 0) return std::unexpected(cert_error("signing", rv));
    return finish(crt->get(), key->get());
}

// Unlike the leaf generators, this sets a common name and adds no alternative names. Because it
// signs itself, that name is both subject and issuer. It is valid for 365 days from an hour before
// creation.
std::expected<CertifiedKey, NetError> generate_certificate_authority(const std::string& common_name) {
    auto key = new_p256_key();
    if (!key) return std::unexpected(key.error());
    auto crt = new_certificate(key->get(), true, kIssuedValidity);
    if (!crt) return std::unexpected(crt.error());
    int rv = gnutls_x509_crt_set_dn_by_oid(crt->get(), GNUTLS_OID_X520_COMMON_NAME, 0, common_name.data(),
                                           static_cast<unsigned>(common_name.size()));
    if (rv < 0) return std::unexpected(cert_error("authority name", rv));
    rv = gnutls_x509_crt_sign2(crt->get(), crt->get(), key->get(), GNUTLS_DIG_SHA256, 0);
    if (rv < 0) return std::unexpected(cert_error("signing", rv));
    return finish(crt->get(), key->get());
}

// Returns the new certificate with its own new key, never the authority's key. Signing with ca
// takes the issuer name from the authority certificate.
std::expected<CertifiedKey, NetError> issue_certificate(const CertifiedKey& authority,
                                                        const std::vector<std::string>& names) {
    gnutls_x509_crt_t raw_ca = nullptr;
    gnutls_x509_crt_init(&raw_ca);
    Crt ca(raw_ca);
    // The datum type needs a non-const pointer, but import only reads the authority's bytes.
    gnutls_datum_t ca_der{const_cast<unsigned char*>(authority.certificate_der.data()),
                          static_cast<unsigned>(authority.certificate_der.size())};
    int rv = gnutls_x509_crt_import(ca.get(), &ca_der, GNUTLS_X509_FMT_DER);
    if (rv < 0) return std::unexpected(cert_error("authority import", rv));
    gnutls_x509_privkey_t raw_ca_key = nullptr;
    gnutls_x509_privkey_init(&raw_ca_key);
    Key ca_key(raw_ca_key);
    gnutls_datum_t ca_key_der{const_cast<unsigned char*>(authority.private_key_pkcs8_der.data()),
                              static_cast<unsigned>(authority.private_key_pkcs8_der.size())};
    // The key must be unencrypted PKCS#8 DER, matching what export_key writes.
    rv = gnutls_x509_privkey_import_pkcs8(ca_key.get(), &ca_key_der, GNUTLS_X509_FMT_DER, nullptr,
                                          GNUTLS_PKCS_PLAIN);
    if (rv < 0) return std::unexpected(cert_error("authority key import", rv));

    auto key = new_p256_key();
    if (!key) return std::unexpected(key.error());
    auto crt = new_certificate(key->get(), false, kIssuedValidity);
    if (!crt) return std::unexpected(crt.error());
    if (auto named = add_names(crt->get(), names); !named) return std::unexpected(named.error());
    std::uint8_t ca_key_id[64];
    size_t ca_key_id_size = sizeof ca_key_id;
    // If the authority certificate has no subject key id, the issued certificate gets no authority
    // key id.
    if (gnutls_x509_crt_get_subject_key_id(ca.get(), ca_key_id, &ca_key_id_size, nullptr) >= 0) {
        gnutls_x509_crt_set_authority_key_id(crt->get(), ca_key_id, ca_key_id_size);
    }
    rv = gnutls_x509_crt_sign2(crt->get(), ca.get(), ca_key.get(), GNUTLS_DIG_SHA256, 0);
    if (rv < 0) return std::unexpected(cert_error("signing", rv));
    return finish(crt->get(), key->get());
}

} // namespace quarvane::net
