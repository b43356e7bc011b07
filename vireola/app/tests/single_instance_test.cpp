#include "vireola/app/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "testing/temp_folder.h"

namespace {

using vireola::testing::TempFolder;

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = (temp / "rt").string();
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    }
    // Waits until n forwards arrived.
    std::vector<std::vector<std::string>> WaitFor(size_t n) {
        std::unique_lock<std::mutex> guard(lock);
        arrived.wait_for(guard, std::chrono::seconds(30), [&] { return received.size() >= n; });
        return received;
    }
    CInstanceChannel::Receiver Recorder(bool answer = true) {
        return [this, answer](std::vector<std::string> args) {
            std::lock_guard<std::mutex> guard(lock);
            received.push_back(std::move(args));
            arrived.notify_all();
            return answer;
        };
    }

    TempFolder temp;
    std::string folder;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::vector<std::string>> received;
};

TEST_F(InstanceChannelTest, OnlyTheFirstTakesTheLockAndLaterOnesHandTheirArgumentsOver) {
    CInstanceChannel first, second;
    ASSERT_TRUE(first.TryBecomeFirst(folder));
    EXPECT_FALSE(second.TryBecomeFirst(folder));
    ASSERT_TRUE(first.Listen(Recorder()));
    const std::vector<std::string> args{"/play", "/m/a \"b\".mp3", "/m/line\nbreak.mp3", "/m/\xFF.mp3", ""};
    EXPECT_EQ(ForwardToRunningInstance(folder, args, 5000), S_OK);
    EXPECT_EQ(WaitFor(1).front(), args);
}

TEST_F(InstanceChannelTest, FiftyStartsInARowAndTenThousandPathsAllArrive) {
    CInstanceChannel first;
    ASSERT_TRUE(first.TryBecomeFirst(folder));
    ASSERT_TRUE(first.Listen(Recorder()));
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(ForwardToRunningInstance(folder, {"/play", "/m/" + std::to_string(i) + ".mp3"}, 5000),
                  S_OK);
    std::vector<std::string> many{"/play"};
    for (int i = 0; i < 10000; ++i)
        many.push_back("/music/a long folder name/" + std::to_string(i) + ".mp3");
    ASSERT_EQ(ForwardToRunningInstance(folder, many, 5000), S_OK);
    auto got = WaitFor(51);
    ASSERT_EQ(got.size(), 51u);
    EXPECT_EQ(got[49][1], "/m/49.mp3");
    EXPECT_EQ(got[50], many);
}

TEST_F(InstanceChannelTest, ARefusalIsReportedAndNoInstanceMeansFailure) {
    EXPECT_EQ(ForwardToRunningInstance(folder, {"/play"}, 0), E_FAIL);
    CInstanceChannel first;
    ASSERT_TRUE(first.TryBecomeFirst(folder));
    ASSERT_TRUE(first.Listen(Recorder(false)));
    EXPECT_EQ(ForwardToRunningInstance(folder, {"/play"}, 5000), S_FALSE);
    CInstanceChannel later;
    EXPECT_EQ(HandOverOrBecomeFirst(later, folder, {"/play"}, 5000, 5000), HandOver::kRefused);
    first.Stop();
    EXPECT_EQ(ForwardToRunningInstance(folder, {"/play"}, 0), E_FAIL);
    // The lock is held and nobody answers: the start fails, it does not pass for a hand-over.
    EXPECT_EQ(HandOverOrBecomeFirst(later, folder, {"/play"}, 0, 0), HandOver::kFailed);
}

