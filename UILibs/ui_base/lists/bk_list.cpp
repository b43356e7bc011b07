/*
 * Joins a header, a body of rows and two scroll bars into one list element and keeps them in step.
 * CreateChildren builds the parts with the list as their receiver, so user actions come back
 * through OnNotify, which passes chosen codes on to the application and then moves the bars, rows
 * or columns. Row operations are handed to the body, which owns rows and selection; those that
 * change the content height are followed by UpdateScrollBars. The part pointers are null before
 * building and after OnDestroy, so methods test them before use.
 */
#include "UILibs/ui_base/lists/bk_list.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "UILibs/ui_base/lists/bk_list_body.h"
#include "UILibs/ui_base/lists/bk_list_head.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"

namespace {

// Codes that OnNotify takes from the parts. The two scroll codes carry the new position in data1;
// kColumnDragged packs a column and its width into it.
constexpr UINT kVScrolled = 0x10000105, kHScrolled = 0x10000106, kSortClick = 0x10000101,
               kColumnDragged = 0x10000109;

int Height(const RECT& r) {
    return r.bottom - r.top;
}

int Width(const RECT& r) {
    return r.right - r.left;
}

bool Shown(const CBkScroll* bar) {
    return bar->IsValid();
}

// Distance from the far side of the parent: with a barH of 16, top FarEdge(16) and bottom
// FarEdge(0) give a strip 16 high along the bottom edge.
BkPositionItem FarEdge(int value) {
    return BkPositionItem{0, 1, value};
}

}  // namespace

CBkWnd* CBkList::NewByTag(const char* tag) {
    return BkNewIfTag<CBkList>(tag, "list");
}

// ---- Building ----

CBkListBody* CBkList::MakeBody(const char* tag) {
    return std::strcmp(tag, "list_body") == 0 ? new CBkListBody : nullptr;
}

// Receiver and wiring are set before the part loads, so that anything it reports or looks up while
// loading finds them in place; it joins the child list last.
void CBkList::AddPart(CBkWnd* part, TiXmlElement* node) {
    part->SetNotify(this);
    WireChild(part);
    if (node)
        part->Load(node);
    else
        part->CreateInContainer(m_hWndContainer);
    AppendChild(part);
}

CBkScroll* CBkList::MakeBar(bool horizontal) {
    return CBkScroll::AddTo(this, this, horizontal, horizontal ? m_style.m_strScrollH : m_style.m_strScrollV);
}

// Can run again on a built list: the old parts are destroyed and the pointers cleared before new
// ones are made. Nodes that are neither a header nor a body accepted by MakeBody are skipped, and
// the bars are made even when the layout names no parts.
BOOL CBkList::CreateChildren(TiXmlElement* first) {
    DestroyChildren();
    m_pHeader = nullptr;
    m_pBody = nullptr;
    m_pHScroll = m_pVScroll = nullptr;
    for (TiXmlElement* node = first; node; node = node->NextSiblingElement()) {
        if (std::strcmp(node->Value(), "list_head") == 0) {
            m_pHeader = new CBkListHead;
            AddPart(m_pHeader, node);
        } else if (CBkListBody* body = MakeBody(node->Value())) {
            m_pBody = body;
            AddPart(m_pBody, node);
        }
    }
    m_pVScroll = MakeBar(false);
    m_pHScroll = MakeBar(true);
    return 1;
}

BOOL CBkList::OnDestroy() {
    const BOOL result = CBkDiv::OnDestroy();
    // The parts are deleted after this message; the list must not reach them any more.
    m_pHeader = nullptr;
    m_pBody = nullptr;
    m_pHScroll = m_pVScroll = nullptr;
    return result;
}

// The focus child is kept as a handle and looked up at each use, so a child destroyed in the
// meantime is not reached through a stale pointer.
CBkWnd* CBkList::FocusChild() const {
    return BkWndRegistry::GetWindow(m_dwFocusChild);
}

