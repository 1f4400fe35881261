/*
 * Builds GnuTLS certificate credentials for an endpoint and the per-connection TLS sessions that
 * ngtcp2 drives for QUIC. TlsCredentials::server loads one DER certificate with its unencrypted
 * PKCS#8 key. TlsCredentials::client loads trust anchors only when verification is asked for, and
 * records that choice for make_tls_session. make_tls_session limits the session to kPriority,
 * hands it to ngtcp2's setup, attaches the credentials, requires ALPN h3 and, on clients, sets the
 * server name and the certificate check.
 */
#include "core/net/tls.h"

#include <arpa/inet.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <fmt/format.h>

namespace quarvane::net::detail {

namespace {

// Restricts negotiation to TLS 1.3 with the listed AEAD ciphers and key-exchange groups, and turns
// off TLS 1.3 middlebox compatibility mode.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:+GROUP-SECP521R1:%DISABLE_TLS13_COMPAT_MODE";

NetError tls_error(const char* what, int rv) {
    return make_error(NetErrorKind::Tls, fmt::format("{}: {}", what, gnutls_strerror(rv)));
}

bool is_ip_literal(const std::string& host) {
    unsigned char buf[16];
    // buf is large enough for either family's binary form; only the return value is used.
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace

TlsCredentials::~TlsCredentials() {
    // A factory that fails may drop the object before allocation succeeded, so the handle can be
    // null here.
    if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

std::expected<std::shared_ptr<TlsCredentials>, NetError> TlsCredentials::server(const CertifiedKey& key) {
    std::shared_ptr<TlsCredentials> out(new TlsCredentials());
    int rv = gnutls_certificate_allocate_credentials(&out->credentials_);
    if (rv < 0) return std::unexpected(tls_error("credentials", rv));
    const gnutls_datum_t cert{const_cast<unsigned char*>(key.certificate_der.data()),
                              static_cast<unsigned>(key.certificate_der.size())};
    const gnutls_datum_t pkey{const_cast<unsigned char*>(key.private_key_pkcs8_der.data()),
                              static_cast<unsigned>(key.private_key_pkcs8_der.size())};
    rv = gnutls_certificate_set_x509_key_mem2(out->credentials_, &cert, &pkey, GNUTLS_X509_FMT_DER, nullptr,
                                              GNUTLS_PKCS_PLAIN);
    // A certificate or key that fails to load reports a Certificate error, while allocation
    // failures report Tls.
    if (rv < 0) return std::unexpected(make_error(NetErrorKind::Certificate, gnutls_strerror(rv)));
    return out;
}

std::expected<std::shared_ptr<TlsCredentials>, NetError>
TlsCredentials::client(bool verify, const std::optional<std::vector<std::uint8_t>>& extra_trusted_der) {
    std::shared_ptr<TlsCredentials> out(new TlsCredentials());
    out->verify_ = verify;
    int rv = gnutls_certificate_allocate_credentials(&out->credentials_);
    if (rv < 0) return std::unexpected(tls_error("credentials", rv));
    // Without verify, no trust anchors are loaded at all.
    if (verify) {
        // A machine without a root store can still reach a service whose authority was given.
        rv = gnutls_certificate_set_x509_system_trust(out->credentials_);
        if (rv < 0 && !extra_trusted_der) return std::unexpected(tls_error("system trust store", rv));
        if (extra_trusted_der) {
            const gnutls_datum_t ca{const_cast<unsigned char*>(extra_trusted_der->data()),
                                    static_cast<unsigned>(extra_trusted_der->size())};
            rv = gnutls_certificate_set_x509_trust_mem(out->credentials_, &ca, GNUTLS_X509_FMT_DER);
            if (rv < 0) return std::unexpected(make_error(NetErrorKind::Certificate, gnutls_strerror(rv)));
        }
    }
    return out;
}

std::expected<gnutls_session_t, NetError> make_tls_session(bool server, const TlsCredentials& credentials,
                                                           void* conn_ref, const std::string& server_name) {
    gnutls_session_t session = nullptr;
    // QUIC carries no EndOfEarlyData message, so GnuTLS is told to leave it out.
    int rv = gnutls_init(&session, (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA);
    if (rv < 0) return std::unexpected(tls_error("session", rv));
    // Every failure after gnutls_init frees the session before returning.
    auto fail = [&](const char* what, int code) {
        gnutls_deinit(session);
        return std::unexpected(tls_error(what, code));
    };
    if ((rv = gnutls_priority_set_direct(session, kPriority, nullptr)) < 0) return fail("priority", rv);
    rv = server ? ngtcp2_crypto_gnutls_configure_server_session(session)
                : ngtcp2_crypto_gnutls_configure_client_session(session);
    // The ngtcp2 helpers signal failure with a nonzero value rather than a GnuTLS code, so the
    // message comes from GNUTLS_E_INTERNAL_ERROR.
    if (rv != 0) return fail("QUIC configuration", GNUTLS_E_INTERNAL_ERROR);
    gnutls_session_set_ptr(session, conn_ref);
    if ((rv = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials.get())) < 0) {
        return fail("credentials", rv);
    }
    const gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>("h3")), 2};
    // Mandatory ALPN fails the handshake when the peer does not agree on h3.
    if ((rv = gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY)) < 0)
        return fail("ALPN", rv);
    if (!server) {
        // SNI carries DNS names only, so an IP literal or an empty name is not sent.
        if (!server_name.empty() && !is_ip_literal(server_name)) {
            rv = gnutls_server_name_set(session, GNUTLS_NAME_DNS, server_name.data(), server_name.size());
            if (rv < 0) return fail("server name", rv);
        }
        // Certificate checking, with its match against server_name, is turned on only for
        // credentials made with verify.
        if (credentials.verify()) gnutls_session_set_verify_cert(session, server_name.c_str(), 0);
    }
    // The caller owns the returned session and frees it with gnutls_deinit.
    return session;
}

} // namespace quarvane::net::detail
