/*
 * Keeps a scroll position between zero and the range less the page, and moves it by clicks, drags,
 * repeats and calls. Most moves offer a request to the receiver through NotifyValue, clamp what
 * comes back, call UpdateLayout and report the result; a drag reports its position without asking.
 * UpdateLayout computes the rectangles that hit tests and DrawContent rely on, so it has to follow
 * every change of position, range, page or size. The functions at the end place a bar beside its
 * body and work out wheel offsets.
 */
#include "UILibs/ui_base/controls/bk_scroll.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "UILibs/ui_base/bkres/bk_draw.h"
#include "UILibs/ui_base/core/bk_panel.h"

namespace {

constexpr UINT kRepeatMs = 100;
// Request codes sent to the receiver before or during a move. ScrollTo spells out the value of
// kMoveTo, so the two must change together.
constexpr UINT kLineUp = 0x10000B01, kLineDown = 0x10000B02, kPageUp = 0x10000B03, kPageDown = 0x10000B04,
               kMoveTo = 0x10000B05;

}  // namespace

CBkWnd* CBkScroll::NewByTag(const char* tag) {
    return BkNewIfTag<CBkScroll>(tag, "scroll");
}

void CBkScroll::SetSkin(const std::string& name) {
    CBkSkinBase* skin = BkSkinPool::GetSkin(name);
    // A skin of another class is dropped, and DrawContent then falls back to two plain colours.
    m_pSkin = skin && skin->IsClass("scroll") ? static_cast<CBkSkinScroll*>(skin) : nullptr;
    if (!m_pSkin)
        return;
    const SIZE bg = m_pSkin->BackgroundSize();
    // A reference, so the length goes to the field of the bar's own orientation; m_nOrientation
    // must therefore be set before this call. The bar's thickness doubles as the length of its
    // arrows, which makes them square.
    int& length = Vertical() ? m_nArrowLenV : m_nArrowLenH;
    const int fromSkin = Vertical() ? bg.cx : bg.cy;
    // A skin without a background image keeps the default arrow length.
    if (fromSkin > 0)
        length = fromSkin;
    m_nThumbMin = m_pSkin->ThumbMinSize() ? m_pSkin->ThumbMinSize() : length;
    m_bHasArrows = m_pSkin->HasArrows();
}

int CBkScroll::Clamp(int value) const {
    if (value < 0)
        value = 0;
    // The last position still shows a full page: with a range of 100 and a page of 30, 90 becomes
    // 70. A page larger than the range gives 0.
    if (value + m_nPage > m_nRange)
        value = std::max(0, m_nRange - m_nPage);
    return value;
}

void CBkScroll::UpdateLayout() {
    if (!IsValid())
        return;
    const RECT rc = m_rcWindow;
    const bool v = Vertical();
    if (m_nOrientation != 0 && m_nOrientation != 1)
        return;
    const int a = v ? m_nArrowLenV : m_nArrowLenH;
    int start = v ? rc.top : rc.left, end = v ? rc.bottom : rc.right;
    if (m_bHasArrows) {
        m_rcArrow1 =
            v ? RECT{rc.left, rc.top, rc.right, rc.top + a} : RECT{rc.left, rc.top, rc.left + a, rc.bottom};
        m_rcArrow2 = v ? RECT{rc.left, rc.bottom - a, rc.right, rc.bottom}
                       : RECT{rc.right - a, rc.top, rc.right, rc.bottom};
        start += a;
        end -= a;
    }
    // 64 bits keep the products below from overflowing with long content. For a track of 200, a
    // range of 200 and a page of 50 the thumb is 50 long, and position 75 puts it 150 * 75 / 150 =
    // 75 from the start.
    const int64_t track = end - start;
    int t = static_cast<int>(track * m_nPage / m_nRange);
    // Very long content would otherwise shrink the thumb to almost nothing.
    t = std::max(t, m_nThumbMin);
    int from;
    // A position past the last full page, as after the content has shrunk, pins the thumb to the
    // end of the track.
    if (static_cast<int64_t>(m_nPos) + m_nPage > m_nRange)
        from = end - t;
    else
        from = start + static_cast<int>((track - t) * m_nPos / (m_nRange - m_nPage));
    m_rcThumb = v ? RECT{rc.left, from, rc.right, from + t} : RECT{from, rc.top, from + t, rc.bottom};
    InvalidateRect();
}

// TRUE means that the receiver left the decision to the bar, which is also the answer without a
// receiver. On FALSE the value is replaced by the one the receiver put into the event.
BOOL CBkScroll::NotifyValue(UINT code, LONG_PTR param1, LONG_PTR param2, int* value) {
    if (!m_pNotify || !value)
        return TRUE;
    BkNotifyEvent e{code, param1, param2, this, *value, 0, 0};
    const BOOL answer = m_pNotify->OnNotify(&e);
    if (!answer)
        *value = static_cast<int>(std::clamp<LONG_PTR>(e.data1, INT32_MIN, INT32_MAX));
    return answer;
}

