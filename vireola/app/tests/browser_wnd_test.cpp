// The online music window from the program's skin, with a service page host that records what it is
// asked and raises the page's events when told: its page, tabs and buttons, the keys it hands the
// page, closing, the start-up check box, the page's favourite request and the text advert; the
// window without a page host, and none without the menu painter.
#include "vireola/app/browser_wnd.h"

#include <gtest/gtest.h>

#include <memory>

#include "UILibs/ui_base/controls/bk_text.h"
#include "interfaces/widgets.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/utf.h"
#include "platform/ui/ui_test.h"
#include "testing/fake_page_hosts.h"
#include "testing/fixed_class_object.h"
#include "testing/recording_host.h"
#include "vireola/downloads/download_view.h"
#include "vireola/pages/page_services.h"

namespace {

using vireola::player::testing::ScopedFixedClass;
using vireola::testing::FakeBrowserHost;

// The main window's services as the window reaches them: the favourite lists and adding to one.
class FavoriteRecorder : public vireola::pages::IPageServices {
public:
    bool HasFavoriteModule() override { return true; }
    bool IsFavoriteSong(const std::u16string&) override { return false; }
    std::vector<std::u16string> GetFavoriteLists() override { return {u"Mine", u"Other"}; }
    void RemoveSongsFromList(const std::u16string&, SAFEARRAY*) override {}
    void AddSongToOnlineFavorites(ISongInfo*) override {}
    void RemoveSongFromOnlineFavorites(ISongInfo*) override {}
    // Each call leaves one entry, the list's name and the number of songs: two songs for "Mine"
    // give "Mine 2". One entry per call lets a test tell a single batch from several additions.
    void AddSongsToFavoritesList(const std::u16string& name, SAFEARRAY* songs) override {
        added.push_back(vireola::Utf16ToUtf8(name) + " " +
                        std::to_string(CComSafeArray<LPUNKNOWN>(songs).GetCount()));
    }
    void AddSongsToDownloadList(SAFEARRAY*) override {}
    void PlaySongByKeyInList(const std::u16string&, LONG, bool) override {}
    std::u16string DefaultShareUrl() override { return {}; }
    std::vector<std::string> added;
};

// Keeps the values of the window's visibility signal in the order they arrive; 0 is the one heard
// when the window is closed.
class ClosedRecorder : public sigslot::has_slots<> {
public:
    void OnVisibility(int visible) { heard.push_back(visible); }
    std::vector<int> heard;
};

// Runs a real CBrowserWnd against a fake page host. The page class is replaced when the fixture is
// constructed, the services are set in SetUp, and the test itself calls Make, so it can change
// either the player or the page class beforehand.
class BrowserWndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(vireola::testing::LoadProgramSkin()) << "no skin.zip beside the tests";
    }
    void SetUp() override {
        vireola::ui::test::ResetAll();
        vireola::ui::test::UseManualClock();
        // Set before a window exists, so that its page requests reach the recorder.
        vireola::pages::SetPageServices(&services);
    }
    void TearDown() override {
        // The window goes first, while the services and the user-interface state it may use on its
        // way out are still there.
        window.reset();
        vireola::pages::SetPageServices(nullptr);
        vireola::ui::test::ResetAll();
    }
    // Without a player the window gets a null one. The signal is connected after Create, so
    // nothing raised during creation is recorded.
    void Make(std::shared_ptr<IUiHelperPlayer> player = nullptr) {
        window = std::make_unique<CBrowserWnd>();
        window->SetPlayer(std::move(player));
        ASSERT_TRUE(window->Create(u"browser.xml", nullptr));
        window->visibilitySignal.connect(&closed, &ClosedRecorder::OnVisibility);
        Pump();
    }
    // Empties the thread's queue and returns without waiting, so work the window has posted to
    // itself is done by the time a test looks at the result.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    IBkWnd* Find(int id) { return window->FindChildByCmdID(id); }
    bool Shown(int id) { return Find(id)->IsVisibleEx(FALSE); }
    // Hands the window a control's event directly, with no mouse input, then lets posted work
    // finish. The tests send 0x201 for tabs and 0x202 for buttons.
    void Notify(int id, UINT code) {
        BkNotifyEvent event{code, 0, 0, Find(id), 0, 0, 0};
        window->OnNotify(&event);
        Pump();
    }
    // Offers the window one key press and tells whether it was consumed; the message is never
    // dispatched.
    bool KeyTaken() {
        MSG key{window->m_hWnd, WM_KEYDOWN, 'A', 0, 0, {}};
        return window->PreTranslateMessage(&key);
    }

    FavoriteRecorder services;
    ClosedRecorder closed;
    // Declared before pageClass, which is built from this pointer; members are initialised in the
    // order of their declaration.
    CComPtr<CComObject<FakeBrowserHost>> page = FakeBrowserHost::Make();
    // Held by pointer so that a test can put another replacement in its place before Make.
    std::unique_ptr<ScopedFixedClass> pageClass =
        std::make_unique<ScopedFixedClass>(CLSID_QuilBrowser, static_cast<IQuilBrower*>(page));
    std::unique_ptr<CBrowserWnd> window;
};

