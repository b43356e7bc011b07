// GDI objects, device contexts, clipping and pixel drawing on 32-bit surfaces.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>

#include "platform/ui/backend.h"
#include "platform/ui/ui_cairo.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {

static constexpr int kMaxBitmapSide = 16384;

Surface::Surface(int w, int h, bool bottom)
    : width(w),
      height(h),
      bottomUp(bottom),
      data(static_cast<uint8_t*>(std::calloc(std::max<size_t>(1, static_cast<size_t>(w) * h * 4), 1))) {
    if (!data)
        throw std::bad_alloc();
}

Surface::~Surface() {
    if (cairo)
        cairo_surface_destroy(cairo);
}

cairo_surface_t* Surface::Cairo() {
    if (!cairo)
        cairo = cairo_image_surface_create_for_data(data.get(), CAIRO_FORMAT_ARGB32, width, height, Stride());
    cairo_surface_flush(cairo);
    return cairo;
}

void Surface::MarkDirty() {
    if (cairo)
        cairo_surface_mark_dirty(cairo);
}

// The set of live handles has a lock of its own, a leaf: drawing checks handles without the
// process-wide lock.
static std::unordered_set<GdiObject*>& Objects() {
    static auto* s = new std::unordered_set<GdiObject*>;
    return *s;
}

static std::mutex& ObjectsMutex() {
    static std::mutex m;
    return m;
}

static void ForgetGdi(GdiObject* o) {
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    Objects().erase(o);
}

GdiObject* CheckGdi(HGDIOBJ h) {
    auto* o = static_cast<GdiObject*>(h);
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    return h && Objects().count(o) ? o : nullptr;
}

DcObj* CheckDc(HDC h) {
    GdiObject* o = CheckGdi(h);
    return o && (o->kind == GdiKind::Dc || o->kind == GdiKind::MemDc) ? static_cast<DcObj*>(o) : nullptr;
}

HGDIOBJ RegisterGdiLocked(GdiObject* obj) {
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    Objects().insert(obj);
    return obj;
}

HGDIOBJ RegisterGdi(GdiObject* obj) {
    Guard g(Mutex());
    return RegisterGdiLocked(obj);
}

