// Blits between DCs with raster operations, stretching and alpha, and layered windows' pixels.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/backend.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/ui_cairo.h"
#include "platform/ui/ui_internal.h"
#include "platform/ui/winuser_layered.h"

using namespace vireola::ui;

// ---- Blits ----

static uint32_t Rop(DWORD rop, uint32_t s, uint32_t d, uint32_t p) {
    // The operation works on all 32 bits of a pixel, its alpha byte included. A code not listed
    // here leaves the destination as it was.
    switch (rop) {
        case SRCCOPY:
            return s;
        case SRCPAINT:
            return s | d;
        case SRCAND:
            return s & d;
        case SRCINVERT:
            return s ^ d;
        case SRCERASE:
            return s & ~d;
        case NOTSRCCOPY:
            return ~s;
        case MERGEPAINT:
            return ~s | d;
        case PATCOPY:
            return p;
        case PATINVERT:
            return p ^ d;
        case DSTINVERT:
            return ~d;
        case BLACKNESS:
            return 0;
        case WHITENESS:
            return 0xFFFFFFFF;
        default:
            return d;
    }
}

static bool RopUsesSource(DWORD rop) {
    // Bits 16 to 23 of the code are a truth table over pattern, source and destination, in which
    // entries two apart differ only in the source bit. If any such pair differs, the source
    // matters. SRCCOPY has 0xCC there: 0x33 ^ 0xCC = 0xFF, and masking with 0x33 leaves a non-zero
    // result. PATCOPY has 0xF0: 0x3C ^ 0xF0 = 0xCC, which the mask turns to 0.
    return ((rop >> 2) ^ rop) & 0x330000;
}

// Nearest-neighbour source index for each destination index (negative sizes mirror).
static std::vector<int> MapAxis(int dstSize, int srcStart, int srcSize) {
    int n = std::abs(dstSize), m = std::abs(srcSize);
    std::vector<int> map(n);
    bool mirror = (dstSize < 0) != (srcSize < 0);
    for (int i = 0; i < n; ++i) {
        // Samples at the centre of each destination pixel, which gives k from 0 to m - 1.
        // Stretching 2 pixels to 4 gives 0, 0, 1, 1, and shrinking 4 to 2 gives 1, 3. The product
        // is taken in 64 bits, as it can exceed an int for large sizes.
        int k = static_cast<int>((static_cast<int64_t>(2 * i + 1) * m) / (2 * static_cast<int64_t>(n)));
        if (mirror)
            k = m - 1 - k;
        // A negative source size covers the pixels before srcStart: start 10 and size -4 mean the
        // pixels 6 to 9.
        map[i] = (srcSize < 0 ? srcStart + srcSize : srcStart) + k;
    }
    return map;
}

// Rows of the source copied as they stand: a source of the destination's size, neither stretched nor
// mirrored. An overlapping copy within one surface runs against the shift, so no row is read after it
// was written.
static void CopyRows(Surface& dst, Surface& src, const Region& clip, POINT shift) {
    // The shift leads from a destination pixel to its source pixel, so a negative y means that the
    // source lies above. Each rectangle is then walked from its bottom row: with a shift of -1,
    // row 5 is filled from row 4 before row 4 is filled from row 3.
    const bool bottomUp = &dst == &src && shift.y < 0;
    for (const RECT& r : clip.Rects()) {
        // Keeps x + shift.x within the source. With a width of 100 and a shift of -20, only
        // columns 20 to 119 have a source pixel; the others keep what they had.
        const LONG left = std::max<LONG>(r.left, -shift.x);
        const LONG right = std::min<LONG>(r.right, src.width - shift.x);
        if (left >= right)
            continue;
        for (LONG i = 0; i < r.bottom - r.top; ++i) {
            const LONG dy = bottomUp ? r.bottom - 1 - i : r.top + i;
            const LONG sy = dy + shift.y;
            if (sy < 0 || sy >= src.height)
                continue;
            // With no vertical shift the two ranges can overlap in one row of one surface, which
            // memcpy does not allow.
            std::memmove(dst.Row(dy) + left, src.Row(sy) + left + shift.x,
                         static_cast<size_t>(right - left) * sizeof(uint32_t));
        }
    }
}

