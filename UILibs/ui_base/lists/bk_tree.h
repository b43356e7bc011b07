// The scrolled tree view ("tree"): one or more bodies ("tree_body") and a vertical and a horizontal
// skinned bar. A body shows a hierarchy of items (each owning an ordered list of child items) as
// stacked rows, scrolls with the wheel and keys, expands and collapses items, and has the tree
// report the activated item: 0x10000005 to the tree's receiver, sender the tree, data1 the item's
// user data. The tree keeps its vertical bar in step with the last body it made.
//
// Layouts have no tag for items: code hands them to a body with CTreeBody::AddItem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UILibs/ui_base/layout/bk_div.h"

class CBkImageWnd;
class CBkScroll;
class CBkText;
class CBkTree;
class CTreeBody;

// A row of the body: an expand icon (sub-image 0 expanded, 1 collapsed; shown once the item has
// children) and a label, indented by level.
class CTreeNode : public CBkDiv {
public:
    LPCSTR GetClassName() const override { return "tree_item"; }
    IBkWnd* Clone() override { return nullptr; }
    void SetText(LPCWSTR text) override;
    LPCWSTR GetText() override;

    CTreeNode* GetParentItem() const { return m_pParentItem; }
    const std::vector<CTreeNode*>& GetItems() const { return m_items; }
    int GetLevel() const { return m_nLevel; }
    BOOL IsShown() const { return m_bShown; }
    BOOL IsExpanded() const { return m_bExpanded; }
    BOOL IsSelected() const { return m_bSelected; }
    CBkImageWnd* GetExpandIcon() const { return m_pExpandIcon; }
    CBkText* GetLabel() const { return m_pLabel; }
    // Its own height plus, while expanded, its children's total heights.
    int64_t TotalHeight();

private:
    friend class CTreeBody;

    CBkTree* m_pTree = nullptr;
    CTreeBody* m_pBody = nullptr;
    BYTE m_bShown = FALSE;
    BYTE m_bExpanded = FALSE;
    BYTE m_bSelected = FALSE;
    std::vector<CTreeNode*> m_items;
    CTreeNode* m_pParentItem = nullptr;
    int m_nLevel = 0;
    CBkImageWnd* m_pExpandIcon = nullptr;
    CBkText* m_pLabel = nullptr;
};

class CTreeBody : public CBkDivV, public INotify {
public:
    static constexpr UINT kWheel = 0x10000104;

    ~CTreeBody() override;
    LPCSTR GetClassName() const override { return "tree_body"; }
    IBkWnd* Clone() override { return nullptr; }
    // Attributes only; child nodes of the layout are not made.
    BOOL Load(TiXmlElement* node) override;
    // Panel attributes, then "Indent", "crtextsel", "crtextnormal" and "crtexthover".
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // Takes the keyboard focus; a press on an expand icon toggles the item, elsewhere on an item
    // selects it.
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    // With a selection: VK_UP/VK_DOWN move it (no notice), VK_RETURN reports it, VK_LEFT collapses
    // and VK_RIGHT expands it.
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    BOOL OnNotify(BkNotifyEvent*) override { return 1; }

    void SetTree(CBkTree* tree) { m_pTree = tree; }
    // A new collapsed item at the end of parent's children (null: a root item), height pixels high,
    // its expand icon drawn with the named skin; shown when its parent is shown and expanded. The
    // body owns it. Null when parent is not an item of this body.
    CTreeNode* AddItem(CTreeNode* parent, LPCWSTR text, int height, const std::string& expandSkin);
    // Makes the item (an item of this body, or null) the selection; with notify the tree reports it.
    void Select(CTreeNode* item, BOOL notify);
    void Expand(CTreeNode* item);
    void Collapse(CTreeNode* item);
    // Destroys every item and returns to the top.
    void Clear();
    CTreeNode* GetSelected() const { return m_pSelected; }
    const std::vector<CTreeNode*>& GetRootItems() const { return m_roots; }
    // The total heights of the root items.
    int ContentHeight();

private:
    // The first visible shown item whose rectangle holds the point.
    CTreeNode* ShownItemAt(int x, int y);
    // Puts the item's shown descendants into the child list from index on; the index after them.
    int ShowChildren(CTreeNode* item, int index);
    void HideDescendants(CTreeNode* item);
    void Toggle(CTreeNode* item);
    bool Owns(CTreeNode* item);
    void ScrollLayout(BOOL repaint);

    CBkTree* m_pTree = nullptr;
    int m_nIndent = 0;
    COLORREF m_crTextSel = CLR_INVALID;
    COLORREF m_crTextNormal = CLR_INVALID;
    COLORREF m_crTextHover = CLR_INVALID;
    std::vector<CTreeNode*> m_roots;
    CTreeNode* m_pSelected = nullptr;
    // Bumped by Clear, so code that ran a notice knows its items may be gone.
    unsigned m_nClears = 0;
};

class CBkTree : public CBkDiv, public INotify {
public:
    static constexpr UINT kActivated = 0x10000005, kVScrolled = 0x10000105;

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "tree"; }
    IBkWnd* Clone() override { return nullptr; }
    // Panel attributes, then "VScroll" and "HScroll" (scroll skin names).
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // Clears the items, then destroys the parts.
    BOOL OnDestroy() override;
    // The key goes to the focused body; then the selection is scrolled into view.
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    CBkWnd* SetFocusItem(CBkWnd* item) override;
    // A body per "tree_body" node, then the two bars.
    BOOL CreateChildren(TiXmlElement* first) override;
    // Bar and body offsets in step.
    BOOL OnNotify(BkNotifyEvent* event) override;

    // Fits the vertical bar to the body's content (after expanding, collapsing, selecting, wheel).
    void ScrollLayout(BOOL repaint);

    CTreeBody* GetBody() const { return m_pBody; }
    CBkScroll* GetVScroll() const { return m_pVScroll; }
    CBkScroll* GetHScroll() const { return m_pHScroll; }

private:
    CBkScroll* MakeBar(bool horizontal);
    // Scrolls a line at a time until the selected item is in view or the bar stops moving.
    void KeepSelectionInView(UINT vk);

    CTreeBody* m_pBody = nullptr;
    CBkScroll* m_pHScroll = nullptr;
    CBkScroll* m_pVScroll = nullptr;
    std::string m_strVScroll;
    std::string m_strHScroll;
    bool m_bNeedV = false;
    DWORD m_dwFocusChild = 0;
};