static HGDIOBJ StockLocked(int index);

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
    std::copy_n(f.data(), std::min<size_t>(f.size(), LF_FACESIZE - 1), lf.lfFaceName);
    return lf;
}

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
            o = new FontObj(MakeLogFont(-11, FW_NORMAL, u"Tahoma"));
            break;
        case DC_BRUSH: {
            auto* b = new BrushObj(0, false);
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

const LOGFONTW& FontOfLocked(DcObj* dc) {
    GdiObject* f = dc->st.font ? dc->st.font : static_cast<GdiObject*>(StockLocked(SYSTEM_FONT));
    return static_cast<FontObj*>(f)->lf;
}

static void RefState(DcState& st, int delta) {
    for (GdiObject* o : {st.brush, st.pen, st.font, st.bitmap}) {
        if (o)
            o->selected += delta;
    }
}

static DcObj* NewDcLocked(bool mem) {
    auto* dc = new DcObj(mem);
    dc->st.brush = static_cast<GdiObject*>(StockLocked(WHITE_BRUSH));
    dc->st.pen = static_cast<GdiObject*>(StockLocked(BLACK_PEN));
    dc->st.font = static_cast<GdiObject*>(StockLocked(SYSTEM_FONT));
    dc->st.bitmap = mem ? DefaultBitmapLocked() : nullptr;
    RefState(dc->st, 1);
    RegisterGdiLocked(dc);
    return dc;
}

static void FreeDcLocked(DcObj* dc) {
    RefState(dc->st, -1);
    for (auto& s : dc->saved)
        RefState(s, -1);
    ForgetGdi(dc);
    delete dc;
}

static Region WindowVisibleLocked(Window* w, Window* top, POINT origin, bool wholeWindow) {
    if (!IsVisibleLocked(w))
        return Region();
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
        return RECT{o.x + x->rect.left, o.y + x->rect.top, o.x + x->rect.right, o.y + x->rect.bottom};
    };
    for (Window* x = w; x && x->parent; x = FindWindowLocked(x->parent)) {
        Window* p = FindWindowLocked(x->parent);
        POINT po = ClientOriginInTopLocked(p, nullptr);
        RECT pc = ClientRectOf(p);
        OffsetRect(&pc, po.x, po.y);
        vis.Intersect(pc);
        if (x->style & WS_CLIPSIBLINGS) {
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
    if (top->hasRgn)
        vis.Intersect(top->windowRgn);
    return vis;
}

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
    if (!top->surface)
        return false;
    if (dc->windowDc) {
        o.x -= w->client.left;
        o.y -= w->client.top;
    }
    t->surface = top->surface.get();
    t->keep = top->surface;
    t->devOrigin = o;
    Region vis = WindowVisibleLocked(w, top, ClientOriginInTopLocked(w, nullptr), dc->windowDc);
    if (dc->paintDc) {
        Region p = dc->paintRgn;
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

Target::~Target() {
    if (drawn && hold.owns_lock())
        surface->dirty.Union(clip);
}

void BeginDrawing(Guard& g, Target& t, bool write) {
    g.unlock();
    t.hold = std::unique_lock<std::mutex>(t.surface->lock);
    t.drawn = write && t.keep;
}

void BeginDrawing(Guard& g, Target& dst, Target& src) {
    g.unlock();
    if (dst.surface == src.surface) {
        dst.hold = std::unique_lock<std::mutex>(dst.surface->lock);
    } else {
        std::lock(dst.surface->lock, src.surface->lock);
        dst.hold = std::unique_lock<std::mutex>(dst.surface->lock, std::adopt_lock);
        src.hold = std::unique_lock<std::mutex>(src.surface->lock, std::adopt_lock);
    }
    dst.drawn = dst.keep != nullptr;
}

POINT ToSurface(const DcObj* dc, const Target& t, int x, int y) {
    return {x - dc->st.windowOrg.x + dc->st.viewportOrg.x + t.devOrigin.x,
            y - dc->st.windowOrg.y + dc->st.viewportOrg.y + t.devOrigin.y};
}

static RECT ToSurfaceRect(const DcObj* dc, const Target& t, const RECT& rc) {
    POINT a = ToSurface(dc, t, rc.left, rc.top), b = ToSurface(dc, t, rc.right, rc.bottom);
    return {a.x, a.y, b.x, b.y};
}

void FillSurfaceRectLocked(Target& t, const RECT& rc, uint32_t pixel) {
    Region area(rc);
    area.Intersect(t.clip);
    for (const RECT& r : area.Rects()) {
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill_n(t.surface->Row(y) + r.left, r.right - r.left, pixel);
    }
    t.surface->MarkDirty();
}

cairo_t* BeginCairoLocked(DcObj* dc, Target& t, bool antialias) {
    if (t.clip.Empty())
        return nullptr;
    cairo_t* cr = cairo_create(t.surface->Cairo());
    if (t.surface->bottomUp) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, 1, 0, 0, -1, 0, t.surface->height);
        cairo_set_matrix(cr, &m);
    }
    for (const RECT& r : t.clip.Rects())
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    cairo_clip(cr);
    POINT o = ToSurface(dc, t, 0, 0);
    cairo_translate(cr, o.x, o.y);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    return cr;
}

void EndCairoLocked(cairo_t* cr, Target& t) {
    cairo_destroy(cr);
    cairo_surface_flush(t.surface->Cairo());
}

static bool BrushColorLocked(DcObj* dc, HBRUSH brush, COLORREF* color) {
    ULONG_PTR v = reinterpret_cast<ULONG_PTR>(brush);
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
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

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

// Runs a drawing step on a DC's target under the surface's lock; false for an invalid DC.
template <class F>
static BOOL WithTarget(HDC hdc, F&& f) {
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
    return static_cast<HPEN>(RegisterGdi(new PenObj(style, std::max(0, width), color & 0xFFFFFF)));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf)
        return nullptr;
    LOGFONTW copy = *lf;
    copy.lfFaceName[LF_FACESIZE - 1] = 0;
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

BOOL DeleteObject(HGDIOBJ obj) {
    Guard g(Mutex());
    GdiObject* o = CheckGdi(obj);
    if (!o || o->kind == GdiKind::Dc || o->kind == GdiKind::MemDc)
        return FALSE;
    if (o->stock)
        return TRUE;
    if (o->selected > 0)
        return FALSE;  // still selected into a DC
    ForgetGdi(o);
    delete o;
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ obj) {
    Guard g(Mutex());
    GdiObject* o = CheckGdi(obj);
    return o ? static_cast<DWORD>(o->kind) : 0;
}

int GetObjectW(HGDIOBJ obj, int size, LPVOID out) {
    Guard g(Mutex());
    GdiObject* o = CheckGdi(obj);
    if (!o)
        return 0;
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

// ---- Device contexts ----

HDC CreateCompatibleDC(HDC dc) {
    Guard g(Mutex());
    if (dc && !CheckDc(dc))
        return nullptr;
    return static_cast<HDC>(static_cast<HGDIOBJ>(NewDcLocked(true)));
}

BOOL DeleteDC(HDC hdc) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc || dc->hwnd)
        return FALSE;
    FreeDcLocked(dc);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    Guard g(Mutex());
    if (hwnd && !FindWindowLocked(hwnd))
        return nullptr;
    DcObj* dc = NewDcLocked(false);
    dc->hwnd = hwnd;
    return static_cast<HDC>(static_cast<HGDIOBJ>(dc));
}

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
    PendingPresent present;
    if (Window* w = FindWindowLocked(dc->hwnd))
        present = PresentLaterLocked(TopLevelOfLocked(w));
    FreeDcLocked(dc);
    g.unlock();
    present.Run();
    return 1;
}

