// Each test process gets its own runtime folder, so servers of other runs are never reached.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/com_local/tests/local_test_server.h"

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

    // Waits until the process has ended (a pidfd becomes readable when it does).
    static bool Ended(LONG pid) {
        int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0)
            return true;  // already gone
        pollfd p{fd, POLLIN, 0};
        bool ended = poll(&p, 1, 60000) == 1;
        close(fd);
        return ended;
    }

    static inline std::string folder_;
};
