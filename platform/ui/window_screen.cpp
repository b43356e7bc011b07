// Monitors, system metrics and rectangle arithmetic.
#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/kernel/thread.h"
#include "platform/ui/backend.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/window_internal.h"

using namespace vireola::ui;

// ---- Screen ----

int GetSystemMetrics(int index) {
    std::vector<MonitorInfo> list = CurrentBackend().Monitors();
    RECT s = list[0].rect;  // the primary screen
    RECT work = list[0].work;
    RECT all{};
    // The union can start from an empty rectangle because UnionRect ignores empty ones. Monitors
    // spanning 0 to 1920 and -1280 to 0 give a left edge of -1280 and a width of 3200.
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
            // The 23 is the caption height that SM_CYCAPTION returns below, so the two must agree.
            // A work area 1040 high gives 1017.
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
            // An unknown index gives 0, which callers cannot tell from a real value of 0.
            return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID data, UINT) {
    // Only the work area of the primary monitor is supported; any other action reports failure and
    // leaves data untouched.
    if (action == SPI_GETWORKAREA && data) {
        *static_cast<RECT*>(data) = CurrentBackend().Monitors()[0].work;
        return TRUE;
    }
    return FALSE;
}

// HMONITOR values are 0x1001 + the index in the backend's list (the primary first).
static HMONITOR MonitorHandle(size_t index) {
    // The offset keeps the first monitor's handle from being null: index 0 gives 0x1001 and index
    // 1 gives 0x1002. GetMonitorInfoW reverses this, so both must use the same base.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x1001 + index));
}

static LONG DistanceSquared(const RECT& r, POINT p) {
    // The distance is 0 inside the rectangle. The right and bottom edges lie outside it, hence the
    // + 1: with a right edge of 1920, x = 1919 gives 0 and x = 1920 gives 1.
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
    // An index one past the end means that no monitor overlaps.
    size_t best = list.size();
    LONGLONG bestArea = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        RECT x;
        if (IntersectRect(&x, &probe, &list[i].rect)) {
            LONGLONG area = static_cast<LONGLONG>(x.right - x.left) * (x.bottom - x.top);
            // With equal overlaps the earlier monitor wins, so a window split evenly between the
            // primary and another one counts as on the primary.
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
    // What remains is the nearest monitor, which is also the answer for flag values other than the
    // two tested above.
    POINT centre{(probe.left + probe.right) / 2, (probe.top + probe.bottom) / 2};
    best = 0;
    for (size_t i = 1; i < list.size(); ++i) {
        if (DistanceSquared(list[i].rect, centre) < DistanceSquared(list[best].rect, centre))
            best = i;
    }
    return MonitorHandle(best);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    // A rectangle of one pixel contains exactly this point, so the edge rules match those of
    // PtInRect.
    RECT r{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return MonitorFromRect(&r, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT rc;
    // Without a window there is no position to measure from, so even a request for the nearest
    // monitor gets the primary.
    if (!GetWindowRect(hwnd, &rc))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandle(0);
    return MonitorFromRect(&rc, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    // The caller must fill in cbSize first. A larger structure is accepted, but only the basic
    // fields are written.
    if (!info || info->cbSize < sizeof(MONITORINFO))
        return FALSE;
    std::vector<MonitorInfo> list = CurrentBackend().Monitors();
    size_t index = reinterpret_cast<uintptr_t>(monitor) - 0x1001;
    // For a handle below the base the unsigned subtraction has wrapped around, so the handle
    // itself is tested as well. A handle whose index is past the current list is refused too.
    if (reinterpret_cast<uintptr_t>(monitor) < 0x1001 || index >= list.size())
        return FALSE;
    info->rcMonitor = list[index].rect;
    info->rcWork = list[index].work;
    info->dwFlags = list[index].primary ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

DWORD GetSysColor(int index) {
    // The colours are a fixed palette, and an index that is not listed gives black.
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
    // Both sides move, so the width changes by twice dx: 10 to 20 inflated by 3 becomes 7 to 23.
    // Negative values shrink it and can cross the edges: by -6 it becomes 16 to 14, which
    // IsRectEmpty then reports as empty.
    rc->left -= dx;
    rc->right += dx;
    rc->top -= dy;
    rc->bottom += dy;
    return TRUE;
}

BOOL IsRectEmpty(const RECT* rc) {
    // Null and inverted rectangles count as empty, not just those of zero size.
    return !rc || rc->right <= rc->left || rc->bottom <= rc->top;
}

BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
    if (!dst || !a || !b)
        return FALSE;
    // The result is built in a local first, so dst may be the same rectangle as a or b. Rectangles
    // that only touch do not intersect: 0 to 10 and 10 to 20 give 10 to 10, which is empty.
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
    // An empty rectangle adds nothing, wherever it lies; otherwise its coordinates would stretch
    // the result.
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
    // The overlap must span the full height or width of a and touch one of its edges. Taking {0,
    // 0, 30, 50} from {0, 0, 100, 50} leaves {30, 0, 100, 50}, while a hole in the middle or a cut
    // corner leaves a unchanged.
    if (IntersectRect(&i, a, b)) {
        // Only a cut that leaves a rectangle changes it, as on Windows.
        if (i.top == r.top && i.bottom == r.bottom) {
            // If b covers a completely, this branch moves the left edge onto the right one, so the
            // result is empty and the function returns FALSE.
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
    // The left and top edges are inside, the right and bottom ones outside, so a point on the
    // border between two adjoining rectangles belongs to just one of them.
    return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    // Null equals nothing, not even another null. Two empty rectangles with different coordinates
    // are not equal either.
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
