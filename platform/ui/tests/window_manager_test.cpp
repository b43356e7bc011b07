// What the core does for a display backend, checked headless: the topmost band, owned windows with a
// minimised owner, click activation, native events as window messages, monitors, layout text,
// window icons, the tray without a tray.
#include <string>
#include <utility>

#include "platform/ui/backend.h"
#include "platform/ui/icon_pixels.h"
#include "platform/ui/notify_icon.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace uitest;
namespace ui = vireola::ui;

namespace {

class WindowManager : public UiTest {};

std::vector<HWND> ZOrder() {
    std::vector<HWND> out;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
        out.push_back(h);
    return out;
}

TEST_F(WindowManager, TopmostWindowsStayInTheirBand) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, WS_EX_TOPMOST);
    HWND c = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{b, c, a}));  // c came later but is not topmost
    SetActiveWindow(a);
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{b, a, c}));
    SetWindowPos(c, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{c, b, a}));
    EXPECT_TRUE(GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // HWND_NOTOPMOST leaves the band for the top of the others; on a plain window it changes nothing.
    SetWindowPos(c, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{b, c, a}));
    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{b, c, a}));
    SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{b, c, a}));  // the bottom of its band
}

TEST_F(WindowManager, OwnedWindowsHideWithTheirMinimisedOwnerAndStayAboveIt) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(ZOrder(), (std::vector<HWND>{owned, owner, other}));
    TheLog().Watch({WM_SHOWWINDOW, WM_ACTIVATE});
    ShowWindow(owner, SW_MINIMIZE);
    EXPECT_FALSE(IsWindowVisible(owned));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    ASSERT_FALSE(TheLog().entries.empty());
    EXPECT_EQ(TheLog().entries[0].hwnd, owned);
    EXPECT_EQ(TheLog().entries[0].lParam, SW_PARENTCLOSING);
    TheLog().Clear();
    ShowWindow(owner, SW_RESTORE);
    EXPECT_TRUE(IsWindowVisible(owned));
    EXPECT_EQ(TheLog().entries[0].hwnd, owned);
    EXPECT_EQ(TheLog().entries[0].lParam, SW_PARENTOPENING);
    // Restoring activates again, so the window sees WA_ACTIVE after every restore.
    EXPECT_EQ(TheLog().entries.back().hwnd, owner);
    EXPECT_EQ(TheLog().entries.back().wParam, static_cast<WPARAM>(WA_ACTIVE));
}

// A display that records what the core asks of it, each native window named by its window.
class RequestRecorder : public StubBackend {
public:
    void* CreateNativeWindow(HWND hwnd, const RECT&, DWORD, DWORD) override { return hwnd; }
    void ShowNativeWindow(void* native, bool show, bool) override {
        requests.push_back({show ? "show" : "hide", static_cast<HWND>(native)});
    }
    void ActivateNative(void* native) override { requests.push_back({"activate", static_cast<HWND>(native)}); }
    std::vector<std::pair<std::string, HWND>> requests;
};

// The window manager hears that the owner takes the activation before the active window goes, and
// once: a request sent after the hide can arrive after the user has activated another window.
TEST_F(WindowManager, TheActiveOwnedWindowGoingAsksForItsOwnerFirst) {
    auto owned = std::make_unique<RequestRecorder>();
    RequestRecorder* display = owned.get();
    ASSERT_TRUE(ui::InstallBackend(std::move(owned)));
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "hidden");
        HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        HWND dialog = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, owner);
        SetActiveWindow(dialog);
        display->requests.clear();
        if (destroy)
            DestroyWindow(dialog);
        else
            ShowWindow(dialog, SW_HIDE);
        EXPECT_EQ(GetActiveWindow(), owner);
        using Requests = std::vector<std::pair<std::string, HWND>>;
        EXPECT_EQ(display->requests, (Requests{{"activate", owner}, {"hide", dialog}}));
        // An owner that cannot take it is not asked.
        HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, owner);
        SetActiveWindow(other);
        EnableWindow(owner, FALSE);
        display->requests.clear();
        ShowWindow(other, SW_HIDE);
        EXPECT_EQ(GetActiveWindow(), nullptr);
        EXPECT_EQ(display->requests, (Requests{{"hide", other}}));
        DestroyWindow(other);
        DestroyWindow(owner);
    }
}

