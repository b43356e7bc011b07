// Input through the X server (XTest), as a user's mouse and keyboard make it.
#include "platform/ui/tests/x11_fixture.h"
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
    void Click(unsigned button) {
        XTestFakeButtonEvent(probe_->dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(probe_->dpy, button, False, CurrentTime);
        XSync(probe_->dpy, False);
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
};

TEST_F(X11Input, ButtonsAndWheelReachTheWindowUnderThePointer) {
    // Away from where the window comes: an earlier test may have left the pointer there, which the
    // window would hear of as a move when it shows.
    MoveTo(5, 5);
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
    const LPARAM at = MAKELPARAM(30, 40);
    EXPECT_EQ(TheLog().Sequence(h),
              (std::vector<Msg>{Posted(WM_MOUSEMOVE, 0, at), Posted(WM_LBUTTONDOWN, MK_LBUTTON, at),
                                Posted(WM_LBUTTONUP, 0, at), Posted(WM_LBUTTONDBLCLK, MK_LBUTTON, at),
                                Posted(WM_LBUTTONUP, 0, at),
                                Posted(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(130, 140))}));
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
    Type(XK_a, {XK_Shift_L});
    Type(XK_1, {XK_Shift_L});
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

// The input method opens at the first key unless it was prepared before (as a text box does when it
// gets the focus); either way a dead key composes in windows that existed before it.
TEST_F(X11Input, DeadKeyComposesOneCharacter) {
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "at the first key");
        HWND h = FocusedWindow(100, 100);
        if (prepared)
            vireola::ui::PrepareTextInput();
        TheLog().Watch({WM_CHAR});
        KeyCode dead = Spare(XK_dead_acute);
        XTestFakeKeyEvent(probe_->dpy, dead, True, CurrentTime);
        XTestFakeKeyEvent(probe_->dpy, dead, False, CurrentTime);
        XSync(probe_->dpy, False);
        Type(XK_e);
        Type(XK_x);
        ASSERT_TRUE(WaitFor([&] { return Chars().size() == 2; }));
        EXPECT_EQ(Chars(), u"\u00e9x");
        DestroyWindow(h);
    }
}

}  // namespace
