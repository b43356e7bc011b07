// The lyric page of the service page window on the program's skin: song changes posted from the list
// manager's events and shown on the window's thread, the idle panel, the report window with a report
// page host that records what it is asked, and the missing-lyric link.
#include "vireola/online/window_lyric_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/object.h"
#include "platform/ui/ui_test.h"
#include "testing/connected_sinks.h"
#include "testing/fake_page_hosts.h"
#include "testing/fixed_class_object.h"
#include "testing/recording_host.h"
#include "vireola/tests/list_db_fixtures.h"

namespace {

using vireola::player::testing::ScopedFixedClass;
using vireola::testing::FakeReportHost;

// The play manager as the page asks it: the playing song, or none.
class FakePlayManager : public vireola::com::ScopedObject<IPlayManager> {
public:
    // Counts each request, so a test can tell how often and when the page asked. Without a song it
    // stores null and returns E_FAIL.
    HRESULT GetCurPlayingSong(ISongInfo** songinfo) override {
        ++asked;
        *songinfo = song;
        // The caller receives a reference of its own to release. The call goes through the raw
        // pointer because the smart pointer's arrow operator hides AddRef.
        if (song)
            song.p->AddRef();
        return song ? S_OK : E_FAIL;
    }
    // The remaining methods only satisfy the interface; a page that came to depend on one would
    // get E_NOTIMPL.
    HRESULT Init(HWND) override { return E_NOTIMPL; }
    HRESULT Uninit() override { return E_NOTIMPL; }
    HRESULT Play() override { return E_NOTIMPL; }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT PlayPrev(LONG) override { return E_NOTIMPL; }
    HRESULT PlayNext(LONG) override { return E_NOTIMPL; }
    HRESULT AddSongsAndPlay(LPCWSTR, SAFEARRAY*, LONG) override { return E_NOTIMPL; }
    HRESULT SetSilent(LONG) override { return E_NOTIMPL; }
    HRESULT SetVolume(LONG) override { return E_NOTIMPL; }
    HRESULT SetBalance(LONG) override { return E_NOTIMPL; }
    HRESULT SetPosition(DWORD) override { return E_NOTIMPL; }
    HRESULT SetEqualizer(BOOL, const EQ_DATA*) override { return E_NOTIMPL; }
    HRESULT GetCurPlayingState(SoundTaskState*) override { return E_NOTIMPL; }
    HRESULT PlaySongByIndex(LPCWSTR, LONG) override { return E_NOTIMPL; }
    HRESULT PlaySongByKey(LPCWSTR, LONG) override { return E_NOTIMPL; }
    HRESULT GetEQState(BOOL*) override { return E_NOTIMPL; }
    HRESULT GetSilent(LONG*) override { return E_NOTIMPL; }
    HRESULT GetVolume(LONG*) override { return E_NOTIMPL; }
    HRESULT GetPosition(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetDuration(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetBufferPos(DWORD*) override { return E_NOTIMPL; }
    HRESULT _OnTaskDone() override { return E_NOTIMPL; }

    CComPtr<ISongInfo> song;
    int asked = 0;
};

CComPtr<ISongInfo> Song(const std::u16string& title, const std::u16string& artists,
                        const std::u16string& album) {
    CComPtr<ISongInfo> song = vireolatest::NewSong(title, artists);
    song->put_SongAlbum(album.c_str());
    return song;
}

// Runs the page inside a recording host window, with fixed objects standing in for the play
// manager and the report page host. Events travel as in the program: a sink call posts a message,
// Pump delivers it, and the hook passes it to the view.
class WindowLyricViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(vireola::testing::LoadProgramSkin()) << "no skin.zip beside the tests";
    }
    void SetUp() override {
        vireola::ui::test::ResetAll();
        vireola::ui::test::UseManualClock();
        // The process's list manager lives as long as the program does.
        ASSERT_EQ(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_TRUE(host.Create(0, 0, 720, 540));
        ASSERT_TRUE(host.LoadLayout(u"browser.xml"));
        host.Find(21001)->SetVisible(FALSE, TRUE);
        // The view takes its page as a CBkDiv, so the found element is cast with a check, and a
        // layout without a fitting element stops the set-up here.
        page = dynamic_cast<CBkDiv*>(host.Find(CWindowLyricView::kPage));
        ASSERT_TRUE(page);
        page->SetVisible(TRUE, TRUE);
        // The window answers the page's event message, as the service page window does.
        host.messageHook = [this](UINT msg, WPARAM wParam, LPARAM lParam, LRESULT*) {
            if (msg != UM_LYRIC_VIEW_EVENT)
                return false;
            view.HandleEvent(wParam, lParam);
            return true;
        };
    }
    // The view is taken down first, while the elements it uses still exist. The hook captures this
    // fixture, so it is cleared before the window closes.
    void TearDown() override {
        view.Uninit();
        view.SetHost(nullptr);
        host.messageHook = nullptr;
        host.Close();
        vireola::ui::test::ResetAll();
    }
    // Kept apart from SetUp so that a test can change the registered classes first. The host
    // element must be set before Init, which fails without one.
    void Start() {
        view.SetHost(page);
        ASSERT_TRUE(view.InitReportWindow(nullptr));
        ASSERT_TRUE(view.Init(host.Hwnd()));
        host.Pump();
    }
    bool Shown(int id) { return host.Find(id)->IsVisibleEx(FALSE); }
    std::string Text(int id) {
        LPCWSTR text = host.Find(id)->GetText();
        return text ? vireola::Utf16ToUtf8(text) : "";
    }
    // How many times the page asks for the playing song when the list manager's sinks hear a song
    // change.
    int HeardFromTheListManager() {
        // Calls the sinks connected to the list manager rather than the view itself, so the result
        // also shows whether the view is connected. The pump is needed because the view asks for
        // the song only when its posted message is handled.
        CComPtr<IListManager> manager;
        manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
        const int before = player.asked;
        for (auto& sink : vireola::testing::ConnectedSinks<IListManagerEvents>(manager))
            sink->OnPlayingSoundChange(u"list", 1, 0);
        host.Pump();
        return player.asked - before;
    }
    // Sends the view a left button press (0x201) on the element and then delivers whatever
    // messages that posted.
    void Press(int id) {
        BkNotifyEvent event{0x201, 0, 0, host.Find(id), 0, 0, 0};
        view.OnNotify(&event);
        host.Pump();
    }

    CComPtr<IListManager> lists;
    vireola::testing::RecordingHost host;
    CBkDiv* page = nullptr;
    CWindowLyricView view;
    FakePlayManager player;
    // Declared after player, so it is destroyed before the object it hands out.
    ScopedFixedClass playerClass{CLSID_PlayManager, &player};
    CComPtr<CComObject<FakeReportHost>> report = FakeReportHost::Make();
    std::unique_ptr<ScopedFixedClass> reportClass =
        std::make_unique<ScopedFixedClass>(CLSID_ReportPane, report);
};

// Follows song changes from the sink call to the page's texts, then checks the idle state and the
// disconnection.
TEST_F(WindowLyricViewTest, SongChangesArePostedAndShowTheSongPlayingWhenHandled) {
    Start();
    // The lyric control lives in element 24005, and the page listens to the list manager.
    EXPECT_EQ(host.Find(CWindowLyricView::kLyric)->GetRealHwnd(), view.LyricCtrl().m_hWnd);
    // Exactly one request means the view is connected once; a second connection would make it two.
    EXPECT_EQ(HeardFromTheListManager(), 1);
    player.asked = 0;

    // Two changes in a row are two messages; each asks the play manager again.
    player.song = Song(u"Morning", u"Blue River", u"First");
    view.OnPlayingSoundChange(u"list", 1, 0);
    // Replaced before either message is handled, so both requests find Evening and Morning is
    // never shown.
    player.song = Song(u"Evening", u"Red Lake", u"Second");
    view.OnPlayingSoundChange(u"list", 2, 1);
    // The sink call must only post. The play manager is first asked when the messages are pumped.
    EXPECT_EQ(player.asked, 0) << "worked inside the list manager's call";
    host.Pump();
    EXPECT_EQ(player.asked, 2);
    EXPECT_EQ(Text(CWindowLyricView::kTitle), "Evening");
    EXPECT_EQ(Text(CWindowLyricView::kArtists), "Red Lake");
    EXPECT_EQ(Text(CWindowLyricView::kAlbum), "Second");
    EXPECT_TRUE(Shown(CWindowLyricView::kSongPanel));
    EXPECT_FALSE(Shown(CWindowLyricView::kIdlePanel));
    EXPECT_TRUE(Shown(CWindowLyricView::kReportLink));
    EXPECT_EQ(report->calls.back(), "song Evening");

    // Nothing playing: the idle panel, the last texts kept.
    player.song.Release();
    // Releasing the smart pointer above also set it to null, so the play manager now answers
    // E_FAIL and the page goes idle.
    view.OnPlayingSoundChange(u"list", -1, -1);
    host.Pump();
    EXPECT_TRUE(Shown(CWindowLyricView::kIdlePanel));
    EXPECT_FALSE(Shown(CWindowLyricView::kSongPanel));
    EXPECT_EQ(Text(CWindowLyricView::kTitle), "Evening");
    EXPECT_EQ(report->calls.back(), "song none");

    // Taken down, it no longer listens (also without element 24005).
    EXPECT_TRUE(view.Uninit());
    // The sinks are called again after Uninit, and the unchanged count shows that the view's
    // connection is gone.
    EXPECT_EQ(HeardFromTheListManager(), 0);
    EXPECT_EQ(host.Find(CWindowLyricView::kLyric)->GetRealHwnd(), nullptr);
}

// Opens and closes the form twice to show that the page host is created once, while each opening
// navigates again and each closing quits the page.
TEST_F(WindowLyricViewTest, TheReportLinkOpensTheFormEachTimeAndTheCloseButtonHidesIt) {
    Start();
    CReportPaneWnd& window = view.ReportWindow();
    ASSERT_TRUE(window.m_hWnd);
    EXPECT_FALSE(window.IsWindowVisible());
    ASSERT_EQ(report->calls.front(), "create");
    // The form's page sits in element 40005.
    EXPECT_EQ(window.FindChildByCmdID(CReportPaneWnd::kPage)->GetRealHwnd(), report->page);
    EXPECT_NE(window.PageAddress().find(u"/lyric/report"), std::u16string::npos);

    // The link reacts to the button going down; a click (button up) does nothing.
    BkNotifyEvent click{0x202, 0, 0, host.Find(CWindowLyricView::kReportLink), 0, 0, 0};
    view.OnNotify(&click);
    EXPECT_FALSE(window.IsWindowVisible());
    // The link goes to the view with the button down, but the close button belongs to the report
    // window and answers the button going up (0x202), so its event is passed to that window
    // directly.
    for (int i = 0; i < 2; ++i) {
        Press(CWindowLyricView::kReportLink);
        EXPECT_TRUE(window.IsWindowVisible());
        BkNotifyEvent close{0x202, 0, 0, window.FindChildByCmdID(CReportPaneWnd::kClose), 0, 0, 0};
        window.OnNotify(&close);
        EXPECT_FALSE(window.IsWindowVisible());
    }
    const std::string navigate = "navigate " + vireola::Utf16ToUtf8(window.PageAddress());
    // Compares the complete record, so an extra call, such as a second create, would fail as well
    // as a missing one.
    EXPECT_EQ(report->calls, (std::vector<std::string>{"create", navigate, "quit", navigate, "quit"}));
}

TEST_F(WindowLyricViewTest, WithoutAReportPageHostTheWindowStillOpensEmpty) {
    // Has to happen before Start, since InitReportWindow is where the page host is created.
    reportClass = std::make_unique<ScopedFixedClass>(CLSID_ReportPane, nullptr);
    Start();
    CReportPaneWnd& window = view.ReportWindow();
    EXPECT_EQ(window.PageHost(), nullptr);
    Press(CWindowLyricView::kReportLink);
    EXPECT_TRUE(window.IsWindowVisible());
    // The recording host is no longer handed out for the class, so an empty record shows that the
    // window opened without reaching it.
    EXPECT_TRUE(report->calls.empty());
}

// Using the link swaps it for the sent notice, and a later song change does not bring the link
// back.
TEST_F(WindowLyricViewTest, TheMissingLyricLinkIsReplacedOnceUsed) {
    Start();
    EXPECT_TRUE(Shown(CWindowLyricView::kMissingLink));
    EXPECT_FALSE(Shown(CWindowLyricView::kMissingSent));
    Press(CWindowLyricView::kMissingLink);
    EXPECT_FALSE(Shown(CWindowLyricView::kMissingLink));
    EXPECT_TRUE(Shown(CWindowLyricView::kMissingSent));
    player.song = Song(u"Next", u"Band", u"");
    // Called directly instead of through a posted message, so the result can be checked without
    // pumping.
    view.OnSongChanged();
    EXPECT_FALSE(Shown(CWindowLyricView::kMissingLink));
}

// Init without a host element must fail before it makes the lyric window. The count of one shows
// that nothing else, such as the list manager, kept a reference to the view.
TEST_F(WindowLyricViewTest, WithoutAHostNothingIsMade) {
    CWindowLyricView alone;
    EXPECT_FALSE(alone.Init(host.Hwnd()));
    EXPECT_EQ(alone.LyricCtrl().m_hWnd, nullptr);
    EXPECT_EQ(alone.References(), 1u);
}

}  // namespace
