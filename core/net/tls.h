#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "core/net/certificate.h"
#include "core/net/net_error.h"

namespace quarvane::net::detail {

// Shared GnuTLS certificate credentials of one endpoint.
class TlsCredentials {
public:
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;

    // A server's credentials: one certificate (DER) and its PKCS#8 key.
    static std::expected<std::shared_ptr<TlsCredentials>, NetError> server(const CertifiedKey& key);
    // A client's credentials. With `verify`, the system's roots and `extra_trusted_der` (when given)
    // are the trust anchors; without, the peer's certificate is not checked.
    static std::expected<std::shared_ptr<TlsCredentials>, NetError>
    client(bool verify, const std::optional<std::vector<std::uint8_t>>& extra_trusted_der);

    gnutls_certificate_credentials_t get() const { return credentials_; }
    bool verify() const { return verify_; }

private:
    TlsCredentials() = default;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    bool verify_ = false;
};

// A TLS 1.3 session set up for QUIC with ALPN "h3". `conn_ref` is handed to ngtcp2's GnuTLS glue.
// `server_name` (client only) is the host being connected to.
std::expected<gnutls_session_t, NetError> make_tls_session(bool server, const TlsCredentials& credentials,
                                                           void* conn_ref, const std::string& server_name);

} // namespace quarvane::net::detail
