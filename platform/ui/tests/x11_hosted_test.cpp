// The hosted-controls scenario on the X server: keys and pointer moves made through XTest, a
// composed character from a dead key of the server's layout, the tip seen on the screen.
// clang-format off
// First: the X11 test headers bring fcntl.h, whose LOCK_ macros collide with the COM lock types.
#include "platform/ui/tests/hosted_scenario.h"
#include "platform/ui/tests/x11_fixture.h"
// clang-format on

using namespace uitest;

namespace {

class X11Hosted : public ProbeTest, public InputDriver {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        vireola::ui::test::UseManualClock();
    }

    HWND MakeDialog(int x, int y, int width, int height) override {
        return FocusedWindow(x, y, width, height);
    }
    void Keys(const std::vector<BYTE>& keys) override {
        for (BYTE k : keys)
            Type(SymOf(k));
    }
    void Chord(BYTE key, int mods) override {
        std::vector<KeySym> held;
        if (mods & kCtrl)
            held.push_back(XK_Control_L);
        if (mods & kAlt)
            held.push_back(XK_Alt_L);
        if (mods & kShift)
            held.push_back(XK_Shift_L);
        Type(SymOf(key), held);
    }
    void ComposeAcute(BYTE letter) override {
        KeyCode dead = Spare(XK_dead_acute);
        KeyEvent(dead, true);
        KeyEvent(dead, false);
        Type(SymOf(letter));
    }
    void PointerTo(int screenX, int screenY) override { MoveTo(screenX, screenY); }
    bool Until(const std::function<bool()>& done) override { return WaitFor(done); }
    // The window's background reached the server's screen.
    bool OnScreen(HWND top) override {
        RECT r;
        GetWindowRect(top, &r);
        COLORREF c = GetSysColor(COLOR_INFOBK);
        uint32_t want = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        return WaitFor([&] { return Near(probe_->Pixel(r.left + 1, r.top + 1), want); });
    }

    static KeySym SymOf(BYTE vk) {
        if (vk >= 'A' && vk <= 'Z')
            return XK_a + (vk - 'A');
        switch (vk) {
            case VK_DOWN:
                return XK_Down;
            case VK_RETURN:
                return XK_Return;
            default:
                ADD_FAILURE() << "no key symbol for " << int{vk};
                return NoSymbol;
        }
    }
};

TEST_F(X11Hosted, ControlsOfOneDialogTakeTypedTextMenusAndTips) {
    RunHostedScenario(*this);
}

}  // namespace
