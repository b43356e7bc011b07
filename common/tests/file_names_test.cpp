// Names of written files: what is valid, how the rest is cleaned, and plain extensions.
#include "common/file_names.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"

namespace {

using vireola::Utf16ToUtf8;

TEST(FileNames, CleaningKeepsValidNamesAndReplacesTheRest) {
    const std::u16string kUnnamed = u"未命名";
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"a.mp3", u"a.mp3"},
        {u"What?.mp3", u"What_.mp3"},
        {u"a\"b<c>d*e:f.mp3", u"a_b_c_d_e_f.mp3"},
        {u"A|B.mp3", kUnnamed},
        {u"back\\slash.mp3", kUnnamed},
        {u"tab\there.mp3", kUnnamed},
        {u"CON.mp3", kUnnamed},
        {u"com1.mp3", kUnnamed},
        {u"Clock$", kUnnamed},
        {u"lpt9", kUnnamed},
        {u"Coma.mp3", u"Coma.mp3"},
        {u"COM0.mp3", u"COM0.mp3"},
        {u"lpt10.mp3", u"lpt10.mp3"},
        {u".con", u".con"},
        {u"...", kUnnamed},
        {u"", kUnnamed},
        {std::u16string(255, u'x'), std::u16string(255, u'x')},
        {std::u16string(256, u'x'), kUnnamed},
        {u"歌.mp3", u"歌.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanFileName(c.in), c.out) << Utf16ToUtf8(c.in);
}

TEST(FileNames, PlainExtensionsAreShortLettersAndDigits) {
    for (const char16_t* format : {u"mp3", u"MP3", u"m4a", u"flac", u"abcdefgh"})
        EXPECT_TRUE(IsPlainExtension(format)) << Utf16ToUtf8(format);
    for (const char16_t* format : {u"", u"abcdefghi", u"mp3/../x", u".mp3", u"mp 3", u"mp3\\x", u"é"})
        EXPECT_FALSE(IsPlainExtension(format)) << Utf16ToUtf8(format);
}

TEST(FileNames, PlainAbsolutePathsStayInTheFoldersTheyName) {
    for (const char16_t* path : {u"/", u"/m/a.mp3", u"/m/..a.mp3", u"/m/a..", u"/m//a.mp3", u"/m/.hidden"})
        EXPECT_TRUE(IsPlainAbsolutePath(path)) << Utf16ToUtf8(path);
    for (const char16_t* path : {u"", u"m/a.mp3", u"/m/../a.mp3", u"/m/./a.mp3", u"/..", u"/m/.."})
        EXPECT_FALSE(IsPlainAbsolutePath(path)) << Utf16ToUtf8(path);
}

}  // namespace
