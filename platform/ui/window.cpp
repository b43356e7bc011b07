// The window table, window classes, creation and destruction, geometry, styles and properties.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {

std::mutex& Mutex() {
    static std::mutex m;
    return m;
}

UiState& State() {
    // Never destroyed: windows and queues may be touched by threads still running at exit.
    static UiState* s = new UiState;
    return *s;
}

// The kernel layer's thread ids, so PostThreadMessageW(GetCurrentThreadId()) reaches this queue.
pid_t CurrentTid() {
    thread_local pid_t tid = static_cast<pid_t>(GetCurrentThreadId());
    return tid;
}

Window* FindWindowLocked(HWND h) {
    auto& m = State().windows;
    auto it = m.find(reinterpret_cast<uintptr_t>(h));
    return it == m.end() ? nullptr : it->second.get();
}

std::shared_ptr<Window> WindowRef(HWND h) {
    auto& m = State().windows;
    auto it = m.find(reinterpret_cast<uintptr_t>(h));
    return it == m.end() ? nullptr : it->second;
}

RECT ClientRectOf(const Window* w) {
    return {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

Window* TopLevelOfLocked(Window* w) {
    // Stops at the highest window still alive (a parent of another thread may be gone).
    while (w && w->parent) {
        Window* p = FindWindowLocked(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w;
}

static POINT WindowOriginOnScreenLocked(Window* w) {
    POINT p{w->rect.left, w->rect.top};
    if (w->parent) {
        if (Window* parent = FindWindowLocked(w->parent)) {
            POINT o = ClientOriginOnScreenLocked(parent);
            p.x += o.x;
            p.y += o.y;
        }
    }
    return p;
}

POINT ClientOriginOnScreenLocked(Window* w) {
    POINT p = WindowOriginOnScreenLocked(w);
    return {p.x + w->client.left, p.y + w->client.top};
}

POINT ClientOriginInTopLocked(Window* w, Window** top) {
    Window* t = TopLevelOfLocked(w);
    if (top)
        *top = t;
    POINT a = ClientOriginOnScreenLocked(w);
    return {a.x - t->rect.left, a.y - t->rect.top};
}

bool IsVisibleLocked(Window* w) {
    for (; w; w = w->parent ? FindWindowLocked(w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE))
            return false;
    }
    return true;
}

void ResizeSurfaceLocked(Window* w) {
    if (w->parent || w->messageOnly)
        return;
    int cx = std::max<LONG>(1, w->rect.right - w->rect.left);
    int cy = std::max<LONG>(1, w->rect.bottom - w->rect.top);
    if (w->surface && w->surface->width == cx && w->surface->height == cy)
        return;
    auto s = std::make_shared<Surface>(cx, cy, false);
    if (w->surface) {
        std::lock_guard<std::mutex> hold(w->surface->lock);
        int rows = std::min(cy, w->surface->height), cols = std::min(cx, w->surface->width);
        for (int y = 0; y < rows; ++y)
            memcpy(s->Row(y), w->surface->Row(y), cols * 4);
    }
    s->dirty.Set(RECT{0, 0, cx, cy});
    w->surface = std::move(s);
}

PendingPresent PresentLaterLocked(Window* top) {
    if (top && top->native && top->surface)
        return {top->native, top->surface};
    return {};
}

void PresentAreaLocked(Guard& g, Window* top, const RECT* area) {
    PendingPresent present = PresentLaterLocked(top);
    g.unlock();
    if (!present.surface)
        return;
    {
        std::lock_guard<std::mutex> hold(present.surface->lock);
        RECT all{0, 0, present.surface->width, present.surface->height};
        RECT r = all;
        if (area && !IntersectRect(&r, area, &all))
            return;
        present.surface->dirty.Union(r);
    }
    present.Run();
}

void PendingPresent::Run() {
    if (native && surface)
        CurrentBackend().Present(native, *surface);
}

static bool InBand(Window* w, bool topmost) {
    return ((w->exStyle & WS_EX_TOPMOST) != 0) == topmost;
}

void PlaceTopLevelLocked(Window* w, HWND after) {
    auto& list = State().topLevels;
    list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
    bool topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    // Topmost windows lead the list; w's band is [first, last).
    auto split = std::find_if(list.begin(), list.end(), [](HWND h) {
        Window* x = FindWindowLocked(h);
        return !x || !InBand(x, true);
    });
    auto first = topmost ? list.begin() : split;
    auto last = topmost ? split : list.end();
    auto it = std::find(first, last, after);
    if (after == HWND_BOTTOM) {
        list.insert(last, w->hwnd);
    } else if (after && after != HWND_TOPMOST && after != HWND_NOTOPMOST && it != last) {
        list.insert(it + 1, w->hwnd);
    } else {
        list.insert(first, w->hwnd);
    }
}

void RaiseOwnedAboveLocked(Window* w) {
    auto& list = State().topLevels;
    std::vector<Window*> owned;
    for (HWND h : list) {
        Window* o = FindWindowLocked(h);
        if (o && o->owner == w->hwnd) {
            // Owned windows share their owner's topmost state.
            o->exStyle = (o->exStyle & ~WS_EX_TOPMOST) | (w->exStyle & WS_EX_TOPMOST);
            owned.push_back(o);
        }
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        list.erase(std::remove(list.begin(), list.end(), (*it)->hwnd), list.end());
        list.insert(std::find(list.begin(), list.end(), w->hwnd), (*it)->hwnd);
        RestackNativeLocked(*it);
    }
}

void RestackNativeLocked(Window* w) {
    if (!w->native)
        return;
    void* above = nullptr;
    auto& list = State().topLevels;
    auto it = std::find(list.begin(), list.end(), w->hwnd);
    while (it != list.begin()) {
        --it;
        Window* a = FindWindowLocked(*it);
        if (a && a->native) {
            above = a->native;
            break;
        }
    }
    CurrentBackend().RestackNative(w->native, above, (w->exStyle & WS_EX_TOPMOST) != 0);
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hwnd, msg, wParam, lParam);
}

// ---- Classes ----

static std::u16string ClassKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        for (auto& [key, cls] : State().classes) {
            if (cls->atom == atom)
                return key;
        }
        return {};
    }
    std::u16string s(name);
    for (auto& c : s) {
        if (c >= u'A' && c <= u'Z')
            c = c - u'A' + u'a';
    }
    return s;
}

