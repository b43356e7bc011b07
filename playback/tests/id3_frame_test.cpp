/*
 * Checks whole tag frames: reading versions 2.2, 2.3 and 2.4 into one common form, and writing
 * that form as 2.3 or 2.4. ParseId3Frame takes one frame off the front of a view and returns null
 * when it refuses; RenderId3Frame returns the size written, with 0 meaning the frame is left out,
 * and accepts a null string to count only. In the common form identifiers have four letters and
 * flags use the 2.4 layout, so most tests compare that form or the bytes written from it. The
 * input frames are assembled by the tagbytes helpers.
 */
#include "playback/id3_frame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "playback/tests/tag_bytes.h"

using namespace tagbytes;

namespace {

// Parses the first frame in bytes. left receives what remains of the view afterwards, which shows
// how much the parser took.
std::unique_ptr<Id3Frame> ParseOne(const std::string& bytes, int version, size_t* left = nullptr) {
    std::string_view data = bytes;
    auto frame = ParseId3Frame(data, version);
    if (left)
        *left = data.size();
    return frame;
}

// For text frames: field 0 is the encoding and field 1 the list of texts. There is no null check,
// so the frame must have that second field.
std::u32string FirstText(const Id3Frame& frame) {
    std::u32string t;
    frame.GetField(1)->GetStringAt(0, &t);
    return t;
}

TEST(Id3FrameParse, TranslatesOldIdentifiers) {
    // Old identifiers map to their four-letter successors: TT2 becomes TIT2, and TORY becomes
    // TDOR. An unknown three-letter one gets a Y in front, so ZZZ turns into YZZZ, while unknown
    // four-letter ones stay as they are.
    struct Case {
        std::string bytes;
        int version;
        const char* id;
    } cases[] = {
        {Frame22("TT2", Text("Song")), 2, "TIT2"},
        {Frame22("COM", Text("eng") + std::string("\0c", 2)), 2, "COMM"},
        {Frame23("TORY", Text("1999")), 3, "TDOR"},
        {Frame23("TIT2", Text("Song")), 3, "TIT2"},
        {Frame24("TIT2", Text("Song")), 4, "TIT2"},
        {Frame23("ABCD", "xyz"), 3, "ABCD"},
        {Frame23("XABC", "xyz"), 3, "XABC"},
        {Frame22("ZZZ", "xyz"), 2, "YZZZ"},
    };
    for (const auto& c : cases) {
        auto frame = ParseOne(c.bytes, c.version);
        ASSERT_TRUE(frame) << c.id;
        EXPECT_EQ(frame->id, c.id);
    }
}

TEST(Id3FrameParse, UnknownAndExperimentalFramesHoldAllTheirData) {
    auto unknown = ParseOne(Frame23("ABCD", "xyz"), 3);
    ASSERT_EQ(unknown->fields.size(), 1u);
    EXPECT_EQ(unknown->fields[0].GetBinary().size(), 3u);
    EXPECT_STREQ(unknown->description, "Unknown frame");
    EXPECT_STREQ(ParseOne(Frame23("XABC", "xyz"), 3)->description, "Experimental frame");
    // A version-2.2 frame without a version-2.4 form is never written back.
    auto old = ParseOne(Frame22("ZZZ", "xyz"), 2);
    EXPECT_EQ(RenderId3Frame(*old, nullptr, 0, 3), 0u);
}

TEST(Id3FrameParse, OldPicturesGetAMimeTypeAndKeepTheirData) {
    struct Case {
        const char* format;
        const char* mime;
    } cases[] = {{"JPG", "image/jpeg"}, {"png", "image/png"}, {"GIF", "image/gif"}};
    // The zero in the third byte shows that picture data run to the end of the frame instead of
    // stopping at a terminator. The explicit length keeps the literal from being cut there.
    const std::string data("\xFF\xD8\x00picture", 10);
    for (const auto& c : cases) {
        // Encoding, 3-letter format, picture type 3 (front cover), description "front", data.
        auto frame = ParseOne(Frame22("PIC", std::string("\0", 1) + c.format + "\3front" + '\0' + data), 2);
        ASSERT_TRUE(frame) << c.format;
        EXPECT_EQ(frame->id, "APIC");
        EXPECT_EQ(frame->fields[1].GetLatin1(), c.mime);
        EXPECT_EQ(frame->fields[2].GetNumber(), 3u);
        EXPECT_EQ(frame->fields.back().GetBinary(), std::vector<uint8_t>(data.begin(), data.end()));
        // Written back as a version-2.3 picture.
        std::string out;
        ASSERT_GT(RenderId3Frame(*frame, &out, 0, 3), 0u);
        EXPECT_EQ(out.compare(0, 4, "APIC"), 0);
        // Looking for the type with its zero confirms that it is written as a terminated text, not
        // as the old three letters.
        EXPECT_NE(out.find(std::string(c.mime) + '\0'), std::string::npos);
    }
    // Cut short before the format: not a picture.
    EXPECT_FALSE(ParseOne(Frame22("PIC", std::string("\0JP", 3)), 2));
}

// The original identifier is kept in field 0, with TYE stored as YTYE, and the untouched frame
// data in field 1: one encoding byte plus "2003" makes 5 bytes. Such frames render to nothing.
TEST(Id3FrameParse, ObsoleteFramesBecomeZobs) {
    auto tye = ParseOne(Frame22("TYE", Text("2003")), 2);
    ASSERT_TRUE(tye);
    EXPECT_EQ(tye->id, "ZOBS");
    EXPECT_EQ(tye->GetField(0)->GetLanguage(), "YTYE");
    EXPECT_EQ(tye->GetField(1)->GetBinary().size(), 5u);
    auto tyer = ParseOne(Frame23("TYER", Text("2003")), 3);
    EXPECT_EQ(tyer->GetField(0)->GetLanguage(), "TYER");
    EXPECT_EQ(RenderId3Frame(*tyer, nullptr, 0, 3), 0u);
}

// Each parenthesised number becomes an entry of its own, and text after the last one becomes
// another: "(12)(17)Rock" gives three. A doubled opening parenthesis stands for a literal one, and
// a missing closing one still yields the number.
TEST(Id3FrameParse, OldGenreListIsSplit) {
    struct Case {
        const char* text;
        std::vector<std::u32string> list;
    } cases[] = {
        {"(12)", {U"12"}},        {"(12)(17)Rock", {U"12", U"17", U"Rock"}},
        {"((live)", {U"(live)"}}, {"Rock", {U"Rock"}},
        {"(12", {U"12"}},
    };
    for (const auto& c : cases) {
        auto frame = ParseOne(Frame23("TCON", Text(c.text)), 3);
        ASSERT_TRUE(frame) << c.text;
        ASSERT_EQ(frame->GetField(1)->GetStringCount(), c.list.size()) << c.text;
        for (size_t i = 0; i < c.list.size(); ++i) {
            std::u32string t;
            frame->GetField(1)->GetStringAt(i, &t);
            EXPECT_EQ(t, c.list[i]) << c.text;
        }
    }
}

TEST(Id3FrameParse, SizesAndFlagsOfEachVersion) {
    std::string body = Text(std::string(199, 'a'));
    std::string v4 = Frame24("TIT2", body);
    // 199 letters and the encoding byte make 200 bytes. Version 2.4 stores 7 bits per size byte,
    // so 200 is 1 * 128 + 0x48; read as a plain integer it would be 328.
    EXPECT_EQ(v4.substr(4, 4), std::string("\0\0\x01\x48", 4));
    size_t left = 1;
    auto frame = ParseOne(v4 + "rest", 4, &left);
    ASSERT_TRUE(frame);
    // The four bytes of "rest" must remain, which holds only if the size was decoded as 200.
    EXPECT_EQ(left, 4u);
    EXPECT_EQ(FirstText(*frame).size(), 199u);

    // A size beyond the data fails.
    std::string cut = Frame23("TIT2", Text("abc"));
    EXPECT_FALSE(ParseOne(cut.substr(0, cut.size() - 1), 3));
    // Nine bytes are one short of the ten-byte frame header.
    EXPECT_FALSE(ParseOne(Frame23("TIT2", Text("a")).substr(0, 9), 3));
    EXPECT_FALSE(ParseOne(Frame23("TIT2", Text("a")), 1));
    // Invalid identifier characters fail.
    EXPECT_FALSE(ParseOne(Frame23("ti t", Text("a")), 3));
    // Version 2.3 flags convert to the version-2.4 layout (read only, file alter discard).
    auto flagged = ParseOne(Frame23("TIT2", Text("a"), 0x6000), 3);
    EXPECT_EQ(flagged->flags, 0x3000);
}

// Makes a zlib stream. n goes in as the worst-case size and comes back as the actual one, to which
// the buffer is then trimmed.
std::string Deflate(const std::string& in) {
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size());
    out.resize(n);
    return out;
}

