// Bitmaps, fills, frames and shapes drawn with the DC's pen and brush.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/backend.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/ui_cairo.h"
#include "platform/ui/ui_internal.h"

// Upper limit for either side. At the limit, an image with 4 bytes per pixel takes 16384 * 16384 *
// 4 = 1,073,741,824 bytes, which still fits a signed 32-bit int.
static constexpr int kMaxBitmapSide = 16384;

namespace vireola::ui {

// Returns false, leaving the outputs unset, when there is no pen or a PS_NULL one, so callers must
// test the result before using them. Width is at least 1, so a pen of width 0 draws as 1. A DC pen
// takes its colour from the DC at the time of drawing.
static bool PenOfLocked(DcObj* dc, int* style, int* width, COLORREF* color) {
    auto* p = static_cast<PenObj*>(dc->st.pen);
    if (!p || p->style == PS_NULL)
        return false;
    *style = p->style;
    *width = std::max(1, p->width);
    *color = p->dcPen ? dc->st.dcPenColor : p->color;
    return true;
}

static void SetCairoColor(cairo_t* cr, COLORREF c) {
    // Cairo wants channels from 0 to 1, so 255 becomes 1.0.
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Dash lengths scale with the pen: PS_DASH at width 2 gives 12 units on and 4 off. Solid and other
// styles leave the context's dash setting as it is.
static void SetPenDash(cairo_t* cr, int style, int width) {
    double w = width;
    switch (style) {
        case PS_DASH: {
            double d[] = {6 * w, 2 * w};
            cairo_set_dash(cr, d, 2, 0);
            break;
        }
        case PS_DOT: {
            double d[] = {w, w};
            cairo_set_dash(cr, d, 2, 0);
            break;
        }
        case PS_DASHDOT: {
            double d[] = {6 * w, 2 * w, w, 2 * w};
            cairo_set_dash(cr, d, 4, 0);
            break;
        }
        case PS_DASHDOTDOT: {
            double d[] = {6 * w, 2 * w, w, 2 * w, w, 2 * w};
            cairo_set_dash(cr, d, 6, 0);
            break;
        }
        default:
            break;
    }
}

}  // namespace vireola::ui

using namespace vireola::ui;

// ---- Bitmaps ----

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return nullptr;
    // If either side is zero, both become 1, so a request for 0 by 50 gives a 1 by 1 bitmap.
    if (width == 0 || height == 0)
        width = height = 1;
    return static_cast<HBITMAP>(RegisterGdi(new BitmapObj(width, height, false, false)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // The output is cleared first, so the failure returns below leave the caller with null rather
    // than an old pointer.
    if (bits)
        *bits = nullptr;
    if (!info || section || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Height may be negative, which means rows run from the top down. Its range is checked on both
    // sides before std::abs below, so the most negative int, which has no positive counterpart, is
    // turned away here.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 ||
        (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biWidth > kMaxBitmapSide || h.biHeight > kMaxBitmapSide || h.biHeight < -kMaxBitmapSide) {
        return nullptr;
    }
    auto* b = new BitmapObj(h.biWidth, std::abs(h.biHeight), h.biHeight > 0, true);
    // The caller gets a pointer into the bitmap's own pixels, so writes through it need no copy
    // back. The memory belongs to the bitmap's surface, not to the caller.
    if (bits)
        *bits = b->surface.data.get();
    return static_cast<HBITMAP>(RegisterGdi(b));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
    if (planes != 1 || bitCount != 32 || width <= 0 || height <= 0 || width > kMaxBitmapSide ||
        height > kMaxBitmapSide) {
        return nullptr;
    }
    auto* b = new BitmapObj(width, height, false, false);
    // The pixels are copied as one block, so the input must hold width * height * 4 bytes with no
    // row padding: 200 bytes for 10 by 5. The cast makes the multiplication run in size_t.
    if (bits)
        memcpy(b->surface.data.get(), bits, static_cast<size_t>(width) * height * 4);
    return static_cast<HBITMAP>(RegisterGdi(b));
}

// Serves both GetDIBits and SetDIBits. A non-null bits pointer copies out of the bitmap and a
// non-null in pointer copies into it; info is passed when reading and cinfo when writing. Returns
// the number of lines handled, or 0 on failure.
static int CopyDibLines(HBITMAP hbmp, UINT start, UINT lines, void* bits, const void* in, BITMAPINFO* info,
                        const BITMAPINFO* cinfo) {
    auto* b = CheckGdiAs<BitmapObj>(hbmp, GdiKind::Bitmap);
    const BITMAPINFOHEADER* h = info ? &info->bmiHeader : cinfo ? &cinfo->bmiHeader : nullptr;
    if (!b || !h)
        return 0;
    Surface& s = b->surface;
    // The surface's lock is held for the whole copy, including the size query.
    std::lock_guard<std::mutex> hold(s.lock);
    // A read with no buffer is a query: the header is filled in and the height returned. The
    // positive height in it describes a bottom-up buffer, so passing that header back unchanged
    // reads rows from the bottom.
    if (info && !bits) {
        info->bmiHeader = {sizeof(BITMAPINFOHEADER),
                           s.width,
                           s.height,
                           1,
                           32,
                           BI_RGB,
                           static_cast<DWORD>(s.Stride() * s.height),
                           0,
                           0,
                           0,
                           0};
        return s.height;
    }
    // Rows are copied byte for byte, with no scaling or conversion, so the depth must be 32 and
    // the widths must match.
    if (h->biBitCount != 32 || h->biWidth != s.width || h->biHeight == 0)
        return 0;
    bool bottomUp = h->biHeight > 0;
    int total = std::min(std::abs(h->biHeight), s.height);
    // A start beyond the last row is rejected before the unsigned subtraction below, which would
    // otherwise wrap to a huge count.
    if (start >= static_cast<UINT>(total))
        return 0;
    int n = static_cast<int>(std::min<UINT>(lines, total - start));
    for (int i = 0; i < n; ++i) {
        int bufferRow =
            static_cast<int>(start) + i;  // rows are counted from the bottom for bottom-up buffers
        int imageRow = bottomUp ? total - 1 - bufferRow : bufferRow;
        if (bits)
            memcpy(static_cast<uint8_t*>(bits) + i * s.Stride(), s.Row(imageRow), s.Stride());
        if (in)
            memcpy(s.Row(imageRow), static_cast<const uint8_t*>(in) + i * s.Stride(), s.Stride());
    }
    if (in)
        s.MarkDirty();
    return n;
}

int GetDIBits(HDC, HBITMAP bmp, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT) {
    return CopyDibLines(bmp, start, lines, bits, nullptr, info, nullptr);
}

int SetDIBits(HDC, HBITMAP bmp, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    // Without this check the shared routine would copy nothing and still return a line count.
    if (!bits)
        return 0;
    return CopyDibLines(bmp, start, lines, nullptr, bits, nullptr, info);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    Target t;
    if (!dc || !ResolveTarget(dc, &t))
        return CLR_INVALID;
    POINT p = ToSurface(dc, t, x, y);
    // The clip test comes before the row access, so a point outside the clip never becomes an
    // index into the pixels.
    if (!t.clip.Contains(p.x, p.y))
        return CLR_INVALID;
    BeginDrawing(g, t, false);
    uint32_t v = t.surface->Row(p.y)[p.x];
    // Pixels keep red in bits 16 to 23 and blue in the lowest byte, while a COLORREF has them the
    // other way round: 0x336699 is returned as 0x996633.
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    Target t;
    if (!dc || !ResolveTarget(dc, &t))
        return CLR_INVALID;
    POINT p = ToSurface(dc, t, x, y);
    if (!t.clip.Contains(p.x, p.y))
        return CLR_INVALID;
    BeginDrawing(g, t, true);
    t.surface->Row(p.y)[p.x] = PixelOf(color);
    // The direct write bypasses the fill helpers, so the surface has to be marked as changed here.
    t.surface->MarkDirty();
    return color & 0xFFFFFF;
}

// ---- Fills and shapes ----

int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
    if (!rc)
        return 0;
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        COLORREF c;
        // If the brush yields no colour, nothing is painted, but the return value still comes from
        // WithTarget and does not show it.
        if (BrushColorLocked(dc, brush, &c))
            FillSurfaceRectLocked(t, ToSurfaceRect(dc, t, *rc), PixelOf(c));
    });
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        Region* r = RegionOf(rgn);
        COLORREF c;
        if (!r || !BrushColorLocked(dc, brush, &c))
            return;
        // Region rectangles are shifted by the surface position of logical (0, 0). The loop
        // variable is a copy, so the caller's region is not moved.
        POINT o = ToSurface(dc, t, 0, 0);
        for (RECT x : r->Rects()) {
            OffsetRect(&x, o.x, o.y);
            FillSurfaceRectLocked(t, x, PixelOf(c));
        }
    });
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
    // GetCurrentObject takes and releases the mutex itself, and FillRgn then locks again, so the
    // brush is fetched in a separate step.
    HBRUSH brush = static_cast<HBRUSH>(GetCurrentObject(hdc, OBJ_BRUSH));
    return FillRgn(hdc, rgn, brush);
}

