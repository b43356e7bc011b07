// Bedrock as every deliverable reaches it: by class identifier through the manifest.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>

#include "bedrock/machine_identity.h"
#include "bedrock/tests/feedback_reporter.h"
#include "common/win_http_request.h"
#include "interfaces/app_settings.h"
#include "interfaces/bedrock.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/registry/winreg.h"

namespace {

using vireola::bedrock::testing::CTestReporter;
using vireola::bedrock::testing::ReportInbox;

// Computed here with libcrypto directly, apart from the code under test.
std::string Md5Upper(const std::string& bytes) {
    // EVP_Digest sets len to the digest's real size, 16 for MD5, so the loop yields 32 characters
    // and ignores the rest of the buffer.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < len; ++i) {
        // The high half of the byte comes first, so 0x9C becomes "9C".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string Utf16LeBytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        // Low byte first whatever the host's byte order: "@" becomes 40 00.
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}

// Asks the application settings for the language the report should carry. It needs COM started and
// the manifest loaded, and gives an empty text if a step fails.
std::string Language() {
    CComPtr<IAppSettings> settings;
    CComPtr<IResourceSettings> resources;
    LPWSTR text = nullptr;
    // The order matters: each call uses the pointer the one before it filled, and || stops at the
    // first failure.
    if (FAILED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(settings->GetResourceSettings(&resources)) || FAILED(resources->GetLanguage(&text)))
        return {};
    std::string language = vireola::Utf16ToUtf8(text);
    CoTaskMemFree(text);
    return language;
}

class BedrockManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/bedrock-manifest-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // Set before COM and the manifest are loaded, so that registry access in the test goes to
        // the temporary hive and not to a real one.
        setenv("VIREOLA_REGISTRY_MACHINE", (dir_ + "/machine").c_str(), 1);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    }
    void TearDown() override {
        // By now the test body has ended and its local COM pointers are released. The directory
        // goes last because the hive lies in it.
        CoUninitialize();
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(BedrockManifestTest, SongRecordsAreMadeAndClonedByClassIdentifier) {
    CComPtr<ISongInfo> song;
    ASSERT_EQ(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    song->put_SongTitle(u"t");
    CComPtr<ISongInfo> clone;
    ASSERT_EQ(song->GetClone(&clone), S_OK);
    EXPECT_NE(clone.p, song.p);
    LPWSTR title = nullptr;
    clone->get_SongTitle(&title);
    EXPECT_EQ(std::u16string(title), u"t");
    CoTaskMemFree(title);
    // The query leaves the pointer null when the interface is not supported, so this shows that
    // the clone can be saved as XML too.
    CComQIPtr<IPersistXML> xml(clone);
    EXPECT_TRUE(xml);
}

TEST_F(BedrockManifestTest, UsageReportReachesTheServiceWithTheWholeQuery) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orvik Corporation\\Vireola", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char16_t channel[] = u"web 7&x";
    // sizeof counts the terminator, without which the channel id would read as empty.
    ASSERT_EQ(
        RegSetValueExW(key, u"ChannelID", 0, REG_SZ, reinterpret_cast<const BYTE*>(channel), sizeof channel),
        ERROR_SUCCESS);
    RegCloseKey(key);

    vireola::testing::FakeService service;
    ReportInbox inbox;
    inbox.Attach(service, "/report");

    // Every creation gives the one sender.
    CComPtr<IFeedbackMgr> sender, again;
    ASSERT_EQ(sender.CoCreateInstance(CLSID_FeedbackMgr, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(again.CoCreateInstance(CLSID_FeedbackMgr, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    EXPECT_EQ(sender.p, again.p);
    // Drops the second reference and clears the pointer, so its destructor does not release again.
    again.Release();

    // The address ends in "?" because the keys are appended to it directly.
    ASSERT_EQ(sender->ConfigFeedbackUrl(vireola::Utf8ToUtf16(service.Url("/report?")).c_str()), S_OK);
    ASSERT_EQ(sender->AddFeedbackObject(CTestReporter::Make(u"&type=test&songid=a%26b", true)), S_OK);
    // Stops the test here on a timeout, since the next line reads the first arrival.
    ASSERT_TRUE(inbox.WaitFor(1));
    const std::string query = inbox.Arrivals()[0].request.query;
    const time_t now = time(nullptr);

    // The identity depends on the machine running the test, so the expected digest is built from
    // the same three readings and not from fixed text.
    std::string clientId = Md5Upper(
        Utf16LeBytes(vireola::bedrock::ReadNetworkAddress() + u"@@" + vireola::bedrock::ReadDiskSerial()));
    // Everything up to the time stamp can be predicted; the language and channel are escaped in
    // it, as the space, "7" and "&x" of the channel show.
    const std::string head = "pid=20000&url=&cht=" +
                             vireola::Utf16ToUtf8(EscapeUrlText(vireola::Utf8ToUtf16(Language()).c_str())) +
                             "&ver=1.0.6.40&ci=" + clientId +
                             "&cpi=" + vireola::Utf16ToUtf8(vireola::bedrock::ReadProcessorId()) +
                             "&ref=client&channelid=web%207%26x&ms=";
    const std::string tail = "&type=test&songid=a%26b";
    ASSERT_EQ(query.substr(0, head.size()), head) << query;
    // Checked before the subtractions below, which would wrap around on a shorter query.
    ASSERT_GT(query.size(), head.size() + tail.size());
    ASSERT_EQ(query.substr(query.size() - tail.size()), tail) << query;
    // Between them: the time stamp's digits, then "&sign=" and 32 upper-case hex digits.
    const std::string middle = query.substr(head.size(), query.size() - head.size() - tail.size());
    const size_t signAt = middle.find("&sign=");
    ASSERT_NE(signAt, std::string::npos) << query;
    const std::string stamp = middle.substr(0, signAt);
    // Six is the length of "&sign=".
    const std::string sign = middle.substr(signAt + 6);
    ASSERT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << query;
    ASSERT_EQ(sign.size(), 32u);
    // Milliseconds without padding, then the seconds: 10 digits until 2038, and recent.
    ASSERT_GE(stamp.size(), 11u);
    ASSERT_LE(stamp.size(), 13u);
    // The last ten digits are the seconds, so "51700000000" splits into "5" and "1700000000".
    const std::string ms = stamp.substr(0, stamp.size() - 10);
    EXPECT_TRUE(ms == "0" || ms[0] != '0') << stamp;
    // Ten minutes of slack either way, so a slow run does not fail.
    EXPECT_LE(std::llabs(std::stoll(stamp.substr(ms.size())) - (long long)now), 600);
    // The signature covers the client id, a fixed text and the time stamp exactly as sent, as
    // narrow bytes and not UTF-16.
    EXPECT_EQ(sign, Md5Upper(clientId + "Vr7Qx" + stamp));
    sender.Release();
}

}  // namespace
