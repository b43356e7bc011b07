/*
 * Makes windows stick to each other and to the work area while they are moved or sized, and lets
 * the main window carry the windows docked to it. Messages enter at ProcessSnapMessage: a press on
 * an armed window picks a mode with HitCode and takes the capture, moves run SnapMove or ResizeTo,
 * and the release ends the mode. Two static lists are shared by all windows: the registry, whose
 * first entry is the main window, and the docked list, which is filled for a drag of the main
 * window. CBkSnapDialog joins this to the dialog's message map and registers the window.
 */
#include "UILibs/ui_base/windows/bk_snap_dialog.h"

#include <algorithm>
#include <cstdlib>

#include "UILibs/ui_base/core/bk_wnd_registry.h"

namespace {

// User-interface thread only, as the windows themselves.
std::vector<HWND>& SnapRegistry() {
    static std::vector<HWND> windows;
    return windows;
}

std::vector<HWND>& DockedWindows() {
    // Filled when the main window is pressed for a move and emptied when it is released.
    static std::vector<HWND> windows;
    return windows;
}

bool Within(LONG lo1, LONG hi1, LONG lo2, LONG hi2, int d) {
    // The larger difference is the gap between the ranges, negative when they overlap. 0 to 100
    // and 108 to 200 give max(8, -200) = 8: within 10, not within 5.
    return std::max(lo2 - hi1, lo1 - hi2) <= d;
}

// The candidate of smallest magnitude; the earlier wins a tie.
LONG Nearest(std::initializer_list<LONG> candidates) {
    // The first candidate is read at once, so the list must not be empty.
    LONG best = *candidates.begin();
    for (LONG c : candidates)
        if (std::abs(c) < std::abs(best))
            best = c;
    return best;
}

// Takes each axis of candidate whose magnitude is not larger than the best so far.
void TakeSmaller(SIZE* best, SIZE candidate) {
    // The axes are judged apart, so x may come from one window and y from another. On a tie the
    // later candidate wins.
    if (std::abs(candidate.cx) <= std::abs(best->cx))
        best->cx = candidate.cx;
    if (std::abs(candidate.cy) <= std::abs(best->cy))
        best->cy = candidate.cy;
}

RECT WindowRect(HWND hwnd) {
    // Zeroed first, so a failed call gives an empty rectangle instead of stray values.
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    return rc;
}

RECT WorkArea() {
    RECT rc{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    // This is the primary monitor's area without the taskbar, whichever monitor the window is on.
    return rc;
}

bool IsDocked(HWND hwnd) {
    const std::vector<HWND>& docked = DockedWindows();
    return std::find(docked.begin(), docked.end(), hwnd) != docked.end();
}

bool IsMainWindow(HWND hwnd) {
    // The emptiness test comes first because front() on an empty vector is undefined.
    return !SnapRegistry().empty() && SnapRegistry().front() == hwnd;
}

// Every registered window that touches the main window, then those that touch a visible window
// docked in the previous pass, until a pass adds none.
void BuildDockedList(HWND main) {
    std::vector<HWND>& docked = DockedWindows();
    docked.clear();
    const RECT mainRect = WindowRect(main);
    std::vector<HWND> candidates;
    for (size_t i = 1; i < SnapRegistry().size(); ++i) {
        HWND h = SnapRegistry()[i];
        // A closed window can still stand in the registry, so each handle is checked.
        if (!::IsWindow(h) || h == main)
            continue;
        (CSnapWindowBase::IsAdjacent(mainRect, WindowRect(h)) ? docked : candidates).push_back(h);
    }
    std::vector<HWND> previous = docked;
    while (!previous.empty()) {
        std::vector<HWND> added;
        for (HWND c : candidates) {
            // Candidates stay in their list after docking. Without this test two touching windows
            // would add each other again in each pass and the loop would not end.
            if (IsDocked(c))
                continue;
            for (HWND p : previous) {
                if (::IsWindowVisible(p) && CSnapWindowBase::IsAdjacent(WindowRect(p), WindowRect(c))) {
                    added.push_back(c);
                    // One touching neighbour is enough; going on could add the same window twice.
                    break;
                }
            }
        }
        docked.insert(docked.end(), added.begin(), added.end());
        // With main touching A and A touching B, A is docked at the start, B in the first pass,
        // and the second pass adds none and ends the loop.
        previous = added;
    }
}

}  // namespace

BOOL RegisterSnapWindow(HWND window, BOOL add) {
    std::vector<HWND>& list = SnapRegistry();
    if (add) {
        // The first slot that holds this window or a closed one is taken. If the main window
        // closed without being removed, a newcomer can thus become the main window.
        auto slot = std::find_if(list.begin(), list.end(),
                                 [window](HWND h) { return h == window || !::IsWindow(h); });
        if (slot != list.end())
            *slot = window;
        else
            list.push_back(window);
        return TRUE;
    }
    // Erasing moves later entries down, so when the front one goes, the next becomes the main
    // window. An unknown window changes nothing.
    auto it = std::find(list.begin(), list.end(), window);
    if (it != list.end())
        list.erase(it);
    return TRUE;
}

const std::vector<HWND>& CSnapWindowBase::Registry() {
    return SnapRegistry();
}

const std::vector<HWND>& CSnapWindowBase::Docked() {
    return DockedWindows();
}

// ---- Arithmetic ----

int CSnapWindowBase::HitCode(const RECT& c, POINT pt, int bx, int by, BOOL canResize) {
    if (!canResize)
        return ModeMove;
    // Both ends count as inside.
    auto in = [](LONG v, LONG lo, LONG hi) { return v >= lo && v <= hi; };
    int code = 0;
    if (in(pt.x, c.right - bx, c.right))
        code |= EdgeRight;
    else if (in(pt.x, c.left, c.left + bx))
        code |= EdgeLeft;
    if (in(pt.y, c.bottom - by, c.bottom))
        code |= EdgeBottom;
    else if (in(pt.y, c.top, c.top + by))
        code |= EdgeTop;
    // Corners reach twice as far along the border they lie on.
    if (code & (EdgeRight | EdgeLeft)) {
        // With a client area of 200 by 100 and borders of 4, the point 198,93 is on the right edge
        // but misses the bottom band of 96 to 100. The doubled band of 92 to 100 catches it, so it
        // sizes the corner.
        if (in(pt.y, c.bottom - 2 * by, c.bottom))
            code |= EdgeBottom;
        else if (in(pt.y, c.top, c.top + 2 * by))
            code |= EdgeTop;
    } else if (code & (EdgeBottom | EdgeTop)) {
        if (in(pt.x, c.right - 2 * bx, c.right))
            code |= EdgeRight;
        else if (in(pt.x, c.left, c.left + 2 * bx))
            code |= EdgeLeft;
    }
    // m_nMode uses 0 for no drag, so a point on no edge answers ModeMove.
    return code ? code : ModeMove;
}

SIZE CSnapWindowBase::WindowOffsets(const RECT& r, const RECT& o, int d) {
    // d + 1 stands for no snap on that axis, as callers drop offsets larger than d.
    SIZE off{d + 1, d + 1};
    // Sideways offsets count when the vertical ranges are within d, so a window far below does not
    // pull. For r from 103 to 203 and o from 0 to 100 the candidates are -103, -3, -203 and -103;
    // -3 wins and closes the gap.
    if (Within(r.top, r.bottom, o.top, o.bottom, d))
        off.cx = Nearest({o.left - r.left, o.right - r.left, o.left - r.right, o.right - r.right});
    if (Within(r.left, r.right, o.left, o.right, d))
        off.cy = Nearest({o.top - r.top, o.bottom - r.top, o.top - r.bottom, o.bottom - r.bottom});
    return off;
}

SIZE CSnapWindowBase::WorkAreaOffsets(const RECT& r, const RECT& w, int d) {
    SIZE off{d + 1, d + 1};
    // Like edges alone are compared, so a window snaps to the inside of the work area.
    if (Within(r.top, r.bottom, w.top, w.bottom, d))
        off.cx = Nearest({w.left - r.left, w.right - r.right});
    if (Within(r.left, r.right, w.left, w.right, d))
        off.cy = Nearest({w.top - r.top, w.bottom - r.bottom});
    return off;
}

BOOL CSnapWindowBase::IsAdjacent(const RECT& a, const RECT& b) {
    const bool xOverlap = a.left <= b.right && b.left <= a.right;
    const bool yOverlap = a.top <= b.bottom && b.top <= a.bottom;
    // Edges must be equal, so a gap of one pixel means not docked. With a at 0,0,100,100, b at
    // 100,20,200,80 is adjacent; with its left at 101 it is not.
    const bool rowEdge = b.top == a.top || b.top == a.bottom || b.bottom == a.top || b.bottom == a.bottom;
    const bool columnEdge = b.left == a.left || b.left == a.right || b.right == a.left || b.right == a.right;
    return (xOverlap && rowEdge) || (yOverlap && columnEdge);
}

int CSnapWindowBase::SnapEdgeOffset(int pos, BOOL vertical, const std::vector<RECT>& candidates, int d) {
    LONG best = d + 1;
    bool first = true;
    for (const RECT& c : candidates) {
        const LONG nearSide = vertical ? c.left - pos : c.top - pos;
        const LONG farSide = vertical ? c.right - pos : c.bottom - pos;
        const LONG offset = std::abs(farSide) <= std::abs(nearSide) ? farSide : nearSide;
        // The first candidate is taken even when it is farther than d; the final test then turns
        // it into 0. An empty list also ends at 0.
        if (first || std::abs(offset) < std::abs(best))
            best = offset;
        first = false;
    }
    return std::abs(best) > d ? 0 : static_cast<int>(best);
}

// ---- Dragging ----

RECT CSnapWindowBase::SnapMove(HWND hwnd, RECT r, int dx, int dy) const {
    const int d = m_nSnapDistance;
    const RECT work = WorkArea();
    // Snapping is measured from the place the pointer asks for, not from where the window stands.
    OffsetRect(&r, dx, dy);
    SIZE best = WorkAreaOffsets(r, work, d);
    const bool main = IsMainWindow(hwnd);
    for (HWND other : SnapRegistry()) {
        // Windows docked to the main one travel with it, so snapping to them would hold it in
        // place.
        if (other == hwnd || !::IsWindowVisible(other) || (main && IsDocked(other)))
            continue;
        TakeSmaller(&best, WindowOffsets(r, WindowRect(other), d));
    }
    if (main) {
        // A docked window moves along, so its edges snap as well.
        for (HWND g : DockedWindows()) {
            if (!::IsWindowVisible(g))
                continue;
            RECT moved = WindowRect(g);
            OffsetRect(&moved, dx, dy);
            TakeSmaller(&best, WorkAreaOffsets(moved, work, d));
            // Starts at 1 because the main window moves along with g and is no target for it.
            for (size_t i = 1; i < SnapRegistry().size(); ++i) {
                HWND other = SnapRegistry()[i];
                if (other != g && ::IsWindowVisible(other) && !IsDocked(other))
                    TakeSmaller(&best, WindowOffsets(moved, WindowRect(other), d));
            }
        }
    }
    OffsetRect(&r, std::abs(best.cx) > d ? 0 : best.cx, std::abs(best.cy) > d ? 0 : best.cy);
    return r;
}

void CSnapWindowBase::OnPress(HWND hwnd, int x, int y) {
    RECT client;
    ::GetClientRect(hwnd, &client);
    // The grip is as wide as the system's sizing frame, but at most 4 pixels.
    const int bx = std::min(::GetSystemMetrics(SM_CXFRAME), 4);
    const int by = std::min(::GetSystemMetrics(SM_CYFRAME), 4);
    const int code = HitCode(client, POINT{x, y}, bx, by, m_bCanResize);
    if (!m_bArmed)
        return;
    m_nMode = code;
    // m_ptPress stays in client coordinates for moves; m_ptLast becomes a screen point for
    // ResizeTo, since the client origin shifts when the left or top edge is dragged.
    m_ptPress = POINT{x, y};
    m_ptLast = m_ptPress;
    ::ClientToScreen(hwnd, &m_ptLast);
    // The docked group is fixed at the press, so windows met during the drag do not join it.
    if (m_nMode == ModeMove && IsMainWindow(hwnd))
        BuildDockedList(hwnd);
    ::SetCapture(hwnd);
}

void CSnapWindowBase::OnRelease(HWND hwnd) {
    if (::GetCapture() == hwnd)
        ::ReleaseCapture();
    m_nMode = 0;
    if (IsMainWindow(hwnd))
        DockedWindows().clear();
}

void CSnapWindowBase::OnDrag(HWND hwnd, int x, int y) {
    // The mode can outlast the capture if another window takes it; such moves are ignored.
    if (::GetCapture() != hwnd || m_nMode == 0)
        return;
    const RECT rc = WindowRect(hwnd);
    if (m_nMode != ModeMove) {
        POINT pt{x, y};
        ::ClientToScreen(hwnd, &pt);
        ResizeTo(hwnd, pt);
        return;
    }
    // Client coordinates travel with the window, so the difference from the press point is how far
    // the window lags behind the pointer, including what a snap held back. Once that lag exceeds
    // the snap distance, the window comes free.
    const int dx = x - m_ptPress.x, dy = y - m_ptPress.y;
    if (!IsMainWindow(hwnd)) {
        const RECT to = SnapMove(hwnd, rc, dx, dy);
        ::SetWindowPos(hwnd, nullptr, to.left, to.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    if (dx == 0 && dy == 0)
        return;
    const RECT to = SnapMove(hwnd, rc, dx, dy);
    // Docked windows get the movement after snapping, not dx and dy, so the group keeps its shape.
    const int mx = to.left - rc.left, my = to.top - rc.top;
    const std::vector<HWND>& docked = DockedWindows();
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(docked.size()) + 1);
    // Each call may return a different handle, and the next call has to use that one.
    batch = ::DeferWindowPos(batch, hwnd, nullptr, to.left, to.top, to.right - to.left, to.bottom - to.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND g : docked) {
        const RECT gr = WindowRect(g);
        batch = ::DeferWindowPos(batch, g, nullptr, gr.left + mx, gr.top + my, gr.right - gr.left,
                                 gr.bottom - gr.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::EndDeferWindowPos(batch);
}

void CSnapWindowBase::ResizeTo(HWND hwnd, POINT pt) {
    MINMAXINFO mmi{};
    ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    const RECT work = WorkArea();
    // The structure was sent zeroed, so a limit still at 0 counts as not given: the work area then
    // bounds the size above and 16 pixels below.
    const LONG maxW = mmi.ptMaxTrackSize.x ? mmi.ptMaxTrackSize.x : work.right - work.left;
    const LONG maxH = mmi.ptMaxTrackSize.y ? mmi.ptMaxTrackSize.y : work.bottom - work.top;
    const LONG minW = mmi.ptMinTrackSize.x ? mmi.ptMinTrackSize.x : 16;
    const LONG minH = mmi.ptMinTrackSize.y ? mmi.ptMinTrackSize.y : 16;
    std::vector<RECT> candidates{work};
    for (HWND other : SnapRegistry())
        if (other != hwnd && ::IsWindowVisible(other))
            candidates.push_back(WindowRect(other));
    RECT rc = WindowRect(hwnd);
    struct Axis {
        int lowEdge, highEdge;
        LONG RECT::*low;
        LONG RECT::*high;
        LONG POINT::*coordinate;
        LONG minSize, maxSize;
        BOOL vertical;
    } axes[] = {{EdgeLeft, EdgeRight, &RECT::left, &RECT::right, &POINT::x, minW, maxW, TRUE},
                {EdgeTop, EdgeBottom, &RECT::top, &RECT::bottom, &POINT::y, minH, maxH, FALSE}};
    for (const Axis& a : axes) {
        const bool high = m_nMode & a.highEdge;
        if (!high && !(m_nMode & a.lowEdge)) {
            // On an axis that is not sized the last point simply follows the pointer.
            m_ptLast.*a.coordinate = pt.*a.coordinate;
            continue;
        }
        LONG RECT::*edge = high ? a.high : a.low;
        const LONG old = rc.*edge;
        LONG moved = old + (pt.*a.coordinate - m_ptLast.*a.coordinate);
        moved += SnapEdgeOffset(moved, a.vertical, candidates, m_nSnapDistance);
        rc.*edge = moved;
        const LONG size = rc.*a.high - rc.*a.low;
        // std::clamp needs its lower bound not above the upper one, so a maximum below the minimum
        // is raised to it.
        const LONG bounded = std::clamp(size, a.minSize, std::max(a.minSize, a.maxSize));
        if (bounded != size)
            rc.*edge = high ? rc.*a.low + bounded : rc.*a.high - bounded;
        // The last point advances by what the edge did, not by what the pointer did. With a target
        // at 400 and a distance of 10, an edge at 392 pulled to 395 snaps to 400, and the point
        // moves 8 too. A pointer at 396 snaps back to 400; at 389 it is 11 away and the edge comes
        // free.
        m_ptLast.*a.coordinate += rc.*edge - old;
    }
    ::SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CSnapWindowBase::ProcessSnapMessage(HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam, LRESULT& lResult) {
    // Under capture the pointer can be left of or above the window, so the coordinates must stay
    // signed.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    lResult = 0;
    switch (uMsg) {
        case WM_LBUTTONDOWN:
            OnPress(hwnd, x, y);
            return TRUE;
        case WM_LBUTTONUP:
            OnRelease(hwnd);
            return TRUE;
        case WM_MOUSEMOVE:
            // An unarmed window leaves moves unhandled, while press and release count as handled
            // either way.
            if (!m_bArmed)
                return FALSE;
            OnDrag(hwnd, x, y);
            return TRUE;
        default:
            return FALSE;
    }
}

// ---- The dialog ----

BOOL CBkSnapDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                         DWORD dwMsgMapID) {
    return BkKeepHandledFlag(m_bSnapDialogHandled, [&] {
        return _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    });
}

BOOL CBkSnapDialog::_ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                          LRESULT& lResult, DWORD dwMsgMapID) {
    if (dwMsgMapID != 0)
        return FALSE;
    if (uMsg == WM_BK_CAPTION_DRAG) {
        // m_nResizable is read at each such message and decides whether a press may size or just
        // move.
        Arm(wParam != 0, m_nResizable != 0);
        lResult = 0;
        return TRUE;
    }
    // The press that armed the drag also asks for the system's move: this window moves itself.
    if (uMsg == WM_NCLBUTTONDOWN && wParam == HTCAPTION && IsArmed()) {
        lResult = 0;
        return TRUE;
    }
    // The dialog's own map comes first, and snapping sees what it leaves unhandled. Each stage
    // keeps its own flag, so neither disturbs the other.
    if (BkKeepHandledFlag(m_bHandled, [&] {
            return CBkDialog::_ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
        }))
        return TRUE;
    return BkKeepHandledFlag(m_bSnapHandled,
                             [&] { return ProcessSnapMessage(hWnd, uMsg, wParam, lParam, lResult); });
}

void CBkSnapDialog::OnCreated() {
    CBkDialog::OnCreated();
    RegisterSnapWindow(m_hWnd, TRUE);
}

BOOL CBkSnapDialog::OnDestroy() {
    const BOOL result = CBkDialog::OnDestroy();
    // The window leaves the registry so that others no longer snap to it. This needs m_hWnd to be
    // still set after the base call.
    RegisterSnapWindow(m_hWnd, FALSE);
    return result;
}
