#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "platform/atl/atlapp.h"
#include "platform/atl/atlwin.h"
#include "platform/ui/tests/ui_test_support.h"

using namespace uitest;
namespace uit = vireola::ui::test;

namespace {

class AtlTest : public UiTest {};

struct Base : CWindowImpl<Base> {
    std::vector<std::string> calls;
    BEGIN_MSG_MAP(Base)
        MESSAGE_HANDLER(WM_USER + 9, OnBase)
    END_MSG_MAP()
    LRESULT OnBase(UINT, WPARAM, LPARAM, BOOL&) {
        calls.push_back("base");
        return 9;
    }
};

struct Helper {
    std::vector<std::string>* calls;
    BEGIN_MSG_MAP(Helper)
        MESSAGE_HANDLER(WM_USER + 8, OnHelp)
    END_MSG_MAP()
    LRESULT OnHelp(UINT, WPARAM, LPARAM, BOOL&) {
        calls->push_back("helper");
        return 8;
    }
};

struct Derived : Base {
    Helper helper{&calls};
    int finals = 0;
    HWND finalHwnd = nullptr;
    BEGIN_MSG_MAP(Derived)
        MESSAGE_HANDLER(WM_USER, OnUser)
        MESSAGE_RANGE_HANDLER(WM_USER + 1, WM_USER + 3, OnRange)
        COMMAND_HANDLER(7, 1, OnCommandCode)
        COMMAND_ID_HANDLER(7, OnCommand)
        NOTIFY_HANDLER(5, 1001, OnNotify)
        CHAIN_MSG_MAP_MEMBER(helper)
        CHAIN_MSG_MAP(Base)
    END_MSG_MAP()
    LRESULT OnUser(UINT, WPARAM w, LPARAM, BOOL& handled) {
        calls.push_back("user");
        handled = w != 0;  // unhandled goes on down the map and then to the default procedure
        return 1;
    }
    LRESULT OnRange(UINT m, WPARAM, LPARAM, BOOL&) {
        calls.push_back("range" + std::to_string(m - WM_USER));
        return 2;
    }
    LRESULT OnCommandCode(WORD, WORD, HWND, BOOL&) {
        calls.push_back("command-code");
        return 0;
    }
    LRESULT OnCommand(WORD code, WORD, HWND, BOOL&) {
        calls.push_back("command" + std::to_string(code));
        return 0;
    }
    LRESULT OnNotify(int id, LPNMHDR, BOOL&) {
        calls.push_back("notify" + std::to_string(id));
        return 3;
    }
    void OnFinalMessage(HWND h) override {
        ++finals;
        finalHwnd = h;
    }
};

TEST_F(AtlTest, MessageMapsDispatchChainAndFinish) {
    Derived d;
    RECT rc{0, 0, 50, 50};
    HWND h = d.Create(nullptr, rc, u"x", WS_POPUP);
    ASSERT_TRUE(h);
    EXPECT_EQ(d.m_hWnd, h);
    EXPECT_EQ(d.SendMessage(WM_USER, 1), 1);
    EXPECT_EQ(d.SendMessage(WM_USER, 0), 0);  // not handled: DefWindowProcW answers 0
    EXPECT_EQ(d.SendMessage(WM_USER + 2), 2);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(7, 1), 0);
    d.SendMessage(WM_COMMAND, MAKEWPARAM(7, 4), 0);
    NMHDR nm{nullptr, 5, 1001};
    EXPECT_EQ(d.SendMessage(WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&nm)), 3);
    EXPECT_EQ(d.SendMessage(WM_USER + 8), 8);
    EXPECT_EQ(d.SendMessage(WM_USER + 9), 9);
    std::vector<std::string> expected = {"user",    "user",   "range2", "command-code", "command4",
                                         "notify5", "helper", "base"};
    EXPECT_EQ(d.calls, expected);
    WCHAR text[4];
    EXPECT_EQ(d.GetWindowText(text, 4), 1);

    d.DestroyWindow();
    EXPECT_EQ(d.finals, 1);
    EXPECT_EQ(d.finalHwnd, h);
    EXPECT_EQ(d.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindow(h));
}

