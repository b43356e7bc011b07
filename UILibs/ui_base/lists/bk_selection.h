// Selections of the item views (lists, virtual lists, icon views): indexes in the order they were
// selected, and the gestures the views share. A view shows its selection as the checked state of the
// elements it names; the gestures below keep both in step through IBkSelectable.
#pragma once

#include <functional>
#include <unordered_set>
#include <vector>

#include "platform/base/wintypes.h"

class CBkPanel;

// Selected row indexes in the order they were selected, each once.
class BkRowSelection {
public:
    const std::vector<int>& Order() const { return m_order; }
    bool Contains(int row) const { return m_set.count(row) != 0; }
    // FALSE when the row was already in it.
    bool Add(int row);
    // Removes the entry; FALSE when it was not there.
    bool Remove(int row);
    void Clear();
    bool Empty() const { return m_order.empty(); }
    int Size() const { return static_cast<int>(m_order.size()); }
    int First() const { return m_order.empty() ? -1 : m_order.front(); }
    int Last() const { return m_order.empty() ? -1 : m_order.back(); }
    int Min() const;
    int Max() const;
    // Every entry >= row grows by one.
    void ShiftFrom(int row);
    // Removes row; every entry > row shrinks by one.
    void RemoveAndShift(int row);
    // Drops the entries at or above count.
    void TrimTo(int count);
    void Assign(const std::vector<int>& rows);

private:
    std::vector<int> m_order;
    std::unordered_set<int> m_set;
};

// A view whose selection the shared gestures change.
class IBkSelectable {
public:
    // Checks or unchecks the element at index and adds or removes the entry; FALSE when none is there.
    virtual BOOL SelectRow(int row, BOOL select) = 0;
    virtual void ClearSelection() = 0;
    // Replaces the selection by the rows that exist, in the given order.
    virtual BOOL SetSelection(const std::vector<int>& rows) = 0;
    virtual const BkRowSelection& Selection() const = 0;

protected:
    ~IBkSelectable() = default;
};

// What a Shift gesture selects: the anchor first, then every index from the smaller to the larger of
// anchor and target, the anchor left out.
std::vector<int> BkAnchorRange(int anchor, int target);

// A press on an unselected row makes it the only selected one; a selected row keeps the selection.
// True when the selection changed.
bool BkSelectOnly(IBkSelectable* view, int row);

// A press with Ctrl or Shift on row in a view with several selected rows: Ctrl unselects a row that
// was selected before the press; Shift selects from the first selected row to row. True when Ctrl
// unselected the row.
bool BkModifierPress(IBkSelectable* view, UINT flags, int row, BOOL pressedSelected);

// What a left press leaves in a list's selection: a press on no row (row < 0) clears it unless the
// list is a navigator; with Ctrl or Shift in a multiple selection BkModifierPress decides; a press
// the list keeps for itself (keep() answers true: a drag may follow, say) leaves it; any other makes
// row the only selected one. True when the selection changed.
bool BkPressSelection(IBkSelectable* view, UINT flags, int row, BOOL pressedSelected, BOOL multiple,
                      BOOL navigator, const std::function<bool()>& keep);

// The selection of a container whose children show it by their checked state, child i for index i.
// Select, Clear and Assign change both; an index without a child is not selected.
BOOL BkSelectChild(CBkPanel* owner, BkRowSelection* selection, int index, BOOL select);
void BkClearChildSelection(CBkPanel* owner, BkRowSelection* selection);
// TRUE when rows is empty.
BOOL BkAssignChildSelection(CBkPanel* owner, BkRowSelection* selection, const std::vector<int>& rows);
// The checked children in their order, after the children were reordered.
void BkSelectionFromChecked(CBkPanel* owner, BkRowSelection* selection);
