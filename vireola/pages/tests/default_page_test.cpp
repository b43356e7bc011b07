// The default play-list page on a recording host: its list from the program's store, read beside the
// window's thread, the add and tools buttons, the count and the empty panel, the playing song, and the
// list saved when it goes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "interfaces/file.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "platform/kernel/thread.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/ui_test.h"
#include "testing/fixed_class_object.h"
#include "testing/full_disk.h"
#include "testing/recording_notices.h"
#include "testing/song_record_gate.h"
#include "testing/temp_folder.h"
#include "vireola/pages/default_play_list.h"
#include "vireola/pages/tests/pages_fixture.h"
#include "vireola/program_folders.h"
#include "vireola/song_list_db.h"

namespace {

using namespace pagestest;
using vireola::pages::CDefaultPlayList;

using SongMaking = vireola::testing::SongRecordGate;

class DefaultPageTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        // Each test starts without a stored list, whatever the tests before it stored.
        const std::string store = vireola::Utf16ToUtf8(GetDataFolder() + u"userdata.db");
        for (const char* suffix : {"", "-journal", ".unsaved"})
            std::filesystem::remove(store + suffix);
        Load(PageLayout(12010, CDefaultPlayList::kSongs,
                        "<button id=\"12012\" pos=\"0,0,20,20\"/><button id=\"12013\" pos=\"20,0,40,20\"/>"
                        "<text id=\"12014\" pos=\"40,0,140,20\"/><button id=\"12016\" pos=\"140,0,160,20\"/>"
                        "<div id=\"12015\" pos=\"0,20,-0,-0\"/>"));
        song = vireola::Utf8ToUtf16(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3");
        vireola::ui::test::SetDialogHook(
            [this](const vireola::ui::DialogRequest&, vireola::ui::DialogAnswer* answer) {
                answer->paths = chosen;
                return true;
            });
        // The store lives as long as the test program: each test starts from an empty default list,
        // whatever an earlier one stored.
        ASSERT_NO_FATAL_FAILURE(Store(0));
    }
    void TearDown() override {
        page.reset();
        vireola::ui::test::SetDialogHook(nullptr);
        PagesFixture::TearDown();
    }
    // The page starts and, when asked, serves the window's messages until it shows its stored list.
    void Start(bool untilShown = true) {
        page = std::make_unique<CDefaultPlayList>();
        ASSERT_NO_THROW(page->Init());
        page->BindControls(Find<CBkDiv>(12010));
        if (untilShown) {
            ASSERT_TRUE(PumpUntil([&] { return page->ListShown(); }));
        }
    }
    // The program ends: the page saves its list and the manager forgets it.
    void Stop() {
        page.reset();
        CComPtr<IListManager> manager = Manager();
        ASSERT_TRUE(manager);
        manager->RemoveList(kDefaultListKey);
    }
    static CComPtr<IListManager> Manager() {
        CComPtr<IListManager> manager;
        EXPECT_EQ(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        return manager;
    }
    // The program's store holds a default list of the songs "S0", "S1", ...
    static void Store(int count) {
        CComPtr<ISongList> list;
        ASSERT_EQ(Manager()->CreateAloneSongList(&list), S_OK);
        list->_InitListKey(kDefaultListKey);
        CComPtr<ISongInfo> song = MakeSong({u"", u"Band", u"", 61000, true, 1, u"/music/gone.mp3"});
        for (const std::u16string& title : NumberedTitles(count)) {
            song->put_SongTitle(title.c_str());
            list->AddSong(song, nullptr, nullptr);
        }
        ASSERT_EQ(SaveDefaultList(list), S_OK);
    }
    std::u16string CountText() { return host.Find(CDefaultPlayList::kCountText)->GetText(); }
    bool Shown(int id) { return host.Find(id)->IsVisibleEx(FALSE); }
    ISongList* Songs() { return page->Adapter()->GetSongList(); }

    std::unique_ptr<CDefaultPlayList> page;
    std::u16string song;
    std::vector<std::u16string> chosen;
};

TEST_F(DefaultPageTest, AddsCleansFollowsThePlayingSongAndComesBackAfterARestart) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(CountText(), u"0 songs");
    EXPECT_TRUE(Shown(CDefaultPlayList::kEmptyPanel));
    EXPECT_FALSE(Shown(CDefaultPlayList::kSongs));