// Paints four bands lying inside the rectangle. The min and max calls keep a thick frame from
// spilling over: with left 0, right 4 and w 6, both vertical bands become 0 to 4 and the rectangle
// is simply filled.
static void FrameSurfaceRect(Target& t, const RECT& r, int w, uint32_t px) {
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    FillSurfaceRectLocked(t, {r.left, r.top, r.right, std::min(r.bottom, r.top + w)}, px);
    FillSurfaceRectLocked(t, {r.left, std::max(r.top, r.bottom - w), r.right, r.bottom}, px);
    FillSurfaceRectLocked(t, {r.left, r.top, std::min(r.right, r.left + w), r.bottom}, px);
    FillSurfaceRectLocked(t, {std::max(r.left, r.right - w), r.top, r.right, r.bottom}, px);
}

int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush) {
    if (!rc)
        return 0;
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        COLORREF c;
        if (BrushColorLocked(dc, brush, &c))
            FrameSurfaceRect(t, ToSurfaceRect(dc, t, *rc), 1, PixelOf(c));
    });
}

static void XorSurfaceRect(Target& t, const RECT& rc, bool dotted) {
    Region area(rc);
    // Clipping comes first because the loops below write to the rows directly, with no further
    // bounds check.
    area.Intersect(t.clip);
    for (const RECT& r : area.Rects()) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            uint32_t* row = t.surface->Row(y);
            for (LONG x = r.left; x < r.right; ++x) {
                // Flips the colour bits and leaves the top byte alone, so a second identical call
                // restores the pixels. Dotted mode takes pixels whose x + y is even; as this uses
                // surface coordinates, redrawing at the same place hits the same dots.
                if (!dotted || ((x + y) & 1) == 0)
                    row[x] ^= 0x00FFFFFF;
            }
        }
    }
    t.surface->MarkDirty();
}

