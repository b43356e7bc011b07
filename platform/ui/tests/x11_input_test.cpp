// Input through the X server (XTest), as a user's mouse and keyboard make it.
#include "platform/ui/tests/x11_fixture.h"
// clang-format off
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on
#include "platform/ui/ui_test.h"

using namespace uitest;

namespace {

class X11Input : public ProbeTest {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        // The ui clock stands still, so two clicks are a double click however slowly the test runs.
        vireola::ui::test::UseManualClock();
    }
    void TearDown() override {
        if (probe_ && spare_) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(probe_->dpy, spare_, 1, &none, 1);
            XSync(probe_->dpy, False);
        }
        UiTest::TearDown();
    }
    // A shown, active window with the keyboard focus of the server.
    HWND FocusedWindow(int x, int y) {
        HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, x, y, 100, 100);
        // Settled: the server's focus is on the window and no older focus change is on its way.
        static int serial = 0;
        Window xid = XWindowOf(h, "input " + std::to_string(++serial));
        EXPECT_TRUE(WaitFor([&] {
            Window focus;
            int revert;
            XGetInputFocus(probe_->dpy, &focus, &revert);
            return focus == xid && GetActiveWindow() == h;
        }));
        return h;
    }
    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(probe_->dpy, -1, x, y, CurrentTime);
        XSync(probe_->dpy, False);
    }
    void Click(unsigned button) {
        XTestFakeButtonEvent(probe_->dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(probe_->dpy, button, False, CurrentTime);
        XSync(probe_->dpy, False);
    }
    void Type(KeySym sym, bool shift = false) {
        KeyCode shiftKey = XKeysymToKeycode(probe_->dpy, XK_Shift_L);
        KeyCode code = XKeysymToKeycode(probe_->dpy, sym);
        ASSERT_NE(code, 0);
        if (shift)
            XTestFakeKeyEvent(probe_->dpy, shiftKey, True, CurrentTime);
        XTestFakeKeyEvent(probe_->dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(probe_->dpy, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(probe_->dpy, shiftKey, False, CurrentTime);
        XSync(probe_->dpy, False);
    }
    // A key code without symbols, given the symbol; put back in TearDown.
    KeyCode Spare(KeySym sym) {
        int min, max, per;
        XDisplayKeycodes(probe_->dpy, &min, &max);
        KeySym* map = XGetKeyboardMapping(probe_->dpy, min, max - min + 1, &per);
        for (int k = max; k >= min && !spare_; --k) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                empty &= map[(k - min) * per + i] == NoSymbol;
            if (empty)
                spare_ = static_cast<KeyCode>(k);
        }
        XFree(map);
        XChangeKeyboardMapping(probe_->dpy, spare_, 1, &sym, 1);
        XSync(probe_->dpy, False);
        return spare_;
    }
    std::vector<Logged> Entries(UINT msg) {
        std::vector<Logged> out;
        for (auto& e : TheLog().entries) {
            if (e.msg == msg)
                out.push_back(e);
        }
        return out;
    }
    std::u16string Chars() {
        std::u16string s;
        for (auto& e : Entries(WM_CHAR))
            s += static_cast<char16_t>(e.wParam);
        return s;
    }

    KeyCode spare_ = 0;
};

TEST_F(X11Input, ButtonsAndWheelReachTheWindowUnderThePointer) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 50, 50, 40, 40, h);
    TheLog().Watch(
        {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_MOUSEWHEEL});
    MoveTo(130, 140);
    ASSERT_TRUE(WaitFor([&] { return !Entries(WM_MOUSEMOVE).empty(); }));
    EXPECT_EQ(Entries(WM_MOUSEMOVE).back().hwnd, h);
    EXPECT_EQ(Entries(WM_MOUSEMOVE).back().lParam, MAKELPARAM(30, 40));
    Click(Button1);
    Click(Button1);
    Click(Button4);
    ASSERT_TRUE(WaitFor([&] { return !Entries(WM_MOUSEWHEEL).empty(); }));
    EXPECT_EQ(TheLog().Messages(h), (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP,
                                                       WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_MOUSEWHEEL}));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(Entries(WM_MOUSEWHEEL)[0].wParam), WHEEL_DELTA);
    TheLog().Clear();
    MoveTo(160, 160);
    Click(Button3);
    ASSERT_TRUE(WaitFor([&] { return !Entries(WM_RBUTTONDOWN).empty(); }));
    EXPECT_EQ(Entries(WM_RBUTTONDOWN)[0].hwnd, child);
    EXPECT_EQ(Entries(WM_RBUTTONDOWN)[0].lParam, MAKELPARAM(10, 10));
}

