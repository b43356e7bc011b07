// Device contexts: creation, state, coordinate origins and clipping.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/backend.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/ui_cairo.h"
#include "platform/ui/ui_internal.h"

using namespace vireola::ui;

// ---- Device contexts ----

HDC CreateCompatibleDC(HDC dc) {
    Guard g(Mutex());
    // The argument is only checked here; no setting is copied from it. Null is accepted, while a
    // non-null handle that fails the check makes the call fail.
    if (dc && !CheckDc(dc))
        return nullptr;
    return static_cast<HDC>(static_cast<HGDIOBJ>(NewDcLocked(true)));
}

// Blocks until the backend's wait returns. This function does not take the GDI mutex around the
// wait.
BOOL GdiFlush() {
    CurrentBackend().WaitUntilShown();
    return TRUE;
}

BOOL DeleteDC(HDC hdc) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    // A DC tied to a window is refused here, so it has to be given back through ReleaseDC or
    // EndPaint, which also schedule the present.
    if (!dc || dc->hwnd)
        return FALSE;
    FreeDcLocked(dc);
    return TRUE;
}

// A null window is allowed and gives a DC with no window, for which DeviceAreaLocked uses the
// whole screen. A non-null handle must name a live window.
HDC GetDC(HWND hwnd) {
    Guard g(Mutex());
    if (hwnd && !FindWindowLocked(hwnd))
        return nullptr;
    DcObj* dc = NewDcLocked(false);
    dc->hwnd = hwnd;
    return static_cast<HDC>(static_cast<HGDIOBJ>(dc));
}

// Builds on GetDC, which takes the mutex itself, so the guard here starts after that call has
// returned. The handle is checked again because the lock was free in between. The windowDc flag
// makes DeviceAreaLocked measure the whole window instead of its client area.
HDC GetWindowDC(HWND hwnd) {
    HDC h = GetDC(hwnd);
    Guard g(Mutex());
    if (DcObj* dc = CheckDc(h))
        dc->windowDc = true;
    return h;
}

int ReleaseDC(HWND, HDC hdc) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc || dc->kind != GdiKind::Dc)
        return 0;
    // The present is prepared while the lock still protects the window lookup, and before
    // FreeDcLocked, because dc->hwnd is needed for it. It runs after the unlock, so presenting
    // does not happen under this guard.
    PendingPresent present;
    if (Window* w = FindWindowLocked(dc->hwnd))
        present = PresentLaterLocked(TopLevelOfLocked(w));
    FreeDcLocked(dc);
    g.unlock();
    present.Run();
    return 1;
}

// Returns the handle stored when the DC was made, without checking that the window still exists.
// Null means either a bad DC or one that has no window.
HWND WindowFromDC(HDC hdc) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    return dc ? dc->hwnd : nullptr;
}

// Moves the window's pending paint state into a new DC under the lock, then sends the erase
// message after the lock scope has ended. EndPaint must follow with the same PAINTSTRUCT, as it
// finds the DC through ps->hdc.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps)
        return nullptr;
    HDC hdc;
    bool erase;
    RECT bounds;
    {
        Guard g(Mutex());
        Window* w = FindWindowLocked(hwnd);
        if (!w)
            return nullptr;
        // Pixels that were let go are made again first: the window is then painted whole.
        Window* top = TopLevelOfLocked(w);
        if (top && UsePixelsLocked(top)) {
            // The window is looked up again by handle rather than trusting the pointer from before
            // the call, and the paint is given up if it is gone.
            w = FindWindowLocked(hwnd);
            if (!w)
                return nullptr;
        }
        DcObj* dc = NewDcLocked(false);
        dc->hwnd = hwnd;
        dc->paintDc = true;
        // The region is copied, and its bounds read below, before w->invalid is cleared. In the
        // other order the DC would get an empty paint region. Areas invalidated after this block
        // collect in the cleared region for a later paint.
        dc->paintRgn = w->invalid;
        if (top && top->surface) {
            // The DC remembers which surface it paints on, and that surface counts the paint as in
            // progress.
            dc->painting = top->surface;
            ++dc->painting->painting;
        }
        bounds = w->invalid.Bounds();
        erase = w->erasePending;
        w->invalid.Clear();
        w->erasePending = false;
        w->internalPaint = false;
        hdc = static_cast<HDC>(static_cast<HGDIOBJ>(dc));
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = hdc;
    ps->rcPaint = bounds;
    // The message goes out with the mutex released, because a handler that draws calls functions
    // here that take it. A handler result of 0 sets fErase to TRUE, telling the caller that the
    // background still needs erasing. With no erase pending, nothing is sent.
    ps->fErase = erase ? !SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) : FALSE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps)
        return FALSE;
    Guard g(Mutex());
    DcObj* dc = CheckDc(ps->hdc);
    // Accepts just the DCs made by BeginPaint; one from GetDC has paintDc unset and is refused.
    if (!dc || !dc->paintDc)
        return FALSE;
    PendingPresent present;
    if (Window* w = FindWindowLocked(hwnd))
        present = PresentLaterLocked(TopLevelOfLocked(w));
    FreeDcLocked(dc);
    g.unlock();
    present.Run();
    return TRUE;
}