HWND WindowFromDC(HDC hdc) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    return dc ? dc->hwnd : nullptr;
}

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
        DcObj* dc = NewDcLocked(false);
        dc->hwnd = hwnd;
        dc->paintDc = true;
        dc->paintRgn = w->invalid;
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
    ps->fErase = erase ? !SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) : FALSE;
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps)
        return FALSE;
    Guard g(Mutex());
    DcObj* dc = CheckDc(ps->hdc);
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
    int index = saved < 0 ? n + saved : saved - 1;
    if (saved == 0 || index < 0 || index >= n)
        return FALSE;
    RefState(dc->st, -1);
    dc->st = dc->saved[index];  // its references move to the current state
    for (int i = index + 1; i < n; ++i)
        RefState(dc->saved[i], -1);
    dc->saved.resize(index);
    return TRUE;
}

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
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return SwapDcField<int>(
        dc, 0, [](DcState& s) -> int& { return s.bkMode; }, mode);
}
int GetBkMode(HDC dc) {
    return ReadDcField<int>(dc, 0, [](DcState& s) { return s.bkMode; });
}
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

static BOOL SetOrigin(HDC hdc, POINT DcState::*field, int x, int y, bool relative, LPPOINT old) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc)
        return FALSE;
    POINT& p = dc->st.*field;
    if (old)
        *old = p;
    p = relative ? POINT{p.x + x, p.y + y} : POINT{x, y};
    return TRUE;
}

static BOOL GetOrigin(HDC hdc, POINT DcState::*field, LPPOINT out) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc || !out)
        return FALSE;
    *out = dc->st.*field;
    return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetOrigin(dc, &DcState::viewportOrg, x, y, false, old);
}
BOOL OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetOrigin(dc, &DcState::viewportOrg, x, y, true, old);
}
BOOL GetViewportOrgEx(HDC dc, LPPOINT p) {
    return GetOrigin(dc, &DcState::viewportOrg, p);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetOrigin(dc, &DcState::windowOrg, x, y, false, old);
}
BOOL OffsetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetOrigin(dc, &DcState::windowOrg, x, y, true, old);
}
BOOL GetWindowOrgEx(HDC dc, LPPOINT p) {
    return GetOrigin(dc, &DcState::windowOrg, p);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return SetOrigin(dc, &DcState::brushOrg, x, y, false, old);
}
BOOL GetBrushOrgEx(HDC dc, LPPOINT p) {
    return GetOrigin(dc, &DcState::brushOrg, p);
}