// Connections are served side by side: clients that send part of their message and then nothing
// hold up neither a later start nor each other; beyond kMaxInstanceClients the oldest goes.
TEST_F(InstanceChannelTest, SlowClientsHoldUpNobody) {
    CInstanceChannel first(600000);  // no deadline ends a slow client within the test
    ASSERT_TRUE(first.TryBecomeFirst(folder));
    ASSERT_TRUE(first.Listen(Recorder()));
    const std::string path = folder + "/instance.sock";
    std::vector<int> slow;
    for (size_t i = 0; i < kMaxInstanceClients; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(write(fd, "VI", 2), 2);
        slow.push_back(fd);
    }
    const std::vector<std::string> args{"/play", "/m/song.wav"};
    EXPECT_EQ(ForwardToRunningInstance(folder, args, 5000), S_OK);
    EXPECT_EQ(WaitFor(1).front(), args);
    // The hand-over took the place of the oldest slow client; the others are still held.
    pollfd oldest{slow[0], POLLIN, 0};
    ASSERT_EQ(poll(&oldest, 1, 60000), 1);
    char byte;
    EXPECT_LE(read(slow[0], &byte, 1), 0);
    for (size_t i = 1; i < slow.size(); ++i) {
        pollfd held{slow[i], POLLIN, 0};
        EXPECT_EQ(poll(&held, 1, 0), 0) << i;
    }
    // A slow client that finishes its message is answered like any other.
    const std::string rest =
        std::string("R1") + '\x01' + std::string(3, '\0') + '\x02' + std::string(3, '\0') + "/x";
    ASSERT_EQ(write(slow[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    char answer = 0;
    ASSERT_EQ(read(slow[1], &answer, 1), 1);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(WaitFor(2)[1], (std::vector<std::string>{"/x"}));
    for (int fd : slow)
        close(fd);
}

// A start made while the running instance ends is not lost: it waits until that one has ended and
// takes its place.
TEST_F(InstanceChannelTest, AStartWhileTheFirstEndsWaitsAndTakesItsPlace) {
    auto first = std::make_unique<CInstanceChannel>();
    ASSERT_TRUE(first->TryBecomeFirst(folder));
    ASSERT_TRUE(first->Listen(Recorder()));
    first->BeginEnding();
    EXPECT_EQ(ForwardToRunningInstance(folder, {"/play", "/m/a.wav"}, 5000), E_PENDING);
    CInstanceChannel later;
    std::promise<HandOver> outcome;
    std::thread start([&] {
        outcome.set_value(HandOverOrBecomeFirst(later, folder, {"/play", "/m/a.wav"}, 5000, 600000));
    });
    std::future<HandOver> done = outcome.get_future();
    first.reset();  // the first process ends
    EXPECT_EQ(done.get(), HandOver::kBecameFirst);
    start.join();
    CInstanceChannel third;
    EXPECT_FALSE(third.TryBecomeFirst(folder));
    EXPECT_TRUE(received.empty());  // an ending instance takes nothing more
}

// Damaged or oversized messages are dropped without an answer, and the channel goes on serving.
TEST_F(InstanceChannelTest, MalformedMessagesAreDroppedAndServingGoesOn) {
    CInstanceChannel first;
    ASSERT_TRUE(first.TryBecomeFirst(folder));
    ASSERT_TRUE(first.Listen(Recorder()));
    const std::string messages[] = {
        std::string("XXXX\x01\0\0\0", 8), std::string("VIR1\xFF\xFF\xFF\xFF", 8),  // too many arguments
        std::string("VIR1\x01\0\0\0\xFF\xFF\xFF\x7F", 12),                         // one huge argument
        std::string("VIR1\x02\0\0\0\x01\0\0\0a", 13),                              // cut short
    };
    for (const std::string& m : messages) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = folder + "/instance.sock";
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(write(fd, m.data(), m.size()), static_cast<ssize_t>(m.size()));
        shutdown(fd, SHUT_WR);
        char answer = 7;
        EXPECT_LE(read(fd, &answer, 1), 0);  // closed (or reset) without an answer
        close(fd);
    }
    EXPECT_EQ(ForwardToRunningInstance(folder, {"/play", "/x.mp3"}, 5000), S_OK);
    auto got = WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][1], "/x.mp3");
}

// A process of another user that reaches the socket (here through a folder opened for the test) is
// refused: nothing arrives and it gets no answer.
TEST_F(InstanceChannelTest, AProcessOfAnotherUserIsRefused) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run a process as another user";
    // The child is made before the channel's thread exists; it connects once told to.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    if (child == 0) {
        char c;
        if (read(go[0], &c, 1) != 1 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(ForwardToRunningInstance(folder, {"/play", "/evil.mp3"}, 2000) == E_FAIL ? 0 : 1);
    }
    CInstanceChannel first;
    ASSERT_TRUE(first.TryBecomeFirst(folder));
    ASSERT_TRUE(first.Listen(Recorder()));
    chmod(temp.path().c_str(), 0755);
    chmod(folder.c_str(), 0755);
    chmod((folder + "/instance.sock").c_str(), 0777);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ForwardToRunningInstance(folder, {"/play", "/mine.mp3"}, 5000), S_OK);
    auto got = WaitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][1], "/mine.mp3");
}

// A folder others could use is never taken, and its absence never means "no check": the next
// private folder of this user is.
TEST(InstanceFolderTest, IsAlwaysAPrivateFolderOfThisUser) {
    TempFolder temp;
    std::filesystem::create_directories(temp / "run");
    std::filesystem::create_directories(temp / "tmp");
    setenv("XDG_RUNTIME_DIR", (temp / "run").c_str(), 1);
    setenv("TMPDIR", (temp / "tmp").c_str(), 1);
    setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
    const std::string runtime = (temp / "run" / "vireola").string(),
                      inTemp = (temp / "tmp" / ("vireola-" + std::to_string(getuid()))).string(),
                      inCache = (temp / "cache" / "vireola-runtime").string();
    EXPECT_EQ(InstanceFolder(), runtime);
    chmod(runtime.c_str(), 0777);  // open to others
    EXPECT_EQ(InstanceFolder(), inTemp);
    std::filesystem::remove(inTemp);
    std::filesystem::create_directory_symlink(temp / "run", inTemp);  // a link somebody put there
    EXPECT_EQ(InstanceFolder(), inCache);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InstanceFolder(), inCache);
    struct stat st {};
    ASSERT_EQ(lstat(inCache.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod(inCache.c_str(), 0755);
    EXPECT_EQ(InstanceFolder(), "");
    unsetenv("TMPDIR");
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
