// For test programs that reach the components by class identifier: COM with the build's manifest
// for the whole program, and a private data home ($XDG_DATA_HOME) for whatever the components store.
// A test program registers it once:
//     const auto* const g_env = testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/com/objbase.h"

namespace vireola::testing {

class ComEnvironment : public ::testing::Environment {
public:
    // beforeUninit runs at the end, while COM still works.
    explicit ComEnvironment(std::function<void()> beforeUninit = {})
        : beforeUninit_(std::move(beforeUninit)) {}

    void SetUp() override {
        char pattern[] = "/tmp/vireola-home-XXXXXX";
        home_ = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    }
    void TearDown() override {
        if (beforeUninit_)
            beforeUninit_();
        CoUninitialize();
        std::filesystem::remove_all(home_);
    }

    const std::string& Home() const { return home_; }

private:
    std::function<void()> beforeUninit_;
    std::string home_;
};

}  // namespace vireola::testing