TEST_F(BrowserWndTest, IsMadeHiddenWithTheServicePageAndTheOtherPagesBound) {
    Make();
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(CBrowserWnd::Instance(), window.get());
    // Creation is the page's only call so far, which is why later tests can take calls[0] as the
    // creation entry.
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0], "create " + vireola::Utf16ToUtf8(window->PageAddress()));
    EXPECT_NE(window->PageAddress().find(u"/music/"), std::u16string::npos);
    EXPECT_EQ(Find(CBrowserWnd::kWebPage)->GetRealHwnd(), page->page);
    EXPECT_EQ(page->Sinks(), 1);
    ASSERT_TRUE(window->DownloadView());
    EXPECT_EQ(window->DownloadView()->Page(), Find(CBrowserWnd::kDownloadPage));
    EXPECT_TRUE(window->DownloadView()->IsSchedulerRunning());
    EXPECT_EQ(Find(CBrowserWnd::kLyricControl)->GetRealHwnd(), window->LyricView().LyricCtrl().m_hWnd);
    EXPECT_TRUE(Shown(CBrowserWnd::kMusicPage));
    EXPECT_FALSE(Shown(CBrowserWnd::kDownloadPage));
    // A page that never completes leaves the window as it is: its page shown, no error panel.
    EXPECT_TRUE(Shown(CBrowserWnd::kWebPage));
    EXPECT_FALSE(Shown(CBrowserWnd::kErrorPanel));

    // Gone, it lets go of the page's events and of the download page; the downloads go on.
    CDownloadView* view = CDownloadView::Acquire();
    window->Destroy();
    EXPECT_EQ(page->Sinks(), 0);
    EXPECT_EQ(view->Page(), nullptr);
    EXPECT_TRUE(view->IsSchedulerRunning());
    EXPECT_EQ(CBrowserWnd::Instance(), nullptr);
    CDownloadView::Release();
}

// Reload has two outcomes here: from the error panel, with blank at 1, it navigates to the start
// address; on a working page, with blank at 0, it refreshes.
TEST_F(BrowserWndTest, AFailedPageShowsTheErrorPanelAndReloadStartsOverFromIt) {
    Make();
    page->FireNavigateError();
    EXPECT_FALSE(Shown(CBrowserWnd::kWebPage));
    EXPECT_TRUE(Shown(CBrowserWnd::kErrorPanel));
    const std::string start = "navigate " + vireola::Utf16ToUtf8(window->PageAddress());
    page->blank = 1;
    Notify(CBrowserWnd::kErrorReload, 0x202);
    // The web page is checked only after the load has completed, the event that follows the new
    // navigation.
    page->FireDocumentComplete();
    EXPECT_TRUE(Shown(CBrowserWnd::kWebPage));
    EXPECT_FALSE(Shown(CBrowserWnd::kErrorPanel));
    page->blank = 0;
    Notify(CBrowserWnd::kReload, 0x202);
    Notify(CBrowserWnd::kBack, 0x202);
    Notify(CBrowserWnd::kForward, 0x202);
    // The whole record is compared, so an additional or misplaced call fails as well. Its first
    // entry is the creation, compared with itself.
    EXPECT_EQ(page->calls, (std::vector<std::string>{page->calls[0], start, "refresh", "back", "forward"}));
}

