// The tree control ("treectrl"): items kept in one ordered child list, each with a nesting level,
// an item's descendants following it directly with higher levels. Items ("treenode") are made only
// by the tree, from the first child node of its layout node (the item template), and are shown as
// rows one pixel apart, indented by level. Application code drives the tree through IBkTree and
// hands items in and out as IBkTreeNode pointers; a pointer that names no item of this tree is
// treated as "no item" (it is never dereferenced).
//
// Notifications to the tree's receiver (sender the tree): 0x10000001 before the selection changes
// (data1 the user data of the item losing it, -1 when none), 0x10000002 after it changed (data1 the
// new item's user data), 0x10000003 a drop on the hot item (param1, param2 the point, data1 its
// user data; a non-zero answer makes the drop a link). Items report presses and hovering to the
// tree only. A receiver may delete items, or all of them, from inside any of these notifications:
// items are deleted after the current message.
#pragma once

#include <cstdint>

#include "UILibs/ui_base/layout/bk_div.h"

class CBkImageWnd;
class CBkText;
class TiXmlElement;

// Puts an element at (left, top) of its container, keeping its own size: how both trees place the
// parts of their items.
void BkPlaceAtCorner(CBkWnd* element, int left, int top);

class IBkTreeNode {
public:
    virtual LPCWSTR GetText() = 0;
    virtual void SetText(LPCWSTR text) = 0;
    virtual DWORD_PTR GetData() = 0;
    virtual void SetData(DWORD_PTR data) = 0;
    // -1 hides the item icon; another index shows that sub-image of the tree's item icon skin.
    virtual void SetImage(int index, int reserved) = 0;

protected:
    ~IBkTreeNode() = default;
};

// Places rather than items.
#define BKTREE_ROOT (reinterpret_cast<IBkTreeNode*>(static_cast<intptr_t>(-1)))
#define BKTREE_FIRST (reinterpret_cast<IBkTreeNode*>(static_cast<intptr_t>(-2)))
#define BKTREE_LAST (reinterpret_cast<IBkTreeNode*>(static_cast<intptr_t>(-3)))

class IBkTree {
public:
    virtual IBkTreeNode* GetRootItem() = 0;
    virtual IBkTreeNode* GetFirstItem() = 0;
    // The item after it in list order, hidden or not.
    virtual IBkTreeNode* GetNextItem(IBkTreeNode* item) = 0;
    // The first later item of the same level, whatever lies between.
    virtual IBkTreeNode* GetNextSiblingItem(IBkTreeNode* item) = 0;
    virtual IBkTreeNode* GetChildItem(IBkTreeNode* item) = 0;
    // BKTREE_ROOT for a top-level item or one not in this tree; null for null.
    virtual IBkTreeNode* GetParentItem(IBkTreeNode* item) = 0;
    virtual IBkTreeNode* GetSelectedItem() = 0;
    virtual IBkTreeNode* GetHotItem() = 0;
    virtual void DeleteAllItems() = 0;
    // Deletes that item alone: its descendants stay, following the item before it. No relayout.
    virtual void DeleteItem(IBkTreeNode* item) = 0;
    virtual void ToggleExpand(IBkTreeNode* item) = 0;
    // The first item, hidden ones included, whose row (item top to bottom, tree left to right) holds
    // the point.
    virtual IBkTreeNode* HitTest(const POINT* pt) = 0;
    // Null is ignored.
    virtual void SelectItem(IBkTreeNode* item) = 0;
    // after: BKTREE_FIRST or BKTREE_LAST under parent (BKTREE_ROOT or an item), or an item to follow
    // at its level. Null when the places name no item of this tree, or when the tree has no usable
    // item template or expand icon skin.
    virtual IBkTreeNode* InsertItem(LPCWSTR text, int image, int reserved, IBkTreeNode* parent,
                                    IBkTreeNode* after) = 0;

protected:
    ~IBkTree() = default;
};

class CBkTreeNode : public CBkDiv, public INotify, public IBkTreeNode {
public:
    static constexpr UINT kExpandPress = 0x10000004, kItemPress = 0x10000005, kEnter = 0x2A1, kLeave = 0x2A3;

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "treenode"; }
    IBkWnd* Clone() override { return nullptr; }
    // The panel's load, then the expand icon, item icon and label, appended in that order.
    BOOL Load(TiXmlElement* node) override;
    // Panel attributes first, then "level" and "indent".
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseHover() override;
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    virtual void SetTextColor(COLORREF color);
    virtual void SetIndent(int indent);

    // The parts answer here and go no further.
    BOOL OnNotify(BkNotifyEvent*) override { return 1; }

    // ---- IBkTreeNode (the element's SetText and GetText reach the label too) ----
    LPCWSTR GetText() override;
    void SetText(LPCWSTR text) override;
    DWORD_PTR GetData() override { return m_dwUserData; }
    void SetData(DWORD_PTR data) override { m_dwUserData = data; }
    void SetImage(int index, int reserved) override;

    // ---- What the tree sets and reads ----
    void SetSkins(CBkSkinBase* itemIcon, CBkSkinBase* expandIcon, CBkSkinBase* selectedExpandIcon);
    // Places the parts by level and indent within the item's height.
    void LayoutParts();
    int GetLevel() const { return m_nLevel; }
    void SetLevel(int level) { m_nLevel = level; }
    BOOL IsExpanded() const { return m_bExpanded; }
    void SetExpanded(BOOL expanded);
    BOOL HasChildren() const { return m_bHasChildren; }
    // Shows the expand icon once the item has children (it is not hidden again).
    void SetHasChildren(BOOL has);
    // The selected look: label colour and weight, expand icon skin, pushed state.
    void ShowSelected(BOOL selected, COLORREF textColor);
    CBkImageWnd* GetExpandIcon() const { return m_pExpandIcon; }
    CBkImageWnd* GetItemIcon() const { return m_pItemIcon; }
    CBkText* GetLabel() const { return m_pLabel; }

