/*
 * Replaces the eight native scroll-bar functions so that a window marked with the BK_PROP_SKINSB
 * property has its two bars kept in a BkSkinScrollBars record and painted with a skin. Each
 * replacement finds the record through Marked and answers from it, or hands the call on through
 * the saved entry point when the window or the bar code is not covered. Setters of range, position
 * and visibility end in Redraw, which paints straight to the window. Installing and removing share
 * Transaction, so both work on the same pairs of saved pointer and replacement.
 */
#include "UILibs/ui_base/controls/bk_skin_scrollbar.h"

#include <algorithm>

#include "UILibs/ui_base/controls/bk_api_hook.h"
#include "UILibs/ui_base/bkres/bk_skin.h"
#include "platform/kernel/thread.h"
#include "platform/ui/scroll_values.h"

namespace {

// The saved entry points: the public functions until the hooks are in, the ui layer's own after.
int (*g_SetScrollInfo)(HWND, int, LPCSCROLLINFO, BOOL) = ::SetScrollInfo;
BOOL (*g_GetScrollInfo)(HWND, int, LPSCROLLINFO) = ::GetScrollInfo;
int (*g_SetScrollPos)(HWND, int, int, BOOL) = ::SetScrollPos;
int (*g_GetScrollPos)(HWND, int) = ::GetScrollPos;
BOOL (*g_SetScrollRange)(HWND, int, int, int, BOOL) = ::SetScrollRange;
BOOL (*g_GetScrollRange)(HWND, int, LPINT, LPINT) = ::GetScrollRange;
BOOL (*g_ShowScrollBar)(HWND, int, BOOL) = ::ShowScrollBar;
BOOL (*g_EnableScrollBar)(HWND, UINT, UINT) = ::EnableScrollBar;

// The property holds a plain pointer, so the record has to outlive the mark on the window.
BkSkinScrollBars* Marked(HWND hwnd) {
    return hwnd ? static_cast<BkSkinScrollBars*>(GetPropW(hwnd, BK_PROP_SKINSB)) : nullptr;
}

// The bar of a marked window, null for SB_CTL, SB_BOTH and other codes.
SCROLLINFO* BarOf(BkSkinScrollBars* s, int bar) {
    // SB_HORZ is 0 and SB_VERT is 1, so the code itself serves as the index into bars, shown and
    // arrows.
    return bar == SB_HORZ || bar == SB_VERT ? &s->bars[bar] : nullptr;
}

// Paints at once through a client DC instead of waiting for WM_PAINT. The DC's origin is the
// client corner, the same space BkSkinScrollBarRect works in.
void Redraw(HWND hwnd) {
    if (HDC dc = GetDC(hwnd)) {
        BkDrawSkinScrollBars(hwnd, dc);
        ReleaseDC(hwnd, dc);
    }
}

using vireola::ui::ApplyScrollValues;

int HookSetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    BkSkinScrollBars* s = Marked(hwnd);
    SCROLLINFO* si = s ? BarOf(s, bar) : nullptr;
    if (!si)
        return g_SetScrollInfo(hwnd, bar, info, redraw);
    if (!info)
        return 0;
    // The record changes even when redraw is FALSE; the flag only decides whether the bars are
    // painted now.
    const int pos = ApplyScrollValues(si, *info);
    if (redraw)
        Redraw(hwnd);
    return pos;
}

BOOL HookGetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    BkSkinScrollBars* s = Marked(hwnd);
    SCROLLINFO* si = s ? BarOf(s, bar) : nullptr;
    if (!si)
        return g_GetScrollInfo(hwnd, bar, info);
    if (!info)
        return FALSE;
    vireola::ui::CopyScrollValues(*si, info);
    return TRUE;
}

int HookSetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    BkSkinScrollBars* s = Marked(hwnd);
    SCROLLINFO* si = s ? BarOf(s, bar) : nullptr;
    if (!si)
        return g_SetScrollPos(hwnd, bar, pos, redraw);
    // Read before ApplyScrollValues writes to the record, because SetScrollPos answers with the
    // previous position.
    const int old = si->nPos;
    SCROLLINFO in{sizeof in, SIF_POS, 0, 0, 0, pos, 0};
    ApplyScrollValues(si, in);
    if (redraw)
        Redraw(hwnd);
    return old;
}