void CBkScroll::NotifyPosition(int x, int y) {
    Notify(Vertical() ? 0x10000105 : 0x10000106, x, y, m_nPos);
}

// pos counts just for SB_THUMBPOSITION; the other codes work out their own target. A hidden bar
// ignores the call.
void CBkScroll::Scroll(int code, int pos) {
    if (!IsVisibleEx(FALSE))
        return;
    int value;
    UINT request;
    switch (code) {
        case SB_LINEUP:
            value = m_nPos - m_nLineStep, request = kLineUp;
            break;
        case SB_LINEDOWN:
            value = m_nPos + m_nLineStep, request = kLineDown;
            break;
        case SB_PAGEUP:
            value = m_nPos - m_nPageStep, request = kPageUp;
            break;
        case SB_PAGEDOWN:
            value = m_nPos + m_nPageStep, request = kPageDown;
            break;
        case SB_THUMBPOSITION:
            value = pos, request = kMoveTo;
            break;
        case SB_TOP:
            value = 0, request = kMoveTo;
            break;
        case SB_BOTTOM:
            value = m_nRange, request = kMoveTo;
            break;
        default:
            return;
    }
    // Clamped before the receiver sees it and again afterwards, because the receiver may have put
    // in any number. SB_BOTTOM relies on this: it asks for the whole range and ends at the range
    // less the page.
    value = Clamp(value);
    NotifyValue(request, 0, 0, &value);
    m_nPos = Clamp(value);
    UpdateLayout();
    NotifyPosition(0, 0);
}

LRESULT CBkScroll::OnLButtonDown(UINT flags, int x, int y) {
    if (!IsValid())
        return 0;
    const POINT pt{x, y};
    if (PtInRect(&m_rcThumb, pt)) {
        // Bit 0x02 marks the thumb as held, and OnMouseMove treats each move as a drag while it is
        // set; 0x01 is plain hovering. A press here starts no repeat timer.
        m_dwThumbState |= 0x02;
        m_dwArrow1State = m_dwArrow2State = 0;
        InvalidateRect();
        // The drag is measured from this fixed start, so rounding does not add up from move to
        // move.
        m_nDragStartPos = m_nLastDragPos = m_nPos;
        m_ptDragStart = pt;
    } else {
        const bool before = Vertical() ? y < m_rcThumb.top : x < m_rcThumb.left;
        UINT request;
        int step;
        if (before && m_bHasArrows && PtInRect(&m_rcArrow1, pt)) {
            m_nPressedPart = PartFirstArrow;
            m_dwArrow1State |= 0x02;
            m_dwThumbState = m_dwArrow2State = 0;
            request = kLineUp, step = -m_nLineStep;
        } else if (!before && m_bHasArrows && PtInRect(&m_rcArrow2, pt)) {
            m_nPressedPart = PartSecondArrow;
            m_dwArrow2State |= 0x02;
            m_dwThumbState = m_dwArrow1State = 0;
            request = kLineDown, step = m_nLineStep;
        } else {
            m_nPressedPart = PartTrack;
            request = before ? kPageUp : kPageDown, step = before ? -m_nPageStep : m_nPageStep;
        }
        InvalidateRect();
        // Unlike Scroll, this offers -1 instead of a target. TRUE lets the bar take its own step,
        // FALSE with another number sets that position, and FALSE with -1 still in place leaves
        // the position alone.
        int value = -1;
        if (NotifyValue(request, x, y, &value))
            m_nPos += step;
        else if (value != -1)
            m_nPos = value;
        m_nPos = Clamp(m_nPos);
        UpdateLayout();
        NotifyPosition(x, y);
        StartElementTimer(kRepeatMs);
    }
    ModifyState(BkWndState_PushDown, 0);
    RedrawOnStateChange();
    SetFocus();
    return 0;
}

void CBkScroll::OnAutoRepeatTimer() {
    // Each tick starts the timer anew at the end, so any return before that ends the repeating.
    StopElementTimer();
    if (!IsValid())
        return;
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(m_hWndContainer, &pt);
    // Paging stops once the thumb has reached the cursor; going on would throw it back and forth
    // across that point.
    if (PtInRect(&m_rcThumb, pt) && m_nPressedPart == PartTrack)
        return;
    // When the cursor slides off a held arrow nothing scrolls, but the timer keeps running, so
    // scrolling resumes when the cursor returns.
    if (m_nPressedPart == PartFirstArrow || m_nPressedPart == PartSecondArrow) {
        if (m_nPressedPart == PartFirstArrow && PtInRect(&m_rcArrow1, pt))
            Scroll(SB_LINEUP, 0);
        if (m_nPressedPart == PartSecondArrow && PtInRect(&m_rcArrow2, pt))
            Scroll(SB_LINEDOWN, 0);
    } else if (m_nPressedPart == PartTrack) {
        const bool before = Vertical() ? pt.y < m_rcThumb.top : pt.x < m_rcThumb.left;
        Scroll(before ? SB_PAGEUP : SB_PAGEDOWN, 0);
    } else {
        return;
    }
    StartElementTimer(kRepeatMs);
}

