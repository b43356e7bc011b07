/*
 * Builds list rows from layout templates and turns mouse input on them into selection changes and
 * numbered notifications. The body keeps copies of its child nodes as templates, and MakeRow
 * wires, loads and sizes a row before a caller adds it to the children. Selection is stored twice,
 * as row indices in m_selection and as the check state on each row, so operations that reorder
 * rows must bring the two back in step. A press records the pressed and anchor rows, mouse moves
 * extend a drag selection from that anchor, and releasing the button resets both. Row events come
 * back through OnNotify, which adds the row's index and passes them on.
 */
#include "UILibs/ui_base/lists/bk_list_body.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "UILibs/ui_base/lists/bk_list.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "platform/base/wide_string.h"

namespace {

// More columns than any row can hold; a larger index is refused instead of growing the width list.
constexpr int kMaxColumns = 4096;

// Lets the list's own comparison interface drive the panel's child sort. The pointer is borrowed,
// so the adapter must not outlive the comparer.
class CompareAdapter : public IBkPanelComparator {
public:
    explicit CompareAdapter(IBkListCompare* compare) : m_compare(compare) {}
    BOOL Compare(int i, int j) override { return m_compare->Compare(i, j); }

private:
    IBkListCompare* m_compare;
};

// Depth-first walk over the whole subtree; the loop ends at the first null child, so no count is
// needed.
void SetBoldIn(CBkWnd* element, BOOL bold) {
    if (CBkText* text = dynamic_cast<CBkText*>(element))
        text->SetBold(bold);
    for (int i = 0; CBkWnd* child = element->GetChildAt(i); ++i)
        SetBoldIn(child, bold);
}

}  // namespace

// ---- Row ----

CBkListRow::CBkListRow() {
    m_bClickDoneSub = 1;
}

CBkWnd* CBkListRow::NewByTag(const char* tag) {
    return BkNewIfTag<CBkListRow>(tag, "list_row");
}

// The row takes the hover state itself when m_nHoverParent is zero; otherwise its state is left
// alone and just the base handler runs. OnMouseLeave mirrors this test, so a state set here is
// also removed there.
LRESULT CBkListRow::OnMouseHover() {
    if (!m_nHoverParent) {
        ModifyState(BkWndState_Hover, 0);
        InvalidateRect();
    }
    return CBkDivH::OnMouseHover();
}

LRESULT CBkListRow::OnMouseLeave() {
    if (!m_nHoverParent) {
        ModifyState(0, BkWndState_Hover);
        InvalidateRect();
    }
    return CBkDivH::OnMouseLeave();
}

// Packs the cell index into the low word and the hovered child within that cell into the high
// word. Cell 2 with its child 1 hovered gives 0x10002. A cell that is no panel, or has no hovered
// child, reports child 0.
void CBkListRow::OnChildMouseEnter(CBkWnd* child, POINT*) {
    const int cell = GetChildIndex(child);
    int hovered = 0;
    if (CBkPanel* panel = dynamic_cast<CBkPanel*>(child); panel && panel->GetHoverChild())
        hovered = std::max(0, panel->GetChildIndex(panel->GetHoverChild()));
    Notify(CBkListBody::kCellEnter, 0, 0, (cell & 0xFFFF) | (static_cast<LONG_PTR>(hovered & 0xFFFF) << 16));
}

void CBkListRow::OnChildMouseLeave(CBkWnd* child, POINT*) {
    Notify(CBkListBody::kCellLeave, 0, 0, GetChildIndex(child) & 0xFFFF);
}

// Widths can be changed on cells described by a single plain position value. With more values, or
// with a minus or centre flag, item[0] is not simply the width, so the cell is refused and left as
// it was.
BOOL CBkListRow::SetCellWidth(int col, int width) {
    CBkDiv* cell = dynamic_cast<CBkDiv*>(GetChildAt(col));
    if (!cell)
        return FALSE;
    BkPositionDesc desc;
    cell->GetPositionDesc(&desc);
    BkPositionItem& item = desc.item[0];
    if (desc.nCount != 1 || item.bMinus || item.bCenter)
        return FALSE;
    item.value = std::clamp(width, 0, kBkMaxCoord);
    cell->SetPositionDesc(&desc, FALSE);
    // A new width moves the neighbouring cells as well, so the whole row is laid out again.
    RepositionChildren();
    return TRUE;
}

