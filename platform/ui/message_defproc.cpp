// DefWindowProcW: what a window does with the messages its procedure leaves alone.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/drawing_side.h"
#include "platform/ui/message_internal.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"

using namespace vireola::ui;

// ---- DefWindowProcW ----

static HWND ParentOf(HWND hwnd) {
    Guard g(Mutex());
    // Only WS_CHILD windows give up their parent. For other windows and unknown handles the result
    // is null, which is where messages that DefWindowProcW passes upward stop climbing.
    Window* w = FindWindowLocked(hwnd);
    return w && (w->style & WS_CHILD) ? w->parent : nullptr;
}

// The modal loop behind a caption drag (edge 0) or a border drag (edge WMSZ_xxx): follows the mouse
// until the left button comes up, Escape puts the window back. Nothing happens when the button is not
// down, so a late request cannot wait for a release that already happened.
static void MoveSizeLoop(HWND hwnd, int edge, LPARAM screenPoint) {
    // GetKeyState sets the high bit while a key is down, making the SHORT negative, so zero or
    // more means released.
    if (GetKeyState(VK_LBUTTON) >= 0 || !IsWindow(hwnd))
        return;
    RECT start;
    GetWindowRect(hwnd, &start);
    // GetWindowRect answers in screen coordinates, but SetWindowPos places a child in its parent's
    // client coordinates. The RECT is converted as two points.
    HWND parent = ParentOf(hwnd);
    if (parent)
        MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&start), 2);
    // The drag starts where the button went down (the request's point), not where the cursor is now.
    DWORD pos = screenPoint ? static_cast<DWORD>(screenPoint) : GetMessagePos();
    // The SHORT casts keep the sign for monitors left of or above the primary one: 0xFFF6 becomes
    // -10, not 65526.
    POINT origin{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
    // System minimums are the defaults, and the window may change them through WM_GETMINMAXINFO. A
    // plain move keeps its size, so it does not ask.
    MINMAXINFO mmi{};
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    mmi.ptMaxTrackSize = {32767, 32767};
    if (edge)
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // Capture brings mouse moves here even when the cursor leaves the window. It also keeps the
    // loop alive: once another window takes it, the drag ends.
    SetCapture(hwnd);
    MSG m;
    bool done = false;
    while (!done && GetCapture() == hwnd && GetMessageW(&m, nullptr, 0, 0)) {
        // Every pass starts from the original rectangle and applies the whole distance from
        // origin, so clamping never adds up. With width 300 and minimum 120, a right edge dragged
        // by -250 stops at 120, and coming back to -100 gives 200 at once.
        RECT rc = start;
        bool apply = false;
        if (m.message == WM_MOUSEMOVE && m.hwnd == hwnd) {
            int dx = m.pt.x - origin.x, dy = m.pt.y - origin.y;
            if (!edge) {
                OffsetRect(&rc, dx, dy);
                // The handler gets a pointer to rc and may alter it; whatever it leaves there is
                // what SetWindowPos applies.
                SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&rc));
            } else {
                bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
                bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
                bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
                bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
                // The dragged edge is held against the opposite one, which stays put. With left
                // 100, right 400, minimum 120 and dx 250, left becomes min(350, 280) = 280.
                // Corners set two flags and so adjust both axes.
                if (left)
                    rc.left = std::min(rc.left + dx, rc.right - mmi.ptMinTrackSize.x);
                if (right)
                    rc.right = std::max(rc.right + dx, rc.left + mmi.ptMinTrackSize.x);
                if (top)
                    rc.top = std::min(rc.top + dy, rc.bottom - mmi.ptMinTrackSize.y);
                if (bottom)
                    rc.bottom = std::max(rc.bottom + dy, rc.top + mmi.ptMinTrackSize.y);
                SendMessageW(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&rc));
            }
            apply = true;
        } else if (m.message == WM_LBUTTONUP) {
            done = true;
        } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            apply = done = true;  // back where it started
        } else if (m.message != WM_MOUSEMOVE) {
            // Other messages still go out, so painting and timers carry on during the drag. Mouse
            // moves for other windows are dropped.
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        // A handler called during this pass may have destroyed the window. For a move, SWP_NOSIZE
        // keeps the size whatever WM_MOVING did to rc.
        if (apply && IsWindow(hwnd)) {
            SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | (edge ? 0 : SWP_NOSIZE));
        }
    }
    if (m.message == WM_QUIT)
        PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop still needs to see it
    if (GetCapture() == hwnd)
        ReleaseCapture();
    if (IsWindow(hwnd))
        SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// A window's text, shown as its native title; FALSE for a wrong window.
static BOOL SetTextOf(HWND hwnd, std::u16string_view text) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    w->text = text;
    if (w->native)
        CurrentBackend().SetNativeTitle(w->native, w->text);
    return TRUE;
}