// plainCopy: fn returns the source pixel, so rows of an unstretched source are copied whole.
template <class PixelFn>
static BOOL Blit(HDC hdst, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs,
                 bool needSource, PixelFn&& fn, bool plainCopy = false) {
    // The common path of the blits: both DCs are resolved under the global lock, then only the
    // surfaces stay locked while fn turns each source and destination pixel into the new one. The
    // callback therefore runs under a surface lock and should do no more than arithmetic.
    Guard g(Mutex());
    DcObj* dd = CheckDc(hdst);
    if (!dd)
        return FALSE;
    Target td;
    // A destination that cannot be drawn on now, such as that of a window without pixels, counts
    // as success with nothing done. A source that cannot be read is a failure.
    if (!ResolveTarget(dd, &td))
        return TRUE;
    Surface* ss = nullptr;
    POINT so{0, 0};
    Target ts;
    if (needSource) {
        DcObj* sd = CheckDc(hsrc);
        if (!sd)
            return FALSE;
        if (!ResolveTarget(sd, &ts))
            return FALSE;
        ss = ts.surface;
        so = ToSurface(sd, ts, xs, ys);
        BeginDrawing(g, td, ts);
    } else {
        // Without a source hsrc is not looked at, so callers like PatBlt may pass null.
        BeginDrawing(g, td, true);
    }
    // The smaller corner is taken, so d0 is the top left of the area even when a size is negative.
    POINT d0 = ToSurface(dd, td, std::min(x, x + w), std::min(y, y + h));
    std::vector<int> mx = needSource ? MapAxis(w, so.x, ws) : std::vector<int>(std::abs(w), 0);
    // Rows are looked up in my below even when there is no source, so it needs an entry for each
    // destination row; zeros will do.
    std::vector<int> my = needSource ? MapAxis(h, so.y, hs) : std::vector<int>(std::abs(h), 0);
    if (w < 0)
        std::reverse(mx.begin(), mx.end());
    if (h < 0)
        std::reverse(my.begin(), my.end());
    RECT area{d0.x, d0.y, d0.x + std::abs(w), d0.y + std::abs(h)};
    Region clip(area);
    // The clip never reaches outside area, which keeps the indexes into mx and my within their
    // sizes.
    clip.Intersect(td.clip);
    // Whole rows can be moved only if nothing is stretched or reversed and the pixel is taken
    // unchanged. The shift passed on is source minus destination.
    if (plainCopy && needSource && w == ws && h == hs && w > 0 && h > 0) {
        CopyRows(*td.surface, *ss, clip, POINT{so.x - d0.x, so.y - d0.y});
        td.surface->MarkDirty();
        return TRUE;
    }
    // Copy the source rows first, so overlapping blits within one surface read unchanged pixels.
    std::vector<uint32_t> row;
    for (const RECT& r : clip.Rects()) {
        for (LONG dy = r.top; dy < r.bottom; ++dy) {
            int sy = my[dy - area.top];
            // Source rows outside the surface leave the destination rows alone instead of painting
            // them black; the column test below does the same for single pixels.
            if (needSource && (sy < 0 || sy >= ss->height))
                continue;
            const uint32_t* srow = needSource ? ss->Row(sy) : nullptr;
            row.assign(r.right - r.left, 0);
            if (needSource) {
                for (LONG dx = r.left; dx < r.right; ++dx) {
                    int sx = mx[dx - area.left];
                    row[dx - r.left] = (sx >= 0 && sx < ss->width) ? srow[sx] : 0;
                }
            }
            uint32_t* drow = td.surface->Row(dy);
            for (LONG dx = r.left; dx < r.right; ++dx) {
                int sx = needSource ? mx[dx - area.left] : 0;
                if (needSource && (sx < 0 || sx >= ss->width))
                    continue;
                drow[dx] = fn(row[dx - r.left], drow[dx], dd);
            }
        }
    }
    td.surface->MarkDirty();
    return TRUE;
}

