// "effect-move" and "effect-turnpage".
#include <algorithm>
#include <cmath>
#include <vector>

#include "UILibs/ui_base/effects/bk_effect_kinds.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"

using bkattr::Int;
using bkattr::Is;

namespace {

// Edges move by a step every frame; they stop far outside any window instead of overflowing.
constexpr int kEdgeLimit = kBkMaxCoord * 4;

// The sum is formed in 64 bits and clamped before it is narrowed, so the edge cannot wrap round
// however long the run lasts.
void MoveEdge(LONG& edge, int by) {
    edge =
        static_cast<LONG>(std::clamp<long long>(static_cast<long long>(edge) + by, -kEdgeLimit, kEdgeLimit));
}

// Bounding both ends also means a step can be negated without overflow, as StepFrame does for the
// opposite edge.
int Step(const std::string& value) {
    return std::clamp(Int(value), -kBkMaxCoord, kBkMaxCoord);
}

// Projects p onto the line and goes the same distance beyond it. The direction must have length 1,
// or t is not a distance. With a = (10, 0) and direction (-0.6, -0.8), the point (0, 0) gives t =
// 6 and the foot (6.4, -4.8), so it lands on (12.8, -9.6).
Gdiplus::PointF Reflect(const Gdiplus::PointF& p, const Gdiplus::PointF& a, double dx, double dy) {
    // Mirror p across the line through a with unit direction (dx, dy).
    const double t = (p.X - a.X) * dx + (p.Y - a.Y) * dy;
    const double fx = a.X + t * dx, fy = a.Y + t * dy;
    return Gdiplus::PointF(static_cast<float>(2 * fx - p.X), static_cast<float>(2 * fy - p.Y));
}

}  // namespace

// ---- effect-move ----

HRESULT CBkEffectMove::SetKindAttribute(const std::string& name, const std::string& value) {
    // Side counts from 1 and keeps 0 for None, hence the + 1 on the keyword's position; the order
    // of the two words must match the enum.
    if (Is(name, "step-horz"))
        m_stepHorz = Step(value);
    else if (Is(name, "step-vert"))
        m_stepVert = Step(value);
    else if (Is(name, "from"))
        m_from = bkattr::Keyword(value, {"left", "right"}) + 1;
    else if (Is(name, "to"))
        m_to = bkattr::Keyword(value, {"left", "right"}) + 1;
    else
        return E_FAIL;
    return S_OK;
}

void CBkEffectMove::SetParams(BkEffectParams params) {
    CBkEffectObject::SetParams(params);
    if (!params.target)
        return;
    // Without a target both rectangles keep the values of the previous run. Otherwise the source
    // starts as the target's own rectangle and the destination as the effect rectangle.
    m_src = *params.target->GetRectPtr();
    m_dst = params.rc;
    // A picture that slides in starts as an empty strip at the edge it enters from; one that
    // slides out keeps the full rectangles set above.
    if (m_from == Left && m_to == Right) {
        m_src.left = m_src.right;
        m_dst.right = m_dst.left;
    } else if (m_from == Right && m_to == Left) {
        m_src.right = m_src.left;
        m_dst.left = m_dst.right;
    }
}

void CBkEffectMove::StepFrame() {
    // One edge of the source and one of the destination move by the same step. Sliding in from the
    // left with a step of 20, where both rectangles span 0 to 200, starts with m_src.left = 200
    // and m_dst.right = 0; the first step makes them 180 and 20, so the picture's last 20 pixels
    // appear at the left edge.
    const int s = m_stepHorz;
    if (m_from == Left && m_to == Left) {
        MoveEdge(m_src.left, s);
        MoveEdge(m_dst.right, -s);
    } else if (m_from == Left && m_to == Right) {
        MoveEdge(m_src.left, -s);
        MoveEdge(m_dst.right, s);
    } else if (m_from == Right && m_to == Left) {
        MoveEdge(m_src.right, s);
        MoveEdge(m_dst.left, -s);
    } else if (m_from == Right && m_to == Right) {
        MoveEdge(m_src.right, -s);
        MoveEdge(m_dst.left, s);
    }
}