// Many cases answer by sending hwnd a further message instead of acting directly: a caption press
// becomes WM_SYSCOMMAND, and SC_CLOSE becomes WM_CLOSE, which destroys the window. The window's
// own procedure can thus step in at each stage. Messages not listed return 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // lpszName can hold a small integer instead of a pointer, and reading that as a string
            // would crash.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
                SetTextOf(hwnd, cs->lpszName);
            return TRUE;
        }
        case WM_SETTEXT: {
            auto* text = reinterpret_cast<LPCWSTR>(lParam);
            return SetTextOf(hwnd, text ? text : u"");
        }
        case WM_GETTEXT: {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            auto* buf = reinterpret_cast<LPWSTR>(lParam);
            if (!w || !buf || wParam == 0)
                return 0;
            // wParam counts the terminator too, and zero was refused above because wParam - 1
            // would wrap. "Hello" with wParam 4 copies "Hel" plus the terminator and returns 3.
            size_t n = std::min<size_t>(wParam - 1, w->text.size());
            std::copy_n(w->text.data(), n, buf);
            buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        case WM_NCHITTEST: {
            RECT rc;
            if (!GetWindowRect(hwnd, &rc))
                return HTNOWHERE;
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // The whole window rectangle counts as client area, so a window wanting caption or
            // border drags must answer WM_NCHITTEST itself.
            return PtInRect(&rc, pt) ? HTCLIENT : HTNOWHERE;
        }
        case WM_PAINT:
        case WM_ERASEBKGND:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
            // Drawing is an optional hook that takes over all these messages. Without it WM_PAINT
            // must still validate, or the window would keep being asked to paint.
            if (auto draw = TheDrawingSide().defaultDrawing)
                return draw(hwnd, msg, wParam, lParam);
            // Nothing draws: the area counts as painted all the same.
            if (msg == WM_PAINT)
                ValidateRect(hwnd, nullptr);
            return 0;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SETICON:
        case WM_GETICON: {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            if (!w || wParam > ICON_BIG)
                return 0;
            // Read before the overwrite, so WM_SETICON hands back the previous icon. It is not
            // destroyed here.
            HICON old = w->icons[wParam];
            if (msg == WM_SETICON) {
                w->icons[wParam] = reinterpret_cast<HICON>(lParam);
                if (auto pixelsOf = TheDrawingSide().iconPixelsOf; w->native && pixelsOf) {
                    // The backend takes both sizes together, so the unchanged one is fetched again
                    // too.
                    IconPixels small, big;
                    pixelsOf(w->icons[ICON_SMALL], &small);
                    pixelsOf(w->icons[ICON_BIG], &big);
                    CurrentBackend().SetNativeIcon(w->native, small, big);
                }
            }
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!wp)
                return 0;
            if (!(wp->flags & SWP_NOCLIENTMOVE)) {
                POINT o;
                {
                    // The lock covers only the reading of the position and is released before
                    // WM_MOVE runs the window's code.
                    Guard g(Mutex());
                    Window* w = FindWindowLocked(hwnd);
                    if (!w)
                        return 0;
                    o = {w->rect.left + w->client.left, w->rect.top + w->client.top};
                }
                SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
            }
            if (!(wp->flags & SWP_NOCLIENTSIZE)) {
                RECT rc;
                GetClientRect(hwnd, &rc);
                // A client rectangle starts at 0,0, so right and bottom serve as width and height
                // below.
                WPARAM type = IsZoomed(hwnd)   ? SIZE_MAXIMIZED
                              : IsIconic(hwnd) ? SIZE_MINIMIZED
                                               : SIZE_RESTORED;
                SendMessageW(hwnd, WM_SIZE, type, MAKELPARAM(rc.right, rc.bottom));
            }
            return 0;
        }
        case WM_SETCURSOR: {
            // Parents are asked first, so an outer window can override the cursor by returning
            // nonzero.
            if (HWND parent = ParentOf(hwnd)) {
                if (SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
                    return TRUE;
            }
            if (LOWORD(lParam) == HTCLIENT) {
                HCURSOR c = reinterpret_cast<HCURSOR>(GetClassLongPtrW(hwnd, GCLP_HCURSOR));
                if (c) {
                    SetCursor(c);
                    return TRUE;
                }
            }
            return FALSE;
        }
        case WM_MOUSEACTIVATE:
            if (HWND parent = ParentOf(hwnd)) {
                if (LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam))
                    return r;
            }
            return MA_ACTIVATE;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd))
                SetFocus(hwnd);
            return 0;
        case WM_NCACTIVATE:
            return TRUE;
        case WM_MOUSEWHEEL:
        case WM_CONTEXTMENU:
            if (HWND parent = ParentOf(hwnd))
                return SendMessageW(parent, msg, wParam, lParam);
            return 0;
        case WM_SYSKEYDOWN:
            // Bit 29 says Alt is held. The close is posted to the root window, since focus may be
            // in a child, and runs after this key message is finished.
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                HWND root = GetAncestor(hwnd, GA_ROOT);
                PostMessageW(root, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits carry a hit code or an edge: SC_MOVE + HTCAPTION is 0xF012, which
            // masks back to 0xF010.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
                case SC_MOVE:
                case SC_SIZE:
                    MoveSizeLoop(hwnd, (wParam & 0xFFF0) == SC_SIZE ? static_cast<int>(wParam & 0xF) : 0,
                                 lParam);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION) {
                SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lParam);
            } else if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT) {
                // HTLEFT to HTBOTTOMRIGHT (10 to 17) run in the same order as the WMSZ values (1
                // to 8), so HTBOTTOMRIGHT gives 17 - 10 + 1 = 8, WMSZ_BOTTOMRIGHT. lParam passes
                // on the press point where the drag starts.
                SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE + (wParam - HTLEFT + WMSZ_LEFT), lParam);
            }
            return 0;
        case WM_NCLBUTTONDBLCLK:
            if (wParam == HTCAPTION && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX)) {
                SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
            }
            return 0;
        default:
            return 0;
    }
}
