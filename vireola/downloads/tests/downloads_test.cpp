// The download core of the main program: file names of downloads, DownloadMgr and the download view
// it shares, options through Settings, lyrics beside the songs, hostile answers, a folder that goes
// away, a long stored list, and three songs downloaded, interrupted, resumed and found again after a
// restart.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/file_names.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/ui/ui_test.h"
#include "platform/ui/winuser.h"
#include "testing/full_disk.h"
#include "testing/recording_notices.h"
#include "vireola/downloads/download_mgr.h"
#include "vireola/downloads/tests/download_fixture.h"
#include "vireola/pages/list_saver.h"
#include "vireola/program_folders.h"
#include "vireola/tests/list_db_fixtures.h"

using namespace vireolatest;
using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

namespace {

// Held as a std::u16string so that the table below can append an extension with +.
const std::u16string kUnnamed = kUnnamedFile;

std::string Text(LPWSTR text) {
    return Utf16ToUtf8(Take(text));
}

// A SAFEARRAY of song records as the page hosts hand them over.
CComSafeArray<IUnknown*> Array(const std::vector<CComPtr<ISongInfo>>& songs) {
    // An empty list still gives an array, one of zero elements. The argument checks below count on
    // that difference: Array({}) is answered with S_OK, a null array with E_INVALIDARG.
    CComSafeArray<IUnknown*> array(static_cast<ULONG>(songs.size()));
    for (LONG i = 0; i < LONG(songs.size()); ++i)
        array.SetAt(i, songs[size_t(i)]);
    return array;
}

// Separators, wildcards and other forbidden characters turn into blanks, a double quote into an
// underscore, and a tab vanishes. Dots and blanks at the front go as well:
// "../../.config/autostart/x" first becomes ".. .. .config autostart x", then "config autostart
// x". Blanks at the end of the title stay, which is why "W h a t" keeps three of them before
// ".mp3". A title with nothing usable falls back to the unnamed name, and a refused format gives
// an empty name.
TEST(DownloadNames, FollowTheRuleAndStayOneNameInTheFolder) {
    struct Case {
        std::u16string title, artists, format;
        // A plain LONG and not the enumeration, so that the table can also pass 7, which is no
        // rule and leads to the unnamed name.
        LONG rule;
        std::u16string name;
    } cases[] = {
        {u"a/b:c", u"X", u"mp3", SONG_NAME_ARTIST_TITLE, u"X - a b c.mp3"},
        {u"Song", u"Band", u"mp3", SONG_NAME_TITLE_ARTIST, u"Song - Band.mp3"},
        {u"Song", u"Band", u"wma", SONG_NAME_ONLY_TITLE, u"Song.wma"},
        {u"W*h?a<t>|\\", u"", u"mp3", SONG_NAME_ONLY_TITLE, u"W h a t   .mp3"},
        {u"say \"hi\"", u"", u"mp3", SONG_NAME_ONLY_TITLE, u"say _hi_.mp3"},
        {u"tab\there", u"", u"mp3", SONG_NAME_ONLY_TITLE, u"tabhere.mp3"},
        {u"../../.config/autostart/x", u"", u"mp3", SONG_NAME_ONLY_TITLE, u"config autostart x.mp3"},
        {u".hidden", u"", u"mp3", SONG_NAME_ONLY_TITLE, u"hidden.mp3"},
        {u"CON", u"", u"mp3", SONG_NAME_ONLY_TITLE, kUnnamed + u".mp3"},
        {u"", u"", u"mp3", SONG_NAME_ONLY_TITLE, kUnnamed + u".mp3"},
        {u"Song", u"Band", u"mp3", 7, kUnnamed + u".mp3"},
        {std::u16string(300, u'x'), u"", u"mp3", SONG_NAME_ONLY_TITLE, std::u16string(200, u'x') + u".mp3"},
        {u"Song", u"Band", u"mp3/../../../x", SONG_NAME_ONLY_TITLE, u""},
        {u"Song", u"Band", u"", SONG_NAME_ONLY_TITLE, u""},
        {u"Song", u"Band", u"exe ", SONG_NAME_ONLY_TITLE, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadFileName(c.title, c.artists, c.format, c.rule), c.name) << Utf16ToUtf8(c.title);
}

// Three holders share one view here: the two managers and the test's own Acquire. They are let go
// one by one to show that the lists outlive the first two releases and are stored at the third.
TEST_F(DownloadTest, ManagersShareOneListAndCheckTheirArguments) {
    CComPtr<IDownloadMgr> first = NewManager(), second = NewManager();
    ASSERT_TRUE(first && second);
    // Each Acquire needs its own Release. One hold too many would keep the view alive at the end,
    // and the third manager would then meet the old lists instead of stored ones.
    CDownloadView* view = CDownloadView::Acquire();

    EXPECT_EQ(first->DownloadSong(OnlineSong("1", u"One")), S_OK);
    EXPECT_EQ(view->m_downloading.GetCount(), 1);
    // The local path is fixed when the song is queued, before a byte has come, and follows the
    // name rule in force, here title before artist.
    EXPECT_EQ(Utf16ToUtf8(view->m_downloading.GetAt(0)->LocalFilePath()),
              (music_ / "One - Band.mp3").string());
    // The same song again, also through the other manager, changes nothing.
    EXPECT_EQ(second->DownloadSong(OnlineSong("1", u"One, again")), S_OK);
    // The repeated song carries another title, so a match on the title would have added a second
    // entry.
    EXPECT_EQ(view->m_downloading.GetCount(), 1);
    // A stopped or failed one is queued again.
    view->m_downloading.GetAt(0)->SetState(DOWN_TASK_ERROR);
    EXPECT_EQ(second->DownloadSong(OnlineSong("1", u"One")), S_OK);
    EXPECT_EQ(view->m_downloading.GetAt(0)->State(), DOWN_TASK_WAITING);

    // Made without the online details that OnlineSong fills in, so there is nothing to download
    // and DownloadSong answers E_FAIL.
    CComPtr<ISongInfo> local = NewSong(u"Local");
    CComPtr<ISongInfo> hostile = OnlineSong("2", u"Two");
    // DownloadFileName gives an empty name for this format, as the table of names shows; here the
    // whole request has to fail with it.
    hostile->put_FileFormat(u"mp3/../../../x");
    // The calls run while the table is being filled, from top to bottom, and the loop afterwards
    // only compares the results. In the last case the comma operator writes the plain file first,
    // so that the folder asked for would have to lie below a file.
    struct Case {
        const char* name;
        HRESULT result, expected;
    } cases[] = {
        {"null song", second->DownloadSong(nullptr), E_INVALIDARG},
        {"no song record", second->DownloadSong(CComPtr<IUnknown>(first)), E_NOINTERFACE},
        {"local song", second->DownloadSong(local), E_FAIL},
        {"format that is no extension", second->DownloadSong(hostile), E_FAIL},
        {"null array", second->DownloadSongs(nullptr), E_INVALIDARG},
        {"empty array", second->DownloadSongs(Array({})), S_OK},
        {"null count", second->get_MaxDownloadingTaskCount(nullptr), E_INVALIDARG},
        {"null folder", second->get_DefaultDownloadFolder(nullptr), E_INVALIDARG},
        {"null rule", second->get_NameRule(nullptr), E_INVALIDARG},
        {"null lyric flag", second->get_AutoDownloadLyric(nullptr), E_INVALIDARG},
        {"relative folder", second->put_DefaultDownloadFolder(const_cast<LPWSTR>(u"music")), E_FAIL},
        {"folder under a file",
         (WriteBytes(home_ / "file", "x"), second->put_DefaultDownloadFolder(const_cast<LPWSTR>(
                                               Utf8ToUtf16((home_ / "file/sub").string()).c_str()))),
         E_FAIL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    // Still the first song alone: a refused call must not leave an entry behind.
    EXPECT_EQ(view->m_downloading.GetCount(), 1);
    LPWSTR folder = nullptr;
    // Both refused folders must have left the old one in force. The manager hands it out with a
    // slash at the end.
    ASSERT_EQ(first->get_DefaultDownloadFolder(&folder), S_OK);
    EXPECT_EQ(Text(folder), music_.string() + "/");

    // Several songs at once; the array may hold other objects.
    std::vector<CComPtr<ISongInfo>> songs = {OnlineSong("3", u"Three"), local, OnlineSong("4", u"Four")};
    // The local song in the middle is passed over without failing the call, so the count goes from
    // one to three and not to four.
    EXPECT_EQ(first->DownloadSongs(Array(songs)), S_OK);
    EXPECT_EQ(view->m_downloading.GetCount(), 3);
    // Naming an outer object in CoCreateInstance asks for aggregation, which this class refuses.
    CComPtr<IUnknown> aggregate;
    EXPECT_EQ(CoCreateInstance(CLSID_DownloadMgr, first, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&aggregate)),
              CLASS_E_NOAGGREGATION);
    CDownloadView::Release();
    // The test's hold is gone, so the pointer must not be used again, even though a manager still
    // keeps the view alive. The next use takes a fresh Acquire.
    view = nullptr;
    first.Release();
    // The lists stay until the last holder goes.
    EXPECT_EQ(CDownloadView::Acquire()->m_downloading.GetCount(), 3);
    CDownloadView::Release();
    // This is the last hold, so the view ends here and writes its lists.
    second.Release();
    // Gone now, and stored: the next manager reads them back, stopped.
    CComPtr<IDownloadMgr> third = NewManager();
    view = CDownloadView::Acquire();
    ASSERT_EQ(view->m_downloading.GetCount(), 3);
    EXPECT_EQ(view->m_downloading.GetAt(2)->Title(), u"Four");
    // It was waiting when it was stored. Coming back as stopped means that a restart starts no
    // download by itself; the song has to be asked for again.
    EXPECT_EQ(view->m_downloading.GetAt(2)->State(), DOWN_TASK_STOPPED);
    view->m_downloading.RemoveAll();
    CDownloadView::Release();
}

// Follows the options both ways: Settings to manager when a manager is made, and manager to
// Settings when it ends. The inner scopes matter, since leaving them is what destroys the manager
// and writes the options back.
TEST_F(DownloadTest, OptionsComeFromSettingsAndAreStoredAtTheEnd) {
    const fs::path folder = home_ / "Elsewhere";
    // Set before the manager is made, because it takes its options from Settings at that point.
    Options()->put_MaxDownloadingTaskCount(3);
    Options()->put_DownloadFolder(Utf8ToUtf16(folder.string()).c_str());
    Options()->put_DownloadNameRule(SONG_NAME_ONLY_TITLE);
    Options()->put_AutoDownloadLyric(0);
    {
        CComPtr<IDownloadMgr> manager = NewManager();
        // The starting values of count, rule and lyric differ from the expected ones, so a getter
        // that succeeds without writing its result is noticed.
        ULONG count = 0;
        DownloadSongNameRuleEnum rule = SONG_NAME_TITLE_ARTIST;
        LONG lyric = 1;
        LPWSTR text = nullptr;
        manager->get_MaxDownloadingTaskCount(&count);
        manager->get_NameRule(&rule);
        manager->get_AutoDownloadLyric(&lyric);
        manager->get_DefaultDownloadFolder(&text);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(rule, SONG_NAME_ONLY_TITLE);
        EXPECT_EQ(lyric, 0);  // the stored choice, not the initial value
        // The folder went into Settings without a slash at its end and comes out of the manager
        // with one. Code that joins a file name to it relies on that.
        EXPECT_EQ(Text(text), folder.string() + "/");
        // Nothing else in the test makes this folder, so the manager must have created it.
        EXPECT_TRUE(fs::is_directory(folder));

        manager->put_MaxDownloadingTaskCount(2);
        manager->put_NameRule(SONG_NAME_ARTIST_TITLE);
        // The flag is brought down to 0 or 1: the 5 put in here reads back as 1, and 1 is also
        // what reaches Settings.
        manager->put_AutoDownloadLyric(5);
        manager->get_AutoDownloadLyric(&lyric);
        EXPECT_EQ(lyric, 1);
        ASSERT_EQ(
            manager->put_DefaultDownloadFolder(const_cast<LPWSTR>(Utf8ToUtf16(music_.string()).c_str())),
            S_OK);
    }
    LONG count = 0, rule = 0, lyric = 0;
    LPWSTR text = nullptr;
    Options()->get_MaxDownloadingTaskCount(&count);
    Options()->get_DownloadNameRule(&rule);
    Options()->get_AutoDownloadLyric(&lyric);
    Options()->get_DownloadFolder(&text);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rule, SONG_NAME_ARTIST_TITLE);
    EXPECT_EQ(lyric, 1);
    // Settings keeps the folder as it was given, without the slash that the manager adds for its
    // callers.
    EXPECT_EQ(Text(text), music_.string());

    // A stored folder that cannot be made gives way to the default one for good.
    WriteBytes(home_ / "blocker", "x");
    // A folder below a plain file cannot be created, whatever rights the user has, so this failure
    // does not depend on the account running the test.
    Options()->put_DownloadFolder(Utf8ToUtf16((home_ / "blocker/music").string()).c_str());
    {
        CComPtr<IDownloadMgr> manager = NewManager();
        manager->get_DefaultDownloadFolder(&text);
        EXPECT_EQ(Utf8ToUtf16(Text(text)), GetDefaultDownloadFolder());
    }
    // Asked of Settings once the manager is gone: the default folder must have replaced the stored
    // one there too, or the next start would stumble over the same path.
    Options()->get_DownloadFolder(&text);
    EXPECT_EQ(Utf8ToUtf16(Text(text)), GetDefaultDownloadFolder());
}

// Each case prepares the music folder and the lyric answer, downloads one song and compares the
// complete list of files. The lyric must take the name the song really got, and a missing or late
// lyric must not hold the song back.
TEST_F(DownloadTest, LyricsLandBesideTheFileTheSongWentTo) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::u16string title;
        // Names stand in byte order, so "(1)" comes before "." and a .lrc comes before its .mp3.
        // The check of the lyric text below relies on this when it takes files[0].
        std::vector<std::string> files;  // the music folder afterwards
    } cases[] = {
        {"lyric first", [] {}, u"First", {"First - Band.lrc", "First - Band.mp3"}},
        {"song to a numbered name",
         [this] {
             // Both names are taken beforehand. The new pair has to move to "(1)" together, and
             // the listener's two files must stay as they are.
             WriteBytes(music_ / "Taken - Band.mp3", "the listener's song");
             WriteBytes(music_ / "Taken - Band.lrc", "the listener's lyric");
         },
         u"Taken",
         {"Taken - Band(1).lrc", "Taken - Band(1).mp3", "Taken - Band.lrc", "Taken - Band.mp3"}},
        {"lyric request fails",
         [this] { online_.SetFault("/lrc/1.lrc", vireola::testing::Fault::kDropped); },
         u"NoLyric",
         {"NoLyric - Band.mp3"}},
        {"lyric comes after the song",
         [this] { online_.SetDelay("/lrc/1.lrc", std::chrono::seconds(20)); },
         u"Late",
         {"Late - Band.mp3"}},
    };
    // Every case gets its own song ID, from 10 to 13, which also picks the expected bytes out of
    // bodies_.
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(music_);
        fs::create_directories(music_);
        // Undoes what an earlier case set. Otherwise the dropped lyric request of the third case
        // would carry over into the fourth, which is meant to see a slow answer and not a failed
        // one.
        online_.SetFault("/lrc/1.lrc", vireola::testing::Fault::kNone);
        online_.SetDelay("/lrc/1.lrc", std::chrono::milliseconds(0));
        c.setup();
        CComPtr<IDownloadMgr> manager = NewManager();
        const std::string songId = std::to_string(id++);
        ASSERT_EQ(manager->DownloadSong(OnlineSong(songId, c.title)), S_OK);
        // A finished song leaves the downloading list for the downloaded one, so an empty
        // downloading list marks the end. The late lyric is held back for 20 seconds and is not
        // waited for.
        ASSERT_TRUE(RefreshUntil([](CDownloadView* view) { return view->m_downloading.GetCount() == 0; }));
        EXPECT_EQ(MusicFiles(), c.files);
        CDownloadView* view = CDownloadView::Acquire();
        CDownloadedItem* done = view->m_downloaded.GetAt(view->m_downloaded.GetCount() - 1);
        // The path is read from the item and not built from the title, since the file may have
        // moved to a numbered name.
        EXPECT_EQ(ReadBytes(Utf16ToUtf8(done->LocalFilePath())), bodies_[songId]);
        view->m_downloaded.RemoveAll();
        CDownloadView::Release();
        // The number of files tells the cases apart: four when the names were taken, two when a
        // lyric came with the song, one when there is no lyric to look at.
        if (c.files.size() > 2) {
            EXPECT_EQ(ReadBytes(music_ / "Taken - Band.lrc"), "the listener's lyric");
        } else if (c.files.size() == 2) {
            EXPECT_EQ(ReadBytes(music_ / c.files[0]), "[00:01.00]First line\n[00:05.00]Second line\n");
        }
    }
}