static std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    if (!name)
        return nullptr;
    RegisterSystemClassesLocked();
    auto it = State().classes.find(ClassKey(name));
    return it == State().classes.end() ? nullptr : it->second;
}

}  // namespace vireola::ui

using namespace vireola::ui;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        wc->cbWndExtra < 0 || wc->cbWndExtra > 4096) {
        return 0;
    }
    Guard g(Mutex());
    std::u16string key = ClassKey(wc->lpszClassName);
    if (key.empty() || State().classes.count(key))
        return 0;
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc->lpszClassName;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->instance = wc->hInstance;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    cls->icon = wc->hIcon;
    cls->iconSm = wc->hIconSm;
    cls->clsExtra = wc->cbClsExtra;
    cls->wndExtra = wc->cbWndExtra;
    cls->atom = State().nextAtom++;
    State().classes[key] = cls;
    return cls->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    Guard g(Mutex());
    auto cls = FindClassLocked(className);
    if (!cls)
        return FALSE;
    for (auto& [h, w] : State().windows) {
        if (w->cls == cls)
            return FALSE;  // still in use
    }
    State().classes.erase(ClassKey(className));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, LPWNDCLASSEXW wc) {
    Guard g(Mutex());
    auto cls = FindClassLocked(className);
    if (!cls || !wc)
        return FALSE;
    wc->style = cls->style;
    wc->lpfnWndProc = cls->proc;
    wc->cbClsExtra = cls->clsExtra;
    wc->cbWndExtra = cls->wndExtra;
    wc->hInstance = cls->instance;
    wc->hIcon = cls->icon;
    wc->hCursor = cls->cursor;
    wc->hbrBackground = cls->background;
    wc->lpszMenuName = nullptr;
    wc->lpszClassName = className;
    wc->hIconSm = cls->iconSm;
    return cls->atom;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int count) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !buffer || count <= 0)
        return 0;
    int n = std::min<int>(count - 1, static_cast<int>(w->cls->name.size()));
    std::copy_n(w->cls->name.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    switch (index) {
        case GCLP_HCURSOR:
            return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
        case GCLP_HBRBACKGROUND:
            return reinterpret_cast<ULONG_PTR>(w->cls->background);
        case GCL_STYLE:
            return w->cls->style;
        default:
            return 0;
    }
}

// ---- Creation and destruction ----

static void LinkWindowLocked(Window* w, bool atTop) {
    if (!w->parent && atTop) {
        PlaceTopLevelLocked(w, HWND_TOP);
        return;
    }
    std::vector<HWND>* list = &State().topLevels;
    if (w->parent)
        list = &FindWindowLocked(w->parent)->children;
    if (atTop) {
        list->insert(list->begin(), w->hwnd);
    } else {
        list->push_back(w->hwnd);
    }
}

static void UnlinkWindowLocked(Window* w) {
    std::vector<HWND>* list = &State().topLevels;
    if (w->parent) {
        Window* p = FindWindowLocked(w->parent);
        if (!p)
            return;
        list = &p->children;
    }
    list->erase(std::remove(list->begin(), list->end(), w->hwnd), list->end());
}

