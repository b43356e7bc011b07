// The program itself, started as a process of its own without a display (headless windows, sound
// written to a file).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "testing/child_process.h"
#include "testing/fake_online_service.h"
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
    // Whether a song has been played for a while (its sound written out).
    bool Played() {
        std::error_code ec;
        return fs::exists(temp / "out.wav") && fs::file_size(temp / "out.wav", ec) > 44 + 40000;
    }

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

// A package whose main layout is damaged opens, but its windows cannot be made: the message names the
// item and the package rather than saying the package cannot be opened.
TEST_F(ProgramTest, ADamagedItemOfTheSkinPackageIsNamed) {
    std::string bytes = vireola::testing::ReadBytes(fs::path(VIREOLA_PROGRAM).parent_path() / "skin.zip");
    const std::string name = "main.xml";
    size_t at = 0;
    while ((at = bytes.find("PK\x03\x04", at)) != std::string::npos &&
           bytes.compare(at + 30, name.size(), name) != 0)
        at += 4;
    ASSERT_NE(at, std::string::npos);
    const auto word = [&](size_t i) { return size_t(uint8_t(bytes[i])) | size_t(uint8_t(bytes[i + 1])) << 8; };
    const size_t data = at + 30 + word(at + 26) + word(at + 28);
    const size_t stored = word(at + 18) | word(at + 20) << 16;
    ASSERT_GT(stored, 16u);
    for (size_t i = data + stored / 2; i < data + stored / 2 + 8; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(temp / "damaged.zip", std::ios::binary) << bytes;
    env.back() = "VIREOLA_SKIN=" + (temp / "damaged.zip").string();
    EXPECT_EQ(Wait(Start({})), 255);
    EXPECT_NE(Stderr().find("the skin package damaged.zip: its item main.xml could not be read"), std::string::npos)
        << Stderr();
    EXPECT_EQ(Stderr().find("cannot be opened"), std::string::npos) << Stderr();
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
    EXPECT_TRUE(Eventually([&] { return Played(); })) << Stderr();
    kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0) << Stderr();
    EXPECT_TRUE(fs::exists(temp / "data" / "Vireola" / "Configurations.db"));
    EXPECT_FALSE(fs::exists(temp / "rt" / "vireola" / "instance.sock"));
}

// What other starts hand over reaches the play list only when it is a readable file: paths of files
// that are not there, folders and the like are left out (and counted on "+app").
TEST_F(ProgramTest, HandedOverPathsThatAreNoReadableFilesAreNotListed) {
    const auto song = vireola::testing::WavBuilder().Tone(400).Build();
    std::ofstream(temp / "song.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    fs::create_directory(temp / "folder.mp3");
    env.push_back("VIREOLA_DEBUG=+app");
    pid_t first = Start({});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(temp / "rt" / "vireola" / "instance.sock"); }))
        << Stderr();
    std::vector<std::string> args{"/play"};
    for (int i = 0; i < 3; ++i)
        args.push_back((temp / ("missing-" + std::to_string(i) + ".mp3")).string());
    args.push_back((temp / "folder.mp3").string());
    args.push_back((temp / "song.wav").string());
    EXPECT_EQ(Wait(Start(args)), 0);
    EXPECT_TRUE(Eventually([&] {
        return Stderr().find("left out 4 of 5 files to play") != std::string::npos;
    })) << Stderr();
    EXPECT_TRUE(Eventually([&] { return Played(); })) << Stderr();
    kill(first, SIGTERM);
    ASSERT_EQ(Wait(first), 0) << Stderr();
    pid_t reader = vireola::testing::StartProcess(STORED_LIST_READER, {}, env, {}, temp / "list.txt");
    EXPECT_EQ(Wait(reader), 0);
    const std::string list = vireola::testing::ReadBytes(temp / "list.txt");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << list;
    EXPECT_EQ(list.rfind((temp / "song.wav").string() + "\t", 0), 0u) << list;
}

