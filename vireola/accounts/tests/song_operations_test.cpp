// The song operations with the main window's real login and favourite modules, the program's play
// lists and favourite requests, and the loopback online service keeping the lists: the 1,000-song
// limit, songs already in a list, a listener who is not logged in, removing, the notices, and the
// songs handed to the download manager.
#include "vireola/accounts/song_operations.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/atl/atlsafe.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "vireola/accounts/favorite_module.h"
#include "vireola/accounts/tests/accounts_fixture.h"
#include "vireola/accounts/user_module.h"

namespace accountstest {
namespace {

using vireola::Utf16ToUtf8;

// The download manager: how many songs each call handed over.
class DownloadRecorder : public vireola::com::ScopedObject<IDownloadMgr> {
public:
    // Calls the operations under test have no need of answer E_NOTIMPL; DownloadSongs alone
    // records what it gets.
    HRESULT put_MaxDownloadingTaskCount(ULONG) override { return E_NOTIMPL; }
    HRESULT get_MaxDownloadingTaskCount(ULONG*) override { return E_NOTIMPL; }
    HRESULT put_DefaultDownloadFolder(LPWSTR) override { return E_NOTIMPL; }
    HRESULT get_DefaultDownloadFolder(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT put_NameRule(DownloadSongNameRuleEnum) override { return E_NOTIMPL; }
    HRESULT get_NameRule(DownloadSongNameRuleEnum*) override { return E_NOTIMPL; }
    HRESULT put_AutoDownloadLyric(LONG) override { return E_NOTIMPL; }
    HRESULT get_AutoDownloadLyric(LONG*) override { return E_NOTIMPL; }
    // One entry for each call, not for each song: one call with two songs gives {2}, two calls
    // with one song give {1, 1}.
    HRESULT DownloadSongs(SAFEARRAY* songs) override {
        handed.push_back(static_cast<int>(SongsOfArray(songs).size()));
        return S_OK;
    }
    HRESULT DownloadSong(IUnknown*) override { return E_NOTIMPL; }
    std::vector<int> handed;
};

// The number gives both the ID and the title, so Song(2) made twice is two objects with the same
// ID "2"; the tests of songs already in a list rest on that. The defaults make an online song that
// may be downloaded.
CComPtr<ISongInfo> Song(int number, SongFileSourceEnum source = FILE_SOURCE_HTTP, LONG download = 1) {
    CComPtr<ISongInfo> song;
    EXPECT_EQ(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    const std::u16string id = vireola::Utf8ToUtf16(std::to_string(number));
    song->put_SongID(id.c_str());
    song->put_SongTitle((u"Song " + id).c_str());
    song->put_SongFileSource(source);
    song->put_EnableDownload(download);
    return song;
}

// IDs run upwards from `first`: Songs(1, 10) holds 1 to 10 in that order.
std::vector<CComPtr<ISongInfo>> Songs(int first, int count) {
    std::vector<CComPtr<ISongInfo>> songs;
    for (int i = 0; i < count; ++i)
        songs.push_back(Song(first + i));
    return songs;
}

// Starts each test with Ann logged in and two favourite lists, "My Favourites" and "Road", each
// known to the service and mirrored by a local play list.
class SongOperationsTest : public AccountsFixture {
protected:
    void SetUp() override {
        AccountsFixture::SetUp();
        // The service must hold the default list before the favourite module asks for its lists,
        // or the wait for one list below would fail.
        online.HoldFavorites("My Favourites");
        // Emptied here and again in TearDown, so lists left by one test cannot change the counts
        // of the next.
        Lists()->RemoveAll();
        user = std::make_unique<CUserModuleHelper>();
        ASSERT_TRUE(user->Init(nullptr));
        user->SetEventWindow(EventWindow());
        favorites = std::make_unique<CFavoriteModuleHelper>();
        favorites->Init();
        favorites->SetEventWindow(EventWindow());
        Route(UM_USER_MODULE_EVENT, user.get());
        Route(UM_FAVORITE_MODULE_EVENT, favorites.get());
        // The song operations take no module as an argument; they find the login and favourite
        // modules through this.
        SetMainModules(user.get(), favorites.get());
        login->LogIn(u"u1", u"Ann");
        // The login reaches the module as a posted message, so IsLogin is still 0 until the loop
        // has run.
        Pump();
        ASSERT_EQ(user->IsLogin(), 1);
        favorites->RequestFavoriteLists();
        ASSERT_TRUE(PumpUntil([&] { return favorites->GetFavoriteLists().size() == 1; }));
        favorites->AddFavoriteList(u"Road");
        ASSERT_TRUE(PumpUntil([&] { return favorites->GetFavoriteLists().size() == 2; }));
        // The mirror of "Road" is made by hand, while that of the default list is only looked up
        // and must exist by now.
        ASSERT_EQ(Lists()->CreateSongList(FavoriteMirrorKey(u"Road").c_str(), &road), S_OK);
        Lists()->GetSongList(FavoriteMirrorKey(u"My Favourites").c_str(), &mine);
        ASSERT_TRUE(mine);
    }
    void TearDown() override {
        // The main window's pointers are plain ones, so they are cleared before the modules they
        // point to are destroyed.
        SetMainModules(nullptr, nullptr);
        favorites.reset();
        user.reset();
        Lists()->RemoveAll();
        AccountsFixture::TearDown();
    }
    static CComPtr<IListManager> Lists() {
        CComPtr<IListManager> lists;
        EXPECT_EQ(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        return lists;
    }
    static LONG CountOf(ISongList* list) {
        // Starts at -1 so that a failed GetCount cannot pass for an empty list.
        LONG count = -1;
        list->GetCount(&count);
        return count;
    }
    // Puts songs straight into the local list without telling the service. IDs start at 100000,
    // clear of the small numbers the tests add, so none of them counts as already there.
    void Fill(ISongList* list, int count) {
        CComSafeArray<LPUNKNOWN> songs = Array(Songs(100000, count));
        LONG key = 0;
        ASSERT_EQ(list->AddSongs(songs, &key), S_OK);
    }
    // How many requests of that path the service got, after the messages so far were served.
    size_t Asked(const std::string& path) {
        Pump();
        const std::vector<vireola::testing::FakeRequest> requests = service.Requests();
        return static_cast<size_t>(
            std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; }));
    }
    void Add(const std::u16string& list, const std::vector<CComPtr<ISongInfo>>& songs) {
        FavListSongsRequest request;
        request.listName = list;
        CComSafeArray<LPUNKNOWN> array = Array(songs);
        request.songs = array;
        AddSongsToFavoritesList(request);
    }
    // `list` is the service's index: 0 is "My Favourites", 1 is "Road". The requests are answered
    // later, so this pumps messages until the count fits or the wait ends.
    bool ServiceHolds(size_t list, size_t count) {
        return PumpUntil([&] { return online.HeldFavorites()[list].songIds.size() == count; });
    }

    std::unique_ptr<CUserModuleHelper> user;
    std::unique_ptr<CFavoriteModuleHelper> favorites;
    CComPtr<ISongList> mine, road;
};

TEST_F(SongOperationsTest, AFavouriteListNeverPassesAThousandSongs) {
    // 991 + 10 = 1001 is one too many, and the whole batch is refused: the count stays 991 instead
    // of stopping at 1000, and no request goes out.
    Fill(road, 991);
    Add(u"Road", Songs(1, 10));
    EXPECT_EQ(CountOf(road), 991);
    EXPECT_EQ(notices.notices.back(), Text(u"stripetip_songs_count_limited_text"));
    EXPECT_EQ(Asked("/fav/songs/add"), 0u);

    // 991 + 9 = 1000 just fits, so the limit itself is allowed.
    Add(u"Road", Songs(1, 9));
    EXPECT_EQ(CountOf(road), 1000);
    EXPECT_EQ(notices.notices.back(), Text(u"stripetip_songs_add_to_favlist_suc_text"));
    // Nine, not 1000: the 991 songs from Fill went into the local list alone.
    ASSERT_TRUE(ServiceHolds(1, 9));
    // The new songs go to the top of the list.
    CComPtr<ISongInfo> top;
    // The batch keeps its own order at the top, so index 0 holds its first song, ID 1.
    road->GetSongByIndex(0, nullptr, &top);
    LPWSTR id = nullptr;
    top->get_SongID(&id);
    EXPECT_EQ(Utf16ToUtf8(vireola::TakeTaskText(id)), "1");

    // One song by the favourite button: 999 + 1 is allowed, 1000 + 1 is not.
    Fill(mine, 999);
    AddSongsToHxFavList(HxFavListRequest(Song(7)));
    EXPECT_EQ(CountOf(mine), 1000);
    EXPECT_EQ(notices.notices.back(), Text(u"stripetip_songs_add_to_hx_favlist_suc_text"));
    AddSongsToHxFavList(HxFavListRequest(Song(8)));
    EXPECT_EQ(CountOf(mine), 1000);
    EXPECT_EQ(notices.notices.back(), Text(u"stripetip_songs_count_limited_text"));
    // Song 7 is the one song the service got; the refused song 8 was not sent.
    ASSERT_TRUE(ServiceHolds(0, 1));
}

TEST_F(SongOperationsTest, SongsAlreadyInTheListAreSentAgainButTheButtonAddsNothing) {
    Add(u"My Favourites", Songs(1, 2));
    ASSERT_TRUE(ServiceHolds(0, 2));
    // Cleared so that the comparison below sees the notices of the second add alone.
    notices.notices.clear();
    Add(u"My Favourites", Songs(1, 2));
    // The local list drops the two duplicates, yet the add still counts as a success and a second
    // request goes to the service.
    EXPECT_EQ(CountOf(mine), 2);
    EXPECT_EQ(notices.notices, std::vector<std::string>{Text(u"stripetip_songs_add_to_hx_favlist_suc_text")});
    EXPECT_TRUE(PumpUntil([&] { return Asked("/fav/songs/add") == 2; }));

    AddSongsToHxFavList(HxFavListRequest(Song(2)));
    // Still the one notice from the add before: the button says nothing about a song the list
    // already holds, and the request count stays at 2.
    EXPECT_EQ(notices.notices.size(), 1u);
    EXPECT_EQ(Asked("/fav/songs/add"), 2u);

    // The songs added are marked as coming from the favourites.
    CComPtr<ISongInfo> song = Song(5);
    // The mark is set on the very object passed in, which is why `song` is kept and read
    // afterwards.
    Add(u"Road", {song});
    LPWSTR page = nullptr;
    song->get_SourcePage(&page);
    EXPECT_EQ(Utf16ToUtf8(vireola::TakeTaskText(page)), "favorites");
}

TEST_F(SongOperationsTest, RemovingTellsTheServiceAndOnlyTheDefaultListsRemovalIsNoticed) {
    // Changes one after the other, none waiting for the answer to the one before, all reach the service.
    Add(u"My Favourites", Songs(1, 2));
    Add(u"Road", Songs(1, 2));
    ASSERT_TRUE(ServiceHolds(0, 2));
    ASSERT_TRUE(ServiceHolds(1, 2));
    notices.notices.clear();
    // A request that names no list means the default one, so the song leaves `mine`.
    RemoveSongsFromHxFavList(HxFavListRequest(Song(1)));
    EXPECT_EQ(CountOf(mine), 1);
    EXPECT_EQ(notices.notices,
              std::vector<std::string>{Text(u"stripetip_songs_remove_from_hx_favlist_suc_text")});
    ASSERT_TRUE(ServiceHolds(0, 1));
    HxFavListRequest fromRoad(Song(2));
    // With a list name the same call removes from that list, and the notice count below stays at
    // 1.
    fromRoad.listName = u"Road";
    RemoveSongsFromHxFavList(fromRoad);
    EXPECT_EQ(CountOf(road), 1);
    EXPECT_EQ(notices.notices.size(), 1u);
    ASSERT_TRUE(ServiceHolds(1, 1));
    // A song the list does not hold asks nothing.
    RemoveSongsFromHxFavList(HxFavListRequest(Song(99)));
    // One request for song 1 and one for song 2; song 99 added none.
    EXPECT_EQ(Asked("/fav/songs/del"), 2u);
}

TEST_F(SongOperationsTest, NobodyLoggedInOpensTheLoginWindowAndChangesNothing) {
    user->Logout();
    // The module's copy still says logged in until the posted event is handled.
    Pump();
    ASSERT_EQ(user->IsLogin(), 0);
    Add(u"My Favourites", Songs(1, 2));
    AddSongsToHxFavList(HxFavListRequest(Song(3)));
    // Both ways of adding stop before the local list is touched, and the login window takes the
    // place of a notice.
    EXPECT_EQ(CountOf(mine), 0);
    EXPECT_TRUE(notices.notices.empty());
    EXPECT_TRUE(::IsWindowVisible(user->LoginWindow().m_hWnd));
    // No list of that name, or no favourite module: nothing either.
    login->LogIn(u"u1", u"Ann");
    Pump();
    Add(u"Nowhere", Songs(1, 2));
    SetMainModules(user.get(), nullptr);
    Add(u"My Favourites", Songs(1, 2));
    EXPECT_EQ(CountOf(mine), 0);
    EXPECT_TRUE(notices.notices.empty());
}

TEST_F(SongOperationsTest, OnlyOnlineSongsThatMayBeDownloadedAreHandedOver) {
    DownloadRecorder downloads;
    // While this lives, creating the download manager's class yields the recorder. Declared after
    // it, it goes first, so the class never points to a destroyed recorder.
    ScopedFixedClass downloadClass(CLSID_DownloadMgr, static_cast<IDownloadMgr*>(&downloads));
    // Case one hands over songs 1 and 2 and leaves out the local song 3, which makes the success
    // partial. Case two leaves out song 2, whose download is switched off, yet the notice is the
    // one for full success. Case three has no online song: no call and no notice.
    const struct {
        std::vector<CComPtr<ISongInfo>> songs;
        int handed;  // -1: nothing handed over
        const char16_t* notice;
    } cases[] = {
        {{Song(1), Song(2), Song(3, FILE_SOURCE_LOCAL)},
         2,
         u"stripetip_songs_add_to_downlist_partial_suc_text"},
        {{Song(1), Song(2, FILE_SOURCE_HTTP, 0)}, 1, u"stripetip_songs_add_to_downlist_suc_text"},
        {{Song(1, FILE_SOURCE_UNKNOWN), Song(2, FILE_SOURCE_LOCAL)}, -1, nullptr},
    };
    for (const auto& c : cases) {
        downloads.handed.clear();
        notices.notices.clear();
        CComSafeArray<LPUNKNOWN> array = Array(c.songs);
        AddSongsToDownloadList(array);
        // An empty record means DownloadSongs was not called at all; a call with an empty array
        // would have recorded {0}.
        EXPECT_EQ(downloads.handed, c.handed < 0 ? std::vector<int>{} : std::vector<int>{c.handed});
        EXPECT_EQ(notices.notices,
                  c.notice ? std::vector<std::string>{Text(c.notice)} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace accountstest
