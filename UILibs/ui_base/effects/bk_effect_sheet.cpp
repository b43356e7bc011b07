// "effect-turnpage2" and "effect-turnpage3": a sheet turned across the element, revealing the element
// as it draws itself now behind the snapshot of how it looked at the start.
#include <algorithm>
#include <cmath>

#include "UILibs/ui_base/effects/bk_effect_kinds.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"

using bkattr::Int;
using bkattr::Is;
using Gdiplus::Color;
using Gdiplus::PointF;
using Gdiplus::REAL;

namespace {

// GDI+ takes the channels separately with an alpha byte, so the COLORREF is split here. The clamp
// matters because the cast alone would wrap 256 to 0.
Color WithAlpha(COLORREF c, int alpha) {
    return Color(static_cast<BYTE>(std::clamp(alpha, 0, 255)), GetRValue(c), GetGValue(c), GetBValue(c));
}

// Both surfaces are addressed in the same coordinates, and dx and dy shift what is read: with
// area.left 100 and dx 5 the source is read from 95, so the picture lands 5 pixels further right.
// A missing bitmap or an empty area draws nothing.
void CopySurface(HDC dc, const BkMemoryDC& from, const RECT& area, int dx = 0, int dy = 0) {
    if (from.hBitmap && area.right > area.left && area.bottom > area.top)
        BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, from.hDC,
               area.left - dx, area.top - dy, SRCCOPY);
}

// A band from x0 to x1 (either order) over the height, filled with a gradient from c0 at x0 to c1.
void FillBand(Gdiplus::Graphics& g, float x0, float x1, int h, const Color& c0, const Color& c1) {
    // A linear gradient needs two distinct end points, so a band narrower than half a pixel is
    // dropped.
    if (std::fabs(x1 - x0) < 0.5f || h <= 0)
        return;
    Gdiplus::LinearGradientBrush brush(PointF(x0, 0), PointF(x1, 0), c0, c1);
    const REAL factors[] = {0.0f, 0.5f, 1.0f};
    // The blend is uneven: on a 20 pixel band the first 16 pixels make half of the change from c0
    // to c1 and the last 4 the other half.
    const REAL positions[] = {0.0f, 0.8f, 1.0f};
    brush.SetBlend(factors, positions, 3);
    g.FillRectangle(&brush, std::min(x0, x1), 0.0f, std::fabs(x1 - x0), static_cast<REAL>(h));
}

}  // namespace

// ---- What both sheets share ----

CBkEffectSheet::~CBkEffectSheet() {
    BkMemoryDC::Release(&m_newPage);
}

HRESULT CBkEffectSheet::SetKindAttribute(const std::string& name, const std::string& value) {
    if (Is(name, "canvas-padding"))
        m_padding = std::clamp(Int(value), 0, kBkMaxCoord);
    else if (Is(name, "frames"))
        m_frames = Int(value);
    else if (Is(name, "skin-underpage"))
        m_underPage = BkSkinPool::GetSkin(value);
    else if (Is(name, "type"))
        SetTypeFrom(value, {"previous", "next"});
    else
        return E_FAIL;
    return S_OK;
}

// m_e and m_fold give the fold's place as a fraction and in pixels from the middle: "next" starts
// at 1 on the right edge, "previous" at -1 on the left. m_params is read here, so both SetParams
// methods call the base first.
void CBkEffectSheet::ResetSheet(int count) {
    m_e = Previous() ? -1 : 1;
    m_fold = Previous() ? -HalfWidth(false) : HalfWidth(false);
    // Word 0 asks for a new capture on every step, words 1 and 2 shift the new page, and words 3
    // and 4 override the page and border colours of effect-turnpage3.
    for (int i = 0; i < 5; ++i)
        m_extra[i] = ExtraWord(count, i);
    for (int i : {1, 2})  // offsets of the new page
        m_extra[i] = std::clamp<LONG_PTR>(m_extra[i], -kBkMaxCoord, kBkMaxCoord);
    if (!m_params.extra) {
        m_extra[3] = -1;  // no overrides: the attributes' colours apply
        m_extra[4] = -1;
    }
    // CaptureNewPage keeps a surface it already has, so one left from an earlier run would be
    // shown again if it stayed.
    BkMemoryDC::Release(&m_newPage);
}

// Rounds down: an inner width of 401 with padding 10 gives 200, or 190 less the padding. The
// result can be zero or negative, which both StepFrame methods test before dividing by it.
int CBkEffectSheet::HalfWidth(bool lessPadding) const {
    const RECT inner = InnerRect();
    return (inner.right - inner.left) / 2 - (lessPadding ? m_padding : 0);
}