// The window's answer to WM_GETMINMAXINFO, starting from the work area (maximised geometry).
static MINMAXINFO QueryMinMaxInfo(HWND hwnd) {
    MINMAXINFO mmi{};
    MONITORINFO mi{sizeof mi};
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi);
    RECT work = mi.rcWork;
    mmi.ptMaxSize = {work.right - work.left, work.bottom - work.top};
    mmi.ptMaxPosition = {work.left, work.top};
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    mmi.ptMaxTrackSize = {32767, 32767};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    return mmi;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    Guard g(Mutex());
    auto cls = FindClassLocked(className);
    if (!cls)
        return nullptr;
    bool child = (style & WS_CHILD) != 0;
    bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly)
        parent = nullptr;
    Window* parentWnd = parent ? FindWindowLocked(parent) : nullptr;
    if (child && !parentWnd)
        return nullptr;
    if (parent && !parentWnd)
        return nullptr;

    auto w = std::make_shared<Window>();
    w->hwnd = reinterpret_cast<HWND>(State().nextHwnd);
    State().nextHwnd += 4;
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    w->messageOnly = messageOnly;
    w->extra.assign(cls->wndExtra, 0);
    if (child) {
        w->parent = parent;
        w->id = reinterpret_cast<LONG_PTR>(menu);
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    } else {
        // The owner of a top-level window is the root of the window it names.
        Window* root = TopLevelOfLocked(parentWnd);
        w->owner = root ? root->hwnd : nullptr;
        if (x == CW_USEDEFAULT)
            x = y = 100;
        if (width == CW_USEDEFAULT) {
            width = 800;
            height = 600;
        }
    }
    width = std::clamp(width, 0, 32767);
    height = std::clamp(height, 0, 32767);
    w->rect = {x, y, x + width, y + height};
    w->client = {0, 0, width, height};
    w->tid = CurrentTid();
    w->layered = (exStyle & WS_EX_LAYERED) != 0;
    CurrentQueueLocked();
    HWND hwnd = w->hwnd;
    State().windows[reinterpret_cast<uintptr_t>(hwnd)] = w;
    LinkWindowLocked(w.get(), !child);
    if (!child && !messageOnly) {
        ResizeSurfaceLocked(w.get());
        w->native = CurrentBackend().CreateNativeWindow(hwnd, w->rect, style, exStyle);
        Window* owner = FindWindowLocked(w->owner);
        if (owner && owner->native && w->native)
            CurrentBackend().SetNativeOwner(w->native, owner->native);
    }
    g.unlock();

    CREATESTRUCTW cs{param,     instance, menu, child ? parent : w->owner, height,
                     width,     y,        x,    static_cast<LONG>(style),  windowName,
                     className, exStyle};
    if (!child && (style & (WS_THICKFRAME | WS_CAPTION)))
        QueryMinMaxInfo(hwnd);
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
        g.lock();
        if (Window* dead = FindWindowLocked(hwnd)) {
            UnlinkWindowLocked(dead);
            if (dead->native)
                CurrentBackend().DestroyNativeWindow(dead->native);
            State().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
        }
        return nullptr;
    }
    g.lock();
    if (Window* cur = FindWindowLocked(hwnd))
        cur->ncCreated = true;
    RECT rc = w->rect;
    g.unlock();
    SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
    g.lock();
    if (Window* cur = FindWindowLocked(hwnd)) {
        cur->client = {rc.left - cur->rect.left, rc.top - cur->rect.top, rc.right - cur->rect.left,
                       rc.bottom - cur->rect.top};
        if (cur->client.right < cur->client.left)
            cur->client.right = cur->client.left;
        if (cur->client.bottom < cur->client.top)
            cur->client.bottom = cur->client.top;
    }
    g.unlock();
    if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    RECT client;
    GetClientRect(hwnd, &client);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    g.lock();
    Window* cur = FindWindowLocked(hwnd);
    POINT origin = cur ? POINT{cur->rect.left + cur->client.left, cur->rect.top + cur->client.top} : POINT{};
    g.unlock();
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (child && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
        SendMessageW(parent, WM_PARENTNOTIFY,
                     MAKEWPARAM(WM_CREATE, LOWORD(reinterpret_cast<ULONG_PTR>(menu))),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    if ((style & WS_VISIBLE) && IsWindow(hwnd)) {
        ShowWindow(hwnd, (exStyle & WS_EX_NOACTIVATE) ? SW_SHOWNOACTIVATE : SW_SHOW);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

static std::vector<HWND> ChildrenOf(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    return w ? w->children : std::vector<HWND>();
}

static void SendDestroyTree(HWND hwnd) {
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    for (HWND c : ChildrenOf(hwnd)) {
        {
            Guard g(Mutex());
            Window* w = FindWindowLocked(c);
            if (!w || w->destroying)
                continue;
            w->destroying = true;
        }
        SendDestroyTree(c);
    }
}

static void FreeWindow(HWND hwnd) {
    Guard g(Mutex());
    auto ref = WindowRef(hwnd);
    if (!ref)
        return;
    Window* w = ref.get();
    UnlinkWindowLocked(w);
    for (HWND c : w->children) {
        if (Window* cw = FindWindowLocked(c))
            cw->parent = nullptr;  // orphaned children are freed by the tree walk
    }
    RemoveTimersLocked(hwnd);
    PurgeMessagesLocked(hwnd);
    ForgetWindowInputLocked(hwnd);
    if (w->native)
        CurrentBackend().DestroyNativeWindow(w->native);
    w->native = nullptr;
    State().windows.erase(reinterpret_cast<uintptr_t>(hwnd));
}

static void NcDestroyTree(HWND hwnd) {
    for (HWND c : ChildrenOf(hwnd))
        NcDestroyTree(c);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    FreeWindow(hwnd);
}

BOOL DestroyWindow(HWND hwnd) {
    std::vector<HWND> owned;
    HWND parent = nullptr;
    LONG_PTR id = 0;
    bool notifyParent = false, visible = false;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w || w->tid != CurrentTid() || w->destroying)
            return FALSE;
        w->destroying = true;
        for (auto& [h, other] : State().windows) {
            if (other->owner == hwnd && !other->destroying)
                owned.push_back(other->hwnd);
        }
        parent = w->parent;
        id = w->id;
        notifyParent = parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
        visible = (w->style & WS_VISIBLE) != 0;
    }
    for (HWND o : owned)
        DestroyWindow(o);
    if (visible) {
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (notifyParent) {
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, LOWORD(id)),
                     reinterpret_cast<LPARAM>(hwnd));
    }
    {
        Guard g(Mutex());
        ForgetWindowInputLocked(hwnd);
    }
    SendDestroyTree(hwnd);
    NcDestroyTree(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    Guard g(Mutex());
    return FindWindowLocked(hwnd) != nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    while (w && w->parent) {
        if (w->parent == parent)
            return TRUE;
        w = FindWindowLocked(w->parent);
    }
    return FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    return w && IsVisibleLocked(w);
}

BOOL IsWindowEnabled(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    return w && !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    return w && w->minimized;
}

BOOL IsZoomed(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    return w && w->maximized;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    BOOL wasDisabled;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == !enable)
            return wasDisabled;
        if (enable) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
            // A disabled window keeps neither focus nor capture.
            if (State().focus == hwnd)
                State().focus = nullptr;
            if (State().capture == hwnd)
                State().capture = nullptr;
        }
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// ---- Position, size and visibility ----

