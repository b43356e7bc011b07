/*
 * Checks the Windows-style string functions on 16-bit text: copying, comparing, searching, number
 * conversion and case mapping. Families that look alike differ in how they treat null, blanks,
 * overflow and empty search text, and the tables fix those differences. Buffers are often reused
 * from one call to the next, so the order of the calls matters within a test.
 */
#include "platform/base/wide_string.h"

#include <gtest/gtest.h>

#include "platform/base/tests/shown_text.h"

#include <algorithm>
#include <vector>

#include "platform/base/utf.h"

#include <cerrno>
#include <climits>
#include <string>

TEST(WideString, LstrFunctionsTolerateNullAndTruncate) {
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(u"\u4e2dab"), 3);
    WCHAR buf[8] = u"xxxxxxx";
    // The limit counts the terminator: 4 copies three characters, and 1 leaves an empty string.
    EXPECT_EQ(lstrcpynW(buf, u"abcdef", 4), buf);
    EXPECT_EQ(S(buf), u"abc");
    lstrcpynW(buf, u"abc", 1);
    EXPECT_EQ(S(buf), u"");
    EXPECT_EQ(lstrcpyW(buf, nullptr), nullptr);
    EXPECT_EQ(S(lstrcatW(lstrcpyW(buf, u"ab"), u"cd")), u"abcd");
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
    // Null equals null but sorts before even an empty string. StrCmpLogicalW differs: there null
    // and empty are equal.
    EXPECT_EQ(lstrcmpW(nullptr, u""), -1);
    EXPECT_EQ(lstrcmpW(u"b", u"abc"), 1);
    EXPECT_EQ(lstrcmpW(u"ab", u"abc"), -1);
}

// The results are compared with exactly -1, 0 and 1, so returning the difference of two characters
// would fail.
TEST(WideString, CaseInsensitiveComparisonsCoverTheBmp) {
    struct Case {
        LPCWSTR a, b;
        int expected;
    } cases[] = {
        {u"Artist", u"ARTIST", 0},
        {u"\u00c4bc", u"\u00e4BC", 0},                      // Ä
        {u"\u0416\u0443\u043a", u"\u0436\u0423\u041a", 0},  // Cyrillic
        {u"\u03a3", u"\u03c3", 0},                          // Greek sigma
        {u"abc", u"abd", -1},
        {u"abd", u"ABC", 1},
        {u"ab", u"AB\u4e2d", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lstrcmpiW(c.a, c.b), c.expected) << vireola::Utf16ToUtf8(c.a);
        EXPECT_EQ(StrCmpIW(c.a, c.b), c.expected);
        EXPECT_EQ(_wcsicmp(c.a, c.b), c.expected);
    }
    // X and y differ only at the fourth character, so a limit of 3 must not reach them and a limit
    // of 4 must.
    EXPECT_EQ(StrCmpNIW(u"abcX", u"ABCy", 3), 0);
    EXPECT_NE(StrCmpNIW(u"abcX", u"ABCy", 4), 0);
    EXPECT_EQ(_wcsnicmp(u"\u00c9t\u00e9", u"\u00e9T\u00c9s", 3), 0);
    EXPECT_EQ(StrCmpNW(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(lstrcmpiA("TRACK", "track"), 0);
}

// Digit runs compare by value, so 2 and 9 come before 10. Leading zeros only break a tie: "track
// 2.mp3" precedes "track 002.mp3", but "track 002.mp3" precedes "track 02b.mp3" because '.' sorts
// before 'b' once both numbers equal 2.
TEST(WideString, LogicalOrderIsTheOrderFileManagersShow) {
    // Sorted as a file manager lists an album's folder.
    std::vector<std::u16string> names = {u"Track 10.mp3",  u"track 2.mp3",   u"Track 1.mp3",
                                         u"track 02b.mp3", u"intro.mp3",     u"Track 9.mp3",
                                         u"Bonus.mp3",     u"track 002.mp3", u"99999999999999999999.mp3"};
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return StrCmpLogicalW(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::u16string>{u"99999999999999999999.mp3", u"Bonus.mp3", u"intro.mp3",
                                                  u"Track 1.mp3", u"track 2.mp3", u"track 002.mp3",
                                                  u"track 02b.mp3", u"Track 9.mp3", u"Track 10.mp3"}));
    struct Case {
        LPCWSTR a, b;
        int expected;
    } cases[] = {
        {u"abc", u"ABC", 0}, {u"a2", u"a10", -1}, {u"a10", u"a2", 1},  {u"a", u"a1", -1},
        {u"2", u"02", -1},   {nullptr, u"", 0},   {nullptr, u"a", -1}, {u"x9y", u"x9z", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrCmpLogicalW(c.a, c.b), c.expected);
        // Swapping the arguments must flip the sign, since std::sort needs a consistent order.
        EXPECT_EQ(StrCmpLogicalW(c.b, c.a), -c.expected);
    }
}

TEST(WideString, SearchFunctions) {
    // The text has 18 units, with W at 6, the second hello at 13 and l at 2, 3, 9, 15 and 16.
    LPCWSTR text = u"Hello W\u00d6rld, hello";
    EXPECT_EQ(StrStrIW(text, u"w\u00f6RLD"), text + 6);
    EXPECT_EQ(StrStrW(text, u"hello"), text + 13);
    EXPECT_EQ(StrStrW(text, u"xyz"), nullptr);
    // Empty search text finds nothing here, while wcsstr returns the start of the text.
    EXPECT_EQ(StrStrIW(text, u""), nullptr);
    EXPECT_EQ(StrStrIW(nullptr, u"a"), nullptr);
    EXPECT_EQ(wcsstr(text, u""), text);
    EXPECT_EQ(StrChrW(text, u'l'), text + 2);
    EXPECT_EQ(StrChrIW(text, u'h'), text);
    EXPECT_EQ(StrRChrW(text, nullptr, u'l'), text + 16);
    // The end pointer is exclusive and null stands for the end of the text, so this search sees
    // only "Hello" and finds the l at 3.
    EXPECT_EQ(StrRChrW(text, text + 5, u'l'), text + 3);
    EXPECT_EQ(StrChrW(text, u'z'), nullptr);
    // The terminator counts as part of the text for wcschr, so the search for it succeeds.
    EXPECT_EQ(wcschr(text, u'\0'), text + lstrlenW(text));
    EXPECT_EQ(wcsrchr(text, u'o'), text + 17);
}

// A leading blank stops this parser and overflow wraps, whereas _wtoi skips blanks and saturates.
TEST(WideString, ShellStrToIntReadsSignAndDigitsOnly) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"123", 123},
        {"-42", -42},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {" 5", 0},
        {"--5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MIN},  // wraps as the 32-bit loop does
        {"0x1F", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrToIntA(c.text), c.expected) << c.text;
        // The samples are plain ASCII, so widening char by char gives the same text and one table
        // serves both forms.
        const std::u16string wide(c.text, c.text + strlen(c.text));
        EXPECT_EQ(StrToIntW(wide.c_str()), c.expected) << c.text;
    }
    EXPECT_EQ(StrToIntA(nullptr), 0);
    EXPECT_EQ(StrToIntW(nullptr), 0);
}