    // The add-files button asks for files at once.
    chosen = {song, song, song};
    host.Click(150, 10);
    host.Pump();
    EXPECT_EQ(Titles(Songs()).size(), 3u);
    EXPECT_EQ(CountText(), u"3 songs");
    EXPECT_FALSE(Shown(CDefaultPlayList::kEmptyPanel));
    EXPECT_TRUE(Shown(CDefaultPlayList::kSongs));

    // The tools menu clears the list; the add button's menu adds files again.
    AnswerMenus({3, 1});
    host.Click(30, 10);
    host.Pump();
    EXPECT_EQ(CountText(), u"0 songs");
    EXPECT_TRUE(Shown(CDefaultPlayList::kEmptyPanel));
    chosen = {song, song};
    host.Click(10, 10);
    host.Pump();
    ASSERT_EQ(Titles(Songs()).size(), 2u);
    EXPECT_EQ(CountText(), u"2 songs");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(GetMenuItemCount(opened[0]), -1);  // destroyed once chosen

    // The playing song is followed only in the default list.
    LONG key = -1;
    Songs()->GetSongByIndex(1, &key, nullptr);
    page->OnPlayingSoundChange(kDefaultListKey, key, 1);
    host.Pump();
    EXPECT_EQ(page->Adapter()->m_nPlayingRow, 1);
    page->OnPlayingSoundChange(u"another list", key, 1);
    host.Pump();
    EXPECT_EQ(page->Adapter()->m_nPlayingRow, -1);

    ASSERT_NO_FATAL_FAILURE(Stop());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Titles(Songs()).size(), 2u);
    EXPECT_EQ(CountText(), u"2 songs");
    EXPECT_TRUE(Shown(CDefaultPlayList::kSongs));
    ASSERT_NO_FATAL_FAILURE(Stop());
}

// A very long stored list is read beside the window's thread, which makes none of its song records
// and shows the list whole, in its order, once it is read.
TEST_F(DefaultPageTest, AHundredThousandStoredSongsAreReadBesideTheWindowsThread) {
    constexpr int kSongs = 100000;
    ASSERT_NO_FATAL_FAILURE(Store(kSongs));
    SongMaking making;
    ASSERT_TRUE(making.ok());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(making.OnUi(), 0);
    EXPECT_GE(making.Beside(), kSongs);
    EXPECT_EQ(CountText(), u"100000 songs");
    EXPECT_TRUE(Shown(CDefaultPlayList::kSongs));
    EXPECT_EQ(page->Adapter()->m_pList->GetItemCount(), kSongs);
    EXPECT_TRUE(Titles(Songs()) == NumberedTitles(kSongs));

    // Moving and deleting nearly every row of it, each in one step of the list.
    const auto adapter = page->Adapter();
    std::vector<int> rows(kSongs - 1);
    std::iota(rows.begin(), rows.end(), 1);
    adapter->m_pList->SetSelectedItems(&rows);
    adapter->MoveSelectedSongs(0);
    std::vector<std::u16string> expected = NumberedTitles(kSongs);
    std::rotate(expected.begin(), expected.begin() + 1, expected.end());
    EXPECT_TRUE(Titles(Songs()) == expected);
    rows.clear();
    std::vector<std::u16string> kept;
    for (int row = 0; row < kSongs; ++row)
        (row % 2 ? kept.push_back(expected[row]) : rows.push_back(row));
    adapter->m_pList->SetSelectedItems(&rows);
    adapter->DeleteSelectedSongs();
    EXPECT_TRUE(Titles(Songs()) == kept);
    host.Pump();
    EXPECT_EQ(CountText(), u"50000 songs");
    ASSERT_NO_FATAL_FAILURE(Stop());
}

