/*
 * Tests reading and writing of ID3v1, APEv2 and Lyrics3 tags at the end of in-memory streams. A
 * reader gets the audio start and an end passed by reference; on success it moves the end back to
 * where the tag begins, so tests chain readers on one end variable, outermost tag first. Refused
 * tags must leave that end alone, since saving relies on it. Writers work at the current stream
 * position, which is why each test seeks before writing.
 */
#include "playback/trailing_tags.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"
#include "playback/tests/scoped_code_page.h"
#include "playback/tests/tag_bytes.h"
#include "testing/test_stream.h"

using vireola::testing::Stream;

using namespace tagbytes;

namespace {

std::u16string U(const char* utf8) {
    return vireola::Utf8ToUtf16(utf8);
}

// Three frames, 1251 bytes. Most tests append tags to it, so its size is the end a reader should
// arrive at.
const std::string kAudio = MpegAudio(3);

TEST(ReadId3v1Tag, FieldsTrackAndGenre) {
    // The title fills all 30 bytes with no terminator, and its trailing spaces must be trimmed.
    // Track 200 shows that the byte is read as unsigned.
    Stream st(kAudio + Id3v1("Song" + std::string(26, ' '), "Band", 200, 17, "note"));
    ULONGLONG end = st.s->data.size();
    CTagProperties p;
    ASSERT_TRUE(ReadId3v1Tag(st.s, 0, end, &p));
    EXPECT_EQ(end, kAudio.size());
    EXPECT_EQ(p.Value("Title"), u"Song");
    EXPECT_EQ(p.Value("Artist"), u"Band");
    EXPECT_EQ(p.Value("Comment"), u"note");
    EXPECT_EQ(p.Value("Tracknumber"), u"200");
    EXPECT_EQ(p.Value("Genre"), u"Rock");
    // An empty field gives no property at all, rather than an empty one.
    EXPECT_FALSE(p.Find("Album"));
}

// Genre 200 lies past the list's last index, 147, and track -1 builds the layout without a track
// number; neither may give a property.
TEST(ReadId3v1Tag, GenreOutOfListAndMissingMagic) {
    Stream st(kAudio + Id3v1("Song", "", -1, 200));
    ULONGLONG end = st.s->data.size();
    CTagProperties p;
    ASSERT_TRUE(ReadId3v1Tag(st.s, 0, end, &p));
    EXPECT_FALSE(p.Find("Genre"));
    EXPECT_FALSE(p.Find("Tracknumber"));

    Stream none(kAudio);
    end = none.s->data.size();
    EXPECT_FALSE(ReadId3v1Tag(none.s, 0, end, &p));
    EXPECT_EQ(end, kAudio.size());
    // A block that would reach into the leading tag is not taken.
    Stream shortOne(Id3v1("x"));
    // The block is exactly 128 bytes, so a start of 1 leaves one byte too few.
    end = 128;
    EXPECT_FALSE(ReadId3v1Tag(shortOne.s, 1, end, nullptr));
}

TEST(WriteId3v1Tag, FieldsTrackAndGenreBytes) {
    // "3/12" keeps the number before the slash, and 260 keeps its low byte, 260 - 256 = 4. "x"
    // gives 0 but still takes the track layout, so the comment is cut to 28 bytes; only a missing
    // track leaves it 30. Genres match in any case, and an unknown or missing one becomes 255.
    struct Case {
        const char* track;
        const char* genre;
        uint8_t trackByte;
        uint8_t genreByte;
        size_t commentBytes;
    } cases[] = {
        {"3/12", "rOcK", 3, 17, 28},
        {"260", "Unknown Style", 4, 255, 28},
        {"x", "Synthpop", 0, 147, 28},
        {nullptr, nullptr, 0, 255, 30},
    };
    for (const auto& c : cases) {
        CTagProperties p;
        p.Set("Title", U("A title that is longer than thirty bytes"));
        p.Set("Comment", std::u16string(40, u'c'));
        if (c.track)
            p.Set("Tracknumber", U(c.track));
        if (c.genre)
            p.Set("Genre", U(c.genre));
        Stream st("audio");
        st.s->Seek(LARGE_INTEGER{.QuadPart = 5}, STREAM_SEEK_SET, nullptr);
        ASSERT_TRUE(WriteId3v1Tag(st.s, p));
        ASSERT_EQ(st.s->data.size(), 5 + 128u);
        // Offsets within the block: title at 3, comment at 97 (3 + 3 * 30 + 4), genre at 127.
        std::string block = st.s->data.substr(5);
        EXPECT_EQ(block.substr(3, 30), std::string("A title that is longer than th"));
        EXPECT_EQ(static_cast<uint8_t>(block[127]), c.genreByte);
        EXPECT_EQ(block.substr(97, c.commentBytes), std::string(c.commentBytes, 'c'));
        if (c.commentBytes == 28) {
            // The zero at 125 is what tells readers that 126 holds a track number and not comment
            // text.
            EXPECT_EQ(block[125], 0);
            EXPECT_EQ(static_cast<uint8_t>(block[126]), c.trackByte);
        }
    }
}

// Lyrics have no ID3v1 field, so no block is written. The call still succeeds and cuts the stream
// at the position, which removes the old tail.
TEST(WriteId3v1Tag, NothingToWriteOnlyCuts) {
    CTagProperties p;
    p.Set("Lyrics", u"only lyrics");
    Stream st("audio-and-old-tail");
    st.s->Seek(LARGE_INTEGER{.QuadPart = 5}, STREAM_SEEK_SET, nullptr);
    EXPECT_TRUE(WriteId3v1Tag(st.s, p));
    EXPECT_EQ(st.s->data, "audio");
}

TEST(ReadApeTag, SizesMoveTheAudioEnd) {
    // Header and footer around 68 bytes of items: size 100, the end moves back 132 bytes.
    std::string ape = Ape({{"Artist", std::string(68 - 8 - 7, 'a')}});
    ASSERT_EQ(ape.size(), 132u);
    Stream st(kAudio + ape);
    ULONGLONG end = st.s->data.size();
    CTagProperties p;
    ASSERT_TRUE(ReadApeTag(st.s, 0, end, &p));
    EXPECT_EQ(end, kAudio.size());

    // Without a header the end moves back by the size alone: a 16-byte item and the 32-byte
    // footer, 48 bytes.
    Stream noHeader(kAudio + Ape({{"Artist", "a"}}, 2000, false));
    end = noHeader.s->data.size();
    ASSERT_TRUE(ReadApeTag(noHeader.s, 0, end, nullptr));
    EXPECT_EQ(end, kAudio.size());
}

TEST(ReadApeTag, CorruptSizesAreRefusedNotApplied) {
    // A footer claiming more than lies between audio start and end would cut the audio on saving.
    std::string ape = Ape({{"Artist", "a"}});
    // 31 is less than the footer itself. The last size, 1351, exceeds the 1331 bytes of the whole
    // stream: 1251 of audio and an 80-byte tag.
    for (uint32_t size : {31u, 0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<uint32_t>(kAudio.size() + 100)}) {
        std::string bad = ape;
        // The size follows the 8-byte magic and 4-byte version in the 32-byte footer, so it starts
        // 20 bytes before the end.
        bad.replace(bad.size() - 20, 4, Le(size));
        Stream st(kAudio + bad);
        ULONGLONG end = st.s->data.size();
        CTagProperties p;
        EXPECT_FALSE(ReadApeTag(st.s, 0, end, &p)) << size;
        EXPECT_EQ(end, st.s->data.size());
        EXPECT_TRUE(p.empty());
    }
    // A size that still fits in the file is refused when the tag does not hold together: the header
    // it announces is not at its start, or (without a header) the items do not fill it exactly.
    for (bool header : {true, false}) {
        for (int grow : {-1, 1, 50}) {
            std::string bad = Ape({{"Artist", "a"}, {"Title", "t"}}, 2000, header);
            // The correct size leaves out the header, so grow is the error: the two items and
            // footer take 63 bytes, and 62, 64 and 113 are tried.
            uint32_t size = static_cast<uint32_t>(bad.size() - (header ? 32 : 0) + grow);
            bad.replace(bad.size() - 20, 4, Le(size));
            Stream st(kAudio + bad);
            ULONGLONG end = st.s->data.size();
            EXPECT_FALSE(ReadApeTag(st.s, 0, end, nullptr)) << header << grow;
            EXPECT_EQ(end, st.s->data.size());
        }
    }
    // The tag may not reach into the leading tag either.
    Stream st(std::string(40, 'x') + ape);
    ULONGLONG end = st.s->data.size();
    // The tag begins at 40: a start of 50 lies inside it, while a start of exactly 40 is allowed.
    EXPECT_FALSE(ReadApeTag(st.s, 50, end, nullptr));
    EXPECT_TRUE(ReadApeTag(st.s, 40, end, nullptr));
}

TEST(ReadId3v1Tag, TheTagOfAnApeHeaderIsNoId3v1Block) {
    // 131 bytes of APEv2 tag: its header's "TAG" lies exactly 128 bytes before the tag's end.
    std::string ape = Ape({{"Title", std::string(131 - 64 - 14, 't')}});
    ASSERT_EQ(ape.size(), 131u);
    Stream st(kAudio + ape + Lyrics3({{"LYR", "words"}}) + Id3v1("x"));
    ULONGLONG end = st.s->data.size();
    // Takes off both the Lyrics3 block and the ID3v1 block behind it, so the end now lies right
    // after the APEv2 tag, where the false "TAG" is 128 bytes back.
    ASSERT_TRUE(ReadLyrics3Tag(st.s, 0, end, nullptr));
    EXPECT_FALSE(ReadId3v1Tag(st.s, 0, end, nullptr));
    ASSERT_TRUE(ReadApeTag(st.s, 0, end, nullptr));
    EXPECT_EQ(end, kAudio.size());
}

TEST(ReadId3v1Tag, TagBytesInsideAnApeTagAreNoId3v1Block) {
    // An item value holding "TAG" exactly 128 bytes before the APEv2 tag's end.
    std::string value = "TAG" + std::string(128 - 3 - 32, 'v');
    std::string ape = Ape({{"Comment", value}});
    Stream st(kAudio + ape + Lyrics3({{"LYR", "words"}}) + Id3v1("x"));
    ULONGLONG end = st.s->data.size();
    ASSERT_TRUE(ReadLyrics3Tag(st.s, 0, end, nullptr));
    CTagProperties p;
    EXPECT_FALSE(ReadId3v1Tag(st.s, 0, end, &p));
    // The same p went to the refused ID3v1 read, so the whole item value here also shows that no
    // comment was left behind by it.
    ASSERT_TRUE(ReadApeTag(st.s, 0, end, &p));
    EXPECT_EQ(end, kAudio.size());
    EXPECT_EQ(p.Value("Comment"), vireola::Utf8ToUtf16(value));
}

TEST(ReadId3v1Tag, TagBytesBeforeALyrics3BlockAreNoId3v1Block) {
    // No ID3v1 block: a Lyrics3 block ends the stream, and "TAG" of the APEv2 tag before it (its
    // header's "APETAGEX", or item bytes) lies exactly 128 bytes before the end.
    const std::string lyrics = Lyrics3({{"LYR", "words"}});
    // The "TAG" in "APETAGEX" starts 3 bytes into the tag, so tag and lyrics together need 131
    // bytes: with 39 of lyrics, 92 for the tag.
    const size_t apeSize = 128 + 3 - lyrics.size();
    const std::string inHeader = Ape({{"Title", std::string(apeSize - 64 - 14, 't')}});
    const std::string inItem = Ape({{"Title", "TAG" + std::string(128 - 3 - lyrics.size() - 32, 't')}});
    for (const std::string& ape : {inHeader, inItem}) {
        Stream st(kAudio + ape + lyrics);
        // Proves the arithmetic above, as a false "TAG" in any other place would test nothing.
        ASSERT_EQ(st.s->data.substr(st.s->data.size() - 128, 3), "TAG");
        ULONGLONG end = st.s->data.size();
        CTagProperties p;
        EXPECT_FALSE(ReadId3v1Tag(st.s, 0, end, &p));
        ASSERT_TRUE(ReadLyrics3Tag(st.s, 0, end, &p));
        ASSERT_TRUE(ReadApeTag(st.s, 0, end, &p));
        EXPECT_EQ(end, kAudio.size());
        EXPECT_EQ(p.Value("Lyrics"), u"words");
        EXPECT_EQ(p.Value("Title").size(), ape == inHeader ? apeSize - 78 : 128 - lyrics.size() - 32);
    }
}

TEST(ReadApeTag, ItemKeysAndTextDecoding) {
    ScopedCodePage cp(1252);
    std::string artist = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";  // a Cyrillic name in UTF-8
    // Version 2000 text is read as UTF-8 even under code page 1252, while version 1000 text uses
    // the code page. TRACK and year are renamed, and replaygain names come out in lower case. A
    // ReplayGain value with a byte outside ASCII gives no property, text stops at a zero byte, and
    // the later of two equal keys counts.
    struct Case {
        std::vector<std::pair<std::string, std::string>> items;
        uint32_t version;
        const char* name;
        std::u16string value;  // empty: absent
    } cases[] = {
        {{{"Artist", artist}}, 2000, "Artist", U(artist.c_str())},
        {{{"Artist", "\xE9t\xE9"}}, 1000, "Artist", u"\u00e9t\u00e9"},
        {{{"TRACK", "7"}}, 2000, "Tracknumber", u"7"},
        {{{"year", "1999"}}, 2000, "Date", u"1999"},
        {{{"REPLAYGAIN_TRACK_GAIN", "-6.5 dB"}}, 2000, "replaygain_track_gain", u"-6.5 dB"},
        {{{"replaygain_track_gain", "-6.5 dB\xE9"}}, 2000, "replaygain_track_gain", u""},
        {{{"Title", std::string("cut\0here", 8)}}, 2000, "Title", u"cut"},
        {{{"Title", ""}}, 2000, "Title", u""},
        {{{"Title", "first"}, {"title", "second"}}, 2000, "Title", u"second"},
    };
    for (const auto& c : cases) {
        Stream st(kAudio + Ape(c.items, c.version));
        ULONGLONG end = st.s->data.size();
        CTagProperties p;
        ASSERT_TRUE(ReadApeTag(st.s, 0, end, &p));
        if (c.value.empty()) {
            EXPECT_FALSE(p.Find(c.name)) << c.name;
        } else {
            const TagProperty* prop = p.Find(c.name);
            ASSERT_TRUE(prop) << c.name;
            // Find ignores letter case, so the exact spelling of the stored name needs its own
            // comparison.
            EXPECT_EQ(prop->name, c.name);
            EXPECT_EQ(prop->value, c.value);
        }
    }
}

TEST(ReadApeTag, OversizedItemEndsTheItems) {
    // Built by hand, because ApeItem takes each length from its value. The Artist item claims
    // 0x1000001 bytes, one more than 16 MiB.
    std::string items =
        ApeItem("Title", "t") + Le(0x1000001) + Le(0) + "Artist" + '\0' + "a" + ApeItem("Album", "b");
    auto record = [&](uint32_t flags) {
        return "APETAGEX" + Le(2000) + Le(items.size() + 32) + Le(3) + Le(flags) + std::string(8, '\0');
    };
    Stream st(kAudio + record(0xA0000000u) + items + record(0x80000000u));
    ULONGLONG end = st.s->data.size();
    CTagProperties p;
    ASSERT_TRUE(ReadApeTag(st.s, 0, end, &p));
    // Title, read before the oversized item, is kept; Album after it is lost, since the next item
    // cannot be located. The tag as a whole still counts and the end moves past it.
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(p.Value("Title"), u"t");
    EXPECT_EQ(end, kAudio.size());
}

// Known names are written with APEv2 spellings (Track, Year, Artist) whatever case they were set
// in, while an unknown one such as MOOD stays as it is.
TEST(WriteApeTag, KeySpellingsAndRoundTrip) {
    CTagProperties p;
    p.Set("tracknumber", u"5");
    p.Set("date", u"2001");
    p.Set("ARTIST", U("\xE4\xB8\xAD"));
    p.Set("MOOD", u"calm");
    p.Set("Empty", u"");
    Stream st("audio");
    st.s->Seek(LARGE_INTEGER{.QuadPart = 5}, STREAM_SEEK_SET, nullptr);
    ASSERT_TRUE(WriteApeTag(st.s, p));
    const std::string& d = st.s->data;
    // The literal is split because "\05" would be read as one octal escape. The length 7 keeps the
    // zero between key and value.
    EXPECT_NE(d.find(std::string("Track\0"
                                 "5",
                                 7)),
              std::string::npos);
    EXPECT_NE(d.find(std::string("Year\0"
                                 "2001",
                                 9)),
              std::string::npos);
    EXPECT_NE(d.find(std::string("Artist\0", 7)), std::string::npos);
    EXPECT_EQ(d.compare(5, 8, "APETAGEX"), 0);

    ULONGLONG end = d.size();
    CTagProperties back;
    // The audio start is the tag's own start, so this also covers a tag that fills all the room it
    // may use.
    ASSERT_TRUE(ReadApeTag(st.s, 5, end, &back));
    EXPECT_EQ(end, 5u);
    // Five properties were set, but the empty one is not written.
    EXPECT_EQ(back.size(), 4u);
    EXPECT_EQ(back.Value("Tracknumber"), u"5");
    EXPECT_EQ(back.Value("Artist"), U("\xE4\xB8\xAD"));
    EXPECT_EQ(back.Value("MOOD"), u"calm");
}

TEST(ReadLyrics3Tag, BeforeAnId3v1Block) {
    std::string lyrics = Lyrics3({{"IND", "110"},
                                  {"LYR", "la la\r\nla"},
                                  {"ETT", "Song with a really long title!!"},
                                  {"EAR", "Other artist"},
                                  {"INF", "info"}});
    std::string id3v1 = Id3v1("Song with a really long title!", "Band");
    Stream st(kAudio + lyrics + id3v1);
    ULONGLONG end = st.s->data.size();
    CTagProperties p;
    ASSERT_TRUE(ReadLyrics3Tag(st.s, 0, end, &p));
    EXPECT_EQ(end, kAudio.size());
    // The same end by the block's own numbers: the stored size is the block without its last 15
    // bytes (6 digits and "LYRICS200"), and 143 adds these to the 128 of the ID3v1 block.
    EXPECT_EQ(end, st.s->data.size() - (lyrics.size() - 15) - 143);
    EXPECT_EQ(p.Value("Lyrics"), u"la la\r\nla");
    // The ID3v1 comment is empty, so INF supplies it.
    EXPECT_EQ(p.Value("Comment"), u"info");
    EXPECT_EQ(p.Value("Artist"), u"Band");  // EAR differs from the ID3v1 artist
    // The long title is kept: the ID3v1 title is only its first 30 bytes.
    EXPECT_EQ(p.Value("Title"), u"Song with a really long title!!");
}

TEST(ReadLyrics3Tag, LongFieldsWinOverTheirId3v1Prefix) {
    const std::string longInfo = "A comment longer than thirty bytes, read whole";
    // A Lyrics3 field replaces the ID3v1 text only when that text is its cut beginning. "Another
    // comment" does not begin longInfo, so it stays.
    struct Case {
        std::string id3v1Comment;
        std::u16string comment;
    } cases[] = {
        {longInfo.substr(0, 30), U(longInfo.c_str())},
        {"Another comment", u"Another comment"},
    };
    for (const auto& c : cases) {
        std::string lyrics = Lyrics3({{"ETT", "A title of more than thirty bytes"},
                                      {"EAL", "An album of more than thirty bytes"},
                                      {"INF", longInfo}});
        std::string id3v1 = Id3v1("A title of more than thirty bytes", "", -1, 255, c.id3v1Comment);
        // Id3v1 leaves the album empty, so its field is filled in at offset 63, after the magic,
        // title and artist; the text is the first 30 bytes of the EAL field.
        id3v1.replace(63, 30, "An album of more than thirty b");
        Stream st(kAudio + lyrics + id3v1);
        ULONGLONG end = st.s->data.size();
        CTagProperties p;
        ASSERT_TRUE(ReadLyrics3Tag(st.s, 0, end, &p));
        EXPECT_EQ(p.Value("Title"), u"A title of more than thirty bytes");
        EXPECT_EQ(p.Value("Album"), u"An album of more than thirty bytes");
        EXPECT_EQ(p.Value("Comment"), c.comment);
    }
}

TEST(ReadLyrics3Tag, AtTheVeryEnd) {
    std::string lyrics = Lyrics3({{"LYR", "words"}, {"ETT", "ignored"}});
    Stream st(kAudio + lyrics);
    ULONGLONG end = st.s->data.size();
    CTagProperties p;
    ASSERT_TRUE(ReadLyrics3Tag(st.s, 0, end, &p));
    EXPECT_EQ(end, kAudio.size());
    // With no ID3v1 block behind, ETT gives no title, and the lyrics are the only property.
    EXPECT_EQ(p.size(), 1u);
    EXPECT_EQ(p.Value("Lyrics"), u"words");
}

TEST(ReadLyrics3Tag, BadSizesAreRefused) {
    std::string good = Lyrics3({{"LYR", "words"}});
    auto withSize = [&](const std::string& digits) {
        std::string b = good;
        // The six size digits start 15 bytes before the end, ahead of the 9-byte "LYRICS200".
        b.replace(b.size() - 15, 6, digits);
        return b;
    };
    // The right size is 24. '-' and ':' are no digits, ':' being the character just after '9';
    // 999999 exceeds the stream, and 5 leads to a place where no "LYRICSBEGIN" stands.
    for (const std::string& block :
         {withSize("00-001"), withSize("0000:0"), withSize("999999"), withSize("000005")}) {
        Stream st(kAudio + block);
        ULONGLONG end = st.s->data.size();
        CTagProperties p;
        EXPECT_FALSE(ReadLyrics3Tag(st.s, 0, end, &p)) << block.substr(block.size() - 15);
        EXPECT_EQ(end, st.s->data.size());
        EXPECT_TRUE(p.empty());
    }
    // A field length with a non-digit, or a field header cut by the block's end.
    std::string badField = Lyrics3({{"LYR", "words"}});
    // Offset 14 is the first length digit, after "LYRICSBEGIN" and the id.
    badField.replace(14, 1, "x");
    // The stored 16 is correct, so only the field header is at fault: 5 of its 8 bytes are there.
    std::string cutHeader = "LYRICSBEGINLYR00";
    cutHeader += "000016LYRICS200";
    // A field header cut by the block's end, after readable fields: not found, and no properties.
    std::string cutAfterFields = "LYRICSBEGINLYR00005wordsINF00";
    cutAfterFields += "000029LYRICS200";
    for (const std::string& block : {badField, cutHeader, cutAfterFields}) {
        Stream st(kAudio + block);
        ULONGLONG end = st.s->data.size();
        CTagProperties p;
        EXPECT_FALSE(ReadLyrics3Tag(st.s, 0, end, &p));
        EXPECT_TRUE(p.empty());
    }
}

TEST(WriteLyrics3Tag, BlockFormAndLimit) {
    Stream st("audio");
    st.s->Seek(LARGE_INTEGER{.QuadPart = 5}, STREAM_SEEK_SET, nullptr);
    ASSERT_TRUE(WriteLyrics3Tag(st.s, u"la\r\nla"));
    // The size is 11 for "LYRICSBEGIN", 11 for the IND field and 14 for LYR, 36 in all.
    EXPECT_EQ(st.s->data, "audioLYRICSBEGININD00003110LYR00006la\r\nla000036LYRICS200");

    Stream round(kAudio);
    round.s->Seek(LARGE_INTEGER{.QuadPart = static_cast<LONGLONG>(kAudio.size())}, STREAM_SEEK_SET, nullptr);
    ASSERT_TRUE(WriteLyrics3Tag(round.s, u"la\r\nla"));
    ULONGLONG end = round.s->data.size();
    CTagProperties p;
    ASSERT_TRUE(ReadLyrics3Tag(round.s, 0, end, &p));
    EXPECT_EQ(end, kAudio.size());
    EXPECT_EQ(p.Value("Lyrics"), u"la\r\nla");

    Stream big("audio");
    big.s->Seek(LARGE_INTEGER{.QuadPart = 5}, STREAM_SEEK_SET, nullptr);
    // A field length has five digits, so 99999 bytes is the most that fits; one more is refused
    // with the stream untouched.
    EXPECT_FALSE(WriteLyrics3Tag(big.s, std::u16string(100000, u'a')));
    EXPECT_EQ(big.s->data, "audio");
    EXPECT_TRUE(WriteLyrics3Tag(big.s, std::u16string(99999, u'a')));
}

TEST(TrailingTagsText, GbkUnderCodePage936) {
    ScopedCodePage cp(936);
    const std::string gbk = "\xD6\xD0\xCE\xC4";  // the two characters U+4E2D U+6587
    const std::u16string wide = u"\u4e2d\u6587";
    // Version 1000 makes the APEv2 text follow the code page, as the other two tags do.
    Stream st(kAudio + Ape({{"Artist", gbk}}, 1000) + Lyrics3({{"LYR", gbk}}) + Id3v1(gbk));
    ULONGLONG end = st.s->data.size();
    CTagProperties p;
    // The title comes from this call, which reads the ID3v1 block behind the lyrics too;
    // ReadId3v1Tag is not called here.
    ASSERT_TRUE(ReadLyrics3Tag(st.s, 0, end, &p));
    ASSERT_TRUE(ReadApeTag(st.s, 0, end, &p));
    EXPECT_EQ(end, kAudio.size());
    EXPECT_EQ(p.Value("Artist"), wide);
    EXPECT_EQ(p.Value("Lyrics"), wide);
    EXPECT_EQ(p.Value("Title"), wide);

    // Written back into ID3v1 and Lyrics3 as GBK bytes, cut byte-wise at the field's end.
    CTagProperties out;
    // 16 characters take 32 bytes in GBK, so the 30-byte field holds 15 of them.
    out.Set("Title", std::u16string(16, u'\u4e2d'));
    Stream w(kAudio);
    w.s->Seek(LARGE_INTEGER{.QuadPart = static_cast<LONGLONG>(kAudio.size())}, STREAM_SEEK_SET, nullptr);
    ASSERT_TRUE(WriteLyrics3Tag(w.s, wide));
    // Puts the ID3v1 block behind the Lyrics3 block, where it belongs as the last 128 bytes.
    w.s->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, nullptr);
    ASSERT_TRUE(WriteId3v1Tag(w.s, out));
    std::string block = w.s->data.substr(w.s->data.size() - 128);
    std::string expected;
    for (int i = 0; i < 15; ++i)
        expected += "\xD6\xD0";
    EXPECT_EQ(block.substr(3, 30), expected);
    // The field length counts encoded bytes, 4, not the 2 characters.
    EXPECT_NE(w.s->data.find("LYR00004" + gbk), std::string::npos);
}

// Unusual spellings such as "Psychadelic" and "Bebob" are expected letter for letter, so
// correcting them in the list would fail here. Index 147 is the last; 148 gives null.
TEST(GenreNames, IndexAndName) {
    EXPECT_STREQ(GenreName(0), "Blues");
    EXPECT_STREQ(GenreName(67), "Psychadelic");
    EXPECT_STREQ(GenreName(85), "Bebob");
    EXPECT_STREQ(GenreName(100), "Humour");
    EXPECT_STREQ(GenreName(132), "BritPop");
    EXPECT_STREQ(GenreName(146), "Jpop");
    EXPECT_STREQ(GenreName(147), "Synthpop");
    EXPECT_EQ(GenreName(148), nullptr);
    // Lookup ignores letter case, and a name not in the list gives 255, the byte WriteId3v1Tag
    // stores for no genre.
    EXPECT_EQ(GenreIndex(u"jPOP"), 146);
    EXPECT_EQ(GenreIndex(u""), 255);
}

}  // namespace
