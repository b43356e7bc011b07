/*
 * Checks the path between a stream with a leading ID3v2 tag and a property list. Reading splits
 * the tag: frames with a property equivalent go to the list, and the others stay in a kept tag
 * that the caller passes back when writing. Writing merges both into a new tag and moves the audio
 * only when the tag's length changes. The tests therefore compare the audio bytes after the tag as
 * well as the properties. ShiftStreamContent, which moves a stream's bytes up or down, is tested
 * directly at the end.
 */
#include "playback/id3v2_file.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"
#include "playback/tests/scoped_code_page.h"
#include "playback/tests/tag_bytes.h"
#include "testing/test_stream.h"

using vireola::testing::Stream;
using vireola::testing::TestStream;

using namespace tagbytes;

namespace {

// Stands in for the audio after each tag. Tests compare it byte for byte to see that it moved
// intact.
const std::string kThreeFrames = MpegAudio(3);

// Rewinds first, so a test can read again after a write has left the stream position elsewhere.
bool Read(TestStream* s, CTagProperties& p, std::unique_ptr<Id3Tag>* kept, ULONGLONG* length) {
    s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    return ReadId3v2Properties(s, p, kept, length);
}

TEST(ReadId3v2Properties, TableFramesBecomePropertiesOthersStay) {
    std::string apic = Frame23("APIC", std::string("\0image/png\0\x03\0", 14) + "PNGDATA");
    std::string tag = Tag(3, Frame23("TIT2", Text("Title")) + Frame23("TPE1", Text("Artist")) + apic);
    Stream st(tag + kThreeFrames);
    CTagProperties p;
    std::unique_ptr<Id3Tag> kept;
    ULONGLONG length = 0;
    ASSERT_TRUE(Read(st.s, p, &kept, &length));
    // The reported length is that of the whole tag including its header, which makes it the offset
    // of the audio.
    EXPECT_EQ(length, tag.size());
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p.Value("Title"), u"Title");
    EXPECT_EQ(p.Value("Artist"), u"Artist");
    ASSERT_EQ(kept->frames.size(), 1u);
    EXPECT_EQ(kept->frames[0]->id, "APIC");

    // Written back: the kept APIC first, then the properties in list order (later frames were read first).
    EXPECT_EQ(p[0].name, "Artist");
    ASSERT_TRUE(WriteId3v2Tag(st.s, p, kept.get(), 0, true));
    // The kept tag belongs to the caller, and frames made from the properties must not remain in
    // it after the write.
    EXPECT_EQ(kept->frames.size(), 1u);
    // The parser gets the whole stream, audio included. It takes the tag's end from the header and
    // tolerates the bytes that follow.
    auto back = ParseId3Tag(st.s->data);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->frames.size(), 3u);
    EXPECT_EQ(back->frames[0]->id, "APIC");
    EXPECT_EQ(back->frames[1]->id, "TPE1");
    EXPECT_EQ(back->frames[2]->id, "TIT2");
    EXPECT_EQ(st.s->data.substr(st.s->data.size() - kThreeFrames.size()), kThreeFrames);
}

// Genre numbers are looked up with or without parentheses, so "80s" counts as number 80, Folk, and
// a number outside the table, 200, stays as digits. TXXX takes its property name from the
// description, while COMM, USLT and WXXX have fixed names and lose their description. The UTF-16
// artist D83D DE00 is one surrogate pair and must come through as U+1F600.
TEST(ReadId3v2Properties, ValuesOfEachFrameKind) {
    struct Case {
        std::string frame;
        const char* name;
        std::u16string value;
    } cases[] = {
        {Frame23("TCON", Text("(17)")), "Genre", u"Rock"},
        {Frame23("TCON", Text("Rock")), "Genre", u"Rock"},
        {Frame23("TCON", Text("80s")), "Genre", u"Folk"},
        {Frame23("TCON", Text("(200)")), "Genre", u"200"},
        {Frame23("TXXX", std::string("\0MOOD\0calm", 10)), "MOOD", u"calm"},
        {Frame23("TXXX", std::string("\x01\xFF\xFEM\0\0\0\xFF\xFE"
                                     "c\0",
                                     12)),
         "M", u"c"},
        {Frame23("COMM", std::string("\0engdesc\0text", 13)), "Comment", u"text"},
        {Frame23("USLT", std::string("\x03"
                                     "eng\0\xE4\xB8\xAD",
                                     8)),
         "Lyrics", u"\u4e2d"},
        {Frame23("WXXX", std::string("\0d\0http://x", 11)), "WWWUSER", u"http://x"},
        {Frame23("TPE1", std::string("\x01\xFF\xFE\x3D\xD8\x00\xDE", 7)), "Artist", u"\U0001F600"},
        {Frame23("TIT2", Text("")), "Title", u""},
    };
    for (const auto& c : cases) {
        Stream st(Tag(3, c.frame) + kThreeFrames);
        CTagProperties p;
        std::unique_ptr<Id3Tag> kept;
        ULONGLONG length = 0;
        ASSERT_TRUE(Read(st.s, p, &kept, &length)) << c.name;
        // Find rather than Value, so that a property holding an empty string, as in the last case,
        // differs from one that is absent.
        const TagProperty* prop = p.Find(c.name);
        ASSERT_TRUE(prop) << c.name;
        EXPECT_EQ(prop->value, c.value) << c.name;
        // A frame turned into a property must not stay in the kept tag too, or writing would
        // produce it twice.
        EXPECT_TRUE(kept->frames.empty()) << c.name;
    }
}