// Remembers which child asked, then passes the list itself upwards, so the ancestors see the list
// as the focused element and OnKeyDown can hand keys down to the child.
CBkWnd* CBkList::SetFocusItem(CBkWnd* item) {
    m_bFocused = TRUE;
    m_dwFocusChild = item ? item->GetHandle() : 0;
    CBkWnd* parent = GetParentWnd();
    return parent ? parent->SetFocusItem(this) : this;
}

// ---- Bars and scrolling ----

LRESULT CBkList::OnWindowPosChanged(const WINDOWPOS* wp) {
    // The base class goes first because UpdateScrollBars measures the rectangles of body and
    // header.
    CBkDiv::OnWindowPosChanged(wp);
    UpdateScrollBars();
    return 0;
}

// Compares content with view in both directions, then sizes and places the bars. Body rows 500
// high in a view of 300 need the vertical bar. The horizontal sizes come from the header, so
// without one both widths are 0 and no horizontal bar is needed.
void CBkList::UpdateScrollBars() {
    if (!m_pVScroll || !m_pHScroll || !m_pBody)
        return;
    CBkScroll* v = m_pVScroll;
    CBkScroll* h = m_pHScroll;
    const int viewH = Height(*m_pBody->GetRectPtr());
    const int contentH = m_pBody->RowsHeight();
    const int viewW = m_pHeader ? Width(*m_pHeader->GetRectPtr()) : 0;
    const int contentW = m_pHeader ? m_pHeader->GetContentWidth() : 0;
    const bool needV = contentH > viewH, needH = contentW > viewW;
    // Taken before any bar is touched, since placing one alters what Shown returns. When neither
    // bar's need differs from its state, the bars get new metrics and a repaint but no new layout.
    const bool changed = needV != Shown(v) || needH != Shown(h);
    const int barW = v->m_nArrowLenV, barH = h->m_nArrowLenH;
    // A bar that is shown but no longer needed must also pass through here, or it would keep its
    // old sizes and place.
    if (needV || Shown(v)) {
        BkSetScrollMetrics(v, contentH, viewH);
        if (changed)
            BkPlaceVScroll(m_pBody, v, h, needV);
        else
            v->InvalidateRect();
    }
    if (needH || Shown(h)) {
        BkSetScrollMetrics(h, contentW, viewW);
        if (!changed) {
            h->InvalidateRect();
            return;
        }
        // One description serves two elements: first the body, whose bottom edge is raised by the
        // bar's thickness, then the horizontal bar, which keeps the body's left edge and gets its
        // own top and bottom.
        BkPositionDesc desc;
        m_pBody->GetPositionDesc(&desc);
        desc.nCount = 4;
        desc.item[BkPositionDesc::Bottom] = FarEdge(needH ? barH : 0);
        m_pBody->SetPositionDesc(&desc, FALSE);
        desc.item[BkPositionDesc::Top] = FarEdge(barH);
        desc.item[BkPositionDesc::Bottom] = FarEdge(0);
        // The vertical bar may have been placed just above, so its state is read again; when it is
        // shown, the horizontal bar ends short of it and the corner stays free.
        if (Shown(v))
            desc.item[BkPositionDesc::Right] = FarEdge(barW);
        h->SetPositionDesc(&desc, FALSE);
        h->SetVisible(TRUE, TRUE);
    }
    if (changed) {
        RepositionChildren();
        InvalidateRect();
    }
}

void CBkList::ScrollRowToTop(int row) {
    CBkScroll* bar = m_pVScroll;
    if (!bar || !m_pBody || !bar->IsVisible() || row < 0)
        return;
    bar->ScrollTo(m_pBody->RowTop(row));
}

// Leaves the view alone when the row already reports itself visible. Otherwise the row's top
// becomes the bar position, so the row lands at the top of the view, not at the nearest edge.
void CBkList::EnsureRowVisible(int row) {
    CBkScroll* bar = m_pVScroll;
    if (!bar || !m_pBody || !bar->IsVisible() || row < 0)
        return;
    CBkWnd* r = GetRowWnd(row);
    if (r && r->IsVisibleEx(FALSE))
        return;
    bar->Scroll(SB_THUMBPOSITION, m_pBody->RowTop(row));
}