CBkWnd* CBkListRow::GetSubItem(int col, int item) {
    CBkPanel* cell = dynamic_cast<CBkPanel*>(GetChildAt(col));
    return cell ? cell->GetChildAt(item) : nullptr;
}

void CBkListRow::SetBold(BOOL bold) {
    SetBoldIn(this, bold);
}

// ---- Body: loading ----

CBkListBody::CBkListBody() {
    m_bClickDoneSub = 1;
}

CBkListBody::~CBkListBody() = default;

CBkWnd* CBkListBody::NewByTag(const char* tag) {
    return BkNewIfTag<CBkListBody>(tag, "list_body");
}

// Calls CBkWnd::Load rather than the panel's load, so that the child nodes are not turned into
// child elements. The nodes are cloned because the templates must stay usable for as long as the
// body makes rows, independently of the node passed in.
BOOL CBkListBody::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return 0;
    m_templates.clear();
    for (TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement())
        m_templates.emplace_back(static_cast<TiXmlElement*>(child->Clone()));
    return 1;
}

// The base class gets the first say; an attribute is tried here when the base answers E_FAIL, and
// E_FAIL is returned again when neither knows it.
HRESULT CBkListBody::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDivV::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (bkattr::Is(name, "multselect"))
        m_nMultSelect = StrToIntA(value.c_str());
    else if (bkattr::Is(name, "navigator"))
        m_nNavigator = StrToIntA(value.c_str());
    else
        return E_FAIL;
    return 1;
}

TiXmlElement* CBkListBody::Template(int t) {
    return t >= 0 && t < static_cast<int>(m_templates.size()) ? m_templates[t].get() : nullptr;
}

BOOL CBkListBody::Send(UINT code, LONG_PTR p1, LONG_PTR p2, LONG_PTR data1) {
    return Notify(code, p1, p2, data1, 0);
}

// ---- Rows ----

void CBkListBody::ApplyColumnWidths(CBkListRow* row) {
    for (size_t i = 0; i < m_columnWidths.size(); ++i)
        if (m_columnWidths[i] >= 0)
            row->SetCellWidth(static_cast<int>(i), m_columnWidths[i]);
}

// Notification target and wiring are set before Load, so the row is already connected while its
// content is built. Column widths come last because the cells exist only after loading. The result
// is not a child yet: the caller has to append or insert it.
CBkListRow* CBkListBody::MakeRow(int t) {
    TiXmlElement* node = Template(t);
    CBkWnd* made = node ? CBkListRow::NewByTag(node->Value()) : nullptr;
    if (!made)
        return nullptr;
    // NewByTag yields a CBkListRow or null, which is what permits the static cast.
    auto* row = static_cast<CBkListRow*>(made);
    row->SetNotify(this);
    WireChild(row);
    row->Load(node);
    ApplyColumnWidths(row);
    return row;
}

// Earlier rows do not move when one is added at the end, so just the new row is positioned and
// repainted.
int CBkListBody::AppendRow(int t) {
    CBkListRow* row = MakeRow(t);
    if (!row)
        return -1;
    AppendChild(row);
    RepositionChild(row);
    row->InvalidateRect();
    return GetChildCount() - 1;
}

// Layout and repaint are done once after the loop instead of per row. The loop stops at the first
// failure because the same template would fail again.
void CBkListBody::AppendRows(int t, int n) {
    for (int i = 0; i < n; ++i) {
        CBkListRow* row = MakeRow(t);
        if (!row)
            break;
        AppendChild(row);
    }
    RepositionChildren();
    InvalidateRect();
}

int CBkListBody::InsertRow(int index, int t) {
    CBkListRow* row = MakeRow(t);
    if (!row)
        return -1;
    InsertChild(index, row);
    // The selection holds indices, so it has to be adjusted together with the insertion to go on
    // naming the same rows.
    m_selection.ShiftFrom(index);
    RepositionChildren();
    InvalidateRect();
    return index;
}

