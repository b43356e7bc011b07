#include "platform/winhttp/curl_library.h"

#include <gtest/gtest.h>

namespace vireola::winhttp {
namespace {

TEST(CurlLibrary, LoadsOnceWithEveryFunction) {
    const CurlApi* api = Curl();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(Curl(), api);
    EXPECT_NE(api->easy_setopt, nullptr);
    EXPECT_NE(api->multi_cleanup, nullptr);
    CURLU* u = api->url();
    ASSERT_NE(u, nullptr);
    api->url_cleanup(u);
}

TEST(CurlLibrary, ALibraryThatIsNotLibcurlNamesWhatItLacks) {
    std::string error;
    EXPECT_EQ(LoadCurl("libm.so.6", &error), nullptr);
    EXPECT_NE(error.find("lacks curl_global_init"), std::string::npos) << error;
    EXPECT_NE(error.find("curl_multi_cleanup"), std::string::npos) << error;
}

}  // namespace
}  // namespace vireola::winhttp
