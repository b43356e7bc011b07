#include "platform/crypt/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vireola::crypt {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::Update(const void* data, size_t size) {
    ok_ = ok_ && EVP_DigestUpdate(context_, data, size) == 1;
}

bool Sha256::Final(std::array<uint8_t, 32>* digest) {
    unsigned size = 0;
    ok_ = ok_ && EVP_DigestFinal_ex(context_, digest->data(), &size) == 1 && size == 32;
    return ok_;
}

bool Sha256OfFile(const std::string& path, std::array<uint8_t, 32>* digest) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    Sha256 sha;
    std::vector<uint8_t> block(65536);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), file.get())) > 0)
        sha.Update(block.data(), n);
    return !std::ferror(file.get()) && sha.Final(digest);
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
