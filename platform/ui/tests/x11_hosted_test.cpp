// The hosted-controls scenario on the X server: keys and pointer moves made through XTest, a
// composed character from a dead key of the server's layout, the tip seen on the screen.
// clang-format off
// First: the X11 test headers bring fcntl.h, whose LOCK_ macros collide with the COM lock types.
#include "platform/ui/tests/hosted_scenario.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialog_hooks.h"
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
    // From beside the point: a pointer already there (an earlier test left it) would make no motion.
    void PointerTo(int screenX, int screenY) override {
        MoveTo(screenX + 1, screenY);
        MoveTo(screenX, screenY);
    }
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

// The shell's progress dialog is a window of the server: it shows its bar, takes the keyboard, and
// Escape typed there cancels it while the caller only reports.
TEST_F(X11Hosted, ProgressDialogShowsAndIsCancelledFromTheKeyboard) {
    HWND parent = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 100, 600, 400);
    IProgressDialog* dialog = nullptr;
    ASSERT_EQ(vireola::shell::CreateProgressDialog(IID_IProgressDialog, reinterpret_cast<void**>(&dialog)),
              S_OK);
    HWND shown = nullptr;
    vireola::ui::test::SetDialogShownHook([&](HWND h) { shown = h; });
    dialog->SetTitle(u"progress on X");
    ASSERT_EQ(dialog->StartProgressDialog(parent, nullptr, PROGDLG_NOTIME, nullptr), S_OK);
    vireola::ui::test::SetDialogShownHook(nullptr);
    ASSERT_TRUE(shown);
    Window xid = None;
    EXPECT_TRUE(WaitFor([&] { return (xid = FindByTitle(probe_->dpy, "progress on X")) != None; }));
    dialog->SetProgress(10, 10);
    RECT r;
    GetWindowRect(shown, &r);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_TRUE(WaitFor([&] {
        dialog->HasUserCancelled();
        return Near(probe_->Pixel(r.left + 2, r.top + 2),
                    (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face));
    }));
    EXPECT_TRUE(WaitFor([&] {
        Window focus;
        int revert;
        XGetInputFocus(probe_->dpy, &focus, &revert);
        return focus == xid;
    }));
    Type(XK_Escape);
    bool cancelled = false;
    for (auto end = std::chrono::steady_clock::now() + kPatience;
         !cancelled && std::chrono::steady_clock::now() < end;)
        cancelled = dialog->HasUserCancelled() != FALSE;
    EXPECT_TRUE(cancelled);
    dialog->StopProgressDialog();
    EXPECT_FALSE(IsWindow(shown));
    dialog->Release();
}

}  // namespace