// Header and rows must get the same offset, or the cells would no longer line up with their column
// titles.
void CBkList::ScrollColumns(int offset) {
    if (m_pHeader)
        m_pHeader->SetScrollOffsetX(offset);
    for (int i = 0; m_pBody && i < m_pBody->GetChildCount(); ++i)
        if (CBkDivH* row = dynamic_cast<CBkDivH*>(m_pBody->GetChildAt(i)))
            row->SetScrollOffsetX(offset);
}

// kScrollToRow and kColumnDragged fall to the default: they are instructions to the list, and
// OnNotify carries them out itself.
bool CBkList::Relays(UINT code) const {
    switch (code) {
        case CBkListBody::kPress:
        case CBkListBody::kClick:
        case CBkListBody::kRightClick:
        case kSortClick:
        case CBkListBody::kSelChanged:
        case CBkListBody::kWheel:
        case CBkListBody::kCellEnter:
        case CBkListBody::kCellLeave:
        case CBkListBody::kRowsPainted:
            return true;
        default:
            return false;
    }
}

BOOL CBkList::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return FALSE;
    IBkWnd* from = event->sender;
    // The test of from matters: a null sender would otherwise equal a part pointer that is null.
    const bool fromPart =
        from && (from == static_cast<IBkWnd*>(m_pBody) || from == static_cast<IBkWnd*>(m_pHeader));
    if (fromPart && Relays(event->code)) {
        // A copy is sent, so the caller's event keeps its sender. The receiver runs here and may
        // destroy the parts, which is why the branches below test the part pointers again.
        BkNotifyEvent relay = *event;
        relay.sender = this;
        NotifyEvent(&relay);
    }
    if (m_pVScroll && from == static_cast<IBkWnd*>(m_pVScroll) && event->code == kVScrolled) {
        if (m_pBody)
            m_pBody->SetScrollOffsetY(static_cast<int>(event->data1));
    } else if (m_pHScroll && from == static_cast<IBkWnd*>(m_pHScroll) && event->code == kHScrolled) {
        ScrollColumns(static_cast<int>(event->data1));
    } else if (m_pBody && from == static_cast<IBkWnd*>(m_pBody)) {
        if (event->code == CBkListBody::kWheel && m_pVScroll) {
            // The furthest position is range minus page: with 1000 and 300 it is 700, so an offset
            // of 900 becomes 700. The max with 0 keeps the upper bound from falling below the
            // lower one, which std::clamp requires.
            const int most = std::max(0, m_pVScroll->m_nRange - m_pVScroll->m_nPage);
            m_pVScroll->m_nPos = static_cast<int>(std::clamp<LONG_PTR>(event->data1, 0, most));
            m_pVScroll->UpdateLayout();
        } else if (event->code == CBkListBody::kScrollToRow) {
            ScrollRowToTop(static_cast<int>(event->data1));
        }
    } else if (m_pHeader && from == static_cast<IBkWnd*>(m_pHeader) && event->code == kColumnDragged) {
        // The low 16 bits are the column and the next 16 the width: 0x00780002 sets column 2 to
        // 120.
        SetColumnWidth(static_cast<int>(event->data1 & 0xFFFF),
                       static_cast<int>((event->data1 >> 16) & 0xFFFF));
    }
    return TRUE;
}

// ---- Input ----

LRESULT CBkList::OnMouseWheel(UINT keys, short delta, int x, int y) {
    // The body does the scrolling; its kWheel notification then brings the vertical bar along in
    // OnNotify.
    if (m_pBody)
        m_pBody->OnMouseWheel(keys, delta, x, y);
    return 0;
}

LRESULT CBkList::OnLButtonDblClk(UINT flags, int x, int y) {
    CBkDiv::OnLButtonDblClk(flags, x, y);
    if (m_pBody && m_pBody->HitTest(x, y))
        Notify(kDoubleClick, x, y, GetSelectedItem(), 0);
    return 0;
}