int SaveDC(HDC hdc) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return 0;
    // The copied state holds the same pen, brush, font and bitmap as the current one, so their
    // reference counts go up to match. The result is the new depth, which RestoreDC accepts as a
    // 1-based level.
    dc->saved.push_back(dc->st);
    RefState(dc->saved.back(), 1);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return FALSE;
    int n = static_cast<int>(dc->saved.size());
    // Positive levels count from the oldest save and negative ones back from the newest. With
    // three saves, 1 gives index 0, -1 gives index 2, and -4 gives -1, which is rejected.
    int index = saved < 0 ? n + saved : saved - 1;
    if (saved == 0 || index < 0 || index >= n)
        return FALSE;
    RefState(dc->st, -1);
    dc->st = dc->saved[index];  // its references move to the current state
    // Saves newer than the restored one are dropped and their references released. The restored
    // entry is skipped, since its references now belong to the current state. The resize then
    // removes it too, so a level can be restored once.
    for (int i = index + 1; i < n; ++i)
        RefState(dc->saved[i], -1);
    dc->saved.resize(index);
    return TRUE;
}

// Puts the object in the state slot for its kind and returns the one it replaces, which callers
// normally select back later. The selected counts follow the slots, so selecting the object
// already in place leaves its count unchanged.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    GdiObject* o = CheckGdi(obj);
    if (!dc || !o)
        return nullptr;
    GdiObject** slot = nullptr;
    switch (o->kind) {
        case GdiKind::Brush:
            slot = &dc->st.brush;
            break;
        case GdiKind::Pen:
            slot = &dc->st.pen;
            break;
        case GdiKind::Font:
            slot = &dc->st.font;
            break;
        case GdiKind::Bitmap:
            if (dc->kind != GdiKind::MemDc)
                return nullptr;
            // A bitmap lives in one memory DC at a time.
            if (o->selected > 0 && dc->st.bitmap != o && !o->stock)
                return nullptr;
            slot = &dc->st.bitmap;
            break;
        case GdiKind::Region: {
            // A region is not held in a slot: its contents become the clip and the return value is
            // a region type cast to a handle, not a previous object. ERROR is returned when no
            // target resolves, yet the clip has been set by then.
            dc->st.clip = static_cast<RegionObj*>(o)->rgn;
            dc->st.hasClip = true;
            Target t;
            if (!ResolveTarget(dc, &t))
                return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(ERROR));
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(t.clip.Type()));
        }
        default:
            return nullptr;
    }
    GdiObject* old = *slot;
    if (old)
        old->selected--;
    *slot = o;
    o->selected++;
    return old;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return nullptr;
    switch (type) {
        case OBJ_BRUSH:
            return dc->st.brush;
        case OBJ_PEN:
            return dc->st.pen;
        case OBJ_FONT:
            return dc->st.font;
        case OBJ_BITMAP:
            return dc->st.bitmap;
        default:
            return nullptr;
    }
}

