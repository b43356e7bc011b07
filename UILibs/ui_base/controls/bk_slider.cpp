/*
 * Turns mouse presses, drags and wheel steps on a track into an integer value, and draws that
 * value as filled parts with a thumb. Layout converts the value and fill position into rectangles,
 * ValueFromPoint goes the other way from a mouse point to a value, and both round through
 * MulDiv64. Code that changes a value, the range or the window rectangle has to run Layout
 * afterwards, because hit tests and drawing use only the stored rectangles. User changes are
 * stored and laid out before the receiver is notified, so it already reads the new value.
 */
#include "UILibs/ui_base/controls/bk_slider.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/base/format.h"
#include "platform/base/wide_string.h"

namespace {

constexpr UINT kSliderCode = 0x111;
constexpr UINT kSyntheticRelease = 0x1000 | 0x2000;

// (a * b) / c rounded to the nearest integer, halves away from zero; c is never 0 here.
int MulDiv64(int64_t a, int64_t b, int64_t c) {
    // Half the divisor is added to the magnitude before dividing, and the sign goes on last: 5 * 1
    // / 2 becomes (5 + 1) / 2 = 3, and -5 * 1 / 2 becomes -3.
    const int64_t n = a * b;
    const bool negative = (n < 0) != (c < 0);
    const int64_t q = (std::llabs(n) + std::llabs(c) / 2) / std::llabs(c);
    return static_cast<int>(std::clamp<int64_t>(negative ? -q : q, INT32_MIN, INT32_MAX));
}

CBkSkinBase* SkinOf(const std::string& name) {
    return BkSkinPool::GetSkin(name);
}

}  // namespace

CBkWnd* CBkSlider::NewByTag(const char* tag) {
    return BkNewIfTag<CBkSlider>(tag, "slider");
}

HRESULT CBkSlider::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    // Entries pair up by index with the names below, so both lists must keep the same order; the
    // number table further down works the same way.
    CBkSkinBase** skins[] = {&m_pBgSkin, &m_pPosSkin, &m_pFillSkin, &m_pThumbSkin};
    const int skin = BkExactChoice(name, {"bgskin", "posskin", "fillposskin", "thumbskin"});
    if (skin >= 0) {
        *skins[skin] = SkinOf(value);
        return 0;
    }
    // Numbers are stored as read, without clamping or a Layout, so min, max and value may arrive
    // in any order.
    int* numbers[] = {&m_bVertical, &m_bWheel, &m_nMin, &m_nMax, &m_nValue, &m_nFillPos};
    const int number = BkExactChoice(name, {"vert", "mousewheel", "min", "max", "value", "fillpos"});
    if (number < 0)
        return E_FAIL;
    *numbers[number] = StrToIntA(value.c_str());
    return 1;
}

// ---- Model ----

void CBkSlider::SetValue(int value) {
    // The drag owns the value until release; a player reporting its progress, for example, cannot
    // pull the thumb from under the mouse.
    if (m_nState == StateDragging)
        return;
    // The attributes can leave the maximum below the minimum, and std::clamp needs ordered bounds.
    // With min 10 and max 0 the upper bound becomes 10.
    m_nValue = std::clamp(value, m_nMin, std::max(m_nMin, m_nMax));
    Layout();
    UpdateTip();
    InvalidateRect();
}

void CBkSlider::SetFillPos(int value) {
    m_nFillPos = value;
    Layout();
    InvalidateRect();
}

void CBkSlider::SetRange(int a, int b) {
    m_nMin = std::min(a, b);
    m_nMax = std::max(a, b);
    Layout();
    InvalidateRect();
}

SIZE CBkSlider::ThumbSize() const {
    return m_pThumbSkin ? m_pThumbSkin->GetSkinSize() : SIZE{0, 0};
}