static void ActivateForShow(HWND hwnd) {
    bool canActivate;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        canActivate = w && !w->parent && !w->messageOnly && !(w->exStyle & WS_EX_NOACTIVATE);
    }
    if (canActivate)
        SetActiveWindow(hwnd);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags & ~SWP_FROMNATIVE};
    RECT oldRect, oldClient;
    bool wasVisible;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        oldRect = w->rect;
        oldClient = w->client;
        wasVisible = (w->style & WS_VISIBLE) != 0;
    }
    if (flags & SWP_NOMOVE) {
        wp.x = oldRect.left;
        wp.y = oldRect.top;
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = oldRect.right - oldRect.left;
        wp.cy = oldRect.bottom - oldRect.top;
    }
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    wp.cx = std::clamp(wp.cx, 0, 32767);
    wp.cy = std::clamp(wp.cy, 0, 32767);
    RECT newRect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    bool sized = !(wp.flags & SWP_NOSIZE) && (newRect.right - newRect.left != oldRect.right - oldRect.left ||
                                              newRect.bottom - newRect.top != oldRect.bottom - oldRect.top);
    bool moved = !(wp.flags & SWP_NOMOVE) && (newRect.left != oldRect.left || newRect.top != oldRect.top);
    bool showing = (wp.flags & SWP_SHOWWINDOW) && !wasVisible;
    bool hiding = (wp.flags & SWP_HIDEWINDOW) && wasVisible;
    HWND parent = nullptr;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        parent = w->parent;
        if ((hiding || ((moved || sized) && wasVisible)) && parent && !(wp.flags & SWP_NOREDRAW)) {
            if (Window* p = FindWindowLocked(parent)) {
                Region old(oldRect);
                InvalidateLocked(p, &old, true, true);
            }
        }
        if (moved || sized) {
            w->rect = newRect;
            w->client.right = w->client.left + std::max<LONG>(0, (newRect.right - newRect.left) -
                                                                     (oldRect.right - oldRect.left) +
                                                                     (oldClient.right - oldClient.left));
            w->client.bottom = w->client.top + std::max<LONG>(0, (newRect.bottom - newRect.top) -
                                                                     (oldRect.bottom - oldRect.top) +
                                                                     (oldClient.bottom - oldClient.top));
            if (sized)
                ResizeSurfaceLocked(w);
            if (w->native && !(flags & SWP_FROMNATIVE))
                CurrentBackend().MoveNativeWindow(w->native, w->rect);
        }
        HWND after = wp.hwndInsertAfter;
        if (!(wp.flags & SWP_NOZORDER) && !w->parent) {
            bool wasTopmost = (w->exStyle & WS_EX_TOPMOST) != 0;
            if (after == HWND_TOPMOST) {
                w->exStyle |= WS_EX_TOPMOST;
            } else if (after == HWND_NOTOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
            }
            if (after != HWND_NOTOPMOST || wasTopmost) {
                PlaceTopLevelLocked(w, after);
                RestackNativeLocked(w);
                if (!(wp.flags & SWP_NOOWNERZORDER))
                    RaiseOwnedAboveLocked(w);
            }
        } else if (!(wp.flags & SWP_NOZORDER)) {
            UnlinkWindowLocked(w);
            std::vector<HWND>* list = &FindWindowLocked(w->parent)->children;
            if (after == HWND_BOTTOM) {
                list->push_back(hwnd);
            } else {
                auto it = std::find(list->begin(), list->end(), after);
                if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST ||
                    it == list->end()) {
                    list->insert(list->begin(), hwnd);
                } else {
                    list->insert(it + 1, hwnd);
                }
            }
        }
        if (showing)
            w->style |= WS_VISIBLE;
        if (hiding) {
            w->style &= ~WS_VISIBLE;
            if (State().capture && (State().capture == hwnd))
                State().capture = nullptr;
        }
        if ((showing || hiding) && w->native) {
            CurrentBackend().ShowNativeWindow(w->native, showing, !(wp.flags & SWP_NOACTIVATE));
            if (showing)
                RestackNativeLocked(w);
        }
    }
    if (sized || (wp.flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS p{};
        p.rgrc[0] = newRect;
        p.rgrc[1] = oldRect;
        p.rgrc[2] = {oldRect.left + oldClient.left, oldRect.top + oldClient.top,
                     oldRect.left + oldClient.right, oldRect.top + oldClient.bottom};
        p.lppos = &wp;
        SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
        Guard g(Mutex());
        if (Window* w = FindWindowLocked(hwnd)) {
            RECT r = p.rgrc[0];
            w->client = {r.left - w->rect.left, r.top - w->rect.top, std::max(r.left, r.right) - w->rect.left,
                         std::max(r.top, r.bottom) - w->rect.top};
        }
    }
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        if (!(wp.flags & SWP_NOREDRAW) && (showing || sized || (moved && w->parent))) {
            InvalidateLocked(w, nullptr, true, true);
        }
    }
    if (!sized)
        wp.flags |= SWP_NOCLIENTSIZE;
    if (!moved)
        wp.flags |= SWP_NOCLIENTMOVE;
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (hiding) {
        // Hiding the active window deactivates it (focus goes with it); a hidden child keeps the
        // focus it had, as on Windows.
        bool lostActive;
        {
            Guard g(Mutex());
            lostActive = State().active == hwnd;
        }
        if (lostActive)
            SetActiveWindow(nullptr);
    }
    if (!(wp.flags & SWP_NOACTIVATE) && !parent && (showing || (!hiding && wasVisible)))
        ActivateForShow(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Owned windows hide while their owner is minimised and come back with it, as on Windows.
static void ShowOwnedWindows(HWND owner, bool show) {
    std::vector<HWND> list;
    {
        Guard g(Mutex());
        for (HWND h : State().topLevels) {
            Window* o = FindWindowLocked(h);
            if (!o || o->owner != owner)
                continue;
            if (show ? o->hiddenByOwner : (o->style & WS_VISIBLE) != 0) {
                o->hiddenByOwner = !show;
                list.push_back(h);
            }
        }
    }
    for (HWND h : list) {
        SendMessageW(h, WM_SHOWWINDOW, show, show ? SW_PARENTOPENING : SW_PARENTCLOSING);
        SetWindowPos(h, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                         (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    bool wasVisible;
    bool isChild;
    DWORD exStyle;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        isChild = w->parent != nullptr;
        exStyle = w->exStyle;
    }
    bool show = cmd != SW_HIDE;
    bool activate = !isChild && !(exStyle & WS_EX_NOACTIVATE) &&
                    (cmd == SW_SHOW || cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWMAXIMIZED ||
                     cmd == SW_SHOWDEFAULT);
    if (cmd == SW_MAXIMIZE || cmd == SW_RESTORE || cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED ||
        cmd == SW_SHOWMINNOACTIVE) {
        RECT target{};
        bool changeRect = false, unminimized = false;
        UINT sizeType = SIZE_RESTORED;
        {
            Guard g(Mutex());
            Window* w = FindWindowLocked(hwnd);
            bool wasMinimized = w->minimized;
            if (cmd == SW_MAXIMIZE && !w->maximized) {
                if (!w->minimized)
                    w->restoreRect = w->rect;
                w->maximized = true;
                w->minimized = false;
                w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
                changeRect = true;
                sizeType = SIZE_MAXIMIZED;
            } else if (cmd == SW_RESTORE && (w->maximized || w->minimized)) {
                w->maximized = w->minimized = false;
                w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
                target = w->restoreRect;
                changeRect = true;
            } else if ((cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) &&
                       !w->minimized) {
                if (!w->maximized)
                    w->restoreRect = w->rect;
                w->minimized = true;
                w->style |= WS_MINIMIZE;
                sizeType = SIZE_MINIMIZED;
                activate = false;
            }
            unminimized = wasMinimized && !w->minimized;
        }
        if (sizeType == SIZE_MAXIMIZED) {
            MINMAXINFO mmi = QueryMinMaxInfo(hwnd);
            target = {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                      mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
        }
        if (sizeType == SIZE_MINIMIZED || unminimized) {
            Guard g(Mutex());
            if (Window* w = FindWindowLocked(hwnd); w && w->native)
                CurrentBackend().SetNativeMinimized(w->native, sizeType == SIZE_MINIMIZED);
        }
        if (sizeType == SIZE_MINIMIZED) {
            SendMessageW(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
            ShowOwnedWindows(hwnd, false);
            // A minimised window gives up activation, so restoring it activates it again.
            if (GetActiveWindow() == hwnd)
                SetActiveWindow(nullptr);
        } else if (unminimized) {
            ShowOwnedWindows(hwnd, true);
        }
        if (changeRect && sizeType != SIZE_MINIMIZED) {
            RECT before;
            GetWindowRect(hwnd, &before);
            SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                         target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE);
            bool sameSize = before.right - before.left == target.right - target.left &&
                            before.bottom - before.top == target.bottom - target.top;
            if ((sizeType == SIZE_MAXIMIZED || unminimized) && sameSize) {
                // No size change means no WM_SIZE from the move; the state change still needs one.
                RECT rc;
                GetClientRect(hwnd, &rc);
                SendMessageW(hwnd, WM_SIZE, sizeType, MAKELPARAM(rc.right, rc.bottom));
            }
        }
    }
    if (show == wasVisible) {
        if (show && activate)
            ActivateForShow(hwnd);
        return wasVisible;
    }
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!IsWindow(hwnd))
        return wasVisible;
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                     (activate ? 0 : SWP_NOACTIVATE));
    return wasVisible;
}

HDWP BeginDeferWindowPos(int count) {
    if (count < 0)
        return nullptr;
    auto* v = new std::vector<WINDOWPOS>();
    v->reserve(std::min(count, 256));
    return v;
}

HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!info)
        return nullptr;
    auto* v = static_cast<std::vector<WINDOWPOS>*>(info);
    if (!IsWindow(hwnd)) {
        delete v;
        return nullptr;
    }
    v->push_back({hwnd, insertAfter, x, y, cx, cy, flags});
    return v;
}