TEST(Id3FrameParse, CompressedFramesAreInflatedToTheirStatedLength) {
    std::string body = Text("Compressed title");
    // Version 2.3 puts the inflated length in front of the stream as a plain big-endian number;
    // here it is 17, the encoding byte and 16 letters.
    auto v3 = ParseOne(Frame23("TIT2", Be(body.size(), 4) + Deflate(body), 0x0080), 3);
    ASSERT_TRUE(v3);
    EXPECT_EQ(FirstText(*v3), U"Compressed title");

    // In version 2.4 the length is synchsafe and has a flag of its own, so 0x0009 is compression
    // (0x0008) plus the length indicator (0x0001).
    auto v4 = ParseOne(Frame24("TIT2", Synchsafe(body.size()) + Deflate(body), 0x0009), 4);
    ASSERT_TRUE(v4);
    EXPECT_EQ(FirstText(*v4), U"Compressed title");

    // Another length than stated, a huge stated length, or no length indicator in 2.4: refused.
    EXPECT_FALSE(ParseOne(Frame23("TIT2", Be(body.size() + 1, 4) + Deflate(body), 0x0080), 3));
    EXPECT_FALSE(ParseOne(Frame23("TIT2", Be(0xFFFFFFF0u, 4) + Deflate(body), 0x0080), 3));
    EXPECT_FALSE(ParseOne(Frame24("TIT2", Deflate(body), 0x0008), 4));
    EXPECT_FALSE(ParseOne(Frame23("TIT2", Be(body.size(), 4) + "garbage", 0x0080), 3));
    // Written back uncompressed.
    std::string out;
    RenderId3Frame(*v3, &out, 0, 3);
    // The expected frame has neither the flag nor the length in front, since both describe data
    // that are no longer compressed.
    EXPECT_EQ(out, Frame23("TIT2", body));
}

