/*
 * Drives the lyric control as a user would, with simulated mouse input and a clock that moves only
 * when told, and checks where its three windows lie, which of them show and what the host is told.
 * The fixture makes a host window and a control that reports to it; the host's window procedure
 * stores each notice in a global list for the tests to compare. Input and timers take effect only
 * when messages are pumped, so a test moves the mouse or the clock first, pumps, and then reads
 * the window state.
 */
#include "screenlyric/screen_lrc_ctrl.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/ui_test.h"
#include "testing/com_environment.h"

namespace {

// Initialising this global registers the environment before the tests run. GoogleTest takes
// ownership of the object, so it is not deleted here, and the pointer itself is not read.
[[maybe_unused]] const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);

using vireola::ui::test::AdvanceClock;
using vireola::ui::test::Button;
using vireola::ui::test::MouseButton;
using vireola::ui::test::MouseMove;

constexpr UINT kNotify = 0x8D2;
// Global because a window procedure has no access to the fixture; SetUp empties it so that notices
// do not carry over between tests.
std::vector<std::pair<WPARAM, LPARAM>> g_notices;

// Keeps both parameters of a notice unchanged, in order of arrival, and leaves other messages to
// the default handling.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotify) {
        g_notices.emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Handles what is queued and returns without waiting. A timer that should fire needs AdvanceClock
// before this call.
void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Screen coordinates, with right and bottom just outside the window. A drag that grabs an edge
// therefore starts at right - 1 or bottom - 1.
RECT RectOf(HWND hwnd) {
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    return rc;
}

class ControlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        vireola::ui::test::ResetAll();
        // Set before a window exists, so the control's timers run on the manual clock from the
        // start.
        vireola::ui::test::UseManualClock();
        g_notices.clear();
        ASSERT_TRUE(vireola::ui::test::RegisterTestClass(u"LyricHost", HostProc, 0));
        host =
            CreateWindowExW(0, u"LyricHost", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(ctrl.Create(nullptr, RECT{100, 700, 900, 770}, host, kNotify));
        // The panel shows only on hover, and then with alpha 128, the value the hover test
        // expects.
        ctrl.SetBkgStyle(FALSE, 0, 128);
        ctrl.ShowWindow(SW_SHOWNOACTIVATE);
        Pump();
    }
    // The control goes before the host it reports to, and the test desktop is reset once both
    // windows are gone.
    void TearDown() override {
        ctrl.DestroyWindow();
        DestroyWindow(host);
        vireola::ui::test::ResetAll();
    }
    // Presses at a screen point, moves by (dx, dy) and lets go.
    void Drag(POINT from, int dx, int dy) {
        // Each step is pumped before the next, so the window handles the press at the starting
        // point before it sees the pointer move.
        MouseMove(from.x, from.y);
        Pump();
        MouseButton(Button::Left, true);
        Pump();
        MouseMove(from.x + dx, from.y + dy);
        Pump();
        MouseButton(Button::Left, false);
        Pump();
    }
    // Aims at the child's present place on the screen, so the bar has to be showing: call Hover
    // first.
    void Click(HWND child) {
        RECT rc = RectOf(child);
        MouseMove((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        Pump();
        MouseButton(Button::Left, true);
        Pump();
        MouseButton(Button::Left, false);
        Pump();
    }
    // Puts the pointer over the centre and lets 100 ms pass, one period of the hover check, so
    // that the check runs in the pump.
    void Hover() {
        RECT rc = RectOf(ctrl);
        MouseMove((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        AdvanceClock(100);
        Pump();
    }

    HWND host = nullptr;
    CScreenLrcCtrl ctrl;
};

TEST_F(ControlWindowTest, IsMadeAtTheFontsHeightWithItsPaintWindowAndBarAboveIt) {
    RECT rc = RectOf(ctrl);
    // SetUp asked for a height of 70; the control takes its height from the font instead.
    EXPECT_EQ(rc.bottom - rc.top, 66);  // 1.5 lines of 44 pixels for the font size 40
    EXPECT_EQ(ctrl.Paint().GetFontSize(), 40);
    WCHAR title[32] = {};
    GetWindowTextW(ctrl.Paint(), title, 32);
    EXPECT_EQ(std::u16string(title), u"PaintWnd__");
    // The paint window lies over the control because it is owned by it, and this style lets the
    // mouse through to the control below.
    EXPECT_TRUE(GetWindowLongPtrW(ctrl.Paint(), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_EQ(GetWindow(ctrl.Paint(), GW_OWNER), ctrl.m_hWnd);
    EXPECT_EQ(GetWindow(ctrl.Bar(), GW_OWNER), ctrl.m_hWnd);
    EXPECT_TRUE(IsWindowVisible(ctrl.Paint()));
    EXPECT_FALSE(IsWindowVisible(ctrl.Bar()));  // only on hover
    EXPECT_EQ(ctrl.PanelAlpha(), 0);
}

// The lyric follows its window at the hover check, which stands still while the window is hidden: a
// window moved meanwhile takes the lyric along as it shows, not a check later.
TEST_F(ControlWindowTest, AWindowMovedWhileHiddenTakesItsLyricAlongAsItShows) {
    ctrl.ShowWindow(SW_HIDE);
    Pump();
    ctrl.SetWindowPos(nullptr, 200, 600, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    AdvanceClock(1000);
    Pump();
    // No pump follows before the rectangle is read, so the lyric has to be moved within ShowWindow
    // itself.
    ctrl.ShowWindow(SW_SHOWNOACTIVATE);
    const RECT lyric = RectOf(ctrl.Paint());
    EXPECT_EQ(lyric.left, 200);
    EXPECT_EQ(lyric.top, 600);
}

TEST_F(ControlWindowTest, DraggingAnEdgeKeepsTheWidthBetween500And1000) {
    struct Case {
        int dx;
        // From a width of 500: 500 + 600 = 1100 is cut to 1000, 500 - 700 is raised to 500, and
        // 500 + 100 = 600 is taken as it is.
        int width;
    } cases[] = {{600, 1000}, {-700, 500}, {100, 600}};
    for (const Case& c : cases) {
        // Every case starts again from the same rectangle, or the width left by the one before
        // would shift the sums.
        ctrl.Positioning(RECT{100, 700, 600, 766});
        RECT rc = RectOf(ctrl);
        Drag(POINT{rc.right - 1, (rc.top + rc.bottom) / 2}, c.dx, 0);
        rc = RectOf(ctrl);
        EXPECT_EQ(rc.right - rc.left, c.width) << c.dx;
        EXPECT_EQ(rc.left, 100);
        EXPECT_EQ(RectOf(ctrl.Paint()).right, rc.right);  // the paint window goes along
    }
}

TEST_F(ControlWindowTest, DraggingTheMiddleMovesAllThreeAndTheBottomEdgeSizesTheFont) {
    // Brings up the bar, so that its place is settled before the drag and can be compared
    // afterwards.
    Hover();
    RECT before = RectOf(ctrl), bar = RectOf(ctrl.Bar());
    Drag(POINT{(before.left + before.right) / 2, (before.top + before.bottom) / 2}, -50, -40);
    RECT after = RectOf(ctrl);
    EXPECT_EQ(after.left, before.left - 50);
    EXPECT_EQ(after.top, before.top - 40);
    EXPECT_EQ(RectOf(ctrl.Bar()).top, bar.top - 40);
    EXPECT_EQ(RectOf(ctrl.Paint()).top, after.top);
    // Bottom edge to 120 pixels: font (2 * 120 / 3) - 4 = 76.
    Drag(POINT{(after.left + after.right) / 2, after.bottom - 1}, 0, 120 - (after.bottom - after.top));
    EXPECT_EQ(RectOf(ctrl).bottom - RectOf(ctrl).top, 120);
    // A negative lfHeight gives the character height without the leading, hence the sign change.
    EXPECT_EQ(-ctrl.Paint().GetTextLogFont().lfHeight, 76);
}

TEST_F(ControlWindowTest, MoveToRectAndFontSizeStepsStayInsideTheLineLimits) {
    // Two lines double the limits on the height: at least 2 x 24 = 48 and at most 300, both
    // included.
    ctrl.SetLinesAndAlign(2, 3);
    Pump();
    struct Case {
        int height;
        bool taken;
    } cases[] = {{47, false}, {48, true}, {300, true}, {301, false}, {120, true}};
    // A height outside the limits is refused, not clamped: after 300 has been taken, 301 leaves
    // the window at 300.
    for (const Case& c : cases) {
        RECT before = RectOf(ctrl);
        ctrl.MoveToRect(RECT{200, 300, 900, 300 + c.height});
        RECT after = RectOf(ctrl);
        if (c.taken)
            EXPECT_EQ(after.bottom - after.top, c.height);
        else
            EXPECT_EQ(after.bottom - after.top, before.bottom - before.top) << c.height;
    }
    ctrl.MoveToRect(RECT{200, 300, 900, 348});
    ctrl.ChangeFontSize(FALSE);  // 46 is below 2 x 24
    EXPECT_EQ(RectOf(ctrl).bottom - RectOf(ctrl).top, 48);
    // From the lowest height a step up is free: 48 + 2 = 50.
    ctrl.ChangeFontSize(TRUE);
    EXPECT_EQ(RectOf(ctrl).bottom - RectOf(ctrl).top, 50);
}

TEST_F(ControlWindowTest, PositioningKeepsTheWindowsOnTheScreenAndTheBarVisible) {
    // Wholly left of the screen and 30 pixels above it, so both directions need correcting.
    ctrl.Positioning(RECT{-900, -30, -300, 36});
    RECT rc = RectOf(ctrl), bar = RectOf(ctrl.Bar());
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, CScreenLrcBar::kWidth);  // at least the bar's width shows
    EXPECT_EQ(bar.top, rc.bottom);               // no room above: the bar goes below
    EXPECT_GE(bar.left, 0);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Starts 100 pixels below the work area and is pushed up until its bottom meets the area's
    // edge; with room above again, the bar returns to the top side.
    ctrl.Positioning(RECT{300, work.bottom + 100, 1000, work.bottom + 166});
    EXPECT_EQ(RectOf(ctrl).bottom, work.bottom);
    EXPECT_EQ(RectOf(ctrl.Bar()).bottom, RectOf(ctrl).top);
}

TEST_F(ControlWindowTest, HoverShowsTheBarAndLockingHidesItAndLetsTheMouseThrough) {
    Hover();
    EXPECT_TRUE(IsWindowVisible(ctrl.Bar()));
    EXPECT_EQ(ctrl.PanelAlpha(), 128);
    // The mouse passes through at once, but the bar and panel go only at the next hover check,
    // although the pointer has not moved.
    ctrl.LockWindow(TRUE);
    EXPECT_TRUE(GetWindowLongPtrW(ctrl, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    AdvanceClock(100);
    Pump();
    EXPECT_FALSE(IsWindowVisible(ctrl.Bar()));
    EXPECT_EQ(ctrl.PanelAlpha(), 0);
    EXPECT_TRUE(ctrl.IsWindowLocked());
    ctrl.LockWindow(FALSE);
    AdvanceClock(100);
    Pump();
    EXPECT_TRUE(IsWindowVisible(ctrl.Bar()));
    // Moving away hides them again; a panel set to show always stays.
    MouseMove(5, 5);
    AdvanceClock(100);
    Pump();
    EXPECT_FALSE(IsWindowVisible(ctrl.Bar()));
    EXPECT_EQ(ctrl.PanelAlpha(), 0);
    // Takes effect without a check or a pump. An always shown panel given alpha 0 still reports 1.
    ctrl.SetBkgStyle(TRUE, 0, 0);
    EXPECT_EQ(ctrl.PanelAlpha(), 1);
}

// While the lyric scrolls, its frame ticks make the hover check: the control has no timer waking the
// program at times of its own, the pointer coming still shows the bar and going hides it, and once
// the scroll stops the check has its own timer again.
TEST_F(ControlWindowTest, WhileTheLyricScrollsTheHoverCheckRidesOnItsFrameTicks) {
    ctrl.LoadFromText(u"[00:01.00]one\n[00:02.00]two\n");
    ctrl.StartScroll();
    struct Ticks {
        int control = 0, lyric = 0;
    };
    // Pumps by itself instead of calling Pump, so that it can count WM_TIMER by the window it is
    // meant for. Time moves in whole steps of 30 ms: 990 ms makes 33 steps and 150 ms makes 5.
    const auto ticksOver = [&](int ms) {
        Ticks t;
        for (int step = 0; step < ms / 30; ++step) {
            AdvanceClock(30);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER) {
                    t.control += msg.hwnd == ctrl.m_hWnd;
                    t.lyric += msg.hwnd == ctrl.Paint().m_hWnd;
                }
                DispatchMessageW(&msg);
            }
        }
        return t;
    };
    RECT rc = RectOf(ctrl);
    MouseMove((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    Ticks t = ticksOver(150);
    EXPECT_TRUE(IsWindowVisible(ctrl.Bar()));
    MouseMove(5, 5);
    // Replaces the first count, so the checks below cover only this stretch of 990 ms.
    t = ticksOver(990);
    EXPECT_FALSE(IsWindowVisible(ctrl.Bar()));
    EXPECT_EQ(t.control, 0);
    // At most one tick is expected per step, 33 in all; the bound leaves a little slack.
    EXPECT_GE(t.lyric, 30);
    ctrl.StopScroll(FALSE);
    t = ticksOver(990);
    EXPECT_GE(t.control, 8);  // every 100 ms, seen at the next 30 ms step
    EXPECT_EQ(t.lyric, 0);
}

TEST_F(ControlWindowTest, TheBarsButtonsReachTheHostAndTheWindowStaysUntilTheHostActs) {
    Hover();
    ASSERT_TRUE(IsWindowVisible(ctrl.Bar()));
    Click(ctrl.Bar().Button(0));
    Click(ctrl.Bar().Button(8));
    // The first parameter is the button's index plus one: button 0 sends 1 and button 8 sends 9.
    EXPECT_EQ(g_notices, (std::vector<std::pair<WPARAM, LPARAM>>{{1, 0}, {9, 0}}));
    EXPECT_TRUE(ctrl.IsWindowVisible());
    // Pressed on a button and let go outside it: nothing.
    RECT next = RectOf(ctrl.Bar().Button(3));
    MouseMove(next.left + 5, next.top + 5);
    Pump();
    MouseButton(Button::Left, true);
    Pump();
    MouseMove(next.left + 5, next.bottom + 40);
    Pump();
    // With the mouse still held down but outside, the button already shows its normal picture.
    EXPECT_EQ(ctrl.Bar().Button(3).ShownState(), 0);
    MouseButton(Button::Left, false);
    Pump();
    EXPECT_EQ(g_notices.size(), 2u);
    // A disabled button shows its fourth picture and sends nothing.
    ctrl.EnableButton(3, FALSE);
    EXPECT_EQ(ctrl.Bar().Button(3).ShownState(), 3);
    Click(ctrl.Bar().Button(3));
    EXPECT_EQ(g_notices.size(), 2u);
}

TEST_F(ControlWindowTest, PlayingShowsPauseInThePlaceOfPlay) {
    ctrl.SetPlayState(TRUE);
    EXPECT_FALSE(IsWindowVisible(ctrl.Bar().Button(1)));
    EXPECT_TRUE(IsWindowVisible(ctrl.Bar().Button(2)) || !IsWindowVisible(ctrl.Bar()));
    // IsWindowVisible also depends on the parent, and the bar is hidden without a hover. The style
    // bit tells the button's own state.
    EXPECT_TRUE(GetWindowLongPtrW(ctrl.Bar().Button(2), GWL_STYLE) & WS_VISIBLE);
    RECT pause = RectOf(ctrl.Bar().Button(2)), bar = RectOf(ctrl.Bar());
    EXPECT_EQ(pause.left - bar.left, 60);
    ctrl.SetPlayState(FALSE);
    EXPECT_TRUE(GetWindowLongPtrW(ctrl.Bar().Button(1), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongPtrW(ctrl.Bar().Button(2), GWL_STYLE) & WS_VISIBLE);
}

TEST_F(ControlWindowTest, TheButtonsCarryTheirPicturesAndTooltipTexts) {
    // The archive beside the library: every button has its four pictures.
    Hover();
    int shown = 0;
    for (int i = 0; i < CScreenLrcBar::kButtons; ++i) {
        TOOLINFOW ti{};
        WCHAR text[80] = {};
        ti.cbSize = sizeof ti;
        ti.hwnd = ctrl.Bar();
        // The tooltip finds its entry by the owner window together with this id, which is the
        // button's window handle; both must match what the bar registered.
        ti.uId = reinterpret_cast<UINT_PTR>(ctrl.Bar().Button(i).m_hWnd);
        ti.lpszText = text;
        ASSERT_TRUE(
            SendMessageW(ctrl.Bar().Button(i).Tooltip(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
        EXPECT_NE(text[0], 0) << i;
        shown += IsWindowVisible(ctrl.Bar().Button(i));
    }
    // Buttons 1 and 2 share a place, so one of them stays hidden. The count relies on the Hover
    // above, since children of a hidden bar are not visible.
    EXPECT_EQ(shown, 8);
    // The bar shows its strip: not the black of a missing picture.
    int w = 0, h = 0;
    std::vector<uint32_t> px = vireola::ui::test::ClientPixels(ctrl.Bar(), &w, &h);
    ASSERT_EQ(w, CScreenLrcBar::kWidth);
    // Samples column 10 of the middle row; the mask leaves out the alpha byte, which says nothing
    // about the colour.
    EXPECT_NE(px[static_cast<size_t>(h / 2) * w + 10] & 0xFFFFFF, 0u);
}

TEST_F(ControlWindowTest, ASmallerScreenBringsTheWindowBackOnIt) {
    ctrl.Positioning(RECT{900, 900, 1600, 966});
    // The new size travels in the message, width in the low word and height in the high word.
    // Sending it directly means it is handled before the rectangle is read: right goes from 1600
    // to 1280 and bottom from 966 to 720, with the height kept.
    SendMessageW(ctrl, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 720));
    RECT rc = RectOf(ctrl);
    EXPECT_EQ(rc.bottom, 720);
    EXPECT_EQ(rc.right, 1280);
    EXPECT_EQ(rc.bottom - rc.top, 66);
}

}  // namespace
