/*
 * Checks the bounded copy, append and length functions, whose limits count the terminator. The Cch
 * forms measure in characters and the Cb forms in bytes. One four-unit buffer is reused, so an
 * append depends on the text left by the call before it.
 */
#include "platform/base/strsafe.h"

#include <gtest/gtest.h>

#include <string>

TEST(StrSafe, CopyAndCatTruncateAndTerminate) {
    WCHAR buf[4];
    EXPECT_EQ(StringCchCopyW(buf, 4, u"abc"), S_OK);
    EXPECT_EQ(std::u16string(buf), u"abc");
    // Truncation is reported, yet the three units that fit are kept and terminated.
    EXPECT_EQ(StringCchCopyW(buf, 4, u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(StringCchCopyNW(buf, 4, u"abcdef", 2), S_OK);
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(StringCchCatW(buf, 4, u"c"), S_OK);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(StringCchCopyW(buf, 4, u"a"), S_OK);
    EXPECT_EQ(StringCchCatW(buf, 4, u"bcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(StringCbCopyW(buf, sizeof buf, u"xyzw"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buf), u"xyz");
    EXPECT_EQ(StringCchCopyW(buf, 4, nullptr), S_OK);
    EXPECT_EQ(buf[0], 0);

    // Append must find the terminator within the limit; with none in two units it refuses and
    // writes nothing.
    WCHAR untouched[2] = {u'#', u'#'};
    EXPECT_EQ(StringCchCopyW(untouched, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchCatW(untouched, 2, u"a"), STRSAFE_E_INVALID_PARAMETER);  // not terminated
    EXPECT_EQ(untouched[0], u'#');
}

TEST(StrSafe, LengthNeedsATerminatorWithinTheLimit) {
    size_t n = 99;
    EXPECT_EQ(StringCchLengthW(u"abc", 4, &n), S_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(StringCchLengthW(u"abc", 3, &n), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(StringCchLengthW(nullptr, 3, &n), STRSAFE_E_INVALID_PARAMETER);
    // Eight bytes just hold three 2-byte units and the terminator; the length of 6 leaves the
    // terminator out.
    EXPECT_EQ(StringCbLengthW(u"abc", 8, &n), S_OK);
    EXPECT_EQ(n, 6u);
}
