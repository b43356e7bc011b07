/*
 * Turns a container's rectangle into positions for its children, by position descriptor, in a row,
 * in a column or in wrapping rows. A placement record enters through OnWindowPosChanged, which
 * takes in the rectangle and then runs RepositionChildren; BkPlaceElement hands each child a
 * record in the same way, so layout travels down the tree. RepositionChildren works through the
 * children from the scroll offset. In the stacking containers RepositionChild instead continues
 * from the previous sibling's rectangle, so it relies on that sibling being placed already. Scroll
 * setters store the offset first and then repeat the layout if the panel is visible.
 */
#include "UILibs/ui_base/layout/bk_div.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/wide_string.h"

namespace {

// Offsets and sums are built in 64 bits and narrowed here, so a huge total sticks at the int limit
// instead of wrapping to a negative one.
int Saturate(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// With start 100, end 300 and value 20 the result is 120, or 280 with bMinus; bCenter measures
// from the middle instead and gives 220, or 180 with bMinus.
int Along(const BkPositionItem& item, int start, int end) {
    if (item.bCenter)
        return start + (end - start) / 2 + (item.bMinus ? -item.value : item.value);
    return item.bMinus ? end - item.value : start + item.value;
}

// Stores a changed offset and, when the container shows, lays it out and repaints it.
void SetOffset(CBkPanel* panel, int& field, int value) {
    if (field == value)
        return;
    // field refers to the panel's own member, which RepositionChildren reads, so it must be
    // written first. While the panel is hidden the value just waits for the next layout.
    field = value;
    if (panel->IsVisible()) {
        panel->RepositionChildren();
        panel->InvalidateRect();
    }
}

template <class F>
int SumOf(CBkPanel* panel, F size) {
    int64_t sum = 0;
    for (int i = 0; i < panel->GetChildCount(); ++i)
        sum += size(panel->GetChildAt(i));
    return Saturate(sum);
}

HRESULT RepositionFromChild(CBkPanel* panel, CBkWnd* child) {
    const int first = panel->GetChildIndex(child);
    if (first < 0)
        return E_FAIL;
    // Ascending order matters: in the stacking containers each child is placed from the rectangle
    // its predecessor has just received.
    for (int i = first; i < panel->GetChildCount(); ++i)
        panel->RepositionChild(panel->GetChildAt(i));
    return S_OK;
}

bool OwnHidden(CBkWnd* w) {
    return (w->GetState() & BkWndState_Invisible) != 0;
}

LRESULT PlacedThenLaidOut(CBkPanel* panel, const WINDOWPOS* wp) {
    // The qualified call bypasses the container's own override, which would otherwise come
    // straight back here without end. It runs first because the layout reads m_rcWindow.
    panel->CBkWnd::OnWindowPosChanged(wp);
    panel->RepositionChildren();
    return 1;
}

}  // namespace

// Calls the handler directly with a zeroed record, so no window flags are set. cx and cy are the
// space offered; the stacking containers pass what is left of their area, not the child's own
// size.
void BkPlaceElement(CBkWnd* element, int x, int y, int cx, int cy) {
    WINDOWPOS wp{};
    wp.x = x;
    wp.y = y;
    wp.cx = cx;
    wp.cy = cy;
    element->OnWindowPosChanged(&wp);
}

// ---- div ----

CBkWnd* CBkDiv::NewByTag(const char* tag) {
    return BkNewIfTag<CBkDiv>(tag, "div");
}

LRESULT CBkDiv::OnWindowPosChanged(const WINDOWPOS* wp) {
    return PlacedThenLaidOut(this, wp);
}

void CBkDiv::RepositionChildren() {
    for (int i = 0; i < GetChildCount(); ++i)
        RepositionChild(GetChildAt(i));
}

RECT CBkDiv::MarginArea(const RECT& rc) {
    // Limiting the margins keeps the additions below from overflowing on extreme attribute values.
    const int mx = std::clamp(m_style.m_nMarginX, -kBkMaxCoord, kBkMaxCoord);
    const int my = std::clamp(m_style.m_nMarginY, -kBkMaxCoord, kBkMaxCoord);
    return RECT{rc.left + mx, rc.top + my, rc.right - mx, rc.bottom - my};
}

void CBkDiv::PlaceChildInRect(CBkWnd* child, const RECT* rect) {
    if (!child || !rect || (rect->left == 0 && rect->top == 0 && rect->right == 0 && rect->bottom == 0))
        return;
    PlaceInArea(child, MarginArea(*rect));
}

void CBkDiv::RepositionChild(CBkWnd* child) {
    if (child)
        PlaceInArea(child, MarginArea(m_rcWindow));
}

// Only the left and top items of the descriptor are used. The size offered is that of the whole
// area, even when the offset moves the child away from its corner.
void CBkDiv::PlaceInArea(CBkWnd* child, const RECT& area) {
    BkPositionDesc desc;
    child->GetPositionDesc(&desc);
    BkPlaceElement(child, Along(desc.item[BkPositionDesc::Left], area.left, area.right),
                   Along(desc.item[BkPositionDesc::Top], area.top, area.bottom), area.right - area.left,
                   area.bottom - area.top);
}

HRESULT CBkDiv::RepositionFrom(CBkWnd* child) {
    return RepositionFromChild(this, child);
}

// ---- divH ----

CBkWnd* CBkDivH::NewByTag(const char* tag) {
    return BkNewIfTag<CBkDivH>(tag, "divH");
}

HRESULT CBkDivH::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkPanel::SetAttribute(name, value, bLoading);
    // E_FAIL from the base means the name is still unclaimed; any other result, errors included,
    // is final.
    if (hr != E_FAIL)
        return hr;
    if (name != "right_align")
        return E_FAIL;
    m_nRightAlign = StrToIntA(value.c_str());
    return 1;
}

