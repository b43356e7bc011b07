// The snapping dialog: a skinned dialog that the user drags by its background and that snaps to the
// edges of the work area and of the program's other snapping windows within 10 pixels. The first
// snapping window registered (the main window) drags along every window docked to it, directly or
// through other docked windows. A resizable one is also resized by dragging its background near its
// borders, the moving edge snapping the same way.
//
// The drag is driven by the window itself under its own mouse capture: the system move that the
// background press also asks for is not started while the drag is armed, so only one move runs.
#pragma once

#include <vector>

#include "UILibs/ui_base/windows/bk_dialog.h"

// Adds the window to the process-wide list of snapping windows (reusing the first entry that names
// it or a window that no longer exists), or removes its first entry. Always TRUE.
BOOL RegisterSnapWindow(HWND window, BOOL add);

// The snapping state of one window and the arithmetic of snapping. "None" offsets are d + 1.
class CSnapWindowBase {
public:
    enum { ModeMove = 1, EdgeRight = 16, EdgeBottom = 32, EdgeLeft = 64, EdgeTop = 128 };

    // What a press at the client point starts: ModeMove, or a set of edges within bx (by) of the
    // borders of the client rectangle (corners within twice that along the adjacent border).
    static int HitCode(const RECT& client, POINT pt, int bx, int by, BOOL canResize);
    // Offsets that bring r flush with o (outer or inner alignment), per axis; an axis counts only
    // when r and o overlap or lie within d along the other one.
    static SIZE WindowOffsets(const RECT& r, const RECT& o, int d);
    // Offsets that bring r inside the work area flush with its nearer edge, per axis.
    static SIZE WorkAreaOffsets(const RECT& r, const RECT& work, int d);
    // Two windows touch along an edge with overlapping extents.
    static BOOL IsAdjacent(const RECT& a, const RECT& b);
    // The offset that moves an edge at pos onto the nearest edge of the candidates (along x for a
    // vertical edge); 0 when none lies within d.
    static int SnapEdgeOffset(int pos, BOOL vertical, const std::vector<RECT>& candidates, int d);

    // The registered windows, entry 0 first, and the windows docked to the main window's drag.
    static const std::vector<HWND>& Registry();
    static const std::vector<HWND>& Docked();

protected:
    // Handles a press, a release or (while armed) a move of hwnd; TRUE when handled.
    BOOL ProcessSnapMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    void Arm(BOOL armed, BOOL canResize) {
        m_bArmed = armed;
        m_bCanResize = canResize;
    }
    BOOL IsArmed() const { return m_bArmed; }

    BOOL m_bSnapHandled = FALSE;
    int m_nSnapDistance = 10;
    BOOL m_bCanResize = FALSE;
    BOOL m_bArmed = FALSE;
    int m_nMode = 0;
    POINT m_ptPress{};
    POINT m_ptLast{};

private:
    void OnPress(HWND hwnd, int x, int y);
    void OnRelease(HWND hwnd);
    void OnDrag(HWND hwnd, int x, int y);
    RECT SnapMove(HWND hwnd, RECT r, int dx, int dy) const;
    void ResizeTo(HWND hwnd, POINT pt);
};

template <class T>
class CSnapImpl : public CSnapWindowBase {};

class CBkSnapDialog : public CBkDialog, public CSnapImpl<CBkSnapDialog> {
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    // The drag messages, then the dialog's map, then the snapping of presses, releases and moves.
    BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                               DWORD dwMsgMapID);
    // Registers the drop target and the window for snapping.
    void OnCreated() override;
    // Destroys the tree and leaves the snapping windows.
    BOOL OnDestroy() override;

private:
    BOOL m_bSnapDialogHandled = FALSE;
};
