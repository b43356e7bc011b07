/*
 * Keeps a set of selected row indexes in the order they were chosen and turns mouse presses into
 * changes of it. The order lives in a vector and membership in a hash set, and every change goes
 * through Add, Remove or Clear so that the two hold the same rows. The gesture functions act on a
 * view only through IBkSelectable, while the child functions pair each entry with the checked
 * state of the child at that index.
 */
#include "UILibs/ui_base/lists/bk_selection.h"

#include <algorithm>
#include <cstdint>

#include "UILibs/ui_base/core/bk_panel.h"
#include "platform/ui/winuser.h"

bool BkRowSelection::Add(int row) {
    if (!m_set.insert(row).second)
        return false;
    m_order.push_back(row);
    return true;
}

bool BkRowSelection::Remove(int row) {
    if (!m_set.erase(row))
        return false;
    // The find cannot miss, since the set has just confirmed the row.
    m_order.erase(std::find(m_order.begin(), m_order.end(), row));
    return true;
}

void BkRowSelection::Clear() {
    m_order.clear();
    m_set.clear();
}

int BkRowSelection::Min() const {
    // The order is that of selection, not of value, so the smallest entry has to be searched for.
    return m_order.empty() ? -1 : *std::min_element(m_order.begin(), m_order.end());
}

int BkRowSelection::Max() const {
    return m_order.empty() ? -1 : *std::max_element(m_order.begin(), m_order.end());
}

void BkRowSelection::ShiftFrom(int row) {
    // Rebuilt through Assign because keys of the set cannot be changed in place. ShiftFrom(3)
    // turns 5, 2 into 6, 2. INT32_MAX stays as it is, since adding one would overflow.
    std::vector<int> order = m_order;
    for (int& r : order)
        if (r >= row && r < INT32_MAX)
            ++r;
    Assign(order);
}

void BkRowSelection::RemoveAndShift(int row) {
    std::vector<int> order;
    order.reserve(m_order.size());
    // The order of the remaining entries is kept: removing row 2 from 4, 2, 1 gives 3, 1.
    for (int r : m_order)
        if (r != row)
            order.push_back(r > row ? r - 1 : r);
    Assign(order);
}

void BkRowSelection::TrimTo(int count) {
    std::vector<int> order;
    for (int r : m_order)
        if (r < count)
            order.push_back(r);
    // When nothing was dropped, the selection is already right and the rebuild is skipped.
    if (order.size() != m_order.size())
        Assign(order);
}

void BkRowSelection::Assign(const std::vector<int>& rows) {
    // Emptied before rows is read, so rows must not be this object's own Order(). Duplicates in
    // rows are dropped by Add.
    Clear();
    m_order.reserve(rows.size());
    for (int r : rows)
        Add(r);
}

// ---- Gestures ----

std::vector<int> BkAnchorRange(int anchor, int target) {
    // Anchor 5 and target 2 give 5, 2, 3, 4. With the anchor in front, First() returns it again,
    // so the next Shift press extends from the same row.
    std::vector<int> rows{anchor};
    for (int r = std::min(anchor, target); r <= std::max(anchor, target); ++r)
        if (r != anchor)
            rows.push_back(r);
    return rows;
}

bool BkSelectOnly(IBkSelectable* view, int row) {
    if (row < 0 || view->Selection().Contains(row))
        return false;
    view->ClearSelection();
    view->SelectRow(row, TRUE);
    return true;
}

bool BkModifierPress(IBkSelectable* view, UINT flags, int row, BOOL pressedSelected) {
    bool unselected = false;
    // Ctrl acts before Shift, so with both held the range starts at the first row still selected.
    // A Ctrl press on a row that was not selected changes nothing here.
    if (pressedSelected && (flags & MK_CONTROL)) {
        view->SelectRow(row, FALSE);
        unselected = true;
    }
    if ((flags & MK_SHIFT) && !view->Selection().Empty())
        view->SetSelection(BkAnchorRange(view->Selection().First(), row));
    return unselected;
}

bool BkPressSelection(IBkSelectable* view, UINT flags, int row, BOOL pressedSelected, BOOL multiple,
                      BOOL navigator, const std::function<bool()>& keep) {
    if (row < 0) {
        if (navigator)
            return false;
        view->ClearSelection();
        return true;
    }
    // In a single selection the modifiers are ignored and the press is handled as a plain one.
    if (multiple && (flags & (MK_CONTROL | MK_SHIFT)))
        return BkModifierPress(view, flags, row, pressedSelected);
    // Asked only for a plain press on a real row, so keep() may rely on there being one.
    if (keep())
        return false;
    view->ClearSelection();
    view->SelectRow(row, TRUE);
    return true;
}

// ---- Shown by the children ----

BOOL BkSelectChild(CBkPanel* owner, BkRowSelection* selection, int index, BOOL select) {
    CBkWnd* child = owner->GetChildAt(index);
    // Tested before anything changes, so a missing child leaves the selection without a stray
    // entry.
    if (!child)
        return FALSE;
    child->SetCheck(select);
    if (select)
        selection->Add(index);
    else
        selection->Remove(index);
    return TRUE;
}

void BkClearChildSelection(CBkPanel* owner, BkRowSelection* selection) {
    // The loop walks the live order, so entries may be dropped only after it ends.
    for (int index : selection->Order())
        if (CBkWnd* child = owner->GetChildAt(index))
            child->SetCheck(FALSE);
    selection->Clear();
}

BOOL BkAssignChildSelection(CBkPanel* owner, BkRowSelection* selection, const std::vector<int>& rows) {
    // Clears before rows is read; rows must therefore be a separate vector and not the Order() of
    // this selection.
    BkClearChildSelection(owner, selection);
    for (int index : rows)
        if (owner->GetChildAt(index))
            BkSelectChild(owner, selection, index, TRUE);
    return rows.empty();
}

void BkSelectionFromChecked(CBkPanel* owner, BkRowSelection* selection) {
    // The result is in ascending index order and the earlier order of selection is lost: children
    // 4 and 1 being checked gives 1, 4.
    std::vector<int> checked;
    for (int i = 0; i < owner->GetChildCount(); ++i)
        if (owner->GetChildAt(i)->IsChecked())
            checked.push_back(i);
    selection->Assign(checked);
}
