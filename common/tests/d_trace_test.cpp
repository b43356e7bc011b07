#include "common/d_trace.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"

namespace {

class DTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = testing::TempDir() + "dtrace_" + std::to_string(getpid()) + "_";
        ini_ = dir + "DTrace.ini";
        log_ = dir + "trace.log";
        unlink(ini_.c_str());
        unlink(log_.c_str());
    }
    void TearDown() override {
        unlink(ini_.c_str());
        unlink(log_.c_str());
    }
    void WriteIni(const std::string& text) { std::ofstream(ini_) << text; }
    std::string Log() {
        std::ifstream in(log_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    CDTrace Make() {
        return CDTrace(u"Default", vireola::Utf8ToUtf16(ini_), [this] { return now_; });
    }

    std::string ini_, log_;
    time_t now_ = 1000;
};

TEST_F(DTraceTest, DefaultsWithoutConfiguration) {
    CDTrace t = Make();
    EXPECT_EQ(t.Options(), 0x37u);
    EXPECT_TRUE(t.LogPath().empty());
    EXPECT_TRUE(t.IsTagEnabled(u"DPT"));
}

TEST_F(DTraceTest, WritesPrefixedLinesToTheFileAndFiltersTags) {
    WriteIni("[Default]\nOption=10\nSavePath=" + log_ + "\nTags=Enabled\n[Enabled]\nInfo\n");
    CDTrace t = Make();
    EXPECT_TRUE(t.IsTagEnabled(u"Info"));
    EXPECT_FALSE(t.IsTagEnabled(u"DPT"));
    EXPECT_FALSE(t.IsTagEnabled(u"info"));
    t.BeginLine("skin.cpp", 42, "Load").WriteLine(u"missing %s (%d)", u"main.xml", 7);
    EXPECT_EQ(Log(), "[A.skin.cpp:42] missing main.xml (7)\n");
}

// The diagnostics channel's lines reach a logger that writes a file, filtered by the area's tag.
TEST_F(DTraceTest, CarriesTheDebugChannelWhenItWritesAFile) {
    CDTrace quiet = Make();  // no log file: the channel keeps standard error
    CDTrace::CarryDebugChannel(&quiet);
    vireola::debug::Configure("+com,+net");
    testing::internal::CaptureStderr();
    vireola::debug::Trace(vireola::debug::Area::com, "to standard error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vireola[com]: to standard error\n");

    WriteIni("[Default]\nOption=2\nSavePath=" + log_ + "\nTags=Areas\n[Areas]\ncom\n");
    CDTrace t = Make();
    CDTrace::CarryDebugChannel(&t);
    vireola::debug::Trace(vireola::debug::Area::com, "class %s: loaded", "{X}");
    vireola::debug::Trace(vireola::debug::Area::net, "left out by the tag");
    vireola::debug::Trace(vireola::debug::Area::sound, "left out by the switch");
    CDTrace::CarryDebugChannel(&quiet);
    vireola::debug::Configure(nullptr);
    EXPECT_EQ(Log(), "vireola[com]: class {X}: loaded\n");
}

TEST_F(DTraceTest, PrefixesComeInTheirOrder) {
    WriteIni("[Default]\nOption=62\nSavePath=" + log_ + "\n");
    CDTrace t = Make();
    t.BeginLine("a.cpp", 1, "F").WriteLine(u"x");
    const std::string line = Log();
    // [hh:mm:ss:mmm] [P.pid] [A.a.cpp:1] [F.F()] x
    ASSERT_GE(line.size(), 16u);
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line[13], ']');
    const size_t p = line.find("[P."), a = line.find("[A.a.cpp:1] "), f = line.find("[F.F()] x\n");
    EXPECT_TRUE(p != std::string::npos && a != std::string::npos && f != std::string::npos) << line;
    EXPECT_LT(p, a);
    EXPECT_LT(a, f);
}

TEST_F(DTraceTest, OptionZeroOrNonNumericSilences) {
    for (const char* option : {"0", "abc"}) {
        WriteIni(std::string("[Default]\nOption=") + option + "\nSavePath=" + log_ + "\n");
        CDTrace t = Make();
        EXPECT_EQ(t.Options(), 0u) << option;
        t.BeginLine("a.cpp", 1, "F").WriteLine(u"x");
        EXPECT_EQ(Log(), "") << option;
    }
}

TEST_F(DTraceTest, ConfigurationIsReadAgainAfterAMinute) {
    WriteIni("[Default]\nOption=2\nSavePath=" + log_ + "\n");
    CDTrace t = Make();
    WriteIni("[Default]\nOption=0\n");
    now_ += 59;
    t.BeginLine("a.cpp", 1, "F").WriteLine(u"one");
    now_ += 1;
    t.BeginLine("a.cpp", 1, "F").WriteLine(u"two");
    EXPECT_EQ(Log(), "one\n");
    EXPECT_EQ(t.Options(), 0u);
}

TEST_F(DTraceTest, TagsAreAskedSafelyWhileAnotherThreadRereadsThem) {
    std::string tags;
    for (int i = 0; i < 50; ++i)
        tags += "T" + std::to_string(i) + "\n";
    WriteIni("[Default]\nOption=0\nTags=List\n[List]\nInfo\n" + tags);
    CDTrace t = Make();
    std::atomic<bool> done{false};
    std::atomic<int> missed{0};
    std::thread asker([&] {
        while (!done)
            if (!t.IsTagEnabled(u"Info"))
                ++missed;
    });
    for (int i = 0; i < 100; ++i) {
        now_ += 60;  // every line rereads the configuration
        t.BeginLine("a.cpp", 1, "F").WriteLine(u"x");
    }
    done = true;
    asker.join();
    EXPECT_EQ(missed, 0);  // the tag never left the configuration
}

TEST_F(DTraceTest, LongMessagesAreCutToTheLine) {
    WriteIni("[Default]\nOption=2\nSavePath=" + log_ + "\n");
    CDTrace t = Make();
    const std::u16string big(2000, u'z');
    t.BeginLine("a.cpp", 1, "F").WriteLine(u"%s", big.c_str());
    EXPECT_EQ(Log(), std::string(511, 'z') + "\n");
}

}  // namespace