BOOL InvertRect(HDC hdc, const RECT* rc) {
    if (!rc)
        return FALSE;
    return WithTarget(hdc,
                      [&](DcObj* dc, Target& t) { XorSurfaceRect(t, ToSurfaceRect(dc, t, *rc), false); });
}

BOOL DrawFocusRect(HDC hdc, const RECT* rc) {
    if (!rc)
        return FALSE;
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        RECT r = ToSurfaceRect(dc, t, *rc);
        if (r.right <= r.left || r.bottom <= r.top)
            return;
        XorSurfaceRect(t, {r.left, r.top, r.right, r.top + 1}, true);
        // A rectangle one pixel high has the same row for top and bottom. Inverting it twice would
        // erase it, so the bottom row is skipped.
        if (r.bottom - 1 > r.top)
            XorSurfaceRect(t, {r.left, r.bottom - 1, r.right, r.bottom}, true);
        // The sides start one row below the top and stop one row above the bottom, so corner
        // pixels are not inverted a second time.
        XorSurfaceRect(t, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, true);
        // The same holds for a rectangle one pixel wide, whose left and right columns coincide.
        if (r.right - 1 > r.left)
            XorSurfaceRect(t, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, true);
    });
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        RECT r = ToSurfaceRect(
            dc, t,
            {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
        int style = PS_NULL, width = 0;
        COLORREF pen = 0, brush = 0;
        bool hasPen = PenOfLocked(dc, &style, &width, &pen);
        // Without a pen the shape loses its last column and row: 0, 0, 10, 10 is filled as 0, 0,
        // 9, 9.
        if (!hasPen) {
            r.right--;
            r.bottom--;
        }
        if (BrushColorLocked(dc, static_cast<HBRUSH>(static_cast<HGDIOBJ>(dc->st.brush)), &brush)) {
            // With a pen, the brush fills just the part inside the border, which is drawn
            // separately below.
            RECT inner = r;
            if (hasPen)
                InflateRect(&inner, -width, -width);
            FillSurfaceRectLocked(t, inner, PixelOf(brush));
        }
        if (!hasPen)
            return;
        // Solid borders are painted as plain rectangles and need no cairo context; the other
        // visible styles go through cairo for their dashes.
        if (style == PS_SOLID || style == PS_INSIDEFRAME) {
            FrameSurfaceRect(t, r, width, PixelOf(pen));
        } else if (cairo_t* cr = BeginCairoLocked(dc, t, false)) {
            // The rectangle is already in surface coordinates, so the context's logical transform
            // is replaced. For a bottom-up surface, y is mirrored to height - y: with height 100,
            // y 10 lands at 90.
            cairo_identity_matrix(cr);
            if (t.surface->bottomUp) {
                cairo_matrix_t m;
                cairo_matrix_init(&m, 1, 0, 0, -1, 0, t.surface->height);
                cairo_set_matrix(cr, &m);
            }
            SetCairoColor(cr, pen);
            cairo_set_line_width(cr, width);
            SetPenDash(cr, style, width);
            // Cairo centres a stroke on its path, so the path is inset by half the pen width. From
            // 0 to 10 with width 2 it runs from 1 to 9, and the ink covers 0 to 2 and 8 to 10.
            cairo_rectangle(cr, r.left + width / 2.0, r.top + width / 2.0, r.right - r.left - width,
                            r.bottom - r.top - width);
            cairo_stroke(cr);
            EndCairoLocked(cr, t);
        }
    });
}

