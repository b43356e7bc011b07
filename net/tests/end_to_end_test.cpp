// An online song played through the program's shared objects (by the manifest) from the loopback
// service, which holds the rest of the file back once the song has started: the song-link request
// renews the expired link, the cache task downloads through the resuming downloader, and playback
// pauses for caching, resumes once the rest comes, and ends with the whole song in the cache.
// Each step waits for the program's own events, never for a time: a slow machine only takes longer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/playback.h"
#include "interfaces/player.h"
#include "net/cache_task.h"
#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "platform/dsound/dsound_test.h"
#include "testing/fake_online_service.h"
#include "testing/mp3_fixture.h"
#include "testing/sound_task_recorder.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Milliseconds of the file as the sound core reads them; 0 when it cannot.
DWORD Duration(const std::string& path) {
    CComPtr<IStream> stream;
    CComPtr<ISoundCore> core = vireola::testing::CreateByClass<ISoundCore>(CLSID_SoundCore);
    DWORD duration = 0;
    if (core && SUCCEEDED(SHCreateStreamOnFileW(vireola::Utf8ToUtf16(path).c_str(), STGM_READ, &stream)) &&
        SUCCEEDED(core->Init(0, stream, u".mp3")))
        core->GetDuration(&duration);
    return duration;
}

// Holds the pieces of a body from an offset on until opened.
class Gate {
public:
    explicit Gate(size_t limit) : limit_(limit) {}
    void Pass(size_t offset) {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return offset < limit_; });
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            limit_ = std::numeric_limits<size_t>::max();
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    size_t limit_;
};

std::string Joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& call : calls)
        text += call + " ";
    return text;
}

TEST(NetEndToEnd, ThrottledOnlineSongPausesForCachingAndPlaysToItsEnd) {
    char pattern[] = "/tmp/net-e2e-XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Fast);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    // About 10 s of a 128 kbit/s song: the first 100 KB (more than the first buffer) come at once,
    // the rest only when the test lets it.
    vireola::testing::FakeService service;
    vireola::testing::FakeOnlineService online(service);
    const std::string bytes =
        vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 10);
    ASSERT_GT(bytes.size(), 150000u);
    online.AddSong({.songId = "1001", .fileId = "f1001", .body = bytes});
    auto gate = std::make_shared<Gate>(100000);
    vireola::testing::FakeResponse file;
    file.contentType = "audio/mpeg";
    file.body = bytes;
    file.ranges = true;
    file.chunkSize = 4096;
    file.beforeChunk = [gate](size_t offset) { gate->Pass(offset); };
    service.Route("GET", "/file/f1001", file);
    struct OpenAtEnd {
        std::shared_ptr<Gate> gate;
        ~OpenAtEnd() { gate->Open(); }
    } openAtEnd{gate};
    setenv("VIREOLA_SERVICE_URL", online.BaseUrl().c_str(), 1);
    const std::string local = home + "/local.mp3";
    std::ofstream(local, std::ios::binary) << bytes;

    const std::string cacheFolder = home + "/Cache/";
    CComPtr<ICacheMgr> cache = vireola::testing::CreateByClass<ICacheMgr>(CLSID_CacheMgr);
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->Init(const_cast<LPWSTR>(vireola::Utf8ToUtf16(cacheFolder).c_str()), 2048), S_OK);

    CComPtr<ISongInfo> song = vireola::testing::OnlineSongInfo(u"1001", u"f1001");
    ASSERT_TRUE(song);
    song->put_TimeOutTime(0);  // the link must be renewed first
    vireola::testing::PlayingOneSong playing;
    ASSERT_EQ(playing.Start(song), S_OK);

    // The song plays what came and then waits for the rest: it must say so. (A "caching" before the
    // first "playing" is the wait for the first buffer.)
    EXPECT_TRUE(playing.recorder.WaitUntil([](const std::vector<std::string>& calls) {
        const auto started = std::find(calls.begin(), calls.end(), "playing");
        return std::find(started, calls.end(), "caching") != calls.end();
    })) << Joined(playing.recorder.Calls());
    gate->Open();
    // Once the rest is there the song resumes and plays to its end.
    EXPECT_TRUE(playing.recorder.WaitUntil([](const std::vector<std::string>& calls) {
        auto at = std::find(calls.begin(), calls.end(), "playing");
        at = std::find(at, calls.end(), "caching");
        at = std::find(at, calls.end(), "playing");
        return std::find(at, calls.end(), "idle") != calls.end();
    })) << Joined(playing.recorder.Calls());
    playing.Stop();

    size_t linkRequests = 0, fileRequests = 0;
    for (const auto& r : service.Requests()) {
        linkRequests += r.path == "/song/info";
        fileRequests += r.path == "/file/f1001";
    }
    EXPECT_EQ(linkRequests, 1u);
    EXPECT_GE(fileRequests, 1u);
    // The download is whole, in the cache file the task names, and decodes as the local file does.
    // Once nobody holds the task any more the manager may already have given it its final name.
    std::string cached = cacheFolder + vireola::Utf16ToUtf8(vireola::net::CacheFileName(u"f1001", u"tmp"));
    if (!std::filesystem::exists(cached))
        cached = cacheFolder + vireola::Utf16ToUtf8(vireola::net::CacheFileName(u"f1001", u"mp3"));
    EXPECT_EQ(ReadFile(cached), bytes);
    const DWORD duration = Duration(local);
    EXPECT_GT(duration, 5000u);
    EXPECT_EQ(Duration(cached), duration);

    playing.Release();
    cache.Release();
    CoUninitialize();
    std::filesystem::remove_all(home);
}

}  // namespace