// Unsynchronisation puts a zero after 0xFF, and reading must take it out again: FF 00 E0 becomes
// FF E0. The "o" and its zero are the owner field before the data.
TEST(Id3FrameParse, UnsynchronisedFrameDataAreRestored) {
    auto frame = ParseOne(Frame24("PRIV", std::string("o\0\xFF\x00\xE0", 5), 0x0002), 4);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetField(1)->GetBinary(), (std::vector<uint8_t>{0xFF, 0xE0}));
}

TEST(Id3FrameRender, FramesOfUnknownFormatGoBackOnlyIntoTheirOwnVersion) {
    std::string v4 = Frame24("TIT2", "\x01opaque", 0x0010);
    auto frame = ParseOne(v4, 4);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->unknownFormat);
    std::string out;
    RenderId3Frame(*frame, &out, 0, 4);
    EXPECT_EQ(out, v4);
    EXPECT_EQ(RenderId3Frame(*frame, nullptr, 0, 3), 0u);

    // A version-2.3 frame with unknown flag bits keeps its data and flags instead of going back empty.
    std::string v3 = Frame23("TIT2", std::string("\0kept", 5), 0x0001);
    frame = ParseOne(v3, 3);
    ASSERT_TRUE(frame);
    out.clear();
    RenderId3Frame(*frame, &out, 0, 3);
    EXPECT_EQ(out, v3);
}