TEST(ReadId3v2Properties, Latin1FramesAreInTheAnsiCodePage) {
    // Encoding 0 is nominally Latin-1, but here its bytes are read in the ANSI code page. In 936
    // the pairs D6 D0 and CE C4 are the two characters U+4E2D and U+6587.
    ScopedCodePage cp(936);
    Stream st(Tag(3, Frame23("TIT2", Text("\xD6\xD0\xCE\xC4")) +
                         Frame23("TXXX", Text(std::string("\xD6\xD0\0v", 4)))) +
              kThreeFrames);
    CTagProperties p;
    std::unique_ptr<Id3Tag> kept;
    ULONGLONG length = 0;
    ASSERT_TRUE(Read(st.s, p, &kept, &length));
    EXPECT_EQ(p.Value("Title"), u"\u4e2d\u6587");
    EXPECT_EQ(p.Value("\xD6\xD0"), u"v");  // names stay 8-bit text of the code page

    // Written with encoding 0, the text goes back as the same bytes.
    ASSERT_TRUE(WriteId3v2Tag(st.s, p, kept.get(), 0, false));
    // The search covers the frame header and encoding byte as well as the text, so size and
    // encoding must match too.
    EXPECT_NE(st.s->data.find(Frame23("TIT2", Text("\xD6\xD0\xCE\xC4"))), std::string::npos);
}

TEST(ReadId3v2Properties, LaterFramesComeFirstAndEmptyDescriptionsAreDropped) {
    Stream st(Tag(3, Frame23("TPE1", Text("one")) + Frame23("TPE1", Text("two")) +
                         Frame23("TXXX", std::string("\0\0v", 3))) +
              kThreeFrames);
    CTagProperties p;
    std::unique_ptr<Id3Tag> kept;
    ULONGLONG length = 0;
    ASSERT_TRUE(Read(st.s, p, &kept, &length));
    // Three frames give two properties: equal names are not merged, and the TXXX without a
    // description becomes neither a property nor a kept frame.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].value, u"two");
    EXPECT_EQ(p[1].value, u"one");
    EXPECT_TRUE(kept->frames.empty());
}

TEST(ReadId3v2Properties, NoTagOrABadOne) {
    // In order: plain audio, a header cut after 4 bytes, an ID3v1 tag in front, a header claiming
    // 268435455 bytes, and one claiming 16 * 128 = 2048 bytes with nothing after it.
    for (const std::string& data :
         {kThreeFrames, std::string("ID3\x03", 4), Id3v1("TAG at the start") + kThreeFrames,
          std::string("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10) + kThreeFrames,
          std::string("ID3\x03\0\0\0\0\x10\0", 10)}) {
        Stream st(data);
        CTagProperties p;
        std::unique_ptr<Id3Tag> kept;
        ULONGLONG length = 0;
        EXPECT_FALSE(Read(st.s, p, &kept, &length));
        // A failed read must leave both outputs as they were, the list empty and the kept pointer
        // null.
        EXPECT_TRUE(p.empty());
        EXPECT_FALSE(kept);
    }
}

TEST(WriteId3v2Tag, PadsThenRewritesOnlyTheTag) {
    Stream st(kThreeFrames);
    CTagProperties p;
    p.Set("Title", u"t");
    p.Set("Artist", u"a");
    p.Set("Album", u"b");
    ASSERT_TRUE(WriteId3v2Tag(st.s, p, nullptr, 0, true));
    // The stream had no tag, so the audio has moved up by exactly the padded size.
    ASSERT_EQ(st.s->data.size(), 1024 + kThreeFrames.size());
    EXPECT_EQ(st.s->data.substr(1024), kThreeFrames);

    // The extra frame fits into the existing padding, so the tag stays at 1024 bytes and the audio
    // need not move. Rewriting any audio would exhaust the budget and fail the call.
    p.Set("Date", u"2003");
    st.s->writeBudget = 1024;  // only the tag's bytes may be written
    ASSERT_TRUE(WriteId3v2Tag(st.s, p, nullptr, 0, true));
    EXPECT_EQ(st.s->data.size(), 1024 + kThreeFrames.size());
    EXPECT_EQ(st.s->data.substr(1024), kThreeFrames);

    // With lyrics the tag gets 2048 bytes.
    st.s->writeBudget = SIZE_MAX;
    p.Set("Lyrics", u"words");
    ASSERT_TRUE(WriteId3v2Tag(st.s, p, nullptr, 0, true));
    EXPECT_EQ(st.s->data.size(), 2048 + kThreeFrames.size());
    auto tag = ParseId3Tag(st.s->data);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->frames.size(), 5u);
    EXPECT_EQ(tag->frames.back()->id, "USLT");
    // A property list carries no language, so the writer supplies "chi" for lyrics.
    EXPECT_EQ(tag->frames.back()->GetField(1)->GetLanguage(), "chi");
}