// A start that finds the lock taken by a player that ends waits until it has ended, then starts as
// the first itself; one that nobody answers says so and ends with a failure, never quietly.
TEST_F(ProgramTest, AStartWhileThePlayerEndsTakesItsPlaceAndOneNobodyAnswersFails) {
    const auto song = vireola::testing::WavBuilder().Tone(400).Build();
    std::ofstream(temp / "song.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    // The test stands in for a running player: it holds the lock.
    const fs::path folder = temp / "rt" / "vireola";
    fs::create_directories(folder);
    chmod(folder.c_str(), 0700);
    int lock = open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    EXPECT_EQ(Wait(Start({(temp / "song.wav").string()})), 1);
    EXPECT_NE(Stderr().find("did not answer"), std::string::npos) << Stderr();

    // Now it listens and answers that it ends.
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(server, 4), 0);
    pid_t second = Start({(temp / "song.wav").string()});
    ASSERT_GT(second, 0);
    pollfd asked{server, POLLIN, 0};
    ASSERT_EQ(poll(&asked, 1, 120000), 1) << Stderr();
    int client = accept(server, nullptr, nullptr);
    ASSERT_GE(client, 0);
    char message[4096];
    ASSERT_GT(read(client, message, sizeof message), 0);
    ASSERT_EQ(write(client, "\x02", 1), 1);
    close(client);
    // The stand-in ends: its socket and then its lock go.
    close(server);
    unlink(path.c_str());
    close(lock);
    // The waiting start is the player now: it listens and plays its file.
    auto listener = [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ucred peer{};
        socklen_t size = sizeof(peer);
        const bool found = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                           getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        close(fd);
        return found ? peer.pid : 0;
    };
    EXPECT_TRUE(Eventually([&] { return listener() == second; })) << Stderr();
    EXPECT_TRUE(Eventually([&] { return Played(); })) << Stderr();
    kill(second, SIGTERM);
    EXPECT_EQ(Wait(second), 0) << Stderr();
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

// With the online service down the player starts all the same, nobody logged in, and says on the
// diagnostics area "net" why the service's parts are missing.
TEST_F(ProgramTest, AServiceThatIsDownAtTheStartLeavesThePlayerRunningAndSaysWhy) {
    vireola::testing::FakeService down;
    const std::string address = down.Url("");
    down.Stop();
    for (std::string& variable : env)
        if (variable.rfind("VIREOLA_SERVICE_URL=", 0) == 0)
            variable = "VIREOLA_SERVICE_URL=" + address;
    env.push_back("VIREOLA_DEBUG=+net");
    pid_t program = Start({});
    ASSERT_GT(program, 0);
    EXPECT_TRUE(Eventually([&] { return Stderr().find("advert was not fetched") != std::string::npos; }))
        << Stderr();
    EXPECT_EQ(kill(program, 0), 0) << "the player ended";
    kill(program, SIGTERM);
    EXPECT_EQ(Wait(program), 0) << Stderr();
}

// The program is ended at many moments of its start, while the service holds its requests open and
// while they are answered (over https, as the service is served): every time, every thread it started
// has ended when main returns, and the sanitizers find nothing at the exit (a thread still running
// then meets the exit handlers that free what it uses: the text library's, OpenSSL's).
TEST_F(ProgramTest, EveryThreadHasEndedWhenTheProgramEndsAtAnyMomentOfItsStart) {
    vireola::testing::FakeService https(vireola::testing::FakeScheme::kHttps);
    vireola::testing::FakeOnlineService online(https);
    std::ofstream(temp / "cert.pem") << https.CertificatePem();
    for (std::string& variable : env)
        if (variable.rfind("VIREOLA_SERVICE_URL=", 0) == 0)
            variable = "VIREOLA_SERVICE_URL=" + online.BaseUrl();
    env.insert(env.end(), {"VIREOLA_HTTP_TEST_CERT=" + (temp / "cert.pem").string(), "VIREOLA_DEBUG=+app"});

    enum Moment { kStarted, kListening, kRequesting };
    const std::function<bool()> reached[] = {
        [] { return true; },
        [&] { return fs::exists(temp / "rt" / "vireola" / "instance.sock"); },
        [&] { return !https.Requests().empty(); },
    };
    for (int round = 0; round < 2; ++round) {
        for (const char* path :
             {"/song/info", "/radio/channels", "/radio/songs", "/fav/lists", "/lyric/search", "/ad"})
            online.SetDelay(path,
                            round == 0 ? std::chrono::milliseconds(2000) : std::chrono::milliseconds(0));
        for (int moment : {kStarted, kListening, kRequesting}) {
            for (int after : {0, 60, 200}) {
                SCOPED_TRACE(::testing::Message() << "round " << round << ", moment " << moment << ", "
                                                  << after << " ms after it");
                fs::remove(temp / "stderr.txt");
                https.ClearRequests();
                const pid_t program = Start({});
                ASSERT_GT(program, 0);
                ASSERT_TRUE(Eventually(reached[moment])) << Stderr();
                // The moment of the end, not a wait for something.
                std::this_thread::sleep_for(std::chrono::milliseconds(after));
                kill(program, SIGTERM);
                const int code = Wait(program);
                const std::string said = Stderr();
                EXPECT_EQ(said.find("Sanitizer"), std::string::npos) << said;
                EXPECT_EQ(said.find("runtime error"), std::string::npos) << said;
                // Only a stop before the program has taken its stop signals kills it outright.
                if (moment == kStarted && code == -100 - SIGTERM)
                    continue;
                EXPECT_EQ(code, 0) << said;
                EXPECT_NE(said.find("no other thread runs as the program ends"), std::string::npos) << said;
            }
        }
    }
}

// The songs' file paths in the stored default list of a data folder; empty when none can be read.
std::vector<std::string> StoredPaths(const fs::path& db) {
    std::vector<std::string> paths;
    sqlite3* handle = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(handle, "select list_content from song_lists where list_type=1", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                               size_t(sqlite3_column_bytes(stmt, 0)));
        const std::string open = "<file_path><![CDATA[";
        for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            const size_t start = at + open.size();
            paths.push_back(text.substr(start, text.find("]]>", start) - start));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return paths;
}

// A damaged store of the play list: the program starts, is handed a song, and stores it a few seconds
// later while it runs, so even a killed program keeps it; the damaged file is kept aside as it was,
// and the next start finds the song.
TEST_F(ProgramTest, ADamagedListStoreIsKeptAsideAndAKilledProgramKeepsItsRecentChanges) {
    const fs::path data = temp / "data" / "Vireola";
    fs::create_directories(data);
    const std::string damage(8192, 'x');
    std::ofstream(data / "userdata.db", std::ios::binary) << damage;
    const auto tone = vireola::testing::WavBuilder().Tone(400).Build();
    const fs::path song = temp / "song.wav";
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size()));

    pid_t first = Start({});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(temp / "rt" / "vireola" / "instance.sock"); }))
        << Stderr();
    EXPECT_EQ(Wait(Start({"/play", song.string()})), 0);
    EXPECT_TRUE(Eventually([&] { return StoredPaths(data / "userdata.db") == std::vector{song.string()}; }))
        << Stderr();
    kill(first, SIGKILL);
    EXPECT_EQ(Wait(first), -100 - SIGKILL) << Stderr();

    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().filename().string().rfind("userdata.db.corrupt-", 0) == 0)
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(vireola::testing::ReadBytes(aside[0]), damage);

    fs::remove(temp / "rt" / "vireola" / "instance.sock");
    pid_t second = Start({});
    ASSERT_GT(second, 0);
    ASSERT_TRUE(Eventually([&] { return fs::exists(temp / "rt" / "vireola" / "instance.sock"); }))
        << Stderr();
    kill(second, SIGTERM);
    EXPECT_EQ(Wait(second), 0) << Stderr();
    EXPECT_EQ(StoredPaths(data / "userdata.db"), std::vector{song.string()});
}

}  // namespace
