// Regions as exact banded rectangle lists (pixman), and the HRGN functions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/ui/ui_internal.h"

namespace vireola::ui {

static pixman_box32_t Box(const RECT& rc) {
    return {rc.left, rc.top, rc.right, rc.bottom};
}

Region::Region(const RECT& rc) {
    if (rc.right > rc.left && rc.bottom > rc.top) {
        pixman_region32_init_rect(&r_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    } else {
        pixman_region32_init(&r_);
    }
}

void Region::Set(const RECT& rc) {
    Region tmp(rc);
    *this = tmp;
}

void Region::Union(const RECT& rc) {
    if (rc.right > rc.left && rc.bottom > rc.top) {
        pixman_region32_union_rect(&r_, &r_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    }
}

void Region::Intersect(const RECT& rc) {
    Intersect(Region(rc));
}
void Region::Subtract(const RECT& rc) {
    Subtract(Region(rc));
}

void Region::Xor(const Region& o) {
    Region both = *this;
    both.Intersect(o);
    Union(o);
    Subtract(both);
}

bool Region::Contains(int x, int y) const {
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&r_), x, y, nullptr);
}

bool Region::Overlaps(const RECT& rc) const {
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return false;
    pixman_box32_t b = Box(rc);
    return pixman_region32_contains_rectangle(const_cast<pixman_region32_t*>(&r_), &b) != PIXMAN_REGION_OUT;
}

RECT Region::Bounds() const {
    if (Empty())
        return {0, 0, 0, 0};
    const pixman_box32_t* e = pixman_region32_extents(const_cast<pixman_region32_t*>(&r_));
    return {e->x1, e->y1, e->x2, e->y2};
}

std::vector<RECT> Region::Rects() const {
    int n = 0;
    const pixman_box32_t* b = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&r_), &n);
    std::vector<RECT> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.push_back({b[i].x1, b[i].y1, b[i].x2, b[i].y2});
    return out;
}

int Region::Type() const {
    int n = pixman_region32_n_rects(const_cast<pixman_region32_t*>(&r_));
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

Region* RegionOf(HRGN h) {
    auto* r = CheckGdiAs<RegionObj>(h, GdiKind::Region);
    return r ? &r->rgn : nullptr;
}

// Scan-converts a polygon row by row at pixel centres (alternate or winding fill).
static Region PolygonRegion(const POINT* pts, int count, int fillMode) {
    Region out;
    if (count < 3)
        return out;
    LONG minY = pts[0].y, maxY = pts[0].y;
    for (int i = 1; i < count; ++i) {
        minY = std::min(minY, pts[i].y);
        maxY = std::max(maxY, pts[i].y);
    }
    std::vector<std::pair<double, int>> xs;
    for (LONG y = minY; y < maxY; ++y) {
        double cy = y + 0.5;
        xs.clear();
        for (int i = 0; i < count; ++i) {
            POINT a = pts[i], b = pts[(i + 1) % count];
            if (a.y == b.y)
                continue;
            int dir = a.y < b.y ? 1 : -1;
            if (a.y > b.y)
                std::swap(a, b);
            if (cy < a.y || cy >= b.y)
                continue;
            xs.emplace_back(a.x + (cy - a.y) * (b.x - a.x) / double(b.y - a.y), dir);
        }
        std::sort(xs.begin(), xs.end());
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += xs[i].second;
            bool inside = fillMode == WINDING ? wind != 0 : (i % 2) == 0;
            if (!inside)
                continue;
            LONG x0 = static_cast<LONG>(std::lround(xs[i].first)),
                 x1 = static_cast<LONG>(std::lround(xs[i + 1].first));
            out.Union(RECT{x0, y, x1, y + 1});
        }
    }
    return out;
}

static Region EllipseRegion(int left, int top, int right, int bottom) {
    Region out;
    double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
    if (rx <= 0 || ry <= 0)
        return out;
    double cx = left + rx, cy = top + ry;
    for (int y = top; y < bottom; ++y) {
        double dy = (y + 0.5 - cy) / ry;
        if (dy * dy > 1)
            continue;
        double dx = rx * std::sqrt(1 - dy * dy);
        LONG x0 = static_cast<LONG>(std::lround(cx - dx)), x1 = static_cast<LONG>(std::lround(cx + dx));
        out.Union(RECT{x0, y, x1, y + 1});
    }
    return out;
}

