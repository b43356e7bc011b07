/*
 * Nesting is worked out from levels in a flat child list: parents, children and subtrees are found
 * by scanning from an item and comparing levels, with no links between items. Loading keeps a
 * template, InsertItem makes a row from it and places it in the list, and LayoutItems then stacks
 * the rows and marks those with children. A press or hover reaches an item first, which notifies
 * the tree, and the tree selects, toggles and lays out. The selected and hot pointers are shared
 * by input, drops and deletion, so they are cleared before their items go. Because a receiver can
 * change the list during a notice, handles are looked up again with Find afterwards.
 */
#include "UILibs/ui_base/lists/bk_tree_ctrl.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "UILibs/ui_base/controls/bk_image.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/wide_string.h"

namespace {

// The height a label is centred for.
constexpr int kTextHeight = 14;

// A missing skin counts as zero size, so LayoutParts gives it no width and the next part moves
// left into its place.
SIZE SkinSize(CBkSkinBase* skin) {
    return skin ? skin->GetSkinSize() : SIZE{0, 0};
}

int Height(const RECT& r) {
    return r.bottom - r.top;
}

}  // namespace

void BkPlaceAtCorner(CBkWnd* element, int left, int top) {
    BkPositionDesc desc{};
    desc.nCount = 2;
    desc.item[BkPositionDesc::Left].value = left;
    desc.item[BkPositionDesc::Top].value = top;
    element->SetPositionDesc(&desc, FALSE);
}

// ---- Item ----

CBkWnd* CBkTreeNode::NewByTag(const char* tag) {
    return BkNewIfTag<CBkTreeNode>(tag, "treenode");
}

HRESULT CBkTreeNode::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    // The panel gets the name first; only E_FAIL, its answer for a name it did not take, lets the
    // item's own attributes be tried.
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "level")
        m_nLevel = std::clamp(StrToIntA(value.c_str()), 0, kBkMaxCoord);
    else if (name == "indent")
        m_nIndent = BkLayoutNumber("indent", value);
    else
        return E_FAIL;
    return 1;
}

CBkWnd* CBkTreeNode::AddPart(CBkWnd* part) {
    part->SetNotify(this);
    WireChild(part);
    // A part starts with the item's own visibility, so parts made for a hidden item do not appear
    // by themselves.
    part->SetVisible(IsVisibleEx(FALSE), FALSE);
    part->CreateInContainer(m_hWndContainer);
    AppendChild(part);
    return part;
}

BOOL CBkTreeNode::Load(TiXmlElement* node) {
    if (!CBkDiv::Load(node))
        return 0;
    m_pExpandIcon = static_cast<CBkImageWnd*>(AddPart(new CBkImageWnd));
    m_pItemIcon = static_cast<CBkImageWnd*>(AddPart(new CBkImageWnd));
    m_pLabel = static_cast<CBkText*>(AddPart(new CBkText));
    // A new item has no known children, so its expand icon stays hidden until LayoutItems finds a
    // deeper item after it and calls SetHasChildren.
    m_pExpandIcon->SetVisible(FALSE, TRUE);
    return 1;
}

void CBkTreeNode::SetSkins(CBkSkinBase* itemIcon, CBkSkinBase* expandIcon, CBkSkinBase* selectedExpandIcon) {
    m_pItemIconSkin = itemIcon;
    m_pExpandIconSkin = expandIcon;
    m_pSelectedExpandIconSkin = selectedExpandIcon;
}

