// The built-in "tooltips_class32" class: tools (window rectangles or whole windows) whose tip shows
// after the cursor rests on them, relayed mouse messages or subclassed tool windows, tracking tips.
#include <algorithm>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/controls_internal.h"

namespace vireola::ui {
namespace {

constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT_PTR kCheckTimer = 3;
constexpr UINT kCheckMs = 100;
constexpr int kPadding = 4;
constexpr size_t kInfoText = 80;  // the text buffer size TTM_GETTOOLINFOW assumes
// The size of the first TOOLINFOW (up to lpszText), which callers may still pass.
constexpr UINT kMinToolInfo = offsetof(TOOLINFOW, lParam);

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::u16string text;
    bool callback = false;
    LPARAM lParam = 0;
};

struct Tip {
    HWND hwnd = nullptr;
    std::vector<Tool> tools;
    bool active = true;
    HFONT font = nullptr;
    int maxWidth = -1;
    UINT initial = 500;
    UINT autopop = 5000;
    UINT reshow = 100;
    int current = -1;    // the tool under the cursor
    int shown = -1;      // the tool whose tip is up
    bool spent = false;  // the current tool's tip was shown or dismissed: wait until the cursor leaves it
    bool tracking = false;
    POINT trackPos{0, 0};
    bool recentlyShown = false;
    COLORREF back = GetSysColor(COLOR_INFOBK);
    COLORREF ink = GetSysColor(COLOR_INFOTEXT);
};

// ---- Watching a tool window's messages (TTF_SUBCLASS) ----

struct Watch {
    WNDPROC original = nullptr;
    std::vector<HWND> tips;
};

std::mutex& WatchMutex() {
    static std::mutex m;
    return m;
}
std::map<HWND, Watch>& Watches() {
    static auto* w = new std::map<HWND, Watch>;
    return *w;
}

bool IsMouseMessage(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_MOUSELEAVE;
}

LRESULT WatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Watch w;
    {
        std::lock_guard<std::mutex> lock(WatchMutex());
        auto it = Watches().find(hwnd);
        if (it != Watches().end())
            w = it->second;
    }
    if (IsMouseMessage(msg)) {
        MSG m{hwnd, msg, wParam, lParam, 0, {0, 0}};
        for (HWND tip : w.tips)
            SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    LRESULT r = w.original ? CallWindowProcW(w.original, hwnd, msg, wParam, lParam)
                           : DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        std::lock_guard<std::mutex> lock(WatchMutex());
        Watches().erase(hwnd);
    }
    return r;
}

void StartWatching(HWND tool, HWND tip) {
    std::lock_guard<std::mutex> lock(WatchMutex());
    auto it = Watches().find(tool);
    if (it == Watches().end()) {
        WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(tool, GWLP_WNDPROC));
        if (!original)
            return;
        it = Watches().emplace(tool, Watch{original, {}}).first;
        SetWindowLongPtrW(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchProc));
    }
    it->second.tips.push_back(tip);
}

void StopWatching(HWND tool, HWND tip) {
    std::lock_guard<std::mutex> lock(WatchMutex());
    auto it = Watches().find(tool);
    if (it == Watches().end())
        return;
    auto& tips = it->second.tips;
    auto found = std::find(tips.begin(), tips.end(), tip);
    if (found != tips.end())
        tips.erase(found);
    // Unhooked only when nobody subclassed the window after us; otherwise the hook stays as a relay.
    if (tips.empty() && GetWindowLongPtrW(tool, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(WatchProc)) {
        SetWindowLongPtrW(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.original));
        Watches().erase(it);
    }
}

// ---- Tools ----

HWND ToolWindow(const Tool& t) {
    return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
}

HWND SubclassTarget(const Tool& t) {
    return (t.flags & TTF_SUBCLASS) ? ToolWindow(t) : nullptr;
}

int FindTool(Tip* tip, const TOOLINFOW* ti) {
    if (!ti || ti->cbSize < kMinToolInfo)
        return -1;
    for (size_t i = 0; i < tip->tools.size(); ++i) {
        if (tip->tools[i].hwnd == ti->hwnd && tip->tools[i].id == ti->uId)
            return static_cast<int>(i);
    }
    return -1;
}

