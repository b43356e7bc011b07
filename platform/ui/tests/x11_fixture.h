// The fixture of the tests on the X server: a clean window layer and a probe connection.
#pragma once

// gtest first: X's macros (None) would break its headers.
#include "platform/ui/tests/ui_test_support.h"
#include "platform/ui/ui_test.h"
// clang-format off
#include "platform/ui/tests/x11_test_support.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

namespace uitest {

class ProbeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        probe_ = std::make_unique<Probe>(TestDisplay());
        ASSERT_TRUE(probe_->dpy);
    }
    // The X window of a program window, found by a title given here.
    Window XWindowOf(HWND h, const std::string& title) {
        std::u16string wide(title.begin(), title.end());
        SetWindowTextW(h, wide.c_str());
        Window xid = None;
        WaitFor([&] { return (xid = FindByTitle(probe_->dpy, title)) != None; });
        return xid;
    }

    // A shown, active window with the keyboard focus of the server.
    HWND FocusedWindow(int x, int y, int width = 100, int height = 100) {
        HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, x, y, width, height);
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
    void KeyEvent(KeyCode code, bool down) { XTestFakeKeyEvent(probe_->dpy, code, down, CurrentTime); }
    // Presses and releases the key of the symbol, with the modifier symbols held meanwhile.
    void Type(KeySym sym, const std::vector<KeySym>& held = {}) {
        KeyCode code = XKeysymToKeycode(probe_->dpy, sym);
        ASSERT_NE(code, 0);
        for (KeySym h : held)
            KeyEvent(XKeysymToKeycode(probe_->dpy, h), true);
        KeyEvent(code, true);
        KeyEvent(code, false);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            KeyEvent(XKeysymToKeycode(probe_->dpy, *it), false);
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
        // The program hears of the new layout before the key comes: a key read before the notice
        // would be looked up in the old one.
        vireola::ui::test::SettleDisplay();
        return spare_;
    }
    void TearDown() override {
        if (probe_ && spare_) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(probe_->dpy, spare_, 1, &none, 1);
            XSync(probe_->dpy, False);
        }
        UiTest::TearDown();
    }

    std::unique_ptr<Probe> probe_;
    KeyCode spare_ = 0;
};

}  // namespace uitest