// Without the hex flag "0x1F" still succeeds: the 0 is read and the x ends the number. A sign
// without digits fails.
TEST(WideString, StrToIntExSkipsBlanksAndReadsHexOnRequest) {
    struct Case {
        LPCWSTR text;
        DWORD flags;
        BOOL ok;
        LONGLONG value;
    } cases[] = {
        {u"  -12", STIF_DEFAULT, TRUE, -12},
        {u"0x1F", STIF_SUPPORT_HEX, TRUE, 31},
        {u"0X1fz", STIF_SUPPORT_HEX, TRUE, 31},
        {u"0x1F", STIF_DEFAULT, TRUE, 0},
        {u"9000000000", STIF_DEFAULT, TRUE, 9000000000LL},
        {u"", STIF_DEFAULT, FALSE, 0},
        {u"x1", STIF_SUPPORT_HEX, FALSE, 0},
        {u"-", STIF_DEFAULT, FALSE, 0},
    };
    for (const auto& c : cases) {
        // A value no case expects, so a failed call that left the output unwritten would show.
        LONGLONG v = 77;
        EXPECT_EQ(StrToInt64ExW(c.text, c.flags, &v), c.ok) << vireola::Utf16ToUtf8(c.text);
        EXPECT_EQ(v, c.value);
    }
    int small = 1;
    EXPECT_TRUE(StrToIntExW(u"0x7fffffff", STIF_SUPPORT_HEX, &small));
    EXPECT_EQ(small, INT_MAX);
    EXPECT_FALSE(StrToIntExW(nullptr, 0, &small));
    EXPECT_EQ(small, 0);
}

