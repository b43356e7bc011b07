/*
 * Exercises a floating window that is loaded as an element into an owner dialog. The fixture opens
 * the owner for each test, and Load parses the XML, creates the popup, places it over the owner
 * and attaches the recorder to its button. The tests then send real focus and mouse input, and
 * pump messages where the effect arrives through the queue. Results are read back from window
 * styles, composed pixels, the event log and the calls collected by OnShow.
 */
#include <gtest/gtest.h>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/windows/bk_floating_window.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/tests/dialog_fixture.h"
#include "testing/recording_host.h"

namespace {

namespace test = vireola::ui::test;
using vireola::testing::EventLog;
using vireola::testing::LogEntries;
using vireola::testing::NotifyRecorder;

// A drop-down as derived classes make it: hidden or closed when it loses the keyboard focus.
class DropDown : public CBkFloatingWindow {
public:
    DropDown(BOOL hideOnFocusLoss, BOOL closeOnFocusLoss) {
        m_bHideOnKillFocus = hideOnFocusLoss;
        m_bCloseOnKillFocus = closeOnFocusLoss;
    }
    void OnShow(BOOL bShow) override { shows.push_back(bShow); }
    std::vector<BOOL> shows;
};

const char kOwner[] = "<div width=\"300\" height=\"200\" crbg=\"FFFFFF\"/>";
// A printf format: Load puts extra attributes in place of %s. The button fills only the left 50 x
// 20, so pixels elsewhere show the plain background.
const char kDrop[] =
    "<floating width=\"100\" height=\"60\" class=\"o\" crbg=\"0000FF\" %s>"
    "<button id=\"1\" pos=\"0,0,50,20\">Go</button></floating>";

class Floating : public dialogtest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        SetUpPackage({{"owner.xml", kOwner}});
        ASSERT_TRUE(owner.CreateAndShow(u"owner.xml", nullptr));
        // Drops what opening the owner logged, so a test sees just its own events.
        EventLog().clear();
    }
    void TearDown() override {
        owner.Destroy();
        WindowFixture::TearDown();
    }
    // Loads the drop-down as an element of the owner's window, at client point (x, y) of the owner.
    void Load(DropDown& drop, const char* attributes, int x, int y) {
        char xml[512];
        // The text is cut at 511 characters. Attributes long enough to lose the closing tag would
        // make the parse below fail.
        snprintf(xml, sizeof xml, kDrop, attributes);
        TiXmlDocument doc;
        ASSERT_TRUE(BkParseLayoutXml(xml, doc));
        // The container is set before Load, because the window exists once Load returns and must
        // have the dialog as its GW_OWNER.
        drop.SetContainer(owner.m_hWnd);
        ASSERT_TRUE(drop.Load(doc.RootElement()));
        ASSERT_TRUE(drop.m_hWnd);
        POINT pt{x, y};
        ClientToScreen(owner.m_hWnd, &pt);
        // A popup is placed in screen coordinates, hence the conversion. SWP_NOSIZE ignores the
        // two zeros and keeps 100 x 60, and SWP_NOACTIVATE leaves the owner active.
        SetWindowPos(drop.m_hWnd, nullptr, pt.x, pt.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        drop.FindChildByCmdID(1)->SetNotify(&recorder);
    }
    CBkDialog owner;
    NotifyRecorder recorder;
};

TEST_F(Floating, ShowsWithoutActivationAndTurnsLayeredAtItsFirstPaint) {
    DropDown drop(FALSE, FALSE);
    Load(drop, "alpha=\"128\"", 100, 100);
    const LONG_PTR style = GetWindowLongPtrW(drop.m_hWnd, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_VISIBLE);
    EXPECT_TRUE(GetWindowLongPtrW(drop.m_hWnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    EXPECT_EQ(GetWindow(drop.m_hWnd, GW_OWNER), owner.m_hWnd);
    EXPECT_EQ(drop.GetRectPtr()->right, 100);  // laid out at the window's size
    EXPECT_EQ(drop.GetRealHwnd(), nullptr);
    EXPECT_FALSE(GetWindowLongPtrW(drop.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);

    drop.ShowWindow(TRUE);
    EXPECT_TRUE(IsWindowVisible(drop.m_hWnd));
    EXPECT_EQ(GetActiveWindow(), owner.m_hWnd);
    EXPECT_EQ(GetFocus(), owner.m_hWnd);
    Pump();
    EXPECT_TRUE(GetWindowLongPtrW(drop.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    // Half of the blue background over the white owner.
    int w = 0, h = 0;
    const std::vector<uint32_t> screen = test::ComposeScreen(&w, &h);
    // Right of the button, which ends at x = 50, so only the background is sampled.
    POINT inside{80, 30};
    ClientToScreen(drop.m_hWnd, &inside);
    const uint32_t p = screen[static_cast<size_t>(inside.y) * w + inside.x];
    // With alpha 128 the white owner adds 255 - 128 = 127 to red, while blue is 255 in both layers
    // and stays 255.
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 127, 2);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 255, 2);
    drop.HideWindow();
    EXPECT_FALSE(IsWindowVisible(drop.m_hWnd));
    EXPECT_EQ(drop.shows, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST_F(Floating, RoutesClicksUnderItsOwnCapture) {
    DropDown drop(FALSE, FALSE);
    Load(drop, "", 0, 0);
    drop.ShowWindow(TRUE);
    Pump();
    POINT pt{10, 10};
    ClientToScreen(drop.m_hWnd, &pt);
    test::MouseMove(pt.x, pt.y);
    test::MouseButton(test::Button::Left, true);
    Pump();
    EXPECT_EQ(GetCapture(), drop.m_hWnd);
    test::MouseButton(test::Button::Left, false);
    Pump();
    EXPECT_EQ(GetCapture(), nullptr);
    // 0x202 is WM_LBUTTONUP. The press and release give one such entry, for button 1 at client
    // point 10,10.
    EXPECT_EQ(LogEntries("notify 0x202"), (std::vector<std::string>{"notify 0x202 #1 10,10 0"}));
    EXPECT_EQ(test::ClientPixel(drop.m_hWnd, 90, 50), 0xFF0000FFu);
}

TEST_F(Floating, HidesOrClosesWhenItLosesTheFocus) {
    DropDown hiding(TRUE, FALSE), closing(FALSE, TRUE);
    Load(hiding, "", 0, 0);
    Load(closing, "", 100, 0);
    hiding.ShowWindow(TRUE);
    closing.ShowWindow(TRUE);
    // Showing the window does not focus it, so it must get the focus here before it can lose it.
    // SetFocus sends WM_KILLFOCUS directly, so the hiding is checked without pumping.
    SetFocus(hiding.m_hWnd);
    SetFocus(owner.m_hWnd);
    EXPECT_FALSE(IsWindowVisible(hiding.m_hWnd));
    EXPECT_EQ(hiding.shows, (std::vector<BOOL>{TRUE, FALSE}));

    // Both handles are copied now, since closing deletes the button and resets m_hWnd.
    const DWORD button = closing.FindChildByCmdID(1)->GetHandle();
    HWND closed = closing.m_hWnd;
    SetFocus(closed);
    SetFocus(owner.m_hWnd);
    EXPECT_TRUE(IsWindow(closed));  // closed by a posted WM_CLOSE
    Pump();
    EXPECT_FALSE(IsWindow(closed));
    EXPECT_EQ(closing.m_hWnd, nullptr);
    // The elements of the closed window are deleted, not left behind with the window.
    EXPECT_EQ(BkWndRegistry::GetWindow(button), nullptr);
}

}  // namespace
