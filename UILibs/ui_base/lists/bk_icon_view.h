// The icon view ("icon_view"): items as tiles flowed left to right in rows inside a vertically
// scrolled body ("icon_body"). Every item ("icon_item") is an element made from a template of the
// layout and keeps its own data; the view offers item, selection and scrolling operations, handles
// mouse, wheel and keys, and reports to its receiver (sender the view):
//   0x201       left press in the body (param1, param2 the point; data1 the item under it, -1 none)
//   0x10000501  selection changed by a click, a plain arrow key or SelectAll (data1 first selected)
//   0x10000502  the pointer entered a part of an item (data1 the item)
//   0x10000503  the pointer left a part of an item (data1 the item), or left body or view (data1 0)
//   0x10000504  an item with "customdraw" draws its content (data1 the item)
//   0x10000505  left click, 0x10000506 right click (point; data1 the item under it, -1 none)
//   0x10000507  double click on a part of an item (point; data1 the item)
//   0x10000508  Enter or Delete (data1 the key)
//   0x10000104  wheel over the body (data1 the new offset), 0x10000105 the bar moved (data1 position)
//
// Deleted items are destroyed after the current message, so a receiver may delete the item that is
// notifying it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UILibs/ui_base/lists/bk_body_view.h"
#include "UILibs/ui_base/layout/bk_div.h"
#include "UILibs/ui_base/lists/bk_selection.h"

class CBkScroll;
class TiXmlElement;

class CBkIconItem : public CBkDiv {
public:
    LPCSTR GetClassName() const override { return "icon_item"; }
    IBkWnd* Clone() override { return nullptr; }
    // Panel attributes, then "customdraw" (letter case ignored).
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    void DrawContent(HDC dc) override;
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    void OnChildMouseEnter(CBkWnd* child, POINT* pt) override;
    void OnChildMouseLeave(CBkWnd* child, POINT* pt) override;
    // The checked state, shared by every child with "accept_parent".
    void SetCheck(BOOL checked) override;

private:
    int m_nCustomDraw = 0;
};

class CBkIconBody : public CBkDivZ, public INotify, public IBkSelectable {
public:
    static constexpr UINT kPress = 0x201, kSelChanged = 0x10000501, kEnter = 0x10000502, kLeave = 0x10000503,
                          kCustomDraw = 0x10000504, kClick = 0x10000505, kRightClick = 0x10000506,
                          kDoubleClick = 0x10000507, kKey = 0x10000508, kWheel = 0x10000104;

    CBkIconBody();
    ~CBkIconBody() override;
    LPCSTR GetClassName() const override { return "icon_body"; }
    IBkWnd* Clone() override { return nullptr; }
    // The element's own load; its first child node is the default template, the children of an
    // "icon_template" node right after it the numbered ones.
    BOOL Load(TiXmlElement* node) override;
    // Flow attributes, then "items_bg_skin", "items_bg_gap", "draw-visibles-bg", "multselect" (letter
    // case ignored).
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnRButtonDown(UINT flags, int x, int y) override;
    LRESULT OnRButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    void DrawContent(HDC dc) override;
    // Placed and laid out; an offset that leaves space below the last row shrinks by that space.
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    // Sorted, then the selection is rebuilt from the checked items in their new order.
    void SortChildren(IBkPanelComparator* comparator) override;
    using CBkDivZ::SortChildren;
    BOOL OnNotify(BkNotifyEvent* event) override;

    // ---- IBkSelectable ----
    BOOL SelectRow(int index, BOOL select) override;
    void ClearSelection() override;
    BOOL SetSelection(const std::vector<int>& indexes) override;
    const BkRowSelection& Selection() const override { return m_selection; }