CBkListRow* CBkListBody::GetRow(int row) {
    return dynamic_cast<CBkListRow*>(GetChildAt(row));
}

// Adds up the earlier rows, hidden ones included. With heights 20, 30 and 20, row 2 starts at 50.
// A row beyond the end gives the total height, and the 64-bit sum is clamped so it cannot wrap.
int CBkListBody::RowTop(int row) {
    int64_t y = 0;
    for (int i = 0; i < row && i < GetChildCount(); ++i)
        y += GetChildAt(i)->ExplicitHeight();
    return static_cast<int>(std::clamp<int64_t>(y, 0, INT32_MAX));
}

// The scroll offset is corrected before the row is removed, since both RowsHeight and the row's
// own height are still needed. With the view from 0 to 100, content of 300 and offset 200, the
// content ends at 100; deleting a row of height 20 lowers the offset to 180, so the remaining 280
// still end at 100.
BOOL CBkListBody::DeleteRow(int index) {
    CBkWnd* row = GetChildAt(index);
    if (!row)
        return FALSE;
    const int64_t lastBottom = static_cast<int64_t>(m_rcWindow.top) - m_nOffsetY + RowsHeight();
    if (m_nOffsetY > 0 && lastBottom >= m_rcWindow.bottom)
        m_nOffsetY = std::max(0, m_nOffsetY - row->ExplicitHeight());
    row->OnDestroy();
    RemoveChild(row);
    row->DestroyLater(m_hWndContainer);
    m_selection.RemoveAndShift(index);
    RepositionChildren();
    InvalidateRect();
    return TRUE;
}

BOOL CBkListBody::DeleteAllRows() {
    const BOOL had = GetChildCount() > 0;
    DestroyChildren();
    InvalidateRect();
    m_selection.Clear();
    SetScrollOffsetY(0);
    return had;
}

// Places the row in front of the one that stood at to before the move, or at the end when to names
// no row. For A B C D, moving 0 to 2 gives B A C D, so a row moved down ends at to - 1.
// MoveRowAndSelect looks up its target after the removal and therefore counts differently.
BOOL CBkListBody::MoveRow(int from, int to) {
    CBkWnd* row = GetChildAt(from);
    if (!row)
        return FALSE;
    // Needed before the removal below: with equal indices the target would be the removed row
    // itself, which no longer has an index.
    if (from == to)
        return TRUE;
    CBkWnd* before = GetChildAt(to);
    // A copy of the old order, so that each selected index can be turned into its row and then
    // into that row's new index.
    std::vector<CBkWnd*> order(m_children);
    RemoveChild(row);
    InsertChild(before ? GetChildIndex(before) : GetChildCount(), row);
    // The checked states travel with the rows; the selection follows them so that it keeps naming
    // the rows that are checked.
    std::vector<int> moved;
    for (int r : m_selection.Order())
        moved.push_back(r >= 0 && r < static_cast<int>(order.size()) ? GetChildIndex(order[r]) : r);
    m_selection.Assign(moved);
    RepositionChildren();
    InvalidateRect();
    return TRUE;
}

// The row ends exactly at index to, because the target is looked up after the removal. For A B C
// D, moving 0 to 2 leaves B C D, finds D at 2 and gives B C A D. Moving to the last index finds no
// row there and appends. The moved row becomes the sole selection.
BOOL CBkListBody::MoveRowAndSelect(int from, int to) {
    if (from == to)
        return TRUE;
    CBkWnd* row = GetChildAt(from);
    if (!row || to < 0 || to >= GetChildCount())
        return FALSE;
    RemoveChild(row);
    ClearSelection();
    CBkWnd* before = GetChildAt(to);
    InsertChild(before ? GetChildIndex(before) : GetChildCount(), row);
    m_selection.Add(to);
    row->SetCheckState(TRUE, FALSE);
    RepositionChildren();
    InvalidateRect();
    return TRUE;
}

// Existing rows are resized now, and the width is stored so that rows made later get it from
// ApplyColumnWidths.
void CBkListBody::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= kMaxColumns)
        return;
    for (int i = 0; i < GetChildCount(); ++i)
        if (CBkListRow* row = GetRow(i))
            row->SetCellWidth(col, std::max(width, 0));
    // Columns skipped by the growth are marked -1, meaning not set. Setting column 3 first leaves
    // -1, -1, -1 and then the width.
    if (static_cast<int>(m_columnWidths.size()) <= col)
        m_columnWidths.resize(col + 1, -1);
    m_columnWidths[col] = width;
}

