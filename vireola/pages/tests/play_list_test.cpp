// The play-list adapter and its menus on a virtual list in a recording host, over real play lists,
// song records and settings reached through the manifest; the main window's services recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "UILibs/ui_base/controls/bk_text.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/utf.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialog_hooks.h"
#include "testing/com_environment.h"
#include "testing/gated_file_info.h"
#include "vireola/accounts/favorite_module.h"
#include "vireola/pages/bk_play_list.h"
#include "vireola/pages/tests/pages_fixture.h"

namespace {

using namespace pagestest;
using vireola::pages::CBkPlayList;

// Registered during static initialisation, before the tests run; googletest then owns the
// environment and deletes it.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);

constexpr int kListId = 12011;

// What the shell was asked to open.
std::vector<std::string>& Launched() {
    static std::vector<std::string> launched;
    return launched;
}

bool RecordLaunch(const char* const* argv) {
    std::string line;
    for (int i = 0; argv[i]; ++i)
        line += (i ? " " : "") + std::string(argv[i]);
    Launched().push_back(line);
    return true;
}

// The default 205000 ms is 205 seconds, shown as "03:25". The song id stays empty.
SongValues Local(const char* title, ULONG ms = 205000, std::u16string path = u"") {
    return {vireola::Utf8ToUtf16(title), u"Band", u"", ms, true, 1, std::move(path)};
}

SongValues Online(const char* title, const char16_t* id, LONG enableDownload = 1) {
    return {vireola::Utf8ToUtf16(title), u"Band", id, 61000, false, enableDownload};
}

// Puts a CBkPlayList between a list control and a song list. Tests change the songs, the selection
// or the playing key, or send the adapter a notice, and then read the result from the row
// elements, the song list, the adapter's row numbers or the recorded service calls. Show has to
// run first, since list and songList are null until then.
class PlayListTest : public PagesFixture {
protected:
    // The receiver and the notify target are set before SetSongList, because setting the list
    // already sends a count notice. A failed ASSERT leaves only Show itself, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test too.
    void Show(const std::vector<SongValues>& songs, const std::u16string& key = u"shown-list") {
        Load(PageLayout(12010, kListId));
        list = Find<CBkListEx>(kListId);
        ASSERT_NE(list, nullptr);
        songList = MakeList(key, songs);
        adapter.m_pList = list;
        adapter.m_pReceiver = &receiver;
        list->SetNotify(&adapter);
        adapter.SetSongList(songList);
        host.Pump();
    }
    // The key belongs to the song, not to the row, so it still names the same song after rows
    // move. The -1 comes back when the lookup writes no key.
    LONG KeyOf(int row) {
        LONG key = -1;
        songList->GetSongByIndex(row, &key, nullptr);
        return key;
    }
    void PlayRow(int row) {
        adapter.m_lPlayingKey = KeyOf(row);
        adapter.UpdatePlayingIndex();
    }
    // The pump lets the repaint run, so the row states are up to date when a test reads them.
    void Select(std::vector<int> rows) {
        list->SetSelectedItems(&rows);
        list->Invalidate();
        host.Pump();
    }
    void Repaint() {
        list->Invalidate();
        host.Pump();
    }
    // Cell and item are zero-based places in RowTemplate: (0, 1) is the second heart, (2, 2) the
    // download button. The result is null when the element is not a CBkWnd.
    CBkWnd* Item(int row, int cell, int item) {
        return dynamic_cast<CBkWnd*>(list->GetSubItem(row, cell, item));
    }
    bool Shown(int row, int cell, int item) { return Item(row, cell, item)->IsVisibleEx(FALSE); }
    // Calls the adapter directly, past the list's own mouse and key handling. data1 carries a key
    // code, a row or a drop target, depending on the notice.
    void Notify(UINT code, LONG_PTR data1) {
        BkNotifyEvent event{code, 0, 0, list, data1, 0, 0};
        adapter.OnNotify(&event);
    }
    // The middle of a row in host coordinates: 20 above the list, 30 for each row before it and
    // half a row more. Row 1 gives 20 + 30 + 15 = 65.
    int RowY(int row) { return 20 + row * 30 + 15; }

