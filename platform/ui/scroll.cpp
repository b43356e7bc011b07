// The values of a window's standard scroll bars.
#include <algorithm>

#include "platform/ui/ui_internal.h"

using namespace vireola::ui;

namespace {

SCROLLINFO* BarLocked(HWND hwnd, int bar, Window** wnd = nullptr) {
    Window* w = FindWindowLocked(hwnd);
    if (!w || (bar != SB_HORZ && bar != SB_VERT))
        return nullptr;
    if (wnd)
        *wnd = w;
    return &w->scroll[bar];
}

void Normalise(SCROLLINFO* si) {
    if (si->nMax < si->nMin)
        si->nMax = si->nMin;
    UINT range = static_cast<UINT>(si->nMax - si->nMin) + 1;
    si->nPage = std::min(si->nPage, range);
    int maxPos = si->nMax - std::max<int>(static_cast<int>(si->nPage) - 1, 0);
    si->nPos = std::clamp(si->nPos, si->nMin, std::max(si->nMin, maxPos));
}

}  // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL) {
    if (!info)
        return 0;
    Guard g(Mutex());
    SCROLLINFO* si = BarLocked(hwnd, bar);
    if (!si)
        return 0;
    if (info->fMask & SIF_RANGE) {
        si->nMin = info->nMin;
        si->nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE)
        si->nPage = info->nPage;
    if (info->fMask & SIF_POS)
        si->nPos = info->nPos;
    Normalise(si);
    return si->nPos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info)
        return FALSE;
    Guard g(Mutex());
    SCROLLINFO* si = BarLocked(hwnd, bar);
    if (!si)
        return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = si->nMin;
        info->nMax = si->nMax;
    }
    if (info->fMask & SIF_PAGE)
        info->nPage = si->nPage;
    if (info->fMask & SIF_POS)
        info->nPos = si->nPos;
    if (info->fMask & SIF_TRACKPOS)
        info->nTrackPos = si->nPos;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    int old = GetScrollPos(hwnd, bar);
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO si{sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    Guard g(Mutex());
    if (!BarLocked(hwnd, bar))
        return FALSE;
    g.unlock();
    SetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!minPos || !maxPos || !GetScrollInfo(hwnd, bar, &si))
        return FALSE;
    *minPos = si.nMin;
    *maxPos = si.nMax;
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || bar < SB_HORZ || bar > SB_BOTH || bar == SB_CTL)
        return FALSE;
    DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : (WS_HSCROLL | WS_VSCROLL);
    if (show) {
        w->style |= bits;
    } else {
        w->style &= ~bits;
    }
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || bar > SB_BOTH || bar == SB_CTL)
        return FALSE;
    if (bar != SB_VERT)
        w->scrollArrows[SB_HORZ] = arrows;
    if (bar != SB_HORZ)
        w->scrollArrows[SB_VERT] = arrows;
    return TRUE;
}
