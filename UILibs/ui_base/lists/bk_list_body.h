// The body of a list: the row templates of the layout, the rows made from them, the selection, and
// the mouse state of presses, drag selections and row drags. Rows ("list_row") are horizontal panels
// of cells; a cell's children are the row's sub-items.
//
// The body reports to its list: 0x201 press on a row, 0x202 click, 0x205 right click, 0x10000102
// selection changed, 0x10000104 wheel, 0x10000107 "scroll this row to the top" (drag selection
// beyond the view), 0x1000010C/0x1000010D the pointer entered or left a cell, 0x10000110 the rows in
// view (first in the low word of data1, last in the high word; param1 and param2 carry them whole).
#pragma once

#include <memory>
#include <vector>

#include "UILibs/ui_base/layout/bk_div.h"
#include "UILibs/ui_base/lists/bk_selection.h"

class TiXmlElement;
class IBkListCompare;

class CBkListRow : public CBkDivH {
public:
    CBkListRow();
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "list_row"; }
    IBkWnd* Clone() override { return new CBkListRow(*this); }
    BOOL NeedRedrawOnStateChange() override { return TRUE; }
    LRESULT OnMouseHover() override;
    LRESULT OnMouseLeave() override;
    void OnChildMouseEnter(CBkWnd* child, POINT* pt) override;
    void OnChildMouseLeave(CBkWnd* child, POINT* pt) override;

    // Cell col (a div) gets the width when it is sized by one near-edge value; FALSE otherwise.
    BOOL SetCellWidth(int col, int width);
    // The item-th child of cell col (a panel), null when either is missing.
    CBkWnd* GetSubItem(int col, int item);
    // Every text element at any depth takes the bold flag.
    void SetBold(BOOL bold);
};

class CBkListBody : public CBkDivV, public INotify, public IBkSelectable {
public:
    static constexpr UINT kPress = 0x201, kClick = 0x202, kRightClick = 0x205, kSelChanged = 0x10000102,
                          kWheel = 0x10000104, kScrollToRow = 0x10000107, kCellEnter = 0x1000010C,
                          kCellLeave = 0x1000010D, kRowsPainted = 0x10000110;

    CBkListBody();
    ~CBkListBody() override;
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "list_body"; }
    IBkWnd* Clone() override { return nullptr; }
    // The element's own load; the child nodes become the row templates (they are not built).
    BOOL Load(TiXmlElement* node) override;
    // Panel attributes, then "multselect" and "navigator" (letter case ignored).
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    LRESULT OnRButtonDown(UINT flags, int x, int y) override;
    LRESULT OnRButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    // Placed and laid out; an offset that leaves space below the last row shrinks by that space.
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    int Paint(HDC* dc) override;
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    void OnChildMouseLeave(CBkWnd* child, POINT* pt) override;
    BOOL OnNotify(BkNotifyEvent* event) override;

    // ---- Rows (the list's IBkList operations) ----
    // A new row of template t, wired and loaded; null for a template that is missing or not a
    // "list_row".
    CBkListRow* MakeRow(int t);
    // The new row's index, -1 when no row was made.
    int AppendRow(int t);
    void AppendRows(int t, int n);
    // The index, -1 when no row was made.
    int InsertRow(int index, int t);
    BOOL DeleteRow(int index);
    BOOL DeleteAllRows();
    BOOL MoveRow(int from, int to);
    BOOL MoveRowAndSelect(int from, int to);
    void SetColumnWidth(int col, int width);
    BOOL SetRowBold(int row, BOOL bold);
    void SortRows(IBkListCompare* compare);
    CBkListRow* GetRow(int row);
    int GetRowCount() { return GetChildCount(); }
    // First visible row whose rectangle holds the point (the index counts hidden rows), -1 when none.
    virtual int HitTestRow(int x, int y);
    // Content height: the rows' heights.
    virtual int RowsHeight() { return GetContentHeight(); }
    // Sum of the heights of the rows before row.
    virtual int RowTop(int row);

    // ---- Selection ----
    BOOL SelectRow(int row, BOOL select) override;
    void ClearSelection() override;
    // TRUE when rows is empty.
    BOOL SetSelection(const std::vector<int>& rows) override;
    virtual void SelectAll();
    const BkRowSelection& Selection() const override { return m_selection; }
    int GetMultSelect() const { return m_nMultSelect; }
    int GetNavigator() const { return m_nNavigator; }

protected:
    BOOL Send(UINT code, LONG_PTR p1, LONG_PTR p2, LONG_PTR data1);
    // The offset after a wheel step, and whether content allows scrolling at all.
    BOOL WheelOffset(short delta, int* offset);
    // The template node t, null when there is none.
    TiXmlElement* Template(int t);
    void ApplyColumnWidths(CBkListRow* row);

    std::vector<std::unique_ptr<TiXmlElement>> m_templates;
    BkRowSelection m_selection;
    std::vector<int> m_columnWidths;
    std::vector<int> m_savedSelection;
    int m_nPressedRow = -1;
    int m_nAnchorRow = -2;
    BOOL m_bPressedSelected = FALSE;
    POINT m_ptPress{};
    int m_nMultSelect = 0;
    int m_nNavigator = 0;
    BOOL m_bDragSelecting = FALSE;
};