// Runs the parts from left to right. With level 2, indent 16, an expand icon 12 wide and an item
// icon 16 wide, they start at 32, 44 and 60; with the item icon hidden the label starts at 44. In
// a row 24 high the label's top is (24 - 14) / 2 = 5.
void CBkTreeNode::LayoutParts() {
    if (!m_pLabel)
        return;
    const int h = Height(m_rcWindow);
    // The product is taken in 64 bits because level and indent may each be as large as
    // kBkMaxCoord; it is clamped before it becomes a coordinate.
    const int64_t indent = static_cast<int64_t>(m_nLevel) * m_nIndent;
    const int x = static_cast<int>(std::clamp<int64_t>(indent, -kBkMaxCoord, kBkMaxCoord));
    const SIZE expand = SkinSize(m_pExpandIconSkin), icon = SkinSize(m_pItemIconSkin);
    BkPlaceAtCorner(m_pExpandIcon, x, (h - expand.cy) / 2);
    m_pExpandIcon->SetSkin(m_pExpandIconSkin);
    m_pExpandIcon->SetSubImage(0);
    int labelLeft = x + expand.cx;
    if (m_bIconShown) {
        m_pItemIcon->SetVisible(TRUE, FALSE);
        BkPlaceAtCorner(m_pItemIcon, labelLeft, (h - icon.cy) / 2);
        m_pItemIcon->SetSkin(m_pItemIconSkin);
        labelLeft += icon.cx;
    } else {
        m_pItemIcon->SetVisible(FALSE, FALSE);
    }
    BkPlaceAtCorner(m_pLabel, labelLeft, (h - kTextHeight) / 2);
}

void CBkTreeNode::SetIndent(int indent) {
    m_nIndent = std::clamp(indent, -kBkMaxCoord, kBkMaxCoord);
    LayoutParts();
}

void CBkTreeNode::SetTextColor(COLORREF color) {
    if (m_pLabel)
        m_pLabel->SetTextColor(color);
}

LPCWSTR CBkTreeNode::GetText() {
    return m_pLabel ? m_pLabel->GetText() : nullptr;
}

void CBkTreeNode::SetText(LPCWSTR text) {
    if (m_pLabel)
        m_pLabel->SetText(text);
}

void CBkTreeNode::SetImage(int index, int) {
    if (!m_pItemIcon)
        return;
    const BOOL shown = index != -1;
    if (shown)
        m_pItemIcon->SetSubImage(index);
    // Hiding or showing the icon shifts the label by the icon's width, so the parts are placed
    // again only when that state changes, not when just the sub-image does.
    if (shown != m_bIconShown) {
        m_bIconShown = shown;
        LayoutParts();
    }
}

void CBkTreeNode::SetExpanded(BOOL expanded) {
    m_bExpanded = expanded;
    if (m_pExpandIcon)
        m_pExpandIcon->SetSubImage(expanded ? 0 : 1);
}

void CBkTreeNode::SetHasChildren(BOOL has) {
    m_bHasChildren = has;
    if (has && m_pExpandIcon && !m_pExpandIcon->IsVisibleEx(FALSE))
        m_pExpandIcon->SetVisible(TRUE, TRUE);
}

// Without a separate skin for selected items the expand icon keeps its normal one. Selecting swaps
// the hover state for the pushed one, and deselecting removes both; OnMouseHover reads the pushed
// state.
void CBkTreeNode::ShowSelected(BOOL selected, COLORREF textColor) {
    if (m_pLabel) {
        m_pLabel->SetTextColor(textColor);
        m_pLabel->SetBold(selected);
    }
    if (m_pExpandIcon)
        m_pExpandIcon->SetSkin(selected && m_pSelectedExpandIconSkin ? m_pSelectedExpandIconSkin
                                                                     : m_pExpandIconSkin);
    ModifyState(selected ? DWORD{BkWndState_PushDown} : 0u,
                BkWndState_Hover | (selected ? 0u : DWORD{BkWndState_PushDown}));
    InvalidateRect();
}

LRESULT CBkTreeNode::OnMouseHover() {
    // A row whose state is exactly the pushed one, as ShowSelected sets it, ignores hovering and
    // sends no kEnter, so it does not become the tree's hot item this way.
    if (m_dwState == BkWndState_PushDown)
        return 0;
    CBkWnd::OnMouseHover();
    Notify(kEnter);
    return 0;
}

LRESULT CBkTreeNode::OnMouseLeave() {
    CBkWnd::OnMouseLeave();
    CBkDiv::OnMouseLeave();
    Notify(kLeave);
    return 0;
}

