/*
 * Checks printf-style formatting into UTF-16 under Windows rules. FormatW returns the text as a
 * string, so it serves for the conversions themselves; the buffer functions are then compared by
 * what they do when the text does not fit: cut or empty the buffer, terminate it or not, and which
 * value they return. FormatMatches is checked last, as a comparison of two formats by the
 * arguments they would read.
 */
#include "platform/base/format.h"

#include <gtest/gtest.h>

#include "platform/base/tests/shown_text.h"

#include <climits>
#include <cstdint>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"

using vireola::FormatMatches;
using vireola::FormatW;

// The stringized arguments name the failing format, which the two compared texts alone would not
// show.
#define EXPECT_FORMAT(expected, ...) EXPECT_EQ(FormatW(__VA_ARGS__), std::u16string(expected)) << #__VA_ARGS__

TEST(Format, TextConversionsFollowWideSemantics) {
    EXPECT_FORMAT(u"wide \u4e2d", u"%s", u"wide \u4e2d");
    EXPECT_FORMAT(u"narrow", u"%S", "narrow");
    // A length prefix overrides the letter: l and w read wide text and h narrow, so %lS takes a
    // wide argument although a plain %S takes a narrow one.
    EXPECT_FORMAT(u"a|b|c|d", u"%ls|%hs|%ws|%lS", u"a", "b", u"c", u"d");
    EXPECT_FORMAT(u"[   ab][ab   ][ab]", u"[%5s][%-5s][%.2s]", u"ab", u"ab", u"abcdef");
    // Width and precision come from the arguments, in that order: "xyz" is cut to 2 characters,
    // then padded to 4.
    EXPECT_FORMAT(u"[  xy]", u"[%*.*S]", 4, 2, "xyz");
    EXPECT_FORMAT(u"(null) (null)", u"%s %S", static_cast<LPCWSTR>(nullptr),
                  static_cast<const char*>(nullptr));
    EXPECT_FORMAT(u"Z z \u4e2d", u"%c %C %c", u'Z', 'z', u'\u4e2d');
    EXPECT_FORMAT(u"\U0001F3B5", u"%s", u"\U0001F3B5");
    EXPECT_FORMAT(u"100% done", u"100%% done");
    // A precision stops reading: the text need not be terminated.
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_FORMAT(u"ab", u"%.2s", unterminated);
}

TEST(Format, Integers) {
    EXPECT_FORMAT(u"-42 05 123 +5  5", u"%d %02d %02d %+d % d", -42, 5, 123, 5, 5);
    // Zero padding goes after the sign. A precision sets the least number of digits, so 7 becomes
    // 007, and a 0 with precision 0 prints nothing.
    EXPECT_FORMAT(u"[  -42][-42  ][-0042][007][]", u"[%5d][%-5d][%05d][%.3d][%.0d]", -42, -42, -42, 7, 0);
    // The # prefix is left off for a value of 0: %#x gives "0".
    EXPECT_FORMAT(u"00000abc BEEF 0xff 0 010 0XA", u"%8.8x %X %#x %#x %#o %#X", 0xabc, 0xBEEF, 255, 0, 8, 10);
    EXPECT_FORMAT(u"4294967295 -1", u"%u %i", 0xFFFFFFFFu, -1);
    EXPECT_FORMAT(u"-9223372036854775808 18446744073709551615", u"%I64d %I64u", LLONG_MIN, ULLONG_MAX);
    EXPECT_FORMAT(u"-5 ffffffffffffffff", u"%lld %llx", -5LL, ~0ULL);
    // h and hh cut the promoted int; l is 32-bit as DWORD and LONG are.
    EXPECT_FORMAT(u"1 -1 ff", u"%hu %hd %hhx", 65537, 0xFFFF, 0x1FF);
    EXPECT_FORMAT(u"4000000000 -7", u"%lu %ld", DWORD{4000000000u}, LONG{-7});
    EXPECT_FORMAT(u"123 456 -3", u"%zu %Iu %I32d", size_t{123}, size_t{456}, -3);
    // A negative width argument means left alignment: -4 pads the 7 on the right.
    EXPECT_FORMAT(u"[   7][7   ][7   ]", u"[%*d][%-*d][%*d]", 4, 7, 4, 7, -4, 7);
    // Pointers print as 16 digits without 0x, null included.
    EXPECT_FORMAT(u"0000000000001234 [0000000000000000]", u"%p [%p]", reinterpret_cast<void*>(0x1234),
                  static_cast<void*>(nullptr));
    EXPECT_FORMAT(u"HRESULT 0x80004005", u"HRESULT 0x%8.8x", 0x80004005u);
}