void CBkEffectMove::DrawFrame(HDC* dc) {
    // The size comes from the destination alone. After a slide-out has used up the width, w is 0
    // or less and nothing is drawn, although the run goes on.
    const int w = m_dst.right - m_dst.left, h = m_dst.bottom - m_dst.top;
    if (!dc || !m_snapshot.hBitmap || w <= 0 || h <= 0)
        return;
    BitBlt(*dc, m_dst.left, m_dst.top, w, h, m_snapshot.hDC, m_src.left, m_src.top, SRCCOPY);
}

// ---- effect-turnpage ----

HRESULT CBkEffectTurnPage::SetKindAttribute(const std::string& name, const std::string& value) {
    if (Is(name, "step"))
        m_step = Step(value);
    else if (Is(name, "turnpage-angle"))
        m_angle = Int(value);
    else if (Is(name, "page-spine"))
        m_spine = Step(value);
    else if (Is(name, "border-margin-x"))
        m_marginX = Step(value);
    else if (Is(name, "border-margin-y"))
        m_marginY = Step(value);
    else if (Is(name, "color-turnpage-spin"))
        m_spin = BkParseColor(value.c_str());
    else if (Is(name, "color-turnpage-center"))
        m_center = BkParseColor(value.c_str());
    else if (Is(name, "color-turnpage-edge"))
        m_edge = BkParseColor(value.c_str());
    else if (Is(name, "skin-underpage"))
        m_underPage = BkSkinPool::GetSkin(value);
    else if (Is(name, "type"))
        SetTypeFrom(value, {"previous", "next"});
    else
        return E_FAIL;
    return S_OK;
}

void CBkEffectTurnPage::SetParams(BkEffectParams params) {
    CBkEffectObject::SetParams(params);
    // The turned distance is the only progress kept between frames, so clearing it replays the
    // turn from the corner.
    m_d = 0;
}

RECT CBkEffectTurnPage::PageRect() const {
    const RECT& r = m_params.rc;
    return RECT{r.left + m_marginX, r.top + m_marginY, r.right - m_marginX, r.bottom - m_marginY};
}

// The angle rises in a straight line from m_angle at d = 0 to 90 at d = w: with 45 degrees, d =
// 100 and w = 400 it is 45 + 45 * 0.25 = 56.25. The early return keeps w = 0 out of the division.
double CBkEffectTurnPage::FoldAngle(double d, int w) const {
    if (w <= 0)
        return 90;
    return std::min(90.0, m_angle + (90.0 - m_angle) * d / w);
}

// Only tests for the end, because DrawFrame is what advances m_d. A page 400 wide with a spine of
// 20 stops once m_d reaches 190.
void CBkEffectTurnPage::StepFrame() {
    const RECT p = PageRect();
    if (m_d >= ((p.right - m_spine) - p.left) / 2)
        Stop();
}

