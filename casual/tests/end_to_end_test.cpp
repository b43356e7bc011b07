// An online song whose link has expired, played through the program's shared objects (by the
// manifest): the play manager's sound-task creator renews the link with the real song-link request
// against the loopback service, and the song streams from the test's cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/casual.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dsound/dsound_test.h"
#include "player/tests/fake_cache_task.h"
#include "testing/fake_online_service.h"
#include "testing/fixed_class_object.h"
#include "testing/mp3_fixture.h"
#include "testing/sound_task_recorder.h"

namespace {

using vireola::player::testing::FakeCacheMgr;
using vireola::player::testing::FakeCacheTask;
using vireola::player::testing::ScopedFixedClass;

// Every test keeps the Settings store in a folder of its own, never the user's.
class CasualEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/casual-e2e-XXXXXX";
        home_ = mkdtemp(pattern);
        // Set before the first test body runs, so that whatever looks the variable up later is led
        // to the temporary folder.
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(home_); }

    static std::string home_;
};
std::string CasualEndToEnd::home_;

TEST_F(CasualEndToEnd, EveryClassIsServedThroughTheManifest) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (const GUID& clsid :
         {CLSID_QuilChannelInfo, CLSID_ChannelListRequest, CLSID_ChannelInfoRequest, CLSID_LyricSearch,
          CLSID_LyricRequest, CLSID_FavoriteInfoRequest, CLSID_FavoriteListRequest, CLSID_QuilFavoriteInfo,
          CLSID_FavoriteListAddRequest, CLSID_FavoriteListRenameRequest, CLSID_FavoriteListDelRequest,
          CLSID_FavoriteInfoDelRequest, CLSID_FavoriteInfoAddRequest, CLSID_SongLinkRequest,
          CLSID_AdInfoRequest}) {
        // The object also serves as the outer object of the aggregation attempt below, and is
        // released at the end of each pass, before CoUninitialize.
        CComPtr<IUnknown> object = vireola::testing::CreateByClass<IUnknown>(clsid);
        EXPECT_TRUE(object);
        // Aggregation is refused.
        IUnknown* aggregated = nullptr;
        // A non-null second argument asks for aggregation. COM allows only IID_IUnknown in that
        // case, so asking for it leaves the aggregation itself as the reason for the refusal.
        EXPECT_EQ(CoCreateInstance(clsid, object, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&aggregated)),
                  CLASS_E_NOAGGREGATION);
    }
    CoUninitialize();
}

TEST_F(CasualEndToEnd, ExpiredLinkIsRenewedAndTheSongPlaysFromTheCache) {
    const std::string home = home_;
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Fast);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    vireola::testing::FakeService service;
    vireola::testing::FakeOnlineService online(service);
    const std::string bytes =
        vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 12);
    // A missing or shortened fixture stops the test here instead of showing up later as a playback
    // failure.
    ASSERT_GT(bytes.size(), 120000u);
    online.AddSong({.songId = "1001", .fileId = "f1001", .body = bytes});
    // Has to be in place before playing starts, since the link is renewed while the song is being
    // opened.
    setenv("VIREOLA_SERVICE_URL", online.BaseUrl().c_str(), 1);

    // The cache gets the same bytes the service offers for the song, but how many count as arrived
    // is set by GrowTo below.
    FakeCacheTask cache(home + "/song.cache", std::vector<BYTE>(bytes.begin(), bytes.end()));
    FakeCacheMgr manager(&cache);
    // Declared after the manager and the task, so it is destroyed before them and the class id
    // does not lead to an object that is gone.
    ScopedFixedClass cacheClass(CLSID_CacheMgr, &manager);

    CComPtr<ISongInfo> song = vireola::testing::OnlineSongInfo(u"1001", u"f1001");
    ASSERT_TRUE(song);
    // Differs from the address the service gives out, so the comparison of SongURL at the end
    // proves that the link was replaced.
    song->put_SongURL(u"http://stale.example/f1001.mp3");
    song->put_TimeOutTime(0);  // expired long ago
    vireola::testing::PlayingOneSong playing;
    ASSERT_EQ(playing.Start(song), S_OK);

    // The streamed task looks at its download only once the renewed link made it; then it all arrives.
    ASSERT_TRUE(cache.WaitForProgressReads(1));
    cache.GrowTo(bytes.size());
    EXPECT_TRUE(playing.recorder.WaitFor("playing"));
    EXPECT_TRUE(playing.recorder.WaitFor("idle"));
    playing.Stop();

    std::vector<std::string> asked;
    for (const auto& r : service.Requests())
        if (r.path == "/song/info")
            asked.push_back(r.query);
    // Comparing the whole list also fails on a second renewal, not just on a missing or wrong one.
    EXPECT_EQ(asked, std::vector<std::string>{"songid=1001"});
    SAFEARRAY* songs = nullptr;
    SAFEARRAY* keys = nullptr;
    ASSERT_EQ(playing.list->GetAllSongs(&songs, &keys), S_OK);
    LONG index = 0;
    CComPtr<IUnknown> item;
    // SafeArrayGetElement gives the copied pointer a reference of its own, so the item stays valid
    // after the array is destroyed.
    SafeArrayGetElement(songs, &index, &item);
    SafeArrayDestroy(songs);
    SafeArrayDestroy(keys);
    CComQIPtr<ISongInfo> played(item);
    ASSERT_TRUE(played);
    LPWSTR url = nullptr;
    played->get_SongURL(&url);
    EXPECT_EQ(std::u16string(url), vireola::Utf8ToUtf16(online.SongUrl("f1001")));
    CoTaskMemFree(url);
    ULONG timeOut = 0;
    played->get_TimeOutTime(&timeOut);
    // The record started with 0, so a value well in the future can only come from the renewed
    // link.
    EXPECT_GT(timeOut, static_cast<ULONG>(std::time(nullptr)) + 1000);
    EXPECT_EQ(playing.recorder.Count("playing"), 1);
    // Done by hand, because the destructor of this local would run only after CoUninitialize.
    playing.Release();
    CoUninitialize();
}

}  // namespace