void StoreText(Tool& t, LPCWSTR text) {
    t.callback = text == LPSTR_TEXTCALLBACKW;
    t.text = (!text || t.callback || IS_INTRESOURCE(text)) ? u"" : text;
}

void SetFromInfo(Tip* tip, Tool& t, const TOOLINFOW* ti) {
    if (HWND old = SubclassTarget(t))
        StopWatching(old, tip->hwnd);
    t.flags = ti->uFlags;
    t.hwnd = ti->hwnd;
    t.id = ti->uId;
    t.rect = ti->rect;
    StoreText(t, ti->lpszText);
    if (ti->cbSize > offsetof(TOOLINFOW, lParam))
        t.lParam = ti->lParam;
    if (HWND target = SubclassTarget(t))
        StartWatching(target, tip->hwnd);
}

void FillInfo(const Tool& t, TOOLINFOW* ti) {
    ti->uFlags = t.flags;
    ti->hwnd = t.hwnd;
    ti->uId = t.id;
    ti->rect = t.rect;
    if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(ti->lpszText)) {
        size_t n = std::min(t.text.size(), kInfoText - 1);
        std::copy_n(t.text.data(), n, ti->lpszText);
        ti->lpszText[n] = 0;
    }
    if (ti->cbSize > offsetof(TOOLINFOW, lParam))
        ti->lParam = t.lParam;
}

bool Over(const Tool& t, POINT screen) {
    HWND w = ToolWindow(t);
    if (!IsWindow(w) || !IsWindowVisible(w))
        return false;
    HWND under = WindowFromPoint(screen);
    if (under != w && !IsChild(w, under))
        return false;
    if (t.flags & TTF_IDISHWND)
        return true;
    POINT p = screen;
    ScreenToClient(w, &p);
    return PtInRect(&t.rect, p) != FALSE;
}

int ToolAtCursor(Tip* tip) {
    POINT pt;
    GetCursorPos(&pt);
    for (size_t i = 0; i < tip->tools.size(); ++i) {
        if (!(tip->tools[i].flags & TTF_TRACK) && Over(tip->tools[i], pt))
            return static_cast<int>(i);
    }
    return -1;
}

LRESULT NotifyTool(Tip* tip, const Tool& t, UINT code, NMHDR* hdr = nullptr) {
    NMHDR own{tip->hwnd, t.id, code};
    if (!hdr)
        hdr = &own;
    *hdr = own;
    return IsWindow(t.hwnd) ? SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(hdr)) : 0;
}

std::u16string TextOfTool(Tip* tip, int index) {
    Tool t = tip->tools[static_cast<size_t>(index)];
    if (!t.callback)
        return t.text;
    NMTTDISPINFOW di{};
    di.lParam = t.lParam;
    di.uFlags = t.flags;
    NotifyTool(tip, t, TTN_GETDISPINFOW, &di.hdr);
    if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(di.lpszText))
        return di.lpszText;
    di.szText[79] = 0;
    return di.szText;
}

UINT TextFormat(Tip* tip) {
    UINT f = DT_EXPANDTABS | ((tip->maxWidth >= 0) ? DT_WORDBREAK : DT_SINGLELINE);
    if (GetWindowLongPtrW(tip->hwnd, GWL_STYLE) & TTS_NOPREFIX)
        f |= DT_NOPREFIX;
    return f;
}