BOOL LPtoDP(HDC hdc, LPPOINT pts, int count) {
    Guard g(Mutex());
    DcObj* dc = CheckDc(hdc);
    if (!dc || (!pts && count))
        return FALSE;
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
    if (dc->windowDc)
        rc = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return Region(rc);
}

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
    if (mode == RGN_COPY) {
        dc->st.hasClip = r != nullptr;
        dc->st.clip = r ? *r : Region();
        return ClipTypeLocked(dc);
    }
    if (!r)
        return ERROR;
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
    return t.clip.Overlaps(ToSurfaceRect(dc, t, *rc));
}

// ---- Bitmaps ----

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
        return nullptr;
    if (width == 0 || height == 0)
        width = height = 1;
    return static_cast<HBITMAP>(RegisterGdi(new BitmapObj(width, height, false, false)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits)
        *bits = nullptr;
    if (!info || section || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biBitCount != 32 ||
        (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) || h.biWidth <= 0 || h.biHeight == 0 ||
        h.biWidth > kMaxBitmapSide || h.biHeight > kMaxBitmapSide || h.biHeight < -kMaxBitmapSide) {
        return nullptr;
    }
    auto* b = new BitmapObj(h.biWidth, std::abs(h.biHeight), h.biHeight > 0, true);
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
    if (bits)
        memcpy(b->surface.data.get(), bits, static_cast<size_t>(width) * height * 4);
    return static_cast<HBITMAP>(RegisterGdi(b));
}

static int CopyDibLines(HBITMAP hbmp, UINT start, UINT lines, void* bits, const void* in, BITMAPINFO* info,
                        const BITMAPINFO* cinfo) {
    auto* b = CheckGdiAs<BitmapObj>(hbmp, GdiKind::Bitmap);
    const BITMAPINFOHEADER* h = info ? &info->bmiHeader : cinfo ? &cinfo->bmiHeader : nullptr;
    if (!b || !h)
        return 0;
    Surface& s = b->surface;
    std::lock_guard<std::mutex> hold(s.lock);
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
    if (h->biBitCount != 32 || h->biWidth != s.width || h->biHeight == 0)
        return 0;
    bool bottomUp = h->biHeight > 0;
    int total = std::min(std::abs(h->biHeight), s.height);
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
    if (!t.clip.Contains(p.x, p.y))
        return CLR_INVALID;
    BeginDrawing(g, t, false);
    uint32_t v = t.surface->Row(p.y)[p.x];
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
    t.surface->MarkDirty();
    return color & 0xFFFFFF;
}

// ---- Fills and shapes ----

int FillRect(HDC hdc, const RECT* rc, HBRUSH brush) {
    if (!rc)
        return 0;
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        COLORREF c;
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
        POINT o = ToSurface(dc, t, 0, 0);
        for (RECT x : r->Rects()) {
            OffsetRect(&x, o.x, o.y);
            FillSurfaceRectLocked(t, x, PixelOf(c));
        }
    });
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
    HBRUSH brush = static_cast<HBRUSH>(GetCurrentObject(hdc, OBJ_BRUSH));
    return FillRgn(hdc, rgn, brush);
}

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
    area.Intersect(t.clip);
    for (const RECT& r : area.Rects()) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            uint32_t* row = t.surface->Row(y);
            for (LONG x = r.left; x < r.right; ++x) {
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
        if (r.bottom - 1 > r.top)
            XorSurfaceRect(t, {r.left, r.bottom - 1, r.right, r.bottom}, true);
        XorSurfaceRect(t, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, true);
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
        if (!hasPen) {
            r.right--;
            r.bottom--;
        }
        if (BrushColorLocked(dc, static_cast<HBRUSH>(static_cast<HGDIOBJ>(dc->st.brush)), &brush)) {
            RECT inner = r;
            if (hasPen)
                InflateRect(&inner, -width, -width);
            FillSurfaceRectLocked(t, inner, PixelOf(brush));
        }
        if (!hasPen)
            return;
        if (style == PS_SOLID || style == PS_INSIDEFRAME) {
            FrameSurfaceRect(t, r, width, PixelOf(pen));
        } else if (cairo_t* cr = BeginCairoLocked(dc, t, false)) {
            cairo_identity_matrix(cr);
            if (t.surface->bottomUp) {
                cairo_matrix_t m;
                cairo_matrix_init(&m, 1, 0, 0, -1, 0, t.surface->height);
                cairo_set_matrix(cr, &m);
            }
            SetCairoColor(cr, pen);
            cairo_set_line_width(cr, width);
            SetPenDash(cr, style, width);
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
            cairo_fill_preserve(cr);
        }
        if (PenOfLocked(dc, &style, &width, &pen)) {
            SetCairoColor(cr, pen);
            cairo_set_line_width(cr, width);
            SetPenDash(cr, style, width);
            cairo_stroke(cr);
        }
        cairo_new_path(cr);
        EndCairoLocked(cr, t);
    });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return DrawShape(
        hdc,
        [&](cairo_t* cr) {
            double rx = (std::abs(right - left) - 1) / 2.0, ry = (std::abs(bottom - top) - 1) / 2.0;
            if (rx <= 0 || ry <= 0)
                return;
            cairo_save(cr);
            cairo_translate(cr, std::min(left, right) + rx + 0.5, std::min(top, bottom) + ry + 0.5);
            cairo_scale(cr, rx, ry);
            cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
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
            double rx = std::min(std::abs(width) / 2.0, (r - l) / 2),
                   ry = std::min(std::abs(height) / 2.0, (b - t) / 2);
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
            cairo_new_sub_path(cr);
            corner(r - rx, t + ry, -M_PI / 2);
            corner(r - rx, b - ry, 0);
            corner(l + rx, b - ry, M_PI / 2);
            corner(l + rx, t + ry, M_PI);
            cairo_close_path(cr);
        },
        true);
}

