/*
 * Checks the parts a usage report is built from: how an adapter address becomes text, which bytes
 * the digests run over, which disk serial and channel id are picked, and how the URL is put
 * together. The formatting helpers take their input as arguments and are compared with fixed
 * results. The two readers of system state are pointed at a temporary directory instead, the disk
 * reader by its path argument and the channel reader by an environment variable that places the
 * machine hive there.
 */
#include "bedrock/machine_identity.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "bedrock/feedback_url.h"
#include "platform/registry/winreg.h"

namespace vireola::bedrock {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
        // The result points into that array and is copied to path before it goes out of scope.
        char tmpl[] = "/tmp/bedrock-identity-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    void Write(const std::string& relative, const std::string& data) const {
        fs::create_directories(fs::path(path + "/" + relative).parent_path());
        // The temporary stream closes at the end of the statement, so the data is written out
        // before the code under test opens the file.
        std::ofstream(path + "/" + relative, std::ios::binary) << data;
    }
    std::string path;
};

TEST(MachineIdentityTest, AdapterAddressRules) {
    // Bit 0 of the first byte marks a group address and bit 1 a local one: 01 is refused, while 03
    // has both bits and is kept. Three zero bytes at either end also give an empty text.
    const struct {
        BYTE address[6];
        const char16_t* text;
    } cases[] = {
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, u"001A2B3C4D5E"},
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, u"020000000001"},  // locally administered
        {{0x03, 0x11, 0x22, 0x33, 0x44, 0x55}, u"031122334455"},  // local group address
        {{0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}, u""},              // multicast
        {{0x00, 0x00, 0x00, 0x12, 0x34, 0x56}, u""},
        {{0x12, 0x34, 0x56, 0x00, 0x00, 0x00}, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatAdapterAddress(c.address), c.text);
}

TEST(MachineIdentityTest, DigestsAreUpperCaseHexOfTheRightBytes) {
    // An empty text gives an empty result, not the digest of zero bytes.
    EXPECT_EQ(Md5OfText(u""), u"");
    EXPECT_EQ(Md5OfText(u"abc"), u"900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Md5OfText(u"\u00e9"), u"66DDCD97CFDEABB2F6FB8A999B4BC76F");  // UTF-8 bytes C3 A9
    // The client id digests UTF-16LE; a multicast adapter contributes nothing before "@@".
    const BYTE multicast[6] = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
    EXPECT_EQ(ClientId(FormatAdapterAddress(multicast), u"ABC123"), u"C2A37CE0709BE1A0C5C0B23378E3C3D8");
    EXPECT_EQ(ClientId(u"001A2B3C4D5E", u"ABC123"), u"FA7CD992440DE1AC7420B777AD29FE67");
}

TEST(MachineIdentityTest, DiskSerialIsTheFirstAcceptableOne) {
    TempDir sys;
    sys.Write("loop0/device/serial", "LOOP\n");                  // virtual: skipped
    sys.Write("sda/device/serial", "  -x  \n");                  // not acceptable
    sys.Write("sdb/device/model", "no serial file");             // nothing to read
    sys.Write("sdc/device/serial", "-------------------Z9 \n");  // acceptable by its 20th character
    sys.Write("sdd/device/serial", "LATER\n");
    EXPECT_EQ(ReadDiskSerial(sys.path), u"-------------------Z9");

    TempDir vpd;
    // The length is passed because the literal holds NUL bytes. The header ends in 08, the number
    // of characters after it, and inner spaces are dropped as well as outer ones.
    vpd.Write("nvme0n1/device/vpd_pg80", std::string("\0\x80\0\x08", 4) + " S3 X Y ");
    EXPECT_EQ(ReadDiskSerial(vpd.path), u"S3XY");
    EXPECT_EQ(ReadDiskSerial(vpd.path + "/missing"), u"");
}

TEST(MachineIdentityTest, ChannelIdOnlyFromATerminatedText) {
    TempDir dir;
    setenv("VIREOLA_REGISTRY_MACHINE", (dir.path + "/machine").c_str(), 1);
    EXPECT_EQ(ReadChannelId(), u"");  // no key

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Orvik Corporation\\Vireola", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto put = [&](DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetValueExW(key, u"ChannelID", 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    };
    const char16_t text[] = u"web_%CH%";
    put(REG_EXPAND_SZ, text, sizeof text);
    EXPECT_EQ(ReadChannelId(), u"web_%CH%");  // not expanded
    // Leaves out the last two bytes, which are the terminator.
    put(REG_SZ, text, sizeof text - sizeof(char16_t));
    EXPECT_EQ(ReadChannelId(), u"");  // no terminator
    const DWORD number = 5;
    put(REG_DWORD, &number, sizeof number);
    EXPECT_EQ(ReadChannelId(), u"");
    // With its terminator this is 601 units, or 1202 bytes.
    std::u16string big(600, u'a');  // more than the 1024-byte buffer
    put(REG_SZ, big.c_str(), DWORD((big.size() + 1) * sizeof(char16_t)));
    EXPECT_EQ(ReadChannelId(), u"");
    RegCloseKey(key);
    // Later tests must not look for the hive in a directory that is about to be removed.
    unsetenv("VIREOLA_REGISTRY_MACHINE");
}

TEST(FeedbackUrlTest, TimeStampIsMillisecondsThenSeconds) {
    const struct {
        time_t time;
        unsigned short ms;
        const char16_t* text;
    } cases[] = {
        {1700000000, 5, u"51700000000"},
        {1700000000, 250, u"2501700000000"},
        {1700000000, 0, u"01700000000"},
        {time_t(0x100000007), 999, u"9997"},  // low 32 bits of the seconds
    };
    for (const auto& c : cases) {
        _timeb now{};
        now.time = c.time;
        now.millitm = c.ms;
        EXPECT_EQ(FormatFeedbackTimeStamp(now), c.text);
    }
}

TEST(FeedbackUrlTest, UrlCarriesEveryKeyInOrderWithEscapedValues) {
    FeedbackIdentity id{u"C1", u"zh-CN", u"a&b=c% d", u"-1", u"K"};
    _timeb now{};
    now.time = 1700000000;
    now.millitm = 5;
    // Reserved characters become lower-case hex escapes, so "=" turns into %3d, and the url key
    // stays in place though it has no value.
    EXPECT_EQ(BuildFeedbackUrl(u"http://h/r?", id, now),
              u"http://h/r?pid=20000&url=&cht=zh-CN&ver=1.0.6.40&ci=C1&cpi=-1&ref=client"
              u"&channelid=a%26b%3dc%25%20d&ms=51700000000&sign=0A7567927EAFEBDDAD26D4463947A79B");
}

}  // namespace
}  // namespace vireola::bedrock