    CBkListEx* list = nullptr;
    CComPtr<ISongList> songList;
    CBkPlayList adapter;
    vireola::testing::NotifyRecorder receiver;
};

// Four songs mix local, online, favourite, playing and focused rows. After two are removed, the
// remaining rows have to show other songs, so a state that was only ever switched on would be
// caught.
TEST_F(PlayListTest, RowsShowTheirSongsAndEveryRowStateIsSetAgainOnReuse) {
    services.favourites = {u"b"};
    ASSERT_NO_FATAL_FAILURE(
        Show({Local("Alpha"), Online("Beta", u"b"), Online("Gamma", u"c", 0), Local("Delta", 3723000)}));
    PlayRow(1);
    Select({2});

    EXPECT_EQ(std::u16string(list->GetItemText(0, 1, 0)), u"Alpha - Band");
    EXPECT_EQ(std::u16string(list->GetItemText(0, 2, 0)), u"03:25");
    // 3723000 ms is 3723 seconds, or 62 minutes and 3 seconds: minutes run past 59 and no hours
    // are split off.
    EXPECT_EQ(std::u16string(list->GetItemText(3, 2, 0)), u"62:03");
    EXPECT_EQ(list->GetRowWnd(0)->GetToolTipText(), u"Alpha - Band");
    // The title is pressed in the playing row and in the selected one, while the playing mark
    // belongs to the playing row alone.
    struct Row {
        bool heartIn, heartOut, localMark, duration, addToList, download, downloadDisabled, playing, pressed;
    } rows[] = {
        {false, false, true, true, false, false, false, false, false},  // local
        {true, false, false, false, true, true, false, true, true},     // online favourite, playing
        {false, true, false, false, true, true, true, false, true},     // online, focused, no download
        {false, false, true, true, false, false, false, false, false},  // local
    };
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        const Row& e = rows[r];
        EXPECT_EQ(Shown(r, 0, 0), e.heartIn);
        EXPECT_EQ(Shown(r, 0, 1), e.heartOut);
        EXPECT_EQ(Shown(r, 0, 2), e.localMark);
        EXPECT_EQ(Shown(r, 2, 0), e.duration);
        EXPECT_EQ(Shown(r, 2, 1), e.addToList);
        EXPECT_EQ(Shown(r, 2, 2), e.download);
        EXPECT_EQ((Item(r, 2, 2)->GetState() & BkWndState_Disable) != 0, e.downloadDisabled);
        EXPECT_EQ((list->GetRowWnd(r)->GetState() & vireola::pages::kPlayingRowState) != 0, e.playing);
        EXPECT_EQ((Item(r, 1, 0)->GetState() & BkWndState_PushDown) != 0, e.pressed);
    }
    EXPECT_EQ(Item(2, 2, 2)->GetToolTipText().empty(), false);
    EXPECT_NE(Item(2, 2, 2)->GetToolTipText(), Item(1, 2, 2)->GetToolTipText());

    // The row elements now show other songs: nothing of the old look stays.
    songList->RemoveSongByIndex(0, nullptr);
    songList->RemoveSongByIndex(0, nullptr);
    host.Pump();
    // Only two rows are left, so row 5 has no song and neither row may look playing.
    PlayRow(5);
    Select({0});
    EXPECT_EQ(std::u16string(list->GetItemText(0, 1, 0)), u"Gamma - Band");
    EXPECT_FALSE(list->GetRowWnd(0)->GetState() & vireola::pages::kPlayingRowState);
    EXPECT_TRUE(Shown(0, 0, 1));
    EXPECT_FALSE(Shown(0, 0, 2));
    EXPECT_TRUE(Shown(1, 0, 2));
    EXPECT_FALSE(Shown(1, 0, 1));
    EXPECT_FALSE(Shown(1, 2, 2));
    EXPECT_FALSE(Item(1, 1, 0)->GetState() & BkWndState_PushDown);
}