static BOOL PolyPath(HDC hdc, const POINT* pts, int count, bool closed) {
    if (!pts || count < 2)
        return FALSE;
    return DrawShape(
        hdc,
        [&](cairo_t* cr) {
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

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    return SetOrigin(hdc, &DcState::curPos, x, y, false, old);
}

BOOL LineTo(HDC hdc, int x, int y) {
    POINT from;
    if (!GetOrigin(hdc, &DcState::curPos, &from))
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
                if (pts[1].y < pts[0].y) {
                    r.top++;
                    r.bottom++;
                }
            } else {
                r.bottom = r.top + 1;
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
        cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
        cairo_line_to(cr, pts[1].x + 0.5, pts[1].y + 0.5);
        cairo_stroke(cr);
        EndCairoLocked(cr, t);
    });
    if (ok)
        MoveToEx(hdc, x, y, nullptr);
    return ok;
}

// ---- Blits ----

static uint32_t Rop(DWORD rop, uint32_t s, uint32_t d, uint32_t p) {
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
    return ((rop >> 2) ^ rop) & 0x330000;
}

// Nearest-neighbour source index for each destination index (negative sizes mirror).
static std::vector<int> MapAxis(int dstSize, int srcStart, int srcSize) {
    int n = std::abs(dstSize), m = std::abs(srcSize);
    std::vector<int> map(n);
    bool mirror = (dstSize < 0) != (srcSize < 0);
    for (int i = 0; i < n; ++i) {
        int k = static_cast<int>((static_cast<int64_t>(2 * i + 1) * m) / (2 * static_cast<int64_t>(n)));
        if (mirror)
            k = m - 1 - k;
        map[i] = (srcSize < 0 ? srcStart + srcSize : srcStart) + k;
    }
    return map;
}

