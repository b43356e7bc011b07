// Helpers shared by the GDI sources (gdi.cpp, gdi_dc.cpp, gdi_draw.cpp, gdi_blit.cpp).
#pragma once

#include "platform/ui/ui_internal.h"

namespace vireola::ui {

// Selection counts of a DC state's objects go up (delta 1) or down (-1).
void RefState(DcState& st, int delta);
DcObj* NewDcLocked(bool mem);
void FreeDcLocked(DcObj* dc);
// Logical rectangle -> surface pixels.
RECT ToSurfaceRect(const DcObj* dc, const Target& t, const RECT& rc);
// The colour a brush paints with on this DC (system colour brushes included); false for none.
bool BrushColorLocked(DcObj* dc, HBRUSH brush, COLORREF* color);
// A point of the DC's state (origin, current position) set, absolute or relative, or read.
BOOL SetDcPoint(HDC hdc, POINT DcState::*field, int x, int y, bool relative, LPPOINT old);
BOOL GetDcPoint(HDC hdc, POINT DcState::*field, LPPOINT out);

// Runs a drawing step on a DC's target under the surface's lock; false for an invalid DC.
template <class F>
BOOL WithTarget(HDC hdc, F&& f) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return FALSE;
    Target t;
    if (!ResolveTarget(dc, &t))
        return TRUE;  // a DC with no surface draws nothing
    BeginDrawing(g, t, true);
    f(dc, t);
    return TRUE;
}

}  // namespace vireola::ui
