/*
 * Exercises ID3v2 parsing and rendering on tags assembled byte by byte. Most cases build frames
 * with the tagbytes helpers, wrap them in a tag and pass the string to ParseId3Tag, which yields
 * either a tag object or nothing. The rendering cases go the other way, and several parse the
 * output again so that both directions are checked against each other. Expected lengths are
 * written as sums of header, frames, padding and footer, so a change in any part of the layout
 * shows in the arithmetic.
 */
#include "playback/id3_tag.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "playback/tests/tag_bytes.h"

using namespace tagbytes;

namespace {

const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Field 0 of a text frame is the encoding, so the text is in field 1. Only the first string of
// that field is read, and the frame must have a field 1 because the pointer is not checked.
std::u32string TextOf(const Id3Frame& frame) {
    std::u32string t;
    frame.GetField(1)->GetStringAt(0, &t);
    return t;
}

// The size bytes carry seven bits each: 02 01 is 2 * 128 + 1 = 257, and the 10-byte header makes
// 267. Flag 0x10 adds a 10-byte footer, hence 10 + 10 + 10 = 30. Starting from the footer, marked
// 3DI, the result is negative: the tag begins 20 bytes before it. A size byte with its top bit
// set, a revision of 0xFF, major version 5 or a header cut to 9 bytes gives 0. "TAG" gives the
// fixed 128 of an ID3v1 tag from its three letters alone.
TEST(QueryId3Tag, TellsTheLengthOfEachHeaderForm) {
    struct Case {
        std::string bytes;
        long length;
    } cases[] = {
        {std::string("ID3\x03\0\0\0\0\x02\x01", 10), 267},
        {std::string("ID3\x05\0\0\0\0\x02\x01", 10), 0},
        {std::string("ID3\x04\0\x10\0\0\0\x0A", 10), 30},
        {std::string("3DI\x04\0\x10\0\0\0\x0A", 10), -20},
        {std::string("ID3\x03\0\0\0\0\x80\x01", 10), 0},
        {std::string("ID3\x03\xFF\0\0\0\0\x01", 10), 0},
        {std::string("ID3\x03\0\0\0\0\x02", 9), 0},
        {"TAG", 128},
        {"RIFF....WAVE", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueryId3Tag(U8(c.bytes), c.bytes.size()), c.length) << c.bytes;
    // Only an "ID3" header is a leading tag to remove or replace.
    EXPECT_EQ(LeadingId3v2Length(U8(std::string("TAG")), 3), 0u);
    // The same bytes as the first case above, so both functions must agree on 267.
    std::string header("ID3\x03\0\0\0\0\x02\x01", 10);
    EXPECT_EQ(LeadingId3v2Length(U8(header), header.size()), 267u);
}

TEST(ParseId3Tag, KeepsFramesBeforeABrokenOne) {
    // TPE1 claims 1000 bytes of data but only a few follow. Parsing ends there and still succeeds
    // with what came before.
    std::string frames =
        Frame23("TIT2", Text("One")) + "TPE1" + Be(1000, 4) + std::string(2, '\0') + Text("x");
    auto tag = ParseId3Tag(Tag(3, frames));
    ASSERT_TRUE(tag);
    ASSERT_EQ(tag->frames.size(), 1u);
    EXPECT_EQ(TextOf(*tag->frames[0]), U"One");
}

TEST(ParseId3Tag, RefusesBuffersShorterThanTheTag) {
    std::string tag = Tag(3, Frame23("TIT2", Text("One")));
    // One missing byte is enough to refuse the whole tag, unlike a frame that overruns inside a
    // complete tag.
    EXPECT_FALSE(ParseId3Tag(tag.substr(0, tag.size() - 1)));
    // All ten header bytes are present and the size is 0, so it is major version 1 that causes the
    // refusal.
    EXPECT_FALSE(ParseId3Tag(std::string("ID3\x01\0\0\0\0\0\0", 10)));
    // A 2.4 tag with a footer needs the footer's bytes too.
    std::string v4 = Tag(4, Frame24("TIT2", Text("One")), ID3_TAG_FOOTER);
    EXPECT_FALSE(ParseId3Tag(v4));
    // Ten zero bytes satisfy the parser, so the footer is only required to be present and its
    // content is not compared with the header.
    EXPECT_TRUE(ParseId3Tag(v4 + std::string(10, '\0')));
}

TEST(ParseId3Tag, StopsAtPadding) {
    auto tag = ParseId3Tag(Tag(3, Frame23("TIT2", Text("One")), 0, 100));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->frames.size(), 1u);
    // The frame takes 10 bytes of header, 1 of encoding and 3 of text. The padded size counts the
    // tag header and padding too: 10 + 14 + 100 = 124.
    EXPECT_EQ(tag->paddedSize, 10 + 14 + 100u);
}

// TDAT holds day then month, so "0605" becomes 05-06, and TIME holds hour then minute. Each part
// needs the one before it: a time without a date is ignored, and without a four-digit year there
// is no TDRC at all. The last case has its year in UTF-16 with a byte order mark, so the digits
// must be decoded before they are checked.
TEST(ParseId3Tag, OldDateFramesBecomeOneTimestamp) {
    struct Case {
        std::string frames;
        int major;
        const char32_t* date;  // null: no TDRC
    } cases[] = {
        {Frame23("TYER", Text("2003")) + Frame23("TDAT", Text("0605")) + Frame23("TIME", Text("1230")), 3,
         U"2003-05-06T12:30"},
        {Frame23("TYER", Text("2003")) + Frame23("TIME", Text("1230")), 3, U"2003"},
        {Frame23("TYER", Text("2003")) + Frame23("TDAT", Text("0605")), 3, U"2003-05-06"},
        {Frame23("TDAT", Text("0605")), 3, nullptr},
        {Frame23("TYER", Text("03")), 3, nullptr},
        {Frame22("TYE", Text("1999")) + Frame22("TDA", Text("3112")), 2, U"1999-12-31"},
        {Frame23("TYER", std::string("\x01\xFF\xFE"
                                     "2\0"
                                     "0\0"
                                     "0\0"
                                     "4\0",
                                     11)),
         3, U"2004"},
    };
    for (const auto& c : cases) {
        auto tag = ParseId3Tag(Tag(c.major, c.frames));
        ASSERT_TRUE(tag);
        // Stays null when no TDRC was made, which is what the cases with a null date expect.
        const Id3Frame* tdrc = nullptr;
        for (const auto& f : tag->frames)
            if (f->id == "TDRC")
                tdrc = f.get();
        if (!c.date) {
            EXPECT_FALSE(tdrc);
            continue;
        }
        ASSERT_TRUE(tdrc);
        EXPECT_EQ(TextOf(*tdrc), c.date);
        // The obsolete frames stay but are never written.
        tag->version = 0x0300;
        std::string out;
        RenderId3Tag(*tag, &out);
        auto back = ParseId3Tag(out);
        ASSERT_TRUE(back);
        // One frame means that TYER, TDAT and TIME were left out of the output while the TDRC
        // derived from them was written, even with the version set to 2.3.
        ASSERT_EQ(back->frames.size(), 1u);
        EXPECT_EQ(back->frames[0]->id, "TDRC");
    }
}

TEST(ParseId3Tag, TagUnsynchronisationOfOldVersions) {
    // Unsynchronisation puts a 00 after FF, so the five stored bytes o, 00, FF, 00, E0 stand for
    // the four bytes o, 00, FF, E0. The first 00 ends the owner string and must survive, as it
    // does not follow an FF.
    std::string unsynced = Frame23("PRIV", std::string("o\0\xFF\x00\xE0", 5));
    // Offset 4 is the size in a 2.3 frame header. The helper wrote 5, the stored length, so it is
    // replaced by 4. The parser must therefore undo the scheme over the whole tag before it reads
    // frame sizes.
    unsynced.replace(4, 4, Be(4, 4));  // the size counts the restored data
    auto tag = ParseId3Tag(Tag(3, unsynced, ID3_TAG_UNSYNCHRONISED));
    ASSERT_TRUE(tag);
    ASSERT_EQ(tag->frames.size(), 1u);
    EXPECT_EQ(tag->frames[0]->GetField(1)->GetBinary(), (std::vector<uint8_t>{0xFF, 0xE0}));
}

uint32_t Crc(const std::string& s) {
    return crc32(0, reinterpret_cast<const Bytef*>(s.data()), s.size());
}

// In version 3 the extended header's size leaves out its own four bytes: 2 of flags and 4 of
// padding size make 6, and a CRC makes 10. In version 4 the size includes itself: 4 + 1 flag count
// + 1 flag byte + 1 item length + 1 item byte make 8. The version 4 CRC item is five bytes, the
// top 4 bits first and the other 28 as a synchsafe number, so 4 + 3 + 5 = 12. In the overrun case,
// size 6 ends before the length byte of the flagged item.
TEST(ParseId3Tag, ExtendedHeaders) {
    std::string frames = Frame23("TIT2", Text("One"));
    struct Case {
        const char* name;
        std::string tag;
        bool ok;
    } cases[] = {
        {"v3 plain", Tag(3, Be(6, 4) + Be(0, 2) + Be(0, 4) + frames, ID3_TAG_EXTENDED_HEADER), true},
        {"v3 crc",
         Tag(3, Be(10, 4) + Be(0x8000, 2) + Be(0, 4) + Be(Crc(frames), 4) + frames, ID3_TAG_EXTENDED_HEADER),
         true},
        {"v3 bad crc",
         Tag(3, Be(10, 4) + Be(0x8000, 2) + Be(0, 4) + Be(Crc(frames) ^ 1, 4) + frames,
             ID3_TAG_EXTENDED_HEADER),
         false},
        {"v3 padding too big", Tag(3, Be(6, 4) + Be(0, 2) + Be(9999, 4) + frames, ID3_TAG_EXTENDED_HEADER),
         false},
        {"v3 size too big", Tag(3, Be(9999, 4) + frames, ID3_TAG_EXTENDED_HEADER), false},
        {"v2 refused", Tag(2, Frame22("TT2", Text("One")), ID3_TAG_EXTENDED_HEADER), false},
        {"v4 restrictions",
         Tag(4, Synchsafe(8) + "\x01\x10\x01\x05" + Frame24("TIT2", Text("One")), ID3_TAG_EXTENDED_HEADER),
         true},
        {"v4 crc",
         Tag(4,
             Synchsafe(12) + "\x01\x20\x05" +
                 std::string(1, static_cast<char>(Crc(Frame24("TIT2", Text("One"))) >> 28)) +
                 Synchsafe(Crc(Frame24("TIT2", Text("One")))) + Frame24("TIT2", Text("One")),
             ID3_TAG_EXTENDED_HEADER),
         true},
        {"v4 item overruns",
         Tag(4, Synchsafe(6) + "\x01\x10" + Frame24("TIT2", Text("One")), ID3_TAG_EXTENDED_HEADER), false},
        {"v4 no flag bytes",
         Tag(4, Synchsafe(6) + std::string("\0\0", 2) + Frame24("TIT2", Text("One")),
             ID3_TAG_EXTENDED_HEADER),
         false},
    };
    for (const auto& c : cases) {
        auto tag = ParseId3Tag(c.tag);
        EXPECT_EQ(static_cast<bool>(tag), c.ok) << c.name;
        // A tag that should have been refused is already reported above, so its frames are not
        // counted as well.
        if (tag && c.ok) {
            EXPECT_EQ(tag->frames.size(), 1u) << c.name;
        }
    }
}

TEST(RenderId3Tag, PadsToThePaddedSize) {
    Id3Tag tag;
    auto frame = NewId3Frame("TIT2");
    frame->fields[1].AddString(std::u32string(279, U'a'));
    tag.AttachFrame(std::move(frame));
    // A null output only measures. The frame is 10 + 1 + 279 = 290 bytes, and the default options
    // add a 10-byte footer.
    EXPECT_EQ(RenderId3Tag(tag, nullptr), 10 + 290 + 10u);  // with the footer of counting
    tag.options = 0;
    tag.SetPaddedSize(1024);
    std::string out;
    ASSERT_EQ(RenderId3Tag(tag, &out), 1024u);
    // The size field leaves out the header: 1024 - 10 = 1014 = 7 * 128 + 118, which is 07 76 in
    // seven-bit bytes.
    EXPECT_EQ(out.substr(0, 10), std::string("ID3\x03\0\0\0\0\x07\x76", 10));
    // The frame ends at 10 + 290 = 300, leaving 724 bytes of zero padding.
    EXPECT_EQ(out.substr(300), std::string(724, '\0'));
    auto back = ParseId3Tag(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frames.size(), 1u);
}

TEST(RenderId3Tag, NothingWhenNoFrameIsWritten) {
    Id3Tag tag;
    EXPECT_EQ(RenderId3Tag(tag, nullptr), 0u);
    // ZOBS has data here, so it is the frame id that keeps it from being written. A tag left with
    // no writable frame produces no bytes, not even a header.
    auto zobs = NewId3Frame("ZOBS");
    zobs->fields[1].SetBinary(reinterpret_cast<const uint8_t*>("x"), 1);
    tag.AttachFrame(std::move(zobs));
    std::string out;
    EXPECT_EQ(RenderId3Tag(tag, &out), 0u);
    EXPECT_TRUE(out.empty());
}

TEST(RenderId3Tag, WritesAFooterWhenAsked) {
    auto tag = ParseId3Tag(Tag(3, Frame23("TIT2", Text("One"))));
    std::string out;
    RenderId3Tag(*tag, &out);  // a parsed tag keeps the default options, footer included
    ASSERT_EQ(out.size(), 10 + 14 + 10u);
    EXPECT_EQ(out.substr(24, 3), "3DI");
    // After its own three letters the footer repeats the header's version, flags and size.
    EXPECT_EQ(out.substr(27), out.substr(3, 7));
}

TEST(Id3TagFrames, DetachKeepsTheOrderOfTheOthers) {
    Id3Tag tag;
    for (const char* id : {"TIT2", "TPE1", "TALB"})
        tag.AttachFrame(NewId3Frame(id));
    const Id3Frame* middle = tag.frames[1].get();
    EXPECT_TRUE(tag.DetachFrame(middle));
    // The frame is no longer in the list, so the same pointer must find nothing the second time.
    EXPECT_FALSE(tag.DetachFrame(middle));
    ASSERT_EQ(tag.frames.size(), 2u);
    EXPECT_EQ(tag.frames[1]->id, "TALB");
}

}  // namespace
