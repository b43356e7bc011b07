#include "platform/crypt/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/base/debug_channel.h"
#include "platform/base/library_functions.h"

namespace vireola::crypt {
namespace {

// libcrypto, opened at the first digest or check: the update tool starts at every start of the
// player, and needs it only once a package has come.
struct SignatureFunctions {
    decltype(&EVP_MD_CTX_new) ctxNew;
    decltype(&EVP_MD_CTX_free) ctxFree;
    decltype(&EVP_sha256) sha256;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;
    decltype(&EVP_DecodeBlock) decodeBlock;
    decltype(&BIO_new_mem_buf) bioNewMemBuf;
    decltype(&BIO_free) bioFree;
    decltype(&PEM_read_bio_PUBKEY) readPublicKey;
    decltype(&EVP_PKEY_free) keyFree;
    decltype(&EVP_PKEY_get_id) keyId;
    decltype(&EVP_DigestVerifyInit) verifyInit;
    decltype(&EVP_DigestVerify) verify;
};

// Null when libcrypto cannot be opened (said once on the app channel): digests and checks fail.
const SignatureFunctions* Library() {
    static const SignatureFunctions* const functions = []() -> const SignatureFunctions* {
        auto f = std::make_unique<SignatureFunctions>();
        LibraryFunctions lib("libcrypto.so.3");
        lib.Take(f->ctxNew, "EVP_MD_CTX_new");
        lib.Take(f->ctxFree, "EVP_MD_CTX_free");
        lib.Take(f->sha256, "EVP_sha256");
        lib.Take(f->init, "EVP_DigestInit_ex");
        lib.Take(f->update, "EVP_DigestUpdate");
        lib.Take(f->final, "EVP_DigestFinal_ex");
        lib.Take(f->decodeBlock, "EVP_DecodeBlock");
        lib.Take(f->bioNewMemBuf, "BIO_new_mem_buf");
        lib.Take(f->bioFree, "BIO_free");
        lib.Take(f->readPublicKey, "PEM_read_bio_PUBKEY");
        lib.Take(f->keyFree, "EVP_PKEY_free");
        lib.Take(f->keyId, "EVP_PKEY_get_id");
        lib.Take(f->verifyInit, "EVP_DigestVerifyInit");
        lib.Take(f->verify, "EVP_DigestVerify");
        std::string error;
        if (!lib.Complete(&error)) {
            debug::Trace(debug::Area::app, "signature checks are not available: %s", error.c_str());
            return nullptr;
        }
        return f.release();
    }();
    return functions;
}

}  // namespace

Sha256::Sha256() : context_(nullptr), ok_(false) {
    if (const SignatureFunctions* f = Library()) {
        context_ = f->ctxNew();
        ok_ = context_ && f->init(context_, f->sha256(), nullptr) == 1;
    }
}

Sha256::~Sha256() {
    if (context_)
        Library()->ctxFree(context_);
}

void Sha256::Update(const void* data, size_t size) {
    ok_ = ok_ && Library()->update(context_, data, size) == 1;
}

bool Sha256::Final(std::array<uint8_t, 32>* digest) {
    unsigned size = 0;
    ok_ = ok_ && Library()->final(context_, digest->data(), &size) == 1 && size == 32;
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
    const SignatureFunctions* f = Library();
    // An Ed25519 signature is 64 bytes: 88 base64 characters.
    if (!f || signatureBase64.size() != 88)
        return false;
    uint8_t signature[66];
    if (f->decodeBlock(signature, reinterpret_cast<const unsigned char*>(signatureBase64.data()), 88) != 66 ||
        signatureBase64.substr(86) != "==")
        return false;
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        f->bioNewMemBuf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), f->bioFree);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(f->readPublicKey(bio.get(), nullptr, nullptr, nullptr),
                                                       f->keyFree);
    if (!key || f->keyId(key.get()) != EVP_PKEY_ED25519)
        return false;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(f->ctxNew(), f->ctxFree);
    return ctx && f->verifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           f->verify(ctx.get(), signature, 64, message, size) == 1;
}

}  // namespace vireola::crypt