TEST_F(WindowManager, ClickActivationIsClickActive) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    MakeWindow(WS_POPUP | WS_VISIBLE, 100, 0, 50, 50);
    TheLog().Watch({WM_ACTIVATE});
    ui::test::MouseMove(10, 10);
    ui::test::MouseButton(ui::test::Button::Left, true);
    ui::test::MouseButton(ui::test::Button::Left, false);
    Pump();
    ASSERT_FALSE(TheLog().Messages(a).empty());
    EXPECT_EQ(TheLog().entries.back().hwnd, a);
    EXPECT_EQ(LOWORD(TheLog().entries.back().wParam), WA_CLICKACTIVE);
}

TEST_F(WindowManager, NativeEventsArriveAsWindowMessagesOnTheWindowsThread) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    TheLog().Watch({WM_SYSCOMMAND, WM_MOVE, WM_SIZE, WM_DISPLAYCHANGE, WM_CLOSE});
    ui::OnNativeMoved(h, {10, 20, 70, 100});
    ui::OnNativeCloseRequest(h);
    ui::OnDisplayChanged();
    EXPECT_TRUE(TheLog().entries.empty());  // nothing before the loop runs
    bool refused = true;
    TheLog().hooks[h] = [](UINT m, WPARAM w, LPARAM, LRESULT* r) {
        *r = 0;
        return m == WM_CLOSE || (m == WM_SYSCOMMAND && w == SC_MINIMIZE);
    };
    ui::OnNativeMinimized(h, true, [&](bool done) { refused = !done; });
    Pump();
    RECT rc;
    GetWindowRect(h, &rc);
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.bottom, 100);
    EXPECT_EQ(
        TheLog().Sequence(h),
        (std::vector<Msg>{Sent(WM_MOVE, 0, MAKELPARAM(10, 20)),
                          Sent(WM_SIZE, SIZE_RESTORED, MAKELPARAM(60, 80)), Sent(WM_SYSCOMMAND, SC_CLOSE),
                          Sent(WM_CLOSE, 0, 0), Sent(WM_DISPLAYCHANGE, std::nullopt, MAKELPARAM(1920, 1080)),
                          Sent(WM_SYSCOMMAND, SC_MINIMIZE)}));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(IsIconic(h));
}

TEST(Monitors, FollowTheBackendsList) {
    // The headless backend's single screen.
    RECT far{5000, 5000, 5010, 5010};
    EXPECT_EQ(MonitorFromRect(&far, MONITOR_DEFAULTTONULL), nullptr);
    HMONITOR near = MonitorFromRect(&far, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{sizeof mi};
    ASSERT_TRUE(GetMonitorInfoW(near, &mi));
    EXPECT_EQ(mi.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(0x1002), &mi));
}

TEST_F(WindowManager, KeyTextFromTheLayoutBecomesWmChar) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    SetFocus(h);
    TheLog().Watch({WM_CHAR});
    ui::test::KeyWithText('Q', true, u"\u00e4");  // a layout that puts a letter of its own there
    ui::test::KeyWithText('Q', false, u"");
    ui::test::KeyWithText('1', true, u"");  // a key the layout makes no text of
    ui::test::Text(u"\u4e16\u754c");        // an input method's commit
    ui::test::Key('A', true);               // no layout text: the table
    Pump();
    std::u16string chars;
    for (auto& e : TheLog().entries)
        chars += static_cast<char16_t>(e.wParam);
    EXPECT_EQ(chars, u"\u00e4\u4e16\u754ca");
}

TEST_F(WindowManager, WindowIconsAreKeptPerSize) {
    HICON small = vireola::ui::CreateIconFromPixels(1, 1, std::vector<uint32_t>{0xFFFF0000}.data());
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 4, 4);
    EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
    EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_EQ(SendMessageW(h, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
    DestroyIcon(small);
}

TEST_F(WindowManager, TrayIconFailsWhereThereIsNoTray) {
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    NOTIFYICONDATAW nid{};
    nid.cbSize = NOTIFYICONDATAW_V2_SIZE;
    nid.hWnd = h;
    nid.uID = 1;
    nid.uFlags = NIF_TIP;
    EXPECT_EQ(NOTIFYICONDATAW_V2_SIZE, 952u);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
    nid.cbSize = 100;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
}

}  // namespace
