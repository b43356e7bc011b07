// GDI objects: cairo views of surfaces, stock objects and drawing targets (surfaces' pixels and the
// handle set are in gdi_objects.cpp). Device contexts are in gdi_dc.cpp, drawing in gdi_draw.cpp,
// blits in gdi_blit.cpp.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/backend.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/ui_cairo.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {

// The cairo view is made on first use over the surface's own pixels, not a copy, and then kept.
// The flush finishes pending cairo drawing, so that the caller may also touch the pixels directly.
cairo_surface_t* Surface::Cairo() {
    if (!cairo)
        cairo = cairo_image_surface_create_for_data(data.get(), CAIRO_FORMAT_ARGB32, width, height, Stride());
    cairo_surface_flush(cairo);
    return cairo;
}

// To be called after pixels were written without cairo, which may otherwise go on using what it
// remembers of them. With no view made yet there is nothing to tell.
void Surface::MarkDirty() {
    if (cairo)
        cairo_surface_mark_dirty(cairo);
}

static HGDIOBJ StockLocked(int index);

// One 1x1 bitmap is shared by all new memory DCs, so that such a DC has a surface to resolve
// before a bitmap is selected into it.
static BitmapObj* DefaultBitmapLocked() {
    static BitmapObj* bmp = [] {
        auto* b = new BitmapObj(1, 1, false, false);
        b->stock = true;
        RegisterGdiLocked(b);
        return b;
    }();
    return bmp;
}

static LOGFONTW MakeLogFont(LONG height, LONG weight, const char16_t* face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::u16string f(face);
    // The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the face
    // name stays terminated.
    std::copy_n(f.data(), std::min<size_t>(f.size(), LF_FACESIZE - 1), lf.lfFaceName);
    return lf;
}

// Stock objects are made on first request and kept for the life of the process, so the same index
// gives the same handle each time. The static table is guarded by the global lock, which the
// caller holds. An index outside 0 to 19, or one without a case below, gives null.
static HGDIOBJ StockLocked(int index) {
    static HGDIOBJ stock[20] = {};
    if (index < 0 || index >= 20)
        return nullptr;
    if (stock[index])
        return stock[index];
    GdiObject* o = nullptr;
    switch (index) {
        case WHITE_BRUSH:
            o = new BrushObj(RGB(255, 255, 255), false);
            break;
        case LTGRAY_BRUSH:
            o = new BrushObj(RGB(192, 192, 192), false);
            break;
        case GRAY_BRUSH:
            o = new BrushObj(RGB(128, 128, 128), false);
            break;
        case DKGRAY_BRUSH:
            o = new BrushObj(RGB(64, 64, 64), false);
            break;
        case BLACK_BRUSH:
            o = new BrushObj(RGB(0, 0, 0), false);
            break;
        case NULL_BRUSH:
            o = new BrushObj(0, true);
            break;
        case WHITE_PEN:
            o = new PenObj(PS_SOLID, 1, RGB(255, 255, 255));
            break;
        case BLACK_PEN:
            o = new PenObj(PS_SOLID, 1, RGB(0, 0, 0));
            break;
        case NULL_PEN:
            o = new PenObj(PS_NULL, 1, 0);
            break;
        case SYSTEM_FONT:
            o = new FontObj(MakeLogFont(16, FW_BOLD, u"System"));
            break;
        case DEFAULT_GUI_FONT:
            // A negative height asks for the character height, here 11, while the positive 16 of
            // SYSTEM_FONT is a cell height that includes internal leading.
            o = new FontObj(MakeLogFont(-11, FW_NORMAL, u"Tahoma"));
            break;
        case DC_BRUSH: {
            auto* b = new BrushObj(0, false);
            // The object's own colour is not what gets drawn: BrushColorLocked sees this flag and
            // takes the colour from the DC, so one shared brush can serve DCs with different
            // colours.
            b->dcBrush = true;
            o = b;
            break;
        }
        case DC_PEN: {
            auto* p = new PenObj(PS_SOLID, 1, 0);
            p->dcPen = true;
            o = p;
            break;
        }
        default:
            return nullptr;
    }
    o->stock = true;
    stock[index] = RegisterGdiLocked(o);
    return stock[index];
}

