/*
 * Puts COM objects into a known state, builds the main menu and reads back its item ids and check
 * marks through the menu API. The menu takes no arguments from the tests, so the play mode, login
 * and lyric state must be set before Build is called. The remaining tests call the menu point
 * clamp and the dialog order list directly, without building a menu.
 */
#include "vireola/app/main_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/ui_test.h"
#include "testing/com_environment.h"
#include "testing/fake_page_hosts.h"
#include "testing/fixed_class_object.h"
#include "vireola/app/back_window.h"

namespace {

// Registered during static initialisation, so the environment is set up before the first test
// runs; the framework owns and deletes the object.
[[maybe_unused]] const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);

std::vector<UINT> Items(HMENU menu) {
    std::vector<UINT> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        ids.push_back(GetMenuItemID(menu, i));
    return ids;
}

TEST(MainMenuTest, OffersPlayWhileNothingPlaysAndMarksThePlayMode) {
    CComPtr<IListManager> lists;
    ASSERT_EQ(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(lists->SetPlayMode(PLAYLIST_MODE_RAND), S_OK);
    CMainMenu menu;
    HMENU built = menu.Build();
    ASSERT_TRUE(built);
    // GetMenuItemID returns -1 for an item that opens a submenu, so such entries can be checked
    // only by position: 0 and 5 here.
    const UINT submenu = static_cast<UINT>(-1);
    // Open (a submenu), play, previous, next, mute, play mode (a submenu), desktop lyric, its lock,
    // feedback, settings, log in (nobody is logged in), exit.
    EXPECT_EQ(Items(built),
              (std::vector<UINT>{submenu, 1102, 1104, 1105, 1106, submenu, 1108, 1114, 1109, 1110, 1111, 1113}));
    EXPECT_EQ(Items(GetSubMenu(built, 0)), (std::vector<UINT>{1900, 1901}));
    HMENU modes = GetSubMenu(built, 5);
    EXPECT_EQ(Items(modes), (std::vector<UINT>{1910, 1911, 1912, 1913, 1914}));
    EXPECT_TRUE(GetMenuState(modes, 1914, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(modes, 1910, MF_BYCOMMAND) & MF_CHECKED);
}

TEST(MainMenuTest, OffersLogOutInsteadOfLogInWhileSomebodyIsLoggedIn) {
    CComPtr<CComObject<vireola::testing::FakeLoginHost>> login = vireola::testing::FakeLoginHost::Make();
    // Declared after the fake so that it is destroyed first, while the fake it refers to still
    // exists.
    vireola::player::testing::ScopedFixedClass loginClass(CLSID_QuilLogin, static_cast<IQuilLoginBrowser*>(login));
    // The flag doubles as the expected count: with 1, item 1112 occurs once and 1111 not at all;
    // with 0, the reverse.
    for (LONG logged : {1, 0}) {
        login->logged = logged;
        CMainMenu menu;
        const std::vector<UINT> items = Items(menu.Build());
        EXPECT_EQ(std::count(items.begin(), items.end(), 1112u), logged) << logged;
        EXPECT_EQ(std::count(items.begin(), items.end(), 1111u), 1 - logged) << logged;
    }
}

TEST(MainMenuTest, ChecksDesktopLyricsWhileTheLyricShows) {
    ASSERT_TRUE(vireola::ui::test::RegisterTestClass(u"MenuLyricHost", DefWindowProcW, 0));
    HWND owner = CreateWindowExW(0, u"MenuLyricHost", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    CComPtr<IScreenLyricCtrl> lyric;
    ASSERT_EQ(lyric.CoCreateInstance(CLSID_ScreenLyricCtrl, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(lyric->InitParentWnd(owner, owner, WM_APP), S_OK);
    for (ULONG show : {SW_SHOW, SW_HIDE}) {
        ASSERT_EQ(lyric->ShowScreenLyric(show), S_OK);
        CMainMenu menu;
        HMENU built = menu.Build();
        ASSERT_TRUE(built);
        EXPECT_EQ((GetMenuState(built, 1108, MF_BYCOMMAND) & MF_CHECKED) != 0, show == SW_SHOW) << show;
    }
    // Released before the window it was given as parent is destroyed.
    lyric.Release();
    DestroyWindow(owner);
}

TEST(MainMenuTest, APointOffEveryMonitorMovesOnlyAcrossToTheNearestWorkArea) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(ClampMenuPointToMonitor(100, 100), 100);
    // The right edge of a RECT is exclusive, so right - 1 is the last column inside and stays
    // unchanged, while a point beyond comes back as right itself.
    EXPECT_EQ(ClampMenuPointToMonitor(work.right - 1, 100), work.right - 1);
    EXPECT_EQ(ClampMenuPointToMonitor(-500, 100), work.left);
    EXPECT_EQ(ClampMenuPointToMonitor(work.right + 4000, 100), work.right);
}

TEST(WndZOrderOptTest, KeepsEachDialogOnceAndMovesOneToTheFront) {
    CBkDialog a, b, c;
    CWndZOrderOpt order;
    EXPECT_EQ(order.RestoreZOrder(), 0);
    EXPECT_EQ(order.Add(nullptr), 0);
    EXPECT_EQ(order.Add(&a), 1);
    EXPECT_EQ(order.Add(&b), 1);
    EXPECT_EQ(order.Add(&a), 0);
    EXPECT_EQ(order.Add(&c), 1);
    EXPECT_EQ(order.MoveToEnd(&a), 1);
    // The refused second Add left a in first place, so a, b, c becomes b, c, a.
    EXPECT_EQ(order.Entries(), (std::vector<CBkDialog*>{&b, &c, &a}));
    // Moving the dialog that is already last still counts as success; 0 is for one that was not
    // added.
    EXPECT_EQ(order.MoveToEnd(&a), 1);
    CBkDialog stranger;
    EXPECT_EQ(order.MoveToEnd(&stranger), 0);
    EXPECT_EQ(order.RestoreZOrder(), 1);  // windowless dialogs are passed over
}

}  // namespace
