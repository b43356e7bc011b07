// The program itself, started as a process of its own without a display (headless windows, sound
// written to a file).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/child_process.h"
#include "testing/fake_service.h"
#include "testing/temp_folder.h"
#include "testing/wav_builder.h"

namespace {

using vireola::testing::TempFolder;
namespace fs = std::filesystem;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = vireola::testing::HomeEnvironment(temp.path());
        env.insert(env.end(),
                   {"VIREOLA_UI_BACKEND=headless", "VIREOLA_AUDIO=wav:" + (temp / "out.wav").string(),
                    // Update checks and usage reports stay on this machine.
                    "VIREOLA_SERVICE_URL=" + service.Url(""), "VIREOLA_UPDATER_TEST=1"});
        const std::string skin = fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip";
        env.push_back("VIREOLA_SKIN=" + skin);
    }
    // Starts the program with the arguments; stderr goes to a file of the test.
    pid_t Start(const std::vector<std::string>& args) {
        return vireola::testing::StartProcess(VIREOLA_PROGRAM, args, env, temp / "stderr.txt");
    }
    // The exit code, or -1000 when it did not end within the time.
    int Wait(pid_t pid) { return vireola::testing::ExitCode(pid, 120); }
    bool Eventually(const std::function<bool()>& condition) {
        return vireola::testing::Eventually(condition, 120);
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

// Without a display the player would run unseen and never end: it says so and ends, unless the
// headless backend is asked for by name.
TEST_F(ProgramTest, WithoutADisplayTheStartEndsWithAMessage) {
    struct Case {
        std::vector<std::string> more;
        const char* said;
    } cases[] = {
        {{}, "no display"},
        {{"VIREOLA_UI_BACKEND=x11"}, "no display"},
        {{"DISPLAY=:65000"}, "cannot be opened"},
        {{"VIREOLA_UI_BACKEND=x12", "DISPLAY=:65000"}, "not a user-interface backend"},
    };
    std::vector<std::string> base;
    for (const std::string& e : env)
        if (e.rfind("VIREOLA_UI_BACKEND=", 0) != 0 && e.rfind("DISPLAY=", 0) != 0)
            base.push_back(e);
    for (const Case& c : cases) {
        env = base;
        env.insert(env.end(), c.more.begin(), c.more.end());
        fs::remove(temp / "stderr.txt");
        EXPECT_EQ(Wait(Start({})), 1) << c.said;
        EXPECT_NE(Stderr().find(c.said), std::string::npos) << Stderr();
    }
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