int HookGetScrollPos(HWND hwnd, int bar) {
    BkSkinScrollBars* s = Marked(hwnd);
    SCROLLINFO* si = s ? BarOf(s, bar) : nullptr;
    return si ? si->nPos : g_GetScrollPos(hwnd, bar);
}

BOOL HookSetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    BkSkinScrollBars* s = Marked(hwnd);
    SCROLLINFO* si = s ? BarOf(s, bar) : nullptr;
    if (!si)
        return g_SetScrollRange(hwnd, bar, minPos, maxPos, redraw);
    // The mask names the range alone; the zeros after it for page and position are not values to
    // store.
    SCROLLINFO in{sizeof in, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    ApplyScrollValues(si, in);
    if (redraw)
        Redraw(hwnd);
    return TRUE;
}

BOOL HookGetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
    BkSkinScrollBars* s = Marked(hwnd);
    SCROLLINFO* si = s ? BarOf(s, bar) : nullptr;
    if (!si)
        return g_GetScrollRange(hwnd, bar, minPos, maxPos);
    // Both pointers are needed: with either one null nothing is written and the call fails.
    if (!minPos || !maxPos)
        return FALSE;
    *minPos = si->nMin;
    *maxPos = si->nMax;
    return TRUE;
}

BOOL HookShowScrollBar(HWND hwnd, int bar, BOOL show) {
    BkSkinScrollBars* s = Marked(hwnd);
    if (!s || (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH))
        return g_ShowScrollBar(hwnd, bar, show);
    // SB_BOTH passes this test and the next one, SB_HORZ passes only this one and SB_VERT only the
    // next.
    if (bar != SB_VERT)
        s->shown[SB_HORZ] = show ? TRUE : FALSE;
    if (bar != SB_HORZ)
        s->shown[SB_VERT] = show ? TRUE : FALSE;
    Redraw(hwnd);
    return TRUE;
}

BOOL HookEnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    BkSkinScrollBars* s = Marked(hwnd);
    if (!s || (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH))
        return g_EnableScrollBar(hwnd, bar, arrows);
    if (bar != SB_VERT)
        s->arrows[SB_HORZ] = arrows;
    if (bar != SB_HORZ)
        s->arrows[SB_VERT] = arrows;
    return TRUE;
}

// One transaction over all eight, attaching or detaching in the same order.
template <class Step>
LONG Transaction(Step step) {
    // A failure to begin returns before the first step, so the saved pointers stay as they were.
    if (LONG error = bkhook::TransactionBegin())
        return error;
    bkhook::UpdateThread(GetCurrentThread());
    // Each step gets the address of the saved pointer, not its value, because attaching has to
    // redirect it past the hook. Otherwise a replacement handing a call on would end up in itself
    // again.
    step(&g_SetScrollInfo, HookSetScrollInfo);
    step(&g_GetScrollInfo, HookGetScrollInfo);
    step(&g_SetScrollPos, HookSetScrollPos);
    step(&g_GetScrollPos, HookGetScrollPos);
    step(&g_SetScrollRange, HookSetScrollRange);
    step(&g_GetScrollRange, HookGetScrollRange);
    step(&g_ShowScrollBar, HookShowScrollBar);
    step(&g_EnableScrollBar, HookEnableScrollBar);
    return bkhook::TransactionCommit();
}

// Thickness of a bar: the skin's background image across the bar, else the system's.
int Thickness(const BkSkinScrollBars* s, int bar) {
    // With no skin, or a background without extent across the bar, the system metric steps in, so
    // a shown bar still has a thickness.
    const SIZE bg = s->skin ? s->skin->BackgroundSize() : SIZE{0, 0};
    const int own = bar == SB_VERT ? bg.cx : bg.cy;
    return own > 0 ? own : GetSystemMetrics(bar == SB_VERT ? SM_CXVSCROLL : SM_CYHSCROLL);
}

}  // namespace

