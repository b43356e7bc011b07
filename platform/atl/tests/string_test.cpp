/*
 * Checks how CString slices, searches, edits, tokenizes and formats text, and how it shares its
 * buffer with raw pointers and BSTRs. Several tests change one string step by step, so a check
 * depends on the edits before it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/atl/atlstr.h"

namespace {
std::u16string S(const CString& s) {
    return s.str();
}

TEST(CStringTest, SlicesClampLikeTheClassLibrary) {
    CString s(u"Hello, World");
    struct Case {
        CString got;
        const char16_t* expected;
    };
    // Out-of-range arguments are clamped, not refused: in Mid(-3, 2) the start becomes 0 and the
    // length stays 2, which gives He.
    const Case cases[] = {
        {s.Left(5), u"Hello"},
        {s.Left(-1), u""},
        {s.Left(99), u"Hello, World"},
        {s.Right(5), u"World"},
        {s.Right(99), u"Hello, World"},
        {s.Mid(7), u"World"},
        {s.Mid(7, 2), u"Wo"},
        {s.Mid(-3, 2), u"He"},
        {s.Mid(50), u""},
        {s.SpanIncluding(u"lHe"), u"Hell"},
        {s.SpanExcluding(u","), u"Hello"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(c.got), c.expected);
    EXPECT_EQ(s.Find(u'o'), 4);
    EXPECT_EQ(s.Find(u'o', 5), 8);
    EXPECT_EQ(s.Find(u"World"), 7);
    EXPECT_EQ(s.Find(u"xyz"), -1);
    EXPECT_EQ(s.ReverseFind(u'o'), 8);
    // Gives the earliest match of the set, the comma at 5, not the W at 7.
    EXPECT_EQ(s.FindOneOf(u",W"), 5);
    EXPECT_EQ(s.GetAt(99), u'\0');
}

TEST(CStringTest, EditingInPlace) {
    CString s(u"  a-b-c  ");
    s.Trim();
    EXPECT_EQ(S(s), u"a-b-c");
    EXPECT_EQ(s.Replace(u"-", u"--"), 2);
    EXPECT_EQ(S(s), u"a--b--c");
    // An empty search text matches nowhere, so nothing is replaced.
    EXPECT_EQ(s.Replace(u"", u"x"), 0);
    // Remove returns the number of characters taken out, Insert and Delete the new length: abc
    // becomes aXYbc with 5, then Ybc with 3.
    EXPECT_EQ(s.Remove(u'-'), 4);
    EXPECT_EQ(s.Insert(1, u"XY"), 5);
    EXPECT_EQ(s.Delete(0, 2), 3);
    EXPECT_EQ(S(s), u"Ybc");
    s.Insert(99, u'!');
    EXPECT_EQ(S(s), u"Ybc!");
    s.TrimRight(u'!');
    EXPECT_EQ(S(s.MakeUpper()), u"YBC");

    CString cyr(u"ÄÖ Привет Ωμέγα");
    // Works on a copy, because MakeLower changes its string and the next check needs the original.
    EXPECT_EQ(S(CString(cyr).MakeLower()), u"äö привет ωμέγα");
    EXPECT_EQ(cyr.CompareNoCase(u"äö ПРИВЕТ ωΜέΓΑ"), 0);
    EXPECT_LT(CString(u"abc").CompareNoCase(u"ABD"), 0);
    EXPECT_GT(CString(u"abcd").Compare(u"abc"), 0);
}

TEST(CStringTest, TokenizeSkipsEmptyTokens) {
    CString s(u";a;;bc;");
    int pos = 0;
    std::vector<std::u16string> tokens;
    // Tokenize advances pos and sets it to -1 when no token is left, so pos must be tested before
    // t is used.
    for (CString t = s.Tokenize(u";", pos); pos != -1; t = s.Tokenize(u";", pos))
        tokens.push_back(S(t));
    EXPECT_EQ(tokens, (std::vector<std::u16string>{u"a", u"bc"}));
}

TEST(CStringTest, FormatTakesWideTextAndStringObjects) {
    CString name(u"Ünïcode");
    CString s;
    s.Format(u"%s has %d songs (%S) %02X", name, 12, "narrow", 10u);
    EXPECT_EQ(S(s), u"Ünïcode has 12 songs (narrow) 0A");
    s.AppendFormat(u"; %s", CComBSTR(u"bstr"));
    EXPECT_EQ(S(s), u"Ünïcode has 12 songs (narrow) 0A; bstr");
    s.Format(u"%q", 1);  // malformed: refused, not guessed at
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CStringTest, BufferAndSystemString) {
    CString s;
    LPWSTR buf = s.GetBuffer(10);
    // Copies four units, the last being the terminator by which ReleaseBuffer finds the length.
    std::char_traits<WCHAR>::copy(buf, u"abc", 4);
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 3);
    s.GetBufferSetLength(2);
    EXPECT_EQ(S(s), u"ab");
    BSTR b = s.AllocSysString();
    EXPECT_EQ(SysStringLen(b), 2u);
    // Replaces the string behind b, so one SysFreeString is still enough.
    CString(u"longer text").SetSysString(&b);
    EXPECT_EQ(std::u16string(b), u"longer text");
    SysFreeString(b);
}
}  // namespace
