/*
 * Checks conversions between bytes and UTF-16, the choice of the ANSI code page from a locale or
 * the environment, and the last error that failures leave. ToWide and ToBytes convert in two
 * calls, a size query and then the real one, and expect the same count from both, so the tests
 * that use them check the size query too. The ANSI code page, the environment and the last error
 * outlive a single call: AnsiCodePage restores the first, and most error checks set the last error
 * to 0 beforehand so that an old value cannot pass for the expected one.
 */
#include "platform/base/codepage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/base/last_error.h"
#include "platform/base/winerror.h"

using vireola::SetAnsiCodePage;

namespace {

// Sets the process ANSI code page for one test.
class AnsiCodePage {
public:
    // SetAnsiCodePage returns the page it replaces, so nested scopes unwind in order. For an
    // unsupported page it returns 0, which would leave nothing to restore: pass supported pages
    // only.
    explicit AnsiCodePage(UINT cp) : previous_(SetAnsiCodePage(cp)) {}
    ~AnsiCodePage() { SetAnsiCodePage(previous_); }

private:
    UINT previous_;
};

std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    const int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(n, u'\0');
    // A size of 0 means the conversion failed. The second call is skipped then, and the caller
    // gets an empty string and the last error of the size query.
    if (n) {
        EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n),
                  n);
    }
    return out;
}

std::string ToBytes(UINT cp, const std::u16string& text, BOOL* usedDefault = nullptr,
                    LPCSTR defaultChar = nullptr) {
    // Both calls get the same defaultChar, since the bytes of a replacement count toward the size.
    const int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      defaultChar, usedDefault);
    std::string out(n, '\0');
    if (n) {
        EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                                      defaultChar, usedDefault),
                  n);
    }
    return out;
}

}  // namespace

// Each row must convert both ways, so its bytes have to be the form the encoder chooses for that
// text. Neighbouring pages differ in single bytes: 0x80 is the euro sign in 1252 but U+0080 in
// 28591. Lengths differ too: four bytes make one character in the 54936 row, and four bytes make a
// surrogate pair at the end of the UTF-8 row.
TEST(CodePage, RoundTripsInExplicitCodePages) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {936, "\xD6\xD0\xCE\xC4 GBK", u"\u4e2d\u6587 GBK"},
        {950, "\xA4\xA4\xA4\xE5", u"\u4e2d\u6587"},
        {932, "\x93\xFA\x96\x7B\xB1", u"\u65e5\u672c\uff71"},  // includes a half-width katakana byte
        {949, "\xC7\xD1\xB1\xDB", u"\ud55c\uae00"},
        {1251, "\xC6\xE6", u"\u0416\u0436"},
        {1252, "\x80\xE9\x9F", u"\u20ac\u00e9\u0178"},
        {28591, "\x80\xE9", u"\u0080\u00e9"},
        {54936, "\x81\x30\x81\x30", u"\u0080"},
        {CP_UTF8, "\xE4\xB8\xAD\xF0\x9F\x8E\xB5", u"\u4e2d\U0001F3B5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.cp, c.bytes), c.text) << c.cp;
        EXPECT_EQ(ToBytes(c.cp, c.text), c.bytes) << c.cp;
    }
}

TEST(CodePage, AnsiCodePageFollowsTheSetting) {
    AnsiCodePage gbk(936);
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(GetOEMCP(), 936u);
    // An ISO-8859-1 tag frame holding GBK bytes decodes under 936.
    for (UINT cp : {CP_ACP, CP_THREAD_ACP, CP_OEMCP}) {
        // Each of the three symbolic page numbers has to resolve to the current setting, in both
        // directions.
        EXPECT_EQ(ToWide(cp, "\xB8\xE8\xCA\xD6"), u"\u6b4c\u624b") << cp;
        EXPECT_EQ(ToBytes(cp, u"\u6b4c\u624b"), "\xB8\xE8\xCA\xD6") << cp;
    }
    EXPECT_TRUE(IsDBCSLeadByte(0xB8));
    {
        // The bytes that made one character under 936 are two characters here, and 0xB8 stops
        // being a lead byte. The closing brace brings 936 back for the checks after it.
        AnsiCodePage western(1252);
        EXPECT_EQ(ToWide(CP_ACP, "\xB8\xE8"), u"\u00b8\u00e8");
        EXPECT_FALSE(IsDBCSLeadByte(0xB8));
    }
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(SetAnsiCodePage(12345), 0u);  // unsupported: unchanged
    EXPECT_EQ(GetACP(), 936u);
}