template <class PixelFn>
static BOOL Blit(HDC hdst, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs,
                 bool needSource, PixelFn&& fn) {
    Guard g(Mutex());
    DcObj* dd = CheckDc(hdst);
    if (!dd)
        return FALSE;
    Target td;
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
        BeginDrawing(g, td, true);
    }
    POINT d0 = ToSurface(dd, td, std::min(x, x + w), std::min(y, y + h));
    std::vector<int> mx = needSource ? MapAxis(w, so.x, ws) : std::vector<int>(std::abs(w), 0);
    std::vector<int> my = needSource ? MapAxis(h, so.y, hs) : std::vector<int>(std::abs(h), 0);
    if (w < 0)
        std::reverse(mx.begin(), mx.end());
    if (h < 0)
        std::reverse(my.begin(), my.end());
    RECT area{d0.x, d0.y, d0.x + std::abs(w), d0.y + std::abs(h)};
    Region clip(area);
    clip.Intersect(td.clip);
    // Copy the source rows first, so overlapping blits within one surface read unchanged pixels.
    std::vector<uint32_t> row;
    for (const RECT& r : clip.Rects()) {
        for (LONG dy = r.top; dy < r.bottom; ++dy) {
            int sy = my[dy - area.top];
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
    rop &= ~CAPTUREBLT;
    uint32_t pat = 0;
    {
        Guard g(Mutex());
        DcObj* dd = CheckDc(dst);
        COLORREF c;
        if (dd && BrushColorLocked(dd, static_cast<HBRUSH>(static_cast<HGDIOBJ>(dd->st.brush)), &c))
            pat = PixelOf(c);
    }
    return Blit(dst, x, y, w, h, src, xs, ys, ws, hs, RopUsesSource(rop),
                [&](uint32_t s, uint32_t d, DcObj*) { return Rop(rop, s, d, pat); });
}

BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
    if (cx < 0 || cy < 0)
        return FALSE;
    return BlitRop(dst, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, DWORD rop) {
    if (w == 0 || h == 0 || (RopUsesSource(rop & ~CAPTUREBLT) && (ws == 0 || hs == 0)))
        return FALSE;
    return BlitRop(dst, x, y, w, h, src, xs, ys, ws, hs, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
    if (RopUsesSource(rop))
        return FALSE;
    return BlitRop(dc, x, y, w, h, nullptr, 0, 0, w, h, rop);
}

static inline uint32_t Mul255(uint32_t a, uint32_t b) {
    return (a * b + 127) / 255;
}

static bool SourceRectInside(HDC hsrc, int xs, int ys, int ws, int hs) {
    Guard g(Mutex());
    DcObj* sd = CheckDc(hsrc);
    Target ts;
    if (!sd || !ResolveTarget(sd, &ts))
        return false;
    POINT p = ToSurface(sd, ts, xs, ys);
    return p.x >= 0 && p.y >= 0 && p.x + ws <= ts.surface->width && p.y + hs <= ts.surface->height;
}

BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs,
                BLENDFUNCTION bf) {
    if (w < 0 || h < 0 || ws < 0 || hs < 0 || bf.BlendOp != AC_SRC_OVER)
        return FALSE;
    if (!SourceRectInside(src, xs, ys, ws, hs))
        return FALSE;
    if (w == 0 || h == 0)
        return TRUE;
    uint32_t ca = bf.SourceConstantAlpha;
    bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
    return Blit(dst, x, y, w, h, src, xs, ys, ws, hs, true, [&](uint32_t s, uint32_t d, DcObj*) {
        uint32_t sa = perPixel ? Mul255(s >> 24, ca) : ca;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
            if (shift == 24 && !perPixel)
                sc = 255;
            // Premultiplied source: scale by the constant alpha only; otherwise by the whole alpha.
            uint32_t v = (perPixel ? Mul255(sc, ca) : Mul255(sc, sa)) + Mul255(dc, 255 - sa);
            out |= std::min<uint32_t>(v, 255) << shift;
        }
        return out;
    });
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws, int hs, UINT key) {
    if (w <= 0 || h <= 0 || ws <= 0 || hs <= 0)
        return FALSE;
    uint32_t keyPixel = PixelOf(key) & 0xFFFFFF;
    return Blit(dst, x, y, w, h, src, xs, ys, ws, hs, true,
                [&](uint32_t s, uint32_t d, DcObj*) { return (s & 0xFFFFFF) == keyPixel ? d : s; });
}

