#include "common/lrc_document.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/base/codepage.h"
#include "platform/base/utf.h"

using namespace std::string_literals;

namespace {

using Lines = std::vector<LrcLine>;

std::string Narrow(const std::u16string& text) {
    return vireola::Utf16ToUtf8(text);
}

TEST(CLrcDocument, TimedLinesOfTheFormat) {
    struct Case {
        std::u16string text;
        Lines lines;
    } cases[] = {
        {u"[00:12.34][01:02.50]refrain", {{u"refrain", 12340}, {u"refrain", 62500}}},
        {u"[00:01.00]A[00:05.00]B", {{u"A", 1000}, {u"B", 5000}}},
        {u"[00:01.00]Hello [x]", {{u"Hello ", 1000}}},
        {u"[00:00.29]single precision", {{u"single precision", 289}}},
        {u"[00:12:34]rest ignored", {{u"rest ignored", 12000}}},
        {u"[01:75]seconds as given", {{u"seconds as given", 135000}}},
        {u"[00:01.00]first\n[00:01.00]second", {{u"second", 1000}}},
        {u"[00:09]late\n[00:02]early", {{u"early", 2000}, {u"late", 9000}}},
        {u"[offset:500]\n[00:01.00]x", {{u"x", 500}}},
        {u"[offset: -500]\n[00:01.00]x", {{u"x", 1500}}},
        {u"[OFFSET:+500]\n[00:01.00]x", {{u"x", 500}}},
        {u"[00:01.00]x\n[offset:500]", {{u"x", 1000}}},
        {u"[offset:500][00:03.00]after the offset's bracket\n[00:01.00]x", {{u"x", 500}}},
        {u"[00:01.00]a[offset:500]b", {{u"a", 1000}}},
        {u"[00:01.00][", {{u"", 1000}}},
        {u"[00:01.00]ab\0cd"s, {{u"ab", 1000}}},
        {u"[re:tool][00:02.00]x", {{u"x", 2000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        CLrcDocument doc;
        EXPECT_EQ(doc.ParseLrcText(c.text), TRUE);
        EXPECT_EQ(doc.Lines(), c.lines);
        EXPECT_EQ(doc.Lines().capacity(), doc.Lines().size());
    }
}

TEST(CLrcDocument, TagsPlainTextAndTextsWithoutTimes) {
    struct Case {
        std::u16string text;
        std::u16string title, artist, album, editor, plain;
    } cases[] = {
        {u"[ti:Song][ar:Singer]", u"Song", u"Singer", u"", u"", u""},
        {u"[ti:Song]text is dropped\n[al:One]\n[by:Ed]", u"Song", u"", u"One", u"Ed", u""},
        {u"[ti:first]\n[ti:second]", u"second", u"", u"", u"", u""},
        {u"[TI:upper case is a failed time group]", u"", u"", u"", u"", u""},
        {u"[ti:no bracket", u"", u"", u"", u"", u""},
        {u"plain\r\n\r\nline\r", u"", u"", u"", u"", u"plain\r\n\r\nline\r\n"},
        {u"a\n\nb\rc", u"", u"", u"", u"", u"a\r\nb\r\nc\r\n"},
        {u"", u"", u"", u"", u"", u""},
        {u"[", u"", u"", u"", u"", u""},
        {u"[abc", u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        CLrcDocument doc;
        doc.ParseLrcText(u"[00:01]from before");
        EXPECT_EQ(doc.ParseLrcText(c.text), FALSE);
        EXPECT_TRUE(doc.Lines().empty());
        EXPECT_EQ(doc.Title(), c.title);
        EXPECT_EQ(doc.Artist(), c.artist);
        EXPECT_EQ(doc.Album(), c.album);
        EXPECT_EQ(doc.Editor(), c.editor);
        EXPECT_EQ(doc.PlainText(), c.plain);
    }
}

TEST(CLrcDocument, LongLinesContinueAsTheNextLine) {
    const std::u16string head = u"[00:01.00]";
    const std::u16string line = head + std::u16string(kLrcLineLimit - head.size(), u'x') + u"rest";
    CLrcDocument doc;
    ASSERT_EQ(doc.ParseLrcText(line), TRUE);
    ASSERT_EQ(doc.Lines().size(), 1u);
    EXPECT_EQ(doc.Lines()[0].text.size(), kLrcLineLimit - head.size());
    EXPECT_EQ(doc.PlainText(), u"rest\r\n");
}

TEST(CLrcDocument, LineAtAPlayTime) {
    CLrcDocument doc;
    EXPECT_EQ(doc.FindLineIndex(0), -1);
    EXPECT_EQ(doc.AddLine({u"b", 1000}), 0);
    EXPECT_EQ(doc.AddLine({u"a", 500}), 0);
    EXPECT_EQ(doc.AddLine({u"B", 1000}), 1);
    EXPECT_EQ(doc.Lines(), (Lines{{u"a", 500}, {u"B", 1000}}));
    const std::pair<LONG, int> cases[] = {{0, -1}, {499, -1}, {500, 0}, {999, 0}, {1000, 1}, {1000000000, 1}};
    for (auto [time, index] : cases)
        EXPECT_EQ(doc.FindLineIndex(time), index) << time;
}

// Downloaded lyrics: numbers that do not fit, huge files, many lines. Nothing here may overflow,
// read out of bounds or take more than linear-logarithmic work.
TEST(CLrcDocument, HostileTextParsesWithinBounds) {
    struct Case {
        std::u16string text;
        Lines lines;
    } cases[] = {
        {u"[99999999:00]minutes\n[00:01]kept", {{u"kept", 1000}}},
        {u"[99999999999999999999:00]x", {}},
        {u"[0:2147483.647]x\n[0:2147482]y", {{u"y", 2147482000}}},
        {u"[00:nan]x[00:inf]y[00:1e30]z", {}},
        {u"[-35791:0]low", {{u"low", -2147460000}}},
        {u"[offset:1000000]\n[-35791:0]below the range", {}},
        {u"[offset:99999999999]\n[00:01]offset dropped", {{u"offset dropped", 1000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        CLrcDocument doc;
        doc.ParseLrcText(c.text);
        EXPECT_EQ(doc.Lines(), c.lines);
    }

    CLrcDocument doc;
    std::u16string line(1 << 20, u'[');  // one line of 1 MiB
    doc.ParseLrcText(line);
    EXPECT_TRUE(doc.Lines().empty());

    std::u16string many;
    for (int i = 100000; i > 0; --i)  // backwards: each line sorts before all the others
        many += u"[0:" + vireola::Utf8ToUtf16(std::to_string(i)) + u"]x\n";
    ASSERT_EQ(doc.ParseLrcText(many), TRUE);
    ASSERT_EQ(doc.Lines().size(), 100000u);
    EXPECT_EQ(doc.Lines().front().timeMs, 1000);
    EXPECT_EQ(doc.Lines().back().timeMs, 100000000);
}

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

std::u16string Decode(const std::string& bytes, LrcBadUtf8 bad = LrcBadUtf8::Replace) {
    return DecodeLrcBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), bad);
}

class CodePage {
public:
    explicit CodePage(UINT cp) : previous_(vireola::SetAnsiCodePage(cp)) {}
    ~CodePage() { vireola::SetAnsiCodePage(previous_); }

private:
    UINT previous_;
};

TEST(LrcEncoding, MarksTheUtf8TestAndTheLegacyCodePage) {
    CodePage system(1252);  // not 950: the legacy code page is 936
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {Bytes({0xFF, 0xFE, 'a', 0, 0x2D, 0x4E}), u"a中"},
        {Bytes({0xFF, 0xFE, 'a', 0, 0, 0, 'b'}), std::u16string(u"a\0", 2)},
        {Bytes({0xFF, 0xFE}), vireola::MultiByteToU16(936, "\xFF\xFE")},
        {"\xEF\xBB\xBF\xE4\xB8\xAD", u"中"},
        {"\xEF\xBB\xBF", u"\uFEFF"},
        {"\xEF\xBB\xBF"
         "a\xFF"
         "b",
         u"a\uFFFDb"},
        {gbk, u"中文"},
        {"\xC2\xA1", u"¡"},  // GBK bytes that are also UTF-8
        {"\xE4\xB8\xAD\xFF", vireola::MultiByteToU16(936, "\xE4\xB8\xAD\xFF")},
        {"ab\xE4\xB8", u"ab\uFFFD"},  // cut short at the end: still UTF-8
        {std::string("ab\0cd", 5), u"ab"},
        {"plain", u"plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.bytes), c.text) << testing::PrintToString(c.bytes);

    CodePage big5(950);
    EXPECT_EQ(Decode(gbk), vireola::MultiByteToU16(950, gbk));
    EXPECT_EQ(Decode("\xEF\xBB\xBF"
                     "ab\xFF"
                     "cd",
                     LrcBadUtf8::Stop),
              u"ab");
}

TEST(LrcEncoding, CountOfUtf8Units) {
    const std::pair<std::string, int> cases[] = {
        {"", 0},
        {"ascii", 5},
        {"\xF0\x9F\x98\x80", 2},
        {"\xC3\xA9", 1},
        {"\x80", -1},
        {"\xF8\x88\x80\x80\x80", -1},
        {"\xC0\x80", -1},
        {"\xE0\x80\x80", -1},
        {"\xED\xA0\x80", -1},
        {"\xF0\x80\x80\x80", -1},
        {"\xF4\x90\x80\x80", -1},
        {"\xF5\x80\x80\x80", -1},
        {"\xC3\x28", -1},
        {"a\xE4\xB8", 1},
    };
    for (const auto& [bytes, units] : cases)
        EXPECT_EQ(CountUtf8Units(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()), units)
            << testing::PrintToString(bytes);
    // The test stops at a zero byte and never reads past the length it is given.
    const std::string bytes("a\0\xFF", 3);
    EXPECT_TRUE(IsUtf8Text(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
    EXPECT_FALSE(IsUtf8Text(reinterpret_cast<const BYTE*>(bytes.data()), 0));
}

TEST(LrcEncoding, ReadingFiles) {
    char pattern[] = "/tmp/lrc-test-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    std::ofstream(folder / "song.lrc", std::ios::binary) << "\xEF\xBB\xBF[00:01.00]\xE4\xB8\xAD";
    std::ofstream(folder / "empty.lrc", std::ios::binary);
    std::u16string text = u"unchanged";
    for (const char* name : {"missing.lrc", "empty.lrc", ""}) {
        std::u16string path = *name ? vireola::Utf8ToUtf16((folder / name).string()) : u"";
        EXPECT_EQ(LoadLrcFile(text, path.c_str()), FALSE) << name;
    }
    EXPECT_EQ(LoadLrcFile(text, vireola::Utf8ToUtf16(folder.string()).c_str()), FALSE);
    EXPECT_EQ(LoadLrcFile(text, nullptr), FALSE);
    EXPECT_EQ(text, u"unchanged");
    EXPECT_EQ(LoadLrcFile(text, vireola::Utf8ToUtf16((folder / "song.lrc").string()).c_str()), TRUE);
    EXPECT_EQ(text, u"[00:01.00]中");
    std::filesystem::remove_all(folder);
}

}  // namespace