TEST(WideString, RuntimeConversionsSaturate) {
    EXPECT_EQ(_wtoi(u"  -12z"), -12);
    EXPECT_EQ(_wtoi(u"+0042"), 42);
    EXPECT_EQ(_wtoi(u"x"), 0);
    // Successful calls do not reset errno, so it is cleared first to tie ERANGE to the next
    // conversion.
    errno = 0;
    EXPECT_EQ(_wtoi(u"99999999999"), INT_MAX);
    EXPECT_EQ(errno, ERANGE);
    // This value is just in range, and the next input saturates to the same result.
    EXPECT_EQ(_wtoi(u"-2147483648"), INT_MIN);
    EXPECT_EQ(_wtoi(u"-99999999999"), INT_MIN);
    EXPECT_EQ(_wtol(u"2147483647"), INT_MAX);
    EXPECT_EQ(_wtoi64(u"-9223372036854775808"), LLONG_MIN);
    EXPECT_EQ(_wtoi64(u"9223372036854775808"), LLONG_MAX);

    struct Case {
        std::u16string got, expected;
    };
    // 70 units hold the longest possible output, 64 binary digits, with room for a sign and the
    // terminator.
    char16_t b[5][70];
    // Only base 10 writes a minus sign; in base 16, -1 appears as its 32-bit pattern ffffffff.
    const Case cases[] = {
        {_itow(-255, b[0], 10), u"-255"},
        {_itow(-1, b[1], 16), u"ffffffff"},
        {_ultow(255, b[2], 2), u"11111111"},
        {_i64tow(LLONG_MIN, b[3], 10), u"-9223372036854775808"},
        {_ui64tow(ULLONG_MAX, b[4], 36), u"3w5e11264sgsf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(WideString, CaseMappingInPlace) {
    // An array and not a pointer to a literal, because the functions write into it.
    char16_t text[] = u"Caf\u00c9 \u0416\u0436 \u4e2d!";
    EXPECT_EQ(_wcslwr(text), text);
    EXPECT_EQ(S(text), u"caf\u00e9 \u0436\u0436 \u4e2d!");
    _wcsupr(text);
    EXPECT_EQ(S(text), u"CAF\u00c9 \u0416\u0416 \u4e2d!");
    CharLowerW(text);
    EXPECT_EQ(S(text), u"caf\u00e9 \u0436\u0436 \u4e2d!");
    // The count limits the change to "caf", so the accented letter at index 3 stays lower case.
    EXPECT_EQ(CharUpperBuffW(text, 3), 3u);
    EXPECT_EQ(S(text), u"CAF\u00e9 \u0436\u0436 \u4e2d!");
    // A value below 0x10000 in place of a pointer is one character.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(uintptr_t{0xC4}))), 0xE4u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t{u'q'}))),
              uintptr_t{u'Q'});
    EXPECT_EQ(towlower(WCHAR{0xD800}), 0xD800);  // surrogates are left alone
    // The capital of U+00FF lies outside Latin-1, so a fixed offset between cases would not do.
    EXPECT_EQ(towupper(WCHAR{u'\u00ff'}), u'\u0178');
    EXPECT_TRUE(IsCharAlphaW(u'\u4e2d'));
    EXPECT_FALSE(IsCharAlphaW(u'1'));
    EXPECT_TRUE(IsCharAlphaNumericW(u'1'));
    EXPECT_TRUE(IsCharUpperW(u'\u00c9'));
    EXPECT_TRUE(IsCharLowerW(u'\u00e9'));
}

TEST(WideString, SecureCopiesReportTruncation) {
    char16_t buf[4];
    EXPECT_EQ(wcscpy_s(buf, 4, u"abc"), 0);
    EXPECT_EQ(S(buf), u"abc");
    // "abcd" needs five units. The buffer is emptied, not cut short; only _TRUNCATE below asks for
    // the part that fits.
    EXPECT_EQ(wcscpy_s(buf, 4, u"abcd"), ERANGE);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(wcsncpy_s(buf, 4, u"abcdef", _TRUNCATE), STRUNCATE);
    EXPECT_EQ(S(buf), u"abc");
    EXPECT_EQ(wcsncpy_s(buf, 4, u"abcdef", 2), 0);
    EXPECT_EQ(S(buf), u"ab");
    EXPECT_EQ(wcscat_s(buf, 4, u"c"), 0);
    EXPECT_EQ(S(buf), u"abc");
    EXPECT_EQ(wcscat_s(buf, 4, u"d"), ERANGE);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(wcscpy_s(buf, 0, u"a"), EINVAL);
    EXPECT_EQ(wcscpy_s(buf, 4, nullptr), EINVAL);
    char16_t pad[4] = {u'x', u'x', u'x', u'x'};
    // wcsncpy fills up to its count with zeros and leaves the fourth unit alone. Explicit lengths
    // keep the comparison from stopping at the first zero.
    wcsncpy(pad, u"a", 3);
    EXPECT_EQ(std::u16string(pad, 4), std::u16string(u"a\0\0x", 4));
}