// The language decides, and for Chinese the region as well; the encoding suffix does not, so
// zh_TW.UTF-8 gives 950 and not UTF-8. A missing, empty or "C" locale falls back to 1252.
TEST(CodePage, LocaleChoosesTheAnsiCodePage) {
    struct Case {
        const char* locale;
        UINT cp;
    } cases[] = {
        {"zh_CN.UTF-8", 936},
        {"zh_SG", 936},
        {"zh_TW.UTF-8", 950},
        {"zh_HK.Big5-HKSCS", 950},
        {"ja_JP.UTF-8", 932},
        {"ko_KR.eucKR", 949},
        {"ru_RU.UTF-8", 1251},
        {"en_US.UTF-8", 1252},
        {"de_DE@euro", 1252},
        {"C", 1252},
        {"", 1252},
        {nullptr, 1252},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vireola::AnsiCodePageForLocale(c.locale), c.cp) << (c.locale ? c.locale : "");
}

// The override wins over LC_ALL, and LC_ALL over LANG; an empty LC_ALL counts as unset. An
// override that is not a number, has trailing text or names an unsupported page is ignored:
// "12345" with ko_KR still gives 949, and "936x" with no locale gives 1252.
TEST(CodePage, EnvironmentOverridesTheLocale) {
    struct Case {
        const char* forced;
        const char* lcAll;
        const char* lang;
        UINT cp;
    } cases[] = {
        {"950", "ja_JP.UTF-8", "ru_RU", 950}, {nullptr, "ja_JP.UTF-8", "ru_RU", 932},
        {nullptr, "", "ru_RU", 1251},         {"abc", nullptr, "zh_CN.GB18030", 936},
        {"12345", nullptr, "ko_KR", 949},     {"936x", nullptr, nullptr, 1252},
        {"65001", nullptr, nullptr, 65001},
    };
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const auto& c : cases) {
        set("VIREOLA_ANSI_CODEPAGE", c.forced);
        set("LC_ALL", c.lcAll);
        // In the POSIX order LC_CTYPE ranks between LC_ALL and LANG, so one inherited from the
        // session could decide the rows meant for LANG.
        unsetenv("LC_CTYPE");
        set("LANG", c.lang);
        EXPECT_EQ(vireola::AnsiCodePageForEnvironment(), c.cp) << (c.forced ? c.forced : "-");
    }
    // The last row has already unset LC_ALL and LANG, so only the override is left to remove. A
    // new last row that sets them would leave them behind.
    unsetenv("VIREOLA_ANSI_CODEPAGE");
}

TEST(CodePage, SizesAndTerminators) {
    const char* text = "h\xC3\xA9";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 3);  // with the terminator
    // With an explicit length no terminator is added: the three bytes are 'h' and a two-byte
    // character, so 2.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 3, nullptr, 0), 2);
    WCHAR wide[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 3), 3);
    // The explicit length of 3 brings the terminator into the comparison.
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"h\u00e9\0", 3));
    SetLastError(0);
    // One character too few fails the whole call with 0; the count that did fit is not returned.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
    char narrow[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, narrow, 4, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(narrow, 4), std::string("h\xC3\xA9\0", 4));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// Without flags each bad sequence becomes U+FFFD, and how many bytes one replacement takes up
