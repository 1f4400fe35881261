#pragma once

// Ed25519 public keys and signature checks (RFC 8032) on GnuTLS, for the account service's tokens.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quarvane::net {

class Ed25519PublicKey {
public:
    // Reads a PEM "PUBLIC KEY" block holding an Ed25519 key in SubjectPublicKeyInfo form (RFC 8410).
    // Anything else (no PEM block, another key type, a damaged key) is refused with one line why.
    static std::expected<Ed25519PublicKey, std::string> from_pem(std::string_view pem);

    // Whether `signature` is this key's Ed25519 signature of `message`.
    bool verify(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature) const;

private:
    struct Key;
    explicit Ed25519PublicKey(std::shared_ptr<const Key> key) : key_(std::move(key)) {}
    std::shared_ptr<const Key> key_; // shared: copies of the key are cheap and read-only
};

} // namespace quarvane::net
