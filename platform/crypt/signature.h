// Signature checks of downloaded files (no Windows counterpart: CryptoAPI's are not used here).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // libcrypto's EVP_MD_CTX

namespace vireola::crypt {

// The SHA-256 digest of a file's bytes; false when it cannot be read.
bool Sha256OfFile(const std::string& path, std::array<uint8_t, 32>* digest);

// A SHA-256 digest of bytes given in pieces (a file read once for several purposes).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const void* data, size_t size);
    // False when the digest could not be made.
    bool Final(std::array<uint8_t, 32>* digest);

private:
    evp_md_ctx_st* context_;
    bool ok_;
};

// Whether `signatureBase64` is an Ed25519 signature of `message` by the public key `publicKeyPem`
// (a PEM "PUBLIC KEY" block). False for a malformed key, a key of another type or a malformed
// signature.
bool VerifyEd25519(std::string_view publicKeyPem, const uint8_t* message, size_t size,
                   std::string_view signatureBase64);

}  // namespace vireola::crypt
