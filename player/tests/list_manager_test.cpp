/*
 * Drives CListManager through its COM interface and compares results with the notifications it
 * sends. The fixture advises a ManagerLog on the manager's connection point before each test; the
 * tests then create lists, move the playing entry, and check names, keys, indexes and logged
 * events together. Several tests clear the log midway so that only the step under test remains in
 * it. An index or key of -1 means that no song is playing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/object.h"
#include "player/com_text.h"
#include "player/list_manager.h"
#include "player/tests/fake_song_info.h"
#include "player/tests/scoped_settings.h"
#include "testing/fixed_class_object.h"

namespace vireola::player {
namespace {

using testing::LocalSong;

// Keeps the notifications in the order they arrive, so tests can check how many were sent as well
// as what they held.
class ManagerLog : public vireola::com::ScopedObject<IListManagerEvents> {
public:
    HRESULT OnPlayingSoundChange(LPCWSTR name, LONG key, LONG index) override {
        playing.push_back({name, key, index});
        return S_OK;
    }
    HRESULT OnPlayModeChange(PlayMode mode) override {
        modes.push_back(mode);
        return S_OK;
    }
    HRESULT OnListChange() override {
        ++listChanges;
        return S_OK;
    }
    struct Entry {
        std::u16string name;
        LONG key, index;
        // Lets whole vectors of entries be compared in a single EXPECT_EQ.
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> playing;
    std::vector<PlayMode> modes;
    int listChanges = 0;
};

class ListManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CComObject<CListManager>* object = nullptr;
        ASSERT_EQ(CComObject<CListManager>::CreateInstance(&object), S_OK);
        manager = object;
        CComQIPtr<IConnectionPointContainer> container(manager);
        container->FindConnectionPoint(__uuidof(IListManagerEvents), &point);
        point->Advise(&log, &cookie);
    }
    // The log is declared after the manager and so is destroyed before it; unadvising here keeps
    // the manager from holding a sink that is gone.
    void TearDown() override { point->Unadvise(cookie); }

    // A list named `name` holding songs "<name>0", "<name>1", ...; returns their keys.
    std::vector<LONG> MakeList(const std::u16string& name, int songs) {
        CComPtr<ISongList> list;
        EXPECT_EQ(manager->CreateSongList(name.c_str(), &list), S_OK);
        std::vector<LONG> keys;
        for (int i = 0; i < songs; ++i) {
            LONG key = -1;
            // A single character numbers the songs, so names end in a digit only for lists of up
            // to ten.
            list->AddSong(LocalSong(name + char16_t(u'0' + i)), &key, nullptr);
            keys.push_back(key);
        }
        return keys;
    }
    std::pair<std::u16string, LONG> Playing() {
        LPWSTR name = nullptr;
        LONG key = 0;
        manager->GetPlayingSongKey(&name, &key);
        return {TakeTaskText(name), key};
    }

    testing::ScopedSongInfoClass songClass;
    CComPtr<IListManager> manager;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    ManagerLog log;
};

TEST_F(ListManagerTest, StartsOnTheDefaultListWithoutASong) {
    // The default name is reported although no list of that name has been created yet.
    EXPECT_EQ(Playing(), std::make_pair(std::u16string(kDefaultListName), -1));
    LPWSTR name = nullptr;
    LONG index = 0;
    manager->GetPlayingSongIndex(&name, &index);
    EXPECT_EQ(TakeTaskText(name), kDefaultListName);
    EXPECT_EQ(index, -1);
    LONG key = 0;
    EXPECT_EQ(manager->GetDefaultSong(nullptr, &key, nullptr), E_FAIL);
    MakeList(kDefaultListName, 0);
    // An empty default list gives the same failure as a missing one.
    EXPECT_EQ(manager->GetDefaultSong(nullptr, &key, nullptr), E_FAIL);
}

TEST_F(ListManagerTest, ListsByNameAndIndex) {
    MakeList(u"a", 0);
    MakeList(u"b", 0);
    CComPtr<ISongList> again;
    EXPECT_EQ(manager->CreateSongList(u"a", &again), E_INVALIDARG);
    LONG valid = -1;
    manager->IsValidName(u"a", &valid);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(manager->CreateSongList(u"c", nullptr), E_POINTER);  // the list stays added
    LONG count = 0;
    manager->GetCount(&count);
    // The lists are a, b and c: the refused duplicate added nothing, while c counts despite its
    // E_POINTER result.
    EXPECT_EQ(count, 3);
    LPWSTR name = nullptr;
    CComPtr<ISongList> second;
    ASSERT_EQ(manager->GetSongListByIndex(1, &name, &second), S_OK);
    EXPECT_EQ(TakeTaskText(name), u"b");
    EXPECT_EQ(manager->GetSongListByIndex(3, nullptr, nullptr), E_FAIL);
    // This list is already in the manager under the name b, so it cannot be added a second time.
    EXPECT_EQ(manager->AddSongList(second), E_FAIL);
    EXPECT_EQ(manager->AddSongList(nullptr), E_INVALIDARG);
    // One notification for each list added; the refused calls sent none.
    EXPECT_EQ(log.listChanges, 3);
    ASSERT_EQ(manager->ReNameList(u"b", u"d"), S_OK);
    // After the rename the name b is unknown, and d is taken, so each of these two calls fails for
    // a different reason.
    EXPECT_EQ(manager->ReNameList(u"b", u"e"), E_INVALIDARG);
    EXPECT_EQ(manager->ReNameList(u"a", u"d"), E_INVALIDARG);
    LPWSTR key = nullptr;
    second->GetListKey(&key);
    EXPECT_EQ(TakeTaskText(key), u"d");
    // The renamed list keeps its place at index 1, and its own key has changed along with the
    // manager's name for it.
    ASSERT_EQ(manager->GetSongListByIndex(1, &name, nullptr), S_OK);
    EXPECT_EQ(TakeTaskText(name), u"d");
    EXPECT_EQ(manager->RemoveList(u"zz"), E_INVALIDARG);
}

TEST_F(ListManagerTest, PlayingEntryMovesAndNotifies) {
    std::vector<LONG> keys = MakeList(u"a", 3);
    MakeList(u"other", 1);
    manager->_SetPlayingSongByKey(u"a", keys[1]);
    manager->_SetPlayingSongByKey(u"nope", keys[1]);
    manager->_SetPlayingSongByKey(u"a", keys[2]);
    manager->_SetPlayingSongByKey(u"a", 0);  // no song has key 0
    // Each of the four calls notifies, even those that find nothing. An unknown list falls back to
    // the default name, whereas an unknown key keeps the list's name; both give -1 for key and
    // index.
    std::vector<ManagerLog::Entry> expected = {
        {u"a", keys[1], 1}, {kDefaultListName, -1, -1}, {u"a", keys[2], 2}, {u"a", -1, -1}};
    EXPECT_EQ(log.playing, expected);

    // Next continues from the song that played before the reset; CIRCLE wraps to the first.
    LPWSTR name = nullptr;
    LONG key = 0;
    ASSERT_EQ(manager->GetNextSong(1, &name, &key, nullptr), S_OK);
    EXPECT_EQ(TakeTaskText(name), u"a");
    EXPECT_EQ(key, keys[0]);

    // Renaming another list leaves the entry alone; renaming the playing list carries it over.
    manager->_SetPlayingSongByKey(u"a", keys[1]);
    log.playing.clear();
    manager->ReNameList(u"other", u"other2");
    EXPECT_TRUE(log.playing.empty());
    manager->ReNameList(u"a", u"b");
    // The key and index stay as they were, but listeners are told again because the name they knew
    // is no longer valid.
    EXPECT_EQ(log.playing, (std::vector<ManagerLog::Entry>{{u"b", keys[1], 1}}));

    // Removing any list clears key and index without notifying.
    log.playing.clear();
    manager->RemoveList(u"other2");
    EXPECT_EQ(Playing(), std::make_pair(std::u16string(u"b"), -1));
    EXPECT_TRUE(log.playing.empty());
    // Having no current song is not an error here but S_FALSE, and each of the out pointers may be
    // null.
    EXPECT_EQ(manager->_GetCurSong(nullptr, nullptr, nullptr), S_FALSE);
    // The default song is then the first one.
    ASSERT_EQ(manager->GetDefaultSong(&name, &key, nullptr), S_OK);
    CoTaskMemFree(name);
    EXPECT_EQ(key, keys[0]);

    manager->RemoveAll();
    EXPECT_EQ(log.playing.back(), (ManagerLog::Entry{u"", -1, -1}));
    // The call must set name even though it fails: the variable still holds the pointer freed
    // above, and the next line reads it.
    EXPECT_EQ(manager->GetNextSong(1, &name, &key, nullptr), E_FAIL);
    EXPECT_EQ(TakeTaskText(name), u"");
}

TEST_F(ListManagerTest, EntryFollowsItsSongAfterListChanges) {
    std::vector<LONG> keys = MakeList(u"a", 3);
    manager->_SetPlayingSongByKey(u"a", keys[2]);
    CComPtr<ISongList> list;
    manager->GetSongList(u"a", &list);
    list->RemoveSongByKey(keys[0], nullptr);
    // Drops what was logged so far, so that the entry checked below can only come from the update.
    log.playing.clear();
    EXPECT_EQ(manager->_UpdataKeyAndIndex(u"a"), E_FAIL);
    // The song is found again by its key: with the first of three songs removed, its index goes
    // from 2 to 1.
    EXPECT_EQ(log.playing, (std::vector<ManagerLog::Entry>{{u"a", keys[2], 1}}));
    CComPtr<ISongInfo> song;
    EXPECT_EQ(manager->_GetCurSong(nullptr, nullptr, &song), S_OK);
    // The song itself must still be reachable through the corrected entry.
    EXPECT_NE(song, nullptr);
}

TEST_F(ListManagerTest, PlayModeIsReadAndStoredThroughSettings) {
    testing::ScopedSettings settings;
    // Stored before Init, because that is where the manager picks up the saved mode.
    settings.user->put_PlayMode(PLAYLIST_MODE_RAND);
    manager->Init();
    // Starts at a mode other than the expected one, so a call that wrote nothing would be noticed.
    PlayMode mode = PLAYLIST_MODE_SINGLE;
    manager->GetPlayMode(&mode);
    EXPECT_EQ(mode, PLAYLIST_MODE_RAND);
    manager->SetPlayMode(PLAYLIST_MODE_NEXT);
    manager->SetPlayMode(PLAYLIST_MODE_NEXT);  // unchanged: neither notified nor written
    // RAND comes from Init, which notifies as well when it takes over the stored mode; the second
    // SetPlayMode adds nothing.
    EXPECT_EQ(log.modes, (std::vector<PlayMode>{PLAYLIST_MODE_RAND, PLAYLIST_MODE_NEXT}));
    LONG stored = -1;
    settings.user->get_PlayMode(&stored);
    EXPECT_EQ(stored, PLAYLIST_MODE_NEXT);
    manager->Uninit();
}

TEST_F(ListManagerTest, InitWithoutSettingsKeepsCircle) {
    // Not the store of whoever runs the tests, which may hold any play mode.
    testing::ScopedFixedClass noSettings(CLSID_AppSettings, nullptr);
    manager->Init();
    // Again a different starting value, so CIRCLE can only have come from the manager.
    PlayMode mode = PLAYLIST_MODE_SINGLE;
    manager->GetPlayMode(&mode);
    EXPECT_EQ(mode, PLAYLIST_MODE_CIRCLE);
    manager->Uninit();
}

}  // namespace
}  // namespace vireola::player