// The looks are read after FollowPlayingSong and a pump, with no Invalidate from the test, so the
// adapter itself has to refresh both the row left and the row entered.
TEST_F(PlayListTest, ThePlayingLookMovesWithThePlayingSongWithoutOtherRepaints) {
    ASSERT_NO_FATAL_FAILURE(Show({Local("Alpha"), Local("Beta"), Local("Gamma")}));
    auto looksPlaying = [&](int row) {
        // The bar of the row and the pressed (bold) title: nothing is selected here.
        const bool marked = (list->GetRowWnd(row)->GetState() & vireola::pages::kPlayingRowState) != 0;
        EXPECT_EQ(marked, (Item(row, 1, 0)->GetState() & BkWndState_PushDown) != 0) << row;
        return marked;
    };
    // Next, Previous, a double click and a song's end all reach the page as a new playing key.
    for (int playing : {0, 1, 0, 2}) {
        SCOPED_TRACE(playing);
        adapter.FollowPlayingSong(KeyOf(playing));
        host.Pump();
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(looksPlaying(r), r == playing) << r;
    }
}

TEST_F(PlayListTest, ARowNamesTheArtistsOnlyWhenTheSongHasAny) {
    SongValues untagged = Local("track01");
    untagged.artists.clear();
    ASSERT_NO_FATAL_FAILURE(Show({Local("Alpha"), untagged}));
    const char16_t* expected[] = {u"Alpha - Band", u"track01"};
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(std::u16string(list->GetItemText(r, 1, 0)), expected[r]);
        EXPECT_EQ(list->GetRowWnd(r)->GetToolTipText(), expected[r]);
    }
}

TEST_F(PlayListTest, CountNoticesReachTheReceiverThroughTheHostWindow) {
    ASSERT_NO_FATAL_FAILURE(Show({Local("Alpha")}));
    EXPECT_EQ(vireola::testing::LogEntries("notify 0x13003").size(), 1u);
    vireola::testing::EventLog().clear();
    songList->AddSong(MakeSong(Local("Beta")), nullptr, nullptr);
    songList->AddSongToIndex(MakeSong(Local("Gamma")), 0, nullptr, nullptr);
    songList->RemoveSongByIndex(0, nullptr);
    host.Pump();
    // The notices come in the order of the changes: append, insert, remove. All three end in 2,
    // the count after the last change, although the list held three songs after the insert.
    EXPECT_EQ(vireola::testing::LogEntries("notify 0x1300"),
              (std::vector<std::string>{"notify 0x13004 #-1 0,0 2", "notify 0x13006 #-1 0,0 2",
                                        "notify 0x13005 #-1 0,0 2"}));
    EXPECT_EQ(list->GetItemCount(), 2);
}