BOOL GradientFill(HDC hdc, PTRIVERTEX v, ULONG nv, PVOID mesh, ULONG nm, ULONG mode) {
    if (!v || !mesh || (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V))
        return FALSE;
    auto* rects = static_cast<GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < nm; ++i) {
        if (rects[i].UpperLeft >= nv || rects[i].LowerRight >= nv)
            return FALSE;
    }
    return WithTarget(hdc, [&](DcObj* dc, Target& t) {
        for (ULONG i = 0; i < nm; ++i) {
            TRIVERTEX a = v[rects[i].UpperLeft], b = v[rects[i].LowerRight];
            if (a.x > b.x)
                std::swap(a.x, b.x);
            if (a.y > b.y)
                std::swap(a.y, b.y);
            RECT r = ToSurfaceRect(dc, t, {a.x, a.y, b.x, b.y});
            bool horz = mode == GRADIENT_FILL_RECT_H;
            int n = horz ? r.right - r.left : r.bottom - r.top;
            for (int k = 0; k < n; ++k) {
                auto lerp = [&](COLOR16 c0, COLOR16 c1) {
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
        HGDIOBJ oldPen = SelectObject(hdc, CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
        HGDIOBJ oldBrush = SelectObject(hdc, faceBrush);
        Ellipse(hdc, box.left, box.top, box.right, box.bottom);
        if (state & DFCS_CHECKED) {
            SelectObject(hdc, inkBrush);
            DeleteObject(SelectObject(hdc, CreatePen(PS_SOLID, 1, ink)));
            Ellipse(hdc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
        }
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

BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* ptDst, SIZE* size, HDC src, POINT* ptSrc, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
    RECT rc;
    if (!GetWindowRect(hwnd, &rc) || !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED))
        return FALSE;
    if (ptDst || size) {
        int x = ptDst ? ptDst->x : rc.left, y = ptDst ? ptDst->y : rc.top;
        int cx = size ? size->cx : rc.right - rc.left, cy = size ? size->cy : rc.bottom - rc.top;
        SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || !w->surface)
        return FALSE;
    if (src) {
        DcObj* sd = CheckDc(src);
        Target ts, td;
        if (!sd || !ResolveTarget(sd, &ts))
            return FALSE;
        POINT so = ToSurface(sd, ts, ptSrc ? ptSrc->x : 0, ptSrc ? ptSrc->y : 0);
        td.surface = w->surface.get();
        td.keep = w->surface;
        td.clip.Set(RECT{0, 0, td.surface->width, td.surface->height});
        // The copy runs under the surfaces' locks only; the window is looked up again afterwards.
        BeginDrawing(g, td, ts);
        Surface& d = *td.surface;
        for (int y = 0; y < d.height; ++y) {
            int sy = so.y + y;
            if (sy < 0 || sy >= ts.surface->height)
                continue;
            int x0 = std::max(0, -so.x), x1 = std::min(d.width, ts.surface->width - so.x);
            if (x1 > x0)
                memcpy(d.Row(y) + x0, ts.surface->Row(sy) + so.x + x0, (x1 - x0) * 4);
        }
        d.MarkDirty();
        if (ts.hold.owns_lock())
            ts.hold.unlock();
        td.surface->dirty.Union(td.clip);
        td.drawn = false;
        td.hold.unlock();
        g.lock();
        w = FindWindowLocked(hwnd);
        if (!w)
            return FALSE;
    }
    w->layered = true;
    w->perPixelAlpha = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
    w->alpha = (flags & ULW_ALPHA) && blend ? blend->SourceConstantAlpha : 255;
    w->layeredFlags = (flags & ULW_COLORKEY) ? LWA_COLORKEY : 0;
    w->colorKey = key;
    if (w->native) {
        CurrentBackend().SetNativeAlpha(w->native, w->alpha, w->perPixelAlpha, (flags & ULW_COLORKEY) != 0,
                                        key);
    }
    PendingPresent present = PresentLaterLocked(w);
    g.unlock();
    present.Run();
    return TRUE;
}

BOOL PrintWindow(HWND hwnd, HDC hdc, UINT flags) {
    Guard g(Mutex());
    Window* w = FindWindowLocked(hwnd);
    DcObj* dc = CheckDc(hdc);
    if (!w || !dc)
        return FALSE;
    Window* top = nullptr;
    POINT o = ClientOriginInTopLocked(w, &top);
    if (!top->surface)
        return FALSE;
    RECT area = ClientRectOf(w);
    if (!(flags & PW_CLIENTONLY)) {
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
    Region clip(RECT{d0.x, d0.y, d0.x + area.right, d0.y + area.bottom});
    clip.Intersect(t.clip);
    BeginDrawing(g, t, from);
    Surface& s = *from.surface;
    for (const RECT& r : clip.Rects()) {
        for (LONG y = r.top; y < r.bottom; ++y) {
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
