// Parents, children and owners, and which window a point falls on.
#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/drawing_side.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/window_internal.h"

using namespace vireola::ui;

// ---- Relations ----

HWND GetParent(HWND hwnd) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return nullptr;
    // The child test comes first, so a window with both styles reports its parent. A window with
    // neither style gives null even when it has an owner.
    if (w->style & WS_CHILD)
        return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// Returns the previous parent, with the desktop handle standing for "none", and null on failure. A
// null newParent makes the window top-level. The style bits stay as they are, so GetParent goes on
// answering by the old style.
HWND SetParent(HWND hwnd, HWND newParent) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    Window* p = newParent ? FindWindowLocked(newParent) : nullptr;
    if (!w || (newParent && !p))
        return nullptr;
    // The walk starts at the new parent itself, so a window is refused as its own parent too. With
    // A > B > C, SetParent(A, C) visits C, B, then A and fails.
    for (Window* a = p; a; a = a->parent ? FindWindowLocked(a->parent) : nullptr) {
        if (a == w)
            return nullptr;  // would make a cycle
    }
    HWND old = w->parent ? w->parent : GetDesktopWindow();
    // The parent field decides which sibling list a window belongs to, so it must leave the old
    // list before the field changes and join the new one afterwards.
    UnlinkWindowLocked(w);
    w->parent = newParent;
    ++State().paintEpoch;
    if (newParent) {
        // A window under a parent keeps no surface or native window of its own. The pointer is
        // cleared after the destroy so that nothing uses the dead native window.
        w->surface.reset();
        if (w->native)
            CurrentBackend().DestroyNativeWindow(w->native);
        w->native = nullptr;
        w->nativeAlpha = {};
    } else {
        ResizeSurfaceLocked(w);
    }
    LinkWindowLocked(w, true);
    InvalidateLocked(w, nullptr, true, true);
    FollowEmbedSitesLocked(w);
    return old;
}

void vireola::ui::FollowEmbedSitesLocked(Window* changed) {
    // The hook is optional: without one installed, this does nothing.
    if (auto follow = TheDrawingSide().followEmbedSitesLocked)
        follow(changed);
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
    // Siblings are the parent's children or, without a parent, all top-level windows. Lists run
    // from front to back, the order in which hit testing tries them, so GW_HWNDNEXT moves towards
    // the back.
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
            // Unlike GetParent, this ignores the style and never reports an owner.
            return w->parent ? w->parent : GetDesktopWindow();
        case GA_ROOT:
            return TopLevelOfLocked(w)->hwnd;
        case GA_ROOTOWNER: {
            Window* r = TopLevelOfLocked(w);
            // An owner may itself be a child window, so each hop to an owner is followed by a
            // climb to its top level. A dialog owned by a button inside M ends at M. An owner that
            // no longer exists ends the walk.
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

// Appends each child directly before its own subtree: children B (with child D) and C give B, D,
// C. The caller holds the lock.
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
    // The callbacks run on a copied list after the lock is released, so they may create, move or
    // destroy windows. IsWindow drops those destroyed meanwhile, and a callback returning FALSE
    // ends the enumeration with FALSE.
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
            // Message-only windows share the top-level list, so they are filtered out here;
            // EnumThreadWindows keeps them.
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
    // Right and bottom edges are exclusive: a window 100 wide accepts x from 0 to 99. A window
    // region, relative to the window's corner, can only narrow this.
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
        // The first child hit decides, with no return to siblings behind it. A disabled child
        // therefore gives the point to its parent, even if an enabled sibling lies underneath.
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
        // A top-level window lets the point through only with both bits set, whereas
        // WS_EX_TRANSPARENT alone is enough for a child.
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
    // Once the top window under the pointer is known, only that window is tested. If it is gone,
    // hidden or does not contain the point, the result is null rather than another window.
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

// Looks at direct children only. A point outside the parent's client area gives null; one inside
// that hits no child gives the parent. CWP_ALL is 0 and skips nothing, so even a hidden child can
// be returned.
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