// The steps build on each other: S3 is the playing song until it is deleted at the end, and each
// step starts from the order the one before left.
TEST_F(PlayListTest, DeletingMovingAndDroppingKeepThePlayingRow) {
    ASSERT_NO_FATAL_FAILURE(
        Show({Local("S0"), Local("S1"), Local("S2"), Local("S3"), Local("S4"), Local("S5")}));
    PlayRow(3);
    // Rows 4 and 1 go, though they are not selected in row order. Of the two only S1 stood above
    // S3, so the playing row drops from 3 to 2.
    Select({4, 1});
    Notify(vireola::pages::kListKey, VK_DELETE);
    EXPECT_EQ(Titles(songList), (std::vector<std::u16string>{u"S0", u"S2", u"S3", u"S5"}));
    EXPECT_EQ(adapter.m_nPlayingRow, 2);
    EXPECT_TRUE(services.calls.empty());

    adapter.m_bDeletable = false;  // the radio page
    Select({0});
    Notify(vireola::pages::kListKey, VK_DELETE);
    EXPECT_EQ(Titles(songList).size(), 4u);
    adapter.m_bDeletable = true;

    // The target is a gap counted in the order before the move, so 4 is the end of four rows. In
    // the second move rows 3 and 0 hold S0 and S2; they land in selection order in front of S3,
    // which was row 1, and S3, still playing, becomes row 2.
    struct Move {
        std::vector<int> selected;
        int target;
        std::vector<std::u16string> titles;
        std::vector<int> selection;
        int playing;
    } moves[] = {
        {{0}, 4, {u"S2", u"S3", u"S5", u"S0"}, {3}, 1},
        {{3, 0}, 1, {u"S0", u"S2", u"S3", u"S5"}, {0, 1}, 2},
        {{2}, 0, {u"S3", u"S0", u"S2", u"S5"}, {0}, 0},
    };
    for (const Move& m : moves) {
        Select(m.selected);
        Notify(CBkListBodyEx::kRowsDropped, m.target);
        EXPECT_EQ(Titles(songList), m.titles) << m.target;
        std::vector<int> selection;
        list->GetSelectedItems(&selection);
        EXPECT_EQ(selection, m.selection) << m.target;
        EXPECT_EQ(adapter.m_nPlayingRow, m.playing) << m.target;
        EXPECT_EQ(adapter.m_nFocusedRow, m.selection.size() == 1 ? m.selection[0] : -1);
    }

    // A drop at the playing row: only the file that reads as a song goes in, and the playing row moves.
    CComSafeArray<BSTR> paths;
    paths.Add(CComBSTR(u"/nowhere/notes.txt"));
    paths.Add(CComBSTR(vireola::Utf8ToUtf16(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3").c_str()));
    // data1 is the drop row, here 0. The last field borrows the array, which paths still owns and
    // which is sent again below.
    BkNotifyEvent drop{CBkListBodyEx::kFilesDropped,           0, 0, list, 0, 0,
                       reinterpret_cast<LONG_PTR>(paths.m_psa)};
    EXPECT_TRUE(adapter.OnNotify(&drop));
    EXPECT_EQ(Titles(songList).size(), 5u);
    EXPECT_EQ(Titles(songList)[1], u"S3");
    EXPECT_EQ(adapter.m_nPlayingRow, 1);
    std::vector<int> selection;
    list->GetSelectedItems(&selection);
    EXPECT_EQ(selection, std::vector<int>{0});
    drop.data1 = -1;  // outside the body
    EXPECT_FALSE(adapter.OnNotify(&drop));
    EXPECT_EQ(Titles(songList).size(), 5u);

    // Deleting the playing song leaves no playing row; an online favourites list also goes online.
    adapter.m_bOnlineFavorites = TRUE;
    Select({1, 0});
    Notify(vireola::pages::kListKey, VK_DELETE);
    EXPECT_EQ(adapter.m_nPlayingRow, -1);
    EXPECT_EQ(Titles(songList), (std::vector<std::u16string>{u"S0", u"S2", u"S5"}));
    ASSERT_EQ(services.calls.size(), 1u);
    // Searching back from position 0 tests only the start of the entry. S3 comes first because row
    // 1 was selected first; the title of the added file is not compared.
    EXPECT_EQ(services.calls[0].rfind("remove-online shown-list S3,", 0), 0u);
}

// Dropped files are read beside the window's thread, which keeps serving its messages meanwhile: each
// file is read only after that thread has come round its message loop once more.
TEST_F(PlayListTest, DroppedFilesAreReadWhileTheWindowServesItsMessages) {
    ASSERT_NO_FATAL_FAILURE(Show({Local("S0")}));
    CComSafeArray<BSTR> paths;
    for (const char16_t* path : {u"/music/a.mp3", u"/music/b.mp3", u"/music/c.mp3"})
        paths.Add(CComBSTR(path));
    vireola::testing::GatedFileInfo files;
    ASSERT_TRUE(files.ok());
    BkNotifyEvent drop{CBkListBodyEx::kFilesDropped,           0, 0, list, 0, 0,
                       reinterpret_cast<LONG_PTR>(paths.m_psa)};
    EXPECT_FALSE(adapter.OnNotify(&drop));  // none reads as a song
    // Both counts are read straight after OnNotify with no pump between, so the handler must have
    // dealt with all three files before it returned.
    EXPECT_EQ(files.Read(), 3);
    EXPECT_EQ(files.Missed(), 0) << "files were read while the window's thread served no message";
}

TEST_F(PlayListTest, ClicksPlayAndAnswerTheRowButtons) {
    // The list shown is the favourite list "shown-list", under its mirror's key.
    services.lists = {u"Mine", u"shown-list"};
    const std::string key = vireola::Utf16ToUtf8(FavoriteMirrorKey(u"shown-list"));
    ASSERT_NO_FATAL_FAILURE(
        Show({Local("Alpha"), Online("Beta", u"b"), Online("Gamma", u"c")}, FavoriteMirrorKey(u"shown-list")));
    const LONG beta = KeyOf(1);
    host.DoubleClick(100, RowY(1));
    // With two rows selected, a double click on row 1 still plays Beta but also sets switchModes,
    // recorded as " next". The notice is sent directly, so no mouse press can change the selection
    // first.
    Select({0, 1});
    Notify(vireola::pages::kRowDoubleClicked, 1);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"play " + key + " " + std::to_string(beta),
                                                        "play " + key + " " + std::to_string(beta) + " next"}));
    services.calls.clear();

    Select({1});
    // The columns follow RowTemplate: 30 falls in the second heart, from 20 to 40. The third cell
    // starts at 160, so 210 hits its button from 200 to 220 and 230 the one from 220 to 240.
    host.Click(30, RowY(1));   // the not-in-favourites heart
    host.Click(230, RowY(1));  // download
    // The answer has to be in place before the click that opens the menu. The list on show is
    // greyed under its plain name, although the page holds it under its mirror key.
    AnswerMenus({vireola::pages::kFirstListCommand}, [&](HMENU menu) {
        EXPECT_EQ(Items(menu), (std::vector<std::string>{"Mine", "shown-list (grey)"}));
    });
    host.Click(210, RowY(1));  // add to a list
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"heart-add Beta", "download Beta", "favourites Mine Beta"}));
}

