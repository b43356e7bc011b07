/*
 * Maps non-zero handles to elements and keeps track of destroys that were posted but have not run.
 * PostDestroy records an entry before posting, and DestroyElement drops it and then deletes the
 * element. When a host goes away, its entries are posted again to a message-only window of the
 * thread; when that window is destroyed too, RunPendingOf runs what is left at once. The lock is
 * released before any element method is called, since such code may come back into the registry.
 */
#include "UILibs/ui_base/core/bk_wnd_registry.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "UILibs/ui_base/core/bk_wnd.h"

namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<DWORD, CBkWnd*> elements;
    DWORD counter = 0;
    // Deferred destroys posted and not yet run: element handle -> window the message went to.
    std::unordered_map<DWORD, HWND> pending;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every static element
    return *registry;
}

// The thread's fallback host for deferred destroys whose window went away first.
thread_local HWND t_reaper = nullptr;
// Set while the reaper handles WM_NCDESTROY. PostDestroy then records a null target instead of
// creating another window.
thread_local bool t_reaperDying = false;

constexpr char16_t kReaperClass[] = u"BkElementReaper";

// Runs the destroys still waiting for `host` (or for a window that no longer exists), including
// those that running them adds.
void RunPendingOf(HWND host) {
    // Takes one entry per pass, because DestroyElement needs the lock and may change the map. The
    // loop ends because DestroyElement erases the entry even when the handle names no element.
    for (;;) {
        DWORD next = 0;
        {
            Registry& r = TheRegistry();
            std::lock_guard<std::mutex> g(r.lock);
            for (auto& [handle, target] : r.pending) {
                // A null target is no window, so entries added while the reaper is dying match
                // here.
                if (target == host || !IsWindow(target)) {
                    next = handle;
                    break;
                }
            }
        }
        if (next == 0)
            return;
        BkWndRegistry::DestroyElement(next);
    }
}

LRESULT ReaperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_BK_DESTROY_ELEMENT) {
        BkWndRegistry::DestroyElement(static_cast<DWORD>(lParam));
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        t_reaperDying = true;
        RunPendingOf(hwnd);
        t_reaper = nullptr;
        t_reaperDying = false;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND Reaper() {
    if (t_reaper && IsWindow(t_reaper))
        return t_reaper;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (!GetClassInfoExW(nullptr, kReaperClass, &wc)) {
        wc.lpfnWndProc = ReaperProc;
        wc.lpszClassName = kReaperClass;
        RegisterClassExW(&wc);
    }
    t_reaper =
        CreateWindowExW(0, kReaperClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    return t_reaper;
}

}  // namespace

DWORD BkWndRegistry::Register(CBkWnd* element) {
    if (!element)
        return 0;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    // From 0xFFFFFFFF the increment gives 0, which means no element, so the loop goes on to 1.
    do {
        ++r.counter;
    } while (r.counter == 0 || r.elements.count(r.counter));
    r.elements[r.counter] = element;
    return r.counter;
}

CBkWnd* BkWndRegistry::GetWindow(DWORD handle) {
    if (handle == 0)
        return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.elements.find(handle);
    return it == r.elements.end() ? nullptr : it->second;
}

void BkWndRegistry::Unregister(DWORD handle) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.elements.erase(handle);
    // An element deleted directly must leave no pending entry behind.
    r.pending.erase(handle);
}

BOOL BkWndRegistry::DestroyElement(DWORD handle) {
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> g(r.lock);
        r.pending.erase(handle);
    }
    CBkWnd* element = GetWindow(handle);
    if (!element)
        return FALSE;
    // OnDestroy runs while the object is still whole, and outside the lock.
    element->OnDestroy();
    delete element;
    return TRUE;
}

BOOL BkWndRegistry::PostDestroy(HWND target, DWORD parentHandle, DWORD handle) {
    if (!GetWindow(handle))
        return FALSE;
    if (!IsWindow(target)) {
        // The host is gone (or was never set): the element would otherwise never be deleted.
        target = t_reaperDying ? nullptr : Reaper();
    }
    Registry& r = TheRegistry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        // Recorded before posting: a target on another thread could otherwise run the destroy
        // first and leave a stale entry.
        r.pending[handle] = target;
    }
    if (target && !PostMessageW(target, WM_BK_DESTROY_ELEMENT, parentHandle, handle)) {
        std::lock_guard<std::mutex> g(r.lock);
        r.pending.erase(handle);
        return FALSE;
    }
    return TRUE;
}

void BkWndRegistry::OnHostDestroyed(HWND host) {
    // Handles are collected first because PostDestroy takes the same lock and writes to the map.
    std::vector<DWORD> moved;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> g(r.lock);
        for (auto& [handle, target] : r.pending)
            if (target == host)
                moved.push_back(handle);
    }
    for (DWORD handle : moved) {
        CBkWnd* element = GetWindow(handle);
        PostDestroy(nullptr, element ? element->GetParentHandle() : 0, handle);
    }
}
