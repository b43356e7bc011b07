// Signature checks of downloaded files (no Windows counterpart: CryptoAPI's are not used here).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireola::crypt {

// The SHA-256 digest of a file's bytes; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::array<uint8_t, 32>* digest);

// Whether `signatureBase64` is an Ed25519 signature of `message` by the public key `publicKeyPem`
// (a PEM "PUBLIC KEY" block). False for a malformed key, a key of another type or a malformed
// signature.
bool VerifyEd25519(std::string_view publicKeyPem, const uint8_t* message, size_t size,
                   std::string_view signatureBase64);

}  // namespace vireola::crypt