// Fills with the brush, then strokes with the pen, a path built in logical coordinates.
template <class PathFn>
static BOOL DrawShape(HDC hdc, PathFn&& path, bool fill) {
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        // A null context means nothing is drawn, though the call's result still comes from
        // WithTarget. Otherwise the context must be handed back through EndCairoLocked.
        cairo_t* cr = BeginCairoLocked(dc, t, false);
        if (!cr)
            return;
        COLORREF brush, pen;
        int style, width;
        cairo_set_fill_rule(
            cr, dc->st.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        path(cr);
        if (fill && BrushColorLocked(dc, static_cast<HBRUSH>(static_cast<HGDIOBJ>(dc->st.brush)), &brush)) {
            SetCairoColor(cr, brush);
            // The path is kept after filling because the pen strokes the same outline next.
            cairo_fill_preserve(cr);
        }
        if (PenOfLocked(dc, &style, &width, &pen)) {
            SetCairoColor(cr, pen);
            cairo_set_line_width(cr, width);
            SetPenDash(cr, style, width);
            cairo_stroke(cr);
        }
        // Clears a path that is still there when there was no pen to consume it.
        cairo_new_path(cr);
        EndCairoLocked(cr, t);
    });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return DrawShape(
        hdc,
        [&](cairo_t* cr) {
            // The right and bottom edges are exclusive, and the outline runs through pixel
            // centres. From 0 to 11, rx is 5 and the centre 5.5, so the curve spans 0.5 to 10.5.
            double rx = (std::abs(right - left) - 1) / 2.0, ry = (std::abs(bottom - top) - 1) / 2.0;
            // A radius of zero would give cairo a scale it cannot invert and put the context in an
            // error state, so the path is left empty.
            if (rx <= 0 || ry <= 0)
                return;
            cairo_save(cr);
            cairo_translate(cr, std::min(left, right) + rx + 0.5, std::min(top, bottom) + ry + 0.5);
            cairo_scale(cr, rx, ry);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
            // The scale is undone before DrawShape strokes; otherwise the pen would be stretched
            // along with the unit circle.
            cairo_restore(cr);
        },
        true);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    return DrawShape(
        hdc,
        [&](cairo_t* cr) {
            double l = std::min(left, right) + 0.5, t = std::min(top, bottom) + 0.5;
            double r = std::max(left, right) - 0.5, b = std::max(top, bottom) - 0.5;
            // Width and height are the full size of the corner ellipse, so they are halved, then
            // capped at half the side. From 0 to 100 with width 300, l is 0.5, r is 99.5 and rx is
            // 49.5.
            double rx = std::min(std::abs(width) / 2.0, (r - l) / 2),
                   ry = std::min(std::abs(height) / 2.0, (b - t) / 2);
            // Square corners take the plain rectangle path, which also avoids scaling by zero in
            // the corner helper.
            if (rx <= 0 || ry <= 0) {
                cairo_rectangle(cr, l, t, r - l, b - t);
                return;
            }
            auto corner = [&](double cx, double cy, double a0) {
                cairo_save(cr);
                cairo_translate(cr, cx, cy);
                cairo_scale(cr, rx, ry);
                cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
                cairo_restore(cr);
            };
            // Starts without a current point, so no stray line leads into the first arc. The
            // corners then run clockwise from the top right; cairo_arc joins each to the previous
            // one with a line, which makes the straight sides, and closing the path adds the last.
            cairo_new_sub_path(cr);
            corner(r - rx, t + ry, -M_PI / 2);
            corner(r - rx, b - ry, 0);
            corner(l + rx, b - ry, M_PI / 2);
            corner(l + rx, t + ry, M_PI);
            cairo_close_path(cr);
        },
        true);
}