static BOOL BlitRop(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
    // The flag says what to capture, not how to combine pixels. It is removed so that the
    // comparison with SRCCOPY and the switch in Rop see the bare operation.
    rop &= ~CAPTUREBLT;
    uint32_t pat = 0;
    {
        // The brush colour is read in a scope of its own, because Blit takes the global lock
        // itself. With a null brush the pattern stays 0.
        Guard g(Mutex());
        DcObj* dd = CheckDc(dst);
        COLORREF c;
        if (dd && BrushColorLocked(dd, static_cast<HBRUSH>(static_cast<HGDIOBJ>(dd->st.brush)), &c))
            pat = PixelOf(c);
    }
    // Only SRCCOPY may take the whole-row route; the other operations need the destination or the
    // pattern for each pixel.
    return Blit(
        dst, x, y, w, h, src, xs, ys, ws, hs, RopUsesSource(rop),
        [&](uint32_t s, uint32_t d, DcObj*) { return Rop(rop, s, d, pat); }, rop == SRCCOPY);
}

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
    // Negative sizes are refused here, while StretchBlt lets them through.
    if (cx < 0 || cy < 0)
        return FALSE;
    return BlitRop(dst, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
    // The source size matters only if the operation reads a source, so a plain fill passes with ws
    // and hs at 0.
    if (w == 0 || h == 0 || (RopUsesSource(rop & ~CAPTUREBLT) && (ws == 0 || hs == 0)))
        return FALSE;
    return BlitRop(dst, x, y, w, h, src, xs, ys, ws, hs, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
    // There is no source DC to read from, so operations that need one are refused up front.
    if (RopUsesSource(rop))
        return FALSE;
    return BlitRop(dc, x, y, w, h, nullptr, 0, 0, w, h, rop);
}

static inline uint32_t Mul255(uint32_t a, uint32_t b) {
    // Multiplies two values of 0 to 255 as fractions of 255, with rounding, so 255 changes
    // nothing: 255 and 200 give 200, while 128 and 128 give 64.
    return (a * b + 127) / 255;
}

static bool SourceRectInside(HDC hsrc, int xs, int ys, int ws, int hs) {
    Guard g(Mutex());
    DcObj* sd = CheckDc(hsrc);
    Target ts;
    if (!sd || !ResolveTarget(sd, &ts))
        return false;
    POINT p = ToSurface(sd, ts, xs, ys);
    // Tested against the surface's bounds only, not against the DC's clip. A rectangle that just
    // touches the right or bottom edge is still inside.
    return p.x >= 0 && p.y >= 0 && p.x + ws <= ts.surface->width && p.y + hs <= ts.surface->height;
}

BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                BLENDFUNCTION bf) {
    if (w < 0 || h < 0 || ws < 0 || hs < 0 || bf.BlendOp != AC_SRC_OVER)
        return FALSE;
    // Blit would skip source pixels outside the surface, but here a source rectangle that reaches
    // outside fails the whole call. It comes before the test for an empty destination, so a bad
    // source is reported even if nothing would be drawn.
    if (!SourceRectInside(src, xs, ys, ws, hs))
        return FALSE;
    if (w == 0 || h == 0)
        return TRUE;
    uint32_t ca = bf.SourceConstantAlpha;
    bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
    return Blit(dst, x, y, w, h, src, xs, ys, ws, hs, true, [&](uint32_t s, uint32_t d, DcObj*) {
        // The pixel's alpha is scaled by the constant one. Pixel alpha 128 with constant 128 gives
        // 64; a premultiplied channel of 100 over 200 then becomes 50 + 150 = 200.
        uint32_t sa = perPixel ? Mul255(s >> 24, ca) : ca;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
            // Without per-pixel alpha the source's alpha byte means nothing and is taken as
            // opaque. An opaque destination then stays opaque: the alpha becomes sa + (255 - sa) =
            // 255.
            if (shift == 24 && !perPixel)
                sc = 255;
            // Premultiplied source: scale by the constant alpha only; otherwise by the whole alpha.
            uint32_t v = (perPixel ? Mul255(sc, ca) : Mul255(sc, sa)) + Mul255(dc, 255 - sa);
            // A source whose channels exceed its alpha can push the sum past 255, which would
            // spill into the next channel.
            out |= std::min<uint32_t>(v, 255) << shift;
        }
        return out;
    });
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, UINT key) {
    if (w <= 0 || h <= 0 || ws <= 0 || hs <= 0)
        return FALSE;
    // Only the three colour bytes are compared, so a source pixel matches whatever its alpha.
    // Pixels that do not match are copied whole, alpha included.
    uint32_t keyPixel = PixelOf(key) & 0xFFFFFF;
    return Blit(dst, x, y, w, h, src, xs, ys, ws, hs, true,
                [&](uint32_t s, uint32_t d, DcObj*) { return (s & 0xFFFFFF) == keyPixel ? d : s; });
}