// The reference points into the font object itself, so it must not be used after that object is
// deleted.
const LOGFONTW& FontOfLocked(DcObj* dc) {
    GdiObject* f = dc->st.font ? dc->st.font : static_cast<GdiObject*>(StockLocked(SYSTEM_FONT));
    return static_cast<FontObj*>(f)->lf;
}

// Counts how many DC states hold each object: +1 when a state takes them, -1 when it lets them go.
// Window DCs have no bitmap, hence the null test.
void RefState(DcState& st, int delta) {
    for (GdiObject* o : {st.brush, st.pen, st.font, st.bitmap}) {
        if (o)
            o->selected += delta;
    }
}

DcObj* NewDcLocked(bool mem) {
    auto* dc = new DcObj(mem);
    dc->st.brush = static_cast<GdiObject*>(StockLocked(WHITE_BRUSH));
    dc->st.pen = static_cast<GdiObject*>(StockLocked(BLACK_PEN));
    dc->st.font = static_cast<GdiObject*>(StockLocked(SYSTEM_FONT));
    dc->st.bitmap = mem ? DefaultBitmapLocked() : nullptr;
    // Counted only after all four members are set, so that the -1 in FreeDcLocked takes back
    // exactly what was added here.
    RefState(dc->st, 1);
    RegisterGdiLocked(dc);
    return dc;
}

void FreeDcLocked(DcObj* dc) {
    if (dc->painting)
        --dc->painting->painting;
    RefState(dc->st, -1);
    // Each saved state holds counts on its own objects as well; without this loop they would stay
    // marked as selected after the DC is gone.
    for (auto& s : dc->saved)
        RefState(s, -1);
    ForgetGdi(dc);
    delete dc;
}

// Computes the part of w that can be seen, in the coordinates of the top-level window's surface.
// It starts from the full area, cuts it down by each ancestor, and then removes the windows that
// cover it. The origin passed in is that of w's client area, even when the whole window is asked
// for.
static Region WindowVisibleLocked(Window* w, Window* top, POINT origin, bool wholeWindow) {
    if (!IsVisibleLocked(w))
        return Region();
    // The area is relative to the client origin, so the frame lies at negative coordinates. A
    // 200x100 window whose client area starts at (4, 24) gives {-4, -24, 196, 76}.
    RECT area = wholeWindow
                    ? RECT{-w->client.left, -w->client.top, w->rect.right - w->rect.left - w->client.left,
                           w->rect.bottom - w->rect.top - w->client.top}
                    : ClientRectOf(w);
    Region vis(area);
    vis.Offset(origin.x, origin.y);
    auto rectInTop = [&](Window* x) {
        POINT o;
        if (x->parent) {
            Window* p = FindWindowLocked(x->parent);
            o = ClientOriginInTopLocked(p, nullptr);
        } else {
            o = {-x->rect.left, -x->rect.top};
            o.x += x->rect.left - top->rect.left;
            o.y += x->rect.top - top->rect.top;
            return RECT{0, 0, x->rect.right - x->rect.left, x->rect.bottom - x->rect.top};
        }
        // A child's rect is relative to its parent's client area, so the parent's client origin is
        // added.
        return RECT{o.x + x->rect.left, o.y + x->rect.top, o.x + x->rect.right, o.y + x->rect.bottom};
    };
    for (Window* x = w; x && x->parent; x = FindWindowLocked(x->parent)) {
        Window* p = FindWindowLocked(x->parent);
        POINT po = ClientOriginInTopLocked(p, nullptr);
        RECT pc = ClientRectOf(p);
        OffsetRect(&pc, po.x, po.y);
        vis.Intersect(pc);
        if (x->style & WS_CLIPSIBLINGS) {
            // The children are listed front to back: those before x lie above it and are cut out,
            // and the walk stops at x because the rest are behind it. This is repeated for each
            // ancestor, since a sibling of a parent can cover w too.
            for (HWND s : p->children) {
                if (s == x->hwnd)
                    break;
                Window* sw = FindWindowLocked(s);
                if (sw && (sw->style & WS_VISIBLE))
                    vis.Subtract(rectInTop(sw));
            }
        }
    }
    if (w->style & WS_CLIPCHILDREN) {
        for (HWND c : w->children) {
            Window* cw = FindWindowLocked(c);
            if (cw && (cw->style & WS_VISIBLE))
                vis.Subtract(rectInTop(cw));
        }
    }
    // The window region is applied without an offset, so it is kept relative to the top-level
    // window's corner, as the surface is.
    if (top->hasRgn)
        vis.Intersect(top->windowRgn);
    return vis;
}