LRESULT CBkTreeNode::OnLButtonDown(UINT, int x, int y) {
    // The receiver may delete this item; nothing of it is touched after the notice.
    const bool onExpander = m_bHasChildren && m_pExpandIcon && m_pExpandIcon->HitTest(x, y);
    Notify(onExpander ? kExpandPress : kItemPress, x, y);
    return 0;
}

// ---- Tree: building ----

CBkTreeCtrl::CBkTreeCtrl() = default;
// Defined here because the header only declares TiXmlElement, and destroying the unique_ptr that
// holds the template needs the complete type.
CBkTreeCtrl::~CBkTreeCtrl() = default;

CBkWnd* CBkTreeCtrl::NewByTag(const char* tag) {
    return BkNewIfTag<CBkTreeCtrl>(tag, "treectrl");
}

HRESULT CBkTreeCtrl::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "expicon")
        m_pExpandIconSkin = BkSkinPool::GetSkin(value);
    else if (name == "expselicon")
        m_pSelectedExpandIconSkin = BkSkinPool::GetSkin(value);
    else if (name == "treeicon")
        m_pItemIconSkin = BkSkinPool::GetSkin(value);
    else if (name == "crtextsel")
        m_crTextSel = BkParseColor(value.c_str());
    else
        return E_FAIL;
    return 1;
}

BOOL CBkTreeCtrl::Load(TiXmlElement* node) {
    // Calls the base element's load rather than the panel's, so the child nodes are not built as
    // elements; the first one serves as a pattern for items.
    if (!CBkWnd::Load(node))
        return 0;
    DeleteAllItems();
    TiXmlElement* first = node->FirstChildElement();
    // The node is cloned because items are made long after loading, when the layout document may
    // be gone. A layout without a child node leaves no template, and InsertItem then returns null.
    m_template.reset(first ? static_cast<TiXmlElement*>(first->Clone()) : nullptr);
    return 1;
}

BOOL CBkTreeCtrl::OnDestroy() {
    // Both pointers name children that the panel is about to destroy, so they are dropped first.
    m_pSelected = m_pHot = nullptr;
    return CBkDiv::OnDestroy();
}

// The cast relies on MakeItem being the source of the children. Callers also pass -1 or the child
// count and count on getting null back.
CBkTreeNode* CBkTreeCtrl::ItemAt(int index) {
    return static_cast<CBkTreeNode*>(GetChildAt(index));
}

// Compares addresses only, so a stale handle or a BKTREE_ place is looked up without being
// dereferenced. The child is cast to IBkTreeNode first because, with several base classes, that
// base's address can differ from the item's own. Each lookup scans the list.
CBkTreeNode* CBkTreeCtrl::Find(IBkTreeNode* handle) {
    if (!handle)
        return nullptr;
    for (CBkWnd* child : m_children)
        if (static_cast<IBkTreeNode*>(static_cast<CBkTreeNode*>(child)) == handle)
            return static_cast<CBkTreeNode*>(child);
    return nullptr;
}

CBkTreeNode* CBkTreeCtrl::MakeItem() {
    if (!m_template || !m_pExpandIconSkin)
        return nullptr;
    // The template's tag must be the one NewByTag accepts; with another tag no item is made.
    CBkWnd* made = CBkTreeNode::NewByTag(m_template->Value());
    if (!made)
        return nullptr;
    auto* item = static_cast<CBkTreeNode*>(made);
    item->SetNotify(this);
    WireChild(item);
    // Loading creates the label, so the text colour can only be set after it.
    item->Load(m_template.get());
    item->SetTextColor(m_style.m_crText);
    item->SetSkins(m_pItemIconSkin, m_pExpandIconSkin, m_pSelectedExpandIconSkin);
    // The template gives the row its height.
    BkPlaceElement(item, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right - m_rcWindow.left,
                   Height(m_rcWindow));
    return item;
}

// ---- IBkTree: structure ----

