// The download page of the service page window, on the program's own skin: the 300 ms refresh that
// starts, redraws and completes downloads with their rows, the tab counts, the row buttons, the keys
// and the two context menus, against the loopback service.
#include <gtest/gtest.h>

#include <algorithm>

#include "UILibs/ui_base/controls/bk_progress.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/utf.h"
#include "platform/com/task_text.h"
#include "platform/ui/ui_test.h"
#include "testing/recording_host.h"
#include "vireola/downloads/tests/download_fixture.h"

namespace {

using namespace vireolatest;
using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

// SetUp creates a list under this id and DefaultListTitles reads it, so songs added through the
// page have to arrive there.
constexpr LPCWSTR kDefaultList = u"3C37D126-2F68-4C6D-9135-CF65A837CAFC";

// A task that has started asks for the song's address first, then downloads.
bool Started(LONG state) {
    // Both states are accepted because the task runs on its own thread and may already have moved
    // from the first to the second when the test looks.
    return state == DOWN_TASK_SELECTING || state == DOWN_TASK_DOWNLOADING;
}

// Puts the shared download view on a real page layout in a recording window. Tests pass events to
// the view directly and then pump the host, so that redraws are done before rows are read.
class DownloadPageTest : public DownloadTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(vireola::testing::LoadProgramSkin()) << "no skin.zip beside the tests";
    }

    void SetUp() override {
        DownloadTest::SetUp();
        vireola::ui::test::ResetAll();
        // With the manual clock the refresh timer ticks only when a test advances it. Other tests
        // call Schedule themselves.
        vireola::ui::test::UseManualClock();
        // The default play list, as the program makes it at start.
        ASSERT_EQ(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        CComPtr<ISongList> defaultList;
        ASSERT_EQ(lists->CreateSongList(kDefaultList, &defaultList), S_OK);
        ASSERT_TRUE(host.Create(0, 0, 720, 540));
        ASSERT_EQ(player.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        // The player is given the host's window, so the host has to be created first and closed
        // only after Uninit.
        ASSERT_EQ(player->Init(host.Hwnd()), S_OK);
        ASSERT_TRUE(host.LoadLayout(u"browser.xml"));
        page = dynamic_cast<CBkDiv*>(host.Find(CDownloadView::kPage));
        ASSERT_TRUE(page);
        host.Find(21001)->SetVisible(FALSE, TRUE);
        page->SetVisible(TRUE, TRUE);
        view = CDownloadView::Acquire();
        // The page is bound before Init because Init fills its rows from the lists of the view.
        view->BindPage(page);
        view->BindNotify();
        ASSERT_EQ(view->Init(), 1);
        downloading = dynamic_cast<CBkList*>(host.Find(CDownloadView::kDownloadingList));
        downloaded = dynamic_cast<CBkList*>(host.Find(CDownloadView::kDownloadedList));
        tabs = dynamic_cast<CBkList*>(host.Find(CDownloadView::kTabs));
        // A control that is missing or of another type gives null from the cast, and this one
        // check catches it for all three.
        ASSERT_TRUE(downloading && downloaded && tabs);
        host.Pump();
    }

    void TearDown() override {
        host.messageHook = nullptr;
        // A failed assertion in SetUp can leave the view or the player unset, hence the tests for
        // null.
        if (view) {
            // The view lets go of the page before the host closes and its controls go away. The
            // tasks are removed while the service is still running, as the base class stops it
            // last.
            view->BindPage(nullptr);
            view->m_downloading.RemoveAll();
            view->m_downloaded.RemoveAll();
            CDownloadView::Release();
        }
        if (player)
            player->Uninit();
        player.Release();
        host.Close();
        vireola::ui::test::ResetAll();
        if (lists)
            lists->RemoveAll();
        lists.Release();
        DownloadTest::TearDown();
    }

    // Shows the downloading list (tab row 1) or the downloaded list (row 0), as a click on the tab does.
    void ShowList(int row) {
        const std::vector<int> rows{row};
        tabs->SetSelectedItems(&rows);
        // The selection is set first and the event is then handed to the view, which switches the
        // lists in answer to it.
        BkNotifyEvent event{0x10000102, 0, 0, tabs, row, 0, 0};
        view->OnNotify(&event);
        host.Pump();
    }
    void Select(CBkList* list, std::vector<int> rows) {
        list->SetSelectedItems(&rows);
        host.Pump();
    }
    // The visible child of a row's state container (column 0: icons, column 1: actions); -1 for none.
    int ShownState(int row, int column = 0) {
        // A cell that is no panel gives null, so the loop is skipped and the result is -1.
        auto* icons = dynamic_cast<CBkPanel*>(downloading->GetSubItem(row, column, 0));
        int shown = -1;
        for (int k = 0; icons && k < icons->GetChildCount(); ++k)
            if (icons->GetChildAt(k)->IsVisibleEx(FALSE))
                shown = shown == -1 ? k : 99;
        return shown;
    }
    std::string Cell(CBkList* list, int row, int column, int element) {
        LPCWSTR text = list->GetItemText(row, column, element);
        // A cell without text is told apart from one with an empty text.
        return text ? Utf16ToUtf8(text) : "<none>";
    }
    // A right click on a row, answered by the menu command (0 dismisses), the menu's items collected.
    std::vector<std::string> RightClick(CBkList* list, int row, UINT command) {
        std::vector<std::string> items;
        // The callback refers to the local items, so the hook is taken out again before this
        // function returns.
        vireola::testing::AnswerMenus(host, {command},
                                      [&](HMENU menu) { items = vireola::testing::MenuItems(menu); });
        BkNotifyEvent event{0x205, 100, 100, list, row, 0, 0};
        view->OnNotify(&event);
        host.messageHook = nullptr;
        host.Pump();
        return items;
    }
    void Key(CBkList* list, BYTE vk) {
        // For a key event the field that otherwise holds the row carries the key code.
        BkNotifyEvent event{CBkList::kKey, 0, 0, list, vk, 0, 0};
        view->OnNotify(&event);
        host.Pump();
    }
    // The titles of the default play list.
    std::vector<std::string> DefaultListTitles() {
        std::vector<std::string> titles;
        CComPtr<ISongList> list;
        SAFEARRAY* all = nullptr;
        // A list that cannot be read gives no titles, the same result as an empty list.
        if (FAILED(lists->GetSongList(kDefaultList, &list)) || !list ||
            FAILED(list->GetAllSongs(&all, nullptr)))
            return titles;
        CComSafeArray<LPUNKNOWN> songs;
        // Attach takes over the array, which is then freed together with this wrapper.
        songs.Attach(all);
        for (LONG i = 0; i < static_cast<LONG>(songs.GetCount()); ++i) {
            CComQIPtr<ISongInfo> song(songs.GetAt(i));
            LPWSTR title = nullptr;
            song->get_SongTitle(&title);
            titles.push_back(Utf16ToUtf8(vireola::TakeTaskText(title)));
        }
        return titles;
    }
    // Downloaded records of songs without files (as after a restart).
    void AddDownloaded(int count, const std::string& prefix = "Done") {
        // Numbering starts at 0 in each call, so a second call with the same prefix repeats
        // titles. A count of 0 adds nothing.
        for (int i = 0; i < count; ++i) {
            CComPtr<ISongInfo> song = NewSong(Utf8ToUtf16(prefix + std::to_string(i)), u"Band");
            song->put_SongFileSource(FILE_SOURCE_HTTP);
            song->put_SongFileID(Utf8ToUtf16("f" + prefix + std::to_string(i)).c_str());
            song->put_FileFormat(u"mp3");
            song->put_LocalFilePath(
                Utf8ToUtf16((music_ / (prefix + std::to_string(i) + ".mp3")).string()).c_str());
            // The record and its row are added together, because the view and the tests use one
            // index for both.
            view->m_downloaded.AddTail(song);
            downloaded->AddItem(0);
        }
    }

    CComPtr<IListManager> lists;
    CComPtr<IPlayManager> player;
    vireola::testing::RecordingHost host;
    // These pointers are not owned here: the controls belong to the host, and the view is given
    // back with Release. They start as null so that TearDown can tell how far SetUp came.
    CBkDiv* page = nullptr;
    CDownloadView* view = nullptr;
    CBkList* downloading = nullptr;
    CBkList* downloaded = nullptr;
    CBkList* tabs = nullptr;
};

TEST_F(DownloadPageTest, TheRefreshStartsOneSongAtATimeAndMovesFinishedOnesWithTheirRows) {
    ShowList(1);
    EXPECT_TRUE(downloading->IsVisibleEx(FALSE));
    EXPECT_FALSE(downloaded->IsVisibleEx(FALSE));
    CComPtr<IDownloadMgr> manager = NewManager();
    const char* titles[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(manager->DownloadSong(OnlineSong(std::to_string(40 + i), Utf8ToUtf16(titles[i]))), S_OK);
    // Rows come with the songs; nothing starts before the refresh runs.
    ASSERT_EQ(downloading->GetItemCount(), 3);
    EXPECT_EQ(Cell(downloading, 1, 0, 1), "Beta - Band");
    // The icon and the action button each show the state, so both columns are checked.
    EXPECT_EQ(ShownState(0), DOWN_TASK_WAITING);
    EXPECT_EQ(ShownState(0, 1), DOWN_TASK_WAITING);
    EXPECT_EQ(view->m_downloading.GetAt(0)->State(), DOWN_TASK_WAITING);

    // The refresh is a timer of the thread: its first tick starts the first song only.
    vireola::ui::test::AdvanceClock(300);
    host.Pump();
    EXPECT_TRUE(Started(view->m_downloading.GetAt(0)->State()));
    EXPECT_TRUE(Started(ShownState(0)));
    EXPECT_EQ(view->m_downloading.GetAt(1)->State(), DOWN_TASK_WAITING);
    EXPECT_EQ(view->m_downloading.GetAt(2)->State(), DOWN_TASK_WAITING);
    // A song that has started still counts as downloading, so the tab shows 3 and not 2.
    EXPECT_EQ(Cell(tabs, 1, 0, 1), "3");
    EXPECT_EQ(Cell(tabs, 0, 0, 1), "0");

    // One at a time, each completed one leaving its row for the downloaded list in order.
    int mostRunning = 0;
    ASSERT_TRUE(RefreshUntil([&](CDownloadView* v) {
        // The number is sampled right after each refresh, the step that starts tasks, so a second
        // one started too early would be seen.
        mostRunning = std::max<int>(mostRunning, RunningDownloadTaskCount);
        return v->m_downloading.GetCount() == 0;
    }));
    // RefreshUntil runs only Schedule, so the counts are brought up to date here before they are
    // read.
    view->UpdateBadges();
    EXPECT_EQ(mostRunning, 1);
    EXPECT_EQ(downloading->GetItemCount(), 0);
    ASSERT_EQ(downloaded->GetItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cell(downloaded, i, 0, 0), std::string(titles[i]) + " - Band");
        EXPECT_EQ(Cell(downloaded, i, 2, 0), Utf16ToUtf8(view->m_downloaded.GetAt(i)->GetDownloadTime()));
    }
    // Alpha is the first song made, so its file has 100000 bytes. Divided by 1048576 that is
    // 0.095, shown as 0.10.
    EXPECT_EQ(Cell(downloaded, 0, 1, 0), "0.10M");
    EXPECT_EQ(Cell(tabs, 0, 0, 1), "3");
    EXPECT_EQ(Cell(tabs, 1, 0, 1), "0");
}

TEST_F(DownloadPageTest, TheLaterPickOfABucketStartsFirst) {
    // Waiting songs at rows 5 and 22 (both in bucket 5), one download already running, room for two.
    for (int i = 0; i < 23; ++i) {
        CComPtr<ISongInfo> song =
            OnlineSong(std::to_string(100 + i), Utf8ToUtf16("Song " + std::to_string(i)));
        ASSERT_TRUE(view->AddSong(song));
        // Every other song is stopped, which leaves rows 5 and 22 as the only candidates. They are
        // 17 apart, so both give 5 when the row is taken modulo 17.
        if (i != 5 && i != 22)
            view->m_downloading.GetAt(i)->SetState(DOWN_TASK_STOPPED);
    }
    view->m_maxDownloadingTaskCount = 2;
    // Raising the counter stands for a running download: with a limit of 2, one place is left. It
    // is lowered again by the same amount, so that the task just started remains the only one
    // counted.
    ++RunningDownloadTaskCount;
    view->Schedule();
    --RunningDownloadTaskCount;
    EXPECT_TRUE(Started(view->m_downloading.GetAt(22)->State()));
    EXPECT_EQ(view->m_downloading.GetAt(5)->State(), DOWN_TASK_WAITING);
    EXPECT_TRUE(Started(ShownState(22)));
    EXPECT_EQ(ShownState(5), DOWN_TASK_WAITING);
}

TEST_F(DownloadPageTest, TheTabCountsShowTheirNumberInAWidthThatFitsIt) {
    // The text width grows by 8 for each character (15, 23 and 31 for two, three and four), and
    // the background is 4 wider each time.
    struct Case {
        int count;
        std::string text;
        int textWidth, backgroundWidth;
    } cases[] = {{99, "99", 15, 19}, {150, "150", 23, 27}, {1200, "999+", 31, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Only the difference is added: 99, then 51, then 1050 records. The counts therefore have
        // to rise from case to case.
        AddDownloaded(c.count - view->m_downloaded.GetCount());
        view->UpdateBadges();
        EXPECT_EQ(Cell(tabs, 0, 0, 1), c.text);
        RECT text{}, background{};
        tabs->GetSubItem(0, 0, 1)->GetRect(&text);
        tabs->GetSubItem(0, 0, 2)->GetRect(&background);
        EXPECT_EQ(text.right - text.left, c.textWidth);
        EXPECT_EQ(background.right - background.left, c.backgroundWidth);
        EXPECT_EQ(text.left, background.left);
    }
    // Counts that stay the same draw nothing again.
    host.Pump();
    // The host is pumped before this so that repaints still waiting from the loop are not counted
    // against the calls that follow.
    host.Repaints().clear();
    view->Schedule();
    view->UpdateBadges();
    host.Pump();
    EXPECT_TRUE(host.Repaints().empty());
    // The count background of the list not shown is disabled.
    ShowList(0);
    EXPECT_FALSE(tabs->GetSubItem(0, 0, 2)->IsDisabled());
    EXPECT_TRUE(tabs->GetSubItem(1, 0, 2)->IsDisabled());
}

TEST_F(DownloadPageTest, RowButtonsAndTheMenuPauseStartAndDeleteTheDownloadingSongs) {
    ShowList(1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(view->AddSong(OnlineSong(std::to_string(50 + i), Utf8ToUtf16("S" + std::to_string(i)))));
    // Pausing a waiting song stops it before it started; starting it puts it back to waiting.
    auto click = [&](int row, int element) {
        RECT rc{};
        // The click goes to the centre of the button, so the view finds the element from the
        // position as it does for a real click. Element 0 pauses or starts the song, element 1
        // deletes it.
        downloading->GetSubItem(row, 1, element)->GetRect(&rc);
        BkNotifyEvent event{0x202, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2, downloading, row, 0,
                            0};
        view->OnNotify(&event);
        host.Pump();
    };
    click(1, 0);
    EXPECT_EQ(view->m_downloading.GetAt(1)->State(), DOWN_TASK_STOPPED);
    EXPECT_EQ(ShownState(1, 1), DOWN_TASK_STOPPED);
    click(1, 0);
    EXPECT_EQ(view->m_downloading.GetAt(1)->State(), DOWN_TASK_WAITING);
    // The rows now hold one failed, one stopped and one waiting song, the three kinds that the
    // menu cases combine.
    view->m_downloading.GetAt(0)->SetState(DOWN_TASK_ERROR);
    view->m_downloading.GetAt(1)->SetState(DOWN_TASK_STOPPED);

    // The menu offers start for a stopped song (not retry beside it), retry for failed ones only,
    // pause for waiting ones.
    struct Case {
        std::vector<int> rows;
        std::vector<std::string> items;
    } cases[] = {
        {{0, 1}, {"Start", "Delete", "Select All"}},
        {{0}, {"Retry", "Delete", "Select All"}},
        {{2}, {"Pause", "Delete", "Select All"}},
        {{1, 2}, {"Start", "Pause", "Delete", "Select All"}},
    };
    for (const Case& c : cases) {
        Select(downloading, c.rows);
        // Command 0 closes the menu without a choice, so the states are the same for the next
        // case.
        EXPECT_EQ(RightClick(downloading, c.rows.front(), 0), c.items) << c.rows.size();
    }
    Select(downloading, {0, 1});
    RightClick(downloading, 0, CDownloadView::kStart);
    // Start was chosen for a failed and a stopped song together, and both go back to waiting
    // although the menu did not offer Retry.
    EXPECT_EQ(view->m_downloading.GetAt(0)->State(), DOWN_TASK_WAITING);
    EXPECT_EQ(view->m_downloading.GetAt(1)->State(), DOWN_TASK_WAITING);
    RightClick(downloading, 0, CDownloadView::kSelectAllDownloading);
    EXPECT_EQ(downloading->GetSelectedCount(), 3);

    // The row's delete button, then the Delete key on the selection.
    click(0, 1);
    ASSERT_EQ(view->m_downloading.GetCount(), 2);
    EXPECT_EQ(view->m_downloading.GetAt(0)->Title(), u"S1");
    EXPECT_EQ(Cell(downloading, 0, 0, 1), "S1 - Band");
    // S0 is gone and the rows have moved up, so row 1 is now S2 and S1 is the one that stays.
    Select(downloading, {1});
    Key(downloading, VK_DELETE);
    ASSERT_EQ(view->m_downloading.GetCount(), 1);
    EXPECT_EQ(downloading->GetItemCount(), 1);
    EXPECT_EQ(view->m_downloading.GetAt(0)->Title(), u"S1");
}

TEST_F(DownloadPageTest, TheDownloadedMenuPlaysDeletesAndDownloadsAgain) {
    AddDownloaded(3);
    fs::create_directories(music_);
    // Only the first record gets a file; the other two name files that do not exist.
    WriteBytes(music_ / "Done0.mp3", "song");

    // Showing the file in its folder needs one selected row whose file is there.
    struct Case {
        std::vector<int> rows;
        const char* openFolder;
    } cases[] = {{{0}, "Open Containing Folder"},
                 {{1}, "Open Containing Folder (grey)"},
                 {{0, 1}, "Open Containing Folder (grey)"}};
    for (const Case& c : cases) {
        Select(downloaded, c.rows);
        const auto items = RightClick(downloaded, c.rows.front(), 0);
        // The number of entries is checked first, because the next line reads the sixth one by its
        // index.
        ASSERT_EQ(items.size(), 7u);
        EXPECT_EQ(items[5], c.openFolder);
    }

    Select(downloaded, {2, 0});
    RightClick(downloaded, 0, CDownloadView::kAddToDefaultList);
    // The titles come out as 2, 0, in the order of the selection and not of the rows.
    EXPECT_EQ(DefaultListTitles(), (std::vector<std::string>{"Done2", "Done0"}));

    // Records go, files stay.
    Select(downloaded, {1});
    RightClick(downloaded, 1, CDownloadView::kDeleteRecords);
    ASSERT_EQ(view->m_downloaded.GetCount(), 2);
    EXPECT_EQ(downloaded->GetItemCount(), 2);
    // With Done1 removed, Done2 has moved up to row 1, which is the row downloaded again below.
    EXPECT_EQ(view->m_downloaded.GetAt(1)->Title(), u"Done2");
    EXPECT_TRUE(fs::exists(music_ / "Done0.mp3"));

    // Downloaded again: out of this list, into the downloading one with a new path.
    Select(downloaded, {1});
    RightClick(downloaded, 1, CDownloadView::kRedownload);
    ASSERT_EQ(view->m_downloaded.GetCount(), 1);
    ASSERT_EQ(view->m_downloading.GetCount(), 1);
    // The record named Done2.mp3. The new path is built from the name rule set in the fixture,
    // title and then artist, which gives Done2 - Band.mp3.
    EXPECT_EQ(Utf16ToUtf8(view->m_downloading.GetAt(0)->LocalFilePath()),
              (music_ / "Done2 - Band.mp3").string());
    EXPECT_EQ(downloading->GetItemCount(), 1);
}

TEST_F(DownloadPageTest, EnterPlaysTheSelectionAndDeleteRemovesItWithoutPlaying) {
    AddDownloaded(2);
    Select(downloaded, {1});
    Key(downloaded, VK_DELETE);
    EXPECT_EQ(view->m_downloaded.GetCount(), 1);
    // Playing adds songs to the default list, so an empty list here shows that the Delete key
    // played nothing.
    EXPECT_TRUE(DefaultListTitles().empty());
    Select(downloaded, {0});
    Key(downloaded, VK_RETURN);
    EXPECT_EQ(DefaultListTitles(), (std::vector<std::string>{"Done0"}));
}

TEST_F(DownloadPageTest, FailingServersShowAFailedRowThatCanBeTriedAgain) {
    CComPtr<ISongInfo> songs[] = {OnlineSong("60", u"Song60"), OnlineSong("61", u"Song61")};
    vireola::testing::FakeResponse missing;
    missing.status = 404;
    // OnlineSong has already published both files under f and the song id, so these answers are
    // set after it to take their place.
    service_.Route("GET", "/file/f60", missing);
    vireola::testing::FakeResponse broken;
    broken.status = 500;
    service_.Route("GET", "/file/f61", broken);
    // Room for two lets both songs fail side by side instead of one after the other.
    view->m_maxDownloadingTaskCount = 2;
    for (const auto& song : songs)
        ASSERT_TRUE(view->AddSong(song));
    // A task fails on its own thread; its row shows it at the next refresh.
    ASSERT_TRUE(RefreshUntil([&](CDownloadView* v) {
        // The wait also ends when a song leaves the list. This keeps GetAt(1) from being asked for
        // a missing entry and lets the assertion below name the reason.
        return v->m_downloading.GetCount() != 2 ||
               (v->m_downloading.GetAt(0)->State() == DOWN_TASK_ERROR &&
                v->m_downloading.GetAt(1)->State() == DOWN_TASK_ERROR && ShownState(0) == DOWN_TASK_ERROR &&
                ShownState(1) == DOWN_TASK_ERROR);
    }));
    ASSERT_EQ(view->m_downloading.GetCount(), 2) << "a failing download completed";
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(ShownState(row), DOWN_TASK_ERROR);
        EXPECT_EQ(ShownState(row, 1), DOWN_TASK_ERROR);
    }
    // A failed task has to give its place back, or later songs would never start.
    EXPECT_EQ(RunningDownloadTaskCount, 0);
    // Files with other extensions may remain, but none may look like a finished song.
    for (const std::string& file : MusicFiles())
        EXPECT_NE(fs::path(file).extension(), ".mp3") << file;
    view->StartItem(0);
    // Starting again only puts the song back in the queue; a later refresh would run it. The row
    // changes at once, without waiting for that refresh.
    EXPECT_EQ(view->m_downloading.GetAt(0)->State(), DOWN_TASK_WAITING);
    EXPECT_EQ(ShownState(0), DOWN_TASK_WAITING);
}

TEST_F(DownloadPageTest, AStalledDownloadHoldsItsSlotUntilPaused) {
    CComPtr<ISongInfo> stalledSong = OnlineSong("70", u"Stalled");
    vireola::testing::FakeResponse stalled;
    stalled.body = std::string(50000, 'a');
    // An hour is far longer than the test waits, so the task stays in the downloading state until
    // it is paused.
    stalled.delay = std::chrono::hours(1);
    service_.Route("GET", "/file/f70", stalled);
    ASSERT_TRUE(view->AddSong(stalledSong));
    ASSERT_TRUE(view->AddSong(OnlineSong("71", u"Next")));
    view->Schedule();
    EXPECT_TRUE(Started(view->m_downloading.GetAt(0)->State()));
    // Its address found, it downloads (the file's answer never comes), and its row says so.
    ASSERT_TRUE(RefreshUntil([&](CDownloadView* v) {
        return v->m_downloading.GetAt(0)->State() == DOWN_TASK_DOWNLOADING &&
               ShownState(0) == DOWN_TASK_DOWNLOADING;
    }));
    EXPECT_EQ(ShownState(0), DOWN_TASK_DOWNLOADING);
    EXPECT_EQ(ShownState(0, 1), DOWN_TASK_DOWNLOADING);
    // The fixture sets the limit to one download, so the stalled song keeps this one waiting.
    EXPECT_EQ(view->m_downloading.GetAt(1)->State(), DOWN_TASK_WAITING);
    view->PauseItem(0);
    EXPECT_EQ(view->m_downloading.GetAt(0)->State(), DOWN_TASK_STOPPED);
    // Pausing frees the place at once, without a refresh in between, so the next Schedule can
    // start the second song.
    EXPECT_EQ(RunningDownloadTaskCount, 0);
    view->Schedule();
    EXPECT_TRUE(Started(view->m_downloading.GetAt(1)->State()));
}

TEST_F(DownloadPageTest, AThousandQueuedSongsGetTheirRowsAndStartOneAtATime) {
    for (int i = 0; i < 1000; ++i) {
        // The songs are made without the service, since OnlineSong would build and keep a body for
        // each one, about 598 MB for a thousand.
        CComPtr<ISongInfo> song = NewSong(Utf8ToUtf16("Queued " + std::to_string(i)), u"Band");
        song->put_SongFileSource(FILE_SOURCE_HTTP);
        song->put_SongID(Utf8ToUtf16("q" + std::to_string(i)).c_str());
        song->put_SongFileID(Utf8ToUtf16("fq" + std::to_string(i)).c_str());
        song->put_FileFormat(u"mp3");
        ASSERT_TRUE(view->AddSong(song));
    }
    EXPECT_EQ(downloading->GetItemCount(), 1000);
    view->Schedule();
    view->UpdateBadges();
    EXPECT_EQ(Cell(tabs, 1, 0, 1), "999+");
    int started = 0;
    for (LONG i = 0; i < view->m_downloading.GetCount(); ++i)
        started += view->m_downloading.GetAt(i)->State() != DOWN_TASK_WAITING;
    EXPECT_EQ(started, 1);
    // The last row is read to show that the text is there at the far end of the list too.
    EXPECT_EQ(Cell(downloading, 999, 0, 1), "Queued 999 - Band");
}

TEST_F(DownloadPageTest, TheRefreshRunsWithoutAPageAndTheRowsComeWhenItIsBound) {
    view->BindPage(nullptr);
    ASSERT_TRUE(view->AddSong(OnlineSong("80", u"Unseen")));
    // Without a page the song joins the list of the view but no row is made for it.
    EXPECT_EQ(downloading->GetItemCount(), 0);
    ASSERT_TRUE(RefreshUntil([](CDownloadView* v) { return v->m_downloaded.GetCount() == 1; }));
    // The whole file is compared with the bytes that the service gave out, so a cut or mixed up
    // download would fail here.
    EXPECT_EQ(ReadBytes(Utf16ToUtf8(view->m_downloaded.GetAt(0)->LocalFilePath())), bodies_["80"]);
    view->BindPage(page);
    // Init builds the rows from the lists as they are now, so the song finished in the meantime
    // appears as a downloaded one.
    ASSERT_EQ(view->Init(), 1);
    EXPECT_EQ(downloaded->GetItemCount(), 1);
    EXPECT_EQ(Cell(downloaded, 0, 0, 0), "Unseen - Band");
}

}  // namespace