// Works out where a DC draws: the surface, the place of the DC's origin on it, and the clip in
// surface coordinates. It only fills in the target and locks no surface; BeginDrawing does that
// next. False means that the window is gone or that its top-level window has no pixels to use.
bool ResolveTarget(DcObj* dc, Target* t) {
    if (dc->kind == GdiKind::MemDc) {
        auto* bmp = static_cast<BitmapObj*>(dc->st.bitmap);
        t->surface = &bmp->surface;
        t->devOrigin = {0, 0};
        t->clip.Set(RECT{0, 0, bmp->surface.width, bmp->surface.height});
        if (dc->st.hasClip)
            t->clip.Intersect(dc->st.clip);
        return true;
    }
    Window* w = FindWindowLocked(dc->hwnd);
    if (!w)
        return false;
    Window* top = nullptr;
    POINT o = ClientOriginInTopLocked(w, &top);
    if (!UsePixelsLocked(top))
        return false;
    // A window DC has its origin at the window's corner, not the client area's, so the frame's
    // left and top are taken off.
    if (dc->windowDc) {
        o.x -= w->client.left;
        o.y -= w->client.top;
    }
    t->surface = top->surface.get();
    // Shares ownership of the surface, so that it survives the window being resized or destroyed
    // once the global lock is released. A memory DC leaves this empty, which is also how
    // BeginDrawing tells window surfaces from bitmaps.
    t->keep = top->surface;
    t->devOrigin = o;
    Region vis = WindowVisibleLocked(w, top, ClientOriginInTopLocked(w, nullptr), dc->windowDc);
    if (dc->paintDc) {
        Region p = dc->paintRgn;
        // The paint region is relative to the client area, so it moves by the client origin even
        // for a window DC. The DC's own clip below is in device coordinates and moves by o.
        POINT c = ClientOriginInTopLocked(w, nullptr);
        p.Offset(c.x, c.y);
        vis.Intersect(p);
    }
    if (dc->st.hasClip) {
        Region c = dc->st.clip;
        c.Offset(o.x, o.y);
        vis.Intersect(c);
    }
    vis.Intersect(RECT{0, 0, t->surface->width, t->surface->height});
    t->clip = vis;
    return true;
}

// Runs before the members are destroyed, so the surface lock is still held while the dirty region
// grows. The whole clip is added, whatever part of it was really drawn on.
Target::~Target() {
    if (drawn && hold.owns_lock()) {
        surface->dirty.Union(clip);
        surface->drawn = true;
    }
}

// Trades the global lock for the surface's own, so that lengthy drawing does not hold up other
// threads' window calls. Whatever needs the global lock must be looked up before this call. Only
// window surfaces are marked as drawn, as bitmaps are not shown by themselves.
void BeginDrawing(Guard& g, Target& t, bool write) {
    g.unlock();
    t.hold = std::unique_lock<std::mutex>(t.surface->lock);
    t.drawn = write && t.keep;
}

void BeginDrawing(Guard& g, Target& dst, Target& src) {
    g.unlock();
    // A blit within one surface must lock it once, because locking a std::mutex twice on one
    // thread is undefined. The source's hold then stays empty, and callers have to test it before
    // unlocking.
    if (dst.surface == src.surface) {
        dst.hold = std::unique_lock<std::mutex>(dst.surface->lock);
    } else {
        // Taking both locks together avoids a deadlock when two threads blit between the same two
        // surfaces in opposite directions.
        std::lock(dst.surface->lock, src.surface->lock);
        dst.hold = std::unique_lock<std::mutex>(dst.surface->lock, std::adopt_lock);
        src.hold = std::unique_lock<std::mutex>(src.surface->lock, std::adopt_lock);
    }
    dst.drawn = dst.keep != nullptr;
}

// There is no scaling, only offsets. With a window origin of 2, a viewport origin of 5 and a
// device origin of 100, x = 10 becomes 10 - 2 + 5 + 100 = 113.
POINT ToSurface(const DcObj* dc, const Target& t, int x, int y) {
    return {x - dc->st.windowOrg.x + dc->st.viewportOrg.x + t.devOrigin.x,
            y - dc->st.windowOrg.y + dc->st.viewportOrg.y + t.devOrigin.y};
}