// The DC is ignored, so a bad handle gets the same answers: a fixed 96 dpi, 32 bits per pixel in
// one plane, and the screen size from the system metrics.
int GetDeviceCaps(HDC, int index) {
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        case HORZRES:
            return GetSystemMetrics(SM_CXSCREEN);
        case VERTRES:
            return GetSystemMetrics(SM_CYSCREEN);
        default:
            return 0;
    }
}

// Small state setters share one shape: check the DC, swap a field, return the old value.
template <class T, class F>
static T SwapDcField(HDC hdc, T fail, F&& field, T value) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return fail;
    // The accessor returns a reference into the state, so the same expression serves to read the
    // old value and store the new one under one lock.
    T& f = field(dc->st);
    T old = f;
    f = value;
    return old;
}

template <class T, class F>
static T ReadDcField(HDC hdc, T fail, F&& field) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    return dc ? field(dc->st) : fail;
}

int SetBkMode(HDC dc, int mode) {
    // Modes are checked before the swap, so a bad one returns 0 and leaves the state as it was.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return SwapDcField<int>(
        dc, 0, [](DcState& s) -> int& { return s.bkMode; }, mode);
}
int GetBkMode(HDC dc) {
    return ReadDcField<int>(dc, 0, [](DcState& s) { return s.bkMode; });
}
// The mask drops the top byte, so 0x02123456 is stored as 0x123456. A colour stored this way can
// never equal CLR_INVALID, which marks failure. The text, DC brush and DC pen colour setters do
// the same.
COLORREF SetBkColor(HDC dc, COLORREF c) {
    return SwapDcField<COLORREF>(
        dc, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.bkColor; }, c & 0xFFFFFF);
}
COLORREF GetBkColor(HDC dc) {
    return ReadDcField<COLORREF>(dc, CLR_INVALID, [](DcState& s) { return s.bkColor; });
}
COLORREF SetTextColor(HDC dc, COLORREF c) {
    return SwapDcField<COLORREF>(
        dc, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.textColor; }, c & 0xFFFFFF);
}
COLORREF GetTextColor(HDC dc) {
    return ReadDcField<COLORREF>(dc, CLR_INVALID, [](DcState& s) { return s.textColor; });
}
COLORREF SetDCBrushColor(HDC dc, COLORREF c) {
    return SwapDcField<COLORREF>(
        dc, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.dcBrushColor; }, c & 0xFFFFFF);
}
COLORREF SetDCPenColor(HDC dc, COLORREF c) {
    return SwapDcField<COLORREF>(
        dc, CLR_INVALID, [](DcState& s) -> COLORREF& { return s.dcPenColor; }, c & 0xFFFFFF);
}
UINT SetTextAlign(HDC dc, UINT a) {
    return SwapDcField<UINT>(
        dc, GDI_ERROR, [](DcState& s) -> UINT& { return s.textAlign; }, a);
}
UINT GetTextAlign(HDC dc) {
    return ReadDcField<UINT>(dc, GDI_ERROR, [](DcState& s) { return s.textAlign; });
}
int SetStretchBltMode(HDC dc, int mode) {
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return SwapDcField<int>(
        dc, 0, [](DcState& s) -> int& { return s.stretchMode; }, mode);
}
int GetStretchBltMode(HDC dc) {
    return ReadDcField<int>(dc, 0, [](DcState& s) { return s.stretchMode; });
}
int SetPolyFillMode(HDC dc, int mode) {
    if (mode != ALTERNATE && mode != WINDING)
        return 0;
    return SwapDcField<int>(
        dc, 0, [](DcState& s) -> int& { return s.polyFillMode; }, mode);
}

BOOL vireola::ui::SetDcPoint(HDC hdc, POINT DcState::*field, int x, int y, bool relative, LPPOINT old) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return FALSE;
    // The member pointer picks which point of the state to change. The old value is written out
    // first, then the new one is set or added: (10, 20) moved by (5, -5) becomes (15, 15).
    POINT& p = dc->st.*field;
    if (old)
        *old = p;
    p = relative ? POINT{p.x + x, p.y + y} : POINT{x, y};
    return TRUE;
}

