// The values of a window's standard scroll bars.
#include <algorithm>
#include <atomic>

#include "platform/ui/scroll_values.h"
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

}  // namespace

namespace vireola::ui {

int ApplyScrollValues(SCROLLINFO* si, const SCROLLINFO& in) {
    if (in.fMask & SIF_RANGE) {
        si->nMin = in.nMin;
        si->nMax = std::max(in.nMin, in.nMax);
    }
    if (in.fMask & SIF_PAGE)
        si->nPage = in.nPage;
    if (in.fMask & SIF_POS)
        si->nPos = in.nPos;
    const long long range = static_cast<long long>(si->nMax) - si->nMin + 1;
    si->nPage = static_cast<UINT>(std::min<long long>(si->nPage, range));
    const long long last = si->nMax - std::max<long long>(static_cast<long long>(si->nPage) - 1, 0);
    si->nPos =
        static_cast<int>(std::clamp<long long>(si->nPos, si->nMin, std::max<long long>(si->nMin, last)));
    return si->nPos;
}

void CopyScrollValues(const SCROLLINFO& si, SCROLLINFO* out) {
    if (out->fMask & SIF_RANGE) {
        out->nMin = si.nMin;
        out->nMax = si.nMax;
    }
    if (out->fMask & SIF_PAGE)
        out->nPage = si.nPage;
    if (out->fMask & SIF_POS)
        out->nPos = si.nPos;
    if (out->fMask & SIF_TRACKPOS)
        out->nTrackPos = si.nPos;
}

}  // namespace vireola::ui

static int SysGetScrollPos(HWND hwnd, int bar);

static int SysSetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL) {
    if (!info)
        return 0;
    Guard g(Mutex());
    SCROLLINFO* si = BarLocked(hwnd, bar);
    if (!si)
        return 0;
    return ApplyScrollValues(si, *info);
}

static BOOL SysGetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info)
        return FALSE;
    Guard g(Mutex());
    SCROLLINFO* si = BarLocked(hwnd, bar);
    if (!si)
        return FALSE;
    CopyScrollValues(*si, info);
    return TRUE;
}

static int SysSetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    int old = SysGetScrollPos(hwnd, bar);
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
    SysSetScrollInfo(hwnd, bar, &si, redraw);
    return old;
}

static int SysGetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
    return SysGetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

static BOOL SysSetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO si{sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
    Guard g(Mutex());
    if (!BarLocked(hwnd, bar))
        return FALSE;
    g.unlock();
    SysSetScrollInfo(hwnd, bar, &si, redraw);
    return TRUE;
}

static BOOL SysGetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
    SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
    if (!minPos || !maxPos || !SysGetScrollInfo(hwnd, bar, &si))
        return FALSE;
    *minPos = si.nMin;
    *maxPos = si.nMax;
    return TRUE;
}

static BOOL SysShowScrollBar(HWND hwnd, int bar, BOOL show) {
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

static BOOL SysEnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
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

// ---- The hook point: the public functions run through a table that an interception can replace ----

namespace {

const ScrollBarFunctions kSystem = {SysSetScrollInfo, SysGetScrollInfo,  SysSetScrollPos,
                                    SysGetScrollPos,  SysSetScrollRange, SysGetScrollRange,
                                    SysShowScrollBar, SysEnableScrollBar};
std::atomic<const ScrollBarFunctions*> g_active{&kSystem};
ScrollBarFunctions g_installed;

}  // namespace

const ScrollBarFunctions& vireola::ui::SystemScrollBarFunctions() {
    return kSystem;
}

void vireola::ui::InterceptScrollBarFunctions(const ScrollBarFunctions* replacements) {
    if (!replacements) {
        g_active = &kSystem;
        return;
    }
    // Missing entries keep the system's own function.
    ScrollBarFunctions t = *replacements;
    auto keep = [](auto& entry, auto system) {
        if (!entry)
            entry = system;
    };
    keep(t.SetScrollInfo, kSystem.SetScrollInfo);
    keep(t.GetScrollInfo, kSystem.GetScrollInfo);
    keep(t.SetScrollPos, kSystem.SetScrollPos);
    keep(t.GetScrollPos, kSystem.GetScrollPos);
    keep(t.SetScrollRange, kSystem.SetScrollRange);
    keep(t.GetScrollRange, kSystem.GetScrollRange);
    keep(t.ShowScrollBar, kSystem.ShowScrollBar);
    keep(t.EnableScrollBar, kSystem.EnableScrollBar);
    g_installed = t;
    g_active = &g_installed;
}

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    return g_active.load()->SetScrollInfo(hwnd, bar, info, redraw);
}
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    return g_active.load()->GetScrollInfo(hwnd, bar, info);
}
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    return g_active.load()->SetScrollPos(hwnd, bar, pos, redraw);
}
int GetScrollPos(HWND hwnd, int bar) {
    return g_active.load()->GetScrollPos(hwnd, bar);
}
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    return g_active.load()->SetScrollRange(hwnd, bar, minPos, maxPos, redraw);
}
BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
    return g_active.load()->GetScrollRange(hwnd, bar, minPos, maxPos);
}
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    return g_active.load()->ShowScrollBar(hwnd, bar, show);
}
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    return g_active.load()->EnableScrollBar(hwnd, bar, arrows);
}
