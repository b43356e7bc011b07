#include "platform/kernel/profile.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <string>

#include "platform/base/utf.h"

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = testing::TempDir() + "profile_" + std::to_string(getpid()) + ".ini";
        std::ofstream(path_)
            << "; comment\n[Default]\r\nOption = 23\r\nSavePath=\"/tmp/log file.txt\"\n"
               "Tags=TagList\nBad=x12\n[TagList]\nInfo\nDPT=on\n  spaced = word  \n[empty]\n";
        file_ = vireola::Utf8ToUtf16(path_);
    }
    void TearDown() override { unlink(path_.c_str()); }
    std::string path_;
    std::u16string file_;
};

TEST_F(ProfileTest, ReadsIntegersWithDefaults) {
    EXPECT_EQ(GetPrivateProfileIntW(u"default", u"OPTION", 0xF000, file_.c_str()), 23u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Default", u"Bad", 0xF000, file_.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Default", u"Missing", 0xF000, file_.c_str()), 0xF000u);
    EXPECT_EQ(GetPrivateProfileIntW(u"Default", u"Option", 7, u"/nonexistent/DTrace.ini"), 7u);
}

TEST_F(ProfileTest, ReadsStringsCutToTheBuffer) {
    WCHAR buf[64];
    EXPECT_EQ(GetPrivateProfileStringW(u"Default", u"SavePath", u"", buf, 64, file_.c_str()), 17u);
    EXPECT_EQ(std::u16string(buf), u"/tmp/log file.txt");
    EXPECT_EQ(GetPrivateProfileStringW(u"Default", u"SavePath", u"", buf, 5, file_.c_str()), 4u);
    EXPECT_EQ(std::u16string(buf), u"/tmp");
    EXPECT_EQ(GetPrivateProfileStringW(u"Default", u"none", u"dflt  ", buf, 64, file_.c_str()), 4u);
    EXPECT_EQ(std::u16string(buf), u"dflt");
}

TEST_F(ProfileTest, ReadsWholeSections) {
    WCHAR buf[64];
    const DWORD n = GetPrivateProfileSectionW(u"TagList", buf, 64, file_.c_str());
    EXPECT_EQ(std::u16string(buf, n), std::u16string(u"Info\0DPT=on\0spaced = word\0", 26));
    EXPECT_EQ(buf[n], 0);
    EXPECT_EQ(GetPrivateProfileSectionW(u"empty", buf, 64, file_.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileSectionW(u"TagList", buf, 8, file_.c_str()), 6u);
}

}  // namespace