Region RoundRectRegion(int left, int top, int right, int bottom, int ew, int eh) {
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    ew = std::min(std::abs(ew), right - left);
    eh = std::min(std::abs(eh), bottom - top);
    if (ew < 2 || eh < 2)
        return Region(RECT{left, top, right, bottom});
    Region out;
    double rx = ew / 2.0, ry = eh / 2.0;
    // Rows between the corners are one rectangle, so a tall region costs only its corners.
    const int middleTop = static_cast<int>(std::ceil(top + ry)),
              middleBottom = static_cast<int>(std::ceil(bottom - ry));
    for (int y = top; y < bottom; ++y) {
        if (y >= middleTop && y < middleBottom) {
            out.Union(RECT{left, y, right, middleBottom});
            y = middleBottom - 1;
            continue;
        }
        double inset = 0;
        double dy = 0;
        if (y < top + ry)
            dy = (top + ry) - (y + 0.5);
        else if (y >= bottom - ry)
            dy = (y + 0.5) - (bottom - ry);
        if (dy > 0) {
            double t = std::min(1.0, dy / ry);
            inset = rx - rx * std::sqrt(1 - t * t);
        }
        LONG i = static_cast<LONG>(std::lround(inset));
        out.Union(RECT{left + i, y, right - i, y + 1});
    }
    return out;
}

static HRGN NewRegion(const Region& r) {
    auto* obj = new RegionObj();
    obj->rgn = r;
    return static_cast<HRGN>(RegisterGdi(obj));
}

}  // namespace vireola::ui

using namespace vireola::ui;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    return NewRegion(Region(RECT{left, top, right, bottom}));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
    return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h) {
    return NewRegion(RoundRectRegion(left, top, right, bottom, w, h));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    return NewRegion(EllipseRegion(std::min(left, right), std::min(top, bottom), std::max(left, right),
                                   std::max(top, bottom)));
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    if (!pts || count < 0 || count > 100000)
        return nullptr;
    return NewRegion(PolygonRegion(pts, count, fillMode));
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    Guard g(Mutex());
    Region* d = RegionOf(dst);
    Region* a = RegionOf(src1);
    Region* b = mode == RGN_COPY ? nullptr : RegionOf(src2);
    if (!d || !a || (mode != RGN_COPY && !b))
        return ERROR;
    Region r = *a;
    switch (mode) {
        case RGN_AND:
            r.Intersect(*b);
            break;
        case RGN_OR:
            r.Union(*b);
            break;
        case RGN_XOR:
            r.Xor(*b);
            break;
        case RGN_DIFF:
            r.Subtract(*b);
            break;
        case RGN_COPY:
            break;
        default:
            return ERROR;
    }
    *d = r;
    return d->Type();
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
    Guard g(Mutex());
    Region* r = RegionOf(rgn);
    if (!r)
        return FALSE;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    r->Set(RECT{left, top, right, bottom});
    return TRUE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
    Guard g(Mutex());
    Region* r = RegionOf(rgn);
    if (!r)
        return ERROR;
    r->Offset(dx, dy);
    return r->Type();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
    Guard g(Mutex());
    Region* r = RegionOf(rgn);
    return r && r->Contains(x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT* rc) {
    if (!rc)
        return FALSE;
    Guard g(Mutex());
    Region* r = RegionOf(rgn);
    RECT n{std::min(rc->left, rc->right), std::min(rc->top, rc->bottom), std::max(rc->left, rc->right),
           std::max(rc->top, rc->bottom)};
    return r && r->Overlaps(n);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    Guard g(Mutex());
    Region* ra = RegionOf(a);
    Region* rb = RegionOf(b);
    return ra && rb && ra->Equals(*rb);
}

int GetRgnBox(HRGN rgn, LPRECT rc) {
    Guard g(Mutex());
    Region* r = RegionOf(rgn);
    if (!r || !rc)
        return ERROR;
    *rc = r->Bounds();
    return r->Type();
}

DWORD GetRegionData(HRGN rgn, DWORD size, LPRGNDATA data) {
    Guard g(Mutex());
    Region* r = RegionOf(rgn);
    if (!r)
        return 0;
    std::vector<RECT> rects = r->Rects();
    DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    if (!data)
        return needed;
    if (size < needed)
        return 0;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    data->rdh.rcBound = r->Bounds();
    if (!rects.empty())
        memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return needed;
}
