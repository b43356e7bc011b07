// The window table, window classes, creation and destruction. Position and size are in
// window_geometry.cpp, window data and properties in window_data.cpp, parents, owners and hit
// testing in window_tree.cpp, monitors and rectangles in window_screen.cpp.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/drawing_side.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/window_internal.h"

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

POINT WindowOriginOnScreenLocked(Window* w) {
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
    if (!w->surface && w->pixelsReleased) {
        RemakePixelsLocked(w);
        return;
    }
    auto s = std::make_shared<Surface>(cx, cy, false, true);
    if (w->surface) {
        std::lock_guard<std::mutex> hold(w->surface->lock);
        int rows = std::min(cy, w->surface->height), cols = std::min(cx, w->surface->width);
        for (int y = 0; y < rows; ++y)
            memcpy(s->Row(y), w->surface->Row(y), cols * 4);
        s->drawn = w->surface->drawn;
    }
    s->dirty.Set(RECT{0, 0, cx, cy});
    w->surface = std::move(s);
}

// A window's pixels are let go after this long without being drawn or shown: an idle player keeps
// no copy of a picture the display already shows.
constexpr uint64_t kPixelsKeptIdleMs = 2000;

static bool WaitsForPaintLocked(Window* w) {
    if (!(w->style & WS_VISIBLE))
        return false;
    if (!w->invalid.Empty() || w->internalPaint)
        return true;
    for (HWND c : w->children) {
        if (Window* cw = FindWindowLocked(c); cw && WaitsForPaintLocked(cw))
            return true;
    }
    return false;
}

PendingPresent PresentLaterLocked(Window* top) {
    if (!top || !top->native || !top->surface)
        return {};
    // Pixels made again are blank until the window and its children have painted.
    if (top->repaintWhole) {
        if (WaitsForPaintLocked(top))
            return {};
        top->repaintWhole = false;
    }
    top->pixelsUsed = NowMs();
    return {top->native, top->surface};
}

void RemakePixelsLocked(Window* top) {
    top->pixelsReleased = false;
    ResizeSurfaceLocked(top);
    if (!top->surface)
        return;
    {
        std::lock_guard<std::mutex> hold(top->surface->lock);
        top->surface->dirty.Clear();
    }
    top->repaintWhole = true;
    InvalidateLocked(top, nullptr, true, true);
}

bool UsePixelsLocked(Window* top) {
    if (!top->surface && top->pixelsReleased)
        RemakePixelsLocked(top);
    if (!top->surface)
        return false;
    top->pixelsUsed = NowMs();
    return true;
}

uint64_t ReleaseIdlePixelsLocked(pid_t tid, uint64_t now) {
    uint64_t next = UINT64_MAX;
    for (HWND h : State().topLevels) {
        Window* w = FindWindowLocked(h);
        // A layered window's picture may come whole from the program (UpdateLayeredWindow): a
        // paint could not make it again.
        if (!w || w->tid != tid || !w->surface || w->layered || (w->exStyle & WS_EX_LAYERED) ||
            w->repaintWhole)
            continue;
        // Held by a drawing, a paint or a present under way.
        if (w->surface.use_count() > 1 || w->surface->painting > 0)
            continue;
        {
            std::lock_guard<std::mutex> hold(w->surface->lock);
            // Never drawn, its pages were never taken; drawn but not shown yet (a hidden window, a
            // DC not released), they are the only copy of the picture.
            if (!w->surface->drawn || !w->surface->dirty.Empty())
                continue;
        }
        const uint64_t at = w->pixelsUsed + kPixelsKeptIdleMs;
        if (now < at) {
            next = std::min(next, at);
            continue;
        }
        // Asked only here: a thread without windows must not make the backend under the lock.
        if (!CurrentBackend().KeepsWhatItShows())
            return UINT64_MAX;
        w->surface.reset();
        w->pixelsReleased = true;
    }
    return next;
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

void RaiseOwnedAboveLocked(Window* w, bool restackNative) {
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
    // Right above the owner in the order they had, then restacked from the front one down, each
    // under the one placed before it.
    for (Window* o : owned) {
        list.erase(std::remove(list.begin(), list.end(), o->hwnd), list.end());
        list.insert(std::find(list.begin(), list.end(), w->hwnd), o->hwnd);
    }
    if (restackNative) {
        for (Window* o : owned)
            RestackNativeLocked(o);
    }
}

void RestackNativeLocked(Window* w) {
    if (!w->native)
        return;
    // Placed under the nearest window above it that is on the screen: a hidden window keeps whatever
    // place it had natively, which need not follow the list (it is placed again when shown).
    void* above = nullptr;
    auto& list = State().topLevels;
    const auto at = std::find(list.begin(), list.end(), w->hwnd);
    std::vector<Window*> band;  // the windows on the screen above it in its band, the nearest first
    for (auto it = at; it != list.begin();) {
        --it;
        Window* a = FindWindowLocked(*it);
        if (a && a->native && (a->style & WS_VISIBLE) && !a->minimized) {
            if (!above)
                above = a->native;
            if (InBand(a, (w->exStyle & WS_EX_TOPMOST) != 0))
                band.push_back(a);
        }
    }
    Backend& backend = CurrentBackend();
    backend.RestackNative(w->native, above, (w->exStyle & WS_EX_TOPMOST) != 0);
    if (backend.StacksByRaising()) {
        for (Window* a : band)
            backend.RestackNative(a->native, nullptr, (a->exStyle & WS_EX_TOPMOST) != 0);
    }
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
    if (auto registerClasses = TheDrawingSide().registerSystemClassesLocked)
        registerClasses();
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

void vireola::ui::LinkWindowLocked(Window* w, bool atTop) {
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

void vireola::ui::UnlinkWindowLocked(Window* w) {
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
MINMAXINFO vireola::ui::QueryMinMaxInfo(HWND hwnd) {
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