    // ---- Items ----
    // A wired, loaded item of the default template (null unless it is an "icon_item"), or of numbered
    // template t (always an item; null when there is no such template).
    CBkIconItem* MakeItem();
    CBkIconItem* MakeItemFromTemplate(int t);
    int GetTemplateCount() const { return static_cast<int>(m_templates.size()); }
    CBkIconItem* GetItem(int index);
    // Destroys the item (deleted after the current message), empties the selection and scrolls to
    // the top; FALSE when there is no such item.
    BOOL RemoveItem(int index);
    // The first item visible with its parents whose rectangle holds the point, -1 when none.
    int HitTestItem(int x, int y);
    // Top of the item's row measured from the start of the flow.
    int GetItemTop(int index);
    // The height of the flowed items, as last computed.
    int ContentHeight() const { return m_nContentHeight; }
    void RecomputeContent() { m_nContentHeight = GetContentHeight(); }
    int GetItemsOffsetV() const { return m_nItemsOffsetV; }
    int GetMultSelect() const { return m_nMultSelect; }

private:
    // The item under the point when the point lies on one of its parts, else null.
    CBkIconItem* PartItemAt(int x, int y, int* index);
    void SelectRange(int index);
    BOOL Send(UINT code, LONG_PTR p1, LONG_PTR p2, LONG_PTR data1);

    std::unique_ptr<TiXmlElement> m_default;
    std::vector<std::unique_ptr<TiXmlElement>> m_templates;
    int m_nMultSelect = 0;
    BkRowSelection m_selection;
    int m_nDrawVisiblesBg = 0;
    int m_nContentHeight = 0;
    int m_nItemsBgGap = 0;
    BOOL m_bPressedSelected = FALSE;
    std::string m_strBgSkin;
};

// Decides the order of two items for SortItems: non-zero when the items at i and j change places.
using IBkIconCompare = IBkPanelComparator;

class CBkIconView : public CBkBodyView<CBkIconBody>, public INotify {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "icon_view"; }
    IBkWnd* Clone() override { return nullptr; }
    // Panel attributes, then "scroll-offset" (letter case ignored).
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // The children of the layout (the body from "icon_body"), then the vertical bar.
    BOOL CreateChildren(TiXmlElement* first) override;
    void OnChildLoaded(TiXmlElement* node, CBkWnd* child) override;
    LRESULT OnMouseLeave() override;
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    HRESULT OnDragLeave() override;
    BOOL OnNotify(BkNotifyEvent* event) override;

    // ---- Items ----
    // The new item's index; -1 when no item could be made.
    int AddItem(BOOL redraw, BOOL layout);
    int AddItemFromTemplate(int tmpl, BOOL redraw, BOOL layout);
    void InsertItem(int index, BOOL updateBar);
    // Keeps the body's relative scroll position.
    void DeleteItem(int index);
    // Items first .. last that exist; the view scrolls to the top.
    void DeleteItems(int first, int last);
    void DeleteAllItems();
    // The item, or its descendant with the id when id > 0; null when none.
    IBkWnd* GetItem(int index, int id);
    // The user data of the item's first part.
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index);
    // Host-window coordinates; all zero when there is no such item.
    RECT* GetItemRect(RECT* out, int index);
    int GetItemCount();
    int GetContentHeight();

    // ---- Selection (item indexes in the order they were selected) ----
    int GetSelectedItem();
    // TRUE when the selection is empty.
    BOOL GetSelectedItems(std::vector<int>* out);
    int GetSelectedCount();
    BOOL IsItemSelected(int index);
    BOOL SelectItem(int index, BOOL select);
    void ClearSelection();
    // Every item, whatever "multselect" says; sends 0x10000501.
    BOOL SelectAll();
    // The item under the point (the element's own HitTest tells whether the point is in the view).
    int HitTestItem(int x, int y);
    // Mode 0: the first item whose first part has the wide text key; mode 1: whose first part has the
    // user data key. -1 when none.
    int FindItem(int mode, LONG_PTR key);
    void SortItems(IBkIconCompare* compare);

    void UpdateScrollBar() override;

private:
    // Appends a new item (none: -1) and, with layout, places it; the bar follows when asked.
    int Append(CBkIconItem* item, BOOL layout, bool updateBar);
    // Brings the item into view through the bar.
    void BringIntoView(int index);
    void ResetAfterDeletion();

    int m_nScrollOffset = 0;
    DWORD m_dwFocusChild = 0;
};
