#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/debug_channel.h"
#include "platform/base/last_error.h"
#include "platform/base/library_functions.h"
#include "platform/base/winerror.h"
#include "platform/crypt/wincrypt.h"

namespace {

constexpr DWORD kMd5Size = 16;

// libcrypto, opened at the first hash rather than at program start (the program's start does not
// hash, and the library is large).
struct Md5Functions {
    decltype(&EVP_MD_CTX_new) ctxNew;
    decltype(&EVP_MD_CTX_free) ctxFree;
    decltype(&EVP_md5) md5;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;
};

// Null when libcrypto cannot be opened (said once on the app channel).
const Md5Functions* Md5Library() {
    static const Md5Functions* const functions = []() -> const Md5Functions* {
        auto f = std::make_unique<Md5Functions>();
        vireola::LibraryFunctions lib("libcrypto.so.3");
        lib.Take(f->ctxNew, "EVP_MD_CTX_new");
        lib.Take(f->ctxFree, "EVP_MD_CTX_free");
        lib.Take(f->md5, "EVP_md5");
        lib.Take(f->init, "EVP_DigestInit_ex");
        lib.Take(f->update, "EVP_DigestUpdate");
        lib.Take(f->final, "EVP_DigestFinal_ex");
        std::string error;
        if (!lib.Complete(&error)) {
            vireola::debug::Trace(vireola::debug::Area::app, "MD5 is not available: %s", error.c_str());
            return nullptr;
        }
        return f.release();
    }();
    return functions;
}

struct Provider {};

struct Hash {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { Md5Library()->ctxFree(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx;
    bool finished = false;
    BYTE value[kMd5Size] = {};
};

// Handles are checked against these sets, so a stale or made-up handle is refused, not followed.
struct State {
    std::mutex lock;
    std::set<std::u16string> containers;
    std::set<Provider*> providers;
    std::set<Hash*> hashes;
};

State& Global() {
    static State* state = new State;  // never destroyed: handles may be released during exit
    return *state;
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

bool KnownProvider(LPCWSTR name) {
    if (!name)
        return true;
    std::u16string_view n(name);
    return n == MS_DEF_PROV_W || n == MS_ENHANCED_PROV_W;
}

}  // namespace

BOOL CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider, DWORD dwProvType,
                          DWORD dwFlags) {
    if (!phProv)
        return Fail(ERROR_INVALID_PARAMETER);
    *phProv = 0;
    if (dwProvType != PROV_RSA_FULL)
        return Fail(DWORD(NTE_PROV_TYPE_NOT_DEF));
    if (!KnownProvider(szProvider))
        return Fail(DWORD(NTE_KEYSET_NOT_DEF));
    const DWORD known = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET;
    if (dwFlags & ~known)
        return Fail(DWORD(NTE_BAD_FLAGS));

    State& s = Global();
    std::lock_guard guard(s.lock);
    if (!(dwFlags & CRYPT_VERIFYCONTEXT)) {
        // A null container name stands for the default container of the user.
        std::u16string name = szContainer ? std::u16string(szContainer) : std::u16string();
        bool exists = s.containers.count(name) != 0;
        if (dwFlags & CRYPT_DELETEKEYSET) {
            if (!exists)
                return Fail(DWORD(NTE_BAD_KEYSET));
            s.containers.erase(name);
            return TRUE;
        }
        if (dwFlags & CRYPT_NEWKEYSET) {
            if (exists)
                return Fail(DWORD(NTE_EXISTS));
            s.containers.insert(name);
        } else if (!exists) {
            return Fail(DWORD(NTE_BAD_KEYSET));
        }
    }
    auto* p = new Provider;
    s.providers.insert(p);
    *phProv = reinterpret_cast<HCRYPTPROV>(p);
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    if (dwFlags)
        return Fail(DWORD(NTE_BAD_FLAGS));
    State& s = Global();
    std::lock_guard guard(s.lock);
    auto* p = reinterpret_cast<Provider*>(hProv);
    if (!s.providers.erase(p))
        return Fail(DWORD(NTE_BAD_UID));
    delete p;
    return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV hProv, ALG_ID Algid, HCRYPTKEY hKey, DWORD dwFlags, HCRYPTHASH* phHash) {
    if (!phHash)
        return Fail(ERROR_INVALID_PARAMETER);
    *phHash = 0;
    State& s = Global();
    std::lock_guard guard(s.lock);
    if (!s.providers.count(reinterpret_cast<Provider*>(hProv)))
        return Fail(DWORD(NTE_BAD_UID));
    if (Algid != CALG_MD5)
        return Fail(DWORD(NTE_BAD_ALGID));
    if (hKey)
        return Fail(DWORD(NTE_BAD_KEY));
    if (dwFlags)
        return Fail(DWORD(NTE_BAD_FLAGS));
    const Md5Functions* md5 = Md5Library();
    if (!md5)
        return Fail(DWORD(NTE_PROVIDER_DLL_FAIL));
    auto h = std::make_unique<Hash>();
    h->ctx.reset(md5->ctxNew());
    if (!h->ctx || md5->init(h->ctx.get(), md5->md5(), nullptr) != 1)
        return Fail(DWORD(NTE_FAIL));
    Hash* raw = h.release();
    s.hashes.insert(raw);
    *phHash = reinterpret_cast<HCRYPTHASH>(raw);
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hHash, const BYTE* pbData, DWORD dwDataLen, DWORD dwFlags) {
    State& s = Global();
    std::lock_guard guard(s.lock);
    auto* h = reinterpret_cast<Hash*>(hHash);
    if (!s.hashes.count(h))
        return Fail(DWORD(NTE_BAD_HASH));
    if (dwFlags)
        return Fail(DWORD(NTE_BAD_FLAGS));
    if (!pbData && dwDataLen)
        return Fail(ERROR_INVALID_PARAMETER);
    if (h->finished)
        return Fail(DWORD(NTE_BAD_HASH_STATE));
    if (dwDataLen && Md5Library()->update(h->ctx.get(), pbData, dwDataLen) != 1)
        return Fail(DWORD(NTE_FAIL));
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hHash, DWORD dwParam, BYTE* pbData, DWORD* pdwDataLen, DWORD dwFlags) {
    State& s = Global();
    std::lock_guard guard(s.lock);
    auto* h = reinterpret_cast<Hash*>(hHash);
    if (!s.hashes.count(h))
        return Fail(DWORD(NTE_BAD_HASH));
    if (!pdwDataLen)
        return Fail(ERROR_INVALID_PARAMETER);
    if (dwFlags)
        return Fail(DWORD(NTE_BAD_FLAGS));

    BYTE word[sizeof(DWORD)];
    const BYTE* out = nullptr;
    DWORD size = 0;
    switch (dwParam) {
        case HP_ALGID:
        case HP_HASHSIZE: {
            DWORD v = dwParam == HP_ALGID ? DWORD(CALG_MD5) : kMd5Size;
            std::memcpy(word, &v, sizeof v);
            out = word;
            size = sizeof v;
            break;
        }
        case HP_HASHVAL:
            if (!pbData) {
                *pdwDataLen = kMd5Size;
                return TRUE;
            }
            if (*pdwDataLen < kMd5Size) {
                *pdwDataLen = kMd5Size;
                return Fail(ERROR_MORE_DATA);
            }
            if (!h->finished) {
                unsigned len = 0;
                if (Md5Library()->final(h->ctx.get(), h->value, &len) != 1 || len != kMd5Size)
                    return Fail(DWORD(NTE_FAIL));
                h->finished = true;
            }
            out = h->value;
            size = kMd5Size;
            break;
        default:
            return Fail(DWORD(NTE_BAD_TYPE));
    }
    if (pbData) {
        if (*pdwDataLen < size) {
            *pdwDataLen = size;
            return Fail(ERROR_MORE_DATA);
        }
        std::memcpy(pbData, out, size);
    }
    *pdwDataLen = size;
    return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hHash) {
    State& s = Global();
    std::lock_guard guard(s.lock);
    auto* h = reinterpret_cast<Hash*>(hHash);
    if (!s.hashes.erase(h))
        return Fail(DWORD(NTE_BAD_HASH));
    delete h;
    return TRUE;
}
