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
