#include "vireola/url_escape.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"

namespace {

TEST(UrlEscapeString, EscapedBytesAndTheRestAsTheyAre) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u""},
        {u" /é%", u"%20/%c3%a9%"},
        {u" \"#$&+,;<=>?@[\\]^`{|}", u"%20%22%23%24%26%2b%2c%3b%3c%3d%3e%3f%40%5b%5c%5d%5e%60%7b%7c%7d"},
        {u"\x01\t\n\x1f\x7f", u"%01%09%0a%1f%7f"},
        {u"AZaz09-_.~!*'():/%41", u"AZaz09-_.~!*'():/%41"},
        {u"中", u"%e4%b8%ad"},
        {u"\U0001F600", u"%f0%9f%98%80"},
        {std::u16string(200, u' '),
         [] {
             std::u16string s;
             for (int i = 0; i < 200; ++i)
                 s += u"%20";
             return s;
         }()},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(UrlEscapeString(text.c_str()), escaped) << vireola::Utf16ToUtf8(text);
    EXPECT_EQ(UrlEscapeString(nullptr), u"");
}

}  // namespace