// The focused child sees the key first, but its result is ignored and the list still acts on the
// key. The container check keeps keys from a child that now lives in another host window.
LRESULT CBkList::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    CBkWnd* child = FocusChild();
    if (child && child != this && child->GetContainer() == m_hWndContainer)
        child->OnKeyDown(vk, repeat, flags);
    if (vk == VK_UP || vk == VK_DOWN) {
        if (!m_pBody)
            return 0;
        // This refers to the body's live selection, so target and anchor are worked out before the
        // selection is changed below.
        const BkRowSelection& sel = m_pBody->Selection();
        int target = -1, anchor = -1;
        if (!sel.Empty()) {
            anchor = sel.First();
            const int low = sel.Min(), high = sel.Max();
            // The first selected row is the anchor and the far end of the selection moves. With 5,
            // 6, 7 selected from 5, Down aims at 8 and Up at 6; with 5, 4, 3 selected from 5, Down
            // aims at 4 and Up at 2.
            if (vk == VK_DOWN)
                target = anchor > low ? low + 1 : high + 1;
            else
                target = high <= anchor ? low - 1 : high - 1;
        }
        const int count = GetItemCount();
        if (target >= count)
            target = count - 1;
        // Reached with no selection, with no rows, or on Up from row 0; the selection stays as it
        // is.
        if (target < 0)
            return 0;
        if (GetKeyState(VK_SHIFT) < 0 && m_pBody->GetMultSelect()) {
            const std::vector<int> rows = BkAnchorRange(anchor, target);
            SetSelectedItems(&rows);
        } else {
            ClearSelection();
            SelectItem(target, TRUE);
            Notify(CBkListBody::kSelChanged, 0, 0, target, 0);
        }
        BringRowIntoView(target);
        return 0;
    }
    if ((vk == 'A' || vk == 'a') && GetKeyState(VK_CONTROL) < 0) {
        SelectAll();
        return 0;
    }
    if (vk == VK_RETURN || vk == VK_DELETE || vk == VK_F2) {
        Notify(kKey, 0, 0, vk, 0);
        return 1;
    }
    return 0;
}

// ---- Drops ----

HRESULT CBkList::OnDragEnter(IDataObject*, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (GetDrag() && m_pBody && m_pBody->HitTest(x, y))
        *effect = DROPEFFECT_MOVE;
    return S_OK;
}

// Off the body it answers S_FALSE and leaves the effect alone. Over it the effect starts as a
// move, and the receiver may replace it through the drag record, whose value is copied back before
// AfterDragOver sees it.
HRESULT CBkList::OnDragOver(int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (!GetDrag() || !m_pBody || !m_pBody->HitTest(x, y))
        return S_FALSE;
    *effect = DROPEFFECT_MOVE;
    if (m_pNotify && m_pDropTarget) {
        BkDragInfo* info = m_pDropTarget->GetDragInfo();
        info->nIndex2 = HitTestRow(x, y);
        info->dwEffect = *effect;
        Notify(info->dwFlag == 0 ? kDragOutside : kDragInside, x, y, reinterpret_cast<LONG_PTR>(info), 0);
        *effect = info->dwEffect;
    }
    AfterDragOver(x, y, effect);
    return S_OK;
}

