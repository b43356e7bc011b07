#include "platform/winhttp/url_head.h"

#include <gtest/gtest.h>

#include "platform/winhttp/curl_library.h"

namespace vireola::winhttp {
namespace {

std::string PercentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// What the check lets through, libcurl's parser takes too and reads the same, so an address is not
// refused later for its shape. It is stricter in places (no host after "http://", a scheme that
// starts with a digit).
TEST(UrlHead, TakesOnlyWhatLibcurlTakesAndReadsItTheSame) {
    const CurlApi* curl = Curl();
    ASSERT_NE(curl, nullptr);
    struct Case {
        const char* url;
        bool valid;
    } cases[] = {
        {"http://127.0.0.1:8080/song/info?songid=12", true},
        {"HTTPS://Example.com/a%20b", true},
        {"http://example.com", true},
        {"http://user:pw@example.com:80/x", true},
        {"http://[::1]:8080/", true},
        {"http://ex%C3%A4mple.com/", true},
        {"http://example.com?q=1", true},
        {"http://example.com#top", true},
        {"http://example.com:/", true},
        {"ftp://127.0.0.1/", true},
        {"svn+ssh://host/repo", true},
        {"file:///etc/passwd", true},
        {"http://", true},  // no host: the callers refuse it
        {"http:///path", true},
        {"http://example.com:65536/", false},
        {"http://example.com:8x/", false},
        {"http://[::1/", false},
        {"http://[::1]x/", false},
        {"http://[fe80::1%25]/", false},
        {"http://exa<mple.com/", false},
        {"http://a b/", false},
        {"http://ex%zzample.com/", false},
        {"example.com/path", false},
        {"/song/info", false},
        {"no url", false},
        {"1http://example.com/", false},
        {"javascript:alert(1)", false},
    };
    for (const Case& c : cases) {
        UrlHead head;
        ASSERT_EQ(ParseUrlHead(c.url, &head), c.valid) << c.url;
        if (!c.valid || head.host.empty())
            continue;
        CURLU* u = curl->url();
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(curl->url_set(u, CURLUPART_URL, c.url, CURLU_NON_SUPPORT_SCHEME), CURLUE_OK) << c.url;
        char* scheme = nullptr;
        char* host = nullptr;
        curl->url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl->url_get(u, CURLUPART_HOST, &host, 0);
        EXPECT_EQ(head.scheme, scheme ? scheme : "") << c.url;
        EXPECT_EQ(PercentDecoded(head.host), host ? host : "") << c.url;
        curl->free(scheme);
        curl->free(host);
        curl->url_cleanup(u);
    }
    UrlHead head;
    ASSERT_TRUE(ParseUrlHead("http:///path", &head));
    EXPECT_EQ(head.host, "");
}

}  // namespace
}  // namespace vireola::winhttp