BOOL EndDeferWindowPos(HDWP info) {
    if (!info)
        return FALSE;
    std::unique_ptr<std::vector<WINDOWPOS>> v(static_cast<std::vector<WINDOWPOS>*>(info));
    BOOL ok = TRUE;
    for (auto& p : *v)
        ok &= SetWindowPos(p.hwnd, p.hwndInsertAfter, p.x, p.y, p.cx, p.cy, p.flags);
    return ok;
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- Window data ----

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    if (index >= 0) {
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
            return 0;
        LONG_PTR v;
        memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_USERDATA:
            return w->userData;
        case GWL_STYLE:
            return static_cast<LONG>(w->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWLP_ID:
            return w->id;
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        default:
            return 0;
    }
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    if (index >= 0) {
        if (static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
            return 0;
        memcpy(&old, w->extra.data() + index, sizeof old);
        memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    switch (index) {
        case GWLP_WNDPROC:
            if (!value)
                return 0;
            old = reinterpret_cast<LONG_PTR>(w->proc);
            w->proc = reinterpret_cast<WNDPROC>(value);
            break;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            break;
        case GWL_STYLE:
            old = static_cast<LONG>(w->style);
            w->style = static_cast<DWORD>(value);
            if (w->native)
                CurrentBackend().SetNativeStyle(w->native, w->style, w->exStyle);
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            if (!(w->exStyle & WS_EX_LAYERED)) {
                w->layered = false;
                w->perPixelAlpha = false;
                w->layeredFlags = 0;
                w->alpha = 255;
            } else {
                w->layered = true;
            }
            if (w->native)
                CurrentBackend().SetNativeStyle(w->native, w->style, w->exStyle);
            break;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            break;
        case GWLP_HWNDPARENT:
            if (w->parent)
                return 0;
            old = reinterpret_cast<LONG_PTR>(w->owner);
            w->owner = reinterpret_cast<HWND>(value);
            if (w->native) {
                Window* owner = FindWindowLocked(w->owner);
                CurrentBackend().SetNativeOwner(w->native, owner ? owner->native : nullptr);
            }
            break;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        default:
            return 0;
    }
    return old;
}

LONG GetWindowLongW(HWND hwnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}
LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

int GetDlgCtrlID(HWND hwnd) {
    return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
}

HWND GetDlgItem(HWND parent, int id) {
    Guard g(Mutex());
    Window* p = FindWindowLocked(parent);
    if (!p)
        return nullptr;
    for (HWND c : p->children) {
        Window* w = FindWindowLocked(c);
        if (w && w->id == id)
            return c;
    }
    return nullptr;
}

// ---- Geometry ----

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !rect)
        return FALSE;
    POINT o = WindowOriginOnScreenLocked(w);
    *rect = {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = ClientRectOf(w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !pt)
        return FALSE;
    POINT o = ClientOriginOnScreenLocked(w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !pt)
        return FALSE;
    POINT o = ClientOriginOnScreenLocked(w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    Guard g(Mutex());
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Window* w = FindWindowLocked(from);
        if (!w)
            return 0;
        a = ClientOriginOnScreenLocked(w);
    }
    if (to) {
        Window* w = FindWindowLocked(to);
        if (!w)
            return 0;
        b = ClientOriginOnScreenLocked(w);
    }
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// ---- Relations ----

HWND GetParent(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return nullptr;
    if (w->style & WS_CHILD)
        return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    Window* p = newParent ? FindWindowLocked(newParent) : nullptr;
    if (!w || (newParent && !p))
        return nullptr;
    for (Window* a = p; a; a = a->parent ? FindWindowLocked(a->parent) : nullptr) {
        if (a == w)
            return nullptr;  // would make a cycle
    }
    HWND old = w->parent ? w->parent : GetDesktopWindow();
    UnlinkWindowLocked(w);
    w->parent = newParent;
    if (newParent) {
        w->surface.reset();
        if (w->native)
            CurrentBackend().DestroyNativeWindow(w->native);
        w->native = nullptr;
    } else {
        ResizeSurfaceLocked(w);
    }
    LinkWindowLocked(w, true);
    InvalidateLocked(w, nullptr, true, true);
    return old;
}

HWND GetDesktopWindow() {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10));
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return nullptr;
    if (cmd == GW_OWNER)
        return w->owner;
    if (cmd == GW_CHILD)
        return w->children.empty() ? nullptr : w->children.front();
    std::vector<HWND>* list = &State().topLevels;
    if (w->parent)
        list = &FindWindowLocked(w->parent)->children;
    auto it = std::find(list->begin(), list->end(), hwnd);
    if (it == list->end())
        return nullptr;
    switch (cmd) {
        case GW_HWNDFIRST:
            return list->front();
        case GW_HWNDLAST:
            return list->back();
        case GW_HWNDNEXT:
            return it + 1 == list->end() ? nullptr : *(it + 1);
        case GW_HWNDPREV:
            return it == list->begin() ? nullptr : *(it - 1);
        default:
            return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) {
        Guard g(Mutex());
        return State().topLevels.empty() ? nullptr : State().topLevels.front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return nullptr;
    switch (flags) {
        case GA_PARENT:
            return w->parent ? w->parent : GetDesktopWindow();
        case GA_ROOT:
            return TopLevelOfLocked(w)->hwnd;
        case GA_ROOTOWNER: {
            Window* r = TopLevelOfLocked(w);
            while (r->owner) {
                Window* o = FindWindowLocked(r->owner);
                if (!o)
                    break;
                r = TopLevelOfLocked(o);
            }
            return r->hwnd;
        }
        default:
            return nullptr;
    }
}

static void CollectDescendants(HWND hwnd, std::vector<HWND>* out) {
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return;
    for (HWND c : w->children) {
        out->push_back(c);
        CollectDescendants(c, out);
    }
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        Guard g(Mutex());
        if (!FindWindowLocked(parent) || !proc)
            return FALSE;
        CollectDescendants(parent, &list);
    }
    for (HWND h : list) {
        if (IsWindow(h) && !proc(h, lParam))
            return FALSE;
    }
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        Guard g(Mutex());
        for (HWND h : State().topLevels) {
            if (!FindWindowLocked(h)->messageOnly)
                list.push_back(h);
        }
    }
    for (HWND h : list) {
        if (IsWindow(h) && !proc(h, lParam))
            return FALSE;
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        Guard g(Mutex());
        for (HWND h : State().topLevels) {
            if (static_cast<DWORD>(FindWindowLocked(h)->tid) == threadId)
                list.push_back(h);
        }
    }
    for (HWND h : list) {
        if (IsWindow(h) && !proc(h, lParam))
            return FALSE;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return static_cast<DWORD>(w->tid);
}

// ---- Hit testing ----

static bool ContainsLocked(Window* w, POINT screen) {
    POINT o = WindowOriginOnScreenLocked(w);
    int x = screen.x - o.x, y = screen.y - o.y;
    if (x < 0 || y < 0 || x >= w->rect.right - w->rect.left || y >= w->rect.bottom - w->rect.top)
        return false;
    return !w->hasRgn || w->windowRgn.Contains(x, y);
}

static Window* DeepestChildLocked(Window* w, POINT screen) {
    for (HWND c : w->children) {
        Window* cw = FindWindowLocked(c);
        if (!cw || !(cw->style & WS_VISIBLE) || (cw->exStyle & WS_EX_TRANSPARENT))
            continue;
        if (!ContainsLocked(cw, screen))
            continue;
        if (cw->style & WS_DISABLED)
            return w;
        return DeepestChildLocked(cw, screen);
    }
    return w;
}

HWND vireola::ui::WindowFromPointLocked(POINT screen) {
    for (HWND h : State().topLevels) {
        Window* w = FindWindowLocked(h);
        if (!w || w->messageOnly || !(w->style & WS_VISIBLE) || w->minimized)
            continue;
        if ((w->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
            continue;
        if (!ContainsLocked(w, screen))
            continue;
        return DeepestChildLocked(w, screen)->hwnd;
    }
    return nullptr;
}

HWND vireola::ui::InputTargetLocked(POINT screen) {
    auto& st = State();
    if (!st.pointerTopKnown)
        return WindowFromPointLocked(screen);
    Window* w = FindWindowLocked(st.pointerTop);
    if (!w || !(w->style & WS_VISIBLE) || !ContainsLocked(w, screen))
        return nullptr;
    return DeepestChildLocked(w, screen)->hwnd;
}

HWND WindowFromPoint(POINT pt) {
    Guard g(Mutex());
    return WindowFromPointLocked(pt);
}

HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
    Guard g(Mutex());
    Window* p = FindWindowLocked(parent);
    if (!p)
        return nullptr;
    RECT rc = ClientRectOf(p);
    if (pt.x < rc.left || pt.y < rc.top || pt.x >= rc.right || pt.y >= rc.bottom)
        return nullptr;
    POINT o = ClientOriginOnScreenLocked(p);
    POINT screen{pt.x + o.x, pt.y + o.y};
    for (HWND c : p->children) {
        Window* cw = FindWindowLocked(c);
        if (!cw)
            continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE))
            continue;
        if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED))
            continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (cw->exStyle & WS_EX_TRANSPARENT))
            continue;
        if (ContainsLocked(cw, screen))
            return c;
    }
    return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    return ChildWindowFromPointEx(parent, pt, CWP_ALL);
}