private:
    CBkWnd* AddPart(CBkWnd* part);

    int m_nLevel = 0;
    int m_nIndent = 0;
    CBkSkinBase* m_pItemIconSkin = nullptr;
    CBkSkinBase* m_pExpandIconSkin = nullptr;
    CBkSkinBase* m_pSelectedExpandIconSkin = nullptr;
    BOOL m_bExpanded = TRUE;
    BOOL m_bHasChildren = FALSE;
    CBkImageWnd* m_pExpandIcon = nullptr;
    CBkImageWnd* m_pItemIcon = nullptr;
    CBkText* m_pLabel = nullptr;
    BOOL m_bIconShown = TRUE;
};

class CBkTreeCtrl : public CBkDiv, public IBkTree, public INotify {
public:
    static constexpr UINT kSelChanging = 0x10000001, kSelChanged = 0x10000002, kDrop = 0x10000003;

    CBkTreeCtrl();
    ~CBkTreeCtrl() override;
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "treectrl"; }
    IBkWnd* Clone() override { return nullptr; }
    // Attributes only; the first child node is kept as the item template.
    BOOL Load(TiXmlElement* node) override;
    // Panel attributes, then "expicon", "expselicon", "treeicon" and "crtextsel".
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseHover() override { return 1; }
    // The item under the pointer is routed the press, then the row under it is selected; the tree
    // takes the keyboard focus.
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override;
    // VK_UP and VK_DOWN select the item before or after the selected one in list order.
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    BOOL OnDestroy() override;

    HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragOver(int x, int y, DWORD* effect) override;
    HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) override;
    HRESULT OnDragLeave() override { return S_OK; }

    // Items' presses and hovering.
    BOOL OnNotify(BkNotifyEvent* event) override;

    // ---- IBkTree ----
    IBkTreeNode* GetRootItem() override { return BKTREE_ROOT; }
    IBkTreeNode* GetFirstItem() override;
    IBkTreeNode* GetNextItem(IBkTreeNode* item) override;
    IBkTreeNode* GetNextSiblingItem(IBkTreeNode* item) override;
    IBkTreeNode* GetChildItem(IBkTreeNode* item) override;
    IBkTreeNode* GetParentItem(IBkTreeNode* item) override;
    IBkTreeNode* GetSelectedItem() override;
    IBkTreeNode* GetHotItem() override;
    void DeleteAllItems() override;
    void DeleteItem(IBkTreeNode* item) override;
    void ToggleExpand(IBkTreeNode* item) override;
    IBkTreeNode* HitTest(const POINT* pt) override;
    void SelectItem(IBkTreeNode* item) override;
    IBkTreeNode* InsertItem(LPCWSTR text, int image, int reserved, IBkTreeNode* parent,
                            IBkTreeNode* after) override;

    // Rows top to bottom, hidden items taking no room; the tree is repainted.
    void LayoutItems();
    using CBkDiv::HitTest;

private:
    // The item of this tree that the handle names, null for any other value.
    CBkTreeNode* Find(IBkTreeNode* handle);
    CBkTreeNode* ItemAt(int index);
    int IndexOf(CBkTreeNode* item) { return item ? GetChildIndex(item) : -1; }
    // Where an item goes for the places, -1 when they name nothing; level out.
    int InsertPosition(IBkTreeNode* parent, IBkTreeNode* after, int* level);
    CBkTreeNode* MakeItem();
    // The first visible item whose row holds the point.
    CBkTreeNode* VisibleItemAt(int x, int y);
    void ClearHotOutside();

    std::unique_ptr<TiXmlElement> m_template;
    CBkTreeNode* m_pSelected = nullptr;
    CBkTreeNode* m_pHot = nullptr;
    CBkSkinBase* m_pExpandIconSkin = nullptr;
    CBkSkinBase* m_pSelectedExpandIconSkin = nullptr;
    CBkSkinBase* m_pItemIconSkin = nullptr;
    COLORREF m_crTextSel = CLR_INVALID;
};