int CBkTreeCtrl::InsertPosition(IBkTreeNode* parent, IBkTreeNode* after, int* level) {
    // With an item given to follow, parent is not consulted; the level comes from that item.
    if (after != BKTREE_FIRST && after != BKTREE_LAST) {
        CBkTreeNode* a = Find(after);
        if (!a)
            return -1;
        *level = a->GetLevel();
        return IndexOf(a) + 1;
    }
    if (parent == BKTREE_ROOT) {
        *level = 0;
        return after == BKTREE_FIRST ? 0 : GetChildCount();
    }
    CBkTreeNode* p = Find(parent);
    if (!p)
        return -1;
    *level = p->GetLevel() + 1;
    // The first place under a parent is right after it; the last is past its whole run of deeper
    // items. For levels 0, 1, 2, 0, adding last under the first item starts at index 1, skips two
    // items and gives index 3 with level 1.
    int index = IndexOf(p) + 1;
    if (after == BKTREE_LAST)
        while (index < GetChildCount() && ItemAt(index)->GetLevel() > p->GetLevel())
            ++index;
    return index;
}

IBkTreeNode* CBkTreeCtrl::InsertItem(LPCWSTR text, int image, int reserved, IBkTreeNode* parent,
                                     IBkTreeNode* after) {
    int level = 0;
    // The place is resolved before an item is made, so a bad parent or predecessor leaves nothing
    // to undo.
    const int index = InsertPosition(parent, after, &level);
    if (index < 0)
        return nullptr;
    CBkTreeNode* item = MakeItem();
    if (!item)
        return nullptr;
    // The level must be set before LayoutParts, which turns it into the indent. The limit matters
    // when the parent is already at the maximum level.
    item->SetLevel(std::min(level, kBkMaxCoord));
    item->LayoutParts();
    item->SetImage(image, reserved);
    item->SetText(text);
    InsertChild(index, item);
    LayoutItems();
    return item;
}

IBkTreeNode* CBkTreeCtrl::GetFirstItem() {
    return ItemAt(0);
}

IBkTreeNode* CBkTreeCtrl::GetNextItem(IBkTreeNode* item) {
    CBkTreeNode* it = Find(item);
    return it ? ItemAt(IndexOf(it) + 1) : nullptr;
}

IBkTreeNode* CBkTreeCtrl::GetNextSiblingItem(IBkTreeNode* item) {
    CBkTreeNode* it = Find(item);
    if (!it)
        return nullptr;
    for (int i = IndexOf(it) + 1; i < GetChildCount(); ++i)
        if (ItemAt(i)->GetLevel() == it->GetLevel())
            return ItemAt(i);
    return nullptr;
}

IBkTreeNode* CBkTreeCtrl::GetChildItem(IBkTreeNode* item) {
    CBkTreeNode* it = Find(item);
    CBkTreeNode* next = it ? ItemAt(IndexOf(it) + 1) : nullptr;
    // Descendants follow their parent directly, so the next item is either its first child, being
    // deeper, or proof that it has none.
    return next && next->GetLevel() > it->GetLevel() ? next : nullptr;
}

IBkTreeNode* CBkTreeCtrl::GetParentItem(IBkTreeNode* item) {
    if (!item)
        return nullptr;
    CBkTreeNode* it = Find(item);
    if (!it)
        return BKTREE_ROOT;
    // The nearest earlier item with a lower level is the parent: for levels 0, 1, 2, 1, the last
    // item skips the 2 and the equal 1 and finds index 0.
    for (int i = IndexOf(it) - 1; i >= 0; --i)
        if (ItemAt(i)->GetLevel() < it->GetLevel())
            return ItemAt(i);
    return BKTREE_ROOT;
}

IBkTreeNode* CBkTreeCtrl::GetSelectedItem() {
    return m_pSelected;
}

IBkTreeNode* CBkTreeCtrl::GetHotItem() {
    return m_pHot;
}

void CBkTreeCtrl::DeleteAllItems() {
    m_pSelected = m_pHot = nullptr;
    DestroyChildren();
}

void CBkTreeCtrl::DeleteItem(IBkTreeNode* item) {
    CBkTreeNode* it = Find(item);
    if (!it)
        return;
    // Deleting the selected item just empties the selection; neither selection notice is sent.
    if (m_pSelected == it)
        m_pSelected = nullptr;
    if (m_pHot == it)
        m_pHot = nullptr;
    // Deleted after the current message: the item may be the one whose notice is running.
    it->OnDestroy();
    RemoveChild(it);
    it->DestroyLater(m_hWndContainer);
}