BOOL GradientFill(HDC hdc, PTRIVERTEX v, ULONG nv, PVOID mesh, ULONG nm, ULONG mode) {
    if (!v || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return FALSE;
    auto* rects = static_cast<GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < nm; ++i) {
        // All indexes are checked before drawing begins, so a bad one leaves the target untouched
        // instead of half painted.
        if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv)
            return FALSE;
    }
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        for (ULONG i = 0; i < nm; ++i) {
            TRIVERTEX a = v[rects[i].UpperLeft], b = v[rects[i].LowerRight];
            // Only the coordinates are swapped. The colours stay with their vertices, so the
            // gradient starts at the left or top with UpperLeft's colour even if that vertex lies
            // on the other side.
            if (a.x > b.x)
                std::swap(a.x, b.x);
            if (a.y > b.y)
                std::swap(a.y, b.y);
            RECT r = ToSurfaceRect(dc, t, {a.x, a.y, b.x, b.y});
            bool horz = mode == GRADIENT_FILL_RECT_H;
            int n = horz ? r.right - r.left : r.bottom - r.top;
            for (int k = 0; k < n; ++k) {
                auto lerp = [&](COLOR16 c0, COLOR16 c1) {
                    // Channels have 16 bits, of which the upper 8 are kept. From 0 to 0xFF00 over
                    // 4 pixels, k = 2 gives 32640 >> 8 = 127. As k stops at n - 1, the last band
                    // falls just short of the end colour. The 64-bit step keeps the product from
                    // overflowing on long gradients.
                    return static_cast<uint32_t>((c0 + (static_cast<int64_t>(c1) - c0) * k / n) >> 8) & 0xFF;
                };
                uint32_t px = (lerp(a.Alpha, b.Alpha) << 24) | (lerp(a.Red, b.Red) << 16) |
                              (lerp(a.Green, b.Green) << 8) | lerp(a.Blue, b.Blue);
                RECT band = horz ? RECT{r.left + k, r.top, r.left + k + 1, r.bottom}
                                 : RECT{r.left, r.top + k, r.right, r.top + k + 1};
                FillSurfaceRectLocked(t, band, px);
            }
        }
    });
}