LRESULT CBkScroll::OnMouseMove(UINT, int x, int y) {
    if (!IsValid())
        return 0;
    const POINT pt{x, y};
    if (m_dwThumbState & 0x02) {
        const int d = Vertical() ? y - m_ptDragStart.y : x - m_ptDragStart.x;
        const int bar = Vertical() ? m_rcWindow.bottom - m_rcWindow.top : m_rcWindow.right - m_rcWindow.left;
        const int thumb = Vertical() ? m_rcThumb.bottom - m_rcThumb.top : m_rcThumb.right - m_rcThumb.left;
        // A thumb as long as the bar has nowhere to go: the position stays.
        if (bar - thumb <= 0)
            return 0;
        // A range of 1000, a page of 200, a bar of 220 and a thumb of 20 make a drag of 25 pixels
        // worth 800 * 25 / 200 = 100 positions. The limit of 1e9 below keeps the cast to int in
        // range.
        const double moved = static_cast<double>(m_nRange - m_nPage) * d / (bar - thumb);
        // Whole positions of the drag, towards zero either way: part of a position moves nothing.
        const int pos = Clamp(static_cast<int>(std::clamp(m_nDragStartPos + std::trunc(moved), -1e9, 1e9)));
        // Moves too small to change the position cause no redraw and no notification.
        if (pos == m_nLastDragPos)
            return 0;
        m_nPos = m_nLastDragPos = pos;
        UpdateLayout();
        Notify(kMoveTo, x, y, m_nPos);
        NotifyPosition(x, y);
        return 0;
    }
    // Outside a drag all three states start from zero, so at most one part shows as hovered.
    m_dwThumbState = m_dwArrow1State = m_dwArrow2State = 0;
    if (PtInRect(&m_rcThumb, pt))
        m_dwThumbState = 0x01;
    else if (PtInRect(&m_rcArrow1, pt))
        m_dwArrow1State = 0x01;
    else if (PtInRect(&m_rcArrow2, pt))
        m_dwArrow2State = 0x01;
    InvalidateRect();
    return 0;
}

LRESULT CBkScroll::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    StopElementTimer();
    m_dwThumbState &= ~DWORD{0x02};
    m_dwArrow1State = m_dwArrow2State = 0;
    InvalidateRect();
    // With no part pressed, a late tick of OnAutoRepeatTimer does nothing and does not restart the
    // timer.
    m_nPressedPart = PartNone;
    return CBkWnd::OnLButtonUp(flags, x, y, bClick);
}

LRESULT CBkScroll::OnMouseLeave() {
    // A held thumb keeps its state when the cursor leaves the bar, so the drag goes on.
    if (m_dwThumbState & 0x02)
        return 0;
    m_dwThumbState = m_dwArrow1State = m_dwArrow2State = 0;
    InvalidateRect();
    return CBkWnd::OnMouseLeave();
}

BOOL CBkScroll::OnDestroy() {
    StopElementTimer();
    return CBkWnd::OnDestroy();
}

LRESULT CBkScroll::OnWindowPosChanged(const WINDOWPOS* wp) {
    CBkWnd::OnWindowPosChanged(wp);
    // Has to come after the base class has handled the move, since the layout is computed from
    // m_rcWindow.
    UpdateLayout();
    return 0;
}

void CBkScroll::DrawContent(HDC dc) {
    if (!IsValid())
        return;
    if (m_pSkin) {
        m_pSkin->DrawBackground(dc, m_rcWindow);
        m_pSkin->DrawThumb(dc, m_rcThumb, m_dwThumbState, m_nOrientation == 1);
        m_pSkin->DrawArrow(dc, 1, m_rcArrow1, m_dwArrow1State);
        m_pSkin->DrawArrow(dc, 2, m_rcArrow2, m_dwArrow2State);
        return;
    }
    const COLORREF saved = GetBkColor(dc);
    // ExtTextOutW with ETO_OPAQUE and no text fills the rectangle with the background colour, so
    // no brush is needed. The DC's former colour is put back at the end for whoever draws next.
    SetBkColor(dc, RGB(209, 209, 188));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &m_rcWindow, nullptr, 0, nullptr);
    SetBkColor(dc, RGB(48, 44, 41));
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &m_rcThumb, nullptr, 0, nullptr);
    SetBkColor(dc, saved);
}