IBkTreeNode* CBkTreeCtrl::HitTest(const POINT* pt) {
    if (!pt)
        return nullptr;
    for (int i = 0; i < GetChildCount(); ++i) {
        const RECT& r = *ItemAt(i)->GetRectPtr();
        // The bottom edge is excluded. Two stacked rows 20 high cover 0 to 19 and 21 to 40, so the
        // pixel line at 20 between them belongs to neither.
        if (pt->y >= r.top && pt->y < r.bottom && pt->x >= m_rcWindow.left && pt->x < m_rcWindow.right)
            return ItemAt(i);
    }
    return nullptr;
}

// ---- Expanding, selecting, layout ----

void CBkTreeCtrl::ToggleExpand(IBkTreeNode* item) {
    CBkTreeNode* it = Find(item);
    if (!it)
        return;
    if (it->HasChildren())
        it->SetExpanded(!it->IsExpanded());
    const BOOL expanded = it->IsExpanded();
    const int level = it->GetLevel();
    // Walks the run of deeper items. Expanding the first of levels 0, 1, 2, 1, where the second
    // item is collapsed, shows index 1, hides index 2 in the inner loop and shows index 3. An item
    // without children counts as expanded, so it never starts that inner loop.
    for (int i = IndexOf(it) + 1; i < GetChildCount() && ItemAt(i)->GetLevel() > level; ++i) {
        CBkTreeNode* d = ItemAt(i);
        d->SetVisible(expanded, TRUE);
        if (!expanded || d->IsExpanded())
            continue;
        // A collapsed descendant keeps its own descendants hidden.
        while (i + 1 < GetChildCount() && ItemAt(i + 1)->GetLevel() > d->GetLevel())
            ItemAt(++i)->SetVisible(FALSE, TRUE);
    }
    InvalidateRect();
}

void CBkTreeCtrl::LayoutItems() {
    int y = 0;
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkTreeNode* item = ItemAt(i);
        CBkTreeNode* next = ItemAt(i + 1);
        // Marked before the visibility test, so hidden items also learn that they have children.
        if (next && next->GetLevel() > item->GetLevel())
            item->SetHasChildren(TRUE);
        if (!item->IsVisibleEx(FALSE))
            continue;
        const int h = Height(*item->GetRectPtr());
        BkPositionDesc desc{};
        desc.nCount = 4;
        desc.item[BkPositionDesc::Top].value = y;
        desc.item[BkPositionDesc::Right].bMinus = 1;
        desc.item[BkPositionDesc::Bottom].value = y + h;
        item->SetPositionDesc(&desc, FALSE);
        // One pixel is left between rows: with heights of 20, the tops are 0, 21 and 42. The limit
        // keeps a very long list within the coordinate range.
        y = std::min(y + h + 1, kBkMaxCoord);
    }
    InvalidateRect();
}

void CBkTreeCtrl::SelectItem(IBkTreeNode* item) {
    CBkTreeNode* it = Find(item);
    // Selecting the current item again sends no notices, so a press that reaches this more than
    // once is reported once.
    if (!it || it == m_pSelected)
        return;
    CBkTreeNode* old = m_pSelected;
    if (old)
        old->ShowSelected(FALSE, m_style.m_crText);
    Notify(kSelChanging, 0, 0, old ? static_cast<LONG_PTR>(old->GetUserData()) : -1);
    // The receiver may have deleted the item: the selection stays where it was.
    if (!Find(item)) {
        // The old item gets its look back only while it is still the selection; if the receiver
        // deleted it, DeleteItem or DeleteAllItems has already cleared m_pSelected.
        if (old && old == m_pSelected)
            old->ShowSelected(TRUE, m_crTextSel);
        return;
    }
    m_pSelected = it;
    Notify(kSelChanged, 0, 0, static_cast<LONG_PTR>(it->GetUserData()));
    // During the second notice the receiver may have selected something else or deleted this item,
    // and then it must not be given the selected look.
    if (m_pSelected != it || !Find(item))
        return;
    it->ShowSelected(TRUE, m_crTextSel);
    InvalidateRect();
}