// The closed flag also decides filling, so Polygon is filled and Polyline is stroked alone. Fewer
// than two points fail before the DC is looked at.
static BOOL PolyPath(HDC hdc, const POINT* pts, int count, bool closed) {
    if (!pts || count < 2)
        return FALSE;
    return DrawShape(
        hdc,
        [&](cairo_t* cr) {
            // Half a unit moves each point from a pixel's corner to its centre.
            cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
            for (int i = 1; i < count; ++i)
                cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
            if (closed)
                cairo_close_path(cr);
        },
        closed);
}

BOOL Polygon(HDC hdc, const POINT* pts, int count) {
    return PolyPath(hdc, pts, count, true);
}
BOOL Polyline(HDC hdc, const POINT* pts, int count) {
    return PolyPath(hdc, pts, count, false);
}

// Draws nothing; it stores the position that the next LineTo starts from.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    return SetDcPoint(hdc, &DcState::curPos, x, y, false, old);
}

// Works in three steps that each look up the DC anew: read the current position, draw, then move
// the position to the end point. The position also moves when the pen is null, as long as
// WithTarget reports success.
BOOL LineTo(HDC hdc, int x, int y) {
    POINT from;
    if (!GetDcPoint(hdc, &DcState::curPos, &from))
        return FALSE;
    POINT pts[2] = {from, {x, y}};
    BOOL ok = WithTarget(hdc, [&](DcObj* dc, Target& t) {
        int style, width;
        COLORREF pen;
        if (!PenOfLocked(dc, &style, &width, &pen))
            return;
        if (style == PS_SOLID && width == 1 && (pts[0].x == pts[1].x || pts[0].y == pts[1].y)) {
            // Axis-aligned thin lines are exact: the end point is not drawn.
            RECT r{std::min(pts[0].x, pts[1].x), std::min(pts[0].y, pts[1].y), std::max(pts[0].x, pts[1].x),
                   std::max(pts[0].y, pts[1].y)};
            if (pts[0].x == pts[1].x) {
                r.right = r.left + 1;
                // Drawing upwards, the excluded end is the top, so the span shifts down by one.
                // From y 5 to y 2 the rows become 3, 4 and 5, which keeps the start and leaves out
                // the end.
                if (pts[1].y < pts[0].y) {
                    r.top++;
                    r.bottom++;
                }
            } else {
                r.bottom = r.top + 1;
                // The same shift for lines drawn to the left. A line of zero length gets no shift
                // and has no width, so it paints nothing.
                if (pts[1].x < pts[0].x) {
                    r.left++;
                    r.right++;
                }
            }
            FillSurfaceRectLocked(t, ToSurfaceRect(dc, t, r), PixelOf(pen));
            return;
        }
        cairo_t* cr = BeginCairoLocked(dc, t, false);
        if (!cr)
            return;
        SetCairoColor(cr, pen);
        cairo_set_line_width(cr, width);
        SetPenDash(cr, style, width);
        // Slanted, thick or dashed lines go through cairo in logical coordinates, placed on pixel
        // centres.
        cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
        cairo_line_to(cr, pts[1].x + 0.5, pts[1].y + 0.5);
        cairo_stroke(cr);
        EndCairoLocked(cr, t);
    });
    if (ok)
        MoveToEx(hdc, x, y, nullptr);
    return ok;
}