HRESULT CBkList::OnDrop(IDataObject*, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (!HitTest(x, y))
        return S_FALSE;
    if (!m_pNotify || !m_pDropTarget || !m_pBody)
        return S_OK;
    BkDragInfo* info = m_pDropTarget->GetDragInfo();
    if (info->dwFlag == 0) {
        // Plays a right press at the drop point before the receiver is told. The release is called
        // by class name, so CBkDivV's handler runs and not an override in the body.
        m_pBody->OnRButtonDown(0, x, y);
        m_pBody->CBkDivV::OnRButtonUp(0, x, y, FALSE);
        Notify(kDropOutside, x, y, reinterpret_cast<LONG_PTR>(info), 0);
        return S_OK;
    }
    const int before = GetSelectedItem();
    info->nIndex2 = HitTestRow(x, y);
    Notify(kDropInside, x, y, reinterpret_cast<LONG_PTR>(info), 0);
    // The receiver may have moved the rows; the body is no longer under a pressed pointer.
    if (m_pBody)
        m_pBody->OnMouseLeave();
    // Restores the selection by index, not by row: if the receiver moved rows, whatever now stands
    // at that index is selected. When nothing was selected before, there is nothing to select
    // again.
    if (!IsItemSelected(before)) {
        ClearSelection();
        if (before >= 0)
            SelectItem(before, TRUE);
    }
    return S_OK;
}

HRESULT CBkList::OnDragLeave() {
    if (m_pBody)
        m_pBody->OnMouseLeave();
    return S_OK;
}

// ---- IBkList ----

int CBkList::AddItem(int tmpl) {
    if (!m_pBody)
        return -1;
    const int row = m_pBody->AppendRow(tmpl);
    UpdateScrollBars();
    return row;
}

int CBkList::InsertItem(int row, int tmpl) {
    if (!m_pBody)
        return -1;
    const int result = m_pBody->InsertRow(row, tmpl);
    UpdateScrollBars();
    return result;
}

void CBkList::AddItems(int tmpl, int count) {
    if (!m_pBody || count <= 0)
        return;
    m_pBody->AppendRows(tmpl, count);
    UpdateScrollBars();
}

// The cell, user data and rectangle methods reach their row through this virtual method, so an
// override changes them too; FindItem asks the body directly.
CBkListRow* CBkList::GetRowWnd(int row) {
    return m_pBody ? m_pBody->GetRow(row) : nullptr;
}

BOOL CBkList::SetItemText(int row, int col, int item, LPCWSTR text) {
    IBkWnd* sub = GetSubItem(row, col, item);
    if (!sub)
        return FALSE;
    sub->SetText(text);
    return TRUE;
}

LPCWSTR CBkList::GetItemText(int row, int col, int item) {
    IBkWnd* sub = GetSubItem(row, col, item);
    return sub ? sub->GetText() : nullptr;
}

IBkWnd* CBkList::GetSubItem(int row, int col, int item) {
    CBkListRow* r = GetRowWnd(row);
    return r ? r->GetSubItem(col, item) : nullptr;
}

BOOL CBkList::SetItemData(int row, DWORD_PTR data) {
    CBkListRow* r = GetRowWnd(row);
    if (!r)
        return FALSE;
    r->SetUserData(data);
    return TRUE;
}

DWORD_PTR CBkList::GetItemData(int row) {
    CBkListRow* r = GetRowWnd(row);
    return r ? r->GetUserData() : 0;
}

void CBkList::ClearSelection() {
    if (m_pBody)
        m_pBody->ClearSelection();
}

BOOL CBkList::SelectItem(int row, BOOL select) {
    return m_pBody ? m_pBody->SelectRow(row, select) : FALSE;
}

BOOL CBkList::IsItemSelected(int row) {
    return m_pBody && m_pBody->Selection().Contains(row);
}

int CBkList::GetSelectedItem() {
    return m_pBody ? m_pBody->Selection().Last() : -1;
}

BOOL CBkList::SetSelectedItems(const std::vector<int>* rows) {
    if (!m_pBody)
        return FALSE;
    // A null list counts as an empty one and so clears the selection.
    return m_pBody->SetSelection(rows ? *rows : std::vector<int>{});
}

BOOL CBkList::GetSelectedItems(std::vector<int>* rows) {
    const std::vector<int> none;
    // Without a body the empty local list stands in, giving an empty result and TRUE; rows may be
    // null when just the answer is wanted.
    const std::vector<int>& sel = m_pBody ? m_pBody->Selection().Order() : none;
    if (rows)
        *rows = sel;
    return sel.empty();
}

void CBkList::SelectAll() {
    if (m_pBody)
        m_pBody->SelectAll();
}