TEST_F(DownloadTest, HostileAnswersAndPathsWriteNothingOutsideTheFolder) {
    // The service answers the link with a format that climbs out of the folder.
    online_.AddSong({.songId = "66", .fileId = "f66", .body = "evil", .format = "mp3/../../../../escape"});
    // The record itself is harmless, with a plain title and format, and so passes the checks in
    // DownloadSong. Only its IDs are switched to song 66, so the bad format first turns up in the
    // service's answer.
    CComPtr<IDownloadMgr> manager = NewManager();
    CComPtr<ISongInfo> song = OnlineSong("67", u"Fine");
    song->put_SongID(u"66");
    song->put_SongFileID(u"f66");
    ASSERT_EQ(manager->DownloadSong(song), S_OK);
    // A lyric saved for one of the songs would otherwise land in the music folder and spoil the
    // check that it is empty.
    manager->put_AutoDownloadLyric(0);  // only the song's own files count here
    // A stored item whose path climbs out of the folder.
    CDownloadView* view = CDownloadView::Acquire();
    // Added straight to the list, past the checks of DownloadSong, just as an item read from the
    // stored lists would arrive.
    CComPtr<ISongInfo> stored = OnlineSong("68", u"Stored");
    stored->put_LocalFilePath(Utf8ToUtf16((music_ / "../../outside/Stored.mp3").string()).c_str());
    view->m_downloading.AddTail(stored);
    CDownloadView::Release();

    // Waits until both items have failed; one still waiting or running keeps the refresh going.
    ASSERT_TRUE(RefreshUntil([](CDownloadView* view) {
        for (LONG i = 0; i < view->m_downloading.GetCount(); ++i)
            if (view->m_downloading.GetAt(i)->State() != DOWN_TASK_ERROR)
                return false;
        return true;
    }));
    EXPECT_TRUE(MusicFiles().empty());
    EXPECT_FALSE(fs::exists(home_.path().parent_path() / "outside"));
    EXPECT_FALSE(fs::exists(home_.path().parent_path() / "escape"));
    // Stronger than finding no file: the items must fail before their contents are even requested.
    for (const auto& request : service_.Requests()) {
        EXPECT_NE(request.path, "/file/f66");
        EXPECT_NE(request.path, "/file/f68");
    }
    CDownloadView::Acquire()->m_downloading.RemoveAll();
    CDownloadView::Release();
}