void CBkEffectSheet::CaptureNewPage(bool recapture) {
    CBkWnd* target = Target();
    if (!target || (m_newPage.hBitmap && !recapture))
        return;
    const RECT rc = *target->GetRectPtr();
    // Parts the element leaves undrawn keep what was there at the start.
    BkMemoryDC::Prepare(&m_newPage, &rc, m_snapshot.hBitmap ? m_snapshot.hDC : nullptr, TRUE);
    if (!m_newPage.hBitmap)
        return;
    if (HWND real = target->GetRealHwnd()) {
        const LONG_PTR style = GetWindowLongPtrW(real, GWL_STYLE);
        const bool hidden = !(style & WS_VISIBLE);
        // Only the style bit is switched on for the print, and the old style is written back once
        // it is done.
        if (hidden)
            SetWindowLongPtrW(real, GWL_STYLE, style | WS_VISIBLE);
        POINT origin;
        // PrintWindow draws from 0, 0, while CopySurface reads the surface in element coordinates.
        // The origin is therefore zeroed for the print and put back after it.
        SetViewportOrgEx(m_newPage.hDC, 0, 0, &origin);
        PrintWindow(real, m_newPage.hDC, 0);
        SetViewportOrgEx(m_newPage.hDC, origin.x, origin.y, nullptr);
        if (hidden)
            SetWindowLongPtrW(real, GWL_STYLE, style);
        return;
    }
    // A drawn element paints itself, without its effects, into the surface.
    CBkEffectRenderer& renderer = *target->GetEffectRenderer();
    // This is a copy, because the effects are taken off the renderer below and must be added again
    // in the same order. Were this effect still attached, painting the element would bring the
    // effect itself into the new page.
    const std::vector<IBkEffectObject*> held = renderer.Effects();
    for (IBkEffectObject* e : held)
        renderer.Remove(e, FALSE);
    target->SetDirty(TRUE);
    HDC dc = m_newPage.hDC;
    target->Paint(&dc);
    for (IBkEffectObject* e : held)
        renderer.Add(e);
}

// Paints from the bottom up: the old content over the whole rectangle, the new page on the side
// the fold has already crossed, then the sheet. An empty inner rectangle leaves just the old
// content.
void CBkEffectSheet::DrawPages(HDC dc, const BkMemoryDC& old, int edgeGap) {
    CopySurface(dc, old, m_params.rc);
    const RECT inner = InnerRect();
    if (inner.right <= inner.left || inner.bottom <= inner.top)
        return;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
    const int middle = inner.left + (inner.right - inner.left) / 2;
    const int fold = middle + m_fold;
    // For "next" with inner running from 100 to 500, m_fold 120 and a gap of 10, the middle is
    // 300, the fold 420, and the new page shows from 430 to 500.
    RECT page = Previous() ? RECT{inner.left, inner.top, fold - edgeGap, inner.bottom}
                           : RECT{fold + edgeGap, inner.top, inner.right, inner.bottom};
    CopySurface(dc, m_newPage, page, static_cast<int>(m_extra[1]), static_cast<int>(m_extra[2]));
    {
        // The block ends the Graphics object before RestoreDC, so GDI+ has let go of the DC when
        // GDI changes its state.
        Gdiplus::Graphics g(dc);
        g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        // DrawSheet can use m_fold directly as x, since 0 is now the middle. Curves that rise
        // above the sheet's top or sink below its bottom run into the padding and are cut by the
        // clip beyond it.
        g.TranslateTransform(static_cast<REAL>(middle), static_cast<REAL>(inner.top + m_padding));
        DrawSheet(g, inner.bottom - inner.top - 2 * m_padding);
    }
    RestoreDC(dc, saved);
}

// ---- effect-turnpage2 ----

HRESULT CBkEffectTurnPage2::SetKindAttribute(const std::string& name, const std::string& value) {
    if (Is(name, "color-underpage")) {
        m_underColor = BkParseColor(value.c_str());
        return S_OK;
    }
    return CBkEffectSheet::SetKindAttribute(name, value);
}

void CBkEffectTurnPage2::SetParams(BkEffectParams params) {
    CBkEffectObject::SetParams(params);
    ResetSheet(3);
    m_position = 0;
}

