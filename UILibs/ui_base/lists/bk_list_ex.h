// The virtual list ("list_ex"): a list that knows only how many rows it has. Row elements (30 pixels
// high, made from the templates of "list_body_ex", template r mod n for row r) exist only for the
// rows in view and are reused as the view scrolls; every paint tells the receiver which rows are in
// view (0x10000110, then 0x10000112) and the receiver fills exactly those through IBkList. The list
// keeps no storage per row apart from the selection.
//
// Input adds to the list's notifications: 0x10000111 rows dragged inside the list were dropped
// (data1 the insert position 0 .. count), 0x10000113 files were dropped (data1 the insert position,
// data3 a SAFEARRAY of BSTR paths, valid during the call).
//
// Rows in view travel whole in param1 (first) and param2 (last) of 0x10000110 and 0x10000112; data1
// packs them into 16 bits each, which cannot hold rows above 65,535.
#pragma once

#include <memory>

#include "UILibs/ui_base/lists/bk_list.h"
#include "UILibs/ui_base/lists/bk_list_body.h"
#include "platform/com/oleauto.h"

class CBkListBodyEx : public CBkListBody {
public:
    static constexpr int kRowHeight = 30;
    // Rows beyond this would make the content height overflow; larger counts are cut to it.
    static constexpr int kMaxRows = 0x7FFFFFFF / kRowHeight;
    static constexpr UINT kRowsInView = 0x10000112, kRowsDropped = 0x10000111, kFilesDropped = 0x10000113;
    enum DragState {
        DragNone = 0,
        DragPressed = 1,
        DragRows = 2,
        DragRowsOut = 3,
        DragData = 4,
        DragDataOut = 5
    };

    CBkListBodyEx();
    ~CBkListBodyEx() override;
    LPCSTR GetClassName() const override { return "list_body_ex"; }
    // The element's own load; the first "div" child becomes the drop marker, later "div" children are
    // ignored, every other child is a row template.
    BOOL Load(TiXmlElement* node) override;
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    LRESULT OnKeyDown(UINT, UINT, UINT) override { return 0; }
    BOOL OnDestroy() override;
    int Paint(HDC* dc) override;
    // Places the row elements for the current offset (no elements made, nothing sent).
    void RepositionChildren() override;
    void SortChildren(IBkPanelComparator*) override {}
    void OnChildMouseLeave(CBkWnd* child, POINT* pt) override;
    HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) override;
    // S_FALSE without "drag"; the data object's error when it offers no file list.
    HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) override;

    int HitTestRow(int x, int y) override;
    int RowsHeight() override;
    int RowTop(int row) override;
    // Rows outside 0 .. count - 1 cannot be selected; TRUE when the row has an element.
    BOOL SelectRow(int row, BOOL select) override;
    void ClearSelection() override;
    BOOL SetSelection(const std::vector<int>& rows) override;
    void SelectAll() override;

    // ---- Rows ----
    int GetRowCount() const { return m_nRowCount; }
    // Cut to 0 .. kMaxRows; selection entries at or above the new count are dropped.
    void SetRowCount(int count);
    // The element showing the row, null when the row is not in view.
    CBkListRow* GetRowElement(int row);
    // The element's rectangle, or where the row would be.
    RECT RowRect(int row);
    BOOL IsRowFullyVisible(int row);
    // Computes the rows in view, makes the missing elements and tells the receiver.
    void UpdateVisibleRows();
    void LayoutRows();
    int GetFirstVisible() const { return m_nFirstVisible; }
    int GetLastVisible() const { return m_nLastVisible; }
    int GetDragState() const { return m_nDragState; }
    CBkDiv* GetDropMarker() const { return m_pDropMarker.get(); }
    int GetTemplateCount() const { return static_cast<int>(m_templates.size()); }
    void SetSpareValue(int value);
    int GetSpareValue() const { return m_nSpare1; }

    // The dropped paths of a CF_HDROP data object as a SAFEARRAY of BSTR (the caller destroys it):
    // whole, however long, and only absolute local paths.
    static HRESULT ReadDroppedFiles(IDataObject* data, SAFEARRAY** paths);

private:
    void ComputeRange();
    int Pad() const;
    void HideMarker();
    void PlaceMarker(int x, int y);
    void SendRowsInView(bool both);
    void DragSelect(UINT flags, int y);
    void SetArrowCursor();

    int m_nRowCount = 0;
    int m_nFirstVisible = -1;
    int m_nLastVisible = -1;
    int m_nDragState = DragNone;
    std::unique_ptr<CBkDiv> m_pDropMarker;
    int m_nSpare1 = 0;
    int m_nSpare2 = -1;
};

class CBkListEx : public CBkList {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "list_ex"; }

    HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) override;

    // ---- IBkList on the virtual list ----
    int AddItem(int tmpl) override;
    int InsertItem(int row, int tmpl) override;
    BOOL SetItemText(int row, int col, int item, LPCWSTR text) override;
    BOOL SetItemData(int row, DWORD_PTR data) override;
    DWORD_PTR GetItemData(int row) override;
    // A row outside 0 .. count - 1 changes nothing; always 0.
    BOOL DeleteItem(int row) override;
    BOOL DeleteAllItems() override;
    int GetItemCount() override;
    IBkWnd* GetSubItem(int row, int col, int item) override;
    BOOL MoveItem(int, int) override { return 0; }
    BOOL SetItemBold(int row, BOOL bold) override;
    void SortItems(IBkListCompare*) override {}
    BOOL MoveItemAndSelect(int from, int to) override;

    // ---- Operations of the element ----
    // Adds count rows (nothing for count <= 0).
    void AddItems(int count);
    void AddItems(int tmpl, int count) override { AddItems(count); }
    RECT* GetItemRect(RECT* out, int row) override;
    // Searches rows 0, 1, ... while they have elements (so only a list scrolled to its top).
    int FindItem(int mode, LONG_PTR key) override;
    void SetItemCount(int count);
    CBkListRow* GetRowWnd(int row) override;
    void SetSpareValue(int value);
    int GetSpareValue();

    CBkListBodyEx* GetBodyEx() const;

protected:
    CBkListBody* MakeBody(const char* tag) override;
    bool Relays(UINT code) const override;
    void BringRowIntoView(int row) override;
    // The body sets the effect last: move only when it has both "drag" and "drag_inner".
    void AfterDragOver(int x, int y, DWORD* effect) override;

private:
    // The sub-item (cell col must be a div), null when the row has no element or either is missing.
    CBkWnd* SubItem(int row, int col, int item);
    void RowsChanged();
};