LRESULT CBkDivH::OnWindowPosChanged(const WINDOWPOS* wp) {
    return PlacedThenLaidOut(this, wp);
}

void CBkDivH::RepositionChildren() {
    const RECT rc = m_rcWindow;
    const int height = rc.bottom - rc.top;
    // Scrolling moves the starting edge: with rc.left 0 and an offset of 40 the first child starts
    // at -40.
    int left = rc.left - m_nOffsetX;
    int right = rc.right;
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkWnd* child = GetChildAt(i);
        if (OwnHidden(child))
            continue;
        if (!m_nRightAlign) {
            // The child is offered all the remaining width, and its rectangle is read back to
            // learn where the next one starts.
            BkPlaceElement(child, left, rc.top, rc.right - left, height);
            left = child->GetRectPtr()->right;
            continue;
        }
        // Here the size has to be asked for before placing, since x depends on it. In a container
        // from 0 to 300, a first child wanting 80 goes to 220 and, if it stays there, the next one
        // wanting 50 goes to 170.
        SIZE desired{right - left, height};
        child->GetDesiredSize(&desired);
        BkPlaceElement(child, right - desired.cx, rc.top, right - left, height);
        right = child->GetRectPtr()->left;
        left = rc.left;
    }
}

void CBkDivH::RepositionChild(CBkWnd* child) {
    const int index = GetChildIndex(child);
    if (index < 0)
        return;
    const RECT rc = m_rcWindow;
    const int height = rc.bottom - rc.top;
    if (index == 0) {
        // The width grows by the offset so that the right edge stays put: rc from 0 to 300 with an
        // offset of 40 gives x -40 and width 340.
        BkPlaceElement(child, rc.left - m_nOffsetX, rc.top, rc.right - rc.left + m_nOffsetX, height);
        return;
    }
    CBkWnd* prev = GetChildAt(index - 1);
    const RECT p = *prev->GetRectPtr();
    if (p.left <= rc.right && p.right + child->ExplicitWidth() >= rc.left && prev->IsVisible())
        BkPlaceElement(child, p.right, rc.top, rc.right - p.right, height);
    else
        child->SetVisible(FALSE, TRUE);
}

HRESULT CBkDivH::RepositionFrom(CBkWnd* child) {
    return RepositionFromChild(this, child);
}

void CBkDivH::SetScrollOffsetX(int x) {
    SetOffset(this, m_nOffsetX, x);
}
void CBkDivH::SetScrollOffsetY(int y) {
    SetOffset(this, m_nOffsetY, y);
}
int CBkDivH::GetContentWidth() {
    return SumOf(this, [](CBkWnd* c) { return c->ExplicitWidth(); });
}
int CBkDivH::GetContentHeight() {
    return SumOf(this, [](CBkWnd* c) { return c->ExplicitHeight(); });
}