void InstallScrollBarHooks() {
    Transaction([](auto pointer, auto replacement) { bkhook::Attach(pointer, replacement); });
}

BOOL RemoveScrollBarHooks() {
    Transaction([](auto pointer, auto replacement) { bkhook::Detach(pointer, replacement); });
    return TRUE;
}

RECT BkSkinScrollBarRect(HWND hwnd, int bar) {
    BkSkinScrollBars* s = Marked(hwnd);
    RECT client{};
    if (!s || (bar != SB_HORZ && bar != SB_VERT) || !s->shown[bar] || !GetClientRect(hwnd, &client))
        return RECT{};
    // A bar gives up the corner only when the other one is shown too. With a client area of 200 x
    // 100 and both bars 16 thick, the vertical bar is (184, 0, 200, 84) and the horizontal one (0,
    // 84, 184, 100).
    const int v = s->shown[SB_VERT] ? Thickness(s, SB_VERT) : 0;
    const int h = s->shown[SB_HORZ] ? Thickness(s, SB_HORZ) : 0;
    if (bar == SB_VERT)
        return RECT{std::max(client.left, client.right - v), client.top, client.right, client.bottom - h};
    return RECT{client.left, std::max(client.top, client.bottom - h), client.right - v, client.bottom};
}

void BkDrawSkinScrollBars(HWND hwnd, HDC dc) {
    BkSkinScrollBars* s = Marked(hwnd);
    if (!s || !s->skin || !dc)
        return;
    for (int bar : {SB_HORZ, SB_VERT}) {
        RECT rc = BkSkinScrollBarRect(hwnd, bar);
        if (IsRectEmpty(&rc))
            continue;
        const bool vert = bar == SB_VERT;
        s->skin->DrawBackground(dc, rc);
        // The arrows are squares at both ends of the track.
        RECT track = rc;
        if (s->skin->HasArrows()) {
            const int side = vert ? rc.right - rc.left : rc.bottom - rc.top;
            RECT first = rc, second = rc;
            if (vert) {
                // On a bar shorter than two squares the arrows overlap and the track turns
                // negative: 20 high and 16 wide gives a track from 16 to 4, and the length check
                // below then leaves the thumb out.
                first.bottom = std::min(rc.bottom, rc.top + side);
                second.top = std::max(rc.top, rc.bottom - side);
                track.top = first.bottom;
                track.bottom = second.top;
            } else {
                first.right = std::min(rc.right, rc.left + side);
                second.left = std::max(rc.left, rc.right - side);
                track.left = first.right;
                track.right = second.left;
            }
            s->skin->DrawArrow(dc, 0, first, 0);
            s->skin->DrawArrow(dc, 1, second, 0);
        }
        const SCROLLINFO& si = s->bars[bar];
        // Both ends count, so 0 .. 99 is a range of 100. The 64-bit type keeps extreme bounds from
        // overflowing.
        const long long range = static_cast<long long>(si.nMax) - si.nMin + 1;
        const int length = vert ? track.bottom - track.top : track.right - track.left;
        // Passing this check means the range exceeds the page, so neither division below can be by
        // zero.
        if (length <= 0 || si.nPage == 0 || si.nPage >= range)
            continue;  // nothing to scroll: no thumb
        // The thumb takes the page's share of the track: track 100, range 100 and page 20 give 20.
        const int thumb = static_cast<int>(std::clamp<long long>(
            length * static_cast<long long>(si.nPage) / range, std::max(1, s->skin->ThumbMinSize()), length));
        const long long span = range - si.nPage;
        // The last position, range minus page, puts the thumb at the far end. In the same example
        // span is 80, so position 40 gives (100 - 20) * 40 / 80 = 40, and position 80 gives 80.
        const int offset =
            static_cast<int>((length - thumb) * (static_cast<long long>(si.nPos) - si.nMin) / span);
        RECT t = track;
        if (vert) {
            t.top = track.top + offset;
            t.bottom = t.top + thumb;
        } else {
            t.left = track.left + offset;
            t.right = t.left + thumb;
        }
        s->skin->DrawThumb(dc, t, 0, vert ? 0 : 1);
    }
}