BOOL vireola::ui::GetDcPoint(HDC hdc, POINT DcState::*field, LPPOINT out) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc || !out)
        return FALSE;
    *out = dc->st.*field;
    return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetDcPoint(dc, &DcState::viewportOrg, x, y, false, old);
}
BOOL OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetDcPoint(dc, &DcState::viewportOrg, x, y, true, old);
}
BOOL GetViewportOrgEx(HDC dc, LPPOINT p) {
    return GetDcPoint(dc, &DcState::viewportOrg, p);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetDcPoint(dc, &DcState::windowOrg, x, y, false, old);
}
BOOL OffsetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetDcPoint(dc, &DcState::windowOrg, x, y, true, old);
}
BOOL GetWindowOrgEx(HDC dc, LPPOINT p) {
    return GetDcPoint(dc, &DcState::windowOrg, p);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetDcPoint(dc, &DcState::brushOrg, x, y, false, old);
}
BOOL GetBrushOrgEx(HDC dc, LPPOINT p) {
    return GetDcPoint(dc, &DcState::brushOrg, p);
}

BOOL LPtoDP(HDC hdc, LPPOINT pts, int count) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc || (!pts && count))
        return FALSE;
    // Device is logical minus window origin plus viewport origin. With window origin (10, 0) and
    // viewport origin (100, 50), the point (5, 5) becomes (95, 55). Points are changed in place,
    // and a null array passes when the count is 0.
    for (int i = 0; i < count; ++i) {
        pts[i].x += dc->st.viewportOrg.x - dc->st.windowOrg.x;
        pts[i].y += dc->st.viewportOrg.y - dc->st.windowOrg.y;
    }
    return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT pts, int count) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc || (!pts && count))
        return FALSE;
    // Subtracts the same offset that LPtoDP adds, so the two undo each other while the origins
    // stay unchanged.
    for (int i = 0; i < count; ++i) {
        pts[i].x -= dc->st.viewportOrg.x - dc->st.windowOrg.x;
        pts[i].y -= dc->st.viewportOrg.y - dc->st.windowOrg.y;
    }
    return TRUE;
}

// ---- Clipping ----

// The DC's whole drawable area in device coordinates (what "no clip region" means).
static Region DeviceAreaLocked(DcObj* dc) {
    if (dc->kind == GdiKind::MemDc) {
        auto* b = static_cast<BitmapObj*>(dc->st.bitmap);
        return Region(RECT{0, 0, b->surface.width, b->surface.height});
    }
    Window* w = FindWindowLocked(dc->hwnd);
    if (!w)
        return Region(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    RECT rc = ClientRectOf(w);
    // The window rectangle is moved to start at zero: one from (100, 50) to (500, 350) gives the
    // area 0, 0, 400, 300.
    if (dc->windowDc)
        rc = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return Region(rc);
}

// Reports the type of the resolved target's clip. If no target resolves, it falls back to the DC's
// own clip, or to SIMPLEREGION when none is set.
static int ClipTypeLocked(DcObj* dc) {
    Target t;
    if (!ResolveTarget(dc, &t))
        return dc->st.hasClip ? dc->st.clip.Type() : SIMPLEREGION;
    return t.clip.Type();
}

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return ERROR;
    Region* r = rgn ? RegionOf(rgn) : nullptr;
    if (rgn && !r)
        return ERROR;
    // Copy mode is the one mode that accepts a null region, which removes the clip. The region's
    // contents are assigned and its handle is not kept.
    if (mode == RGN_COPY) {
        dc->st.hasClip = r != nullptr;
        dc->st.clip = r ? *r : Region();
        return ClipTypeLocked(dc);
    }
    if (!r)
        return ERROR;
    // Without a clip, the combination starts from the whole drawable area, so RGN_DIFF leaves
    // everything except the region. The work is done on a local, so an unknown mode returns ERROR
    // with the DC's clip unchanged.
    Region base = dc->st.hasClip ? dc->st.clip : DeviceAreaLocked(dc);
    switch (mode) {
        case RGN_AND:
            base.Intersect(*r);
            break;
        case RGN_OR:
            base.Union(*r);
            break;
        case RGN_XOR:
            base.Xor(*r);
            break;
        case RGN_DIFF:
            base.Subtract(*r);
            break;
        default:
            return ERROR;
    }
    dc->st.clip = base;
    dc->st.hasClip = true;
    return ClipTypeLocked(dc);
}

