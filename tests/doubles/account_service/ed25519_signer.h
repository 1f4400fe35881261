#pragma once

// An Ed25519 key pair of the tests' own, for signing tokens as the account service would.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quarvane::online::testing {

class Ed25519Signer {
public:
    // A fresh key pair.
    Ed25519Signer();
    ~Ed25519Signer();
    Ed25519Signer(const Ed25519Signer&) = delete;
    Ed25519Signer& operator=(const Ed25519Signer&) = delete;

    // The 64-byte signature of `message`.
    std::string sign(std::string_view message) const;
    // The public key as a PEM "PUBLIC KEY" block.
    const std::string& public_key_pem() const { return public_pem_; }

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string public_pem_;
};

// Unpadded base64url.
std::string base64url(std::string_view bytes);

// A compact token: the header {"alg":alg,"typ":"JWT"} and `payload` (JSON text), signed with `signer`
// whatever `alg` says.
std::string sign_token(const Ed25519Signer& signer, std::string_view payload, std::string_view alg = "EdDSA");

} // namespace quarvane::online::testing