void CBkSlider::Layout() {
    const RECT r = m_rcWindow;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // An empty range is widened to 1 to avoid dividing by zero; a value equal to the minimum then
    // gives an empty position part.
    int64_t range = static_cast<int64_t>(m_nMax) - m_nMin;
    if (range == 0)
        range = 1;
    const int64_t fill = static_cast<int64_t>(m_nFillPos) - m_nMin;
    const int64_t pos = static_cast<int64_t>(m_nValue) - m_nMin;
    const SIZE thumb = ThumbSize();
    // Starting from the full rectangle leaves each part and the thumb as thick as the track, so
    // only the edges along the track are set below.
    m_rcFill = m_rcPos = m_rcThumb = r;
    if (!m_bVertical) {
        m_rcFill.right = r.left + MulDiv64(w, fill, range);
        m_rcPos.right = r.left + MulDiv64(w, pos, range);
        // The thumb is centred on the value's end but kept inside the track. With width 200, range
        // 0 .. 100 and a thumb of 10, value 25 puts it at 45 .. 55, value 0 at 0 .. 10 and value
        // 100 at 190 .. 200.
        const int half = thumb.cx / 2, p = m_rcPos.right - m_rcPos.left;
        if (w < p + half) {
            m_rcThumb.left = r.right - thumb.cx;
        } else {
            m_rcThumb.left = r.left + std::max(0, p - half);
        }
        m_rcThumb.right = m_rcThumb.left + thumb.cx;
        return;
    }
    // A vertical slider grows upwards from the bottom edge, so its maximum is at the top.
    m_rcFill.top = r.bottom - MulDiv64(h, fill, range);
    m_rcPos.top = r.bottom - MulDiv64(h, pos, range);
    const int half = thumb.cy / 2;
    // Near the minimum the thumb would hang below the track; it stops at the bottom edge.
    const int t = std::clamp(h - (m_rcPos.bottom - m_rcPos.top) - half, 0, std::max(0, h - thumb.cy));
    m_rcThumb.top = r.top + t;
    m_rcThumb.bottom = m_rcThumb.top + thumb.cy;
}

int CBkSlider::ValueFromPoint(int x, int y) const {
    const RECT r = m_rcWindow;
    const int64_t span = static_cast<int64_t>(m_nMax) - m_nMin;
    int64_t value;
    if (!m_bVertical) {
        // At least 1, so a slider not yet given a size does not divide by zero.
        const int w = r.right - r.left < 2 ? 1 : r.right - r.left;
        value = m_nMin + static_cast<int64_t>(MulDiv64(x - r.left, span, w));
    } else {
        const int h = r.bottom - r.top < 2 ? 1 : r.bottom - r.top;
        // Measured down from the maximum: with height 200 and range 0 .. 100, a point 50 below the
        // top gives 100 - 25 = 75.
        value = m_nMax - static_cast<int64_t>(MulDiv64(y - r.top, span, h));
    }
    return static_cast<int>(std::clamp<int64_t>(value, m_nMin, std::max(m_nMin, m_nMax)));
}

BOOL CBkSlider::InThumb(int x, int y) const {
    return x >= m_rcThumb.left && x < m_rcThumb.right && y >= m_rcThumb.top && y < m_rcThumb.bottom;
}

void CBkSlider::Grab(int x, int y) {
    m_nState = StateDragging;
    // Remembers where inside the thumb the press landed, so that a drag keeps that spot under the
    // mouse.
    m_ptGrab = POINT{x - m_rcThumb.left, y - m_rcThumb.top};
}

void CBkSlider::SetState(int state) {
    if (state == m_nState)
        return;
    m_nPrevState = m_nState;
    m_nState = state;
    InvalidateRect();
}

void CBkSlider::UpdateTip() {
    if (m_nValue == m_nLastTip)
        return;
    // Recorded even without a tip text, which means a tip set later shows the number only from the
    // next change of value.
    m_nLastTip = m_nValue;
    if (m_strToolTip.empty())
        return;
    char16_t text[16];
    wsprintfW(text, u"%d", m_nValue);
    SetToolTipText(text);
}

// ---- Input ----

LRESULT CBkSlider::OnLButtonDown(UINT, int x, int y) {
    if (InThumb(x, y))
        Grab(x, y);
    else
        m_nState = StateNormal;
    m_nValue = ValueFromPoint(x, y);
    Layout();
    // A press beside the thumb has just moved it under the mouse; grabbing it there lets the same
    // press continue as a drag.
    if (InThumb(x, y))
        Grab(x, y);
    Notify(kSliderCode, x, y, 1);
    InvalidateRect();
    return 0;
}