// The program ends while its list is still read, after a file opened meanwhile made a default list of
// its own: the stored songs are neither lost nor written over; they come first, the new song after them.
TEST_F(DefaultPageTest, AListStillBeingReadIsSavedWholeWithTheSongsAddedMeanwhile) {
    constexpr int kSongs = 2 * vireola::pages::CDefaultListLoader::kSongsPerPart + 500;
    ASSERT_NO_FATAL_FAILURE(Store(kSongs));
    std::vector<std::u16string> expected = NumberedTitles(kSongs);
    expected.push_back(u"late");
    {
        SongMaking making;
        ASSERT_TRUE(making.ok());
        making.Close();
        ASSERT_NO_FATAL_FAILURE(Start(false));
        host.Pump();
        EXPECT_FALSE(page->ListShown());
        EXPECT_EQ(CountText(), u"0 songs");

        CComPtr<ISongList> made;
        ASSERT_EQ(Manager()->CreateSongList(kDefaultListKey, &made), S_OK);
        made->AddSong(MakeSong({u"late", u"Band"}), nullptr, nullptr);
        // Who plays from the default list at start waits for the stored songs.
        std::vector<std::u16string> seen;
        std::thread player([&] {
            vireola::pages::WaitForDefaultList();
            seen = Titles(made);
        });
        making.Open();
        page.reset();
        player.join();
        EXPECT_TRUE(seen == expected) << seen.size();
    }
    ASSERT_NO_FATAL_FAILURE(Stop());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(Titles(Songs()) == expected) << Titles(Songs()).size();
    EXPECT_EQ(CountText(), vireola::Utf8ToUtf16(std::to_string(kSongs + 1) + " songs"));
    ASSERT_NO_FATAL_FAILURE(Stop());
}

}  // namespace

