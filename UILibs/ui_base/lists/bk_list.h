// The list element ("list"): an optional header, a body of rows made from templates, and two
// skinned scroll bars, driven by application code through IBkList. The list is the receiver of its
// parts: it joins bars and body, applies dragged column widths, handles the keys, and relays a fixed
// set of its parts' notifications to its own receiver with itself as sender.
//
// Notifications it sends itself: 0x10000103 double click in the body (data1 the most recently
// selected row), 0x1000010B Enter, Delete or F2 (data1 the key), and as a drop container
// 0x20000100/0x20000101 (drop of outside data / of a drag of this program) and 0x20000102/0x20000103
// (the same dragged over the body), data1 the address of the drag record.
#pragma once

#include <vector>

#include "UILibs/ui_base/layout/bk_div.h"

class CBkListHead;
class CBkListBody;
class CBkListRow;
class CBkScroll;

// Decides the order of two rows for IBkList::SortItems.
class IBkListCompare {
public:
    // Non-zero when the rows at first and second must change places.
    virtual BOOL Compare(int first, int second) = 0;

protected:
    ~IBkListCompare() = default;
};

// The interface of every list element. An operation naming a row, cell or sub-item that does not
// exist changes nothing and gives FALSE, null, 0 or -1.
class IBkList {
public:
    // The new row's index; -1 when the template made no row.
    virtual int AddItem(int tmpl) = 0;
    // Inserts before row; the row argument, -1 when the template made no row.
    virtual int InsertItem(int row, int tmpl) = 0;
    virtual BOOL SetItemText(int row, int col, int item, LPCWSTR text) = 0;
    virtual LPCWSTR GetItemText(int row, int col, int item) = 0;
    virtual BOOL SetItemData(int row, DWORD_PTR data) = 0;
    virtual DWORD_PTR GetItemData(int row) = 0;
    virtual void ClearSelection() = 0;
    virtual BOOL SelectItem(int row, BOOL select) = 0;
    virtual BOOL IsItemSelected(int row) = 0;
    // The most recently selected row, -1 when none.
    virtual int GetSelectedItem() = 0;
    // TRUE when the given list is empty.
    virtual BOOL SetSelectedItems(const std::vector<int>* rows) = 0;
    // The selection in selection order; TRUE when it is empty.
    virtual BOOL GetSelectedItems(std::vector<int>* rows) = 0;
    // Only with "multselect"; notifies 0x10000102.
    virtual void SelectAll() = 0;
    virtual BOOL DeleteItem(int row) = 0;
    // TRUE when there were rows.
    virtual BOOL DeleteAllItems() = 0;
    virtual int GetItemCount() = 0;
    virtual int GetSelectedCount() = 0;
    virtual IBkWnd* GetSubItem(int row, int col, int item) = 0;
    // Moves the row at from to just before the row that was at to (to at or past the end appends).
    virtual BOOL MoveItem(int from, int to) = 0;
    // The header's height plus the rows' heights.
    virtual int GetContentHeight() = 0;
    virtual int GetColumnCount() = 0;
    virtual IBkWnd* GetColumn(int col, int item) = 0;
    virtual BOOL SetItemBold(int row, BOOL bold) = 0;
    virtual int SetColumnWidth(int col, int width) = 0;
    virtual void SortItems(IBkListCompare* compare) = 0;
    // Moves the row at from so that it ends at index to and makes it the only selected row.
    virtual BOOL MoveItemAndSelect(int from, int to) = 0;

protected:
    ~IBkList() = default;
};

