#include <gtest/gtest.h>

#include "platform/ui/commctrl.h"
#include "platform/ui/tests/controls_support.h"

using namespace uitest;
namespace t = vireola::ui::test;

namespace {

class TooltipTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        t::UseManualClock();
        tip =
            CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
        ASSERT_NE(tip, nullptr);
        SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 200);
        SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
        // The host relays its mouse messages, as the skinned windows do (time 0, point (0, 0)).
        TheLog().hooks[parent] = [this](UINT m, WPARAM w, LPARAM l, LRESULT*) {
            if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) {
                MSG msg{parent, m, w, l, 0, {0, 0}};
                SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
            }
            return false;
        };
        AddTool(1, {0, 0, 50, 50}, u"first");
        AddTool(2, {100, 0, 150, 50}, u"second");
    }
    TOOLINFOW Info(UINT_PTR id, RECT rc = {}, const char16_t* text = nullptr, UINT flags = 0) {
        TOOLINFOW ti{sizeof ti, flags, parent, id, rc, nullptr, const_cast<LPWSTR>(text)};
        return ti;
    }
    void AddTool(UINT_PTR id, RECT rc, const char16_t* text) {
        TOOLINFOW ti = Info(id, rc, text);
        ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    // Moves the cursor to client point (x, y) of the host.
    void MoveTo(int x, int y) {
        POINT p{x, y};
        ClientToScreen(parent, &p);
        t::MouseMove(p.x, p.y);
        Pump();
    }
    void Wait(uint64_t ms) {
        t::AdvanceClock(ms);
        Pump();
    }
    bool Up() { return IsWindowVisible(tip) != FALSE; }
    std::u16string Shown() { return TextOf(tip); }
    HWND tip = nullptr;
};

TEST_F(TooltipTest, ShowsAfterTheInitialDelayAndPopsAfterTheAutoPopDelay) {
    EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 500);
    MoveTo(10, 10);
    EXPECT_FALSE(Up());
    Wait(499);
    EXPECT_FALSE(Up());
    Wait(1);
    ASSERT_TRUE(Up());
    EXPECT_EQ(Shown(), u"first");
    RECT r;
    GetWindowRect(tip, &r);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_GT(r.top, cursor.y);  // below the cursor
    EXPECT_TRUE(SendMessageW(tip, TTM_GETCURRENTTOOLW, 0, 0));
    Wait(4999);
    EXPECT_TRUE(Up());
    Wait(1);
    EXPECT_FALSE(Up());
    // Resting on the same tool does not bring it back.
    MoveTo(11, 11);
    Wait(1000);
    EXPECT_FALSE(Up());
}

TEST_F(TooltipTest, MovingToAnotherToolShowsItAfterTheReshowDelay) {
    MoveTo(10, 10);
    Wait(500);
    ASSERT_TRUE(Up());
    MoveTo(110, 10);
    EXPECT_FALSE(Up());
    Wait(100);
    ASSERT_TRUE(Up());
    EXPECT_EQ(Shown(), u"second");
    // Leaving every tool takes the tip away at the next check.
    MoveTo(300, 200);
    Wait(100);
    EXPECT_FALSE(Up());
    // After a pause away from the tools the full delay counts again.
    MoveTo(10, 10);
    Wait(100);
    EXPECT_FALSE(Up());
    Wait(400);
    EXPECT_TRUE(Up());
}

TEST_F(TooltipTest, ClickDismissesUntilTheCursorLeaves) {
    MoveTo(10, 10);
    Wait(500);
    ASSERT_TRUE(Up());
    t::MouseButton(t::Button::Left, true);
    t::MouseButton(t::Button::Left, false);
    Pump();
    EXPECT_FALSE(Up());
    MoveTo(12, 12);
    Wait(2000);
    EXPECT_FALSE(Up());
}

TEST_F(TooltipTest, ToolsAreUpdatedMovedAndDeleted) {
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
    WCHAR buf[80] = {};
    TOOLINFOW ti = Info(1);
    ti.lpszText = buf;
    ASSERT_TRUE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
    EXPECT_EQ(std::u16string(buf), u"first");
    TOOLINFOW missing = Info(9);
    EXPECT_FALSE(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&missing)));

    TOOLINFOW text = Info(1, {}, u"renamed");
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&text));
    TOOLINFOW moved = Info(1, {200, 100, 260, 160});
    SendMessageW(tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&moved));
    MoveTo(10, 10);
    Wait(1000);
    EXPECT_FALSE(Up());
    MoveTo(210, 110);
    Wait(500);
    ASSERT_TRUE(Up());
    EXPECT_EQ(Shown(), u"renamed");

    // Deleting the shown tool takes its tip away.
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_FALSE(Up());
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
}

TEST_F(TooltipTest, InactiveTipNeverShows) {
    SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
    MoveTo(10, 10);
    Wait(1000);
    EXPECT_FALSE(Up());
    SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
    MoveTo(12, 12);
    Wait(500);
    EXPECT_TRUE(Up());
}

TEST_F(TooltipTest, LongTextWrapsAtTheMaximumWidth) {
    TOOLINFOW text = Info(1, {}, u"a long tip text that cannot fit on one line of two hundred pixels at all");
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&text));
    MoveTo(10, 10);
    Wait(500);
    ASSERT_TRUE(Up());
    RECT r;
    GetWindowRect(tip, &r);
    EXPECT_LE(r.right - r.left, 200 + 8);
    EXPECT_GT(r.bottom - r.top, 2 * LineHeightOfDefaultFont() + 8 - 1);
}

TEST_F(TooltipTest, TrackingTipShowsAtOnceWhereItIsPut) {
    TOOLINFOW track = Info(5, {}, u"tracked", TTF_TRACK | TTF_ABSOLUTE);
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&track));
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(400, 300));
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&track));
    ASSERT_TRUE(Up());
    RECT r;
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.left, 400);
    EXPECT_EQ(r.top, 300);
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(500, 310));
    GetWindowRect(tip, &r);
    EXPECT_EQ(r.left, 500);
    Wait(60000);
    EXPECT_TRUE(Up());  // a tracking tip does not pop by itself
    SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&track));
    EXPECT_FALSE(Up());
}

TEST_F(TooltipTest, SubclassedWindowToolNeedsNoRelay) {
    TheLog().hooks.clear();  // no relay by the host
    HWND button = MakeWindow(WS_CHILD | WS_VISIBLE, 20, 100, 60, 30, parent);
    TOOLINFOW ti{sizeof ti, TTF_IDISHWND | TTF_SUBCLASS,      parent, reinterpret_cast<UINT_PTR>(button), {},
                 nullptr,   const_cast<LPWSTR>(u"button tip")};
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    MoveTo(30, 110);
    Wait(500);
    ASSERT_TRUE(Up());
    EXPECT_EQ(Shown(), u"button tip");
    // Deleting the tool gives the window its own procedure back.
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(LoggingProc));
}

}  // namespace
