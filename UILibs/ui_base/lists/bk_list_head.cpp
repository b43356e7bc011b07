/*
 * Runs a list's header row: it builds the columns, lets their edges be dragged and keeps the sort
 * state. Pointer moves look for a nearby edge, a press there starts a resize, and further moves
 * only announce the wanted width; the column itself changes when SetColumnWidth is called. Any
 * other release on an item inside a column makes that item the sorted one. Its state lives in the
 * item's user data, its identity in a stored handle, and the arrow's rectangle is recomputed
 * whenever the layout or the sorted item changes.
 */
#include "UILibs/ui_base/lists/bk_list_head.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "platform/base/wide_string.h"

namespace {

constexpr UINT kSortClick = 0x10000101, kColumnDragged = 0x10000109;
constexpr int kEdge = 5;

// The single near-edge item that gives a column its width, null for any other description.
BkPositionItem* WidthItem(BkPositionDesc& desc) {
    return desc.nCount == 1 && !desc.item[0].bMinus && !desc.item[0].bCenter ? &desc.item[0] : nullptr;
}

}  // namespace

// ---- Column ----

CBkWnd* CBkListCol::NewByTag(const char* tag) {
    return BkNewIfTag<CBkListCol>(tag, "list_col");
}

HRESULT CBkListCol::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    // Anything but E_FAIL means the base class has dealt with the attribute; only names it does
    // not know are tried here.
    if (hr != E_FAIL)
        return hr;
    if (name != "min_width")
        return E_FAIL;
    m_nMinWidth = BkLayoutNumber("min_width", value);
    return 1;
}

// ---- Header ----

CBkListHead::CBkListHead() : m_hCursor(LoadCursorW(nullptr, IDC_ARROW)) {}

CBkWnd* CBkListHead::NewByTag(const char* tag) {
    return BkNewIfTag<CBkListHead>(tag, "list_head");
}

HRESULT CBkListHead::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDivH::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "sort_arrow")
        m_pArrowSkin = BkSkinPool::GetSkin(value);
    else if (name == "allow-drag")
        m_nAllowDrag = StrToIntA(value.c_str());
    else
        return E_FAIL;
    return 1;
}

BOOL CBkListHead::CreateChildren(TiXmlElement* first) {
    DestroyChildren();
    for (TiXmlElement* node = first; node; node = node->NextSiblingElement()) {
        // Elements other than "list_col" are skipped, so child positions count columns only and
        // serve as column numbers.
        if (std::strcmp(node->Value(), "list_col") != 0)
            continue;
        CBkWnd* column = new CBkListCol;
        WireChild(column);
        column->Load(node);
        AppendChild(column);
    }
    return 1;
}

// The item is looked up by handle on each use rather than kept as a pointer, so callers must
// handle null, as when nothing has been sorted yet.
CBkWnd* CBkListHead::GetSortedItem() const {
    return BkWndRegistry::GetWindow(m_dwSortedItem);
}

// Gives -1 both for a missing column and for one whose position is not a single plain width.
int CBkListHead::GetColumnWidth(int column) {
    CBkWnd* col = GetChildAt(column);
    if (!col)
        return -1;
    BkPositionDesc desc;
    col->GetPositionDesc(&desc);
    const BkPositionItem* item = WidthItem(desc);
    return item ? item->value : -1;
}

// Leaves a column alone unless its position is a single plain width. The column's minimum is not
// applied here, only while dragging.
void CBkListHead::SetColumnWidth(int column, int width) {
    width = std::clamp(width, 0, kBkMaxCoord);
    CBkWnd* col = GetChildAt(column);
    if (!dynamic_cast<CBkDiv*>(col))
        return;
    BkPositionDesc desc;
    col->GetPositionDesc(&desc);
    BkPositionItem* item = WidthItem(desc);
    if (!item)
        return;
    item->value = width;
    col->SetPositionDesc(&desc, FALSE);
    // A new width shifts the columns after it, so the whole row is laid out again, and the sort
    // arrow with it.
    RepositionChildren();
}

void CBkListHead::RepositionChildren() {
    CBkDivH::RepositionChildren();
    // Must follow the column layout, because the arrow is placed from the sorted item's new
    // rectangle.
    UpdateSortArrowRect();
}

void CBkListHead::UpdateSortArrowRect() {
    CBkWnd* item = GetSortedItem();
    if (!item || !m_pArrowSkin)
        return;
    const RECT r = *item->GetRectPtr();
    const SIZE size = m_pArrowSkin->GetSkinSize();
    // The arrow stays 4 pixels from the item's right edge and is centred vertically. For an item
    // 100 wide and 30 high with a 10 by 6 arrow, it covers 86 to 96 and 12 to 18. An item of 14 or
    // less gets an empty rectangle, which Paint skips.
    if (r.right - r.left > size.cx + 4) {
        m_rcArrow.right = r.right - 4;
        m_rcArrow.left = m_rcArrow.right - size.cx;
        m_rcArrow.top = (r.top + r.bottom - size.cy) / 2;
        m_rcArrow.bottom = m_rcArrow.top + size.cy;
    } else {
        m_rcArrow = RECT{};
    }
}

int CBkListHead::Paint(HDC* dc) {
    if (!CBkDivH::Paint(dc))
        return 0;
    CBkWnd* item = GetSortedItem();
    if (item && m_pArrowSkin && !IsRectEmpty(&m_rcArrow))
        m_pArrowSkin->Draw(*dc, m_rcArrow.left, m_rcArrow.top, m_rcArrow.right, m_rcArrow.bottom,
                           static_cast<DWORD>(item->GetUserData()));
    return 1;
}