class CBkList : public CBkDiv, public IBkList, public INotify {
public:
    static constexpr UINT kDoubleClick = 0x10000103, kKey = 0x1000010B, kDropOutside = 0x20000100,
                          kDropInside = 0x20000101, kDragOutside = 0x20000102, kDragInside = 0x20000103;

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "list"; }
    IBkWnd* Clone() override { return nullptr; }
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    BOOL CreateChildren(TiXmlElement* first) override;
    // Also forgets the parts, which the host deletes after the current message.
    BOOL OnDestroy() override;

    HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragOver(int x, int y, DWORD* effect) override;
    HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragLeave() override;

    BOOL OnNotify(BkNotifyEvent* event) override;

    // ---- IBkList ----
    int AddItem(int tmpl) override;
    int InsertItem(int row, int tmpl) override;
    BOOL SetItemText(int row, int col, int item, LPCWSTR text) override;
    LPCWSTR GetItemText(int row, int col, int item) override;
    BOOL SetItemData(int row, DWORD_PTR data) override;
    DWORD_PTR GetItemData(int row) override;
    void ClearSelection() override;
    BOOL SelectItem(int row, BOOL select) override;
    BOOL IsItemSelected(int row) override;
    int GetSelectedItem() override;
    BOOL SetSelectedItems(const std::vector<int>* rows) override;
    BOOL GetSelectedItems(std::vector<int>* rows) override;
    void SelectAll() override;
    BOOL DeleteItem(int row) override;
    BOOL DeleteAllItems() override;
    int GetItemCount() override;
    int GetSelectedCount() override;
    IBkWnd* GetSubItem(int row, int col, int item) override;
    BOOL MoveItem(int from, int to) override;
    int GetContentHeight() override;
    int GetColumnCount() override;
    IBkWnd* GetColumn(int col, int item) override;
    BOOL SetItemBold(int row, BOOL bold) override;
    int SetColumnWidth(int col, int width) override;
    void SortItems(IBkListCompare* compare) override;
    BOOL MoveItemAndSelect(int from, int to) override;

    // ---- Operations of the element ----
    // count rows of the template, one layout pass; nothing for count <= 0.
    virtual void AddItems(int tmpl, int count);
    // The row's rectangle in host-window coordinates; all zero when there is no such row.
    virtual RECT* GetItemRect(RECT* out, int row);
    virtual int HitTestRow(int x, int y);
    // Mode 1: the first row whose user data equals key. Mode 0: the first row whose first cell's
    // first item has the text key (a null-terminated wide string; rows carry no text of their own).
    // -1 when none, or for another mode.
    virtual int FindItem(int mode, LONG_PTR key);
    virtual CBkListRow* GetRowWnd(int row);

    void UpdateScrollBars();
    void ScrollRowToTop(int row);
    void EnsureRowVisible(int row);

    CBkListHead* GetHeader() const { return m_pHeader; }
    CBkListBody* GetBody() const { return m_pBody; }
    CBkScroll* GetVScroll() const { return m_pVScroll; }
    CBkScroll* GetHScroll() const { return m_pHScroll; }

protected:
    // The body for a "list_body" node ("list_body_ex" for the virtual list); null for other tags.
    virtual CBkListBody* MakeBody(const char* tag);
    // Codes of the parts that reach the application.
    virtual bool Relays(UINT code) const;
    // Brings a row reached by the arrow keys into view.
    virtual void BringRowIntoView(int row) { EnsureRowVisible(row); }
    // Runs after a drag-over over the body was reported.
    virtual void AfterDragOver(int x, int y, DWORD* effect) {}
    // Sets the rows' (and the header's) horizontal offset.
    virtual void ScrollColumns(int offset);
    // Wires a part made by the list (receiver the list) and appends it; it is loaded from node when
    // one is given.
    void AddPart(CBkWnd* part, TiXmlElement* node);
    CBkScroll* MakeBar(bool horizontal);
    // The child that asked for the focus, when it still exists.
    CBkWnd* FocusChild() const;

    CBkListHead* m_pHeader = nullptr;
    CBkListBody* m_pBody = nullptr;
    CBkScroll* m_pHScroll = nullptr;
    CBkScroll* m_pVScroll = nullptr;
    DWORD m_dwFocusChild = 0;
};