BOOL CBkListBody::SetRowBold(int row, BOOL bold) {
    CBkListRow* r = GetRow(row);
    if (!r)
        return FALSE;
    r->SetBold(bold);
    return TRUE;
}

// Check states move with the rows while m_selection holds indices from the old order, so the
// selection is rebuilt from the checked rows after sorting.
void CBkListBody::SortRows(IBkListCompare* compare) {
    if (!compare || GetChildCount() == 0)
        return;
    CompareAdapter adapter(compare);
    SortChildren(0, GetChildCount() - 1, &adapter);
    BkSelectionFromChecked(this, &m_selection);
}

int CBkListBody::HitTestRow(int x, int y) {
    // Rows cut by the body's edges are drawn only inside it.
    if (!HitTest(x, y))
        return -1;
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkWnd* row = GetChildAt(i);
        if (row->IsVisible() && row->HitTest(x, y))
            return i;
    }
    return -1;
}

// ---- Selection ----

BOOL CBkListBody::SelectRow(int row, BOOL select) {
    return BkSelectChild(this, &m_selection, row, select);
}

void CBkListBody::ClearSelection() {
    BkClearChildSelection(this, &m_selection);
}

BOOL CBkListBody::SetSelection(const std::vector<int>& rows) {
    return BkAssignChildSelection(this, &m_selection, rows);
}

// Does nothing without multiple selection. The notification carries the last row's index, which is
// -1 for an empty body.
void CBkListBody::SelectAll() {
    if (!m_nMultSelect)
        return;
    std::vector<int> all(GetChildCount());
    for (int i = 0; i < GetChildCount(); ++i) {
        all[i] = i;
        GetChildAt(i)->SetCheck(TRUE);
    }
    m_selection.Assign(all);
    Send(kSelChanged, 0, 0, GetChildCount() - 1);
}

// ---- Mouse ----

LRESULT CBkListBody::OnLButtonDown(UINT flags, int x, int y) {
    m_savedSelection.clear();
    SetFocus();
    m_ptPress = POINT{x, y};
    m_nPressedRow = m_nAnchorRow = HitTestRow(x, y);
    const int row = m_nPressedRow;
    if (row >= 0) {
        ModifyState(BkWndState_PushDown, 0);
        if (m_selection.Contains(row))
            m_bPressedSelected = TRUE;
        else
            SelectRow(row, TRUE);
        Send(kPress, x, y, row);
    } else if (HitTest(x, y) && y >= m_rcWindow.top - m_nOffsetY + RowsHeight()) {
        // A press on the blank area under the last row anchors one past the end, so a drag
        // selection can start there and run upwards. With top 10, offset 30 and 100 of content,
        // the rows end at 80, and a press at y 85 inside the body qualifies.
        m_nAnchorRow = GetChildCount();
    }
    CBkDivV::OnLButtonDown(flags, x, y);
    // The callback has a side effect: it ends a drag selection that is still marked as running.
    // Otherwise it answers whether the pressed row was already the whole selection.
    const bool changed =
        BkPressSelection(this, flags, row, m_bPressedSelected, m_nMultSelect, m_nNavigator, [&] {
            if (m_bDragSelecting) {
                m_bDragSelecting = FALSE;
                m_savedSelection.clear();
                return true;
            }
            return m_bPressedSelected && m_selection.Size() == 1;
        });
    if (changed)
        Send(kSelChanged, x, y, m_selection.Last());
    return 0;
}

// The click is sent before the press state is reset, so a handler runs with that state still in
// place. Anchor -2 is the idle value; OnMouseMove needs an anchor of at least 0 to select by
// dragging.
LRESULT CBkListBody::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    ModifyState(0, BkWndState_PushDown);
    if (CBkDivV::OnLButtonUp(flags, x, y, bClick) != 0 && bClick)
        Send(kClick, x, y, m_selection.Last());
    m_nPressedRow = -1;
    m_nAnchorRow = -2;
    m_bPressedSelected = FALSE;
    m_bDragSelecting = FALSE;
    m_savedSelection.clear();
    return 0;
}