// A list's name is read back from the menu item chosen; a long one comes back whole (the row's button
// and the download page's menu read it the same way).
TEST_F(PlayListTest, SongsGoToAListWhateverTheLengthOfItsName) {
    // Longer than the 512 characters once read back, yet narrow enough for its item to fit the screen.
    const std::u16string name = std::u16string(600, u'i') + u"-end";
    services.lists = {name};
    ASSERT_NO_FATAL_FAILURE(Show({Online("Beta", u"b")}));
    Select({0});
    // The row menu's one submenu (an item without a command of its own), then the list in it.
    AnswerMenus({static_cast<UINT>(-1), vireola::pages::kFirstListCommand});
    adapter.ShowRowMenu(100, 100);
    EXPECT_EQ(services.calls, std::vector<std::string>{"favourites " + vireola::Utf16ToUtf8(name) + " Beta"});

    // MenuText is also tried alone: command 7 gives the whole name, and command 8, which the menu
    // lacks, an empty text.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 7, name.c_str());
    EXPECT_EQ(vireola::pages::MenuText(menu, 7), name);
    EXPECT_EQ(vireola::pages::MenuText(menu, 8), u"");
    DestroyMenu(menu);
}

TEST_F(PlayListTest, TheRowMenuFollowsTheSelection) {
    services.lists = {u"Mine"};
    ASSERT_NO_FATAL_FAILURE(Show({Local("L1", 1000, u"/tmp"), Local("L2"), Online("O1", u"1", 0),
                                  Online("O2", u"2", 1), Online("O3", u"3", 0)}));
    // Greyed items in menu order: play, share, favourites, delete, download, open folder.
    struct Case {
        // Rows 0 and 1 are local, 2 to 4 online, and of the online ones only row 3 allows
        // download. Rows 3 and 4 together leave download open, so one such song is enough; rows 0
        // and 3 grey the favourites, so one local song is enough to close them.
        std::vector<int> rows;
        bool deletable;
        std::string greyed;
    } cases[] = {
        {{0, 1}, true, "..X.X."},                             // only local songs
        {{2}, true, "....XX"},                                // one online song without download
        {{3, 4}, true, ".X...X"},                             // two online songs, the last without download
        {{0, 3}, true, "..X..X"},                             // mixed
        {{3, 2, 4}, true, ".X...X"}, {{3}, false, "...X.X"},  // the radio page
    };
    for (const Case& c : cases) {
        Select(c.rows);
        adapter.m_bDeletable = c.deletable;
        std::string greyed;
        // The callback runs while the menu is open and writes one mark for each item, the submenu
        // included, so the string also checks how many items there are. Command 0 then dismisses
        // the menu, so no song is touched.
        AnswerMenus({0}, [&](HMENU menu) {
            for (int i = 0; i < GetMenuItemCount(menu); ++i)
                greyed += GetMenuState(menu, i, MF_BYPOSITION) & MF_GRAYED ? 'X' : '.';
        });
        adapter.ShowRowMenu(100, 100);
        EXPECT_EQ(greyed, c.greyed) << c.rows.size();
    }
    adapter.m_bDeletable = true;

    // Commands: share without an address, open the folder, play, delete.
    vireola::shell::test::SetLauncher(RecordLaunch);
    Launched().clear();
    char pattern[] = "/tmp/pages-folder-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    std::ofstream(folder + "/song.mp3") << "x";
    const std::vector<SongValues> songs = {Online("O1", u"1"),
                                           Local("L1", 1000, vireola::Utf8ToUtf16(folder + "/song.mp3")),
                                           Local("Gone", 1000, u"/nowhere/gone.mp3")};
    adapter.SetSongList(MakeList(u"shown-list", songs));
    // The fixture's pointer moves to the new list too, or KeyOf and Titles would go on reading the
    // old one.
    songList = adapter.GetSongList();
    host.Pump();
    Select({0});
    AnswerMenus({2});
    adapter.ShowRowMenu(100, 100);
    // No file manager on the session bus: the folder is opened by argument vector.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string savedBus = bus ? bus : "";
    // The address names a socket that does not exist in the new folder, so connecting to the bus
    // fails.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
    // Both songs are selected, but only the one whose file exists leads to a launch, so a single
    // entry follows the shared address.
    Select({1, 2});
    AnswerMenus({5});
    adapter.ShowRowMenu(100, 100);
    // Waits for the requests before the bus address is put back and the launches are counted.
    vireola::shell::test::WaitForRevealRequests();
    if (bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_EQ(Launched().size(), 2u);
    EXPECT_NE(Launched()[0].find("https://music.example/share"), std::string::npos);
    EXPECT_NE(Launched()[1].find(folder), std::string::npos);
    EXPECT_EQ(Launched()[1].find("song.mp3"), std::string::npos);
    vireola::shell::test::SetLauncher(nullptr);
    std::filesystem::remove_all(folder);

    Select({1});
    AnswerMenus({1});
    adapter.ShowRowMenu(100, 100);
    EXPECT_EQ(services.calls, std::vector<std::string>{"play shown-list " + std::to_string(KeyOf(1))});
    // Row 1 is still selected, so command 3 deletes L1 from between the other two songs.
    AnswerMenus({3});
    adapter.ShowRowMenu(100, 100);
    EXPECT_EQ(Titles(songList), (std::vector<std::u16string>{u"O1", u"Gone"}));
}

TEST_F(PlayListTest, TheAddMenuAddsChosenFilesThroughTheLocalFileComponent) {
    ASSERT_NO_FATAL_FAILURE(Show({}));
    const std::u16string song = vireola::Utf8ToUtf16(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3");
    // The hook answers in place of the file dialog. It captures song by reference, so it is
    // removed before the test ends. The same file chosen twice gives two songs: duplicates are
    // kept.
    vireola::ui::test::SetDialogHook(
        [&](const vireola::ui::DialogRequest&, vireola::ui::DialogAnswer* answer) {
            answer->paths = {song, song};
            return true;
        });
    AnswerMenus({1});
    adapter.ShowAddLocalMenu(50, 50);
    vireola::ui::test::SetDialogHook(nullptr);
    EXPECT_EQ(Titles(songList).size(), 2u);
    host.Pump();
    EXPECT_EQ(list->GetItemCount(), 2);
}

// Only the first number placeholder, be it %d, %u or %ld, takes the count; a second one stays as
// text. Specifiers such as %s and %n pass through unchanged, so they never ask for an argument
// that is not there. A double percent sign becomes a single one, and a lone one at the end stays.
TEST(PageTexts, CountTextsTakeTheNumberWithoutUsingTheTextAsAFormat) {
    struct Case {
        std::u16string text;
        std::u16string shown;
    } cases[] = {
        {u"%d songs", u"12 songs"},
        {u"Songs: %u", u"Songs: 12"},
        {u"%ld", u"12"},
        {u"%s %d %n%%", u"%s 12 %n%"},
        {u"%d and %d", u"12 and %d"},
        {u"none", u"none"},
        {u"50%", u"50%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vireola::pages::FormatCountText(c.text, 12), c.shown) << vireola::Utf16ToUtf8(c.text);
}

}  // namespace