void CBkScroll::SetMetrics(int content, int view) {
    m_nRange = content;
    UpdateLayout();
    m_nPage = view;
    m_nPageStep = view > 0 ? view : 10;
    // A line is a tenth of the view: 300 gives 30, while a view below 10 would give 0 and takes 3
    // instead. The position itself is not clamped here.
    m_nLineStep = view / 10 > 0 ? view / 10 : 3;
    UpdateLayout();
}

void CBkScroll::DockBeside(CBkWnd* body, bool needed, int topOffset) {
    const int width = m_nArrowLenV;
    BkPositionDesc desc;
    body->GetPositionDesc(&desc);
    desc.nCount = 4;
    // These items count from the far edge. With a width of 16, the body ends 16 before that edge
    // and the bar spans from 16 to 0.
    desc.item[BkPositionDesc::Right] = BkPositionItem{0, 1, needed ? width : 0};
    body->SetPositionDesc(&desc, FALSE);
    desc.item[BkPositionDesc::Left] = BkPositionItem{0, 1, width};
    desc.item[BkPositionDesc::Right] = BkPositionItem{0, 1, 0};
    // Added after the body has received its description, so the offset lowers just the top of the
    // bar.
    desc.item[BkPositionDesc::Top].value += topOffset;
    SetPositionDesc(&desc, FALSE);
    SetVisible(TRUE, TRUE);
}

// Works on a hidden bar too, unlike Scroll. The position is limited again after NotifyValue, as
// the receiver may have changed it.
void CBkScroll::ScrollTo(int pos) {
    const int most = std::max(0, m_nRange - m_nPage);
    int y = std::clamp(pos, 0, most);
    NotifyValue(0x10000B05, 0, 0, &y);
    y = std::clamp(y, 0, most);
    m_nPos = y;
    UpdateLayout();
    Notify(0x10000105, 0, 0, y);
}

CBkScroll* CBkScroll::AddTo(CBkPanel* owner, INotify* receiver, bool horizontal, const std::string& skin) {
    auto* bar = new CBkScroll;
    // Must come before SetSkin, which picks the arrow length by orientation. The bar stays hidden
    // until it is placed beside its body.
    bar->m_nOrientation = horizontal ? 1 : 0;
    bar->SetNotify(receiver);
    owner->WireChild(bar);
    bar->CreateInContainer(owner->GetContainer());
    owner->AppendChild(bar);
    bar->SetVisible(FALSE, TRUE);
    bar->SetSkin(skin);
    return bar;
}

// ---- Views with a vertical bar ----

void BkSetScrollMetrics(CBkScroll* bar, int content, int view) {
    bar->SetMetrics(content, view);
}

void BkPlaceVScroll(CBkWnd* body, CBkScroll* bar, const CBkScroll* horizontal, bool needed) {
    const BkPositionItem farEdge{0, 1, bar->m_nArrowLenV};
    BkPositionDesc desc;
    body->GetPositionDesc(&desc);
    desc.nCount = 4;
    // Without need for a bar, the body gets the same margin on the right as on the left: a left of
    // 8 gives a right of 8.
    desc.item[BkPositionDesc::Right] =
        needed ? farEdge : BkPositionItem{0, 1, desc.item[BkPositionDesc::Left].value};
    body->SetPositionDesc(&desc, FALSE);
    desc.item[BkPositionDesc::Left] = farEdge;
    desc.item[BkPositionDesc::Right] = BkPositionItem{0, 1, 0};
    // Ends the vertical bar above the horizontal one, so that they do not overlap in the corner.
    if (horizontal && horizontal->IsValid())
        desc.item[BkPositionDesc::Bottom] = BkPositionItem{0, 1, horizontal->m_nArrowLenH};
    bar->SetPositionDesc(&desc, FALSE);
    bar->SetVisible(TRUE, TRUE);
}

// Content shorter than the view gives FALSE and leaves the offset untouched. Just the sign of
// delta counts, not its size.
BOOL BkWheelOffset(int view, int content, short delta, int* offset) {
    if (content < view || !offset)
        return FALSE;
    const int step = view / 10;
    int value = *offset;
    // With a view of 100 and content of 250 the step is 10: from 145 downwards, 100 + 145 + 10
    // passes 250, so the offset stops at 150. Upwards, an offset of 8 goes to 0. The sum is taken
    // in 64 bits so that it cannot overflow.
    if (delta < 0)
        value = static_cast<int64_t>(view) + value + step < content ? value + step : content - view;
    else
        value = value > step ? value - step : 0;
    *offset = value;
    return TRUE;
}