// ---- Text and properties ----

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd))
        return FALSE;
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
    if (!buffer || count <= 0)
        return 0;
    buffer[0] = 0;
    if (!IsWindow(hwnd))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, count, reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
    if (!IsWindow(hwnd))
        return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

static std::u16string PropKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) {
        return u"#" + vireola::Utf8ToUtf16(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
    }
    return name;
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    if (!name)
        return FALSE;
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    std::u16string key = PropKey(name);
    for (auto& p : w->props) {
        if (p.first == key) {
            p.second = data;
            return TRUE;
        }
    }
    w->props.emplace_back(key, data);
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    if (!name)
        return nullptr;
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return nullptr;
    std::u16string key = PropKey(name);
    for (auto& p : w->props) {
        if (p.first == key)
            return p.second;
    }
    return nullptr;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    if (!name)
        return nullptr;
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return nullptr;
    std::u16string key = PropKey(name);
    for (auto it = w->props.begin(); it != w->props.end(); ++it) {
        if (it->first == key) {
            HANDLE h = it->second;
            w->props.erase(it);
            return h;
        }
    }
    return nullptr;
}

// ---- Regions and layered windows ----

int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return 0;
    Region* r = rgn ? RegionOf(rgn) : nullptr;
    if (rgn && !r)
        return 0;
    w->hasRgn = r != nullptr;
    w->windowRgn = r ? *r : Region();
    if (redraw)
        InvalidateLocked(w, nullptr, true, true);
    if (w->native) {
        CurrentBackend().SetNativeRegion(w->native, w->windowRgn.Rects(), w->hasRgn);
        PresentAreaLocked(g, w, nullptr);
    } else {
        g.unlock();
    }
    if (rgn)
        DeleteObject(rgn);  // the system owns the region from now on
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN rgn) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    Region* r = RegionOf(rgn);
    if (!w || !r || !w->hasRgn)
        return ERROR;
    *r = w->windowRgn;
    return r->Type();
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED))
        return FALSE;
    w->layered = true;
    w->perPixelAlpha = false;
    w->layeredFlags = flags;
    w->colorKey = key;
    w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
    if (!w->native)
        return TRUE;
    CurrentBackend().SetNativeAlpha(w->native, w->alpha, false, (flags & LWA_COLORKEY) != 0, key);
    // What the window shows changes with its alpha and key even when its pixels do not.
    PresentAreaLocked(g, w, nullptr);
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !(w->exStyle & WS_EX_LAYERED) || w->perPixelAlpha)
        return FALSE;
    if (key)
        *key = w->colorKey;
    if (alpha)
        *alpha = w->alpha;
    if (flags)
        *flags = w->layeredFlags;
    return TRUE;
}