SIZE TipSize(Tip* tip, const std::u16string& text) {
    HDC dc = GetDC(tip->hwnd);
    HGDIOBJ old = SelectObject(dc, ControlFont(tip->font));
    RECT rc{0, 0, tip->maxWidth >= 0 ? tip->maxWidth : 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rc, TextFormat(tip) | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(tip->hwnd, dc);
    return {rc.right - rc.left + 2 * kPadding, rc.bottom - rc.top + 2 * kPadding};
}

void Hide(Tip* tip) {
    KillTimer(tip->hwnd, kPopTimer);
    if (tip->shown < 0)
        return;
    Tool t = tip->tools[static_cast<size_t>(tip->shown)];
    tip->shown = -1;
    ShowWindow(tip->hwnd, SW_HIDE);
    NotifyTool(tip, t, TTN_POP);
}

bool OwnerActive(Tip* tip) {
    if (GetWindowLongPtrW(tip->hwnd, GWL_STYLE) & TTS_ALWAYSTIP)
        return true;
    HWND owner = GetWindow(tip->hwnd, GW_OWNER);
    return owner && GetAncestor(owner, GA_ROOT) == GetActiveWindow();
}

void Show(Tip* tip, int index) {
    std::u16string text = TextOfTool(tip, index);
    if (!IsWindow(tip->hwnd) || index >= static_cast<int>(tip->tools.size()) || text.empty())
        return;
    Tool t = tip->tools[static_cast<size_t>(index)];
    SIZE size = TipSize(tip, text);
    SetWindowTextW(tip->hwnd, text.c_str());
    POINT at;
    if (t.flags & TTF_TRACK) {
        at = tip->trackPos;
    } else if (t.flags & TTF_CENTERTIP) {
        RECT r = t.rect;
        if (t.flags & TTF_IDISHWND)
            GetClientRect(ToolWindow(t), &r);
        MapWindowPoints(ToolWindow(t), nullptr, reinterpret_cast<POINT*>(&r), 2);
        at = {(r.left + r.right - size.cx) / 2, r.bottom + 2};
    } else {
        GetCursorPos(&at);
        at.y += GetSystemMetrics(SM_CYCURSOR) * 2 / 3;
    }
    RECT screen;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
    at.x = std::clamp<LONG>(at.x, screen.left, std::max<LONG>(screen.left, screen.right - size.cx));
    at.y = std::clamp<LONG>(at.y, screen.top, std::max<LONG>(screen.top, screen.bottom - size.cy));
    tip->shown = index;
    tip->spent = true;
    tip->recentlyShown = true;
    SetWindowPos(tip->hwnd, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE);
    NotifyTool(tip, t, TTN_SHOW);
    ShowWindow(tip->hwnd, SW_SHOWNOACTIVATE);
    InvalidateRect(tip->hwnd, nullptr, TRUE);
    if (!(t.flags & TTF_TRACK))
        SetTimer(tip->hwnd, kPopTimer, tip->autopop, nullptr);
}

// The cursor now rests on tool `now` (-1: none).
void CursorOn(Tip* tip, int now) {
    if (now == tip->current)
        return;
    bool wasShowing = tip->shown >= 0;
    if (wasShowing)
        Hide(tip);
    KillTimer(tip->hwnd, kShowTimer);
    tip->current = now;
    tip->spent = false;
    if (now < 0) {
        KillTimer(tip->hwnd, kCheckTimer);
        tip->recentlyShown = false;
        return;
    }
    if (!tip->active || !OwnerActive(tip))
        return;
    SetTimer(tip->hwnd, kShowTimer, wasShowing || tip->recentlyShown ? tip->reshow : tip->initial, nullptr);
    SetTimer(tip->hwnd, kCheckTimer, kCheckMs, nullptr);
}

void Relay(Tip* tip, const MSG* m) {
    if (!m || !tip->active || tip->tracking)
        return;
    switch (m->message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            // A click dismisses the tip; it comes back only after the cursor left the tool.
            Hide(tip);
            KillTimer(tip->hwnd, kShowTimer);
            tip->spent = true;
            tip->recentlyShown = false;
            return;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
            CursorOn(tip, ToolAtCursor(tip));
            return;
        default:
            return;
    }
}

void RemoveTool(Tip* tip, int index) {
    if (index < 0)
        return;
    if (tip->shown == index)
        Hide(tip);
    if (HWND target = SubclassTarget(tip->tools[static_cast<size_t>(index)]))
        StopWatching(target, tip->hwnd);
    tip->tools.erase(tip->tools.begin() + index);
    auto shift = [index](int& i) {
        if (i == index)
            i = -1;
        else if (i > index)
            --i;
    };
    shift(tip->current);
    shift(tip->shown);
}

void Paint(Tip* tip) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(tip->hwnd, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(tip->hwnd, &rc);
    HBRUSH back = CreateSolidBrush(tip->back);
    FillRect(dc, &rc, back);
    DeleteObject(back);
    FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW));
    int n = GetWindowTextLengthW(tip->hwnd);
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    GetWindowTextW(tip->hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    HGDIOBJ old = SelectObject(dc, ControlFont(tip->font));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, tip->ink);
    InflateRect(&rc, -kPadding, -kPadding);
    DrawTextW(dc, text.c_str(), n, &rc, TextFormat(tip));
    SelectObject(dc, old);
    EndPaint(tip->hwnd, &ps);
}

