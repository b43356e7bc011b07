// The update client through the real update tool: the done-when path from a check to the installer,
// with the client in a process of its own.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "updater/tests/update_fixture.h"

extern char** environ;

namespace {

using namespace vireola::updater_test;

TEST(UpdateClientTest, ChecksDownloadsAndHandsOverToTheInstallerAfterTheProgramEnds) {
    vireola::testing::FakeService service;
    std::string root = SetUpEnvironment(service);
    std::string installed = root + "/installer-record";
    Package p = SignedPackage(FakeInstaller(installed) + std::string(200000, '#') + "\n");
    service.Route(
        "GET", "/update/info.xml",
        vireola::testing::FakeResponse{200, "text/xml", {}, UpdateXml(p, service.Url("/update/setup.bin"))});
    vireola::testing::FakeResponse file{200, "application/octet-stream", {}, p.bytes};
    file.ranges = true;
    file.chunkSize = 50000;
    service.Route("GET", "/update/setup.bin", file);

    std::string seen = root + "/client-record";
    std::string program = UPDATE_CLIENT_CHILD;
    const char* argv[] = {program.c_str(), seen.c_str(), root.c_str(), nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::istringstream lines(ReadFile(seen));
    std::vector<std::string> states;
    int lastProgress = -1;
    pid_t tool = 0;
    std::string word;
    while (lines >> word) {
        long value;
        lines >> value;
        if (word == "state")
            states.push_back(std::to_string(value));
        else if (word == "progress")
            lastProgress = static_cast<int>(value);
        else if (word == "tool")
            tool = static_cast<pid_t>(value);
    }
    // New version, downloading, ready: the window followed the tool's messages.
    EXPECT_EQ(states, (std::vector<std::string>{"0", "2", "3"}));
    EXPECT_EQ(lastProgress, 100);
    EXPECT_NE(ReadFile(seen).find("dialogs 11"), std::string::npos);

    // The installer starts once the client's process has ended.
    for (int i = 0; i < 600 && !fs::exists(installed); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile(installed), "/S\n");
    ASSERT_GT(tool, 0);
    EXPECT_TRUE(Ended(tool));
    fs::remove_all(root);
}

}  // namespace