void CBkEffectTurnPage2::StepFrame() {
    CaptureNewPage(m_extra[0] != 0);
    const int w = HalfWidth(false);
    if (w <= 0) {
        Stop();
        return;
    }
    // At least one pixel a frame, so any "frames" value ends.
    m_position += std::max(1, w / std::max(1, m_frames));
    // The unsmoothed fold position, from the middle: "next" counts down from w, "previous" counts
    // up from -w.
    const int target = Previous() ? m_position - w : w - m_position;
    const double r = std::clamp(static_cast<double>(target) / w, -1.0, 1.0);
    // m_e closes 90% of its gap to r, and the fold then adds half of what remains. With w 300, 20
    // frames and "next", the first step gives position 15, r 0.95, m_e 0.955 and a fold of 286.
    m_e += (r - m_e) * 0.9;
    m_fold = static_cast<int>(w * m_e) + static_cast<int>(std::trunc((r - m_e) * w / 2));
    if (Previous() ? m_fold >= w - 10 : m_fold <= 10)
        Stop();
}

void CBkEffectTurnPage2::DrawFrame(HDC* dc) {
    if (dc)
        DrawPages(*dc, m_snapshot, 0);
}

void CBkEffectTurnPage2::DrawSheet(Gdiplus::Graphics& g, int h) {
    // s is 0 with the fold at either edge and 1 at the middle, and it scales the sheet and its
    // shadows. With a half width of 300 and m_e 0.5, the sheet is 75 pixels wide and curls by 4.
    const double s = 1 - std::fabs(m_e);
    if (s <= 0 || h <= 0)
        return;
    const float x = static_cast<float>(m_fold);
    const float dir = Previous() ? 1.0f : -1.0f;  // the sheet lies over the old content
    const float fs = static_cast<float>(s);
    Gdiplus::Pen line(Color(static_cast<BYTE>(15 * s), 0, 0, 0), 30 * fs);
    g.DrawLine(&line, x, 0.0f, x, static_cast<REAL>(h));
    // Shadows fall to both sides of the fold and are drawn before the sheet, which then covers the
    // part beneath it.
    FillBand(g, x, x + dir * 20, h, Color(static_cast<BYTE>(30 * s), 0, 0, 0), Color(0, 0, 0, 0));
    FillBand(g, x, x - dir * 20, h, Color(static_cast<BYTE>(20 * s), 0, 0, 0), Color(0, 0, 0, 0));
    const float width = fs * static_cast<float>(HalfWidth(false)) / 2;
    if (width < 1)
        return;
    const float edge = x + dir * width, curl = 8 * fs, fh = static_cast<float>(h);
    Gdiplus::GraphicsPath sheet;
    // The outline leaves the fold at the sheet's own height and reaches the free edge curl pixels
    // higher; the bottom curve mirrors it, so the free edge is the taller one.
    sheet.AddBezier(PointF(x, 0), PointF(x + dir * width / 3, -curl), PointF(edge - dir * width / 5, -curl),
                    PointF(edge, -curl));
    sheet.AddLine(edge, -curl, edge, fh + curl);
    sheet.AddBezier(PointF(edge, fh + curl), PointF(edge - dir * width / 5, fh + curl),
                    PointF(x + dir * width / 3, fh + curl), PointF(x, fh));
    sheet.CloseFigure();
    Gdiplus::LinearGradientBrush fill(PointF(x, 0), PointF(edge, 0), Color(0xFA, 0xFA, 0xFA),
                                      Color(0xE2, 0xE2, 0xE2));
    const Color greys[] = {Color(0xFA, 0xFA, 0xFA), Color(0xEE, 0xEE, 0xEE), Color(0xFA, 0xFA, 0xFA),
                           Color(0xE2, 0xE2, 0xE2)};
    const REAL positions[] = {0.0f, 0.73f, 0.9f, 1.0f};
    // These colours replace the two given to the constructor. GDI+ requires the positions to start
    // at 0 and end at 1.
    fill.SetInterpolationColors(greys, positions, 4);
    g.FillPath(&fill, &sheet);
    Gdiplus::Pen outline(Color(15, 0, 0, 0), 0.5f);
    g.DrawPath(&outline, &sheet);
}

// ---- effect-turnpage3 ----

CBkEffectTurnPage3::~CBkEffectTurnPage3() {
    BkMemoryDC::Release(&m_oldContent);
}

HRESULT CBkEffectTurnPage3::SetKindAttribute(const std::string& name, const std::string& value) {
    if (Is(name, "rate"))
        m_rate = Int(value);
    else if (Is(name, "color-turnpage"))
        m_page = BkParseColor(value.c_str());
    else if (Is(name, "color-turnborder"))
        m_border = BkParseColor(value.c_str());
    else
        return CBkEffectSheet::SetKindAttribute(name, value);
    return S_OK;
}

void CBkEffectTurnPage3::SetParams(BkEffectParams params) {
    CBkEffectObject::SetParams(params);
    ResetSheet(5);
    m_f = 0.01;
}