RECT ToSurfaceRect(const DcObj* dc, const Target& t, const RECT& rc) {
    POINT a = ToSurface(dc, t, rc.left, rc.top), b = ToSurface(dc, t, rc.right, rc.bottom);
    return {a.x, a.y, b.x, b.y};
}

// Takes rc in surface coordinates and stores the pixel as given, alpha byte included, with no
// blending. The surface's lock must be held.
void FillSurfaceRectLocked(Target& t, const RECT& rc, uint32_t pixel) {
    Region area(rc);
    area.Intersect(t.clip);
    for (const RECT& r : area.Rects()) {
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill_n(t.surface->Row(y) + r.left, r.right - r.left, pixel);
    }
    t.surface->MarkDirty();
}

// Returns a context in the DC's logical coordinates, or null when the clip is empty and there is
// nothing to draw. A context that is returned has to be given back through EndCairoLocked.
cairo_t* BeginCairoLocked(DcObj* dc, Target& t, bool antialias) {
    if (t.clip.Empty())
        return nullptr;
    cairo_t* cr = cairo_create(t.surface->Cairo());
    // Turns y into height - y for a surface stored bottom row first: at height 100, the line from
    // y = 10 to 11 lands between 90 and 89. It is set before the clip, whose rectangles count from
    // the top.
    if (t.surface->bottomUp) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, 1, 0, 0, -1, 0, t.surface->height);
        cairo_set_matrix(cr, &m);
    }
    for (const RECT& r : t.clip.Rects())
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    // All rectangles are in one path, so this clips to their union; a clip call for each would
    // leave only their intersection.
    cairo_clip(cr);
    POINT o = ToSurface(dc, t, 0, 0);
    // Moved only after clipping, because the clip is already in surface coordinates and must not
    // shift with the DC's origin.
    cairo_translate(cr, o.x, o.y);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    return cr;
}

void EndCairoLocked(cairo_t* cr, Target& t) {
    cairo_destroy(cr);
    // Later code may read or write the pixels directly, so cairo's drawing has to have reached
    // memory by then.
    cairo_surface_flush(t.surface->Cairo());
}

bool BrushColorLocked(DcObj* dc, HBRUSH brush, COLORREF* color) {
    ULONG_PTR v = reinterpret_cast<ULONG_PTR>(brush);
    // Windows lets a system colour index plus one stand in for a brush handle. The value 6 means
    // index 5, COLOR_WINDOW. Zero is no brush and goes on to the handle check, which leaves the
    // colour unset if it fails.
    if (v > 0 && v <= 31) {
        *color = GetSysColor(static_cast<int>(v - 1));
        return true;
    }
    auto* b = CheckGdiAs<BrushObj>(brush, GdiKind::Brush);
    if (!b || b->null)
        return false;
    *color = b->dcBrush ? dc->st.dcBrushColor : b->color;
    return true;
}

// False means a bad handle only; a DC with nothing visible still counts as success, though draw is
// not called. The callback runs with the surface locked, so it must not draw on the same surface
// through another DC call, which would wait for that lock forever.
bool DrawOnDc(HDC hdc, const std::function<void(cairo_t*)>& draw) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return false;
    Target t;
    if (!ResolveTarget(dc, &t))
        return true;
    BeginDrawing(g, t, true);
    cairo_t* cr = BeginCairoLocked(dc, t, true);
    if (!cr)
        return true;
    draw(cr);
    EndCairoLocked(cr, t);
    t.surface->MarkDirty();
    return true;
}

}  // namespace vireola::ui

using namespace vireola::ui;

// ---- Objects ----

HGDIOBJ GetStockObject(int index) {
    Guard g(Mutex());
    return StockLocked(index);
}

