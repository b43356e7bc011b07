// The desktop lyric's document: reading a file keeps the previous lyric on failure, text after a
// UTF-8 mark ends at the first invalid sequence, and parsing never fails.
#include "screenlyric/lrc_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/base/utf.h"

namespace fs = std::filesystem;

namespace {

TEST(ScreenLrcFile, ReadingKeepsThePreviousTextOnFailure) {
    char pattern[] = "/tmp/screenlrc-test-XXXXXX";
    // mkdtemp writes the real folder name over the X's, so the pattern must be a writable array.
    const fs::path folder = mkdtemp(pattern);
    std::ofstream(folder / "bad.lrc", std::ios::binary) << "\xEF\xBB\xBF[00:01]ok\xFFlost";
    std::ofstream(folder / "empty.lrc", std::ios::binary);
    auto path = [&](const char* name) { return vireola::Utf8ToUtf16((folder / name).string()); };

    std::u16string text = u"previous";
    EXPECT_EQ(ReadScreenLrcFile(path("empty.lrc").c_str(), &text), FALSE);
    EXPECT_EQ(ReadScreenLrcFile(path("missing.lrc").c_str(), &text), FALSE);
    EXPECT_EQ(ReadScreenLrcFile(u"", &text), FALSE);
    EXPECT_EQ(text, u"previous");
    EXPECT_EQ(ReadScreenLrcFile(path("bad.lrc").c_str(), &text), TRUE);
    // The three bytes of the mark are dropped and 0xFF ends the text, so "lost" is cut off.
    EXPECT_EQ(text, u"[00:01]ok");
    fs::remove_all(folder);
}

TEST(ScreenLrcDocument, TimedLinesTagsAndTheCurrentLine) {
    CScreenLrcDocument doc;
    // The offset is subtracted from the time tags: 12340 + 500 = 12840 and 62500 + 500 = 63000.
    // Text behind two tags gives a line for each, and the closing [TI:x] leaves the title at T.
    doc.Parse(
        u"[ti:T][ar:A]\n[al:B]\n[by:Maker]\nuntagged\n[offset:-500]\n[00:12.34][01:02.50]refrain\n[TI:x]");
    EXPECT_EQ(doc.Title(), u"T");
    EXPECT_EQ(doc.Artist(), u"A");
    EXPECT_EQ(doc.Album(), u"B");
    EXPECT_EQ(doc.Author(), u"Maker");
    EXPECT_EQ(doc.UntaggedText(), u"untagged\r\n");
    ASSERT_EQ(doc.LineCount(), 2);
    EXPECT_EQ(doc.LineTime(0), 12840);
    EXPECT_EQ(doc.LineTime(1), 63000);
    EXPECT_EQ(doc.LineText(1), u"refrain");
    // Before the first line the index is -1, a line's own start already belongs to it, and times
    // far past the end stay on the last line.
    const std::pair<LONG, int> times[] = {{0, -1}, {12840, 0}, {63000, 1}, {1000000000, 1}};
    for (auto [time, index] : times)
        EXPECT_EQ(doc.LineAtTime(time), index) << time;

    // Parsing into the same document again leaves nothing of the earlier lines or title.
    doc.Parse(u"no lyric at all");
    EXPECT_EQ(doc.LineCount(), 0);
    EXPECT_EQ(doc.LineAtTime(0), -1);
    EXPECT_EQ(doc.Title(), u"");
}

}  // namespace
