/*
 * Checks that a single tag field reads its value from raw bytes and writes it back, for the text,
 * list, number, language, date, frame-identifier and binary kinds. Parse takes bytes off the front
 * of a string_view and returns 0 or -1; Render appends to a string, or just counts when given
 * null. The encoding byte is passed alongside, because an encoded text does not hold it itself.
 * Two tables drive most of the checks, and the remaining tests cover lists, setters and binary
 * data.
 */
#include "playback/id3_field.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so that values such as 0xE9 and embedded zeros can be listed plainly; a string
// literal would need escapes and an explicit length.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

// One row of the parse table. When ok is false, text and left are not checked. Number kinds put
// the expected value in text as a single character, so U"A" stands for 0x41.
struct ParseCase {
    const char* name;
    Id3FieldKind kind;
    uint8_t encoding;
    std::string data;
    bool ok;
    std::u32string text;  // expected text (encoded kinds) or number as text
    size_t left;          // bytes left after the field
};

// gtest finds this overload by the argument's type and prints the case name instead of a dump of
// the object's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FieldParse, ReadsValueAndConsumesItsBytes) {
    const ParseCase& c = GetParam();
    Id3Field field(c.kind);
    // Parse moves this view forward, so its size afterwards is the number of bytes the field left
    // for the next one. The bytes belong to the parameter, which outlives the field.
    std::string_view data = c.data;
    uint8_t encoding = c.encoding;
    ASSERT_EQ(field.Parse(data, encoding), c.ok ? 0 : -1);
    if (!c.ok)
        return;
    EXPECT_EQ(data.size(), c.left);
    switch (c.kind) {
        case Id3FieldKind::EncodedText:
            EXPECT_EQ(field.GetString(), c.text);
            break;
        case Id3FieldKind::Latin1Text:
            EXPECT_EQ(Latin1ToUcs4(field.GetLatin1()), c.text);
            break;
        // These three kinds hold short plain text and share one getter.
        case Id3FieldKind::LanguageCode:
        case Id3FieldKind::DateText:
        case Id3FieldKind::FrameId:
            EXPECT_EQ(Latin1ToUcs4(field.GetLanguage()), c.text);
            break;
        default:
            EXPECT_EQ(std::u32string(1, field.GetNumber()), c.text);
    }
}