// matters: ED A0 80 gives three, while 81 20 under 932 gives one and keeps the space. The first
// literal is split because 'b' is a hex digit and would be read as part of the escape before it.
TEST(CodePage, InvalidInput) {
    struct Case {
        UINT cp;
        std::string bytes;
        std::u16string replaced;
    } cases[] = {
        {CP_UTF8,
         "a\xFF"
         "b",
         u"a\ufffdb"},
        {CP_UTF8, "\xC3", u"\ufffd"},
        {CP_UTF8, "\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},  // encoded surrogate
        {936, "a\xD6", u"a\ufffd"},                        // lead byte cut off at the end
        {936, "\xFF\x41", u"\ufffdA"},                     // not a lead byte; the next byte is kept
        {932, "\x81\x20x", u"\ufffd x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.cp, c.bytes), c.replaced) << c.cp;
        SetLastError(0);
        // The size query alone must find the bad bytes, so no buffer is needed.
        EXPECT_EQ(MultiByteToWideChar(c.cp, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                      static_cast<int>(c.bytes.size()), nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
    // A real U+FFFD in the input is valid text.
    EXPECT_EQ(ToWide(CP_UTF8, "\xEF\xBF\xBD", MB_ERR_INVALID_CHARS), u"\ufffd");
}

TEST(CodePage, LoneSurrogatesAndUnmappableCharacters) {
    const std::u16string lone(1, char16_t(0xD800));
    EXPECT_EQ(ToBytes(CP_UTF8, lone), "\xEF\xBF\xBD");
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    BOOL used = FALSE;
    EXPECT_EQ(ToBytes(936, u"a" + lone + u"b", &used), "a?b");
    EXPECT_TRUE(used);
    EXPECT_EQ(ToBytes(1252, u"x\u4e2d\U0001F3B5y", &used), "x??y");  // a pair is one character
    EXPECT_TRUE(used);
    // `used` is still TRUE from the line before, so this also checks that a conversion without
    // replacements writes FALSE.
    EXPECT_EQ(ToBytes(1252, u"caf\u00e9", &used), "caf\xE9");
    EXPECT_FALSE(used);
    EXPECT_EQ(ToBytes(1251, u"\u4e2d", &used, "*"), "*");
    EXPECT_TRUE(used);
}

// Each call is wrong in one respect only, so the error has one possible cause. UTF-8 refuses a
// default character and a used-default pointer as bad parameters, while a flag that does not suit
// the page gives ERROR_INVALID_FLAGS; WC_ERR_INVALID_CHARS is such a flag for 1252, though UTF-8
// accepts it.
TEST(CodePage, ParameterErrors) {
    WCHAR wide[4];
    char narrow[4];
    BOOL used;
    struct Case {
        std::function<int()> call;
        DWORD error;
    } cases[] = {
        {[&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 4); }, ERROR_INVALID_PARAMETER},
        {[&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, wide, 4); }, ERROR_INVALID_PARAMETER},
        {[&] { return MultiByteToWideChar(CP_UTF8, 0, "a", -2, wide, 4); }, ERROR_INVALID_PARAMETER},
        {[&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
        {[&] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 4); }, ERROR_INVALID_PARAMETER},
        {[&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4); }, ERROR_INVALID_FLAGS},
        {[&] { return MultiByteToWideChar(1252, MB_PRECOMPOSED | MB_COMPOSITE, "a", 1, wide, 4); },
         ERROR_INVALID_FLAGS},
        {[&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {[&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {[&] {
             return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, narrow, 4, nullptr, nullptr);
         },
         ERROR_INVALID_FLAGS},
        {[&] { return WideCharToMultiByte(1252, 0, u"a", 0, narrow, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {[&] { return WideCharToMultiByte(1252, 0, u"a", 1, nullptr, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SetLastError(0);
        EXPECT_EQ(cases[i].call(), 0) << i;
        EXPECT_EQ(GetLastError(), cases[i].error) << i;
    }
}

// The rows sit at the edges of the lead byte ranges. Page 932 has two, 0x81 to 0x9F and 0xE0 to
// 0xFC, with the single-byte katakana between them. UTF-8 has none in this sense, although 0xE4
// starts a sequence there.
TEST(CodePage, LeadBytes) {
    struct Case {
        UINT cp;
        BYTE b;
        BOOL lead;
    } cases[] = {
        {936, 0x81, TRUE},  {936, 0x80, FALSE},  {936, 0xFF, FALSE},     {950, 0xA4, TRUE},
        {949, 0xFE, TRUE},  {932, 0x9F, TRUE},   {932, 0xA0, FALSE},     {932, 0xE0, TRUE},
        {932, 0xFD, FALSE}, {1252, 0x81, FALSE}, {CP_UTF8, 0xE4, FALSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDBCSLeadByteEx(c.cp, c.b), c.lead) << c.cp << " " << int(c.b);
    EXPECT_TRUE(IsValidCodePage(1251));
    EXPECT_FALSE(IsValidCodePage(12345));
}