struct Control : CWindowImpl<Control> {
    std::vector<UINT> got;
    BEGIN_MSG_MAP(Control)
        MESSAGE_HANDLER(OCM_COMMAND, OnReflected)
        DEFAULT_REFLECTION_HANDLER()
    END_MSG_MAP()
    LRESULT OnReflected(UINT m, WPARAM, LPARAM, BOOL&) {
        got.push_back(m);
        return 77;
    }
};

struct Host : CWindowImpl<Host> {
    BEGIN_MSG_MAP(Host)
        REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
};

TEST_F(AtlTest, NotificationsAreReflectedToTheirChild) {
    Host host;
    Control control;
    RECT rc{0, 0, 50, 50};
    host.Create(nullptr, rc, nullptr, WS_POPUP);
    control.Create(host, rc, nullptr, WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(host.SendMessage(WM_COMMAND, MAKEWPARAM(1, 0), reinterpret_cast<LPARAM>(control.m_hWnd)), 77);
    EXPECT_EQ(control.got, std::vector<UINT>{OCM_COMMAND});
    // A reflected colour message nobody handles gets the default answer (a brush).
    HDC dc = GetDC(host);
    LRESULT brush = host.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control.m_hWnd));
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(brush)), static_cast<DWORD>(OBJ_BRUSH));
    ReleaseDC(host, dc);
    // No child to reflect to: not handled, DefWindowProcW answers.
    EXPECT_EQ(host.SendMessage(WM_COMMAND, MAKEWPARAM(1, 0), 0), 0);
    host.DestroyWindow();
    EXPECT_EQ(control.m_hWnd, nullptr);
}

struct Super : CWindowImpl<Super> {
    DECLARE_WND_SUPERCLASS(u"VireolaSuperTest", u"VireolaTestWindow")
    int mine = 0;
    BEGIN_MSG_MAP(Super)
        MESSAGE_HANDLER(WM_USER, OnUser)
    END_MSG_MAP()
    LRESULT OnUser(UINT, WPARAM, LPARAM, BOOL&) { return ++mine; }
};

struct Parent : CWindowImpl<Parent> {
    CContainedWindow inner{this, 1};
    int altHits = 0;
    BEGIN_MSG_MAP(Parent)
    ALT_MSG_MAP(1)
        MESSAGE_HANDLER(WM_USER + 5, OnInner)
    END_MSG_MAP()
    LRESULT OnInner(UINT, WPARAM, LPARAM, BOOL&) { return ++altHits; }
};

TEST_F(AtlTest, SuperclassesAndContainedWindows) {
    EnsureClass();
    Super s;
    RECT rc{0, 0, 10, 10};
    ASSERT_TRUE(s.Create(nullptr, rc, nullptr, WS_POPUP));
    TheLog().Clear();
    EXPECT_EQ(s.SendMessage(WM_USER), 1);
    s.SendMessage(WM_USER + 1);  // unhandled: reaches the original class procedure
    EXPECT_EQ(TheLog().Messages(s), std::vector<UINT>{WM_USER + 1});
    WCHAR name[32];
    GetClassNameW(s, name, 32);
    EXPECT_EQ(std::u16string(name), u"VireolaSuperTest");

    Parent p;
    p.Create(nullptr, rc, nullptr, WS_POPUP);
    HWND child = MakeWindow(WS_CHILD, 0, 0, 5, 5, p);
    ASSERT_TRUE(p.inner.SubclassWindow(child));
    TheLog().Clear();
    EXPECT_EQ(SendMessageW(child, WM_USER + 5, 0, 0), 1);  // alternate map 1 of the parent object
    EXPECT_EQ(p.altHits, 1);
    SendMessageW(child, WM_USER + 6, 0, 0);
    EXPECT_EQ(TheLog().Messages(child), std::vector<UINT>{WM_USER + 6});  // only what map 1 left
    EXPECT_EQ(SendMessageW(p, WM_USER + 5, 0, 0), 0);  // map 0 does not see it
    p.DestroyWindow();
    EXPECT_EQ(p.inner.m_hWnd, nullptr);
}

