#include <arpa/inet.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include "core/net/certificate.h"
#include "core/net/wt_server.h"
#include "tests/net/loopback_server.h"

namespace quarvane::net {
namespace {

// Lets `Crt` release the parsed certificate with `gnutls_x509_crt_deinit` however the test exits,
// including on a failed assertion.
struct CrtDeleter {
    void operator()(gnutls_x509_crt_int* crt) const { gnutls_x509_crt_deinit(crt); }
};
using Crt = std::unique_ptr<gnutls_x509_crt_int, CrtDeleter>;

Crt import(const std::vector<std::uint8_t>& der) {
    gnutls_x509_crt_t raw = nullptr;
    gnutls_x509_crt_init(&raw);
    Crt crt(raw);
    // The datum points at the vector's bytes without copying. `const_cast` is needed only because
    // the datum's field is not const.
    const gnutls_datum_t datum{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
    EXPECT_EQ(gnutls_x509_crt_import(crt.get(), &datum, GNUTLS_X509_FMT_DER), 0);
    return crt;
}

// The subject alternative names in order, IP addresses in their text form.
std::vector<std::string> alt_names(gnutls_x509_crt_t crt) {
    std::vector<std::string> names;
    // Walks the names by index until GnuTLS returns a negative value, meaning there are no more
    // entries.
    for (unsigned i = 0;; ++i) {
        char buffer[256];
        size_t size = sizeof buffer;
        const int type = gnutls_x509_crt_get_subject_alt_name(crt, i, buffer, &size, nullptr);
        if (type < 0) break;
        if (type == GNUTLS_SAN_IPADDRESS) {
            char text[INET6_ADDRSTRLEN];
            // An IP name comes back as 4 or 16 raw bytes, so its size selects IPv4 or IPv6 before
            // it is turned into text.
            inet_ntop(size == 4 ? AF_INET : AF_INET6, buffer, text, sizeof text);
            names.emplace_back(text);
        } else {
            // Other names are built from the returned size instead of relying on a terminating
            // zero.
            names.emplace_back(buffer, size);
        }
    }
    return names;
}

TEST(Certificate, SelfSignedIsPinnableP256WithTheServerNames) {
    asio::io_context io;
    auto server = WtServer::bind(io.get_executor(), testing::loopback_server_config());
    ASSERT_TRUE(server.has_value());
    const auto& der = server->certificate().certificate_der;
    const Crt crt = import(der);

    unsigned bits = 0;
    EXPECT_EQ(gnutls_x509_crt_get_pk_algorithm(crt.get(), &bits), GNUTLS_PK_ECDSA);
    gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
    ASSERT_EQ(gnutls_x509_crt_get_pk_ecc_raw(crt.get(), &curve, nullptr, nullptr), 0);
    EXPECT_EQ(curve, GNUTLS_ECC_CURVE_SECP256R1);
    EXPECT_EQ(gnutls_x509_crt_get_signature_algorithm(crt.get()), GNUTLS_SIGN_ECDSA_SHA256);

    const std::time_t now = std::time(nullptr);
    const std::time_t from = gnutls_x509_crt_get_activation_time(crt.get());
    const std::time_t until = gnutls_x509_crt_get_expiration_time(crt.get());
    // A certificate issued now with a 14-day span passes all three checks. One issued more than 2
    // days ago would fail the expiry check.
    EXPECT_LE(from, now);
    EXPECT_GT(until, now + 12L * 24 * 3600);
    EXPECT_LE(until - from, 14L * 24 * 3600);

    EXPECT_EQ(alt_names(crt.get()), (std::vector<std::string>{"localhost", "127.0.0.1", "::1"}));

    // The exposed hash is the SHA-256 of the DER, as GnuTLS's own fingerprint gives it.
    std::uint8_t fingerprint[32];
    // Takes the buffer size in and receives the digest length out, which must be 32 bytes for
    // SHA-256.
    size_t size = sizeof fingerprint;
    const gnutls_datum_t datum{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
    ASSERT_EQ(gnutls_fingerprint(GNUTLS_DIG_SHA256, &datum, fingerprint, &size), 0);
    ASSERT_EQ(size, 32u);
    const CertificateHash hash = server->certificate_sha256();
    EXPECT_TRUE(std::equal(hash.begin(), hash.end(), fingerprint));
    // Two servers, two certificates.
    auto other = generate_self_signed(default_server_names());
    ASSERT_TRUE(other.has_value());
    // A freshly generated certificate for the same default names must not hash like the server's.
    EXPECT_NE(certificate_sha256(other->certificate_der), hash);
}

} // namespace
} // namespace quarvane::net
