#include "platform/crypt/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vireola::crypt {

bool Sha256OfFile(const std::string& path, std::array<uint8_t, 32>* digest) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!file || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return false;
    std::vector<uint8_t> block(65536);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), file.get())) > 0)
        if (EVP_DigestUpdate(ctx.get(), block.data(), n) != 1)
            return false;
    unsigned size = 0;
    return !std::ferror(file.get()) && EVP_DigestFinal_ex(ctx.get(), digest->data(), &size) == 1 &&
           size == 32;
}

bool VerifyEd25519(std::string_view publicKeyPem, const uint8_t* message, size_t size,
                   std::string_view signatureBase64) {
    // An Ed25519 signature is 64 bytes: 88 base64 characters.
    if (signatureBase64.size() != 88)
        return false;
    uint8_t signature[66];
    if (EVP_DecodeBlock(signature, reinterpret_cast<const unsigned char*>(signatureBase64.data()), 88) !=
            66 ||
        signatureBase64.substr(86) != "==")
        return false;
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), &BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), signature, 64, message, size) == 1;
}

}  // namespace vireola::crypt