TEST_F(DownloadTest, AFolderThatGoesAwayOrTurnsReadOnlyFailsTheDownloadAndKeepsTheList) {
    // At 4096 bytes every 50 ms, 60000 bytes take 15 pieces and roughly 0.7 seconds. That leaves
    // time to take the folder away while the song is still coming.
    online_.AddSong({.songId = "70", .fileId = "f70", .body = std::string(60000, 'x')}, 4096,
                    std::chrono::milliseconds(50));
    online_.AddSong({.songId = "71", .fileId = "f71", .body = std::string(60000, 'y')}, 4096,
                    std::chrono::milliseconds(50));
    struct Case {
        const char* name;
        std::string songId;
        bool readOnly;
    } cases[] = {{"vanished", "70", false}, {"read-only", "71", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(music_);
        CComPtr<IDownloadMgr> manager = NewManager();
        CComPtr<ISongInfo> song = OnlineSong(c.songId, Utf8ToUtf16(c.name));
        ASSERT_EQ(manager->DownloadSong(song), S_OK);
        // The folder must change in the middle of the download. Changed earlier, it would only
        // test a download that cannot start.
        ASSERT_TRUE(RefreshUntil([](CDownloadView* view) {
            return view->m_downloading.GetAt(0)->State() == DOWN_TASK_DOWNLOADING;
        }));
        // Declared outside the branch so that the folder stays read-only until the error has been
        // seen.
        std::unique_ptr<ScopedReadOnlyFile> readOnly;
        if (c.readOnly) {
            readOnly = std::make_unique<ScopedReadOnlyFile>(music_);
            // Some accounts, such as root, may write in spite of the permissions. The skip leaves
            // the whole test, not just this case.
            if (!readOnly->IsReadOnly())
                GTEST_SKIP() << "no read-only folder can be had here";
        } else {
            fs::remove_all(music_);
        }
        ASSERT_TRUE(RefreshUntil(
            [](CDownloadView* view) { return view->m_downloading.GetAt(0)->State() == DOWN_TASK_ERROR; }));
        readOnly.reset();
        EXPECT_TRUE(MusicFiles().empty());
        // Ends the view along with the manager, which stores the failed item; the Acquire that
        // follows loads it afresh.
        manager.Release();
        // Stored with the rest, and back stopped for another try.
        CDownloadView* view = CDownloadView::Acquire();
        ASSERT_EQ(view->m_downloading.GetCount(), 1);
        EXPECT_EQ(view->m_downloading.GetAt(0)->State(), DOWN_TASK_STOPPED);
        // The next case looks at its song through GetAt(0), where an item left over from this one
        // would stand in its way.
        view->m_downloading.RemoveAll();
        CDownloadView::Release();
    }
}

// Serves the thread's timers after moving the user-interface clock by `ms`.
void PassTime(DWORD ms) {
    // The clock moves first, so that the timers are due when the queue is read. With the manual
    // clock the time then stands still, and the loop ends once the due messages are served.
    vireola::ui::test::AdvanceClock(ms);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&m);
}