// ---- divV ----

CBkWnd* CBkDivV::NewByTag(const char* tag) {
    return BkNewIfTag<CBkDivV>(tag, "divV");
}

LRESULT CBkDivV::OnWindowPosChanged(const WINDOWPOS* wp) {
    return PlacedThenLaidOut(this, wp);
}

void CBkDivV::RepositionChildren() {
    const RECT rc = m_rcWindow;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    // offset counts from the container's top. With height 100, a scroll of 30 and rows of 40, row
    // 0 spans -30 to 10 and is partly shown, row 3 spans 90 to 130, and row 4 starts at 130 and is
    // hidden.
    int64_t offset = -static_cast<int64_t>(m_nOffsetY);
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkWnd* child = GetChildAt(i);
        // Past the bottom edge offset no longer changes, so all later children are hidden too.
        if (offset >= height) {
            child->SetVisible(FALSE, TRUE);
            continue;
        }
        const int64_t end = offset + child->ExplicitHeight();
        if (end <= 0) {
            child->SetVisible(FALSE, TRUE);
        } else {
            // Visibility belongs to the layout here: a child hidden by other code is shown again
            // on the next pass if its row is in view.
            child->SetVisible(TRUE, TRUE);
            BkPlaceElement(child, rc.left, Saturate(rc.top + offset), width, Saturate(height - offset));
        }
        // Rows hidden above the view still take up their height, otherwise the rows below would
        // slide up.
        offset = end;
    }
}

void CBkDivV::RepositionChild(CBkWnd* child) {
    const int index = GetChildIndex(child);
    if (index < 0)
        return;
    const RECT rc = m_rcWindow;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    if (index == 0) {
        // Scrolling lifts the top and adds the same amount to the height, which leaves the bottom
        // edge where it was.
        BkPlaceElement(child, rc.left, rc.top - m_nOffsetY, width, height + m_nOffsetY);
        return;
    }
    CBkWnd* prev = GetChildAt(index - 1);
    const RECT p = *prev->GetRectPtr();
    if (p.bottom < rc.bottom && p.bottom + child->ExplicitHeight() > rc.top && !OwnHidden(prev))
        BkPlaceElement(child, rc.left, p.bottom, width, rc.bottom - p.bottom);
    else
        child->SetVisible(FALSE, TRUE);
}

HRESULT CBkDivV::RepositionFrom(CBkWnd* child) {
    return RepositionFromChild(this, child);
}

void CBkDivV::SetScrollOffsetY(int y) {
    SetOffset(this, m_nOffsetY, y);
}
void CBkDivV::SetScrollOffsetX(int x) {
    SetOffset(this, m_nOffsetX, x);
}
int CBkDivV::GetContentHeight() {
    return SumOf(this, [](CBkWnd* c) { return c->ExplicitHeight(); });
}
int CBkDivV::GetContentWidth() {
    return SumOf(this, [](CBkWnd* c) { return c->ExplicitWidth(); });
}

// ---- flow ----

HRESULT CBkDivZ::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkPanel::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "scrollbg")
        m_nScrollBg = StrToIntA(value.c_str());
    else if (name == "items_offset_h")
        m_nItemsOffsetH = BkLayoutNumber("items_offset_h", value);
    else if (name == "items_offset_v")
        m_nItemsOffsetV = BkLayoutNumber("items_offset_v", value);
    else
        return E_FAIL;
    return 1;
}

LRESULT CBkDivZ::OnWindowPosChanged(const WINDOWPOS* wp) {
    return PlacedThenLaidOut(this, wp);
}