// Whether tips show at all, and after which delays.
Answer TimingMessage(Tip* tip, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = tip->hwnd;
    switch (msg) {
        case TTM_ACTIVATE:
            tip->active = wParam != 0;
            if (!tip->active) {
                Hide(tip);
                KillTimer(hwnd, kShowTimer);
                tip->current = -1;
            }
            return 0;
        case TTM_SETDELAYTIME: {
            int ms = static_cast<short>(LOWORD(lParam));
            UINT base = ms < 0 ? GetDoubleClickTime() : static_cast<UINT>(ms);
            switch (wParam) {
                case TTDT_AUTOMATIC:
                    tip->initial = base;
                    tip->autopop = base * 10;
                    tip->reshow = base / 5;
                    break;
                case TTDT_INITIAL:
                    tip->initial = base;
                    break;
                case TTDT_AUTOPOP:
                    tip->autopop = ms < 0 ? base * 10 : base;
                    break;
                case TTDT_RESHOW:
                    tip->reshow = ms < 0 ? base / 5 : base;
                    break;
                default:
                    break;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            return wParam == TTDT_AUTOPOP ? tip->autopop : wParam == TTDT_RESHOW ? tip->reshow : tip->initial;
        default:
            return std::nullopt;
    }
}

// The tools: adding, removing, their areas, texts and descriptions.
Answer ToolMessage(Tip* tip, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
    switch (msg) {
        case TTM_ADDTOOLW: {
            if (!ti || ti->cbSize < kMinToolInfo)
                return FALSE;
            Tool t;
            SetFromInfo(tip, t, ti);
            tip->tools.push_back(std::move(t));
            return TRUE;
        }
        case TTM_DELTOOLW:
            RemoveTool(tip, FindTool(tip, ti));
            return 0;
        case TTM_NEWTOOLRECTW: {
            int i = FindTool(tip, ti);
            if (i >= 0)
                tip->tools[static_cast<size_t>(i)].rect = ti->rect;
            return 0;
        }
        case TTM_GETTOOLINFOW: {
            int i = FindTool(tip, ti);
            if (i < 0)
                return FALSE;
            FillInfo(tip->tools[static_cast<size_t>(i)], ti);
            return TRUE;
        }
        case TTM_SETTOOLINFOW: {
            int i = FindTool(tip, ti);
            if (i >= 0)
                SetFromInfo(tip, tip->tools[static_cast<size_t>(i)], ti);
            return 0;
        }
        case TTM_UPDATETIPTEXTW: {
            int i = FindTool(tip, ti);
            if (i < 0)
                return 0;
            StoreText(tip->tools[static_cast<size_t>(i)], ti->lpszText);
            if (tip->shown == i) {
                if (tip->tools[static_cast<size_t>(i)].text.empty() &&
                    !tip->tools[static_cast<size_t>(i)].callback)
                    Hide(tip);
                else
                    Show(tip, i);
            }
            return 0;
        }
        case TTM_GETTEXTW: {
            int i = FindTool(tip, ti);
            if (i < 0 || !ti->lpszText)
                return 0;
            size_t room = wParam ? wParam : kInfoText;
            const std::u16string& text = tip->tools[static_cast<size_t>(i)].text;
            size_t n = std::min(text.size(), room - 1);
            std::copy_n(text.data(), n, ti->lpszText);
            ti->lpszText[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(tip->tools.size());
        case TTM_ENUMTOOLSW:
            if (!ti || ti->cbSize < kMinToolInfo || wParam >= tip->tools.size())
                return FALSE;
            FillInfo(tip->tools[wParam], ti);
            return TRUE;
        case TTM_GETCURRENTTOOLW:
            if (tip->shown < 0)
                return FALSE;
            if (ti && ti->cbSize >= kMinToolInfo)
                FillInfo(tip->tools[static_cast<size_t>(tip->shown)], ti);
            return TRUE;
        default:
            return std::nullopt;
    }
}

// Showing and hiding: relayed mouse input, pop-up on demand and tracking tips.
Answer ShowMessage(Tip* tip, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = tip->hwnd;
    auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
    switch (msg) {
        case TTM_RELAYEVENT:
            Relay(tip, reinterpret_cast<const MSG*>(lParam));
            return 0;
        case TTM_POP:
            Hide(tip);
            tip->spent = true;
            return 0;
        case TTM_POPUP: {
            int i = ToolAtCursor(tip);
            if (i >= 0) {
                tip->current = i;
                Show(tip, i);
            }
            return 0;
        }
        case TTM_UPDATE:
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TTM_TRACKPOSITION:
            tip->trackPos = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (tip->tracking && tip->shown >= 0)
                Show(tip, tip->shown);
            return 0;
        case TTM_TRACKACTIVATE: {
            int i = FindTool(tip, ti);
            if (wParam && i >= 0 && (tip->tools[static_cast<size_t>(i)].flags & TTF_TRACK)) {
                Hide(tip);
                tip->tracking = true;
                Show(tip, i);
            } else if (!wParam) {
                tip->tracking = false;
                Hide(tip);
            }
            return 0;
        }
        default:
            return std::nullopt;
    }
}

// Width, colours and font.
Answer LookMessage(Tip* tip, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = tip->hwnd;
    switch (msg) {
        case TTM_SETMAXTIPWIDTH: {
            int old = tip->maxWidth;
            tip->maxWidth = static_cast<int>(lParam);
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return tip->maxWidth;
        case TTM_SETTIPBKCOLOR:
            tip->back = static_cast<COLORREF>(wParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TTM_SETTIPTEXTCOLOR:
            tip->ink = static_cast<COLORREF>(wParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TTM_GETTIPBKCOLOR:
            return tip->back;
        case TTM_GETTIPTEXTCOLOR:
            return tip->ink;
        case WM_SETFONT:
            tip->font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam))
                InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(tip->font);
        default:
            return std::nullopt;
    }
}

// The tip window's own messages: delay timers, painting, hit testing and destruction.
Answer WindowMessage(Tip* tip, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND hwnd = tip->hwnd;
    switch (msg) {
        case WM_TIMER:
            if (wParam == kShowTimer) {
                KillTimer(hwnd, kShowTimer);
                if (tip->current >= 0 && !tip->spent && tip->active && ToolAtCursor(tip) == tip->current)
                    Show(tip, tip->current);
            } else if (wParam == kPopTimer) {
                Hide(tip);
            } else if (wParam == kCheckTimer) {
                CursorOn(tip, ToolAtCursor(tip));
            }
            return 0;
        case WM_PAINT:
            Paint(tip);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_DESTROY:
            while (!tip->tools.empty())
                RemoveTool(tip, static_cast<int>(tip->tools.size()) - 1);
            return 0;
        default:
            return std::nullopt;
    }
}

LRESULT HandleMessage(Tip* tip, UINT msg, WPARAM wParam, LPARAM lParam) {
    return AnswerByGroup(tip, msg, wParam, lParam, TimingMessage, ToolMessage, ShowMessage, LookMessage,
                         WindowMessage);
}

}  // namespace

LRESULT TooltipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // A tool tip is always a pop-up window above the others.
        SetWindowLongPtrW(hwnd, GWL_STYLE, (GetWindowLongPtrW(hwnd, GWL_STYLE) & ~WS_CHILD) | WS_POPUP);
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                          GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    }
    return RunControl<Tip>(hwnd, msg, wParam, lParam, HandleMessage);
}

}  // namespace vireola::ui

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    return icc && icc->dwSize == sizeof(INITCOMMONCONTROLSEX);
}

void InitCommonControls() {}