int SelectClipRgn(HDC dc, HRGN rgn) {
    return ExtSelectClipRgn(dc, rgn, RGN_COPY);
}

static RECT LogicalToDeviceRect(DcObj* dc, int l, int t, int r, int b) {
    int dx = dc->st.viewportOrg.x - dc->st.windowOrg.x, dy = dc->st.viewportOrg.y - dc->st.windowOrg.y;
    // Corners may come in either order. With an offset of (5, 5), the input 50, 10, 20, 40 becomes
    // 25, 15, 55, 45.
    return {std::min(l, r) + dx, std::min(t, b) + dy, std::max(l, r) + dx, std::max(t, b) + dy};
}

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return ERROR;
    RECT rc = LogicalToDeviceRect(dc, l, t, r, b);
    if (dc->st.hasClip) {
        dc->st.clip.Intersect(rc);
    } else {
        // With no clip set, the rectangle itself becomes the clip; there is no need to fetch the
        // device area first, as ExcludeClipRect must do.
        dc->st.clip.Set(rc);
        dc->st.hasClip = true;
    }
    return ClipTypeLocked(dc);
}

int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return ERROR;
    RECT rc = LogicalToDeviceRect(dc, l, t, r, b);
    if (!dc->st.hasClip) {
        // Subtraction needs something to subtract from, so an unset clip is first made explicit as
        // the whole device area.
        dc->st.clip = DeviceAreaLocked(dc);
        dc->st.hasClip = true;
    }
    dc->st.clip.Subtract(rc);
    return ClipTypeLocked(dc);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return ERROR;
    // The offsets are added directly to the device-coordinate clip. With no clip there is nothing
    // to move, but the type is still reported.
    if (dc->st.hasClip)
        dc->st.clip.Offset(dx, dy);
    return ClipTypeLocked(dc);
}

int GetClipBox(HDC hdc, LPRECT rc) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc || !rc)
        return ERROR;
    Target t;
    if (!ResolveTarget(dc, &t)) {
        *rc = DeviceAreaLocked(dc).Bounds();
        return SIMPLEREGION;
    }
    RECT b = t.clip.Bounds();
    // This is where logical (0, 0) falls on the surface; subtracting it turns the clip's bounds
    // back into logical coordinates. Bounds of 30, 40, 130, 90 with an origin of (20, 30) give 10,
    // 10, 110, 60. An empty clip is returned as zeros, not shifted.
    POINT o = ToSurface(dc, t, 0, 0);
    if (t.clip.Empty()) {
        *rc = {0, 0, 0, 0};
    } else {
        *rc = {b.left - o.x, b.top - o.y, b.right - o.x, b.bottom - o.y};
    }
    return t.clip.Type();
}

int GetClipRgn(HDC hdc, HRGN rgn) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    Region* r = RegionOf(rgn);
    if (!dc || !r)
        return -1;
    // Three results are possible: -1 for a bad handle, 0 for no clip with the caller's region left
    // untouched, and 1 when it has been filled. This is the clip set on the DC, not the resolved
    // target's clip that GetClipBox reports.
    if (!dc->st.hasClip)
        return 0;
    *r = dc->st.clip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    Target t;
    if (!dc || !ResolveTarget(dc, &t))
        return FALSE;
    // The target's clip is in surface coordinates, so the logical point is converted before the
    // test.
    POINT p = ToSurface(dc, t, x, y);
    return t.clip.Contains(p.x, p.y);
}

BOOL RectVisible(HDC hdc, const RECT* rc) {
    if (!rc)
        return FALSE;
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    Target t;
    if (!dc || !ResolveTarget(dc, &t))
        return FALSE;
    // True as soon as part of the rectangle touches the clip; it need not lie fully inside.
    return t.clip.Overlaps(ToSurfaceRect(dc, t, *rc));
}
