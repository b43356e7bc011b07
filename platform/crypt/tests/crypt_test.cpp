#include <gtest/gtest.h>

#include <string>

#include "platform/base/last_error.h"
#include "platform/base/winerror.h"
#include "platform/crypt/wincrypt.h"

namespace {

std::string Hex(const BYTE* b, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

std::string Md5(HCRYPTPROV prov, const std::string& data) {
    HCRYPTHASH hash = 0;
    EXPECT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    // Fed in two pieces: the digest covers everything hashed so far.
    size_t half = data.size() / 2;
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), DWORD(half), 0));
    EXPECT_TRUE(
        CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()) + half, DWORD(data.size() - half), 0));
    BYTE value[16];
    DWORD len = sizeof value;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &len, 0));
    EXPECT_EQ(len, 16u);
    EXPECT_TRUE(CryptDestroyHash(hash));
    return Hex(value, len);
}

TEST(CryptTest, Md5MatchesTheRfcVectors) {
    HCRYPTPROV prov = 0;
    ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    const struct {
        const char* in;
        const char* md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Md5(prov, c.in), c.md5) << c.in;
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
}

TEST(CryptTest, DefaultContainerMustBeMadeBeforeItOpens) {
    const char16_t* name = u"crypt-test-container";
    HCRYPTPROV prov = 0;
    EXPECT_FALSE(CryptAcquireContextW(&prov, name, MS_DEF_PROV_W, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
    ASSERT_TRUE(CryptAcquireContextW(&prov, name, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));

    ASSERT_TRUE(CryptAcquireContextW(&prov, name, MS_DEF_PROV_W, PROV_RSA_FULL, 0));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    EXPECT_FALSE(CryptAcquireContextW(&prov, name, nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), DWORD(NTE_EXISTS));

    EXPECT_TRUE(CryptAcquireContextW(&prov, name, nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
    EXPECT_EQ(prov, 0u);
    EXPECT_FALSE(CryptAcquireContextW(&prov, name, nullptr, PROV_RSA_FULL, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_KEYSET));
}

TEST(CryptTest, RefusesWhatItCannotServe) {
    HCRYPTPROV prov = 0;
    EXPECT_FALSE(CryptAcquireContextW(&prov, nullptr, nullptr, 24, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), DWORD(NTE_PROV_TYPE_NOT_DEF));
    EXPECT_FALSE(
        CryptAcquireContextW(&prov, nullptr, u"Some Other Provider", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), DWORD(NTE_KEYSET_NOT_DEF));

    ASSERT_TRUE(CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    HCRYPTHASH hash = 0;
    EXPECT_FALSE(CryptCreateHash(prov, 0x8004 /* SHA-1 */, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_ALGID));

    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    DWORD len = 0;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &len, 0));
    EXPECT_EQ(len, 16u);
    BYTE small[8];
    len = sizeof small;
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, small, &len, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(len, 16u);

    BYTE value[16];
    len = sizeof value;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &len, 0));
    const BYTE more = 'x';
    EXPECT_FALSE(CryptHashData(hash, &more, 1, 0));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_HASH_STATE));

    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_FALSE(CryptDestroyHash(hash));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_HASH));
    EXPECT_TRUE(CryptReleaseContext(prov, 0));
    EXPECT_FALSE(CryptReleaseContext(prov, 0));
}

}  // namespace
