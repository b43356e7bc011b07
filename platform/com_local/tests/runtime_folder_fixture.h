// Each test process gets its own runtime folder, so servers of other runs are never reached.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/com_local/tests/local_test_server.h"
#include "testing/process_probe.h"

class PrivateRuntimeFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/vireola-local-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        setenv("XDG_RUNTIME_DIR", pattern, 1);
        RegisterLocalTestMarshaler();
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }

    static bool Ended(LONG pid) { return vireola::testing::ProcessEnded(pid); }

    static inline std::string folder_;
};
