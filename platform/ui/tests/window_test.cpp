/*
 * Checks a window layer against the behaviour of the Windows API: message order, handles,
 * coordinates, styles, z-order, scroll ranges, rectangles and presents to the display. The message
 * tests share one global log: they create windows, narrow or clear the log, make the call under
 * test and compare what was recorded. Per-window hooks in that log let a test answer a message
 * itself, so hooks that refer to locals have to be cleared before the test ends. The exposure test
 * also swaps the installed backend for a recording one, and has to put the headless one back for
 * whatever runs next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/tests/ui_test_support.h"
#include "platform/ui/ui_internal.h"

using namespace uitest;

namespace {

class WindowTest : public UiTest {};

TEST_F(WindowTest, CreationSendsMessagesInWindowsOrder) {
    HWND parent = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    // WM_GETMINMAXINFO is watched though the child's expected list lacks it: a plain child that
    // received one would fail the comparison.
    TheLog().Watch({WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                    WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_PARENTNOTIFY});
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 5, 6, 30, 40, parent);
    ASSERT_TRUE(child);
    // WM_SIZE carries the client size, WM_MOVE the client origin in the parent.
    EXPECT_EQ(TheLog().Sequence(child),
              (std::vector<Msg>{Sent(WM_NCCREATE), Sent(WM_NCCALCSIZE, FALSE), Sent(WM_CREATE),
                                Sent(WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 40)),
                                Sent(WM_MOVE, 0, MAKELPARAM(5, 6)), Sent(WM_SHOWWINDOW, TRUE, 0),
                                Sent(WM_WINDOWPOSCHANGING), Sent(WM_WINDOWPOSCHANGED)}));
    EXPECT_EQ(TheLog().Sequence(parent), std::vector<Msg>{Sent(WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, 0),
                                                               reinterpret_cast<LPARAM>(child))});

    TheLog().Clear();
    // A window with a sizing frame is asked for its size limits before anything else, even before
    // WM_NCCREATE.
    HWND framed = MakeWindow(WS_OVERLAPPEDWINDOW, 0, 0, 200, 100);
    EXPECT_EQ(TheLog().Messages(framed).front(), static_cast<UINT>(WM_GETMINMAXINFO));
}

// Refuses creation at the stage picked by the last argument of CreateWindowExW: 1 returns FALSE
// from WM_NCCREATE, 2 returns -1 from WM_CREATE. It writes to the log itself, because the class
// registers it directly as its window procedure.
LRESULT FailingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    TheLog().entries.push_back({h, m, w, l, false});
    if (m == WM_NCCREATE && GetPropW(h, u"x") == nullptr) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
        if (cs->lpCreateParams == reinterpret_cast<void*>(1))
            return FALSE;
    }
    if (m == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
        if (cs->lpCreateParams == reinterpret_cast<void*>(2))
            return -1;
    }
    return DefWindowProcW(h, m, w, l);
}

TEST_F(WindowTest, FailedCreationReturnsNullAndCleansUp) {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = FailingProc;
    wc.lpszClassName = u"FailingClass";
    RegisterClassExW(&wc);
    // The tail is the end of the expected message list. A window refused at WM_NCCREATE gets
    // WM_NCDESTROY alone, while one refused at WM_CREATE gets WM_DESTROY first.
    struct Case {
        intptr_t param;
        std::vector<UINT> tail;
    } cases[] = {{1, {WM_NCCREATE, WM_NCDESTROY}}, {2, {WM_CREATE, WM_DESTROY, WM_NCDESTROY}}};
    for (auto& c : cases) {
        TheLog().Clear();
        HWND h = CreateWindowExW(0, u"FailingClass", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, reinterpret_cast<void*>(c.param));
        EXPECT_EQ(h, nullptr);
        auto msgs = TheLog().Messages();
        // Without this check the iterator arithmetic below could step back past the start of a
        // short log.
        ASSERT_GE(msgs.size(), c.tail.size());
        // Only the last messages are compared, so what comes before the refusal may change without
        // breaking the test.
        EXPECT_EQ(std::vector<UINT>(msgs.end() - c.tail.size(), msgs.end()), c.tail) << c.param;
        // The creation call returned null, so the handle of the failed window can only be had from
        // the log.
        EXPECT_FALSE(IsWindow(TheLog().entries.front().hwnd));
    }
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(MakeWindow(WS_CHILD, 0, 0, 1, 1, nullptr), nullptr);  // a child needs a parent
}

TEST_F(WindowTest, DestroyGoesParentFirstThenChildrenFinishFirst) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, a);
    HWND c = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, b);
    // Owned by a but not its child, so it is outside the a, b, c chain and is destroyed on its own
    // terms.
    HWND owned = MakeWindow(WS_POPUP, 0, 0, 10, 10, a);
    TheLog().Watch({WM_DESTROY, WM_NCDESTROY});
    ASSERT_TRUE(DestroyWindow(a));
    std::vector<std::pair<HWND, UINT>> got;
    for (auto& e : TheLog().entries)
        got.emplace_back(e.hwnd, e.msg);
    // The owned window is finished completely before its owner hears anything. WM_DESTROY then
    // runs down the tree (a, b, c) and WM_NCDESTROY comes back up (c, b, a), so a parent still
    // exists while its children finish.
    std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {a, WM_DESTROY},   {b, WM_DESTROY},
        {c, WM_DESTROY},     {c, WM_NCDESTROY},     {b, WM_NCDESTROY}, {a, WM_NCDESTROY}};
    EXPECT_EQ(got, expected);
}

TEST_F(WindowTest, StaleHandleIsSafeEverywhere) {
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    ASSERT_TRUE(DestroyWindow(h));
    RECT rc;
    POINT pt{1, 1};
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_FALSE(GetWindowRect(h, &rc));
    EXPECT_FALSE(ClientToScreen(h, &pt));
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
    // Zero is also what a first successful call returns, so this line shows only that the stale
    // handle is tolerated.
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 5), 0);
    EXPECT_FALSE(InvalidateRect(h, nullptr, TRUE));
    EXPECT_EQ(GetDC(h), nullptr);
    EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
    EXPECT_EQ(SetFocus(h), nullptr);
    // A new window never gets the old handle.
    EXPECT_NE(MakeWindow(WS_POPUP, 0, 0, 10, 10), h);
}

TEST_F(WindowTest, CoordinatesMapThroughParents) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 100, 200, 300, 300);
    HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, 10, 20, 100, 100, top);
    HWND inner = MakeWindow(WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, child);
    RECT rc;
    ASSERT_TRUE(GetWindowRect(inner, &rc));
    // The origins add up along the parents: 100 + 10 + 5 = 115 across and 200 + 20 + 5 = 225 down;
    // the width of 20 puts the right edge at 135.
    EXPECT_EQ(rc.left, 115);
    EXPECT_EQ(rc.top, 225);
    EXPECT_EQ(rc.right, 135);
    GetClientRect(inner, &rc);
    EXPECT_EQ(rc.right, 20);
    POINT pt{1, 2};
    ClientToScreen(inner, &pt);
    EXPECT_EQ(pt.x, 116);
    EXPECT_EQ(pt.y, 227);
    // The point is still the screen position (116, 227) from the call above. The child's origin is
    // at (110, 220), which leaves 6 across.
    ScreenToClient(child, &pt);
    EXPECT_EQ(pt.x, 6);
    POINT pts[1] = {{0, 0}};
    int r = MapWindowPoints(inner, top, pts, 1);
    EXPECT_EQ(pts[0].x, 15);
    EXPECT_EQ(pts[0].y, 25);
    // The low word of the result is the horizontal shift. It is a signed 16-bit value, hence the
    // cast to short before comparing.
    EXPECT_EQ(static_cast<short>(LOWORD(r)), 15);

    EXPECT_EQ(WindowFromPoint({120, 230}), inner);
    // One pixel inside the child's corner at (110, 220), but short of the inner window, which
    // starts at (115, 225).
    EXPECT_EQ(WindowFromPoint({111, 221}), child);
    EXPECT_EQ(WindowFromPoint({390, 490}), top);
    EXPECT_EQ(WindowFromPoint({50, 50}), nullptr);
    EnableWindow(inner, FALSE);
    EXPECT_EQ(WindowFromPoint({120, 230}), child);  // disabled windows give way to their parent
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint({120, 230}), top);
    // The point is in the client coordinates of the top window, and the child was hidden just
    // above: CWP_ALL still finds it, while CWP_SKIPINVISIBLE falls through to the parent.
    EXPECT_EQ(ChildWindowFromPointEx(top, {20, 30}, CWP_ALL), child);
    EXPECT_EQ(ChildWindowFromPointEx(top, {20, 30}, CWP_SKIPINVISIBLE), top);
    EXPECT_EQ(ChildWindowFromPoint(top, {-1, 0}), nullptr);
}

TEST_F(WindowTest, WindowLongsStylesAndSubclassing) {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = u"ExtraBytes";
    wc.cbWndExtra = 16;
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, u"extrabytes", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);  // class names ignore case
    ASSERT_TRUE(h);
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
    // WS_POPUP is the top bit of a 32-bit value, so both sides are cut to DWORD to keep sign
    // extension out of the comparison.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)), static_cast<DWORD>(WS_POPUP));
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 42), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 42);
    // An eight-byte value at offset 8 ends exactly at the 16 extra bytes; at offset 9 it would
    // need 17.
    EXPECT_EQ(SetWindowLongPtrW(h, 8, -7), 0);
    EXPECT_EQ(GetWindowLongPtrW(h, 8), -7);
    EXPECT_EQ(GetWindowLongPtrW(h, 9), 0);  // past the extra bytes

    // Static because the lambda below has to convert to a plain function pointer and so cannot
    // capture locals.
    static WNDPROC super;
    static int seen;
    // Statics outlive the test body, so a repeated run in the same process would otherwise start
    // from the old count.
    seen = 0;
    super = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWLP_WNDPROC));
    EXPECT_EQ(super, &LoggingProc);
    SetWindowLongPtrW(h, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM a, LPARAM b) -> LRESULT {
                          if (m == WM_USER)
                              return ++seen + CallWindowProcW(super, w, m, a, b);
                          return CallWindowProcW(super, w, m, a, b);
                      }));
    TheLog().Clear();
    // The result is 1 from the counter plus 0 from the procedure underneath. The log check that
    // follows shows that the old procedure was really called.
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 1);
    EXPECT_EQ(TheLog().Messages(h), std::vector<UINT>{WM_USER});
}

TEST_F(WindowTest, TextPropertiesAndRelations) {
    HWND top = MakeWindow(WS_POPUP, 0, 0, 100, 100);
    HWND first = MakeWindow(WS_CHILD, 0, 0, 10, 10, top, 0, 7);
    HWND second = MakeWindow(WS_CHILD, 0, 0, 10, 10, top, 0, 8);
    HWND owned = MakeWindow(WS_POPUP, 0, 0, 10, 10, first);

    WCHAR buf[4];
    EXPECT_EQ(GetWindowTextW(top, buf, 4), 1);
    SetWindowTextW(top, u"hello");
    EXPECT_EQ(GetWindowTextLengthW(top), 5);
    // A buffer of 4 holds three characters and the terminator, so "hello" is cut to "hel" and the
    // count leaves the terminator out.
    EXPECT_EQ(GetWindowTextW(top, buf, 4), 3);
    EXPECT_EQ(std::u16string(buf), u"hel");

    EXPECT_TRUE(SetPropW(top, u"PROP_SkinSB", reinterpret_cast<HANDLE>(5)));
    // A property may be named by an atom packed into the pointer instead of a string; the two
    // kinds of name must not get in each other's way.
    EXPECT_TRUE(SetPropW(top, MAKEINTRESOURCEW(0xC001), reinterpret_cast<HANDLE>(6)));
    EXPECT_EQ(GetPropW(top, u"PROP_SkinSB"), reinterpret_cast<HANDLE>(5));
    EXPECT_EQ(RemovePropW(top, MAKEINTRESOURCEW(0xC001)), reinterpret_cast<HANDLE>(6));
    EXPECT_EQ(GetPropW(top, MAKEINTRESOURCEW(0xC001)), nullptr);

    EXPECT_EQ(GetParent(first), top);
    EXPECT_EQ(GetParent(owned), top);  // the owner of a top-level window is the root it named
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
    EXPECT_EQ(GetWindow(top, GW_CHILD), first);  // creation order is z-order for children
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetAncestor(second, GA_ROOT), top);
    EXPECT_EQ(GetDlgItem(top, 8), second);
    EXPECT_EQ(GetDlgCtrlID(first), 7);
    int count = 0;
    // The callback counts through its LPARAM and returns true to go on; the limit of 100 only
    // stops a runaway enumeration. Two is the count of real children, without the owned popup.
    EnumChildWindows(
        top, [](HWND, LPARAM p) -> BOOL { return ++*reinterpret_cast<int*>(p) < 100; },
        reinterpret_cast<LPARAM>(&count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(IsChild(top, second));
    EXPECT_FALSE(IsChild(top, owned));
}

TEST_F(WindowTest, SetWindowPosSendsOnlyWhatChanged) {
    HWND h = MakeWindow(WS_POPUP, 10, 10, 100, 100);
    TheLog().Watch({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCCALCSIZE, WM_MOVE, WM_SIZE});
    // SWP_NOSIZE makes the zero width and height ignored, so neither WM_NCCALCSIZE nor WM_SIZE may
    // appear.
    SetWindowPos(h, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(TheLog().Sequence(),
              (std::vector<Msg>{Sent(WM_WINDOWPOSCHANGING, 0), Sent(WM_WINDOWPOSCHANGED, 0),
                                Sent(WM_MOVE, 0, MAKELPARAM(20, 30))}));
    TheLog().Clear();
    // The position is the one the window already has and only the size differs, so WM_MOVE must be
    // missing this time.
    MoveWindow(h, 20, 30, 50, 60, TRUE);
    EXPECT_EQ(TheLog().Sequence(), (std::vector<Msg>{Sent(WM_WINDOWPOSCHANGING, 0), Sent(WM_NCCALCSIZE, TRUE),
                                                     Sent(WM_WINDOWPOSCHANGED, 0),
                                                     Sent(WM_SIZE, SIZE_RESTORED, MAKELPARAM(50, 60))}));
    // A WM_WINDOWPOSCHANGING handler may change the outcome.
    TheLog().hooks[h] = [](UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m == WM_WINDOWPOSCHANGING)
            reinterpret_cast<WINDOWPOS*>(l)->cx = 77;
        return false;
    };
    MoveWindow(h, 0, 0, 10, 10, TRUE);
    RECT rc;
    GetWindowRect(h, &rc);
    // The width comes from the handler, not from the 10 that was asked for; the height it left
    // alone stays 10.
    EXPECT_EQ(rc.right - rc.left, 77);
    EXPECT_EQ(rc.bottom - rc.top, 10);
}

TEST_F(WindowTest, ShowMaximiseAndRestore) {
    HWND h = MakeWindow(WS_POPUP | WS_MAXIMIZEBOX, 10, 10, 100, 100);
    // A frameless window maximises over the work area plus its own margin, as it asks.
    TheLog().hooks[h] = [](UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
            mmi->ptMaxPosition = {-3, -3};
            // Added to rather than set: the structure arrives already filled with the default
            // maximised size.
            mmi->ptMaxSize.x += 6;
            mmi->ptMaxSize.y += 6;
        }
        return false;
    };
    // ShowWindow returns whether the window was visible before the call, not whether it worked:
    // false here, true at the hide further down.
    EXPECT_FALSE(ShowWindow(h, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(GetActiveWindow(), nullptr);  // shown without activation
    TheLog().Watch({WM_SIZE});
    ShowWindow(h, SW_MAXIMIZE);
    RECT rc;
    GetWindowRect(h, &rc);
    EXPECT_EQ(rc.left, -3);
    // The work area is 1040 high; with the 6 added by the hook the window is 1046 high, and from
    // -3 it ends at 1043.
    EXPECT_EQ(rc.bottom, 1043);
    EXPECT_TRUE(IsZoomed(h));
    ASSERT_EQ(TheLog().entries.size(), 1u);
    EXPECT_EQ(TheLog().entries[0].wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
    ShowWindow(h, SW_RESTORE);
    GetWindowRect(h, &rc);
    // Restoring brings back the rectangle from before maximising, 10 to 110 across.
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.right, 110);
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(h));
    TheLog().hooks.clear();
}

TEST_F(WindowTest, OwnedWindowsStayAboveTheirOwner) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND owned = MakeWindow(WS_POPUP | WS_VISIBLE, 10, 10, 20, 20, owner);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // The point lies inside all three windows, and the one created last is on top.
    EXPECT_EQ(WindowFromPoint({15, 15}), other);
    // Activating the owner must lift it above the other window and take the owned one along. The
    // two checks tell these apart: (15, 15) is inside the owned window, (50, 50) only in its
    // owner.
    SetActiveWindow(owner);
    EXPECT_EQ(WindowFromPoint({15, 15}), owned);
    EXPECT_EQ(WindowFromPoint({50, 50}), owner);
}

TEST_F(WindowTest, ScreenMonitorsAndMetrics) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.bottom, 1040);
    EXPECT_EQ(MonitorFromPoint({5000, 5}, MONITOR_DEFAULTTONULL), nullptr);
    HMONITOR m = MonitorFromPoint({5000, 5}, MONITOR_DEFAULTTONEAREST);
    ASSERT_NE(m, nullptr);
    // The window's corner is off the screen and only its lower right quarter overlaps, which is
    // enough to belong to the monitor.
    HWND h = MakeWindow(WS_POPUP, -50, -50, 100, 100);
    EXPECT_EQ(MonitorFromWindow(h, MONITOR_DEFAULTTONULL), m);
    MONITORINFO mi{sizeof mi};
    ASSERT_TRUE(GetMonitorInfoW(m, &mi));
    EXPECT_EQ(mi.rcMonitor.right, 1920);
    EXPECT_EQ(mi.rcWork.bottom, 1040);
    EXPECT_EQ(mi.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
}

// Takes references so that a braced rectangle can be passed directly; EqualRect needs addresses.
bool Same(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b);
}

TEST_F(WindowTest, ScrollValuesAreClampedLikeWindows) {
    HWND h = MakeWindow(WS_POPUP, 0, 0, 10, 10);
    // The values after the mask are minimum 0, maximum 99, page 10 and position 500. The position
    // is clamped to 99 - (10 - 1) = 90.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 500, 0};
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, &si, TRUE), 90);  // the last page starts at max - (page - 1)
    si.nPage = 1000;
    // Only the page is sent, so the range stays 0 to 99. The page is cut to its 100 steps, and the
    // position has to follow from 90 to 99 - (100 - 1) = 0.
    si.fMask = SIF_PAGE;
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    SCROLLINFO got{sizeof got, SIF_ALL};
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &got));
    EXPECT_EQ(got.nPage, 100u);  // never more than the range
    EXPECT_EQ(got.nPos, 0);
    EXPECT_EQ(SetScrollPos(h, SB_HORZ, -5, TRUE), 0);
    EXPECT_EQ(GetScrollPos(h, SB_HORZ), 0);
    int lo, hi;
    // A reversed range does not fail: the maximum is raised to the minimum, giving 5 to 5.
    SetScrollRange(h, SB_HORZ, 5, 3, FALSE);
    ASSERT_TRUE(GetScrollRange(h, SB_HORZ, &lo, &hi));
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 5);
    EXPECT_FALSE(GetScrollInfo(h, SB_CTL, &got));
    ShowScrollBar(h, SB_VERT, TRUE);
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_STYLE) & WS_VSCROLL);
}

TEST(RectTest, HelpersFollowWindowsRules) {
    RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, out;
    EXPECT_TRUE(IntersectRect(&out, &a, &b));
    EXPECT_TRUE(Same(out, {5, 5, 10, 10}));
    RECT far{30, 30, 40, 40};
    EXPECT_FALSE(IntersectRect(&out, &a, &far));
    // A failed intersection still writes its output, so the earlier result must not be left in it.
    EXPECT_TRUE(IsRectEmpty(&out));
    RECT empty{3, 3, 3, 9};
    EXPECT_TRUE(UnionRect(&out, &a, &empty));
    EXPECT_TRUE(EqualRect(&out, &a));     // empty rectangles do not grow a union
    EXPECT_FALSE(PtInRect(&a, {10, 5}));  // right and bottom edges are outside
    EXPECT_TRUE(PtInRect(&a, {0, 9}));
    RECT c = a;
    // The axes are independent: -2 pulls left and right in to 2 and 8, while 1 pushes top and
    // bottom out to -1 and 11.
    InflateRect(&c, -2, 1);
    EXPECT_TRUE(Same(c, {2, -1, 8, 11}));
    // The cut spans the full width, so what remains is still a rectangle. Only then can
    // SubtractRect take anything away.
    RECT cut{0, 0, 10, 4};
    SubtractRect(&out, &a, &cut);
    EXPECT_TRUE(Same(out, {0, 4, 10, 10}));
}

}  // namespace

namespace {

// A display that records what each present sends: the bounds of the surface's dirty area.
class PresentRecorder : public StubBackend {
public:
    // Any non-null pointer serves as the native window here, since Present ignores it.
    void* CreateNativeWindow(HWND, const RECT&, DWORD, DWORD) override { return this; }
    void Present(void*, vireola::ui::Surface& s) override {
        // The surface's lock is held from reading the dirty area until it is cleared, so nothing
        // drawn in between is lost.
        std::lock_guard<std::mutex> hold(s.lock);
        // Starts empty, and an empty rectangle does not grow a union, so the first dirty rectangle
        // is taken as it is.
        RECT bounds{};
        for (const RECT& r : s.dirty.Rects())
            UnionRect(&bounds, &bounds, &r);
        // Without this each present would report the earlier damage again, and the exact bounds
        // checked below would not hold.
        s.dirty.Clear();
        presents.push_back(bounds);
    }
    std::vector<RECT> presents;
};

// A window shown but not painted yet has nothing to show: an exposure waits for its first paint,
// which shows the exposed area with what it draws. Once drawn, an exposure shows the window's pixels,
// unless a paint is under way, which shows them when it ends.
TEST_F(WindowTest, AnExposureBeforeTheFirstPaintWaitsForIt) {
    auto owned = std::make_unique<PresentRecorder>();
    // Kept because ownership moves into InstallBackend on the next line. It must not be used once
    // another backend is installed.
    PresentRecorder* display = owned.get();
    ASSERT_TRUE(vireola::ui::InstallBackend(std::move(owned)));
    HWND top = MakeWindow(WS_POPUP, 0, 0, 100, 80);
    TheLog().hooks[top] = [top](UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_PAINT)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(top, &ps);
        RECT band{0, 0, 100, 10};  // draws a band only: the exposed area is shown all the same
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &band, red);
        DeleteObject(red);
        EndPaint(top, &ps);
        return true;
    };
    ShowWindow(top, SW_SHOWNA);
    // Drops whatever showing the window presented, so the counts below start from the exposure.
    display->presents.clear();
    vireola::ui::OnNativeExposed(top, RECT{0, 0, 100, 80});
    EXPECT_TRUE(display->presents.empty());
    Pump();
    ASSERT_EQ(display->presents.size(), 1u);
    // The paint fills only the top 10 rows, yet the present covers all 80 because the waiting
    // exposure is joined to it.
    EXPECT_TRUE(Same(display->presents[0], RECT{0, 0, 100, 80}));

    vireola::ui::OnNativeExposed(top, RECT{10, 20, 30, 40});
    // No Pump comes before this check: the present has to happen inside the exposure call itself.
    ASSERT_EQ(display->presents.size(), 2u);
    EXPECT_TRUE(Same(display->presents[1], RECT{10, 20, 30, 40}));
    // Due for a paint again, a drawn window still shows what it has at once.
    InvalidateRect(top, nullptr, FALSE);
    vireola::ui::OnNativeExposed(top, RECT{0, 0, 5, 5});
    EXPECT_EQ(display->presents.size(), 3u);
    // Runs the paint still due from the invalidation, so that it does not count towards the next
    // part.
    Pump();
    // An exposure during a paint waits for the paint's end, which shows the area with what it drew.
    display->presents.clear();
    // A value the check cannot accept, so the test also fails if the paint hook never runs.
    size_t presentsDuringPaint = 99;
    // Captures locals by reference, so it must be removed from the shared log before this test
    // returns.
    TheLog().hooks[top] = [&](UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_PAINT)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(top, &ps);
        RECT band{0, 0, 100, 10};
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &band, blue);
        DeleteObject(blue);
        vireola::ui::OnNativeExposed(top, RECT{50, 50, 60, 60});
        presentsDuringPaint = display->presents.size();
        EndPaint(top, &ps);
        return true;
    };
    RECT band{0, 0, 100, 10};
    InvalidateRect(top, &band, FALSE);
    Pump();
    EXPECT_EQ(presentsDuringPaint, 0u);
    ASSERT_EQ(display->presents.size(), 1u);
    // The union of the painted band (0, 0, 100, 10) and the area exposed during the paint (50, 50,
    // 60, 60).
    EXPECT_TRUE(Same(display->presents[0], RECT{0, 0, 100, 60}));
    // A layered window shows its blank picture (cut away whole) until it is drawn.
    HWND layered = MakeWindow(WS_POPUP, 0, 0, 40, 40, nullptr, WS_EX_LAYERED);
    ShowWindow(layered, SW_SHOWNA);
    display->presents.clear();
    vireola::ui::OnNativeExposed(layered, RECT{0, 0, 40, 40});
    // One present at once, with no paint in between, where the ordinary window above had to wait.
    EXPECT_EQ(display->presents.size(), 1u);
    TheLog().hooks.clear();
    // The windows go before the backend is replaced, since their native window is the recorder
    // itself.
    DestroyWindow(layered);
    DestroyWindow(top);
    ASSERT_TRUE(vireola::ui::InstallBackend(vireola::ui::MakeHeadlessBackend()));
}

}  // namespace