TEST(Id3FrameRender, VersionThreeGetsItsOwnFlagLayout) {
    // Grouped and read-only: 2.4 flags 0x1040 become 2.3 flags 0x2020, and no length indicator.
    auto frame = NewId3Frame("TIT2");
    frame->fields[1].AddString(U"a");
    frame->flags = ID3_FRAME_READ_ONLY | ID3_FRAME_GROUPED | ID3_FRAME_DATA_LENGTH;
    frame->groupId = 7;
    std::string out;
    RenderId3Frame(*frame, &out, 0, 3);
    // The group byte 7 comes before the field data, an encoding byte and "a".
    EXPECT_EQ(out, Frame23("TIT2", std::string("\x07\0a", 3), 0x2020));
    out.clear();
    RenderId3Frame(*frame, &out, 0, 4);
    // In 2.4 the group byte is followed by the length indicator, which counts the 2 bytes of field
    // data and not the group byte. The flags are 0x1000 + 0x0040 + 0x0001.
    EXPECT_EQ(out, Frame24("TIT2", std::string("\x07") + Synchsafe(2) + std::string("\0a", 2), 0x1041));

    // Read back, the 2.3 form gives the same flags.
    auto back = ParseOne(Frame23("TIT2", std::string("\x07\0a", 3), 0x2020), 3);
    EXPECT_EQ(back->flags, ID3_FRAME_READ_ONLY | ID3_FRAME_GROUPED);
    EXPECT_EQ(back->groupId, 7);
}

// The tag-alter flag drops a frame on any of these writes, whereas the file-alter flag does so
// when the caller passes ID3_OPTION_FILE_ALTERED. A new MCDI frame has no data and renders to
// nothing. NewId3Frame returns null for identifiers that are too short or in lower case.
TEST(Id3FrameRender, DiscardedAndEmptyFramesAreNotWritten) {
    auto frame = NewId3Frame("TIT2");
    frame->fields[1].AddString(U"a");
    frame->flags = ID3_FRAME_TAG_ALTER_DISCARD;
    EXPECT_EQ(RenderId3Frame(*frame, nullptr, 0, 3), 0u);
    frame->flags = ID3_FRAME_FILE_ALTER_DISCARD;
    EXPECT_GT(RenderId3Frame(*frame, nullptr, 0, 3), 0u);
    EXPECT_EQ(RenderId3Frame(*frame, nullptr, ID3_OPTION_FILE_ALTERED, 3), 0u);
    EXPECT_EQ(RenderId3Frame(*NewId3Frame("MCDI"), nullptr, 0, 3), 0u);
    EXPECT_FALSE(NewId3Frame("TIT"));
    EXPECT_FALSE(NewId3Frame("tit2"));
}

TEST(Id3FrameRender, WrittenFramesReadBack) {
    // A text frame whose encoding byte is unknown cannot be read back: it is not written.
    auto bad = ParseOne(Frame24("TIT2", "\x44"), 4);
    ASSERT_TRUE(bad);
    EXPECT_EQ(RenderId3Frame(*bad, nullptr, 0, 3), 0u);
    // An empty UTF-16 text list is written as one empty text, so that it reads back.
    auto empty = ParseOne(Frame24("TCON", "\x01"), 4);
    ASSERT_TRUE(empty);
    std::string out;
    RenderId3Frame(*empty, &out, 0, 3);
    // A lone byte-order mark is the two bytes a UTF-16 text needs at least in order to be read.
    EXPECT_EQ(out, Frame23("TCON", "\x01\xFF\xFE"));
    EXPECT_TRUE(ParseOne(out, 3));
}

// COMM holds encoding, language, description and full text, in fields 0 to 3. The full text may be
// missing in Latin-1 and UTF-8, where zero bytes read as an empty text, but not in UTF-16, which
// needs two.
TEST(Id3FrameRender, CommFrameRoundTrips) {
    // Encodings where the last text may be empty, and UTF-16 where an empty last text cannot be read.
    std::string latin = Frame23("COMM", std::string("\0engdesc\0", 9));
    auto frame = ParseOne(latin, 3);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetField(3)->GetFullString(), U"");
    // The literal is split after \x03 because the hex escape would otherwise take in the "e" of
    // "eng" as another digit.
    EXPECT_TRUE(ParseOne(Frame23("COMM", std::string("\x03"
                                                     "engdesc\0",
                                                     9)),
                         3));
    EXPECT_FALSE(ParseOne(Frame23("COMM", std::string("\x01"
                                                      "eng\xFF\xFE"
                                                      "d\0\0\0",
                                                      10)),
                          3));

    std::string full = Frame23("COMM", std::string("\0engdesc\0line1\nline2", 20));
    frame = ParseOne(full, 3);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetField(3)->GetFullString(), U"line1\nline2");
    std::string out;
    RenderId3Frame(*frame, &out, 0, 3);
    EXPECT_EQ(out, full);
}

}  // namespace
