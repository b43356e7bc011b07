// Painting: invalid areas, WM_PAINT and WM_ERASEBKGND, BeginPaint and EndPaint, immediate updates.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/message_internal.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/ui_test.h"

using namespace vireola::ui;

// ---- Painting ----

static Region* OptionalRegion(HRGN rgn) {
    // Null comes back both for no region and for a handle that is not a region; callers that care
    // compare with the handle.
    return rgn ? RegionOf(rgn) : nullptr;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    Guard g(Mutex());
    if (!hwnd)
        return FALSE;  // the whole desktop: nothing of ours to repaint
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    if (rect) {
        Region r(*rect);
        // The last argument extends the invalidation to child windows, unless the parent's style
        // clips them out of its painting.
        InvalidateLocked(w, &r, erase, !(w->style & WS_CLIPCHILDREN));
    } else {
        InvalidateLocked(w, nullptr, erase, !(w->style & WS_CLIPCHILDREN));
    }
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    Region* r = OptionalRegion(rgn);
    // A null handle means the whole window, so a bad handle must be refused here or it would
    // invalidate everything.
    if (rgn && !r)
        return FALSE;
    InvalidateLocked(w, r, erase, !(w->style & WS_CLIPCHILDREN));
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    if (rect) {
        w->invalid.Subtract(*rect);
    } else {
        w->invalid.Clear();
    }
    // A pending erase survives while some area is still invalid.
    if (w->invalid.Empty())
        w->erasePending = false;
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    if (Region* r = OptionalRegion(rgn)) {
        w->invalid.Subtract(*r);
    } else {
        w->invalid.Clear();
    }
    if (w->invalid.Empty())
        w->erasePending = false;
    return TRUE;
}

// Sends WM_PAINT at once instead of waiting for the message loop. An invisible window ends the
// walk for its whole subtree.
static void UpdateNow(HWND hwnd, bool children) {
    bool needs;
    std::vector<HWND> kids;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w || !IsVisibleLocked(w))
            return;
        needs = !w->invalid.Empty() || w->internalPaint;
        // Cleared before sending, so one request causes one paint and a new request made by the
        // handler is kept.
        w->internalPaint = false;
        if (children)
            kids = w->children;
    }
    if (needs)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    for (HWND c : kids)
        UpdateNow(c, true);
}

BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd))
        return FALSE;
    UpdateNow(hwnd, false);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
        // RDW_ALLCHILDREN wins over RDW_NOCHILDREN; with neither flag, the window's clipping style
        // decides.
        bool children =
            (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
        Region area;
        const Region* limit = nullptr;
        // A region takes precedence over the rectangle. With neither, limit stays null and means
        // the whole window.
        if (Region* r = OptionalRegion(rgn)) {
            area = *r;
            limit = &area;
        } else if (rect) {
            area.Set(*rect);
            limit = &area;
        }
        if (flags & RDW_INVALIDATE)
            InvalidateLocked(w, limit, (flags & RDW_ERASE) != 0, children);
        if (flags & RDW_INTERNALPAINT) {
            // Asks for WM_PAINT without any invalid area, so the owning loop has to be woken to
            // notice it.
            w->internalPaint = true;
            ++State().paintEpoch;
            if (ThreadQueue* q = QueueForThreadLocked(w->tid))
                q->Wake();
        }
        if (flags & RDW_VALIDATE) {
            if (limit) {
                w->invalid.Subtract(*limit);
            } else {
                w->invalid.Clear();
            }
            if (flags & RDW_NOERASE)
                w->erasePending = false;
        }
        if (flags & RDW_NOINTERNALPAINT)
            w->internalPaint = false;
    }
    // Comes last and outside the lock, so it acts on what the flags above left invalid.
    // RDW_ERASENOW also results in a full WM_PAINT.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        UpdateNow(hwnd, (flags & RDW_NOCHILDREN) == 0);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w)
        return FALSE;
    // Reports the bounding box without validating anything, and the erase argument is ignored. A
    // null rect just asks whether something is invalid.
    RECT b = w->invalid.Bounds();
    if (rect)
        *rect = b;
    return !w->invalid.Empty();
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    Region* r = RegionOf(rgn);
    // Both the window and a destination region created by the caller are required.
    if (!w || !r)
        return ERROR;
    *r = w->invalid;
    return r->Type();
}