TEST_F(X11Input, CaptureFollowsThePointerOutsideAndLeaveIsReported) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    TheLog().Watch({WM_MOUSEMOVE, WM_MOUSELEAVE});
    MoveTo(150, 150);
    ASSERT_TRUE(WaitFor([&] { return !Entries(WM_MOUSEMOVE).empty(); }));
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, h, 0};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    MoveTo(400, 400);
    ASSERT_TRUE(WaitFor([&] { return !Entries(WM_MOUSELEAVE).empty(); }));
    TheLog().Clear();
    MoveTo(150, 150);
    ASSERT_TRUE(WaitFor([&] { return !Entries(WM_MOUSEMOVE).empty(); }));
    SetCapture(h);
    TheLog().Clear();
    MoveTo(420, 410);
    ASSERT_TRUE(WaitFor([&] {
        auto moves = Entries(WM_MOUSEMOVE);
        return !moves.empty() && moves.back().lParam == MAKELPARAM(320, 310);
    }));
    EXPECT_EQ(Entries(WM_MOUSEMOVE).back().hwnd, h);
    ReleaseCapture();
}

TEST_F(X11Input, ClickActivationIsClickActive) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    HWND b = FocusedWindow(300, 100);
    ASSERT_EQ(GetActiveWindow(), b);
    TheLog().Watch({WM_ACTIVATE});
    MoveTo(150, 150);
    Click(Button1);
    ASSERT_TRUE(WaitFor([&] { return GetActiveWindow() == a; }));
    ASSERT_FALSE(Entries(WM_ACTIVATE).empty());
    EXPECT_EQ(Entries(WM_ACTIVATE).back().hwnd, a);
    EXPECT_EQ(LOWORD(Entries(WM_ACTIVATE).back().wParam), WA_CLICKACTIVE);
}

// Keys come as virtual keys; their text comes from the server's keyboard layout.
TEST_F(X11Input, KeysBecomeVirtualKeysAndTheLayoutsText) {
    HWND h = FocusedWindow(100, 100);
    TheLog().Watch({WM_KEYDOWN, WM_CHAR});
    Type(XK_a, true);
    Type(XK_1, true);
    Type(XK_Return);
    ASSERT_TRUE(WaitFor([&] { return Chars().size() == 3; }));
    EXPECT_EQ(Chars(), u"A!\r");
    std::vector<WPARAM> keys;
    for (auto& e : Entries(WM_KEYDOWN))
        keys.push_back(e.wParam);
    EXPECT_EQ(keys, (std::vector<WPARAM>{VK_SHIFT, 'A', VK_SHIFT, '1', VK_RETURN}));
    // A layout that puts a letter of its own on a key.
    TheLog().Clear();
    KeyCode key = Spare(XK_adiaeresis);
    XTestFakeKeyEvent(probe_->dpy, key, True, CurrentTime);
    XTestFakeKeyEvent(probe_->dpy, key, False, CurrentTime);
    XSync(probe_->dpy, False);
    ASSERT_TRUE(WaitFor([&] { return !Chars().empty(); }));
    EXPECT_EQ(Chars(), u"\u00e4");
    EXPECT_EQ(Entries(WM_CHAR)[0].hwnd, h);
}

TEST_F(X11Input, DeadKeyComposesOneCharacter) {
    FocusedWindow(100, 100);
    TheLog().Watch({WM_CHAR});
    KeyCode dead = Spare(XK_dead_acute);
    XTestFakeKeyEvent(probe_->dpy, dead, True, CurrentTime);
    XTestFakeKeyEvent(probe_->dpy, dead, False, CurrentTime);
    XSync(probe_->dpy, False);
    Type(XK_e);
    Type(XK_x);
    ASSERT_TRUE(WaitFor([&] { return Chars().size() == 2; }));
    EXPECT_EQ(Chars(), u"\u00e9x");
}

}  // namespace