// ---- ATL object slot ----

void* AtlGetWindowObject(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    return w ? w->atlThis : nullptr;
}

BOOL AtlSetWindowObject(HWND hwnd, void* object) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    w->atlThis = object;
    return TRUE;
}

static thread_local void* t_creating = nullptr;
void AtlSetCreatingObject(void* object) {
    t_creating = object;
}
void* AtlTakeCreatingObject() {
    void* o = t_creating;
    t_creating = nullptr;
    return o;
}

// ---- Screen ----

int GetSystemMetrics(int index) {
    std::vector<MonitorInfo> list = CurrentBackend().Monitors();
    RECT s = list[0].rect;  // the primary screen
    RECT work = list[0].work;
    RECT all{};
    for (const MonitorInfo& m : list)
        UnionRect(&all, &all, &m.rect);
    switch (index) {
        case SM_CXSCREEN:
            return s.right - s.left;
        case SM_CYSCREEN:
            return s.bottom - s.top;
        case SM_CXVIRTUALSCREEN:
            return all.right - all.left;
        case SM_CYVIRTUALSCREEN:
            return all.bottom - all.top;
        case SM_XVIRTUALSCREEN:
            return all.left;
        case SM_YVIRTUALSCREEN:
            return all.top;
        case SM_CXFULLSCREEN:
            return work.right - work.left;
        case SM_CYFULLSCREEN:
            return work.bottom - work.top - 23;
        case SM_CXMAXIMIZED:
            return work.right - work.left + 8;
        case SM_CYMAXIMIZED:
            return work.bottom - work.top + 8;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return 17;
        case SM_CYCAPTION:
            return 23;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CYMENU:
            return 20;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        case SM_CMONITORS:
            return static_cast<int>(list.size());
        default:
            return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID data, UINT) {
    if (action == SPI_GETWORKAREA && data) {
        *static_cast<RECT*>(data) = CurrentBackend().Monitors()[0].work;
        return TRUE;
    }
    return FALSE;
}

// HMONITOR values are 0x1001 + the index in the backend's list (the primary first).
static HMONITOR MonitorHandle(size_t index) {
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x1001 + index));
}