// ---- Mouse ----

void CBkListHead::ChangeCursor(LPCWSTR id) {
    m_hCursor = LoadCursorW(nullptr, id);
    ::SetCursor(m_hCursor);
}

void CBkListHead::SetCursor() {
    ::SetCursor(m_hCursor);
}

// Finds the column whose right edge is near x and records it for OnLButtonDown. With columns at 0
// to 100 and 100 to 180, x 96 to 104 picks column 0: from its own side up to 99, from its
// neighbour's after that.
void CBkListHead::EdgeTest(int x, int y) {
    const BOOL wasOnEdge = m_bOnEdge;
    m_bOnEdge = FALSE;
    POINT pt{x, y};
    if (CBkWnd* column = FindChildByPoint(&pt, TRUE)) {
        const int i = GetChildIndex(column);
        const RECT r = *column->GetRectPtr();
        if (x < r.left + kEdge && i >= 1) {
            m_nResizeCol = i - 1;
            m_bOnEdge = TRUE;
        } else if (x > r.right - kEdge) {
            m_nResizeCol = i;
            m_bOnEdge = TRUE;
        }
    } else if (GetChildCount() > 0) {
        const int last = GetChildCount() - 1;
        // The last column can also be grabbed from just outside: with its right edge at 180, x up
        // to 184 counts.
        if (x < GetChildAt(last)->GetRectPtr()->right + kEdge) {
            m_nResizeCol = last;
            m_bOnEdge = TRUE;
        }
    }
    // The cursor is changed only when the edge state flips, not on every move.
    if (m_bOnEdge != wasOnEdge)
        ChangeCursor(m_bOnEdge ? IDC_SIZEWE : IDC_ARROW);
}

void CBkListHead::EndResize() {
    m_bResizing = FALSE;
    ChangeCursor(IDC_ARROW);
}

LRESULT CBkListHead::OnMouseMove(UINT flags, int x, int y) {
    if (!m_nAllowDrag)
        return CBkDivH::OnMouseMove(flags, x, y);
    // A release outside every element may never reach the header: a move without the button ends
    // the drag instead of resizing on.
    if (m_bResizing && !(flags & MK_LBUTTON))
        EndResize();
    if (x != m_nLastX) {
        m_nLastX = x;
        m_nLastY = y;
        if (m_bResizing) {
            // Measured from the press, not from the previous move, so rounding up to the minimum
            // does not add up. Starting 100 wide at x 200, x 230 gives 130, and x 50 gives -50,
            // which becomes the minimum.
            int width = m_nStartWidth + (x - m_nPressX);
            if (width <= m_nMinWidth)
                width = m_nMinWidth;
            // The cap keeps the width within 16 bits for the packed value: column 2 at width 130
            // is sent as 0x820002.
            width = std::clamp(width, 0, 0xFFFF);
            Notify(kColumnDragged, x, y, (m_nResizeCol & 0xFFFF) | (static_cast<LONG_PTR>(width) << 16));
        } else {
            EdgeTest(x, y);
        }
    }
    // Near an edge the base class sees a point 5 pixels to the left, so just right of a border it
    // still finds the column being resized.
    return CBkDivH::OnMouseMove(flags, m_bResizing || m_bOnEdge ? x - kEdge : x, y);
}

LRESULT CBkListHead::OnLButtonDown(UINT flags, int x, int y) {
    // Relies on the edge found by the last OnMouseMove; the press does not test again.
    if (!m_bOnEdge || !m_nAllowDrag)
        return CBkDivH::OnLButtonDown(flags, x, y);
    CBkWnd* column = GetChildAt(m_nResizeCol);
    if (!column)
        return CBkDivH::OnLButtonDown(flags, x, y);
    m_nPressX = x;
    m_nPressY = y;
    m_bResizing = TRUE;
    m_nStartWidth = column->GetRectPtr()->right - column->GetRectPtr()->left;
    CBkListCol* col = dynamic_cast<CBkListCol*>(column);
    m_nMinWidth = col ? col->GetMinWidth() : 0;
    // 0: the list makes the header the capture holder, so moves outside it still resize.
    return 0;
}

LRESULT CBkListHead::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    // A release that ends a resize returns before the sorting below, so dragging an edge never
    // changes the sort.
    if (m_bResizing) {
        EndResize();
        return 0;
    }
    const LRESULT result = CBkDivH::OnLButtonUp(flags, x, y, bClick);
    POINT pt{x, y};
    CBkWnd* column = FindChildByPoint(&pt, TRUE);
    CBkWnd* item = column ? column->FindChildByPoint(&pt, TRUE) : nullptr;
    if (!item)
        return result;
    const int columnIndex = GetChildIndex(column);
    const int itemIndex = column->GetChildIndex(item);
    CBkWnd* sorted = GetSortedItem();
    if (sorted && sorted != item) {
        // Clearing the previous item means a new sort on it starts again at state 1.
        sorted->SetUserData(0);
        sorted->InvalidateRect();
    }
    // The state goes from 0 to 1, then alternates: 1 gives 2 and 2 gives 1.
    const DWORD state = static_cast<DWORD>((item->GetUserData() & 1) + 1);
    m_dwSortedItem = item->GetHandle();
    item->SetUserData(state);
    UpdateSortArrowRect();
    InvalidateRect();
    if (bClick)
        Notify(kSortClick, x, y,
               (columnIndex & 0xFF) | ((itemIndex & 0xFF) << 8) | (static_cast<LONG_PTR>(state) << 16));
    return result;
}