void CBkDivZ::RepositionChildren() {
    const RECT rc = m_rcWindow;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    int64_t x = m_nItemsOffsetH;
    // x and y are relative to the container's corner; the scroll offset is taken off y alone.
    int64_t y = static_cast<int64_t>(m_nItemsOffsetV) - m_nOffsetY;
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkWnd* child = GetChildAt(i);
        if (y >= height) {
            child->SetVisible(FALSE, TRUE);
            continue;
        }
        const int w = child->ExplicitWidth(), h = child->ExplicitHeight();
        const int64_t bottom = y + h;
        if (bottom <= 0) {
            child->SetVisible(FALSE, TRUE);
        } else {
            child->SetVisible(TRUE, TRUE);
            BkPlaceElement(child, Saturate(rc.left + x), Saturate(rc.top + y), Saturate(width - x),
                           Saturate(height - y));
        }
        x += w;
        // The child was first placed on the current row and is placed again if it does not fit.
        // With width 100 and children of 40 by 20, the third would end at 120, so it moves to the
        // left edge with y 20, and x continues from 40. The step down is the height of the child
        // that wraps.
        if (x > width || x == 0) {
            y = bottom;
            BkPlaceElement(child, rc.left, Saturate(rc.top + y), width, Saturate(height - y));
            // Wrapping changed y, so the visibility set above no longer holds and is worked out
            // again.
            child->SetVisible(y + h > 0 && y < height, TRUE);
            x = w;
        }
    }
}

void CBkDivZ::RepositionChild(CBkWnd* child) {
    const int index = GetChildIndex(child);
    if (index < 0)
        return;
    const RECT rc = m_rcWindow;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    if (index == 0) {
        BkPlaceElement(child, rc.left + m_nItemsOffsetH, rc.top + m_nItemsOffsetV - m_nOffsetY, width,
                       height + m_nOffsetY);
        return;
    }
    CBkWnd* prev = GetChildAt(index - 1);
    if (OwnHidden(prev)) {
        child->SetVisible(FALSE, TRUE);
        return;
    }
    const RECT p = *prev->GetRectPtr();
    const int w = child->ExplicitWidth(), h = child->ExplicitHeight();
    // The row is judged from the previous child's right edge: if that is 80 and the container ends
    // at 100, a child 40 wide does not fit and starts a new row.
    if (p.right + w <= rc.right) {
        BkPlaceElement(child, p.right, p.top, rc.right - p.right, rc.bottom - p.bottom);
    } else if (p.bottom + h > rc.bottom) {
        child->SetVisible(FALSE, TRUE);
    } else {
        BkPlaceElement(child, rc.left, p.top + h, width, rc.bottom - p.bottom - h);
    }
}

HRESULT CBkDivZ::RepositionFrom(CBkWnd* child) {
    return RepositionFromChild(this, child);
}

void CBkDivZ::SetScrollOffsetY(int y) {
    SetOffset(this, m_nOffsetY, y);
}

// Follows the same wrapping rule as RepositionChildren: for width 100 and three children of 40 by
// 20, the row sum reaches 120 at the third, giving a total of 40. The first child's height opens
// the first row.
int CBkDivZ::GetContentHeight() {
    const int width = m_rcWindow.right - m_rcWindow.left;
    int64_t total = 0, row = 0;
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkWnd* child = GetChildAt(i);
        const int w = child->ExplicitWidth(), h = child->ExplicitHeight();
        if (i == 0)
            total += h;
        row += w;
        if (row > width) {
            total += h;
            row = w;
        }
    }
    return Saturate(total);
}

void CBkDivZ::DrawBackground(HDC* dc) {
    RECT box = m_rcWindow;
    OffsetRect(&box, m_nItemsOffsetH, m_nItemsOffsetV);
    if (m_nScrollBg) {
        // With scrollbg the background travels with the items: for a window from 0 to 100, content
        // 250 high and a scroll of 30, the box runs from -30 to 220.
        box.top -= m_nOffsetY;
        const int content = GetContentHeight();
        if (content > m_rcWindow.bottom - m_rcWindow.top)
            box.bottom = box.top + content;
    }
    // A skin name takes precedence over the colour, even if no skin is found under it; nothing is
    // drawn then.
    if (!m_style.m_strSkinName.empty()) {
        if (CBkSkinBase* skin = BkSkinPool::GetSkin(m_style.m_strSkinName))
            skin->Draw(*dc, box.left, box.top, box.right, box.bottom, m_dwState);
        return;
    }
    const COLORREF color = BackgroundColor();
    if (color == CLR_INVALID)
        return;
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(*dc, &box, brush);
    DeleteObject(brush);
}