BOOL CBkList::DeleteItem(int row) {
    if (!m_pBody || !m_pBody->DeleteRow(row))
        return FALSE;
    UpdateScrollBars();
    return TRUE;
}

BOOL CBkList::DeleteAllItems() {
    if (!m_pBody)
        return FALSE;
    const BOOL had = m_pBody->DeleteAllRows();
    if (had && m_pVScroll) {
        // The old position belongs to rows that are gone, so it returns to 0 before the bars are
        // measured again.
        m_pVScroll->m_nPos = 0;
        UpdateScrollBars();
    }
    return had;
}

int CBkList::GetItemCount() {
    return m_pBody ? m_pBody->GetRowCount() : 0;
}

int CBkList::GetSelectedCount() {
    return m_pBody ? m_pBody->Selection().Size() : 0;
}

BOOL CBkList::MoveItem(int from, int to) {
    return m_pBody ? m_pBody->MoveRow(from, to) : FALSE;
}

BOOL CBkList::MoveItemAndSelect(int from, int to) {
    return m_pBody ? m_pBody->MoveRowAndSelect(from, to) : FALSE;
}

int CBkList::GetContentHeight() {
    // Added in 64 bits and capped: a header of 30 and rows of 2147483640 would overflow an int,
    // and give INT32_MAX instead.
    const int64_t header = m_pHeader ? Height(*m_pHeader->GetRectPtr()) : 0;
    const int64_t rows = m_pBody ? m_pBody->RowsHeight() : 0;
    return static_cast<int>(std::min<int64_t>(header + rows, INT32_MAX));
}

int CBkList::GetColumnCount() {
    return m_pHeader ? m_pHeader->GetChildCount() : 0;
}

IBkWnd* CBkList::GetColumn(int col, int item) {
    CBkWnd* column = m_pHeader ? m_pHeader->GetChildAt(col) : nullptr;
    return column ? column->GetChildAt(item) : nullptr;
}

BOOL CBkList::SetItemBold(int row, BOOL bold) {
    return m_pBody ? m_pBody->SetRowBold(row, bold) : FALSE;
}

// Header and body take the width together to stay aligned. The bars come last because the header's
// content width, which decides on the horizontal bar, has just changed. Also runs for a column
// dragged in the header.
int CBkList::SetColumnWidth(int col, int width) {
    if (m_pHeader)
        m_pHeader->SetColumnWidth(col, width);
    if (m_pBody)
        m_pBody->SetColumnWidth(col, width);
    RepositionChildren();
    InvalidateRect();
    UpdateScrollBars();
    return 0;
}

void CBkList::SortItems(IBkListCompare* compare) {
    if (m_pBody)
        m_pBody->SortRows(compare);
}

RECT* CBkList::GetItemRect(RECT* out, int row) {
    if (!out)
        return out;
    CBkListRow* r = GetRowWnd(row);
    *out = r ? *r->GetRectPtr() : RECT{};
    return out;
}

int CBkList::HitTestRow(int x, int y) {
    return m_pBody ? m_pBody->HitTestRow(x, y) : -1;
}

int CBkList::FindItem(int mode, LONG_PTR key) {
    if (!m_pBody || (mode != 0 && mode != 1))
        return -1;
    for (int i = 0; i < m_pBody->GetChildCount(); ++i) {
        CBkListRow* row = m_pBody->GetRow(i);
        // The search ends at the first child for which the body gives no row.
        if (!row)
            return -1;
        if (mode == 1 && row->GetUserData() == static_cast<DWORD_PTR>(key))
            return i;
        if (mode == 0) {
            CBkWnd* sub = row->GetSubItem(0, 0);
            LPCWSTR text = sub ? sub->GetText() : nullptr;
            // Both pointers are tested first, as a string view must not be built from or compared
            // with null. The match is exact, including letter case.
            if (text && key && std::u16string_view(text) == reinterpret_cast<LPCWSTR>(key))
                return i;
        }
    }
    return -1;
}
