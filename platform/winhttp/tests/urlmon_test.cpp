#include "platform/winhttp/urlmon.h"

#include <gtest/gtest.h>

#include "platform/base/utf.h"

TEST(IsValidUrl, OnlyAbsoluteHttpAddressesWithAHostPass) {
    struct Case {
        const char16_t* url;
        HRESULT expected;
    } cases[] = {
        {u"http://127.0.0.1:8080/song/info?songid=12", S_OK},
        {u"HTTPS://example.com/a%20b", S_OK},
        {u"http://example.com", S_OK},
        {u"", S_FALSE},
        {u"example.com/path", S_FALSE},
        {u"/song/info", S_FALSE},
        {u"http://", S_FALSE},
        {u"http:///path", S_FALSE},
        {u"file:///etc/passwd", S_FALSE},
        {u"ftp://example.com/x", S_FALSE},
        {u"javascript:alert(1)", S_FALSE},
        {u"http://example.com/a b", S_FALSE},
        {u"http://example.com/\nx", S_FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidURL(nullptr, c.url, 0), c.expected) << vireola::Utf16ToUtf8(c.url);
    EXPECT_EQ(IsValidURL(nullptr, nullptr, 0), E_INVALIDARG);
}