namespace {

using vireola::pages::CListSaver;

using vireola::testing::RecordingNotices;

// The program's store, looked at directly.
std::filesystem::path StorePath() {
    return vireola::Utf16ToUtf8(GetDataFolder() + u"userdata.db");
}

// The number of songs in the stored default list; -1 when it cannot be read.
int StoredSongs() {
    sqlite3* db = nullptr;
    int count = -1;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(StorePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_busy_timeout(db, 60000) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "select list_content from song_lists where list_type=1", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const std::string text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                               size_t(sqlite3_column_bytes(stmt, 0)));
        count = 0;
        for (size_t at = text.find("<song_info"); at != std::string::npos;
             at = text.find("<song_info", at + 1))
            ++count;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

bool StoreSql(const char* sql) {
    sqlite3* db = nullptr;
    // A save under way beside may hold the lock.
    const bool ok = sqlite3_open(StorePath().c_str(), &db) == SQLITE_OK &&
                    sqlite3_busy_timeout(db, 60000) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The user-interface clock stands still while it lives, and moves only when told.
struct ManualClock {
    ManualClock() { vireola::ui::test::UseManualClock(); }
    ~ManualClock() { vireola::ui::test::UseRealClock(); }
};

}  // namespace

// Changes are stored a short time after the last of a burst, once for the burst, while the window goes
// on; quitting with an unchanged list writes nothing.
TEST_F(DefaultPageTest, ChangesAreStoredShortlyAfterTheLastAndAnUnchangedListIsNotWrittenAtTheEnd) {
    ASSERT_NO_FATAL_FAILURE(Store(3));
    ManualClock clock;
    ASSERT_NO_FATAL_FAILURE(Start());
    CListSaver* saver = page->Saver();
    ASSERT_TRUE(saver && saver->Watching());
    EXPECT_FALSE(saver->Unsaved());
    for (int i = 0; i < 3; ++i) {
        Songs()->AddSong(MakeSong({u"new", u"Band"}), nullptr, nullptr);
        vireola::ui::test::AdvanceClock(CListSaver::kQuietMs - CListSaver::kTickMs);
        host.Pump();
        EXPECT_TRUE(saver->Unsaved());
        EXPECT_EQ(StoredSongs(), 3) << "saved before the burst was over";
    }
    ASSERT_TRUE(PumpUntil([&] {
        vireola::ui::test::AdvanceClock(CListSaver::kTickMs);
        return !saver->Unsaved();
    }));
    EXPECT_EQ(StoredSongs(), 6);

    const std::string before = vireola::testing::ReadBytes(StorePath());
    ASSERT_NO_FATAL_FAILURE(Stop());
    EXPECT_EQ(vireola::testing::ReadBytes(StorePath()), before);
    // A change that had no time to be stored in the background is stored at the end.
    ASSERT_NO_FATAL_FAILURE(Start());
    Songs()->RemoveSongByIndex(0, nullptr);
    ASSERT_NO_FATAL_FAILURE(Stop());
    EXPECT_EQ(StoredSongs(), 5);
}

// A save that fails is told once in the notice strip; the changes stay and are stored once the store
// takes them again. A damaged store is kept aside and told once.
TEST_F(DefaultPageTest, AFailedSaveIsToldAndTriedAgainAndADamagedStoreIsKeptAside) {
    ASSERT_NO_FATAL_FAILURE(Store(1));
    RecordingNotices notices;
    ManualClock clock;
    ASSERT_NO_FATAL_FAILURE(Start());
    CListSaver* saver = page->Saver();
    ASSERT_TRUE(StoreSql(
        "create trigger refuse before insert on song_lists begin select raise(abort, 'full'); end;"));
    Songs()->AddSong(MakeSong({u"kept", u"Band"}), nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        vireola::ui::test::AdvanceClock(CListSaver::kTickMs);
        return !notices.shown.empty();
    }));
    // The next tries fail too, without another notice.
    for (DWORD waited = 0; waited < 2 * CListSaver::kRetryMs; waited += CListSaver::kTickMs) {
        vireola::ui::test::AdvanceClock(CListSaver::kTickMs);
        host.Pump();
    }
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_NE(notices.shown[0].find(u"could not be saved"), std::u16string::npos);
    EXPECT_TRUE(saver->Unsaved());
    EXPECT_EQ(StoredSongs(), 1);
    ASSERT_TRUE(StoreSql("drop trigger refuse;"));
    ASSERT_TRUE(PumpUntil([&] {
        vireola::ui::test::AdvanceClock(CListSaver::kTickMs);
        return !saver->Unsaved();
    }));
    EXPECT_EQ(StoredSongs(), 2);
    EXPECT_EQ(notices.shown.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(Stop());

    // A store that is no database.
    vireola::testing::WriteBytes(StorePath(), std::string(8192, 'x'));
    ASSERT_NO_FATAL_FAILURE(Start());
    host.Pump();
    const std::u16string aside = ProgramSongListStore().MovedAside();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(vireola::testing::ReadBytes(vireola::Utf16ToUtf8(aside)), std::string(8192, 'x'));
    ASSERT_EQ(notices.shown.size(), 2u);
    EXPECT_NE(notices.shown[1].find(aside), std::u16string::npos);
    EXPECT_TRUE(Titles(Songs()).empty());
    Songs()->AddSong(MakeSong({u"after", u"Band"}), nullptr, nullptr);
    ASSERT_NO_FATAL_FAILURE(Stop());
    EXPECT_EQ(StoredSongs(), 1);
    std::filesystem::remove(vireola::Utf16ToUtf8(aside));
}

// A store held by another program while the page starts is read again once free: its songs come back
// before the one added meanwhile. A change that cannot be stored at the end (a full disk) is told at
// the next start.
TEST_F(DefaultPageTest, AStoreHeldAtTheStartComesBackOnceFreeAndALastChangeNotStoredIsToldNext) {
    ASSERT_NO_FATAL_FAILURE(Store(2));
    RecordingNotices notices;
    ManualClock clock;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(StorePath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
    SetListDbBusyMs(20);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(Titles(Songs()).empty());
    CListSaver* saver = page->Saver();
    Songs()->AddSong(MakeSong({u"new", u"Band"}), nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        vireola::ui::test::AdvanceClock(CListSaver::kTickMs);
        return !notices.shown.empty();
    }));
    EXPECT_NE(notices.shown[0].find(u"could not be saved"), std::u16string::npos);
    sqlite3_exec(holder, "rollback;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    SetListDbBusyMs(kListDbBusyMs);
    ASSERT_TRUE(PumpUntil([&] {
        vireola::ui::test::AdvanceClock(CListSaver::kTickMs);
        return !saver->Unsaved();
    }));
    std::vector<std::u16string> titles = NumberedTitles(2);
    titles.push_back(u"new");
    EXPECT_EQ(Titles(Songs()), titles);
    EXPECT_EQ(StoredSongs(), 3);

    Songs()->AddSong(MakeSong({u"last", u"Band"}), nullptr, nullptr);
    host.Pump();  // the page's notice of the new count goes to the page that posted it
    {
        vireola::testing::FullDisk full;
        ASSERT_NO_FATAL_FAILURE(Stop());
    }
    EXPECT_EQ(StoredSongs(), 3);
    notices.shown.clear();
    ASSERT_NO_FATAL_FAILURE(Start());
    host.Pump();
    EXPECT_EQ(Titles(Songs()), titles);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_NE(notices.shown[0].find(u"the last changes could not be stored"), std::u16string::npos);
    ASSERT_NO_FATAL_FAILURE(Stop());
}

namespace {

// Stands in for the file reader: at the first file it has the window's thread run `action` (through a
// window of its own, in whatever loop serves it) and waits for that; it counts the files asked for.
class InterruptingFileInfo final : public vireola::com::ScopedObject<IAudioFileInfo> {
public:
    explicit InterruptingFileInfo(std::function<void()> action) : m_action(std::move(action)) {
        WNDCLASSEXW wc{sizeof wc};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"VireolaTestInterruptingFileInfo";
        RegisterClassExW(&wc);
        m_hwnd = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~InterruptingFileInfo() { DestroyWindow(m_hwnd); }

    int Asked() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }
    HRESULT Parse(LPCWSTR) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_asked++ == 0) {
            PostMessageW(m_hwnd, WM_APP, 0, 0);
            m_over.wait(lock, [this] { return m_ran; });
        }
        return E_FAIL;
    }
    HRESULT GetFileTag(IAudioFileTag** tag) override { return *tag = nullptr, E_FAIL; }
    HRESULT GetSongInfo(ISongInfo** song) override { return *song = nullptr, S_OK; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<InterruptingFileInfo*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg != WM_APP || !self)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        self->m_action();
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_ran = true;
        }
        self->m_over.notify_all();
        return 0;
    }

    std::function<void()> m_action;
    HWND m_hwnd = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_over;
    bool m_ran = false;
    int m_asked = 0;
    vireola::player::testing::ScopedFixedClass m_class{CLSID_AudioFileInfo, this};
};

}  // namespace