TEST(WriteId3v2Tag, EncodingsAndTxxxNames) {
    // In code page 1252 the accented letter is the single byte E9, so encoding 0 can hold the
    // title as well as encodings 1 and 3 can.
    ScopedCodePage cp(1252);
    for (uint8_t encoding : {0, 1, 3}) {
        Stream st(kThreeFrames);
        CTagProperties p;
        p.Set("Title", u"\u00e9t\u00e9");
        // MOOD has no frame of its own and has to travel as the description of a TXXX frame, which
        // is encoded like the value.
        p.Set("MOOD", u"calm");
        ASSERT_TRUE(WriteId3v2Tag(st.s, p, nullptr, encoding, false));
        CTagProperties back;
        std::unique_ptr<Id3Tag> kept;
        ULONGLONG length = 0;
        ASSERT_TRUE(Read(st.s, back, &kept, &length));
        EXPECT_LT(length, 100u);  // no padding asked
        EXPECT_EQ(back.Value("Title"), u"\u00e9t\u00e9") << int(encoding);
        EXPECT_EQ(back.Value("MOOD"), u"calm") << int(encoding);
    }
}

TEST(WriteId3v2Tag, ShortStreamsAndEmptyListsAreNotWritten) {
    // Nine bytes are fewer than an ID3v2 header. The call must refuse before it touches the
    // stream.
    Stream tiny("123456789");
    CTagProperties p;
    p.Set("Title", u"t");
    EXPECT_FALSE(WriteId3v2Tag(tiny.s, p, nullptr, 0, true));
    EXPECT_EQ(tiny.s->data, "123456789");

    // Nothing to write removes the old tag.
    Stream st(Tag(3, Frame23("TIT2", Text("old"))) + kThreeFrames);
    // False here means that no tag was written, not that the stream is unchanged: the old tag is
    // gone afterwards.
    EXPECT_FALSE(WriteId3v2Tag(st.s, CTagProperties(), nullptr, 0, true));
    EXPECT_EQ(st.s->data, kThreeFrames);
}

TEST(RemoveLeadingId3v2, OnlyAnId3HeaderIsRemoved) {
    // The padding belongs to the tag, so 10 + 14 + 5000 = 5024 bytes have to go.
    Stream st(Tag(3, Frame23("TIT2", Text("old")), 0, 5000) + kThreeFrames);
    EXPECT_TRUE(RemoveLeadingId3v2(st.s));
    EXPECT_EQ(st.s->data, kThreeFrames);
    Stream tagFirst(Id3v1("x") + kThreeFrames);
    RemoveLeadingId3v2(tagFirst.s);
    EXPECT_EQ(tagFirst.s->data, Id3v1("x") + kThreeFrames);
    // A header claiming more than the stream holds removes nothing.
    std::string lying = std::string("ID3\x03\0\0\0\x7F\0\0", 10) + kThreeFrames;
    Stream bad(lying);
    // The size bytes 00 7F 00 00 claim 127 * 16384 = 2080768 bytes, far more than the stream has.
    // Cutting at that length would destroy the audio.
    EXPECT_FALSE(RemoveLeadingId3v2(bad.s));
    EXPECT_EQ(bad.s->data, lying);
}

TEST(ShiftStreamContent, MovesAcrossPieceBoundaries) {
    // Multiplying by 7, an odd number, runs through all 256 byte values before repeating, so
    // content displaced by one byte does not match.
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content.push_back(static_cast<char>(i * 7));
    // Positive distances open a gap at the front, and negative ones drop that many leading bytes.
    // Source and target overlap for the small distances, so a copy in the wrong direction would
    // overwrite bytes not yet moved. At -20000 the stream ends up empty.
    for (LONGLONG delta : {1LL, 8192LL, 10000LL, -1LL, -8193LL, -19999LL, -20000LL}) {
        Stream st(content);
        ASSERT_TRUE(ShiftStreamContent(st.s, delta)) << delta;
        if (delta > 0) {
            // Only the size and the moved bytes are checked. What the gap contains is not
            // promised.
            ASSERT_EQ(st.s->data.size(), content.size() + delta);
            EXPECT_EQ(st.s->data.substr(delta), content) << delta;
        } else {
            EXPECT_EQ(st.s->data, content.substr(-delta)) << delta;
        }
    }
    Stream st(content);
    // One byte more than the stream holds must be refused with nothing changed.
    EXPECT_FALSE(ShiftStreamContent(st.s, -20001));
    EXPECT_EQ(st.s->data, content);
}

}  // namespace