// The downloading items stored in the program's download lists database; -1 when it cannot be read.
int StoredDownloading() {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    // Stays -1 when the file, the table or the row is missing or the text cannot be parsed, which
    // keeps "nothing stored" apart from a stored empty list, 0.
    int count = -1;
    const std::string path = Utf16ToUtf8(GetDataFolder() + u"DownloadLists.db");
    // Read-only mode does not create a missing file, so looking does not change what is being
    // checked. The busy timeout lets the query wait for a save that is writing at that moment.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(db, 60000) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "select list_content from download_lists where list_type=2", -1, &stmt,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::u16string> items;
        // The text belongs to the statement and is gone after sqlite3_finalize, so it is parsed
        // before that.
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 0));
        if (text && ReadDownloadListXml(text, &items))
            count = int(items.size());
    }
    // Reached from every outcome above: SQLite accepts a null statement or connection here, and a
    // failed open can still leave a connection to close.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

// Moves the clock a tick at a time until `done` holds (a save runs beside); false after many turns.
bool PassTimeUntil(const std::function<bool()>& done) {
    // The condition is checked after each tick, not before the first. The short real sleep gives
    // the save thread time to work, since moving the manual clock takes next to none.
    for (int tick = 0; tick < 10000; ++tick) {
        PassTime(vireola::pages::CListSaver::kTickMs);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Changed download lists are stored a short time after the last change while the view lives (nothing
// is written while they stay as stored); a failed save is told once and tried again, the changes kept.
TEST_F(DownloadTest, ChangedListsAreStoredShortlyAfterwardsAndAFailedSaveIsTold) {
    using vireola::pages::CListSaver;
    vireola::testing::RecordingNotices notices;
    // From here the waiting times of the saver pass only when the test moves the clock.
    vireola::ui::test::UseManualClock();
    CDownloadView* view = CDownloadView::Acquire();
    auto until = PassTimeUntil;
    auto stored = [&] { return until([&] { return !view->Unsaved(); }); };
    PassTime(CListSaver::kLongestMs);
    EXPECT_EQ(StoredDownloading(), -1) << "written with nothing changed";

    ASSERT_TRUE(view->AddSong(OnlineSong("1", u"One")));
    // One tick short of the quiet time, so the change must still be unsaved.
    PassTime(CListSaver::kQuietMs - CListSaver::kTickMs);
    EXPECT_TRUE(view->Unsaved());
    ASSERT_TRUE(stored());
    EXPECT_EQ(StoredDownloading(), 1);

    // The trigger makes each insert into the table fail while reading still works, so the stored
    // count can be checked between the failed saves.
    ASSERT_TRUE(
        Sql(fs::path(Utf16ToUtf8(GetDataFolder() + u"DownloadLists.db")),
            "create trigger refuse before insert on download_lists begin select raise(abort, 'full'); "
            "end;"));
    ASSERT_TRUE(view->AddSong(OnlineSong("2", u"Two")));
    ASSERT_TRUE(until([&] { return !notices.shown.empty(); }));
    // The next tries fail too, without another notice.
    for (DWORD waited = 0; waited < 2 * CListSaver::kRetryMs; waited += CListSaver::kTickMs) {
        PassTime(CListSaver::kTickMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_NE(notices.shown[0].find(u"could not be saved"), std::u16string::npos);
    EXPECT_TRUE(view->Unsaved());
    // A refused save must not cost what was stored before: the first song is still there.
    EXPECT_EQ(StoredDownloading(), 1);
    ASSERT_TRUE(Sql(fs::path(Utf16ToUtf8(GetDataFolder() + u"DownloadLists.db")), "drop trigger refuse;"));
    // No list changes after the trigger is dropped, so it is the saver's own retry that stores
    // both songs.
    ASSERT_TRUE(stored());
    EXPECT_EQ(StoredDownloading(), 2);
    EXPECT_EQ(notices.shown.size(), 1u);
    view->m_downloading.RemoveAll();
    CDownloadView::Release();
    vireola::ui::test::UseRealClock();
}

// Download lists held by another program while the view loads are read again once free: the stored
// items come first, and a song this run added again keeps this run's item. Lists that cannot be stored
// at the end (a full disk) are told at the next load.
TEST_F(DownloadTest, ListsHeldAtTheLoadComeBackOnceFreeAndListsNotStoredAtTheEndAreToldNext) {
    using vireola::pages::CListSaver;
    const fs::path path = Utf16ToUtf8(GetDataFolder() + u"DownloadLists.db");
    CDownloadView* view = CDownloadView::Acquire();
    ASSERT_TRUE(view->AddSong(OnlineSong("1", u"One")));
    ASSERT_TRUE(view->AddSong(OnlineSong("2", u"Two")));
    CDownloadView::Release();
    ASSERT_EQ(StoredDownloading(), 2);

    vireola::testing::RecordingNotices notices;
    vireola::ui::test::UseManualClock();
    auto until = PassTimeUntil;
    auto titles = [](CDownloadView* view) {
        std::vector<std::u16string> titles;
        for (LONG i = 0; i < view->m_downloading.GetCount(); ++i)
            titles.push_back(view->m_downloading.GetAt(i)->Title());
        return titles;
    };
    HeldLock lock(path);
    view = CDownloadView::Acquire();
    EXPECT_EQ(view->m_downloading.GetCount(), 0);
    ASSERT_TRUE(view->AddSong(OnlineSong("2", u"Two")));
    ASSERT_TRUE(view->AddSong(OnlineSong("3", u"Three")));
    // Kept to compare by address: after the merge this very item must stand at index 1, not a copy
    // made from the stored text.
    CDownloadingItem* ours = view->m_downloading.GetAt(0);
    ASSERT_TRUE(until([&] { return !notices.shown.empty(); }));
    EXPECT_NE(notices.shown[0].find(u"could not be saved"), std::u16string::npos);
    lock.Release();
    // Two stored items and two of this run make three, because "Two" is in both. Waiting for
    // Unsaved to clear as well makes sure that the merged list has been written back.
    ASSERT_TRUE(until([&] { return view->m_downloading.GetCount() == 3 && !view->Unsaved(); }));
    EXPECT_EQ(titles(view), (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
    EXPECT_EQ(view->m_downloading.GetAt(1), ours);
    EXPECT_EQ(StoredDownloading(), 3);

    ASSERT_TRUE(view->AddSong(OnlineSong("4", u"Four")));
    {
        // Covers only the release, so the full disk meets the final store and nothing else.
        vireola::testing::FullDisk full;
        CDownloadView::Release();
    }
    EXPECT_EQ(StoredDownloading(), 3);
    notices.shown.clear();
    view = CDownloadView::Acquire();
    // "Four" is lost with the failed store, and the notice at this load is how the listener learns
    // of it.
    EXPECT_EQ(titles(view), (std::vector<std::u16string>{u"One", u"Two", u"Three"}));
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_NE(notices.shown[0].find(u"the last changes could not be stored"), std::u16string::npos);
    view->m_downloading.RemoveAll();
    CDownloadView::Release();
    vireola::ui::test::UseRealClock();
}

TEST_F(DownloadTest, ADownloadGoesOnWhileItsListIsStored) {
    using vireola::pages::CListSaver;
    const std::string slow(400000, 's');
    // 400000 bytes in pieces of 8192 make 49 pieces, about two seconds at 40 ms each, long enough
    // for a save to fall into the download.
    online_.AddSong({.songId = "32", .fileId = "f32", .body = slow}, 8192, std::chrono::milliseconds(40));
    bodies_["32"] = slow;
    vireola::ui::test::UseManualClock();
    CComPtr<IDownloadMgr> manager = NewManager();
    ASSERT_EQ(manager->DownloadSongs(Array({OnlineSong("32", u"Beta")})), S_OK);
    ASSERT_TRUE(RefreshUntil([](CDownloadView* view) {
        return view->m_downloading.GetCount() == 1 && view->m_downloading.GetAt(0)->Percentage() > 5;
    }));
    // The save timer stores the list while the song comes.
    bool stored = false;
    // The count is -1 until the save timer has written its first row, and turns to 1 with the song
    // that is still coming.
    for (int tick = 0; tick < 10000 && !stored; ++tick) {
        PassTime(CListSaver::kTickMs);
        stored = StoredDownloading() == 1;
    }
    ASSERT_TRUE(stored);
    CDownloadView* view = CDownloadView::Acquire();
    // A stored item comes back as stopped at a load, but writing the list must not stop the
    // running one.
    EXPECT_NE(view->m_downloading.GetAt(0)->RefreshState(), DOWN_TASK_STOPPED);
    CDownloadView::Release();
    ASSERT_TRUE(RefreshUntil([](CDownloadView* view) { return view->m_downloading.GetCount() == 0; }));
    view = CDownloadView::Acquire();
    ASSERT_EQ(view->m_downloaded.GetCount(), 1);
    const std::string got = ReadBytes(Utf16ToUtf8(view->m_downloaded.GetAt(0)->LocalFilePath()));
    // Compared inside EXPECT_TRUE so that a failure prints the size and not 400000 characters.
    EXPECT_TRUE(got == slow) << got.size() << " bytes";
    CDownloadView::Release();
    manager.Release();
    vireola::ui::test::UseRealClock();
}

TEST_F(DownloadTest, TenThousandStoredItemsComeBackInOrder) {
    CDownloadView* view = CDownloadView::Acquire();
    // Even numbers go to the downloading list and odd ones to the downloaded list. Index 4999 is
    // therefore "Song 9998" in the first and "Song 9999" in the second. The songs share one song
    // ID and differ in title and file ID.
    for (int i = 0; i < 10000; ++i) {
        CComPtr<ISongInfo> song = OnlineSong("1", Utf8ToUtf16("Song " + std::to_string(i)));
        std::u16string fileId = u"f";
        fileId += Utf8ToUtf16(std::to_string(i));
        song->put_SongFileID(fileId.c_str());
        (i % 2 ? static_cast<CDownloadItem*>(view->m_downloaded.AddTail(song))
               : view->m_downloading.AddTail(song))
            ->Song();
    }
    CDownloadView::Release();
    view = CDownloadView::Acquire();
    ASSERT_EQ(view->m_downloading.GetCount(), 5000);
    ASSERT_EQ(view->m_downloaded.GetCount(), 5000);
    EXPECT_EQ(view->m_downloading.GetAt(0)->Title(), u"Song 0");
    EXPECT_EQ(view->m_downloading.GetAt(4999)->Title(), u"Song 9998");
    EXPECT_EQ(view->m_downloaded.GetAt(4999)->Title(), u"Song 9999");
    EXPECT_EQ(view->m_downloading.GetAt(4999)->State(), DOWN_TASK_STOPPED);
    view->m_downloading.RemoveAll();
    view->m_downloaded.RemoveAll();
    CDownloadView::Release();
}

TEST_F(DownloadTest, ThreeSongsDownloadedInterruptedResumedAndFoundAfterARestart) {
    // The second song comes slowly, so the manager can be ended while it downloads.
    const std::string slow(400000, 's');
    online_.AddSong({.songId = "32", .fileId = "f32", .body = slow}, 8192, std::chrono::milliseconds(40));
    bodies_["32"] = slow;
    std::vector<CComPtr<ISongInfo>> songs = {OnlineSong("31", u"Alpha"), OnlineSong("32", u"Beta"),
                                             OnlineSong("33", u"Gamma")};
    CComPtr<IDownloadMgr> manager = NewManager();
    ASSERT_EQ(manager->DownloadSongs(Array(songs)), S_OK);
    CDownloadView* view = CDownloadView::Acquire();
    ASSERT_EQ(view->m_downloading.GetCount(), 3);
    // DownloadSongs only queues the songs; the first one starts with the refreshes below.
    for (LONG i = 0; i < 3; ++i)
        EXPECT_EQ(view->m_downloading.GetAt(i)->State(), DOWN_TASK_WAITING);
    CDownloadView::Release();
    std::vector<LONG> states;
    ASSERT_TRUE(RefreshUntil([&](CDownloadView* view) {
        // One runs at a time: Alpha completes and moves, then Beta runs.
        if (view->m_downloading.GetCount() == 0)
            return false;
        const LONG state = view->m_downloading.GetAt(0)->State();
        // Notes a state only when it changes, as many refreshes see the same one.
        if (states.empty() || states.back() != state)
            states.push_back(state);
        // More than 10 percent of 400000 bytes takes six pieces, 49152 bytes or 12 percent. Most
        // of Beta is then still to come when the manager is ended.
        return view->m_downloaded.GetCount() == 1 && view->m_downloading.GetAt(0)->Percentage() > 10;
    }));
    EXPECT_NE(std::find(states.begin(), states.end(), DOWN_TASK_DOWNLOADING), states.end());

    // Ending the manager stops Beta and stores both lists.
    manager.Release();
    const fs::path db = home_ / "data/Vireola/DownloadLists.db";
    // Read straight from the database, because loading through a view would show each item as
    // stopped and hide the state that was written.
    CDownloadListsDb stored(Utf8ToUtf16(db.string()));
    DownloadLists lists;
    stored.LoadDownloadLists(&lists);
    ASSERT_EQ(lists.downloading.size(), 2u);
    ASSERT_EQ(lists.downloaded.size(), 1u);
    LONG state = -1, lyricState = -1;
    ULONG percentage = 0;
    // The text keeps the state it had: Beta was downloading, Gamma waiting.
    EXPECT_NE(lists.downloading[0].find(u"<state><![CDATA[4]]></state>"), std::u16string::npos);
    EXPECT_NE(lists.downloading[1].find(u"<state><![CDATA[2]]></state>"), std::u16string::npos);
    ReadDownloadingItemXml(lists.downloading[0], &state, &percentage, &lyricState);
    EXPECT_GT(percentage, 10u);
    EXPECT_NE(lists.downloaded[0].find(u"Alpha"), std::u16string::npos);

    // A restart finds them stopped; asking for them again resumes Beta where it stopped.
    manager = NewManager();
    view = CDownloadView::Acquire();
    ASSERT_EQ(view->m_downloading.GetCount(), 2);
    EXPECT_EQ(view->m_downloading.GetAt(0)->State(), DOWN_TASK_STOPPED);
    EXPECT_EQ(view->m_downloading.GetAt(1)->State(), DOWN_TASK_STOPPED);
    EXPECT_EQ(view->m_downloaded.GetAt(0)->Title(), u"Alpha");
    CDownloadView::Release();
    // Forgets the requests of the first run, so that a ranged request found below must belong to
    // the resumed download.
    service_.ClearRequests();
    ASSERT_EQ(manager->DownloadSongs(Array({songs[1], songs[2]})), S_OK);
    ASSERT_TRUE(RefreshUntil([](CDownloadView* view) { return view->m_downloading.GetCount() == 0; }));
    bool resumed = false;
    // A download from the beginning asks for "bytes=0-"; another range for Beta's file shows that
    // it went on from the part already there.
    for (const auto& request : service_.Requests())
        resumed = resumed || (request.path == "/file/f32" && request.Header("Range") != "bytes=0-");
    EXPECT_TRUE(resumed);
    manager.Release();

    // A second restart finds the three songs, their files and their lyrics.
    manager = NewManager();
    view = CDownloadView::Acquire();
    ASSERT_EQ(view->m_downloading.GetCount(), 0);
    ASSERT_EQ(view->m_downloaded.GetCount(), 3);
    const char* ids[] = {"31", "32", "33"};
    for (LONG i = 0; i < 3; ++i) {
        const CDownloadedItem* item = view->m_downloaded.GetAt(i);
        // For Beta this also proves that the part from before the restart and the part after it
        // were joined without a gap or an overlap.
        EXPECT_EQ(ReadBytes(Utf16ToUtf8(item->LocalFilePath())), bodies_[ids[i]]) << i;
        EXPECT_EQ(ReadBytes(Utf16ToUtf8(item->LyricFilePath())),
                  "[00:01.00]First line\n[00:05.00]Second line\n");
        EXPECT_FALSE(item->GetDownloadTime().empty());
    }
    // The complete contents of the folder: the interruption must not leave Beta with a second,
    // numbered file.
    EXPECT_EQ(MusicFiles(),
              (std::vector<std::string>{"Alpha - Band.lrc", "Alpha - Band.mp3", "Beta - Band.lrc",
                                        "Beta - Band.mp3", "Gamma - Band.lrc", "Gamma - Band.mp3"}));
    view->m_downloaded.RemoveAll();
    CDownloadView::Release();
}

}  // namespace
