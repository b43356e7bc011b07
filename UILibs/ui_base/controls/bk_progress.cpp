/*
 * Turns a value between two bounds into a fraction and shows it as a bar or ring. SetValue and the
 * "value" attribute store the number unclamped; DrawContent then calls Fraction, which pulls it
 * into the bounds. That one fraction sets the length of the bar or the angle of the ring, and the
 * percentage. Drawing goes from background to finished part to text, so that each lies on top of
 * the one before.
 */
#include "UILibs/ui_base/controls/bk_progress.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "UILibs/ui_base/bkres/bk_draw.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"

CBkWnd* CBkProgress::NewByTag(const char* tag) {
    return BkNewIfTag<CBkProgress>(tag, "progress");
}

HRESULT CBkProgress::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    // A "value" that does not start with a number keeps the old one, because sscanf then writes
    // nothing. A "type" other than the two words ends in E_FAIL, like an unknown name.
    if (name == "bgskin")
        m_pBgSkin = BkSkinPool::GetSkin(value);
    else if (name == "posskin")
        m_pPosSkin = BkSkinPool::GetSkin(value);
    else if (name == "min")
        m_nMin = static_cast<UINT>(StrToIntA(value.c_str()));
    else if (name == "max")
        m_nMax = static_cast<UINT>(StrToIntA(value.c_str()));
    else if (name == "value")
        std::sscanf(value.c_str(), "%lf", &m_dValue);
    else if (name == "showpercent")
        m_bShowPercent = StrToIntA(value.c_str());
    else if (name == "fractional")
        m_bFractional = StrToIntA(value.c_str());
    else if (name == "type" && (value == "binding" || value == "ring"))
        m_nType = value == "binding" ? 1 : 2;
    else
        return E_FAIL;
    return 1;
}

// GetValue returns this number as given until the next Fraction call clamps it.
void CBkProgress::SetValue(double value) {
    m_dValue = value;
    InvalidateRect();
}

// The bounds may come in either order: SetRange(100, 0) stores 0 and 100.
void CBkProgress::SetRange(UINT a, UINT b) {
    m_nMin = a < b ? a : b;
    m_nMax = a < b ? b : a;
    InvalidateRect();
}

void CBkProgress::SetShowPercent(BOOL show) {
    m_bShowPercent = show;
    InvalidateRect();
}

double CBkProgress::Fraction() {
    // Avoids a division by zero, also while both bounds still have their initial 0. The stored
    // value is left alone.
    if (m_nMin == m_nMax)
        return 0.0;
    const double lo = m_nMin, hi = m_nMax;
    // NaN fails every comparison, so it would pass both limits without its own test.
    if (std::isnan(m_dValue) || m_dValue < lo)
        m_dValue = lo;
    if (m_dValue > hi)
        m_dValue = hi;
    // Bounds of 50 and 150 with a value of 75 give 0.25.
    return (m_dValue - lo) / static_cast<double>(m_nMax - m_nMin);
}

std::u16string CBkProgress::PercentText(double fraction) const {
    char text[32];
    const double p = fraction * 100.0;
    if (m_bFractional)
        std::snprintf(text, sizeof text, "%.1lf%%", p);
    else
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(p));
    return vireola::Utf8ToUtf16(text);
}

int CBkProgress::GetDesiredSize(SIZE* size) {
    CBkWnd::GetDesiredSize(size);
    // The background skin fixes the height; the width stays that of the base rule.
    if (size && m_pBgSkin)
        size->cy = m_pBgSkin->GetSkinSize().cy;
    return 1;
}

void CBkProgress::DrawContent(HDC dc) {
    const RECT rc = m_rcWindow;
    const int w = rc.right - rc.left;
    if (m_pBgSkin) {
        if (m_nType == 1 || m_nType == 2)
            m_pBgSkin->Draw(dc, rc.left, rc.top, rc.right, rc.bottom, m_nType == 1 ? 0 : 360);
    } else {
        Gdiplus::Graphics g(dc);
        BkFillColor(g, m_style.m_crBg != CLR_INVALID ? m_style.m_crBg : RGB(255, 255, 255), rc);
    }
    const double f = Fraction();
    if (!m_pPosSkin) {
        // Leaves a border of 2 pixels on each side: a bar 104 wide has 100 to fill, and a fraction
        // of 0.5 fills 50.
        RECT done{rc.left + 2, rc.top + 2, rc.right - 2, rc.bottom - 2};
        done.right = done.left + static_cast<int>((done.right - done.left) * f);
        Gdiplus::Graphics g(dc);
        if (done.right > done.left && m_style.m_crBgHover != CLR_INVALID)
            BkFillColor(g, m_style.m_crBgHover, done);
    } else if (m_nType == 1) {
        const bool full = static_cast<double>(m_nMin) + m_dValue == static_cast<double>(m_nMax);
        m_pPosSkin->Draw(dc, rc.left, rc.top, rc.left + static_cast<int>(w * f), rc.bottom, full ? 1 : 0);
    } else if (m_nType == 2) {
        // The ring takes its progress in degrees, so 0.25 is passed as 90; the background above
        // gets the full 360.
        m_pPosSkin->Draw(dc, rc.left, rc.top, rc.right, rc.bottom, static_cast<DWORD>(f * 360));
    }
    if (!m_bShowPercent)
        return;
    const std::u16string text = PercentText(f);
    Gdiplus::Graphics g(dc);
    Gdiplus::Font font(dc, m_style.m_ftText ? m_style.m_ftText : BkFontPool::GetFont(0));
    const COLORREF c = m_style.m_crText != CLR_INVALID ? m_style.m_crText : RGB(255, 255, 255);
    Gdiplus::SolidBrush brush(Gdiplus::Color(0xFE, GetRValue(c), GetGValue(c), GetBValue(c)));
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    g.DrawString(
        text.c_str(), static_cast<INT>(text.size()), &font,
        Gdiplus::RectF(static_cast<Gdiplus::REAL>(rc.left), static_cast<Gdiplus::REAL>(rc.top),
                       static_cast<Gdiplus::REAL>(w), static_cast<Gdiplus::REAL>(rc.bottom - rc.top)),
        &format, &brush);
}
