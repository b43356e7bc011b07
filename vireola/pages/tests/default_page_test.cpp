// The default play-list page on a recording host: its list from the program's store, read beside the
// window's thread, the add and tools buttons, the count and the empty panel, the playing song, and the
// list saved when it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "platform/kernel/thread.h"
#include "platform/ui/dialog_hooks.h"
#include "vireola/pages/default_play_list.h"
#include "vireola/pages/tests/pages_fixture.h"
#include "vireola/song_list_db.h"

namespace {

using namespace pagestest;
using vireola::pages::CDefaultPlayList;

// Stands in for the song record class while it lives: counts the records made on the thread that made
// it (the window's) and on other threads, and holds those of other threads while its gate is closed.
class SongMaking final : public vireola::com::ScopedObject<IClassFactory> {
public:
    SongMaking() : m_ui(GetCurrentThreadId()) {
        CoGetClassObject(CLSID_SongInfo, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(&m_real));
        CoRegisterClassObject(CLSID_SongInfo, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~SongMaking() {
        Open();
        CoRevokeClassObject(m_cookie);
    }
    SongMaking(const SongMaking&) = delete;
    SongMaking& operator=(const SongMaking&) = delete;

    bool ok() const { return m_real && m_cookie; }
    int OnUi() const { return m_onUi; }
    int Beside() const { return m_beside; }
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = false;
        }
        m_opened.notify_all();
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (GetCurrentThreadId() == m_ui) {
            ++m_onUi;
        } else {
            ++m_beside;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_opened.wait(lock, [this] { return !m_closed; });
        }
        return m_real->CreateInstance(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    const DWORD m_ui;
    CComPtr<IClassFactory> m_real;
    DWORD m_cookie = 0;
    std::atomic<int> m_onUi{0}, m_beside{0};
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_closed = false;
};

class DefaultPageTest : public PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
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