// The program ends, or the page goes, while thousands of dropped files are read: the reading stops at
// the next file, and the drop comes back without touching what went (the sanitizers would see it).
TEST_F(DefaultPageTest, EndingWhileDroppedFilesAreReadStopsTheReading) {
    CComSafeArray<BSTR> paths;
    for (int i = 0; i < 5000; ++i)
        paths.Add(CComBSTR(vireola::Utf8ToUtf16("/music/" + std::to_string(i) + ".mp3").c_str()));
    struct Case {
        const char* name;
        std::function<void()> whileReading;
    } cases[] = {
        {"the program ends", [] { vireola::ui::CancelBesideWork(); }},
        {"the page goes", [this] { page.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start());
        InterruptingFileInfo files(c.whileReading);
        vireola::pages::CBkPlayList* adapter = page->Adapter().get();
        BkNotifyEvent drop{CBkListBodyEx::kFilesDropped,           0, 0, adapter->m_pList, 0, 0,
                           reinterpret_cast<LONG_PTR>(paths.m_psa)};
        EXPECT_FALSE(adapter->OnNotify(&drop));
        EXPECT_EQ(files.Asked(), 1);
        EXPECT_EQ(vireola::ui::BesideWorkDepth(), 0);
        EXPECT_FALSE(vireola::ui::BesideWorkCancelled());
        if (page)
            ASSERT_NO_FATAL_FAILURE(Stop());
        else
            Manager()->RemoveList(kDefaultListKey);
    }
}