TEST_F(BrowserWndTest, OnlyTheMusicPageHasItsButtonsAndTakesKeys) {
    Make();
    window->ShowWindow(TRUE);
    SetForegroundWindow(window->m_hWnd);
    page->takeKeys = true;
    EXPECT_TRUE(KeyTaken());
    // The music tab comes last, so its buttons and keys are also checked after having been turned
    // off by the other tabs.
    struct Case {
        int tab, page;
        bool music;
    } cases[] = {{CBrowserWnd::kDownloadTab, CBrowserWnd::kDownloadPage, false},
                 {CBrowserWnd::kLyricTab, CBrowserWnd::kLyricPage, false},
                 {CBrowserWnd::kMusicTab, CBrowserWnd::kMusicPage, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        Notify(c.tab, 0x201);
        for (int id : {CBrowserWnd::kMusicPage, CBrowserWnd::kDownloadPage, CBrowserWnd::kLyricPage})
            EXPECT_EQ(Shown(id), id == c.page) << id;
        EXPECT_EQ(Shown(CBrowserWnd::kLyricControl), c.page == CBrowserWnd::kLyricPage);
        for (int id : {CBrowserWnd::kBack, CBrowserWnd::kForward, CBrowserWnd::kReload})
            EXPECT_EQ(Find(id)->IsDisabled(), !c.music) << id;
        for (int id : {CBrowserWnd::kMusicTab, CBrowserWnd::kDownloadTab, CBrowserWnd::kLyricTab})
            EXPECT_EQ(Find(id)->IsChecked(), id == c.tab) << id;
        // The count shows more than KeyTaken's answer: away from the music page the key is not
        // even offered to the page, though the fake would take it. On the music page one key makes
        // exactly one call.
        const size_t asked = page->calls.size();
        EXPECT_EQ(KeyTaken(), c.music);
        EXPECT_EQ(page->calls.size(), asked + (c.music ? 1 : 0));
    }
}

TEST_F(BrowserWndTest, TheCloseButtonHidesTheWindowAndSaysSoOnce) {
    Make();
    window->ShowWindow(TRUE);
    // A tab other than the first is chosen so that showing the window again can prove the choice
    // was kept.
    Notify(CBrowserWnd::kLyricTab, 0x201);
    Notify(CBrowserWnd::kClose, 0x202);
    EXPECT_FALSE(window->IsVisible());
    // Exactly one 0: showing the window beforehand was not announced, and hiding it was announced
    // once.
    EXPECT_EQ(closed.heard, (std::vector<int>{0}));
    // Shown again, it is as it was left.
    window->ShowWindow(TRUE);
    EXPECT_TRUE(Shown(CBrowserWnd::kLyricPage));
    EXPECT_EQ(closed.heard.size(), 1u);
}

TEST_F(BrowserWndTest, TheCheckBoxStoresWhetherTheWindowShowsAtStart) {
    auto player = std::make_shared<CUiHelperPlayer>();
    ASSERT_TRUE(player->Init());
    // Stored before the window is made, as the check box takes its first state from the player.
    ASSERT_TRUE(player->PutMainWindowState(1));
    Make(player);
    EXPECT_TRUE(Find(CBrowserWnd::kStartUpCheck)->IsChecked());
    Find(CBrowserWnd::kStartUpCheck)->SetCheck(FALSE);
    // The new state is stored on this notification, so it is sent after the box has been changed.
    Notify(CBrowserWnd::kStartUpCheck, 0x10000A01);
    // Starts at 1, so a read that leaves it alone cannot pass for the expected 0.
    LONG state = 1;
    EXPECT_TRUE(player->GetMainWindowState(&state));
    EXPECT_EQ(state, 0);
    // The window holds the player too and has to go before Uninit.
    window.reset();
    player->Uninit();
}

TEST_F(BrowserWndTest, ThePagesFavouriteSongsGoToTheFirstFavouriteListFromTheWindowsThread) {
    Make();
    page->FireFavorite();  // nothing chosen yet: nothing added
    Pump();
    EXPECT_TRUE(services.added.empty());
    for (int i = 0; i < 2; ++i) {
        CComPtr<ISongInfo> song;
        ASSERT_EQ(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        page->favorites.Add(song.p);
    }
    page->FireFavorite();
    // Checked before Pump: the request must only have been posted, with the songs added later from
    // the window's message loop.
    EXPECT_TRUE(services.added.empty()) << "handled inside the page's event";
    Pump();
    // Both songs arrive in one call, and of "Mine" and "Other" only the first list gets them.
    EXPECT_EQ(services.added, (std::vector<std::string>{"Mine 2"}));
    // A login request while nobody can be logged in changes nothing here.
    page->FireLogin();
    Pump();
    EXPECT_EQ(services.added.size(), 1u);
}

TEST_F(BrowserWndTest, TheTextAdvertGoesIntoItsLink) {
    Make();
    window->ShowTextAd(u"Hear this", u"https://ads.example/x");
    // The cast gives null if the skin's element is no link, which the next line catches before it
    // is used.
    auto* link = dynamic_cast<CBkLink*>(Find(CBrowserWnd::kTextAdvert));
    ASSERT_TRUE(link);
    EXPECT_EQ(std::u16string(link->GetText()), u"Hear this");
    EXPECT_EQ(link->GetTarget(), u"https://ads.example/x");
}

TEST_F(BrowserWndTest, WithoutAPageHostTheOtherPagesStillWork) {
    // Has to precede Make, because the window asks for its page host while it is being created.
    pageClass = std::make_unique<ScopedFixedClass>(CLSID_QuilBrowser, nullptr);
    Make();
    ASSERT_TRUE(window->m_hWnd);
    EXPECT_EQ(window->PageHost(), nullptr);
    EXPECT_EQ(Find(CBrowserWnd::kWebPage)->GetRealHwnd(), nullptr);
    Notify(CBrowserWnd::kReload, 0x202);
    Notify(CBrowserWnd::kBack, 0x202);
    // The buttons were pressed with no host behind them; the fake, no longer reachable through the
    // class, must have heard nothing.
    EXPECT_TRUE(page->calls.empty());
    EXPECT_EQ(window->DownloadView()->Page(), Find(CBrowserWnd::kDownloadPage));
    Notify(CBrowserWnd::kDownloadTab, 0x201);
    EXPECT_TRUE(Shown(CBrowserWnd::kDownloadPage));
    // Without a web page, keys stay with the window.
    EXPECT_FALSE(KeyTaken());
}

// The window's menus are drawn by the painter: without it there is no window.
TEST_F(BrowserWndTest, IsNotMadeWithoutTheMenuPainter) {
    ScopedFixedClass noPainter(CLSID_MenuPainter, nullptr);
    // Create is called directly, since Make asserts that it succeeds.
    window = std::make_unique<CBrowserWnd>();
    EXPECT_EQ(window->Create(u"browser.xml", nullptr), nullptr);
    // A failed creation must not leave the window registered as the current instance.
    EXPECT_EQ(CBrowserWnd::Instance(), nullptr);
}

}  // namespace