// A terminating zero is consumed with the text: "ab\0cd" gives "ab" and leaves 2 bytes. Encoding 1
// without a mark is read as little-endian, while encoding 2 is big-endian. D83D DE00 is a
// surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Malformed units are skipped without
// failing the field, and an odd last byte is consumed but dropped. UTF-16 with fewer than two
// bytes does fail, and so do an unknown encoding and a fixed-size kind that runs short.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FieldParse,
    testing::Values(
        ParseCase{"Latin1StopsAtZero", Id3FieldKind::Latin1Text, 0, std::string("ab\0cd", 5), true, U"ab", 2},
        ParseCase{"Latin1ToEnd", Id3FieldKind::Latin1Text, 0, "abc", true, U"abc", 0},
        ParseCase{"Iso88591HighBytes", Id3FieldKind::EncodedText, 0, Bytes({0xE9, 0}), true, U"\u00e9", 0},
        ParseCase{"Utf16Unmarked", Id3FieldKind::EncodedText, 1, Bytes({0x41, 0, 0x42, 0}), true, U"AB", 0},
        ParseCase{"Utf16BigEndianMark", Id3FieldKind::EncodedText, 1, Bytes({0xFE, 0xFF, 0, 0x41, 0, 0, 7}),
                  true, U"A", 1},
        ParseCase{"Utf16LittleEndianMark", Id3FieldKind::EncodedText, 1, Bytes({0xFF, 0xFE, 0x2D, 0x4E}),
                  true, U"\u4e2d", 0},
        ParseCase{"Utf16SurrogatePair", Id3FieldKind::EncodedText, 2, Bytes({0xD8, 0x3D, 0xDE, 0x00}), true,
                  U"\U0001F600", 0},
        ParseCase{"Utf16LoneSurrogateSkipped", Id3FieldKind::EncodedText, 2, Bytes({0xD8, 0x3D, 0, 0x41}),
                  true, U"A", 0},
        ParseCase{"Utf16OddLastByteDropped", Id3FieldKind::EncodedText, 2, Bytes({0, 0x41, 0x42}), true, U"A",
                  0},
        ParseCase{"Utf16NeedsTwoBytes", Id3FieldKind::EncodedText, 1, Bytes({0x41}), false, U"", 0},
        ParseCase{"Utf16BeNeedsTwoBytes", Id3FieldKind::EncodedText, 2, "", false, U"", 0},
        ParseCase{"Utf8OverlongZeroSkipped", Id3FieldKind::EncodedText, 3, Bytes({0x41, 0xC0, 0x80, 0x42}),
                  true, U"AB", 0},
        ParseCase{"Utf8InvalidLeadSkipped", Id3FieldKind::EncodedText, 3, Bytes({0xFF, 0xE4, 0xB8, 0xAD, 0}),
                  true, U"\u4e2d", 0},
        ParseCase{"Utf8TruncatedSequenceSkipped", Id3FieldKind::EncodedText, 3, Bytes({0x41, 0xE4, 0xB8}),
                  true, U"A", 0},
        ParseCase{"NewlineKept", Id3FieldKind::EncodedText, 3, "a\nb", true, U"a\nb", 0},
        ParseCase{"UnknownEncodingFails", Id3FieldKind::EncodedText, 4, "abc", false, U"", 0},
        ParseCase{"Language", Id3FieldKind::LanguageCode, 0, "engX", true, U"eng", 1},
        ParseCase{"LanguageShort", Id3FieldKind::LanguageCode, 0, "en", false, U"", 0},
        ParseCase{"Date", Id3FieldKind::DateText, 0, "20030506", true, U"20030506", 0},
        ParseCase{"DateShort", Id3FieldKind::DateText, 0, "2003050", false, U"", 0},
        ParseCase{"UInt24BigEndian", Id3FieldKind::UInt24, 0, Bytes({0, 0, 0x41, 9}), true, U"A", 1},
        ParseCase{"UInt32Short", Id3FieldKind::UInt32, 0, Bytes({1, 2, 3}), false, U"", 0},
        ParseCase{"EncodingByte", Id3FieldKind::TextEncoding, 0, Bytes({3}), true, U"\3", 0},
        ParseCase{"EncodingMissing", Id3FieldKind::TextEncoding, 0, "", false, U"", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the render table: the text, whether a terminator is asked for, and the exact bytes
// expected, including any byte-order mark.
struct RenderCase {
    const char* name;
    uint8_t encoding;
    std::u32string text;
    bool terminate;
    std::string bytes;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << c.name;
}

class TextRender : public testing::TestWithParam<RenderCase> {};

TEST_P(TextRender, WritesEncodingBytes) {
    const RenderCase& c = GetParam();
    Id3Field field(Id3FieldKind::EncodedText);
    field.SetString(c.text);
    std::string out;
    uint8_t encoding = c.encoding;
    // The return value is the number of bytes written, so it must match both the string and the
    // counting call below; code that computes sizes before writing depends on that.
    EXPECT_EQ(field.Render(&out, encoding, c.terminate), c.bytes.size());
    EXPECT_EQ(out, c.bytes);
    // Counting gives the same length as writing.
    EXPECT_EQ(field.Render(nullptr, encoding, c.terminate), c.bytes.size());
}

// Encoding 1 writes a little-endian mark first; encoding 2 writes none. Characters an encoding
// cannot hold become U+00B7, which is B7 in Latin-1, 00 B7 in UTF-16 and C2 B7 in UTF-8. UTF-8
// here goes up to six bytes, so 0x7FFFFFFF is still written and 0x80000000 is replaced. An empty
// big-endian text becomes two zero bytes, because the reader refuses fewer than two.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TextRender,
    testing::Values(
        RenderCase{"Utf16", 1, U"\u00e9", false, Bytes({0xFF, 0xFE, 0xE9, 0})},
        RenderCase{"Utf16Terminated", 1, U"A", true, Bytes({0xFF, 0xFE, 0x41, 0, 0, 0})},
        RenderCase{"Utf16BigEndian", 2, U"\u00e9", false, Bytes({0, 0xE9})},
        RenderCase{"Utf16BigEndianEmptyStaysReadable", 2, U"", false, Bytes({0, 0})},
        RenderCase{"Utf16Supplementary", 2, U"\U0001F600", false, Bytes({0xD8, 0x3D, 0xDE, 0x00})},
        RenderCase{"Utf16BeyondUnicode", 2, std::u32string(1, 0x110000), false, Bytes({0, 0xB7})},
        RenderCase{"Latin1", 0, U"\u00e9", false, Bytes({0xE9})},
        RenderCase{"Latin1Unrepresentable", 0, U"\u4e2d", true, Bytes({0xB7, 0})},
        RenderCase{"Utf8", 3, U"\u4e2d", true, Bytes({0xE4, 0xB8, 0xAD, 0})},
        RenderCase{"Utf8SixBytes", 3, std::u32string(1, 0x7FFFFFFF), false,
                   Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
        RenderCase{"Utf8BeyondRange", 3, std::u32string(1, 0x80000000u), false, Bytes({0xC2, 0xB7})},
        RenderCase{"NewlineKept", 0, U"a\nb", false, "a\nb"},
        RenderCase{"UnknownEncodingWritesNothing", 5, U"abc", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Separators between the texts are written either way; the flag decides only whether the last text
// gets a zero too.
TEST(Id3FieldList, LastTextFollowsTheFieldsTermination) {
    Id3Field list(Id3FieldKind::EncodedTextList);
    list.SetStrings({U"a", U"b"});
    std::string out;
    uint8_t encoding = 0;
    list.Render(&out, encoding, false);
    EXPECT_EQ(out, std::string("a\0b", 3));
    // Render appends, so the string is emptied before the next comparison.
    out.clear();
    list.Render(&out, encoding, true);
    EXPECT_EQ(out, std::string("a\0b\0", 4));

    // In UTF-16 every text carries its own mark.
    out.clear();
    encoding = 1;
    list.Render(&out, encoding, false);
    // The first text is mark, 'a' and a two-byte zero; the second is a new mark and 'b' with no
    // terminator.
    EXPECT_EQ(out, Bytes({0xFF, 0xFE, 'a', 0, 0, 0, 0xFF, 0xFE, 'b', 0}));

    // Read back: the texts one after another until the data end.
    Id3Field back(Id3FieldKind::EncodedTextList);
    // The view points into out, which must stay unchanged until the parse is done.
    std::string_view data = out;
    ASSERT_EQ(back.Parse(data, encoding), 0);
    std::u32string t;
    ASSERT_EQ(back.GetStringCount(), 2u);
    EXPECT_TRUE(back.GetStringAt(1, &t));
    EXPECT_EQ(t, U"b");
    EXPECT_FALSE(back.GetStringAt(2, &t));
}

// Parsing splits at the zero, and rendering the two entries without a final terminator gives back
// the same three bytes.
TEST(Id3FieldList, Latin1ListTerminatesAllButTheLast) {
    Id3Field list(Id3FieldKind::Latin1TextList);
    std::string_view data("x\0y", 3);
    uint8_t encoding = 0;
    ASSERT_EQ(list.Parse(data, encoding), 0);
    ASSERT_EQ(list.GetLatin1List().size(), 2u);
    std::string out;
    list.Render(&out, encoding, false);
    EXPECT_EQ(out, std::string("x\0y", 3));
}

// Setters return -1 for a field of another kind and for a value that does not fit: a two-letter
// language, a lower-case letter in a frame identifier, or encoding 4 when 3 is the highest. A
// getter of another kind yields an empty text. New language and identifier fields start out filled
// with X.
TEST(Id3FieldSetters, RefuseOtherKindsAndBadValues) {
    Id3Field text(Id3FieldKind::EncodedText);
    EXPECT_EQ(text.SetLatin1("x"), -1);
    EXPECT_EQ(text.SetFullString(U"x"), -1);
    EXPECT_EQ(text.GetFullString(), U"");

    Id3Field language(Id3FieldKind::LanguageCode);
    EXPECT_EQ(language.GetLanguage(), "XXX");
    EXPECT_EQ(language.SetLanguage("en"), -1);
    EXPECT_EQ(language.SetLanguage("chi"), 0);
    EXPECT_EQ(language.GetLanguage(), "chi");

    Id3Field id(Id3FieldKind::FrameId);
    EXPECT_EQ(id.GetLanguage(), "XXXX");
    EXPECT_EQ(id.SetFrameId("TiT2"), -1);
    EXPECT_EQ(id.SetFrameId("TIT2"), 0);

    Id3Field encoding(Id3FieldKind::TextEncoding);
    EXPECT_EQ(encoding.SetNumber(4), -1);
    EXPECT_EQ(encoding.SetNumber(3), 0);
}

TEST(Id3FieldBinary, TakesAllRemainingBytesAlsoNone) {
    Id3Field bin(Id3FieldKind::BinaryData);
    std::string_view data("\1\2\3", 3);
    uint8_t encoding = 0;
    ASSERT_EQ(bin.Parse(data, encoding), 0);
    EXPECT_EQ(bin.GetBinary().size(), 3u);
    EXPECT_TRUE(data.empty());
    // The view is empty by now. Parsing still succeeds, and the three bytes held from before must
    // be replaced by none, not kept.
    ASSERT_EQ(bin.Parse(data, encoding), 0);
    EXPECT_TRUE(bin.GetBinary().empty());
}

}  // namespace
