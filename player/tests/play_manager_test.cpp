/*
 * Checks CPlayManager with a real list manager and fake sound tasks. The fixture registers the
 * list manager and the fake creator as the classes the manager will find, fills the default list
 * with five local songs, s0 to s4, and connects a listener for the task events. Tests act through
 * IPlayManager, call Tick by hand and make the newest fake task report states or errors. Results
 * show in three places: the calls logged by the creator, the events recorded by the listener, and
 * the playing list name and key held by the list manager.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "player/com_text.h"
#include "player/list_manager.h"
#include "player/play_feedbacker.h"
#include "player/play_manager.h"
#include "player/tests/fake_song_info.h"
#include "player/tests/fake_sound_task.h"
#include "player/tests/scoped_settings.h"
#include "testing/fixed_class_object.h"
#include "testing/recording_sink.h"

namespace vireola::player {
namespace {

using testing::FakeCreater;
using Calls = std::vector<std::string>;

// Records the task events as OnSoundTaskStateChange(state) and OnError(code).
class Listener : public vireola::testing::RecordingSink<ISoundTaskEvents> {
public:
    HRESULT OnSoundTaskStateChange(SoundTaskState state) override {
        return Record("OnSoundTaskStateChange", state);
    }
    HRESULT OnError(LONG code) override { return Record("OnError", code); }
};

// Builds the same text that the listener records for a state, so that expected events can be
// compared as strings.
std::string StateChange(SoundTaskState state) {
    return "OnSoundTaskStateChange(" + std::to_string(state) + ")";
}

class PlayManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CComObject<CListManager>* lm = nullptr;
        CComObject<CListManager>::CreateInstance(&lm);
        lists = lm;
        // The class has to be registered before the manager is created and initialised, so that
        // both work on the one list manager the tests look at.
        listClass = std::make_unique<testing::ScopedFixedClass>(CLSID_ListManager, lists);
        CComPtr<ISongList> list;
        lists->CreateSongList(kDefaultListName, &list);
        for (int i = 0; i < 5; ++i) {
            LONG key = -1;
            list->AddSong(testing::LocalSong(u"s" + std::u16string(1, char16_t(u'0' + i))), &key, nullptr);
            keys.push_back(key);
        }
        CComObject<CPlayManager>* pm = nullptr;
        CComObject<CPlayManager>::CreateInstance(&pm);
        object = pm;
        manager = pm;
        // The listener is connected before Init, so a test can also see the events of the first
        // song.
        CComQIPtr<IConnectionPointContainer> container(manager);
        container->FindConnectionPoint(__uuidof(ISoundTaskEvents), &point);
        point->Advise(&listener, &cookie);
    }
    void TearDown() override {
        // Runs after every test, also where the test has already called Uninit itself, so a second
        // call must do no harm.
        manager->Uninit();
        // The listener is the last member and therefore the first destroyed, before the manager,
        // so it has to be disconnected here.
        point->Unadvise(cookie);
    }
    void Init() { ASSERT_EQ(manager->Init(nullptr), S_OK); }
    // Calls logged since the last look.
    Calls Take() {
        Calls calls;
        // Swapping leaves the creator's log empty, so each call returns just what happened since
        // the one before.
        calls.swap(creator.log.calls);
        return calls;
    }
    std::pair<std::u16string, LONG> Playing() {
        LPWSTR name = nullptr;
        LONG key = 0;
        lists->GetPlayingSongKey(&name, &key);
        return {TakeTaskText(name), key};
    }

    testing::ScopedSettings settings;
    testing::ScopedSongInfoClass songClass;
    FakeCreater creator;
    // Declared after the creator it registers, so the registration ends before the creator is
    // destroyed.
    testing::ScopedFixedClass creatorClass{CLSID_SoundTaskCreater, &creator};
    CComPtr<IListManager> lists;
    std::unique_ptr<testing::ScopedFixedClass> listClass;
    std::vector<LONG> keys;
    // The same object as manager, which owns the reference. Kept as the concrete class because
    // Tick is called on it directly.
    CPlayManager* object = nullptr;
    CComPtr<IPlayManager> manager;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    Listener listener;
};

TEST_F(PlayManagerTest, StoredMuteAndVolumeReachTheTask) {
    // Stored before Init. Since mute is set, the task starts with volume 0, and the stored 70 is
    // heard once the silence is lifted.
    settings.user->put_Mute(1);
    settings.user->put_Volume(70);
    Init();
    ASSERT_EQ(manager->Play(), S_OK);  // nothing played yet: the first song of the playing list
    EXPECT_EQ(Take(), (Calls{"s0:Create", "s0:StartTask", "s0:SetVolume(0)", "s0:SetBalance(0)",
                             "s0:SetEQ(0)", "s0:Play"}));
    EXPECT_EQ(Playing(), std::make_pair(std::u16string(kDefaultListName), keys[0]));
    manager->SetSilent(0);
    EXPECT_EQ(Take(), (Calls{"s0:SetVolume(70)"}));
    manager->SetSilent(1);
    manager->SetVolume(30);  // audible at once, while the silent flag stays
    EXPECT_EQ(Take(), (Calls{"s0:SetVolume(0)", "s0:SetVolume(30)"}));
    LONG silent = 0, stored = 0;
    manager->GetSilent(&silent);
    settings.user->get_Volume(&stored);
    EXPECT_EQ(silent, 1);
    EXPECT_EQ(stored, 30);
}

TEST_F(PlayManagerTest, EndedSongIsFollowedByTheNextOneOnTheTick) {
    Init();
    // In circle mode the last song, s4, is followed by s0.
    lists->SetPlayMode(PLAYLIST_MODE_CIRCLE);
    manager->PlaySongByKey(kDefaultListName, keys[4]);
    Take();
    object->Tick();  // still playing: nothing happens
    EXPECT_TRUE(Take().empty());
    // The field is set without an event, so the manager learns of the end only by looking at the
    // task's state on its next tick.
    creator.Last()->state = SOUNDTASK_STOPPED;  // the stream ended
    object->Tick();
    Calls calls = Take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "s4:Stop");
    EXPECT_EQ(calls[1], "s0:Create");
    EXPECT_EQ(Playing().second, keys[0]);
}

TEST_F(PlayManagerTest, NoNextSongStopsAndResetsTheEntry) {
    Init();
    // This mode has no automatic step past the last song, so the end of s4 ends playback: the
    // listener gets STOPPED and then INITED, the playing key becomes -1, and the list name stays.
    lists->SetPlayMode(PLAYLIST_MODE_NEXT);
    manager->PlaySongByKey(kDefaultListName, keys[4]);
    listener.Clear();
    creator.Last()->state = SOUNDTASK_STOPPED;
    object->Tick();
    EXPECT_EQ(listener.Calls(),
              (std::vector<std::string>{StateChange(SOUNDTASK_STOPPED), StateChange(SOUNDTASK_INITED)}));
    EXPECT_EQ(Playing(), std::make_pair(std::u16string(kDefaultListName), -1));
    SoundTaskState state;
    EXPECT_EQ(manager->GetCurPlayingState(&state), E_FAIL);
}

TEST_F(PlayManagerTest, FifthConsecutiveErrorStopsPlayback) {
    Init();
    manager->PlaySongByKey(kDefaultListName, keys[0]);
    for (int i = 0; i < 4; ++i) {
        // One more task per error shows that the manager went on to another song.
        size_t before = creator.tasks.size();
        creator.Last()->FireError(FILE_STATUS_LOCAL_FILE_NOT_FOUND);
        ASSERT_EQ(creator.tasks.size(), before + 1) << "error " << i + 1 << " moves on";
    }
    // Drops the events of the first four errors, so that those of the fifth can be compared whole.
    listener.Clear();
    size_t before = creator.tasks.size();
    creator.Last()->FireError(FILE_STATUS_LOCAL_FILE_NOT_FOUND);
    EXPECT_EQ(creator.tasks.size(), before);
    // The error itself is still passed on before the two states of a stop.
    EXPECT_EQ(listener.Calls(), (std::vector<std::string>{"OnError(2)", StateChange(SOUNDTASK_STOPPED),
                                                          StateChange(SOUNDTASK_INITED)}));
    EXPECT_EQ(Playing().second, -1);
}

TEST_F(PlayManagerTest, ManualStepsAndEndedSongsClearTheConsecutiveCount) {
    Init();
    manager->PlaySongByKey(kDefaultListName, keys[0]);
    // 4 errors, a manual next, 4 errors, an ended song, 4 errors: never 5 in a row.
    for (int round = 0; round < 3; ++round) {
        // Four in a row is the most that playback survives, so each round goes right up to the
        // limit and then clears the count.
        for (int i = 0; i < 4; ++i)
            creator.Last()->FireError(FILE_STATUS_FORMAT_CANNOT_PLAY);
        if (round == 0) {
            manager->PlayNext(0);
        } else {
            creator.Last()->state = SOUNDTASK_STOPPED;
            object->Tick();
        }
    }
    EXPECT_NE(Playing().second, -1);
    // Errors in all: 12 so far; 8 more keep moving, the 21st stops.
    for (int i = 0; i < 8; ++i) {
        creator.Last()->FireError(FILE_STATUS_FORMAT_CANNOT_PLAY);
        // Clears the consecutive count after the 4th and the 8th error, so only the total grows,
        // to 20.
        if (i % 4 == 3)
            manager->PlayNext(0);
    }
    EXPECT_NE(Playing().second, -1);
    size_t before = creator.tasks.size();
    // The manual step just before makes this error the first in a row; it stops playback only
    // because it is the 21st in all.
    creator.Last()->FireError(FILE_STATUS_FORMAT_CANNOT_PLAY);
    EXPECT_EQ(creator.tasks.size(), before);
    EXPECT_EQ(Playing().second, -1);
}

TEST_F(PlayManagerTest, ErrorCodeZeroOnlyRefreshesTheSong) {
    Init();
    manager->PlaySongByKey(kDefaultListName, keys[1]);
    size_t before = creator.tasks.size();
    creator.Last()->FireError(0);
    EXPECT_EQ(creator.tasks.size(), before);
    EXPECT_EQ(Playing().second, keys[1]);
}

// Both calls return S_OK though nothing is found. The empty log shows that the current song was
// not even stopped.
TEST_F(PlayManagerTest, UnknownKeyChangesNothing) {
    Init();
    manager->PlaySongByKey(kDefaultListName, keys[2]);
    Take();
    EXPECT_EQ(manager->PlaySongByKey(kDefaultListName, 999999), S_OK);
    EXPECT_EQ(manager->PlaySongByIndex(u"no list", 0), S_OK);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Playing().second, keys[2]);
}

TEST_F(PlayManagerTest, PendingLinkFinishesTheTaskWhenItArrives) {
    Init();
    // Init has made the manager the creator's listener, through which a pending link is answered.
    ASSERT_NE(creator.listener, nullptr);
    // The task is created but its link is not known yet, so only Create is logged; setting it up
    // and starting it wait for OnTaskCreated.
    creator.results = {E_PENDING};
    manager->PlaySongByKey(kDefaultListName, keys[1]);
    EXPECT_EQ(Take(), (Calls{"s1:Create"}));
    creator.listener->OnTaskCreated(1, 250);
    EXPECT_EQ(Take(), (Calls{"s1:InitTask", "s1:SetMiSecondsCount(1)", "s1:StartTask", "s1:SetVolume(50)",
                             "s1:SetBalance(0)", "s1:SetEQ(0)", "s1:Play"}));
    creator.listener->OnTaskCreated(1, 250);  // no pending song any more
    EXPECT_TRUE(Take().empty());

    creator.results = {E_PENDING};
    manager->PlaySongByKey(kDefaultListName, keys[2]);
    Take();
    // A first argument of 0 means failure: the task is given the result, as the 0 in
    // SetMiSecondsCount, but is not started.
    creator.listener->OnTaskCreated(0, 90);
    EXPECT_EQ(Take(), (Calls{"s2:InitTask", "s2:SetMiSecondsCount(0)"}));
}

// Atomic, so that the clock may be read from another thread while the test moves it.
std::atomic<DWORD> g_ticks{0};
DWORD ManualTicks() {
    return g_ticks;
}

TEST_F(PlayManagerTest, LinkThatNeverArrivesFailsAfterItsTimeOut) {
    // The manager times links by the same clock hook as the feedbacker. It is replaced before the
    // song is played, because the wait is measured from then.
    SetFeedbackClock(ManualTicks);
    g_ticks = 5000;
    Init();
    creator.results = {E_PENDING};
    manager->PlaySongByKey(kDefaultListName, keys[2]);
    Take();
    // One tick short of the limit nothing happens; the wait ends when exactly kLinkTimeout has
    // passed.
    g_ticks += CPlayManager::kLinkTimeout - 1;
    object->Tick();
    EXPECT_TRUE(Take().empty());
    g_ticks += 1;
    object->Tick();
    // The task is finished as failed, so it reports the failure itself.
    EXPECT_EQ(Take(), (Calls{"s2:InitTask", "s2:SetMiSecondsCount(0)"}));
    creator.listener->OnTaskCreated(1, 40000);  // too late
    EXPECT_TRUE(Take().empty());
    SetFeedbackClock(nullptr);
}

TEST_F(PlayManagerTest, FailedCreationIsReportedAndMovesOn) {
    Init();
    creator.results = {E_FAIL};
    manager->PlaySongByKey(kDefaultListName, keys[0]);
    // The failure is the first event the listener gets, before anything about the next song.
    EXPECT_EQ(listener.Calls().front(), "OnError(-1)");
    EXPECT_EQ(Playing().second, keys[1]);
    // The list shows the song as unplayable.
    CComPtr<ISongList> list;
    ASSERT_EQ(lists->GetSongList(kDefaultListName, &list), S_OK);
    CComPtr<ISongInfo> song;
    LONG index = -1;
    // The failed song is still in the list under its key; its status is set on the list's record.
    ASSERT_EQ(list->GetSongByKey(keys[0], &index, &song), S_OK);
    SongFileStatusEnum status = FILE_STATUS_OK;
    song->get_SongFileStatus(&status);
    EXPECT_EQ(status, FILE_STATUS_UNKNOWN_ERROR);
}

TEST_F(PlayManagerTest, ASecondInitKeepsTheFirstCreator) {
    Init();
    Init();
    // The creator was initialised once, so the second Init did not set it up again.
    EXPECT_EQ(creator.inits, 1);
    manager->Uninit();
    EXPECT_EQ(creator.listener, nullptr);  // the one creator let go of the manager
}

TEST_F(PlayManagerTest, PreviousSongAddedSongsAndTheCurrentSong) {
    Init();
    CComPtr<ISongInfo> current;
    ASSERT_EQ(manager->GetCurPlayingSong(&current), S_OK);
    EXPECT_EQ(current, nullptr);  // nothing plays yet
    EXPECT_EQ(manager->GetCurPlayingSong(nullptr), S_OK);

    lists->SetPlayMode(PLAYLIST_MODE_NEXT);
    manager->PlaySongByKey(kDefaultListName, keys[2]);
    // A null result pointer is refused only when there is a song to return; above, with nothing
    // playing, the same call gave S_OK.
    EXPECT_EQ(manager->GetCurPlayingSong(nullptr), E_POINTER);
    ASSERT_EQ(manager->PlayPrev(0), S_OK);
    EXPECT_EQ(Playing().second, keys[1]);
    ASSERT_EQ(manager->GetCurPlayingSong(&current), S_OK);
    EXPECT_EQ(testing::ValuesOf(current).path, u"s1");

    // Two songs added at the end of the list, the first of them played.
    std::vector<CComPtr<ISongInfo>> added = {testing::LocalSong(u"new0"), testing::LocalSong(u"new1")};
    // The array holds its own references to the songs and serves all the calls below, so it is
    // destroyed only after the last of them.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    for (LONG i = 0; i < 2; ++i)
        SafeArrayPutElement(array, &i, static_cast<IUnknown*>(added[i].p));
    Take();
    // An unknown list and a missing array are both refused.
    EXPECT_EQ(manager->AddSongsAndPlay(u"no list", array, 1), E_FAIL);
    EXPECT_EQ(manager->AddSongsAndPlay(kDefaultListName, nullptr, 1), E_FAIL);
    ASSERT_EQ(manager->AddSongsAndPlay(kDefaultListName, array, 0), S_OK);  // added, not played
    EXPECT_TRUE(Take().empty());
    ASSERT_EQ(manager->AddSongsAndPlay(kDefaultListName, array, 1), S_OK);
    SafeArrayDestroy(array);
    const Calls calls = Take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "s1:Stop");
    EXPECT_EQ(calls[1], "new0:Create");
    CComPtr<ISongList> list;
    ASSERT_EQ(lists->GetSongList(kDefaultListName, &list), S_OK);
    LONG count = 0;
    list->GetCount(&count);
    // Five songs from the fixture and two from each of the two successful calls. The second pair
    // takes rows 7 and 8, hence the index below.
    EXPECT_EQ(count, 9);
    LONG index = -1;
    CComPtr<ISongInfo> playing;
    ASSERT_EQ(list->GetSongByKey(Playing().second, &index, &playing), S_OK);
    EXPECT_EQ(index, 7);  // the first of the second pair
}

TEST_F(PlayManagerTest, PauseResumeAndEqualizerReachTheTask) {
    Init();
    manager->PlaySongByKey(kDefaultListName, keys[0]);
    Take();
    EQ_DATA eq = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3};
    manager->SetEqualizer(1, &eq);
    manager->Pause();
    // Resuming goes to the paused task as a plain Play, with no new task created.
    manager->Play();
    EXPECT_EQ(Take(), (Calls{"s0:SetEQ(1)", "s0:Pause", "s0:Play"}));
    LONG stored = 0;
    settings.user->get_EqEnabled(&stored);
    EXPECT_EQ(stored, 1);
    creator.Last()->FireState(SOUNDTASK_INITED);  // not passed on
    creator.Last()->FireState(SOUNDTASK_CACHING);
    EXPECT_EQ(listener.Calls().back(), StateChange(SOUNDTASK_CACHING));
}

}  // namespace
}  // namespace vireola::player
