/*
 * Checks CSongList: keys and copies, events, duplicates, moves, the step to the next or previous
 * song, and the XML text. The fixture makes an empty list and connects an EventLog to its
 * connection point, so a test can compare both the resulting order, read by Paths, and the events
 * raised. Songs are addressed by keys given out on insertion, which are not row numbers; Fill
 * keeps them in insertion order, so keys[i] stays the key of the i-th song added wherever it has
 * moved. Random tests replace process-wide hooks, which have to be reset afterwards.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/atl/atlcom.h"
#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "player/com_text.h"
#include "player/play_mode.h"
#include "player/song_list.h"
#include "player/tests/fake_song_info.h"

namespace vireola::player {
namespace {

using testing::LocalSong;
using testing::MakeSong;
using testing::SongValues;
using testing::ValuesOf;

// Stores what the list reports, in order: the kind of each count change in actions and the key of
// each changed song in changed. Tests clear actions before a step to see the events of that step
// alone.
class EventLog : public vireola::com::ScopedObject<ISongListEvents> {
public:
    HRESULT OnSongCountChange(LISTACTIOMTYPE action) override {
        actions.push_back(action);
        return S_OK;
    }
    HRESULT OnSongChange(LONG key) override {
        changed.push_back(key);
        return S_OK;
    }
    std::vector<LONG> actions, changed;
};

// The array keeps its own references to the songs. The caller owns it and has to destroy it.
SAFEARRAY* SongArray(const std::vector<CComPtr<ISongInfo>>& songs) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(songs.size()));
    for (LONG i = 0; i < static_cast<LONG>(songs.size()); ++i)
        SafeArrayPutElement(array, &i, static_cast<IUnknown*>(songs[i].p));
    return array;
}

SAFEARRAY* KeyArray(const std::vector<LONG>& keys) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(keys.size()));
    // The cast is needed because SafeArrayPutElement takes a non-const pointer; it only copies the
    // number.
    for (LONG i = 0; i < static_cast<LONG>(keys.size()); ++i)
        SafeArrayPutElement(array, &i, const_cast<LONG*>(&keys[i]));
    return array;
}

class SongListTest : public ::testing::Test {
protected:
    void SetUp() override {
        CComObject<CSongList>* object = nullptr;
        ASSERT_EQ(CComObject<CSongList>::CreateInstance(&object), S_OK);
        list = object;
        CComQIPtr<IConnectionPointContainer> container(list);
        ASSERT_EQ(container->FindConnectionPoint(__uuidof(ISongListEvents), &point), S_OK);
        ASSERT_EQ(point->Advise(&log, &cookie), S_OK);
    }
    void TearDown() override {
        // The log is destroyed before the list, being declared after it, so it has to be
        // disconnected first.
        point->Unadvise(cookie);
        // The random source is shared by the process, so a scripted one left in place would reach
        // the next test.
        SetRandomSource(nullptr);
    }

    LONG Add(const std::u16string& path) {
        LONG key = -1;
        EXPECT_EQ(list->AddSong(LocalSong(path), &key, nullptr), S_OK);
        return key;
    }
    // Reads the list row by row through GetSongByIndex, so the result shows the current order and
    // not the order of insertion.
    std::vector<std::u16string> Paths() {
        std::vector<std::u16string> paths;
        LONG count = 0;
        list->GetCount(&count);
        for (LONG i = 0; i < count; ++i) {
            CComPtr<ISongInfo> song;
            list->GetSongByIndex(i, nullptr, &song);
            paths.push_back(ValuesOf(song).path);
        }
        return paths;
    }
    // Paths are single characters counted up from "a", so songs of one call are distinct. Keys are
    // appended, so a test that fills the list again has to clear them first to keep keys[i] in
    // step.
    void Fill(int n) {
        for (int i = 0; i < n; ++i)
            keys.push_back(Add(std::u16string(1, u'a' + i)));
    }

    // Declared before the list, so the song class stays registered until the list is gone.
    testing::ScopedSongInfoClass songClass;
    CComPtr<ISongList> list;
    CComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    EventLog log;
    std::vector<LONG> keys;
};

TEST_F(SongListTest, InsertionsCopyTheRecordAndRaiseTailOrNotTail) {
    CComPtr<ISongInfo> song = LocalSong(u"/m/a.mp3");
    LONG k1 = 0, k2 = 0;
    CComPtr<ISongInfo> copy;
    ASSERT_EQ(list->AddSong(song, &k1, &copy), S_OK);
    // The same record may be added twice: AddSong does not look for duplicates, and each copy gets
    // a key of its own.
    ASSERT_EQ(list->AddSong(song, &k2, nullptr), S_OK);
    EXPECT_NE(copy.p, song.p);
    EXPECT_NE(k1, k2);
    for (LONG k : {k1, k2})
        EXPECT_TRUE(k != 0 && k != -1);
    // The first insertion into an empty list is the index-0 case, not the tail case.
    EXPECT_EQ(log.actions, (std::vector<LONG>{LIST_ADD_NOTTAIL_ACTION, LIST_ADD_TAIL_ACTION}));

    // Changing the caller's record after the insertion must not reach the list's copies.
    song->put_LocalFilePath(u"/m/changed.mp3");
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/a.mp3"}));

    // Row 3 lies beyond the end of a list of two. The refused calls change neither the songs nor
    // the events.
    EXPECT_EQ(list->AddSongToIndex(song, 3, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(list->AddSong(nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(Paths().size(), 2u);
    EXPECT_EQ(log.actions.size(), 2u);
}

TEST_F(SongListTest, ManySongAddsRaiseOneEventAndSkipDuplicates) {
    SAFEARRAY* twice = SongArray({LocalSong(u"/x"), LocalSong(u"/x"), LocalSong(u"/y")});
    LONG first = -1;
    // Of x, x, y the second x is skipped although the list was empty at the start, so songs are
    // also compared with those added by the same call. Two insertions raise one event.
    ASSERT_EQ(list->AddNoDuplicateSongs(twice, &first), S_OK);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"/x", u"/y"}));
    EXPECT_EQ(log.actions, (std::vector<LONG>{LIST_ADD_TAIL_ACTION}));
    LONG index = -1;
    // The key handed back is that of the first song added.
    EXPECT_EQ(list->GetSongByKey(first, &index, nullptr), S_OK);
    EXPECT_EQ(index, 0);

    log.actions.clear();
    // This call keeps duplicates. All three go in at row 1, between the old x and y: x, then x x
    // y, then y.
    ASSERT_EQ(list->AddSongsToIndex(twice, 1, nullptr), S_OK);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"/x", u"/x", u"/x", u"/y", u"/y"}));
    EXPECT_EQ(log.actions, (std::vector<LONG>{LIST_ADD_NOTTAIL_ACTION}));
    SafeArrayDestroy(twice);

    log.actions.clear();
    // The first of each group of equal songs stays, and one event covers all three removals.
    ASSERT_EQ(list->RemoveDuplicateSongs(), S_OK);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"/x", u"/y"}));
    EXPECT_EQ(log.actions, (std::vector<LONG>{LIST_REMOVE_ACTION}));
}

// Two HTTP songs with the same id are the same song though their paths differ; local songs are
// compared by path, with case counted; the P2P song is not found even after an equal one was
// added.
TEST_F(SongListTest, SameSongRule) {
    SongValues http1, http2;
    http1.source = http2.source = FILE_SOURCE_HTTP;
    http1.id = http2.id = u"42";
    http1.path = u"/a";
    http2.path = u"/b";
    SongValues p2p;
    p2p.source = FILE_SOURCE_P2P;
    list->AddSong(MakeSong(http1), nullptr, nullptr);
    list->AddSong(LocalSong(u"/Music/A.mp3"), nullptr, nullptr);
    list->AddSong(MakeSong(p2p), nullptr, nullptr);
    struct Case {
        CComPtr<ISongInfo> song;
        LONG exists;
    } cases[] = {{MakeSong(http2), 1},
                 {LocalSong(u"/music/a.mp3"), 0},
                 {LocalSong(u"/Music/A.mp3"), 1},
                 {MakeSong(p2p), 0}};
    for (auto& c : cases) {
        LONG exists = -1, key = 0;
        ASSERT_EQ(list->IsSongExsit(c.song, &key, &exists), S_OK);
        EXPECT_EQ(exists, c.exists);
        // The key is -1 exactly when the song was not found.
        EXPECT_EQ(key == -1, c.exists == 0);
    }
    EXPECT_EQ(list->IsSongExsit(cases[0].song, nullptr, nullptr), E_FAIL);
}

TEST_F(SongListTest, RemovalsAndTheirErrors) {
    Fill(3);
    CComPtr<ISongInfo> old;
    EXPECT_EQ(list->RemoveSongByKey(12345678, nullptr), E_INVALIDARG);
    EXPECT_EQ(list->RemoveSongByIndex(3, nullptr), E_INVALIDARG);
    ASSERT_EQ(list->RemoveSongByIndex(1, &old), S_OK);
    EXPECT_EQ(ValuesOf(old).path, u"b");
    // Of these, c is present, 999999 was never given out, and b was removed just above. Keys that
    // match nothing are skipped and the call still succeeds.
    SAFEARRAY* some = KeyArray({keys[2], 999999, keys[1]});
    ASSERT_EQ(list->RemoveSongsByKey(some), S_OK);
    SafeArrayDestroy(some);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"a"}));
    log.actions.clear();
    list->RemoveAll();
    // Emptying an empty list raises its event again, unlike RemoveErrorSongs, which stays silent
    // when it finds nothing.
    list->RemoveAll();
    EXPECT_EQ(log.actions, (std::vector<LONG>{LIST_REMOVE_ACTION, LIST_REMOVE_ACTION}));
    // Starts from pointers that are not null, so the checks below show that an empty list really
    // writes null to both.
    SAFEARRAY* songs = reinterpret_cast<SAFEARRAY*>(1);
    SAFEARRAY* keyArray = reinterpret_cast<SAFEARRAY*>(1);
    ASSERT_EQ(list->GetAllSongs(&songs, &keyArray), S_OK);
    EXPECT_EQ(songs, nullptr);
    EXPECT_EQ(keyArray, nullptr);
}

TEST_F(SongListTest, RemoveErrorSongsKeepsOnlyPlayableOnes) {
    SongValues bad;
    bad.status = FILE_STATUS_LOCAL_FILE_NOT_FOUND;
    bad.path = u"bad";
    list->AddSong(LocalSong(u"ok"), nullptr, nullptr);
    list->AddSong(MakeSong(bad), nullptr, nullptr);
    log.actions.clear();
    ASSERT_EQ(list->RemoveErrorSongs(), S_OK);
    // The second call finds nothing to remove and so adds no event to the one expected below.
    ASSERT_EQ(list->RemoveErrorSongs(), S_OK);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"ok"}));
    EXPECT_EQ(log.actions, (std::vector<LONG>{LIST_REMOVE_ACTION}));
}

TEST_F(SongListTest, MovesKeepArrayOrder) {
    Fill(4);  // a b c d
    // The array order is c, a, which is not the list order. After both moves c still comes before
    // a, so the array decides.
    SAFEARRAY* ca = KeyArray({keys[2], keys[0]});
    ASSERT_EQ(list->MoveSongsToAfterKey(ca, keys[1]), S_OK);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"b", u"c", u"a", u"d"}));
    ASSERT_EQ(list->MoveSongsToBeforeKey(ca, keys[1]), S_OK);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"c", u"a", u"b", u"d"}));
    EXPECT_EQ(list->MoveSongsToAfterKey(ca, 999999), E_INVALIDARG);
    SafeArrayDestroy(ca);
    // From c a b d, c goes behind d to give a b d c; then d goes before a, which gives d a b c.
    ASSERT_EQ(list->MoveSongToAfterKey(keys[2], keys[3]), S_OK);
    ASSERT_EQ(list->MoveSongToBeforeKey(keys[3], keys[0]), S_OK);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"d", u"a", u"b", u"c"}));
    // A song cannot be moved next to itself, and a destination has to exist.
    EXPECT_EQ(list->MoveSongToAfterKey(keys[0], keys[0]), E_INVALIDARG);
    EXPECT_EQ(list->MoveSongToBeforeKey(keys[0], 999999), E_INVALIDARG);
}

// Rows read in any order (the runs a page asks for, backwards, jumps) are right after every kind of
// change: the list remembers where it found a row last, and no change may leave that stale.
TEST_F(SongListTest, RowsReadInAnyOrderFollowEveryChange) {
    // A plain vector that gets every change the list gets, in its simplest form. It is the
    // reference that check compares with.
    std::vector<std::u16string> model;
    for (int i = 0; i < 40; ++i) {
        model.push_back(u"s" + vireola::Utf8ToUtf16(std::to_string(i)));
        keys.push_back(Add(model.back()));
    }
    auto path = [&](LONG row) {
        CComPtr<ISongInfo> song;
        LONG key = 0;
        EXPECT_EQ(list->GetSongByIndex(row, &key, &song), S_OK);
        return song ? ValuesOf(song).path : u"";
    };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        const LONG n = static_cast<LONG>(model.size());
        // With 40 songs these are rows 20, 21, 22, 39, 38, 0, 1, 13, 12, 39: a run forwards, a run
        // backwards, both ends and jumps between them.
        for (LONG row : {n / 2, n / 2 + 1, n / 2 + 2, n - 1, n - 2, 0, 1, n / 3, n / 3 - 1, n - 1})
            EXPECT_EQ(path(row), model[size_t(row)]) << row;
    };
    auto keyOf = [&](LONG row) {
        LONG key = 0;
        list->GetSongByIndex(row, &key, nullptr);
        return key;
    };
    // The target is a position in the vector after the song has been taken out, so it can differ
    // from the row named in the list call.
    auto moveInModel = [&](size_t from, size_t to) {
        const std::u16string moved = model[from];
        model.erase(model.begin() + LONG(from));
        model.insert(model.begin() + LONG(to), moved);
    };
    check("filled");
    // Reading a row beyond the place of the coming change makes the list remember it; the
    // insertion at 17 then shifts that row, and a remembered position not updated would show in
    // check.
    path(30);
    ASSERT_EQ(list->AddSongToIndex(LocalSong(u"new"), 17, nullptr, nullptr), S_OK);
    model.insert(model.begin() + 17, u"new");
    check("inserted before the row found last");
    path(20);
    ASSERT_EQ(list->RemoveSongByIndex(5, nullptr), S_OK);
    model.erase(model.begin() + 5);
    check("removed before the row found last");
    path(10);
    ASSERT_EQ(list->RemoveSongByKey(keyOf(10), nullptr), S_OK);
    model.erase(model.begin() + 10);
    check("removed the row found last");
    // Taking row 2 out shifts the destination from row 30 to 29, so the song placed after it ends
    // up in row 30, as in the model.
    ASSERT_EQ(list->MoveSongToAfterKey(keyOf(2), keyOf(30)), S_OK);
    moveInModel(2, 30);
    check("moved one song");
    SAFEARRAY* moving = KeyArray({keyOf(35), keyOf(36)});
    ASSERT_EQ(list->MoveSongsToBeforeKey(moving, keyOf(1)), S_OK);
    SafeArrayDestroy(moving);
    // Moving row 35 to the front part leaves row 36 where it was, since one song went out and one
    // came in before it. It then follows its neighbour to row 2.
    moveInModel(35, 1);
    moveInModel(36, 2);
    check("moved songs");
    SAFEARRAY* gone = KeyArray({keyOf(0), keyOf(20), keyOf(int(model.size()) - 1)});
    ASSERT_EQ(list->RemoveSongsByKey(gone), S_OK);
    SafeArrayDestroy(gone);
    // Erased from the back to the front, so that each row number still means the same song as when
    // the keys were read.
    model.pop_back();
    model.erase(model.begin() + 20);
    model.erase(model.begin());
    check("removed songs");
    SAFEARRAY* added = SongArray({LocalSong(u"x"), LocalSong(u"y")});
    ASSERT_EQ(list->AddSongsToIndex(added, 3, nullptr), S_OK);
    SafeArrayDestroy(added);
    model.insert(model.begin() + 3, {u"x", u"y"});
    check("added songs inside");
}

// Each key goes next to the one moved before it, also when the keys repeat, hold the destination or
// hold every song.
TEST_F(SongListTest, MovesChainEachKeyToThePreviousOne) {
    // In the first case a goes behind d (b c d a e), c behind a (b d a c e), and a again behind c
    // (b d c a e). In the second, b is its own destination and stays, and e follows it. In the
    // third, each song goes behind the one before it, and the destination a, moved last, ends
    // behind b. In the fourth, the unknown key is skipped and b goes straight behind e.
    struct Case {
        std::vector<int> moved;  // indexes into the filled keys; -1 for an unknown key
        int destination;
        bool after;
        std::vector<std::u16string> expected;
    } cases[] = {
        {{0, 2, 0}, 3, true, {u"b", u"d", u"c", u"a", u"e"}},
        {{1, 4}, 1, false, {u"a", u"b", u"e", u"c", u"d"}},
        {{4, 3, 2, 1, 0}, 0, true, {u"e", u"d", u"c", u"b", u"a"}},
        {{-1, 1}, 4, true, {u"a", u"c", u"d", u"e", u"b"}},
    };
    for (const Case& c : cases) {
        // Keys of the case before are dropped together with its songs, since Fill appends and the
        // indexes of a case count from zero.
        list->RemoveAll();
        keys.clear();
        Fill(5);  // a b c d e
        std::vector<LONG> moved;
        for (int index : c.moved)
            moved.push_back(index < 0 ? 999999 : keys[index]);
        SAFEARRAY* array = KeyArray(moved);
        ASSERT_EQ(c.after ? list->MoveSongsToAfterKey(array, keys[c.destination])
                          : list->MoveSongsToBeforeKey(array, keys[c.destination]),
                  S_OK);
        SafeArrayDestroy(array);
        EXPECT_EQ(Paths(), c.expected) << c.moved.size() << " keys to " << c.destination;
    }
}

// Steps from index i in a list of 3 (expected index, -1 for none).
TEST_F(SongListTest, PlayModeTable) {
    Fill(3);
    // Single mode stays on the song for a manual step and ends on an automatic one. Single circle
    // repeats only automatically; manual steps move on. Next mode ends automatically after the
    // last song, but a manual step there stays on it, as a step back does on the first. Circle
    // mode wraps at both ends. An unknown mode gives no song.
    struct Case {
        PlayMode mode;
        LONG from;
        int op;  // 0 prev, 1 manual next, 2 automatic next
        LONG expected;
    } cases[] = {
        {PLAYLIST_MODE_SINGLE, 0, 0, 0},       {PLAYLIST_MODE_SINGLE, 2, 1, 2},
        {PLAYLIST_MODE_SINGLE, 1, 2, -1},      {PLAYLIST_MODE_SINGLECIRCLE, 2, 2, 2},
        {PLAYLIST_MODE_SINGLECIRCLE, 1, 1, 2}, {PLAYLIST_MODE_SINGLECIRCLE, 1, 0, 0},
        {PLAYLIST_MODE_NEXT, 2, 2, -1},        {PLAYLIST_MODE_NEXT, 2, 1, 2},
        {PLAYLIST_MODE_NEXT, 0, 2, 1},         {PLAYLIST_MODE_NEXT, 0, 0, 0},
        {PLAYLIST_MODE_CIRCLE, 2, 2, 0},       {PLAYLIST_MODE_CIRCLE, 2, 1, 0},
        {PLAYLIST_MODE_CIRCLE, 0, 0, 2},       {static_cast<PlayMode>(9), 0, 1, -1},
    };
    for (const Case& c : cases) {
        LONG key = -1;
        HRESULT hr = c.op == 0 ? list->GetPrevSong(1, c.mode, keys[c.from], &key, nullptr)
                               : list->GetNextSong(c.op == 2 ? 1 : 0, c.mode, keys[c.from], &key, nullptr);
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " from " << c.from << " op " << c.op);
        if (c.expected < 0) {
            EXPECT_EQ(hr, E_FAIL);
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(key, keys[c.expected]);
        }
    }
    // bAuto counts as automatic only when it is exactly 1.
    LONG key = -1;
    // From the last song in this mode an automatic step fails, so S_OK shows that 2 was taken as a
    // manual one.
    EXPECT_EQ(list->GetNextSong(2, PLAYLIST_MODE_NEXT, keys[2], &key, nullptr), S_OK);
    EXPECT_EQ(list->GetNextSong(1, PLAYLIST_MODE_NEXT, 999999, &key, nullptr), E_FAIL);
}

// The numbers that ScriptedRandom hands out, and how many it has handed out. A test fills the
// first, resets the second to 0, and may script at most eight draws.
int g_draws[8];
int g_drawn = 0;
int ScriptedRandom() {
    return g_draws[g_drawn++];
}

TEST_F(SongListTest, RandomModeRedrawsTheCurrentSongAndReducesTheTop) {
    Fill(3);
    // The picks fit draw * 3 / 32767 rounded down: 16383 gives 1.49 and so 1, 20000 gives 1.83 and
    // so 1, 32000 gives 2.92 and so 2. Only 32767 itself reaches 3, one past the last row.
    struct Case {
        LONG from;
        std::vector<int> draws;
        LONG expected;
        int drawsUsed;
    } cases[] = {
        {1, {16383, 0}, 0, 2},      // 16383 gives 1, the current song: drawn again
        {2, {32000, 20000}, 1, 2},  // 32000 gives 2, the current song; 20000 gives 1
        {0, {32767}, 0, 1},         // 32767 gives 3, not the current index, then reduced to 0
    };
    for (const Case& c : cases) {
        std::copy(c.draws.begin(), c.draws.end(), g_draws);
        g_drawn = 0;
        SetRandomSource(ScriptedRandom);
        LONG key = -1;
        ASSERT_EQ(list->GetNextSong(1, PLAYLIST_MODE_RAND, keys[c.from], &key, nullptr), S_OK);
        EXPECT_EQ(key, keys[c.expected]);
        // The count tells a pick that was drawn again from one that was right at once, which the
        // key alone would not show.
        EXPECT_EQ(g_drawn, c.drawsUsed);
    }
    // One song: that song, whatever is drawn.
    list->RemoveAll();
    // With one song there is no other to draw for, so the current one has to be accepted.
    LONG only = Add(u"only");
    g_draws[0] = 100;
    g_drawn = 0;
    LONG key = -1;
    ASSERT_EQ(list->GetPrevSong(0, PLAYLIST_MODE_RAND, only, &key, nullptr), S_OK);
    EXPECT_EQ(key, only);
}

// The time that the replaced seed clock returns; orders sets it before anything is drawn.
std::time_t g_startTime = 0;
std::time_t StartTime() {
    return g_startTime;
}

TEST_F(SongListTest, ShuffleOrderDependsOnTheStartTimeOnEveryThread) {
    Fill(50);
    // The order of ten random picks on this thread and on a thread of its own.
    auto order = [&] {
        std::vector<LONG> picks;
        LONG key = keys[0];
        for (int i = 0; i < 10; ++i) {
            // The key is both the start and the result, so each pick goes on from the one before
            // and the ten form a chain.
            EXPECT_EQ(list->GetNextSong(1, PLAYLIST_MODE_RAND, key, &key, nullptr), S_OK);
            picks.push_back(key);
        }
        return picks;
    };
    auto orders = [&](std::time_t start) {
        g_startTime = start;
        // Installing the clock also starts the order afresh: the last check repeats an earlier
        // start time on this same thread and expects the same picks.
        SetRandomSeedClock(StartTime);
        std::vector<LONG> other;
        // Joined at once, so the two threads never use the list at the same time. The new thread
        // has drawn nothing before, so it shows how a fresh thread is seeded.
        std::thread([&] { other = order(); }).join();
        return std::pair{order(), other};
    };
    const auto first = orders(1700000000);
    const auto second = orders(1700000001);
    SetRandomSeedClock(nullptr);
    EXPECT_NE(first.first, second.first);
    EXPECT_NE(first.second, second.second);
    // The same start time gives the same order again.
    EXPECT_EQ(orders(1700000000), first);
    // The check above installed the clock again through orders, so it has to be reset a second
    // time.
    SetRandomSeedClock(nullptr);
}

TEST_F(SongListTest, StoredXmlTextHasTheListFormWithIndentedSongs) {
    list->_InitListKey(u"My list");
    Fill(2);
    LPWSTR xml = nullptr;
    ASSERT_EQ(CComQIPtr<IPersistXML>(list)->SaveToXML(&xml), S_OK);
    const std::string text = Utf16ToUtf8(TakeTaskText(xml));
    // Called on the spot for path "a". The second song is the same text with "[a]" replaced; the
    // brackets make the search hit the CDATA path and not some other letter a.
    const std::string song = [](char path) {
        return std::string("<song_info version=\"2.0\">\n") + "\t<file_source><![CDATA[1]]></file_source>\n" +
               "\t<file_path><![CDATA[" + path + "]]></file_path>\n" + "\t<song_id><![CDATA[]]></song_id>\n" +
               "\t<song_title><![CDATA[]]></song_title>\n" + "</song_info>\n";
    }('a');
    const std::string second = std::string(song).replace(song.find("[a]"), 3, "[b]");
    // The head and the name stand on one line without breaks; only the songs are indented and end
    // in a line feed.
    EXPECT_EQ(text, "<?xml version='1.0'?><songlist version='1.0'><name><![CDATA[My list]]></name>" + song +
                        second + "</songlist>");
}

// A text in the list's own form is read without the parser: every list must come out as the parser
// reads it (here made to read the same text behind another declaration), including texts that only
// look like that form.
TEST_F(SongListTest, OwnFormReadsAsTheParserReadsIt) {
    // A song as the list itself writes it, down to the tabs and line feeds, so that a text built
    // from it has the list's own form.
    auto song = [](const std::string& path, const std::string& title) {
        return "<song_info "
               "version=\"2.0\">\n\t<file_source><![CDATA[1]]></file_source>\n\t<file_path><![CDATA[" +
               path + "]]></file_path>\n\t<song_title><![CDATA[" + title + "]]></song_title>\n</song_info>\n";
    };
    const std::string head = "<?xml version='1.0'?><songlist version='1.0'><name><![CDATA[key]]></name>";
    const std::string texts[] = {
        head + song("a", "one") + song("b", "\u4e2d \U0001F3B5") + "</songlist>",
        head + "</songlist>\n",
        // a value holding what looks like the end of its song and the start of another
        head + song("a", "x\n\t</song_info>\n<song_info version=\"2.0\">\n") + song("b", "") + "</songlist>",
        head + song("a", "carriage\r\nreturn") + "</songlist>",
        head + song("a", "x") + "<song_info><file_path>p</file_path></song_info>" + song("b", "y") +
            "</songlist>",
        head + song("a", "x") + "<other/>" + song("b", "y") + "</songlist>",
        head +
            "<song_info "
            "version=\"2.0\">\n\t<file_path><![CDATA[a]]></file_path>\n\t<a1><![CDATA[x]]></a1>\n</"
            "song_info>\n" +
            "</songlist>",
        "<?xml version='1.0'?><songlist version='1.0'><name><![CDATA[a]]]]><![CDATA[>b]]></name>" +
            song("a", "") + "</songlist>",
        "<?xml version='1.0'?><songlist version='1.0'><name><![CDATA[a\r\nb]]></name></songlist>",
        head + song("a", "x") +
            "</songlist><songlist><song_info><file_path>c</file_path></song_info></songlist>",
    };
    // Returns the list even where the text is expected to be refused, so that its state after the
    // refusal can be compared too. The length is passed along with the UTF-8 text.
    auto load = [](const std::string& text, HRESULT expected) {
        CComObject<CSongList>* object = nullptr;
        EXPECT_EQ(CComObject<CSongList>::CreateInstance(&object), S_OK);
        CComPtr<ISongList> loaded(object);
        EXPECT_EQ(CComQIPtr<IPersistXMLUtf8>(loaded)->LoadFromXMLUtf8(text.data(), ULONG(text.size())),
                  expected)
            << text;
        return loaded;
    };
    // The saved text stands for the whole list: name, order and values. Both ways of saving are
    // used, and they have to give the same text.
    auto saved = [](ISongList* saving) {
        char* text = nullptr;
        ULONG length = 0;
        EXPECT_EQ(CComQIPtr<IPersistXMLUtf8>(saving)->SaveToXMLUtf8(&text, &length), S_OK);
        std::string copy(text, length);
        CoTaskMemFree(text);
        LPWSTR wide = nullptr;
        EXPECT_EQ(CComQIPtr<IPersistXML>(saving)->SaveToXML(&wide), S_OK);
        EXPECT_EQ(Utf16ToUtf8(TakeTaskText(wide)), copy);
        return copy;
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string parsed = text;
        // Only the quotes of the declaration change, from single to double. The content stays the
        // same, but the text no longer begins as the list writes it and so goes through the
        // parser.
        parsed.replace(0, std::string_view("<?xml version='1.0'?>").size(), "<?xml version=\"1.0\"?>");
        CComPtr<ISongList> direct = load(text, S_OK), byParser = load(parsed, S_OK);
        EXPECT_EQ(saved(direct), saved(byParser));
    }
    // A text cut anywhere (a damaged store) is refused as the parser refuses it, or read as it reads it.
    const std::string whole = texts[0];
    // Every proper beginning of the text, from one character up to all but the last, which also
    // cuts inside tags, CDATA marks and multi-byte letters.
    for (size_t length = 1; length < whole.size(); ++length) {
        std::string cut = whole.substr(0, length), parsed = cut;
        // A cut shorter than the declaration is replaced as a whole, so the parser then gets a
        // bare declaration, which it has to refuse as well.
        parsed.replace(0, std::min(length, std::string_view("<?xml version='1.0'?>").size()),
                       "<?xml version=\"1.0\"?>");
        CComPtr<ISongList> direct = load(cut, E_INVALIDARG);
        EXPECT_EQ(saved(direct), saved(load(parsed, E_INVALIDARG))) << cut;
    }
}

TEST_F(SongListTest, XmlRoundTripKeepsNameAndOrderWithNewKeys) {
    // An ordinary name, one holding the mark that ends a CDATA section, and an empty one.
    for (const char16_t* name : {u"My list", u"odd ]]> name", u""}) {
        list->RemoveAll();
        keys.clear();
        list->_InitListKey(name);
        Fill(3);
        CComPtr<ISongInfo> first;
        list->GetSongByIndex(0, nullptr, &first);
        // The time-out is set on a song before saving, and the copy is expected to read 0: the
        // value is not carried by the text.
        first->put_TimeOutTime(1234);
        LPWSTR xml = nullptr;
        ASSERT_EQ(CComQIPtr<IPersistXML>(list)->SaveToXML(&xml), S_OK);
        std::u16string text = TakeTaskText(xml);

        CComObject<CSongList>* other = nullptr;
        ASSERT_EQ(CComObject<CSongList>::CreateInstance(&other), S_OK);
        CComPtr<ISongList> copy(other);
        CComQIPtr<IPersistXML> persist(copy);
        ASSERT_EQ(persist->LoadFromXML(text.c_str()), S_OK) << Utf16ToUtf8(text);
        LPWSTR key = nullptr;
        copy->GetListKey(&key);
        EXPECT_EQ(TakeTaskText(key), name);
        LONG count = 0;
        copy->GetCount(&count);
        ASSERT_EQ(count, 3);
        for (LONG i = 0; i < 3; ++i) {
            CComPtr<ISongInfo> song;
            LONG songKey = -1;
            copy->GetSongByIndex(i, &songKey, &song);
            EXPECT_EQ(ValuesOf(song).path, std::u16string(1, u'a' + i));
            EXPECT_EQ(ValuesOf(song).timeOut, 0u);
            // Keys are not carried by the text either; the loading list gives out its own,
            // different from those of the list that was saved.
            EXPECT_NE(songKey, keys[i]);
        }
    }
}

// A list whose text outgrows the first block many times over, with letters of every UTF-8 length
// between plain runs, comes back whole.
TEST_F(SongListTest, XmlRoundTripOfALongListWithWideLetters) {
    std::vector<std::u16string> paths;
    for (int i = 0; i < 300; ++i) {
        // Letters of two, three and four UTF-8 bytes stand between plain ones; the last is a
        // surrogate pair in UTF-16, two units that have to be converted together.
        paths.push_back(u"/m/\u00e9t\u00e9 " + Utf8ToUtf16(std::to_string(i)) +
                        u" \u4e2d\u6587 \U0001F3B5.mp3");
        Add(paths.back());
    }
    LPWSTR xml = nullptr;
    ASSERT_EQ(CComQIPtr<IPersistXML>(list)->SaveToXML(&xml), S_OK);
    const std::u16string text = TakeTaskText(xml);
    // Makes sure that the text really is long; a short one would pass the rest without testing
    // growth.
    EXPECT_GT(text.size(), 4u * 4096);
    list->RemoveAll();
    ASSERT_EQ(CComQIPtr<IPersistXML>(list)->LoadFromXML(text.c_str()), S_OK);
    EXPECT_EQ(Paths(), paths);
}

TEST_F(SongListTest, LoadRefusesBadTextAndKeepsTheList) {
    list->_InitListKey(u"kept");
    Fill(2);
    CComQIPtr<IPersistXML> persist(list);
    // An unclosed element and an empty text are refused before anything is removed, so both old
    // songs are still there.
    EXPECT_EQ(persist->LoadFromXML(u"<songlist><name>"), E_INVALIDARG);
    EXPECT_EQ(persist->LoadFromXML(u""), E_INVALIDARG);
    EXPECT_EQ(Paths().size(), 2u);

    log.actions.clear();
    // Plain text without a declaration, versions or CDATA is accepted as well. Loading replaces
    // the two old songs, and whatever their number there is one event for the removal and one for
    // the additions.
    ASSERT_EQ(persist->LoadFromXML(u"<songlist><name>n</name><song_info><file_path>p1</file_path></song_info>"
                                   u"<song_info><file_path>p2</file_path></song_info></songlist>"),
              S_OK);
    EXPECT_EQ(Paths(), (std::vector<std::u16string>{u"p1", u"p2"}));
    EXPECT_EQ(log.actions, (std::vector<LONG>{LIST_REMOVE_ACTION, LIST_ADD_TAIL_ACTION}));
}

TEST_F(SongListTest, SongChangeIsPassedToSinks) {
    // The list is empty here: the key is passed on without being looked up.
    list->_OnUpdataSong(77);
    EXPECT_EQ(log.changed, (std::vector<LONG>{77}));
}

}  // namespace
}  // namespace vireola::player