// Copies what the container window shows at this moment as the old content. DrawFrame falls back
// to m_snapshot if no bitmap results.
void CBkEffectTurnPage3::Prepare() {
    CBkWnd* target = Target();
    if (!target)
        return;
    HWND host = target->GetContainer();
    HDC source = GetDC(host);
    BkMemoryDC::Prepare(&m_oldContent, &m_params.rc, source, TRUE);
    if (source)
        ReleaseDC(host, source);
}

// Just -1 means "no override"; 0 is a real colour, black, and does replace the attribute.
COLORREF CBkEffectTurnPage3::PageColor() const {
    return m_extra[3] == -1 ? m_page : static_cast<COLORREF>(m_extra[3]);
}

COLORREF CBkEffectTurnPage3::BorderColor() const {
    return m_extra[4] == -1 ? m_border : static_cast<COLORREF>(m_extra[4]);
}

void CBkEffectTurnPage3::StepFrame() {
    CaptureNewPage(m_extra[0] != 0);
    const int w = HalfWidth(true);
    if (w <= 0) {
        Stop();
        return;
    }
    // The factor must exceed 1, or the fold would not speed up from its tiny start; rates up to
    // 100 therefore become 130.
    const double r = (m_rate > 100 ? m_rate : 130) / 100.0;
    // The cap keeps the conversion to int in range for large rates. With w 200 and rate 130,
    // "next" starts with p 4 and fold 196, and around the middle the folds run 43, 0, -43.
    const int p = static_cast<int>(std::min(2.0 * w * m_f, 4.0 * w));
    if (Previous())
        m_fold = m_e < 0 ? std::min(p - w, 0) : w - p;
    else
        m_fold = m_e > 0 ? std::max(w - p, 0) : p - w;
    m_e = static_cast<double>(m_fold) / w;
    const bool startingHalf = Previous() ? m_e < 0 : m_e > 0;
    // m_f grows until the fold reaches the middle and then shrinks by the same factor, so the turn
    // speeds up and slows down symmetrically. Once p truncates to 0 the fold sits on the far edge
    // and the effect stops.
    m_f = startingHalf ? m_f * r : m_f / r;
    if (Previous() && m_e >= 1) {
        m_fold = w;
        Stop();
    } else if (!Previous() && m_e <= -1) {
        m_fold = -w;
        Stop();
    }
}

void CBkEffectTurnPage3::DrawFrame(HDC* dc) {
    if (dc)
        DrawPages(*dc, m_oldContent.hBitmap ? m_oldContent : m_snapshot, 10);
}

void CBkEffectTurnPage3::DrawSheet(Gdiplus::Graphics& g, int h) {
    // A fold of 0 is the page seen edge on: it has no area, and the gradient below would have no
    // length.
    if ((Previous() && m_e > 0.99) || (!Previous() && m_e < -0.99) || h <= 0 || m_fold == 0)
        return;
    // The page turns about the spine in the middle; its free edge is the fold.
    const float o = static_cast<float>(m_fold), bulge = std::fabs(o) / 5, fh = static_cast<float>(h);
    Gdiplus::GraphicsPath page;
    page.AddLine(0.0f, fh, 0.0f, 0.0f);
    page.AddBezier(PointF(0, 0), PointF(o / 3, -bulge), PointF(o - o / 5, -bulge), PointF(o, 0));
    page.AddLine(o, 0.0f, o, fh);
    page.AddBezier(PointF(o, fh), PointF(o - o / 5, fh + bulge), PointF(o / 3, fh + bulge), PointF(0, fh));
    page.CloseFigure();
    // Until the fold passes the middle the page is one solid colour; after that it gets the
    // gradient and the border line.
    const bool back = Previous() ? m_e < 0 : m_fold > 0;
    if (back) {
        Gdiplus::SolidBrush fill(WithAlpha(PageColor(), 255));
        g.FillPath(&fill, &page);
        return;
    }
    Gdiplus::LinearGradientBrush fill(PointF(0, 0), PointF(o, 0), WithAlpha(PageColor(), 0x80),
                                      WithAlpha(PageColor(), 255));
    // The page is half transparent at the spine and opaque from 70% outwards: with a fold of -200,
    // from 140 pixels left of the middle.
    const Color colors[] = {WithAlpha(PageColor(), 0x80), WithAlpha(PageColor(), 255),
                            WithAlpha(PageColor(), 255)};
    const REAL positions[] = {0.0f, 0.7f, 1.0f};
    fill.SetInterpolationColors(colors, positions, 3);
    g.FillPath(&fill, &page);
    Gdiplus::Pen outline(WithAlpha(BorderColor(), 0x80), 1.0f);
    g.DrawPath(&outline, &page);
}
