/*
 * Tests the loading of libcurl at run time and the gate that can hold a load back. The gate tests
 * use a second thread with a limit of an hour, so a wake-up that fails shows as a hang rather than
 * as a pass.
 */
#include "platform/winhttp/curl_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
    // Both names are expected, so the message must list the missing functions rather than stop at
    // the first.
    EXPECT_NE(error.find("lacks curl_global_init"), std::string::npos) << error;
    EXPECT_NE(error.find("curl_multi_cleanup"), std::string::npos) << error;
}

TEST(CurlLibrary, AHeldLoadWaitsForTheHoldToEndOrItsLimit) {
    LoadGate gate;
    EXPECT_TRUE(gate.Pass(std::chrono::milliseconds(0)));  // nothing held
    gate.Hold(true);
    EXPECT_FALSE(gate.Pass(std::chrono::milliseconds(1)));
    std::atomic<int> passed{-1};
    std::thread waiter([&] { passed = gate.Pass(std::chrono::hours(1)) ? 1 : 0; });
    // The release may come before or after the waiter enters Pass; either order must give 1.
    gate.Hold(false);
    waiter.join();
    EXPECT_EQ(passed.load(), 1);
    EXPECT_TRUE(gate.Pass(std::chrono::milliseconds(0)));
}

TEST(CurlLibrary, AStoppedWaiterLeavesWhileTheHoldLasts) {
    LoadGate gate;
    gate.Hold(true);
    std::atomic<bool> stop{false};
    std::atomic<int> passed{-1};
    std::thread waiter([&] { passed = gate.Pass(std::chrono::hours(1), &stop) ? 1 : 0; });
    // Set before Wake, so that a waiter woken by it finds the flag already true.
    stop = true;
    gate.Wake();
    waiter.join();
    EXPECT_EQ(passed.load(), 0);
    EXPECT_FALSE(gate.Pass(std::chrono::milliseconds(0)));  // still held for the others
    EXPECT_FALSE(gate.Pass(std::chrono::hours(1), &stop));  // a stopped waiter does not wait
}

}  // namespace
}  // namespace vireola::winhttp
