// An online song played through the program's shared objects (by the manifest) from the loopback
// service, which sends the file slower than the song plays: the song-link request renews the expired
// link, the cache task downloads through the resuming downloader, and playback pauses for caching,
// resumes, and ends with the whole song in the cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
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

TEST(NetEndToEnd, ThrottledOnlineSongPausesForCachingAndPlaysToItsEnd) {
    char pattern[] = "/tmp/net-e2e-XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Fast);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    // About 10 s of a 128 kbit/s song (16 KB/s), sent at 4 KB every 300 ms (13.6 KB/s).
    vireola::testing::FakeService service;
    vireola::testing::FakeOnlineService online(service);
    const std::string bytes =
        vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 10);
    ASSERT_GT(bytes.size(), 150000u);
    online.AddSong({.songId = "1001", .fileId = "f1001", .body = bytes}, 4096,
                   std::chrono::milliseconds(300));
    setenv("VIREOLA_SERVICE_URL", online.BaseUrl().c_str(), 1);
    const std::string local = home + "/local.mp3";
    std::ofstream(local, std::ios::binary) << bytes;

    const std::string cacheFolder = home + "/Cache/";
    CComPtr<ICacheMgr> cache = vireola::testing::CreateByClass<ICacheMgr>(CLSID_CacheMgr);
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->Init(const_cast<LPWSTR>(vireola::Utf8ToUtf16(cacheFolder).c_str()), 2048), S_OK);

    CComPtr<ISongInfo> song = vireola::testing::OnlineSong(u"1001", u"f1001");
    ASSERT_TRUE(song);
    song->put_TimeOutTime(0);  // the link must be renewed first
    vireola::testing::PlayingOneSong playing;
    ASSERT_EQ(playing.Start(song), S_OK);

    EXPECT_TRUE(playing.recorder.WaitFor("playing"));
    EXPECT_TRUE(playing.recorder.WaitFor("caching"));
    EXPECT_TRUE(playing.recorder.WaitFor("playing", 2));
    EXPECT_TRUE(playing.recorder.WaitFor("idle"));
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
