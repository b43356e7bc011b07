#include "platform/base/utf.h"

#include <gtest/gtest.h>

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

TEST(Utf, RoundTripsAllPlanes) {
    const std::u16string text = u"a\u00e9\u4e2d\U0001F3B5z";
    EXPECT_EQ(Utf16ToUtf8(text), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xB5z");
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                    // truncated at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE4\xB8x", u"\uFFFDx"},                // broken in the middle
        {"ab\xFF"
         "cd\xC3\xA9",
         u"ab\uFFFDcd\u00e9"},  // between runs of plain text
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    bool invalid = false;
    EXPECT_EQ(Utf16ToUtf8(u"ab" + std::u16string(1, char16_t(0xDC00)) + u"cd", &invalid),
              "ab\xEF\xBF\xBD"
              "cd");
    EXPECT_TRUE(invalid);
    EXPECT_EQ(Utf16ToUtf8(static_cast<LPCWSTR>(nullptr)), "");
}

// Any file name survives the trip through UTF-16: bytes that are not UTF-8 travel as lone surrogates.
TEST(Utf, PathsCarryEveryByteOfANameThroughUtf16) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"/music/caf\xC3\xA9.mp3", u"/music/caf\u00e9.mp3"},            // UTF-8 as it is
        {"/music/caf\xE9.mp3", u"/music/caf\xDCE9.mp3"},                // Latin-1
        {"/m/\xE4\xB8x", u"/m/\xDCE4\xDCB8x"},                          // broken in the middle
        {"/m/\xED\xA0\x80", u"/m/\xDCED\xDCA0\xDC80"},                  // an encoded surrogate
        {"/m/\xC0\xAF\xFF", u"/m/\xDCC0\xDCAF\xDCFF"},                  // overlong, never a byte
        {"/m/\xF0\x9F\x8E\xB5 \xEF\xBF\xBD", u"/m/\U0001F3B5 \uFFFD"},  // a real U+FFFD stays one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vireola::PathFromBytes(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(vireola::PathToBytes(c.wide), c.bytes) << c.bytes;
    }
    // Surrogates that no byte makes are not bytes.
    EXPECT_EQ(vireola::PathToBytes(std::u16string(1, char16_t(0xDC10))), "\xEF\xBF\xBD");
    EXPECT_EQ(vireola::PathToBytes(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // A real surrogate pair is one character, not two escaped bytes.
    EXPECT_EQ(vireola::PathToBytes(u"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
}