TEST(Format, FloatingPoint) {
    EXPECT_FORMAT(u"3.141590 1.50 [  -1.500] [-1.5    ]", u"%f %.2f [%8.3f] [%-8.1f]", 3.14159, 1.5, -1.5,
                  -1.5);
    // %g stays in plain notation down to an exponent of -4, which 0.0001 just reaches.
    EXPECT_FORMAT(u"1.234500e+04 1.2E+04 0.0001 +2", u"%e %.1E %g %+.0f", 12345.0, 12345.0, 0.0001, 2.0);
    EXPECT_FORMAT(u"007.5 0.25", u"%05.1f %.*f", 7.5, 2, 0.25);
    EXPECT_FORMAT(u"12.3% 45%", u"%.1lf%% %d%%", 12.34, 45);
}

TEST(Format, MalformedFormatsAreRefused) {
    // A bad format is refused as a whole: "abc%" gives no text, not "abc". FormatW's empty result
    // could also be a valid one; the -1 from _scwprintf tells them apart.
    for (LPCWSTR bad : {u"%n", u"%q", u"abc%", u"%Lf", u"%99999999d", u"%.99999999f", u"%-"}) {
        EXPECT_EQ(FormatW(bad, 1, 1.0), u"") << vireola::Utf16ToUtf8(bad);
        EXPECT_EQ(_scwprintf(bad, 1, 1.0), -1) << vireola::Utf16ToUtf8(bad);
        // The old content shows that a refused format empties the buffer.
        WCHAR buf[16] = u"junk";
        EXPECT_EQ(swprintf_s(buf, 16, bad, 1), -1);
        EXPECT_EQ(buf[0], 0);
        EXPECT_EQ(StringCchPrintfW(buf, 16, bad, 1), STRSAFE_E_INVALID_PARAMETER);
    }
    EXPECT_EQ(FormatW(u"%*d", 100000, 1), u"");  // width from an argument is bounded too
}

