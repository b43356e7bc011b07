/*
 * Shows a list of many rows through a small pool of row elements that covers just the part in
 * view. The body stores a row count and a selection of row numbers; every row has the same height,
 * so the visible range follows from the scroll offset by division. Paint computes the range,
 * creates missing elements, announces the rows in view and then places and checks the elements.
 * Elements are reused for other rows on scrolling, so row numbers and child indices differ and are
 * converted through Pad. The list class changes the count and selection, then refreshes layout and
 * scroll bars, and reaches item content through the elements in view.
 */
#include "UILibs/ui_base/lists/bk_list_ex.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "UILibs/ui_base/lists/bk_list_head.h"
#include "UILibs/ui_base/controls/bk_scroll.h"

namespace {

// The fixed height lets positions be computed as row times height, without a walk over the rows.
constexpr int kRow = CBkListBodyEx::kRowHeight;

// Narrows 64-bit positions by clamping instead of wrapping, so a far-off row stays far off on the
// correct side.
int Saturate(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- Body: rows in view ----

CBkListBodyEx::CBkListBodyEx() = default;

CBkListBodyEx::~CBkListBodyEx() = default;

// The first "div" child becomes the drop marker and further ones are ignored; other child nodes
// are cloned as row templates. The marker is not added to the children, which is why it is wired
// here by hand and why OnDestroy and Paint handle it separately.
BOOL CBkListBodyEx::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return 0;
    m_templates.clear();
    for (TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (std::strcmp(child->Value(), "div") != 0) {
            m_templates.emplace_back(static_cast<TiXmlElement*>(child->Clone()));
            continue;
        }
        if (m_pDropMarker)
            continue;
        m_pDropMarker = std::make_unique<CBkDiv>();
        m_pDropMarker->SetNotify(this);
        WireChild(m_pDropMarker.get());
        m_pDropMarker->Load(child);
        // The marker starts hidden, and Paint draws it only while it is visible.
        m_pDropMarker->SetVisible(FALSE, FALSE);
        m_pDropMarker->UpdatePosition();
    }
    return 1;
}

BOOL CBkListBodyEx::OnDestroy() {
    if (m_pDropMarker)
        m_pDropMarker->OnDestroy();
    return CBkListBody::OnDestroy();
}

// Derived from the count and not from the children, since most rows may have no element.
int CBkListBodyEx::RowsHeight() {
    return m_nRowCount * kRow;
}

int CBkListBodyEx::RowTop(int row) {
    return Saturate(static_cast<int64_t>(std::max(row, 0)) * kRow);
}

// Keeps the count within 0 to kMaxRows and drops selected rows beyond it. Layout, repaint and
// scroll bars are left to the caller.
void CBkListBodyEx::SetRowCount(int count) {
    m_nRowCount = std::clamp(count, 0, kMaxRows);
    m_selection.TrimTo(m_nRowCount);
}

// Number of unused elements before the first visible row. It keeps row r on an element made from
// template r modulo the template count. With 3 templates and row 7 first, the pad is 1: child 0
// stays hidden and child 1, made from template 1, shows row 7.
int CBkListBodyEx::Pad() const {
    return m_nFirstVisible < 0 || m_templates.empty() ? 0 : m_nFirstVisible % GetTemplateCount();
}

// Sets both ends of the visible range, or -1 for both when nothing can be shown, so a test of
// m_nFirstVisible is enough to detect an empty view.
void CBkListBodyEx::ComputeRange() {
    // Without a template no row can be shown: the view is empty.
    if (m_nRowCount <= 0 || m_templates.empty()) {
        m_nFirstVisible = m_nLastVisible = -1;
        return;
    }
    const int height = m_rcWindow.bottom - m_rcWindow.top;
    m_nFirstVisible = std::max(0, m_nOffsetY) / kRow;
    // Rounds down to the row at the bottom edge. With offset 0 and a height of exactly 10 rows
    // this gives row 10, one just below the edge, unless the list ends earlier.
    m_nLastVisible = Saturate((static_cast<int64_t>(std::max(height, 0)) + std::max(0, m_nOffsetY)) / kRow);
    m_nLastVisible = std::min(m_nLastVisible, m_nRowCount - 1);
    // An offset beyond the last row leaves no row to show.
    if (m_nFirstVisible > m_nLastVisible)
        m_nFirstVisible = m_nLastVisible = -1;
}

void CBkListBodyEx::SendRowsInView(bool both) {
    if (!m_pNotify || m_nFirstVisible < 0 || m_nLastVisible < 0)
        return;
    const LONG_PTR packed =
        (m_nFirstVisible & 0xFFFF) | (static_cast<LONG_PTR>(m_nLastVisible & 0xFFFF) << 16);
    Send(kRowsPainted, m_nFirstVisible, m_nLastVisible, packed);
    if (both)
        Send(kRowsInView, m_nFirstVisible, m_nLastVisible, packed);
}

// Grows the pool to the padding plus the rows in view; it never shrinks it here. The notification
// goes out afterwards, so the receiver finds the new elements in place.
void CBkListBodyEx::UpdateVisibleRows() {
    ComputeRange();
    const int needed = m_nFirstVisible < 0 ? 0 : m_nLastVisible - m_nFirstVisible + 1;
    const int want = Pad() + needed;
    // The attempts are counted because a template that is not a row adds no child. Without that
    // bound, the same template would be tried forever.
    for (int attempts = want - GetChildCount(); attempts > 0 && GetChildCount() < want; --attempts) {
        // The child's index selects the template, which gives the fixed pairing that Pad relies
        // on.
        TiXmlElement* node = m_templates[GetChildCount() % GetTemplateCount()].get();
        CBkWnd* made = CBkListRow::NewByTag(node->Value());
        if (!made)
            continue;
        auto* row = static_cast<CBkListRow*>(made);
        row->SetNotify(this);
        WireChild(row);
        row->Load(node);
        ApplyColumnWidths(row);
        AppendChild(row);
    }
    SendRowsInView(true);
}

// Assigns pool elements to rows and derives position, visibility and check state from the current
// range. Needs an up-to-date range, so ComputeRange has to run first.
void CBkListBodyEx::LayoutRows() {
    const RECT body = m_rcWindow;
    auto hide = [](CBkWnd* element) {
        element->ModifyState(BkWndState_Invisible, 0);
        element->SetToolTipText(u"");
    };
    if (m_nFirstVisible < 0 || m_nLastVisible < 0) {
        for (int k = 0; k < GetChildCount(); ++k)
            hide(GetChildAt(k));
        return;
    }
    const int pad = Pad();
    // Starts one row too high because the loop adds a row height before each use. With a pad of 1,
    // child 0 lands a full row above the first visible row, and child 1 at the top edge less the
    // part scrolled away.
    int64_t y = static_cast<int64_t>(body.top) - std::max(0, m_nOffsetY) % kRow -
                static_cast<int64_t>(pad + 1) * kRow;
    for (int k = 0; k < GetChildCount(); ++k) {
        CBkWnd* element = GetChildAt(k);
        y += kRow;
        const int r = m_nFirstVisible - pad + k;
        if (r < m_nFirstVisible || r > m_nLastVisible) {
            hide(element);
            continue;
        }
        // An element may have shown another row before, so its check state is set or removed each
        // time from the selection, which is the authority here.
        const DWORD checked = m_selection.Contains(r) ? DWORD{BkWndState_Check} : 0u;
        element->ModifyState(checked, BkWndState_Invisible | (checked ? 0u : DWORD{BkWndState_Check}));
        BkPlaceElement(element, body.left, Saturate(y), body.right - body.left, kRow);
        RECT tip = *element->GetRectPtr();
        // The tooltip area is cut to the body, so a row partly scrolled out gives no tooltip
        // outside it.
        tip.top = std::max(tip.top, body.top);
        tip.bottom = std::min(tip.bottom, body.bottom);
        if (element->GetState() & (BkWndState_Check | BkWndState_Extra)) {
            CBkPanel* row = dynamic_cast<CBkPanel*>(element);
            // For a checked row, or one with the extra state, the tooltip area ends one pixel
            // before the third cell, provided that cell is a div.
            if (CBkWnd* third = row ? dynamic_cast<CBkDiv*>(row->GetChildAt(2)) : nullptr)
                tip.right = third->GetRectPtr()->left - 1;
        }
        element->UpdateToolRect(tip);
    }
}

// Replaces the stacked layout of the panel. It creates no elements; missing ones are added at the
// next paint.
void CBkListBodyEx::RepositionChildren() {
    ComputeRange();
    LayoutRows();
}

int CBkListBodyEx::Paint(HDC* dc) {
    UpdateVisibleRows();
    LayoutRows();
    // Skips CBkListBody::Paint on purpose: that would send kRowsPainted again, with child indices
    // in place of row numbers.
    CBkPanel::Paint(dc);
    if (m_pDropMarker && m_pDropMarker->IsVisible())
        m_pDropMarker->Paint(dc);
    return TRUE;
}

// Translates a row number into a child index. With row 7 first and a pad of 1, row 9 is child 3.
// Gives null for rows out of view and for elements the pool does not hold yet.
CBkListRow* CBkListBodyEx::GetRowElement(int row) {
    if (m_nFirstVisible < 0 || row < m_nFirstVisible || row > m_nLastVisible)
        return nullptr;
    return dynamic_cast<CBkListRow*>(GetChildAt(Pad() + (row - m_nFirstVisible)));
}

RECT CBkListBodyEx::RowRect(int row) {
    if (CBkListRow* element = GetRowElement(row))
        return *element->GetRectPtr();
    // A row without an element still gets the rectangle it would have, computed from its number
    // and the offset, possibly far outside the body.
    const int top =
        Saturate(static_cast<int64_t>(m_rcWindow.top) + static_cast<int64_t>(row) * kRow - m_nOffsetY);
    return RECT{m_rcWindow.left, top, m_rcWindow.right, Saturate(static_cast<int64_t>(top) + kRow)};
}

BOOL CBkListBodyEx::IsRowFullyVisible(int row) {
    CBkListRow* element = row >= 0 ? GetRowElement(row) : nullptr;
    if (!element || !element->IsVisible())
        return FALSE;
    const RECT r = RowRect(row);
    return r.top >= m_rcWindow.top && r.bottom <= m_rcWindow.bottom;
}

// The reverse of GetRowElement: the child index becomes a row number by removing the pad and
// adding the first visible row.
int CBkListBodyEx::HitTestRow(int x, int y) {
    if (!HitTest(x, y) || m_templates.empty() || m_nFirstVisible < 0)
        return -1;
    for (int k = 0; k < GetChildCount(); ++k) {
        CBkWnd* element = GetChildAt(k);
        if (element->IsVisible() && element->HitTest(x, y))
            return m_nFirstVisible - Pad() + k;
    }
    return -1;
}

void CBkListBodyEx::SetSpareValue(int value) {
    m_nSpare2 = value;
    InvalidateRect();
}

// ---- Body: selection ----

BOOL CBkListBodyEx::SelectRow(int row, BOOL select) {
    if (row < 0 || row >= m_nRowCount)
        return FALSE;
    if (select)
        m_selection.Add(row);
    else
        m_selection.Remove(row);
    CBkListRow* element = GetRowElement(row);
    if (element)
        element->SetCheck(select);
    return element != nullptr;
}

void CBkListBodyEx::ClearSelection() {
    for (int k = 0; k < GetChildCount(); ++k)
        GetChildAt(k)->ModifyState(0, BkWndState_Check);
    m_selection.Clear();
    InvalidateRect();
}

// Row numbers outside the list are dropped; a drag below the last row can hand over such a number.
// LayoutRows then puts the check marks on the elements in view.
BOOL CBkListBodyEx::SetSelection(const std::vector<int>& rows) {
    ClearSelection();
    for (int row : rows)
        if (row >= 0 && row < m_nRowCount)
            m_selection.Add(row);
    LayoutRows();
    return rows.empty();
}

void CBkListBodyEx::SelectAll() {
    if (!m_nMultSelect)
        return;
    std::vector<int> all(m_nRowCount);
    for (int i = 0; i < m_nRowCount; ++i)
        all[i] = i;
    m_selection.Assign(all);
    Send(kSelChanged, 0, 0, m_nRowCount - 1);
    LayoutRows();
    InvalidateRect();
}

// ---- The virtual list ----

CBkWnd* CBkListEx::NewByTag(const char* tag) {
    return BkNewIfTag<CBkListEx>(tag, "list_ex");
}

CBkListBody* CBkListEx::MakeBody(const char* tag) {
    return std::strcmp(tag, "list_body_ex") == 0 ? new CBkListBodyEx : nullptr;
}

// The cast rests on MakeBody, which creates no other kind of body. A null body stays null.
CBkListBodyEx* CBkListEx::GetBodyEx() const {
    return static_cast<CBkListBodyEx*>(m_pBody);
}

bool CBkListEx::Relays(UINT code) const {
    return code == CBkListBodyEx::kRowsInView || code == CBkListBodyEx::kRowsDropped ||
           code == CBkListBodyEx::kFilesDropped || CBkList::Relays(code);
}

// Repositions the rows before the bars are updated. The caller must have checked that there is a
// body.
void CBkListEx::RowsChanged() {
    m_pBody->RepositionChildren();
    m_pBody->InvalidateRect();
    UpdateScrollBars();
}

int CBkListEx::AddItem(int) {
    if (!m_pBody)
        return -1;
    GetBodyEx()->SetRowCount(GetItemCount() + 1);
    // The new row shows at the next paint.
    m_pBody->InvalidateRect();
    UpdateScrollBars();
    return GetItemCount() - 1;
}

void CBkListEx::AddItems(int count) {
    if (!m_pBody || count <= 0)
        return;
    // Added in 64 bits and saturated, so a huge count reaches the clamp in SetRowCount as a large
    // number and not as a negative one.
    GetBodyEx()->SetRowCount(Saturate(static_cast<int64_t>(GetItemCount()) + count));
    RowsChanged();
}

int CBkListEx::InsertItem(int row, int) {
    if (!m_pBody)
        return -1;
    CBkListBodyEx* body = GetBodyEx();
    // The count grows first, because SetSelection drops numbers beyond it. With 5 rows and row 4
    // selected, an insertion at 2 moves the selection to 5, which is valid only with 6 rows.
    body->SetRowCount(body->GetRowCount() + 1);
    std::vector<int> order = body->Selection().Order();
    for (int& r : order)
        if (r >= row)
            ++r;
    body->SetSelection(order);
    RowsChanged();
    return row;
}

BOOL CBkListEx::DeleteItem(int row) {
    CBkListBodyEx* body = GetBodyEx();
    if (!body || row < 0 || row >= body->GetRowCount())
        return 0;
    // The new selection is worked out before the count drops, since SetRowCount trims the old
    // numbers. Deleting row 2 turns a selection of 1, 2 and 4 into 1 and 3.
    std::vector<int> order;
    for (int r : body->Selection().Order())
        if (r != row)
            order.push_back(r > row ? r - 1 : r);
    body->SetRowCount(body->GetRowCount() - 1);
    body->SetSelection(order);
    RowsChanged();
    return 0;
}

BOOL CBkListEx::DeleteAllItems() {
    CBkListBodyEx* body = GetBodyEx();
    if (!body)
        return FALSE;
    // Both facts are read before anything is cleared. Rows that were added but never painted have
    // no elements, so the two can differ.
    const BOOL hadElements = body->GetChildCount() > 0;
    const bool hadRows = body->GetRowCount() > 0;
    body->SetRowCount(0);
    body->DestroyChildren();
    body->ClearSelection();
    body->SetScrollOffsetY(0);
    body->RepositionChildren();
    // The bars follow the count even when no row was ever painted.
    if ((hadElements || hadRows) && m_pVScroll) {
        m_pVScroll->m_nPos = 0;
        m_pVScroll->UpdateLayout();
        UpdateScrollBars();
    }
    return hadElements;
}

int CBkListEx::GetItemCount() {
    return m_pBody ? GetBodyEx()->GetRowCount() : 0;
}

void CBkListEx::SetItemCount(int count) {
    if (!m_pBody)
        return;
    if (CBkScroll* bar = m_pVScroll) {
        // The bar is emptied and given its step sizes before the new count is set; RowsChanged
        // then updates the bars for that count.
        bar->m_nRange = 0;
        bar->UpdateLayout();
        bar->m_nPage = 0;
        bar->m_nPageStep = 10;
        bar->m_nLineStep = 3;
        bar->UpdateLayout();
    }
    GetBodyEx()->SetRowCount(count);
    RowsChanged();
}

CBkListRow* CBkListEx::GetRowWnd(int row) {
    return m_pBody ? GetBodyEx()->GetRowElement(row) : nullptr;
}

CBkWnd* CBkListEx::SubItem(int row, int col, int item) {
    CBkListRow* element = GetRowWnd(row);
    CBkDiv* cell = element ? dynamic_cast<CBkDiv*>(element->GetChildAt(col)) : nullptr;
    return cell ? cell->GetChildAt(item) : nullptr;
}

IBkWnd* CBkListEx::GetSubItem(int row, int col, int item) {
    return SubItem(row, col, item);
}

// Works for rows in view only, as there is no element to hold the text of others. The text belongs
// to the element and stays on it when scrolling assigns it to another row, so the owner has to
// fill rows as they are announced.
BOOL CBkListEx::SetItemText(int row, int col, int item, LPCWSTR text) {
    CBkWnd* sub = SubItem(row, col, item);
    if (!sub)
        return FALSE;
    sub->SetInnerText(text, FALSE);
    return TRUE;
}

BOOL CBkListEx::SetItemData(int row, DWORD_PTR data) {
    CBkListRow* element = GetRowWnd(row);
    if (!element)
        return FALSE;
    element->SetUserData(data);
    return TRUE;
}

DWORD_PTR CBkListEx::GetItemData(int row) {
    CBkListRow* element = GetRowWnd(row);
    return element ? element->GetUserData() : 0;
}

BOOL CBkListEx::SetItemBold(int row, BOOL bold) {
    CBkListRow* element = GetRowWnd(row);
    if (!element)
        return FALSE;
    element->SetBold(bold);
    return TRUE;
}

BOOL CBkListEx::MoveItemAndSelect(int from, int to) {
    if (from == to)
        return TRUE;
    CBkListBodyEx* body = GetBodyEx();
    CBkWnd* element = body ? body->GetChildAt(from) : nullptr;
    if (!element || to < 0 || to >= body->GetRowCount())
        return FALSE;
    CBkWnd* before = body->GetChildAt(to);
    body->RemoveChild(element);
    body->InsertChild(before ? body->GetChildIndex(before) : body->GetChildCount(), element);
    body->SetSelection({to});
    element->ModifyState(BkWndState_Check, 0);
    body->RepositionChildren();
    body->InvalidateRect();
    return TRUE;
}

// Answers for rows out of view too, using the computed rectangle. Without a body the result is an
// empty rectangle, and a null out is handed back untouched.
RECT* CBkListEx::GetItemRect(RECT* out, int row) {
    if (!out)
        return out;
    *out = m_pBody ? GetBodyEx()->RowRect(row) : RECT{};
    return out;
}

int CBkListEx::FindItem(int mode, LONG_PTR key) {
    if (mode != 0 && mode != 1)
        return -1;
    for (int row = 0;; ++row) {
        CBkListRow* element = GetRowWnd(row);
        if (!element)
            return -1;
        if (mode == 1 && element->GetUserData() == static_cast<DWORD_PTR>(key))
            return row;
        if (mode == 0) {
            CBkWnd* sub = element->GetSubItem(0, 0);
            LPCWSTR text = sub ? sub->GetText() : nullptr;
            // In mode 0 the key carries a pointer to zero-terminated text. Both pointers are
            // checked first because a string view must not be built from null. The match is exact,
            // including letter case.
            if (text && key && std::u16string_view(text) == reinterpret_cast<LPCWSTR>(key))
                return row;
        }
    }
}

void CBkListEx::SetSpareValue(int value) {
    if (m_pBody)
        GetBodyEx()->SetSpareValue(value);
}

int CBkListEx::GetSpareValue() {
    return m_pBody ? GetBodyEx()->GetSpareValue() : 0;
}

// Scrolls so that the row comes to the top, as far as the range allows. With range 1000 and page
// 200 the highest position is 800, so a row starting at 900 appears below the top. Nothing happens
// without a visible bar or when the row is already fully in view.
void CBkListEx::BringRowIntoView(int row) {
    CBkScroll* bar = m_pVScroll;
    if (!bar || !bar->IsVisible() || !m_pBody || GetBodyEx()->IsRowFullyVisible(row))
        return;
    const int most = std::max(0, bar->m_nRange - bar->m_nPage);
    int y = std::clamp(m_pBody->RowTop(row), 0, most);
    // The position is passed by address, so the receiver may change it; that is why it is clamped
    // again before it is stored.
    bar->NotifyValue(0x10000B05, 0, 0, &y);
    bar->m_nPos = std::clamp(y, 0, most);
    bar->UpdateLayout();
    // Sent after the bar holds its final position. The body's offset is not touched here, so
    // scrolling the rows depends on the receiver of this notification.
    bar->Notify(0x10000105, 0, 0, bar->m_nPos);
}