HBRUSH GetSysColorBrush(int index) {
    Guard g(Mutex());
    // One brush is kept for each index and marked as stock, so repeated calls add no objects. It
    // holds the colour read at its creation, along with the index it came from.
    static std::map<int, HGDIOBJ> cache;
    auto& h = cache[index];
    if (!h) {
        auto* b = new BrushObj(GetSysColor(index), false);
        b->stock = true;
        b->sysColor = index;
        h = RegisterGdiLocked(b);
    }
    return static_cast<HBRUSH>(h);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(RegisterGdi(new BrushObj(color & 0xFFFFFF, false)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb || (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL))
        return nullptr;
    return static_cast<HBRUSH>(RegisterGdi(new BrushObj(lb->lbColor & 0xFFFFFF, lb->lbStyle == BS_NULL)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME)
        return nullptr;
    // A negative width is taken as 0, and the top byte of the colour is dropped.
    return static_cast<HPEN>(RegisterGdi(new PenObj(style, std::max(0, width), color & 0xFFFFFF)));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf)
        return nullptr;
    LOGFONTW copy = *lf;
    // A caller's face name may fill the array without a terminator, so one is forced in the copy
    // before other code reads it as a string.
    copy.lfFaceName[LF_FACESIZE - 1] = 0;
    // Gives the preparing thread a chance to load the font before text is drawn with it. This does
    // nothing when that thread is not running or when another thread than its owner calls.
    PrepareFontOf(copy);
    return static_cast<HFONT>(RegisterGdi(new FontObj(copy)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{height,
                width,
                escapement,
                orientation,
                weight,
                static_cast<BYTE>(italic),
                static_cast<BYTE>(underline),
                static_cast<BYTE>(strikeOut),
                static_cast<BYTE>(charSet),
                static_cast<BYTE>(outPrecision),
                static_cast<BYTE>(clipPrecision),
                static_cast<BYTE>(quality),
                static_cast<BYTE>(pitchAndFamily),
                {}};
    if (face) {
        std::u16string f(face);
        std::copy_n(f.data(), std::min<size_t>(f.size(), LF_FACESIZE - 1), lf.lfFaceName);
    }
    return CreateFontIndirectW(&lf);
}

DWORD GetObjectType(HGDIOBJ obj) {
    Guard g(Mutex());
    GdiObject* o = CheckGdi(obj);
    // The enum's numeric values are handed to callers as they are, so renumbering GdiKind changes
    // the results of this function.
    return o ? static_cast<DWORD>(o->kind) : 0;
}

int GetObjectW(HGDIOBJ obj, int size, LPVOID out) {
    Guard g(Mutex());
    GdiObject* o = CheckGdi(obj);
    if (!o)
        return 0;
    // Without a buffer the answer is the size needed. With one, at most size bytes are copied and
    // that number is returned, so a size of 10 gives the first 10 bytes of a larger structure.
    auto give = [&](const void* src, int n) {
        if (!out)
            return n;
        n = std::min(n, size);
        if (n <= 0)
            return 0;
        memcpy(out, src, n);
        return n;
    };
    switch (o->kind) {
        case GdiKind::Bitmap: {
            auto* b = static_cast<BitmapObj*>(o);
            DIBSECTION ds{};
            ds.dsBm = {0,
                       b->surface.width,
                       b->surface.height,
                       b->surface.Stride(),
                       1,
                       32,
                       b->isDib ? b->surface.data.get() : nullptr};
            // The longer structure is given only for a DIB, and only when the buffer has room for
            // it or the caller is asking for the size. A smaller buffer gets the plain BITMAP.
            if (b->isDib && (size >= static_cast<int>(sizeof(DIBSECTION)) || !out)) {
                ds.dsBmih = {sizeof(BITMAPINFOHEADER),
                             b->surface.width,
                             b->surface.bottomUp ? b->surface.height : -b->surface.height,
                             1,
                             32,
                             BI_RGB,
                             static_cast<DWORD>(b->surface.Stride() * b->surface.height),
                             0,
                             0,
                             0,
                             0};
                return give(&ds, sizeof(DIBSECTION));
            }
            return give(&ds.dsBm, sizeof(BITMAP));
        }
        case GdiKind::Brush: {
            auto* b = static_cast<BrushObj*>(o);
            LOGBRUSH lb{b->null ? static_cast<UINT>(BS_NULL) : static_cast<UINT>(BS_SOLID), b->color, 0};
            return give(&lb, sizeof lb);
        }
        case GdiKind::Pen: {
            auto* p = static_cast<PenObj*>(o);
            LOGPEN lp{static_cast<UINT>(p->style), {p->width, 0}, p->color};
            return give(&lp, sizeof lp);
        }
        case GdiKind::Font:
            return give(&static_cast<FontObj*>(o)->lf, sizeof(LOGFONTW));
        default:
            return 0;
    }
}