struct Cracked : CWindowImpl<Cracked> {
    std::vector<std::string> log;
    BEGIN_MSG_MAP_EX(Cracked)
        MSG_WM_SIZE(OnSize)
        MSG_WM_LBUTTONDOWN(OnLButtonDown)
        MESSAGE_HANDLER(WM_USER, OnOuter)
        MESSAGE_HANDLER(WM_USER + 1, OnInner)
    END_MSG_MAP()
    void OnSize(UINT type, SIZE s) { log.push_back("size " + std::to_string(type) + " " + std::to_string(s.cx)); }
    void OnLButtonDown(UINT flags, POINT pt) {
        log.push_back("down " + std::to_string(flags) + " " + std::to_string(pt.x) + "," + std::to_string(pt.y));
        SetMsgHandled(FALSE);
    }
    LRESULT OnOuter(UINT, WPARAM, LPARAM, BOOL&) {
        SetMsgHandled(TRUE);
        SendMessage(WM_USER + 1);  // nested dispatch clears the flag inside...
        log.push_back(IsMsgHandled() ? "outer kept" : "outer lost");  // ...and restores it after
        return 1;
    }
    LRESULT OnInner(UINT, WPARAM, LPARAM, BOOL&) {
        SetMsgHandled(FALSE);
        return 0;
    }
};

TEST_F(AtlTest, CrackersAndNestedHandledFlag) {
    Cracked c;
    RECT rc{0, 0, 30, 20};
    c.Create(nullptr, rc, nullptr, WS_POPUP);
    c.log.clear();
    c.MoveWindow(0, 0, 40, 20);
    c.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, 4));
    c.SendMessage(WM_USER);
    EXPECT_EQ(c.log, (std::vector<std::string>{"size 0 40", "down 1 -3,4", "outer kept"}));
    c.DestroyWindow();
}

struct Retarget : CMessageFilter {
    HWND from, to;
    int seen = 0;
    BOOL PreTranslateMessage(MSG* m) override {
        if (m->message == WM_KEYDOWN && m->hwnd == from) {
            m->hwnd = to;  // passes on, now for another window
            ++seen;
        }
        return FALSE;
    }
};

struct Eater : CMessageFilter {
    CMessageLoop* loop;
    BOOL PreTranslateMessage(MSG* m) override {
        if (m->message != WM_APP) return FALSE;
        loop->RemoveMessageFilter(this);  // removing itself mid-loop is allowed
        return TRUE;
    }
};

struct Idle : CIdleHandler {
    std::function<void()> first;
    int n = 0;
    BOOL OnIdle() override {
        if (n++ == 0) first();
        return FALSE;
    }
};

TEST_F(AtlTest, MessageLoopFiltersIdleAndQuit) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    HWND b = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    CAppModule module;
    module.Init(nullptr, nullptr);
    CMessageLoop loop;
    ASSERT_TRUE(module.AddMessageLoop(&loop));
    EXPECT_FALSE(module.AddMessageLoop(&loop));
    EXPECT_EQ(module.GetMessageLoop(), &loop);
    Retarget retarget;
    retarget.from = a;
    retarget.to = b;
    Eater eater;
    eater.loop = &loop;
    loop.AddMessageFilter(&retarget);
    loop.AddMessageFilter(&eater);
    SetFocus(a);
    Pump();
    TheLog().Watch({WM_KEYDOWN, WM_APP});
    // The loop goes idle first, with an empty queue; the idle handler feeds it.
    Idle idle;
    idle.first = [a] {
        vireola::ui::test::Key('Q', true);
        PostMessageW(a, WM_APP, 0, 0);
        PostMessageW(a, WM_APP, 0, 0);
        PostQuitMessage(4);
    };
    loop.AddIdleHandler(&idle);
    EXPECT_EQ(loop.Run(), 4);
    std::vector<std::pair<HWND, UINT>> got;
    for (auto& e : TheLog().entries) got.emplace_back(e.hwnd, e.msg);
    // The key went to b; the first WM_APP was eaten by the filter, which then left.
    EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{b, WM_KEYDOWN}, {a, WM_APP}}));
    EXPECT_EQ(retarget.seen, 1);
    EXPECT_EQ(idle.n, 1);
    uit::Key('Q', false);
    std::thread other([&] { EXPECT_EQ(module.GetMessageLoop(), nullptr); });
    other.join();
    module.RemoveMessageLoop();
    module.Term();
}