static LONG DistanceSquared(const RECT& r, POINT p) {
    LONG dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    LONG dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

// The monitor by the largest overlap with rect; without overlap, by flags (nearest to the centre).
HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    if (!rect)
        return nullptr;
    std::vector<MonitorInfo> list = CurrentBackend().Monitors();
    RECT probe = *rect;
    // An empty rectangle counts by its top-left point.
    if (probe.right <= probe.left || probe.bottom <= probe.top)
        probe = {rect->left, rect->top, rect->left + 1, rect->top + 1};
    size_t best = list.size();
    LONGLONG bestArea = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        RECT x;
        if (IntersectRect(&x, &probe, &list[i].rect)) {
            LONGLONG area = static_cast<LONGLONG>(x.right - x.left) * (x.bottom - x.top);
            if (area > bestArea) {
                bestArea = area;
                best = i;
            }
        }
    }
    if (best < list.size())
        return MonitorHandle(best);
    if (flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return MonitorHandle(0);
    POINT centre{(probe.left + probe.right) / 2, (probe.top + probe.bottom) / 2};
    best = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        if (DistanceSquared(list[i].rect, centre) < DistanceSquared(list[best].rect, centre))
            best = i;
    }
    return MonitorHandle(best);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT rc;
    if (!GetWindowRect(hwnd, &rc))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
    return MonitorFromRect(&rc, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (!info || info->cbSize < sizeof(MONITORINFO))
        return FALSE;
    std::vector<MonitorInfo> list = CurrentBackend().Monitors();
    size_t index = reinterpret_cast<uintptr_t>(monitor) - 0x1001;
    if (reinterpret_cast<uintptr_t>(monitor) < 0x1001 || index >= list.size())
        return FALSE;
    info->rcMonitor = list[index].rect;
    info->rcWork = list[index].work;
    info->dwFlags = list[index].primary ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

DWORD GetSysColor(int index) {
    switch (index) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
        case COLOR_BTNTEXT:
            return RGB(0, 0, 0);
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        case COLOR_HIGHLIGHT:
            return RGB(51, 153, 255);
        case COLOR_HIGHLIGHTTEXT:
            return RGB(255, 255, 255);
        case COLOR_GRAYTEXT:
            return RGB(109, 109, 109);
        case COLOR_BTNSHADOW:
            return RGB(160, 160, 160);
        case COLOR_BTNHIGHLIGHT:
            return RGB(255, 255, 255);
        case COLOR_3DDKSHADOW:
            return RGB(105, 105, 105);
        case COLOR_3DLIGHT:
            return RGB(227, 227, 227);
        case COLOR_BACKGROUND:
            return RGB(0, 0, 0);
        case COLOR_SCROLLBAR:
            return RGB(200, 200, 200);
        case COLOR_MENU:
            return RGB(240, 240, 240);
        case COLOR_MENUTEXT:
        case COLOR_INFOTEXT:
            return RGB(0, 0, 0);
        case COLOR_INFOBK:
            return RGB(255, 255, 225);
        default:
            return RGB(0, 0, 0);
    }
}

// ---- Rectangles ----

BOOL SetRect(LPRECT rc, int left, int top, int right, int bottom) {
    if (!rc)
        return FALSE;
    *rc = {left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT rc) {
    return SetRect(rc, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT dst, const RECT* src) {
    if (!dst || !src)
        return FALSE;
    *dst = *src;
    return TRUE;
}

BOOL OffsetRect(LPRECT rc, int dx, int dy) {
    if (!rc)
        return FALSE;
    rc->left += dx;
    rc->right += dx;
    rc->top += dy;
    rc->bottom += dy;
    return TRUE;
}

BOOL InflateRect(LPRECT rc, int dx, int dy) {
    if (!rc)
        return FALSE;
    rc->left -= dx;
    rc->right += dx;
    rc->top -= dy;
    rc->bottom += dy;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rc) {
    return !rc || rc->right <= rc->left || rc->bottom <= rc->top;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b)
        return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *dst = {0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b)
        return FALSE;
    bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        *dst = {0, 0, 0, 0};
        return FALSE;
    }
    if (ea) {
        *dst = *b;
    } else if (eb) {
        *dst = *a;
    } else {
        *dst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b)
        return FALSE;
    RECT r = *a, i;
    if (IntersectRect(&i, a, b)) {
        // Only a cut that leaves a rectangle changes it, as on Windows.
        if (i.top == r.top && i.bottom == r.bottom) {
            if (i.left == r.left)
                r.left = i.right;
            else if (i.right == r.right)
                r.right = i.left;
        } else if (i.left == r.left && i.right == r.right) {
            if (i.top == r.top)
                r.top = i.bottom;
            else if (i.bottom == r.bottom)
                r.bottom = i.top;
        }
    }
    *dst = r;
    return !IsRectEmpty(dst);
}

BOOL PtInRect(const RECT* rc, POINT pt) {
    return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