LRESULT CBkSlider::OnMouseMove(UINT, int x, int y) {
    if (m_nState == StateDragging) {
        const int cx = ThumbSize().cx;
        // Turns the mouse point back into the thumb's centre, which is what Layout aligns with the
        // value. Along a horizontal track, a thumb of 10 grabbed 3 from its left with the mouse at
        // 53 gives 53 + 5 - 3 = 55.
        const int px = x + cx / 2 - m_ptGrab.x, py = y + cx / 2 - m_ptGrab.y;
        const int value = ValueFromPoint(px, py);
        if (value != m_nValue) {
            m_nValue = value;
            Layout();
            Notify(kSliderCode, px, py, 2);
            InvalidateRect();
        }
    } else {
        SetState(InThumb(x, y) ? StateHover : StateNormal);
        if (!m_bHovered) {
            m_bHovered = TRUE;
            InvalidateRect();
        }
    }
    UpdateTip();
    return 0;
}

LRESULT CBkSlider::OnMouseLeave() {
    // A drag goes on outside the slider, so its state and the visible thumb are kept.
    if (m_nState == StateDragging)
        return 0;
    m_bHovered = FALSE;
    m_nState = m_nPrevState = StateNormal;
    InvalidateRect();
    return 0;
}

LRESULT CBkSlider::OnLButtonUp(UINT flags, int x, int y, BOOL) {
    if (flags & kSyntheticRelease)
        return 0;
    if (m_nState == StateDragging)
        m_nState = StateNormal;
    // Sent for every real release, including one that ends no drag.
    Notify(kSliderCode, x - m_ptGrab.x, y - m_ptGrab.y, 3);
    // Hides the thumb until the next mouse move over the slider.
    m_bHovered = FALSE;
    InvalidateRect();
    return 0;
}

LRESULT CBkSlider::OnMouseWheel(UINT, short delta, int x, int y) {
    if (!m_bWheel)
        return 0;
    // A standard notch of 120 moves the value by 2; a delta smaller than 60 divides to 0 and
    // changes nothing.
    const int value = std::clamp(m_nValue + delta / 60, m_nMin, std::max(m_nMin, m_nMax));
    if (value != m_nValue) {
        m_nValue = value;
        Layout();
        Notify(kSliderCode, x, y, 2);
        UpdateTip();
        InvalidateRect();
    }
    return 0;
}

// ---- Geometry and drawing ----

LRESULT CBkSlider::OnWindowPosChanged(const WINDOWPOS* wp) {
    const LRESULT result = CBkWnd::OnWindowPosChanged(wp);
    // Layout reads m_rcWindow, so it runs after the base class has handled the new position.
    Layout();
    return result;
}

int CBkSlider::GetDesiredSize(SIZE* size) {
    CBkWnd::GetDesiredSize(size);
    if (size && m_pBgSkin) {
        // A skin without a picture (a colour) has no size to give.
        const SIZE bg = m_pBgSkin->GetSkinSize();
        if (m_bVertical && bg.cx > 0)
            size->cx = bg.cx;
        else if (!m_bVertical && bg.cy > 0)
            size->cy = bg.cy;
    }
    return 1;
}

void CBkSlider::DrawContent(HDC dc) {
    auto draw = [dc](CBkSkinBase* skin, const RECT& rc, DWORD index) {
        if (skin)
            skin->Draw(dc, rc.left, rc.top, rc.right, rc.bottom, index);
    };
    // Painted back to front: the position part covers the fill part where they overlap, and the
    // thumb comes last.
    draw(m_pBgSkin, m_rcWindow, 0);
    draw(m_pFillSkin, m_rcFill, 0);
    draw(m_pPosSkin, m_rcPos, 0);
    if (!m_bHovered || IsDisabled())
        return;
    const DWORD index = m_nState == StateSpecial ? 3 : static_cast<DWORD>(std::clamp(m_nState, 0, 2));
    draw(m_pThumbSkin, m_rcThumb, index);
}