TEST(Format, BufferFunctionsTruncateAsWindowsDoes) {
    WCHAR buf[16];
    // The filler makes it visible where a function stopped writing and whether it wrote a
    // terminator.
    auto fill = [&] {
        for (auto& c : buf)
            c = u'#';
    };
    // swprintf_s: all or nothing.
    fill();
    EXPECT_EQ(swprintf_s(buf, 4, u"%s", u"abc"), 3);
    EXPECT_EQ(S(buf), u"abc");
    EXPECT_EQ(swprintf_s(buf, 4, u"%s", u"abcd"), -1);
    EXPECT_EQ(buf[0], 0);
    // swprintf: cut and terminated, -1.
    EXPECT_EQ(swprintf(buf, 4, u"%d", 12345), -1);
    EXPECT_EQ(S(buf), u"123");
    // _snwprintf: no terminator when the text fills the count exactly.
    fill();
    EXPECT_EQ(_snwprintf(buf, 4, u"abcd"), 4);
    EXPECT_EQ(std::u16string(buf, 5), u"abcd#");
    fill();
    EXPECT_EQ(_snwprintf(buf, 4, u"abcde"), -1);
    EXPECT_EQ(std::u16string(buf, 5), u"abcd#");
    EXPECT_EQ(_snwprintf(buf, 4, u"ab"), 2);
    EXPECT_EQ(S(buf), u"ab");
    // _snwprintf_s: always terminated.
    EXPECT_EQ(_snwprintf_s(buf, 4, _TRUNCATE, u"abcdef"), -1);
    EXPECT_EQ(S(buf), u"abc");
    EXPECT_EQ(_snwprintf_s(buf, 8, 3, u"abcdef"), -1);
    EXPECT_EQ(S(buf), u"abc");
    EXPECT_EQ(_snwprintf_s(buf, 4, 10, u"abcdef"), -1);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(_snwprintf_s(buf, 8, 10, u"%d", 42), 2);
    EXPECT_EQ(S(buf), u"42");
    // strsafe: cut, terminated, and told.
    EXPECT_EQ(StringCchPrintfW(buf, 4, u"%s", u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(S(buf), u"abc");
    EXPECT_EQ(StringCchPrintfW(buf, 16, u"(%d)", 7), S_OK);
    EXPECT_EQ(S(buf), u"(7)");
    // The size is in bytes here: room for 4 characters, so three and the terminator.
    EXPECT_EQ(StringCbPrintfW(buf, 4 * sizeof(WCHAR), u"%s", u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(S(buf), u"abc");
    fill();
    // With size 0 there is no room even for a terminator, so the filler must survive.
    EXPECT_EQ(StringCchPrintfW(buf, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(buf[0], u'#');
    EXPECT_EQ(_scwprintf(u"%s-%d", u"abc", 12), 6);
}

TEST(Format, WsprintfStopsAt1023Characters) {
    // wsprintfW is not told the buffer size; its own limit is 1023 characters and a terminator.
    // The buffer is larger, so the filler at index 1024 shows that nothing was written beyond.
    const std::u16string big(2000, u'x');
    std::u16string buf(1100, u'#');
    EXPECT_EQ(wsprintfW(buf.data(), u"%s", big.c_str()), 1023);
    EXPECT_EQ(buf[1022], u'x');
    EXPECT_EQ(buf[1023], 0);
    EXPECT_EQ(buf[1024], u'#');
    EXPECT_EQ(wsprintfW(buf.data(), u"\\\\.\\PhysicalDrive%d", 3), 18);
    EXPECT_EQ(S(buf.c_str()), u"\\\\.\\PhysicalDrive3");
}

TEST(Format, NarrowTextUsesTheAnsiCodePage) {
    // Only the first call's result is kept, since the second would return 936 and not the page to
    // restore.
    const UINT previous = vireola::SetAnsiCodePage(936);
    EXPECT_FORMAT(u"[\u4e2d\u6587]", u"[%S]", "\xD6\xD0\xCE\xC4");
    vireola::SetAnsiCodePage(1252);
    EXPECT_FORMAT(u"\u20ac", u"%C", '\x80');
    vireola::SetAnsiCodePage(previous);
}

// Only the arguments read count: literal text, %%, flags and precision do not matter, and %x, %o,
// %u and %c all match %d. Narrow text, 64-bit, floating-point and pointer conversions are kinds of
// their own, and a * width reads one argument more. Order and number must agree, and a null or
// malformed format on either side never matches.
TEST(Format, MatchesComparesArgumentKinds) {
    struct Case {
        LPCWSTR fmt, expected;
        bool matches;
    } cases[] = {
        {u"http://x/?q=%s&p=%d", u"%s%d", true},
        {u"%s&n=%u", u"%s%d", true},
        {u"%ls %-10.3s", u"%s%s", true},
        {u"100%% %s", u"%s", true},
        {u"no placeholder", u"", true},
        {u"%x%X%o%c", u"%d%d%d%d", true},
        {u"%d%s", u"%s%d", false},
        {u"%s", u"%s%d", false},
        {u"%s%d%d", u"%s%d", false},
        {u"%S%d", u"%s%d", false},
        {u"%s%I64d", u"%s%d", false},
        {u"%s%f", u"%s%d", false},
        {u"%s%p", u"%s%d", false},
        {u"%*s%d", u"%s%d", false},
        {u"%s%n", u"%s%d", false},
        {u"%s%", u"%s", false},
        {u"%s", u"%q", false},
        {nullptr, u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMatches(c.fmt, c.expected), c.matches) << vireola::Utf16ToUtf8(c.fmt);
}