// Windows delivers this message in place of the second button-down, so the press state is set up
// again here. No kPress or kSelChanged is sent from here, and the anchor keeps the idle value from
// the last release, so a double-click does not begin a drag selection.
LRESULT CBkListBody::OnLButtonDblClk(UINT flags, int x, int y) {
    CBkDivV::OnLButtonDblClk(flags, x, y);
    const int row = HitTestRow(x, y);
    if (row >= 0) {
        ModifyState(BkWndState_PushDown, 0);
        m_nPressedRow = row;
        if (m_selection.Contains(row))
            m_bPressedSelected = TRUE;
        else
            SelectRow(row, TRUE);
    }
    return 0;
}

LRESULT CBkListBody::OnRButtonDown(UINT flags, int x, int y) {
    SetFocus();
    CBkDivV::OnRButtonDown(flags, x, y);
    if (BkSelectOnly(this, HitTestRow(x, y)))
        Send(kSelChanged, x, y, m_selection.Last());
    return 0;
}

LRESULT CBkListBody::OnRButtonUp(UINT flags, int x, int y, BOOL bClick) {
    CBkDivV::OnRButtonUp(flags, x, y, bClick);
    // The row under the pointer is reported, -1 for blank space, and not the last selected row as
    // in a left click.
    if (bClick)
        Send(kRightClick, x, y, HitTestRow(x, y));
    return 0;
}

// Drag selection starts once the pointer leaves the pressed row. Each move then selects the rows
// saved at that moment plus the range from anchor to pointer, so moving back unselects rows again.
// Pressing row 3 and dragging to 5 selects 3 to 5; returning to 4 leaves 3 and 4.
LRESULT CBkListBody::OnMouseMove(UINT flags, int x, int y) {
    if ((flags & MK_LBUTTON) && m_nMultSelect && m_nAnchorRow >= 0) {
        // Tests at the middle of the body, so sideways movement of the pointer does not influence
        // which row is hit.
        int row = HitTestRow((m_rcWindow.left + m_rcWindow.right) / 2, y);
        bool select = true;
        if (!m_bDragSelecting) {
            if (row != m_nPressedRow) {
                m_savedSelection = m_selection.Order();
                m_bDragSelecting = TRUE;
            } else {
                select = false;
            }
        }
        if (select) {
            int firstVisible = -1;
            for (int i = 0; i < GetChildCount() && firstVisible < 0; ++i)
                if (GetChildAt(i)->IsVisibleEx(FALSE))
                    firstVisible = i;
            // With every row unselected during the drag, the anchor stands for the selection.
            const int smallest = m_selection.Empty() ? m_nAnchorRow : m_selection.Min();
            const int largest = m_selection.Empty() ? m_nAnchorRow : m_selection.Max();
            // Above the view, the drag moves one row up from the later of the first visible and
            // the smallest selected row. With row 10 first in view and 4 the smallest selected,
            // row 9 is scrolled to and becomes the end of the range.
            if (row < 0 && y < m_rcWindow.top) {
                const int t = std::max(smallest, firstVisible);
                const int target = t - 1 <= 0 ? 0 : t - 1;
                Send(kScrollToRow, 0, 0, target);
                row = target;
            } else if (row < 0 && y >= m_rcWindow.bottom) {
                // Below the view, the list scrolls down by one row while the range grows past the
                // largest selected row. With row 10 first in view and 19 the largest, row 11 goes
                // to the top and the range reaches 20.
                const int s = firstVisible + 1;
                if (s >= 0)
                    Send(kScrollToRow, 0, 0, s);
                row = largest + 1;
            } else if (row < 0) {
                // Inside the body but on no row: the range runs to one past the last row.
                row = GetChildCount();
            }
            // Starts from the saved selection, not the current one, and may name a row twice, for
            // example a pressed row that is both saved and the anchor.
            std::vector<int> rows = m_savedSelection;
            for (int r = std::min(m_nAnchorRow, row); r <= std::max(m_nAnchorRow, row); ++r)
                rows.push_back(r);
            SetSelection(rows);
        }
    }
    if (GetDragInner() && HitTest(x, y) && m_pDropTarget) {
        const POINT start = m_pDropTarget->GetStartPoint();
        // The drag must have begun inside this body as well; one that started elsewhere and merely
        // passes over is not taken up.
        if (HitTest(start.x, start.y)) {
            BkStartOwnDrag(m_pDropTarget, this, m_nCmdID, x, y);
        }
    }
    return CBkDivV::OnMouseMove(flags, x, y);
}