// The painting path end to end: a top-level window with a child, each painting in WM_PAINT through a
// memory DC, read back as pixels.
struct Painter : CWindowImpl<Painter> {
    COLORREF color;
    int paints = 0;
    explicit Painter(COLORREF c) : color(c) {}
    BEGIN_MSG_MAP(Painter)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnErase)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
    END_MSG_MAP()
    LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
        ++paints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(&ps);
        RECT rc;
        GetClientRect(&rc);
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP bmp = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
        HGDIOBJ old = SelectObject(mem, bmp);
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(mem, &rc, brush);
        RECT mark{0, 0, 1, 1};
        FillRect(mem, &mark, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        DeleteObject(brush);
        DeleteObject(bmp);
        DeleteDC(mem);
        EndPaint(&ps);
        return 0;
    }
};

TEST_F(AtlTest, TopLevelWithChildPaintsThroughMemoryDc) {
    Painter top(RGB(0, 0, 255)), child(RGB(0, 255, 0));
    RECT trc{100, 100, 180, 160};
    RECT crc{20, 10, 50, 30};
    ASSERT_TRUE(top.Create(nullptr, trc, u"top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
    ASSERT_TRUE(child.Create(top, crc, nullptr, WS_CHILD | WS_VISIBLE));
    Pump();
    EXPECT_EQ(top.paints, 1);
    EXPECT_EQ(child.paints, 1);
    int w, h;
    auto px = uit::ClientPixels(top, &w, &h);
    ASSERT_EQ(w, 80);
    ASSERT_EQ(h, 60);
    auto at = [&](int x, int y) { return px[y * w + x]; };
    EXPECT_EQ(at(0, 0), 0xFF000000u);   // the parent's mark
    EXPECT_EQ(at(5, 5), 0xFF0000FFu);   // parent blue
    EXPECT_EQ(at(20, 10), 0xFF000000u); // the child's mark at its origin
    EXPECT_EQ(at(21, 10), 0xFF00FF00u); // child green
    EXPECT_EQ(at(49, 29), 0xFF00FF00u);
    EXPECT_EQ(at(50, 30), 0xFF0000FFu);
    // Repainting only the parent leaves the child's pixels alone (WS_CLIPCHILDREN).
    top.Invalidate(FALSE);
    Pump();
    EXPECT_EQ(top.paints, 2);
    EXPECT_EQ(child.paints, 1);
    EXPECT_EQ(uit::ClientPixel(top, 30, 20), 0xFF00FF00u);
    // Moving the child repaints where it was and where it is.
    child.MoveWindow(0, 40, 30, 20);
    Pump();
    EXPECT_EQ(uit::ClientPixel(top, 30, 20), 0xFF0000FFu);
    EXPECT_EQ(uit::ClientPixel(top, 10, 50), 0xFF00FF00u);
    auto screen = uit::ComposeScreen(&w, &h);
    EXPECT_EQ(screen[(100 + 50) * w + 100 + 10], 0xFF00FF00u);
    top.DestroyWindow();
}

}  // namespace