BOOL DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state) {
    if (!rc || type != DFC_BUTTON)
        return FALSE;
    // The box is square, at most 13 pixels, at the left edge and centred vertically: in a
    // rectangle 21 high it starts 4 below the top.
    int size = std::min<int>(std::min(rc->right - rc->left, rc->bottom - rc->top), 13);
    if (size <= 2)
        return TRUE;
    RECT box{rc->left, rc->top + (rc->bottom - rc->top - size) / 2, rc->left + size, 0};
    box.bottom = box.top + size;
    COLORREF face = (state & (DFCS_PUSHED | DFCS_INACTIVE)) ? GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255);
    COLORREF ink = (state & DFCS_INACTIVE) ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0);
    HBRUSH faceBrush = CreateSolidBrush(face);
    HBRUSH edgeBrush = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    HBRUSH inkBrush = CreateSolidBrush(ink);
    if (state & DFCS_BUTTONRADIO) {
        // The new pen has no variable of its own; from here on it is known only as the DC's
        // current pen. It is deleted by selecting another pen and deleting what SelectObject
        // returns.
        HGDIOBJ oldPen = SelectObject(hdc, CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
        HGDIOBJ oldBrush = SelectObject(hdc, faceBrush);
        Ellipse(hdc, box.left, box.top, box.right, box.bottom);
        if (state & DFCS_CHECKED) {
            SelectObject(hdc, inkBrush);
            // Deletes the shadow pen that the ink pen replaces. The ink pen is in turn deleted
            // where oldPen goes back in.
            DeleteObject(SelectObject(hdc, CreatePen(PS_SOLID, 1, ink)));
            Ellipse(hdc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
        }
        // The caller's brush is put back before the temporary brushes are deleted at the end, so
        // none of them is deleted while selected.
        SelectObject(hdc, oldBrush);
        DeleteObject(SelectObject(hdc, oldPen));
    } else {
        if (!(state & DFCS_TRANSPARENT))
            FillRect(hdc, &box, faceBrush);
        FrameRect(hdc, &box, edgeBrush);
        if (state & DFCS_CHECKED) {
            // A tick of short vertical strokes: down-right then up-right.
            int x0 = box.left + 3, y0 = box.top + 5;
            for (int i = 0; i < 7; ++i) {
                // The strokes start at y0 plus 0, 1, 2, 2, 1, 0, -1. The case for i == 2 below
                // holds the lowest point at 2, where this formula alone would give 3.
                int y = i < 2 ? y0 + i : y0 + 2 - (i - 2) + 1;
                if (i == 2)
                    y = y0 + 2;
                RECT stroke{x0 + i, y, x0 + i + 1, y + 3};
                FillRect(hdc, &stroke, inkBrush);
            }
        }
    }
    DeleteObject(faceBrush);
    DeleteObject(edgeBrush);
    DeleteObject(inkBrush);
    return TRUE;
}

// ---- Window pixels ----

namespace {

// Where two rows of n pixels differ first (n when they are the same) and last (at or after first,
// which differs), looked for a block at a time: each pixel is compared once at most.
constexpr int kCompareBlock = 32;

int FirstDifferent(const uint32_t* a, const uint32_t* b, int n) {
    int i = 0;
    // Equal blocks are skipped with memcmp; the block that differs, or a tail shorter than a
    // block, is then gone through pixel by pixel.
    while (i + kCompareBlock <= n && std::memcmp(a + i, b + i, kCompareBlock * 4) == 0)
        i += kCompareBlock;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Requires that the pixels at first differ, which is what stops the last loop. Blocks are skipped
// only while they lie wholly after first: with n = 100 and first = 10, the blocks at 68 and 36 may
// be skipped, and the rest is searched downwards from 35.
int LastDifferent(const uint32_t* a, const uint32_t* b, int n, int first) {
    int end = n;
    while (end - kCompareBlock > first &&
           std::memcmp(a + end - kCompareBlock, b + end - kCompareBlock, kCompareBlock * 4) == 0)
        end -= kCompareBlock;
    int i = end - 1;
    while (a[i] == b[i])
        --i;
    return i;
}

}  // namespace

BOOL UpdateLayeredWindow(HWND hwnd, HDC dst, POINT* ptDst, SIZE* size, HDC src, POINT* ptSrc, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
    // The last member is the dirty rectangle; null means that all of the picture is to be
    // compared.
    UPDATELAYEREDWINDOWINFO info{sizeof(info), dst, ptDst, size, src, ptSrc, key, blend, flags, nullptr};
    return UpdateLayeredWindowIndirect(hwnd, &info);
}

BOOL UpdateLayeredWindowIndirect(HWND hwnd, const UPDATELAYEREDWINDOWINFO* info) {
    if (!info || info->cbSize != sizeof(*info))
        return FALSE;
    const POINT* ptDst = info->pptDst;
    const SIZE* size = info->psize;
    const HDC src = info->hdcSrc;
    const POINT* ptSrc = info->pptSrc;
    const COLORREF key = info->crKey;
    const BLENDFUNCTION* blend = info->pblend;
    const DWORD flags = info->dwFlags;
    RECT rc;
    // Only a window with the layered style can be given its pixels this way. This is asked before
    // the global lock is taken, through the public calls.
    if (!GetWindowRect(hwnd, &rc) || !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED))
        return FALSE;
    bool resized = false;
    if (ptDst || size) {
        int x = ptDst ? ptDst->x : rc.left, y = ptDst ? ptDst->y : rc.top;
        int cx = size ? size->cx : rc.right - rc.left, cy = size ? size->cy : rc.bottom - rc.top;
        resized = cx != rc.right - rc.left || cy != rc.bottom - rc.top;
        // A window given its own place and size at every frame (an animation's) is not moved: no
        // position messages for nothing.
        if (resized || x != rc.left || y != rc.top)
            SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    Guard g(Mutex());
    // Looked up only after SetWindowPos, whose messages can run handlers that destroy the window.
    Window* w = FindWindowLocked(hwnd);
    // A window whose pixels were given up gets a surface again here; otherwise the next test would
    // refuse the update.
    if (w && !w->surface && w->pixelsReleased) {
        w->pixelsReleased = false;  // what follows gives the window its picture
        ResizeSurfaceLocked(w);
    }
    if (!w || !w->surface)
        return FALSE;
    // A window shown from its pixels before gets only what changed shown again: an animation that
    // moves a few columns a frame sends those, not the window.
    const bool whole = resized || !w->layered;
    // Without a source DC the pixels stay as they are and only the alpha and colour key settings
    // below change.
    if (src) {
        DcObj* sd = CheckDc(src);
        Target ts, td;
        if (!sd || !ResolveTarget(sd, &ts))
            return FALSE;
        POINT so = ToSurface(sd, ts, ptSrc ? ptSrc->x : 0, ptSrc ? ptSrc->y : 0);
        // The target is filled by hand because the picture covers the whole window surface, frame
        // and children included, with none of the clipping that a DC of the window would bring.
        td.surface = w->surface.get();
        td.keep = w->surface;
        td.clip.Set(RECT{0, 0, td.surface->width, td.surface->height});
        // The copy runs under the surfaces' locks only; the window is looked up again afterwards.
        BeginDrawing(g, td, ts);
        Surface& d = *td.surface;
        // Starts inside out, so the first changed row sets it through min and max. If no row
        // changes, left stays at or above right, which is the test for nothing to show.
        RECT changed{d.width, d.height, 0, 0};
        // Only the part said to have changed is looked at (all of a new size).
        RECT look{0, 0, d.width, d.height};
        // The caller's rectangle is ignored when the whole window has to be shown. One that misses
        // the window makes look empty, so no row is compared.
        if (info->prcDirty && !whole && !IntersectRect(&look, &look, info->prcDirty))
            look = {};
        // Limits the columns to those that exist in the source. With so.x = -5, the first five
        // window columns have no source pixel and keep their content.
        const int x0 = std::max<int>(look.left, -so.x),
                  x1 = std::min<int>(look.right, ts.surface->width - so.x);
        for (int y = look.top; y < look.bottom && x1 > x0; ++y) {
            int sy = so.y + y;
            if (sy < 0 || sy >= ts.surface->height)
                continue;
            uint32_t* to = d.Row(y) + x0;
            const uint32_t* from = ts.surface->Row(sy) + so.x + x0;
            const int n = x1 - x0;
            const int first = FirstDifferent(to, from, n);
            if (first == n)
                continue;
            const int last = LastDifferent(to, from, n, first);
            // Only the span from the first to the last differing pixel is written. Equal pixels
            // inside that span are copied along with it.
            memcpy(to + first, from + first, static_cast<size_t>(last - first + 1) * 4);
            // Rows are visited from the top down, so the current row is always the lowest changed
            // one and y + 1 needs no max.
            changed = {std::min<LONG>(changed.left, x0 + first), std::min<LONG>(changed.top, y),
                       std::max<LONG>(changed.right, x0 + last + 1), y + 1};
        }
        d.MarkDirty();
        // If source and window share one surface, the lock is held by td alone and ts has nothing
        // to release.
        if (ts.hold.owns_lock())
            ts.hold.unlock();
        if (whole)
            td.surface->dirty.Union(td.clip);
        else if (changed.left < changed.right)
            td.surface->dirty.Union(changed);
        td.surface->drawn = true;
        // Cleared so that the target's destructor does not add the full clip to the dirty region,
        // which would undo the narrowing just done.
        td.drawn = false;
        // The surface's lock is given up before the global one is taken back, so this thread never
        // waits for the global lock while holding a surface.
        td.hold.unlock();
        g.lock();
        w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
    }
    w->layered = true;
    w->perPixelAlpha = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
    // Without ULW_ALPHA or a blend function the window is fully opaque, whatever it was set to
    // before.
    w->alpha = (flags & ULW_ALPHA) && blend ? blend->SourceConstantAlpha : 255;
    w->layeredFlags = (flags & ULW_COLORKEY) ? LWA_COLORKEY : 0;
    w->colorKey = key;
    const Window::NativeAlpha told{true, w->alpha, w->perPixelAlpha, (flags & ULW_COLORKEY) != 0, key};
    // The backend is told only about settings that differ from those it was last given, so an
    // animation with steady alpha costs no call at each frame. Without a native window nothing is
    // recorded, and the settings remain to be told.
    if (w->native && w->nativeAlpha != told) {
        CurrentBackend().SetNativeAlpha(w->native, told.alpha, told.perPixel, told.colorKey, told.key);
        w->nativeAlpha = told;
    }
    // What to show is gathered under the lock, but it is shown only after the unlock, so the
    // backend's work does not hold up other threads.
    PendingPresent present = PresentLaterLocked(w);
    g.unlock();
    present.Run();
    return TRUE;
}

// Copies what the top-level window's surface already holds; the window is not asked to paint
// itself. Anything drawn over it in that surface is therefore copied too.
BOOL PrintWindow(HWND hwnd, HDC hdc, UINT flags) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    DcObj* dc = CheckDc(hdc);
    if (!w || !dc)
        return FALSE;
    Window* top = nullptr;
    POINT o = ClientOriginInTopLocked(w, &top);
    if (!UsePixelsLocked(top))
        return FALSE;
    RECT area = ClientRectOf(w);
    if (!(flags & PW_CLIENTONLY)) {
        // The frame is wanted as well, so the origin moves from the client area to the window's
        // corner and the area grows to the full size.
        o.x -= w->client.left;
        o.y -= w->client.top;
        area = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    }
    Target t, from;
    if (!ResolveTarget(dc, &t))
        return FALSE;
    from.surface = top->surface.get();
    from.keep = top->surface;
    POINT d0 = ToSurface(dc, t, 0, 0);
    // The area starts at 0, 0 in either case, so its right and bottom serve as width and height at
    // the place where the DC's origin falls.
    Region clip(RECT{d0.x, d0.y, d0.x + area.right, d0.y + area.bottom});
    clip.Intersect(t.clip);
    BeginDrawing(g, t, from);
    Surface& s = *from.surface;
    for (const RECT& r : clip.Rects()) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            // The distance from the destination's corner is added to the window's origin in the
            // source. With o.y = 30 and d0.y = 10, destination row 12 reads row 32. Rows and
            // columns outside the source leave the destination unchanged.
            int sy = o.y + (y - d0.y);
            if (sy < 0 || sy >= s.height)
                continue;
            for (LONG x = r.left; x < r.right; ++x) {
                int sx = o.x + (x - d0.x);
                if (sx >= 0 && sx < s.width)
                    t.surface->Row(y)[x] = s.Row(sy)[sx];
            }
        }
    }
    t.surface->MarkDirty();
    return TRUE;
}
