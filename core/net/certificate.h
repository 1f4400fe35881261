#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/net/net_error.h"

namespace quarvane::net {

// A certificate (DER) and its private key (PKCS#8 DER, unencrypted).
struct CertifiedKey {
    std::vector<std::uint8_t> certificate_der;
    std::vector<std::uint8_t> private_key_pkcs8_der;
};

// The SHA-256 of a certificate's DER: what a client pins a self-signed certificate by.
using CertificateHash = std::array<std::uint8_t, 32>;
CertificateHash certificate_sha256(std::span<const std::uint8_t> der);

// The names every game server certificate carries: "localhost", "127.0.0.1" and "::1".
std::vector<std::string> default_server_names();

// A fresh self-signed certificate on a new ECDSA P-256 key, signed with ecdsa-with-SHA256, whose
// subject alternative names are `names` in order (IP literals become IP address entries). It is
// valid from an hour before its making for 13 days in all, short enough for clients that pin it by
// its hash.
std::expected<CertifiedKey, NetError> generate_self_signed(const std::vector<std::string>& names);

// A fresh certificate authority (ECDSA P-256), for running local doubles of verified services.
std::expected<CertifiedKey, NetError> generate_certificate_authority(const std::string& common_name);

// A certificate for `names` on a new ECDSA P-256 key, signed by `authority`.
std::expected<CertifiedKey, NetError> issue_certificate(const CertifiedKey& authority,
                                                        const std::vector<std::string>& names);

} // namespace quarvane::net
