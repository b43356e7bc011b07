// The program itself, started as a process of its own without a display (headless windows, sound
// written to a file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/fake_service.h"
#include "testing/temp_folder.h"
#include "testing/wav_builder.h"

extern char** environ;

namespace {

using vireola::testing::TempFolder;
namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(temp / "rt");
        chmod((temp / "rt").c_str(), 0700);
        env = {"VIREOLA_UI_BACKEND=headless", "VIREOLA_AUDIO=wav:" + (temp / "out.wav").string(),
               "XDG_RUNTIME_DIR=" + (temp / "rt").string(), "XDG_DATA_HOME=" + (temp / "data").string(),
               "XDG_CONFIG_HOME=" + (temp / "config").string(), "HOME=" + temp.path().string(),
               // Update checks and usage reports stay on this machine.
               "VIREOLA_SERVICE_URL=" + service.Url(""), "VIREOLA_UPDATER_TEST=1"};
        const std::string skin = fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip";
        env.push_back("VIREOLA_SKIN=" + skin);
    }
    // Starts the program with the arguments; stderr goes to a file of the test.
    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> all{VIREOLA_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (temp / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        posix_spawn(&pid, VIREOLA_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // The exit code, or -1000 when it did not end within the time.
    int Wait(pid_t pid, int seconds = 120) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1000;
    }
    template <class F>
    bool Eventually(F condition, int seconds = 120) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::string Stderr() { return vireola::testing::ReadBytes(temp / "stderr.txt"); }

    vireola::testing::FakeService service;
    TempFolder temp;
    std::vector<std::string> env;
};

TEST_F(ProgramTest, ASkinPackageThatCannotBeOpenedEndsTheStartWithAMessage) {
    env.back() = "VIREOLA_SKIN=" + (temp / "missing.zip").string();
    EXPECT_EQ(Wait(Start({})), 255);
    EXPECT_NE(Stderr().find("skin package cannot be opened"), std::string::npos) << Stderr();
    // Nothing is left that would make the next start a second instance.
    EXPECT_FALSE(fs::exists(temp / "rt" / "vireola" / "instance.sock"));
    std::ofstream(temp / "broken.zip") << "not an archive";
    env.back() = "VIREOLA_SKIN=" + (temp / "broken.zip").string();
    EXPECT_EQ(Wait(Start({})), 255);
}

// The first start plays nothing (its file does not exist); a second start hands its file over and
// ends; the first plays it, and a stop request ends it with the settings stored.
TEST_F(ProgramTest, ASecondStartHandsItsFileToTheRunningPlayer) {
    const auto song = vireola::testing::WavBuilder().Tone(400).Build();
    std::ofstream(temp / "song \"one\".wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    pid_t first = Start({(temp / "missing.mp3").string()});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(temp / "rt" / "vireola" / "instance.sock"); }))
        << Stderr();
    EXPECT_EQ(Wait(Start({"/play", (temp / "song \"one\".wav").string()})), 0);
    EXPECT_TRUE(Eventually([&] {
        std::error_code ec;
        return fs::exists(temp / "out.wav") && fs::file_size(temp / "out.wav", ec) > 44 + 40000;
    })) << Stderr();
    kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0) << Stderr();
    EXPECT_TRUE(fs::exists(temp / "data" / "Vireola" / "Configurations.db"));
    EXPECT_FALSE(fs::exists(temp / "rt" / "vireola" / "instance.sock"));
}

// With the automatic check on (the default), the start asks the update tool, which asks the service;
// an answer without a newer version lets the tool go, and the program still ends cleanly.
TEST_F(ProgramTest, TheStartChecksForAnUpdateThroughTheUpdateTool) {
    service.Route("GET", "/update/info.xml",
                  vireola::testing::FakeResponse{
                      200,
                      "text/xml",
                      {},
                      "<update_info><setup_pack lang=\"en-us\" version=\"1.0.6.40\"/></update_info>"});
    pid_t program = Start({});
    ASSERT_GT(program, 0);
    EXPECT_TRUE(Eventually([&] {
        for (const auto& request : service.Requests())
            if (request.path == "/update/info.xml")
                return true;
        return false;
    })) << Stderr();
    kill(program, SIGTERM);
    EXPECT_EQ(Wait(program), 0) << Stderr();
}

}  // namespace