void CBkEffectTurnPage::DrawFrame(HDC* pdc) {
    if (!pdc)
        return;
    HDC dc = *pdc;
    // A step of 0 would never turn the page: it counts as 1.
    m_d += std::max(m_step, 1);
    CopySnapshot(dc, m_params.rc);
    const RECT p = PageRect();
    const int W = p.right - p.left, H = p.bottom - p.top;
    if (W <= 0 || H <= 0)
        return;
    const double alpha = FoldAngle(m_d, W);
    // With 3.14 for pi, 90 degrees becomes 1.57, just under a right angle, so the tangent stays
    // finite and positive (about 1256) when the fold is upright.
    const double t = std::tan(alpha * 3.14 / 180);
    const bool previous = m_type != 2;
    const float s = previous ? 1.0f : -1.0f;
    const float x0 = static_cast<float>(previous ? p.left : p.right), b = static_cast<float>(p.bottom);
    const float d = static_cast<float>(m_d);
    std::vector<Gdiplus::PointF> corner;
    // The fold rises d * t up the page's side. If that fits into H the corner is a triangle, else
    // the fold leaves through the top edge and a fourth point is needed. For W = 400, H = 300 and
    // 45 degrees, d = 100 rises about 150 (triangle); d = 180 would rise about 390, so the fold
    // meets the top about 41 pixels in.
    if (m_d * t <= H) {
        corner = {{x0, b - static_cast<float>(m_d * t)}, {x0, b}, {x0 + s * d, b}};
    } else {
        corner = {{x0, b - H}, {x0, b}, {x0 + s * d, b}, {x0 + s * static_cast<float>(m_d - H / t), b - H}};
    }
    if (m_underPage) {
        std::vector<POINT> pts;
        for (const auto& c : corner) {
            POINT pt{static_cast<LONG>(std::lround(c.X)), static_cast<LONG>(std::lround(c.Y))};
            pts.push_back(pt);
        }
        // Clip regions are measured in device units, so the logical points must be converted
        // before the region is built.
        LPtoDP(dc, pts.data(), static_cast<int>(pts.size()));
        const int saved = SaveDC(dc);
        HRGN rgn = CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), WINDING);
        ExtSelectClipRgn(dc, rgn, RGN_AND);
        // The DC keeps its own copy of the clip region, so this one can go at once; RestoreDC
        // later lifts the clip so that the flap can be painted outside the corner.
        DeleteObject(rgn);
        m_underPage->Draw(dc, p.left, p.top, p.right, p.bottom, 0);
        RestoreDC(dc, saved);
    }
    // The turning page is the corner mirrored across the fold line, which runs from the bottom point
    // of the corner along the fold angle.
    const Gdiplus::PointF foot = corner[2];
    // Since s is 1 or -1, dividing by this length gives Reflect the unit direction it needs.
    const double len = std::sqrt(1 + t * t);
    const double dx = -s / len, dy = -t / len;
    Gdiplus::GraphicsPath flap;
    std::vector<Gdiplus::PointF> mirrored;
    // Points on the fold line map to themselves, so the flap stays joined to the fold and only the
    // points off it swing over.
    for (const auto& c : corner)
        mirrored.push_back(Reflect(c, foot, dx, dy));
    for (size_t i = 0; i + 1 < mirrored.size(); ++i)
        flap.AddLine(mirrored[i].X, mirrored[i].Y, mirrored[i + 1].X, mirrored[i + 1].Y);
    flap.CloseFigure();
    // The page's tip is the mirrored corner point; the gradient runs from it to the fold.
    const Gdiplus::PointF tip = mirrored[1];
    // The corner and its mirror image share one foot on the fold, so the gradient runs at right
    // angles to it.
    const double k = (corner[1].X - foot.X) * dx + (corner[1].Y - foot.Y) * dy;
    const Gdiplus::PointF onFold(static_cast<float>(foot.X + k * dx), static_cast<float>(foot.Y + k * dy));
    auto color = [](COLORREF c) { return Gdiplus::Color(GetRValue(c), GetGValue(c), GetBValue(c)); };
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // Both branches give the same shading by distance from the tip. The second runs from the fold
    // to the tip, so the order of colours is reversed and the middle stop 0.2 becomes 0.8.
    if (previous) {
        Gdiplus::LinearGradientBrush brush(tip, onFold, color(m_edge), color(m_spin));
        const Gdiplus::Color colors[] = {color(m_edge), color(m_center), color(m_spin)};
        const Gdiplus::REAL positions[] = {0.0f, 0.2f, 1.0f};
        brush.SetInterpolationColors(colors, positions, 3);
        g.FillPath(&brush, &flap);
    } else {
        Gdiplus::LinearGradientBrush brush(onFold, tip, color(m_spin), color(m_edge));
        const Gdiplus::Color colors[] = {color(m_spin), color(m_center), color(m_edge)};
        const Gdiplus::REAL positions[] = {0.0f, 0.8f, 1.0f};
        brush.SetInterpolationColors(colors, positions, 3);
        g.FillPath(&brush, &flap);
    }
}