// ---- Input ----

BOOL CBkTreeCtrl::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return FALSE;
    // Notices from senders that are not items of this tree are answered with 1 and otherwise
    // ignored.
    CBkTreeNode* item = Find(dynamic_cast<IBkTreeNode*>(event->sender));
    if (!item)
        return 1;
    switch (event->code) {
        case CBkTreeNode::kExpandPress:
            SelectItem(item);
            // The receiver of the selection notices may have deleted the item by now; ToggleExpand
            // looks it up again and does nothing if it is gone.
            ToggleExpand(item);
            LayoutItems();
            break;
        case CBkTreeNode::kItemPress:
            SelectItem(item);
            break;
        case CBkTreeNode::kEnter:
            m_pHot = item;
            break;
        case CBkTreeNode::kLeave:
            if (m_pHot == item)
                m_pHot = nullptr;
            break;
        default:
            break;
    }
    return 1;
}

CBkTreeNode* CBkTreeCtrl::VisibleItemAt(int x, int y) {
    for (int i = 0; i < GetChildCount(); ++i)
        if (ItemAt(i)->IsVisibleEx(FALSE) && ItemAt(i)->HitTest(x, y))
            return ItemAt(i);
    return nullptr;
}

LRESULT CBkTreeCtrl::OnLButtonDown(UINT flags, int x, int y) {
    SetFocus();
    // Routing the press can select, toggle or delete items through OnNotify, so the row under the
    // point is looked up only afterwards. An empty spot gives null, which leaves the selection
    // alone.
    CBkDiv::OnLButtonDown(flags, x, y);
    SelectItem(VisibleItemAt(x, y));
    LayoutItems();
    return 0;
}

LRESULT CBkTreeCtrl::OnLButtonDblClk(UINT, int x, int y) {
    CBkTreeNode* item = VisibleItemAt(x, y);
    SelectItem(item);
    ToggleExpand(Find(item));
    LayoutItems();
    return 0;
}

LRESULT CBkTreeCtrl::OnKeyDown(UINT vk, UINT, UINT) {
    if ((vk != VK_UP && vk != VK_DOWN) || !m_pSelected)
        return 0;
    const int index = IndexOf(m_pSelected) + (vk == VK_UP ? -1 : 1);
    // Past either end of the list there is no target, so the selection stays put instead of
    // wrapping round.
    if (CBkTreeNode* target = ItemAt(index))
        SelectItem(target);
    return 0;
}

// ---- Drops ----

void CBkTreeCtrl::ClearHotOutside() {
    // The selected item keeps its own text colour; any other hot item goes back to the normal one.
    if (m_pHot && m_pHot != m_pSelected)
        m_pHot->SetTextColor(m_style.m_crText);
    m_pHot = nullptr;
    InvalidateRect();
}

HRESULT CBkTreeCtrl::OnDragEnter(IDataObject*, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    *effect = CBkWnd::HitTest(x, y) ? DROPEFFECT_LINK : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CBkTreeCtrl::OnDragOver(int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (CBkWnd::HitTest(x, y)) {
        *effect = DROPEFFECT_LINK;
        return S_OK;
    }
    *effect = DROPEFFECT_NONE;
    // Leaving the tree's area during a drag forgets the hot item, so an earlier one is not taken
    // as the target.
    ClearHotOutside();
    return S_FALSE;
}

HRESULT CBkTreeCtrl::OnDrop(IDataObject*, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    if (CBkWnd::HitTest(x, y))
        CBkDiv::OnMouseMove(0, x, y);
    else
        ClearHotOutside();
    if (!m_pHot || !m_pNotify)
        return S_FALSE;
    // The effect stays DROPEFFECT_NONE unless the receiver answers with a non-zero value; S_OK is
    // returned either way.
    if (Notify(kDrop, x, y, static_cast<LONG_PTR>(m_pHot->GetUserData())))
        *effect = DROPEFFECT_LINK;
    return S_OK;
}