LRESULT CBkListBody::OnMouseLeave() {
    CBkDivV::OnMouseLeave();
    Send(kCellLeave, 0, 0, -1);
    return 0;
}

// Reports a leave when the pointer went from a row to blank space. The low word 0xFFFF stands for
// no cell, so leaving row 3 gives 0x3FFFF.
void CBkListBody::OnChildMouseLeave(CBkWnd* child, POINT* pt) {
    if (pt && HitTestRow(pt->x, pt->y) < 0)
        Send(kCellLeave, 0, 0, ((GetChildIndex(child) & 0xFF) << 16) | 0xFFFF);
}

BOOL CBkListBody::WheelOffset(short delta, int* offset) {
    *offset = m_nOffsetY;
    return BkWheelOffset(m_rcWindow.bottom - m_rcWindow.top, RowsHeight(), delta, offset);
}

LRESULT CBkListBody::OnMouseWheel(UINT, short delta, int, int) {
    int offset = 0;
    if (!WheelOffset(delta, &offset))
        return 0;
    SetScrollOffsetY(offset);
    // Reports m_nOffsetY as it stands after SetScrollOffsetY, not the value that was asked for.
    Send(kWheel, 0, 0, m_nOffsetY);
    return 0;
}

// ---- Layout, painting, focus, notifications ----

LRESULT CBkListBody::OnWindowPosChanged(const WINDOWPOS* wp) {
    const LRESULT result = CBkDivV::OnWindowPosChanged(wp);
    const int64_t lastBottom = static_cast<int64_t>(m_rcWindow.top) - m_nOffsetY + RowsHeight();
    if (m_nOffsetY > 0 && lastBottom < m_rcWindow.bottom)
        m_nOffsetY = static_cast<int>(std::max<int64_t>(0, m_nOffsetY - (m_rcWindow.bottom - lastBottom)));
    return result;
}

// Announces the first unbroken run of visible rows before painting them. If rows 1, 2 and 4 are
// visible, the run is 1 to 2 and data1 is 0x20001. Nothing is sent when no row is in view.
int CBkListBody::Paint(HDC* dc) {
    if (m_pNotify) {
        int first = -1, last = -1;
        for (int i = 0; i < GetChildCount(); ++i) {
            const bool visible = GetChildAt(i)->IsVisibleEx(FALSE) != 0;
            if (visible && first < 0)
                first = i;
            if (first >= 0) {
                if (!visible)
                    break;
                last = i;
            }
        }
        if (first >= 0)
            Send(kRowsPainted, first, last, (first & 0xFFFF) | (static_cast<LONG_PTR>(last & 0xFFFF) << 16));
    }
    return CBkDivV::Paint(dc);
}

// The parent is given the body itself, not the inner item, so for the parent the focus is on the
// list body as a whole.
CBkWnd* CBkListBody::SetFocusItem(CBkWnd* item) {
    m_bFocused = TRUE;
    CBkWnd* parent = GetParentWnd();
    return parent ? parent->SetFocusItem(this) : item;
}

// Repacks a row's event into bytes: cell, then item, then row index. The row's 0x10002 sent by row
// 5 becomes 0x050102. The relay is a copy with the body as sender, so the row's own event stays
// unchanged.
BOOL CBkListBody::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return FALSE;
    CBkWnd* row = dynamic_cast<CBkWnd*>(event->sender);
    const int index = row ? GetChildIndex(row) : -1;
    BkNotifyEvent relay = *event;
    relay.sender = this;
    relay.data1 = (event->data1 & 0xFF) | (((event->data1 >> 16) & 0xFF) << 8) | ((index & 0xFF) << 16);
    return NotifyEvent(&relay);
}
