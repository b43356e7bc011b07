// The favourite module with the program's favourite requests against the loopback online service,
// which keeps the lists: the lists and their mirrors, the songs of a list and the favourite songs,
// creating, renaming and deleting lists, adding and removing songs, the token after each answer, and
// answers that are too long, odd or broken. Mirrors never touch a play list that is no mirror.
#include "vireola/accounts/favorite_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "platform/atl/atlsafe.h"
#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "vireola/accounts/song_operations.h"
#include "vireola/accounts/tests/accounts_fixture.h"

namespace accountstest {
namespace {

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

// Used both as the key of a real play list and as the name of a favourite list. A mirror stored
// under its bare name would then land on that play list.
constexpr char16_t kDefaultListKey[] = u"3C37D126-2F68-4C6D-9135-CF65A837CAFC";

// Writes each signal down as one line of text in the order of arrival, so tests can compare flag,
// id and names at once: a list made with id 2 reads "added 1 2 Road & Rail". A rename puts the new
// name before the old one.
struct Recorder : sigslot::has_slots<> {
    void Lists(int) { events.push_back("lists"); }
    void Songs(int) { events.push_back("songs"); }
    void Added(int ok, std::u16string id, std::u16string name) {
        events.push_back("added " + std::to_string(ok) + " " + Utf16ToUtf8(id) + " " + Utf16ToUtf8(name));
    }
    // Leaves out the id and the name, so "deleted 1" matches the deletion of whichever list
    // succeeded.
    void Deleted(int ok, std::u16string, std::u16string) {
        events.push_back("deleted " + std::to_string(ok));
    }
    void Renamed(int ok, std::u16string id, std::u16string to, std::u16string from) {
        events.push_back("renamed " + std::to_string(ok) + " " + Utf16ToUtf8(id) + " " + Utf16ToUtf8(to) +
                         " " + Utf16ToUtf8(from));
    }
    void Favorites(int) { events.push_back("favourites"); }
    size_t Count(const std::string& what) const { return std::count(events.begin(), events.end(), what); }
    std::vector<std::string> events;
};

// Asks for the manager anew on each call. The lists survive between calls because the fixture
// holds a reference of its own for the whole test.
CComPtr<IListManager> Lists() {
    CComPtr<IListManager> lists;
    EXPECT_EQ(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return lists;
}

CComPtr<ISongList> ListOf(const std::u16string& key) {
    CComPtr<ISongList> list;
    Lists()->GetSongList(key.c_str(), &list);
    return list;
}

// Gives -1 for a list that does not exist, so an expected 0 proves that the list is there and
// empty.
LONG CountOf(ISongList* list) {
    LONG count = -1;
    if (list)
        list->GetCount(&count);
    return count;
}

// The source is set to HTTP, which makes the record an online song; QueryFavoriteState is later
// expected to report such a song as not local.
CComPtr<ISongInfo> Song(const char16_t* id, const char16_t* title) {
    CComPtr<ISongInfo> song;
    EXPECT_EQ(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    song->put_SongID(id);
    song->put_SongTitle(title);
    song->put_SongFileSource(FILE_SOURCE_HTTP);
    return song;
}

std::vector<std::string> Names(const std::vector<FavoriteListEntry>& entries) {
    std::vector<std::string> names;
    for (const FavoriteListEntry& entry : entries)
        names.push_back(Utf16ToUtf8(entry.name));
    return names;
}

class FavoriteModuleTest : public AccountsFixture {
protected:
    // The service holds a list and the listener is logged in before the module exists, as its
    // requests need both. Connecting the signals after Init loses nothing, since events reach the
    // module through Pump and nothing pumps here.
    void SetUp() override {
        AccountsFixture::SetUp();
        online.HoldFavorites("My Favourites");
        login->LogIn(u"u1", u"Ann", u"tok1", u"sess1");
        Lists()->RemoveAll();
        module = std::make_unique<CFavoriteModuleHelper>();
        module->Init();
        ASSERT_TRUE(module->SetEventWindow(EventWindow()));
        Route(UM_FAVORITE_MODULE_EVENT, module.get());
        module->GetListsLoadedSignal().connect(&heard, &Recorder::Lists);
        module->GetSongsLoadedSignal().connect(&heard, &Recorder::Songs);
        module->GetListAddedSignal().connect(&heard, &Recorder::Added);
        module->GetListDeletedSignal().connect(&heard, &Recorder::Deleted);
        module->GetListRenamedSignal().connect(&heard, &Recorder::Renamed);
        module->GetFavoriteSongsChangedSignal().connect(&heard, &Recorder::Favorites);
    }
    void TearDown() override {
        // The module is destroyed while the window and the list manager still exist. Its pointer
        // stays in the fixture's agents, so no message may be pumped between this line and the
        // base's TearDown.
        module.reset();
        Lists()->RemoveAll();
        AccountsFixture::TearDown();
    }
    // Asks for the lists and waits for them.
    void LoadLists() {
        // Waits for one more signal than before, which lets a test load the lists repeatedly
        // without being satisfied by an earlier answer.
        const size_t before = heard.Count("lists");
        module->RequestFavoriteLists();
        ASSERT_TRUE(PumpUntil([&] { return heard.Count("lists") > before; }));
    }
    void LoadSongs(const FavoriteListEntry& entry) {
        // Same waiting as in LoadLists. The signal tells that the songs were answered; the
        // favourite song ids may follow later and need their own wait.
        const size_t before = heard.Count("songs");
        module->RequestFavoriteSongs(entry.id, entry.name);
        ASSERT_TRUE(PumpUntil([&] { return heard.Count("songs") > before; }));
    }
    // Searches everything heard since the test began, so an event that came earlier satisfies it
    // at once. Use it for a text that has not occurred yet in the test.
    bool Heard(const std::string& event) {
        return PumpUntil(
            [&] { return std::find(heard.events.begin(), heard.events.end(), event) != heard.events.end(); });
    }

    // Held by pointer so that TearDown can destroy the module before the base takes its
    // surroundings away.
    std::unique_ptr<CFavoriteModuleHelper> module;
    Recorder heard;
};

TEST_F(FavoriteModuleTest, ListsBecomeEmptyMirrorsAndTheDefaultListsSongsAreTheFavourites) {
    ASSERT_NO_FATAL_FAILURE(LoadLists());
    ASSERT_EQ(module->GetFavoriteLists().size(), 1u);
    const FavoriteListEntry first = module->GetFavoriteLists()[0];
    EXPECT_EQ(Utf16ToUtf8(first.id), "1");
    EXPECT_EQ(Utf16ToUtf8(module->GetDefaultFavoriteListName()), "My Favourites");
    EXPECT_TRUE(module->IsDefaultFavoriteList(u"My Favourites"));
    EXPECT_FALSE(module->IsDefaultFavoriteList(u""));
    EXPECT_EQ(CountOf(ListOf(FavoriteMirrorKey(u"My Favourites"))), 0);

    // Songs the service holds fill the mirror and become the favourite songs.
    module->AddFavoriteSongs(u"My Favourites",
                             Array({Song(u"21", u"Twenty-one"), Song(u"22", u"Twenty-two")}));
    // The service works on another thread. Without waiting until it holds both songs, the song
    // request below could be answered from the state before they were added.
    ASSERT_TRUE(PumpUntil([&] { return online.HeldFavorites()[0].songIds.size() == 2; }));
    ASSERT_NO_FATAL_FAILURE(LoadSongs(first));
    EXPECT_EQ(Utf16ToUtf8(module->GetCurrentListName()), "My Favourites");
    EXPECT_EQ(CountOf(ListOf(FavoriteMirrorKey(u"My Favourites"))), 2);
    ASSERT_TRUE(PumpUntil([&] { return module->IsFavoriteSongId(u"22"); }));
    EXPECT_TRUE(module->IsFavoriteSongId(u"21"));
    // "2" begins both held ids, so this fails if ids are matched by their beginning.
    EXPECT_FALSE(module->IsFavoriteSongId(u"2"));
    // Starts as true, the opposite of the expected value, so the call must really write it. The
    // song passed in has id 21 and another title: the state goes by the id.
    bool local = true;
    EXPECT_TRUE(module->QueryFavoriteState(Song(u"21", u"x"), &local));
    EXPECT_FALSE(local);
    EXPECT_GE(heard.Count("favourites"), 1u);

    module->RemoveFavoriteSongs(u"My Favourites", Array({Song(u"21", u"Twenty-one")}));
    ASSERT_TRUE(
        PumpUntil([&] { return online.HeldFavorites()[0].songIds == std::vector<std::string>{"22"}; }));
    // A second list answer empties the mirrors again; their songs come with the next song answer.
    ASSERT_NO_FATAL_FAILURE(LoadLists());
    EXPECT_EQ(CountOf(ListOf(FavoriteMirrorKey(u"My Favourites"))), 0);
    // The service still holds song 22, but emptying the mirror also takes its songs out of the
    // favourites until they are loaded again.
    ASSERT_TRUE(PumpUntil([&] { return !module->IsFavoriteSongId(u"22"); }));
}

TEST_F(FavoriteModuleTest, ListsAreMadeRenamedAndDeletedOnTheService) {
    ASSERT_NO_FATAL_FAILURE(LoadLists());
    module->AddFavoriteList(u"Road & Rail");
    // The new list gets id 2, because the service already holds list 1 from SetUp.
    ASSERT_TRUE(Heard("added 1 2 Road & Rail"));
    EXPECT_EQ(Names(module->GetFavoriteLists()), (std::vector<std::string>{"My Favourites", "Road & Rail"}));

    // The list keeps its name until the service answers.
    module->RenameFavoriteList(u"Road & Rail", u"Trip");
    // No race with the service: its answer takes effect in Pump, and nothing has pumped since the
    // request. The check after Heard then sees the new name.
    EXPECT_EQ(Names(module->GetFavoriteLists())[1], "Road & Rail");
    ASSERT_TRUE(Heard("renamed 1 2 Trip Road & Rail"));
    EXPECT_EQ(Names(module->GetFavoriteLists())[1], "Trip");
    EXPECT_EQ(online.HeldFavorites()[1].name, "Trip");

    // Deleting removes the list at once.
    module->DeleteFavoriteList(u"Trip");
    // Checked before pumping, so the removal must have been made by the call itself and not by the
    // service's answer.
    EXPECT_EQ(Names(module->GetFavoriteLists()), std::vector<std::string>{"My Favourites"});
    ASSERT_TRUE(Heard("deleted 1"));
    EXPECT_EQ(online.HeldFavorites().size(), 1u);

    // Names no list has ask nothing of the service.
    const size_t requests = service.Requests().size();
    module->DeleteFavoriteList(u"Nowhere");
    module->RenameFavoriteList(u"", u"X");
    module->AddFavoriteSongs(u"Nowhere", Array({Song(u"1", u"x")}));
    // Here the list exists and the song array is null, which must ask nothing either.
    module->AddFavoriteSongs(u"My Favourites", nullptr);
    Pump();
    EXPECT_EQ(service.Requests().size(), requests);
}

TEST_F(FavoriteModuleTest, EachAnswerRenewsTheTokenOrTriesTheAutomaticLogin) {
    ASSERT_NO_FATAL_FAILURE(LoadLists());
    EXPECT_EQ(login->calls.back(), "token tok1");
    // The fault makes the service answer that nobody is logged in. LoadLists still passes, so the
    // lists signal comes for a refused answer too, and the module's last call to the login object
    // is now the automatic login instead of the token.
    online.SetFault("/fav/lists", vireola::testing::Fault::kNotLoggedIn);
    ASSERT_NO_FATAL_FAILURE(LoadLists());
    EXPECT_EQ(login->calls.back(), "autoLogin");
}

TEST_F(FavoriteModuleTest, OddAnswersNeverTouchAnotherPlayList) {
    // The default play list and a radio channel's list, with songs.
    CComPtr<ISongList> defaultList, radio;
    ASSERT_EQ(Lists()->CreateSongList(kDefaultListKey, &defaultList), S_OK);
    ASSERT_EQ(Lists()->CreateSongList(u"101", &radio), S_OK);
    defaultList->AddSong(Song(u"s1", u"Mine"), nullptr, nullptr);
    radio->AddSong(Song(u"s2", u"On air"), nullptr, nullptr);
    // Names chosen to collide: the keys of the two play lists made above, an empty name, and one
    // name twice. Each has to appear in the module's lists as it came, while the two play lists
    // keep their single song.
    const std::string names[] = {Utf16ToUtf8(kDefaultListKey), "101", "", "Twin", "Twin"};
    std::string answer = "<result><status>0</status><favoritelists>";
    // Ids count from 1, so the list named like the default play list's key has id 1, the same id
    // as the list the service holds from SetUp. Adding and loading its songs below therefore
    // concerns a list the service knows.
    for (size_t i = 0; i < std::size(names); ++i)
        answer += "<list><list_name>" + names[i] + "</list_name><list_id>" + std::to_string(i + 1) +
                  "</list_id></list>";
    online.SetAnswer("/fav/lists", answer + "</favoritelists></result>");
    ASSERT_NO_FATAL_FAILURE(LoadLists());
    EXPECT_EQ(Names(module->GetFavoriteLists()),
              (std::vector<std::string>{names[0], "101", "", "Twin", "Twin"}));
    // A result of 0 for each name means that its mirror was made and is empty; a missing mirror
    // would give -1. The twins need one check, as their equal names give the same key.
    for (const std::u16string key : {kDefaultListKey, u"101", u"", u"Twin"})
        EXPECT_EQ(CountOf(ListOf(FavoriteMirrorKey(key))), 0) << Utf16ToUtf8(key);
    // The songs of the first list (named like the default play list's key) go to its mirror only.
    module->AddFavoriteSongs(Utf8ToUtf16(names[0]), Array({Song(u"9", u"Nine")}));
    LoadSongs(module->GetFavoriteLists()[0]);
    // One song each, as at the start: neither the emptying of the mirrors nor song 9 has reached
    // these play lists.
    EXPECT_EQ(CountOf(defaultList), 1);
    EXPECT_EQ(CountOf(radio), 1);
    // Twins share one mirror; the first of them is the one renamed.
    module->RenameFavoriteList(u"Twin", u"One");
    Pump();
    EXPECT_EQ(CountOf(defaultList), 1);

    // Too many lists: the answer is taken up to what the requests keep.
    online.SetAnswer("/fav/lists", "");
    online.SetFault("/fav/lists", vireola::testing::Fault::kManyItems);
    ASSERT_NO_FATAL_FAILURE(LoadLists());
    EXPECT_GT(module->GetFavoriteLists().size(), 1000u);
    // A broken answer is no answer: the lists stay, and so do the play lists; the log says so.
    const size_t held = module->GetFavoriteLists().size();
    const size_t asked = service.Requests().size();
    online.SetFault("/fav/lists", vireola::testing::Fault::kTruncated);
    // Static so that the sink below can use it without a capture, and atomic because the line may
    // be logged by a thread other than the one waiting here.
    static std::atomic<int> unreadable{0};
    vireola::debug::Configure("+net");
    vireola::debug::SetSink([](vireola::debug::Area, std::string_view line) {
        if (line.find("could not be read") != std::string_view::npos)
            ++unreadable;
    });
    module->RequestFavoriteLists();
    // Two waits, since the request reaches the service before its answer is read. A broken answer
    // gives no lists signal to wait for, so the log line marks the moment it was rejected.
    ASSERT_TRUE(PumpUntil([&] { return service.Requests().size() > asked; }));
    EXPECT_TRUE(PumpUntil([&] { return unreadable > 0; })) << "nothing said on +net";
    // Sink and log areas are shared by the whole program, so both are put back before the checks
    // that follow and before other tests run.
    vireola::debug::SetSink(nullptr);
    vireola::debug::Configure(nullptr);
    // Serves whatever the broken answer may have posted, so the checks below would notice if it
    // had replaced the lists.
    Pump();
    EXPECT_EQ(module->GetFavoriteLists().size(), held);
    EXPECT_EQ(CountOf(defaultList), 1);
    EXPECT_EQ(CountOf(radio), 1);
}

TEST_F(FavoriteModuleTest, NothingIsAskedAfterUninitAndEventsBeforeTheWindowAreDropped) {
    CFavoriteModuleHelper other;
    other.Init();
    // This module is initialised but has no event window, and PostEvent has to report FALSE
    // instead of keeping the event for later.
    EXPECT_FALSE(other.PostEvent(CFavoriteModuleHelper::kEventLists, CFavoriteModuleHelper::kListsAnswered));
    ASSERT_NO_FATAL_FAILURE(LoadLists());
    module->Uninit();
    const size_t requests = service.Requests().size();
    module->RequestFavoriteLists();
    module->AddFavoriteList(u"X");
    module->RequestFavoriteSongs(u"1", u"My Favourites");
    module->DeleteFavoriteList(u"My Favourites");
    Pump();
    EXPECT_EQ(service.Requests().size(), requests);
    // Deleting a list normally removes it at once; after Uninit the call must leave the held lists
    // alone as well as send no request.
    EXPECT_EQ(module->GetFavoriteLists().size(), 1u);
}

// Checks the two key functions alone, without the fixture: a name must survive the way into a key
// and back, and the keys of other lists must be refused.
TEST(FavoriteMirrorKeys, AreKeptApartFromEveryOtherListsKey) {
    std::u16string name;
    EXPECT_TRUE(FavoriteNameOfMirrorKey(FavoriteMirrorKey(u"Road"), &name));
    EXPECT_EQ(name, u"Road");
    // An empty favourite name still has a mirror key that can be turned back, while the empty key
    // itself, tried below, is no mirror key.
    EXPECT_TRUE(FavoriteNameOfMirrorKey(FavoriteMirrorKey(u""), &name));
    EXPECT_EQ(name, u"");
    for (const std::u16string& key :
         {std::u16string(kDefaultListKey), std::u16string(u"101"), std::u16string()})
        EXPECT_FALSE(FavoriteNameOfMirrorKey(key, &name)) << Utf16ToUtf8(key);
    EXPECT_NE(FavoriteMirrorKey(kDefaultListKey), kDefaultListKey);
}

}  // namespace
}  // namespace accountstest
