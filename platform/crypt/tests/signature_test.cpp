#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/crypt/signature.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kKeyFolder = std::string(VIREOLA_TEST_DATA) + "/update/";

// Made with the test key (openssl pkeyutl -sign -rawin): the signature of the SHA-256 digest of
// "hello\n".
constexpr char kSignature[] =
    "yGUIJ1x5Ga2cqw+zPHgvnTv27pnPZNZOOfcniSkBM374oZW+FqFnIYATiSbCktlhxA9oNAKn6a/dxAe7Os6gDw==";

TEST(SignatureTest, Ed25519OverTheFileDigest) {
    std::string path = ::testing::TempDir() + "/signed.bin";
    std::ofstream(path) << "hello\n";
    std::array<uint8_t, 32> digest;
    ASSERT_TRUE(vireola::crypt::Sha256OfFile(path, &digest));
    std::array<uint8_t, 32> inPieces;
    vireola::crypt::Sha256 sha;
    sha.Update("hel", 3);
    sha.Update("lo\n", 3);
    ASSERT_TRUE(sha.Final(&inPieces));
    EXPECT_EQ(inPieces, digest);
    std::string key = ReadText(kKeyFolder + "update_test_key.pub.pem");
    EXPECT_TRUE(vireola::crypt::VerifyEd25519(key, digest.data(), digest.size(), kSignature));

    std::array<uint8_t, 32> changed = digest;
    changed[0] ^= 1;
    struct Case {
        const char* what;
        std::string key;
        const uint8_t* message;
        std::string signature;
    } cases[] = {
        {"another message", key, changed.data(), kSignature},
        {"a changed signature", key, digest.data(), std::string("z") + (kSignature + 1)},
        {"a cut signature", key, digest.data(), std::string(kSignature, 80)},
        {"no signature", key, digest.data(), ""},
        {"a private key in place of the public one", ReadText(kKeyFolder + "update_test_key.pem"),
         digest.data(), kSignature},
        {"no key", "", digest.data(), kSignature},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(vireola::crypt::VerifyEd25519(c.key, c.message, 32, c.signature)) << c.what;
    EXPECT_FALSE(vireola::crypt::Sha256OfFile(path + ".missing", &digest));
}

}  // namespace
