// What a display system did to windows, turned into the messages of each window's own thread.
#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/ui/backend.h"
#include "platform/ui/icon_pixels.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/winuser_extras.h"

namespace vireola::ui {

static ThreadQueue* WindowQueueLocked(HWND h) {
    Window* w = FindWindowLocked(h);
    return w ? QueueForThreadLocked(w->tid) : nullptr;
}

bool RunOnWindowThreadLocked(HWND h, std::function<void()> fn) {
    ThreadQueue* q = WindowQueueLocked(h);
    if (q) {
        q->tasks.push_back(std::move(fn));
        q->Wake();
    }
    return q != nullptr;
}

namespace {
std::mutex& DisplayLostMutex() {
    static std::mutex m;
    return m;
}
std::function<void()>& DisplayLostHandler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void OnDisplayLost(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(DisplayLostMutex());
    DisplayLostHandler() = std::move(handler);
}

void DisplayLost() {
    FallBackToHeadless();
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> g(DisplayLostMutex());
        handler = DisplayLostHandler();
    }
    if (handler)
        handler();
}

bool RunOnWindowThread(HWND h, std::function<void()> fn) {
    Guard g(Mutex());
    return RunOnWindowThreadLocked(h, std::move(fn));
}

bool RunWhenIdle(HWND h, std::function<void()> fn) {
    Guard g(Mutex());
    ThreadQueue* q = WindowQueueLocked(h);
    if (q) {
        q->idle.push_back(std::move(fn));
        q->Wake();
    }
    return q != nullptr;
}

void HoldIdleWork(bool hold) {
    Guard g(Mutex());
    State().idleWorkHeld = hold;
    if (!hold)
        WakeAllLocked();
}

bool LayeredWindowTakesPointerWhenClear(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    return w && w->native && CurrentBackend().ClearLayeredTakesPointer(w->native);
}

bool IconPixelsOf(HICON icon, IconPixels* out) {
    *out = IconPixels{};
    std::vector<uint32_t> argb;
    if (!icon || !ReadIconPixels(icon, &out->width, &out->height, &argb))
        return false;
    // The display system gets premultiplied pixels.
    out->argb.resize(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t p = argb[i], a = p >> 24, q = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            q |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
        out->argb[i] = q;
    }
    return true;
}

void OnNativeMoved(HWND hwnd, const RECT& r) {
    RunOnWindowThread(hwnd, [hwnd, r] {
        RECT cur;
        if (!GetWindowRect(hwnd, &cur) || EqualRect(&cur, &r) || IsIconic(hwnd))
            return;
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FROMNATIVE);
    });
}

// The native windows of the calling thread's top-level windows.
static std::vector<void*> ThreadNatives() {
    Guard g(Mutex());
    std::vector<void*> natives;
    for (HWND h : State().topLevels) {
        Window* w = FindWindowLocked(h);
        if (w && w->native && w->tid == CurrentTid())
            natives.push_back(w->native);
    }
    return natives;
}

void OnNativeActivated(HWND hwnd, bool active, bool click) {
    RunOnWindowThread(hwnd, [hwnd, active, click] {
        if (active) {
            // The program may have activated another window since the display system said so: the
            // focus moved on, and this activation would raise the window over the newer one.
            void* native = nullptr;
            {
                Guard g(Mutex());
                if (Window* w = FindWindowLocked(hwnd))
                    native = w->native;
            }
            Backend& backend = CurrentBackend();
            if (GetActiveWindow() != hwnd && IsWindowEnabled(hwnd) && native &&
                backend.HoldsNativeFocus(native)) {
                ActivateWindow(hwnd, click ? WA_CLICKACTIVE : WA_ACTIVE, true);
                // The user may have activated another window while the program answered this
                // activation (bringing its other windows back): what it raised for an activation
                // that is over would go over the window the user is at now.
                if (!backend.HoldsNativeFocus(native))
                    backend.DropRestacks(ThreadNatives());
            }
        } else if (GetActiveWindow() == hwnd) {
            SetActiveWindow(nullptr);
        }
    });
}

void OnNativeCloseRequest(HWND hwnd) {
    RunOnWindowThread(hwnd, [hwnd] { SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); });
}

void OnNativeMinimized(HWND hwnd, bool minimized, std::function<void(bool)> done) {
    RunOnWindowThread(hwnd, [hwnd, minimized, done = std::move(done)] {
        if (!IsIconic(hwnd) != !minimized)
            SendMessageW(hwnd, WM_SYSCOMMAND, minimized ? SC_MINIMIZE : SC_RESTORE, 0);
        if (done)
            done(IsWindow(hwnd) && !IsIconic(hwnd) == !minimized);
    });
}

void OnNativeExposed(HWND hwnd, const RECT& area) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->parent)
        return;
    // Pixels that were let go are made again by painting the window whole, which shows it.
    if (!w->surface && w->pixelsReleased) {
        RemakePixelsLocked(w);
        return;
    }
    // A window due for its first paint has nothing drawn to show, and a paint under way presents what
    // it draws when it ends: the area waits for that paint, rather than a blank or half-drawn picture
    // being copied and sent (and held from the painter meanwhile) as the program starts. A layered
    // window is cut by its pixels: its blank picture shows nothing, which is right until it is drawn.
    std::shared_ptr<Surface> s = w->surface;
    if (s && (!w->invalid.Empty() || s->painting > 0) && !(w->exStyle & WS_EX_LAYERED)) {
        g.unlock();
        {
            std::lock_guard<std::mutex> hold(s->lock);
            if (!s->drawn || s->painting > 0) {
                RECT all{0, 0, s->width, s->height}, r;
                if (IntersectRect(&r, &area, &all))
                    s->dirty.Union(r);
                return;
            }
        }
        g.lock();
        w = FindWindowLocked(hwnd);
        if (!w || w->parent)
            return;
    }
    PresentAreaLocked(g, w, &area);
}

void OnDisplayChanged() {
    Guard g(Mutex());
    RECT s = CurrentBackend().Monitors()[0].rect;
    LPARAM size = MAKELPARAM(s.right - s.left, s.bottom - s.top);
    for (HWND h : State().topLevels) {
        Window* w = FindWindowLocked(h);
        if (w && !w->messageOnly)
            RunOnWindowThreadLocked(h, [h, size] { SendMessageW(h, WM_DISPLAYCHANGE, 32, size); });
    }
}

}  // namespace vireola::ui
