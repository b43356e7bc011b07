/*
 * Shows a hierarchy of items as a flat, scrollable column of rows. The whole hierarchy is held in
 * the root list and each item's own list, while the body's panel children are just the rows now
 * shown, parents directly before their descendants. Expanding and collapsing insert or remove rows
 * in that flat list, and ScrollLayout then fits the bar and the offset to the new content height.
 * Wheel moves go from body to bar and bar moves from bar to body, both through the tree's
 * OnNotify. Receivers of a selection notice may clear the tree, so callers compare a clear counter
 * before they touch an item again.
 */
#include "UILibs/ui_base/lists/bk_tree.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "UILibs/ui_base/controls/bk_image.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/lists/bk_tree_ctrl.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/wide_string.h"

namespace {

int Height(const RECT& r) {
    return r.bottom - r.top;
}

// Every item under the list, children before their parents.
void PostOrder(const std::vector<CTreeNode*>& items, std::vector<CTreeNode*>* out) {
    for (CTreeNode* item : items) {
        PostOrder(item->GetItems(), out);
        out->push_back(item);
    }
}

}  // namespace

// ---- Item ----

void CTreeNode::SetText(LPCWSTR text) {
    if (m_pLabel)
        m_pLabel->SetText(text);
}

LPCWSTR CTreeNode::GetText() {
    return m_pLabel ? m_pLabel->GetText() : nullptr;
}

int64_t CTreeNode::TotalHeight() {
    // A collapsed item counts only its own row. An item of 20 with three leaf children of 20 gives
    // 80 expanded and 20 collapsed. The sum is 64-bit so that many tall items cannot overflow it.
    int64_t total = ExplicitHeight();
    if (m_bExpanded)
        for (CTreeNode* child : m_items)
            total += child->TotalHeight();
    return total;
}

// ---- Body ----

CTreeBody::~CTreeBody() {
    // Items out of view are not children of the panel; the shown ones leave its list first.
    std::vector<CTreeNode*> all;
    // Collected in full before the first delete, because an item's list of children is destroyed
    // with the item.
    PostOrder(m_roots, &all);
    for (CTreeNode* item : all) {
        RemoveChild(item);
        delete item;
    }
}

BOOL CTreeBody::Load(TiXmlElement* node) {
    return CBkWnd::Load(node);
}

HRESULT CTreeBody::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    // The panel gets each name first, and E_FAIL from it means the name is unknown there. The
    // colours are used when an item is added or the selection changes, so rows already shown keep
    // their old colour until the next Select.
    const HRESULT hr = CBkDivV::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "Indent")
        m_nIndent = BkLayoutNumber("Indent", value);
    else if (name == "crtextsel")
        m_crTextSel = BkParseColor(value.c_str());
    else if (name == "crtextnormal")
        m_crTextNormal = BkParseColor(value.c_str());
    else if (name == "crtexthover")
        m_crTextHover = BkParseColor(value.c_str());
    else
        return E_FAIL;
    return 1;
}

bool CTreeBody::Owns(CTreeNode* item) {
    // Reads the item itself, so it rejects null and the items of another body but cannot be asked
    // about an item already deleted.
    return item && item->m_pBody == this;
}

CTreeNode* CTreeBody::AddItem(CTreeNode* parent, LPCWSTR text, int height, const std::string& expandSkin) {
    // A null parent makes a root; a parent from another body makes nothing.
    if (parent && !Owns(parent))
        return nullptr;
    auto* item = new CTreeNode;
    item->m_pTree = m_pTree;
    item->m_pBody = this;
    item->m_pParentItem = parent;
    // The cap keeps the level within the coordinate range however deep the tree gets.
    item->m_nLevel = parent ? std::min(parent->m_nLevel + 1, kBkMaxCoord) : 0;
    item->SetNotify(this);
    WireChild(item);
    BkPositionDesc desc{};
    desc.nCount = 1;
    desc.item[BkPositionDesc::Left].bMinus = 1;
    desc.item[BkPositionDesc::Top].value = std::clamp(height, 0, kBkMaxCoord);
    item->SetPositionDesc(&desc, FALSE);
    item->CreateInContainer(m_hWndContainer);
    item->m_pExpandIcon = new CBkImageWnd;
    item->m_pLabel = new CBkText;
    // Multiplied in 64 bits and then clamped, since level times indent could overflow an int.
    // Level 2 with an indent of 16 gives x = 32; with an icon 12 wide the label starts at 44.
    const int64_t indent = static_cast<int64_t>(item->m_nLevel) * m_nIndent;
    const int x = static_cast<int>(std::clamp<int64_t>(indent, -kBkMaxCoord, kBkMaxCoord));
    CBkSkinBase* skin = BkSkinPool::GetSkin(expandSkin);
    // Without a skin the icon has no size, and the label starts right at the indent.
    const SIZE icon = skin ? skin->GetSkinSize() : SIZE{0, 0};
    for (CBkWnd* part : {static_cast<CBkWnd*>(item->m_pExpandIcon), static_cast<CBkWnd*>(item->m_pLabel)}) {
        part->SetNotify(this);
        item->WireChild(part);
        part->CreateInContainer(m_hWndContainer);
        item->AppendChild(part);
    }
    item->m_pExpandIcon->SetSkin(skin);
    // Sub-image 1 is the collapsed picture and 0 the expanded one, as Collapse and Expand set
    // them. The icon stays hidden until the item gets its first child.
    item->m_pExpandIcon->SetSubImage(1);
    item->m_pExpandIcon->SetVisible(FALSE, FALSE);
    BkPlaceAtCorner(item->m_pExpandIcon, x, (height - icon.cy) / 2);
    BkPlaceAtCorner(item->m_pLabel, x + icon.cx, 0);
    item->m_pLabel->SetText(text);
    item->m_pLabel->SetTextColor(m_crTextNormal);
    std::vector<CTreeNode*>& siblings = parent ? parent->m_items : m_roots;
    siblings.push_back(item);
    if (parent)
        parent->m_pExpandIcon->SetVisible(TRUE, TRUE);
    // Otherwise the item waits in its parent's list, and ShowChildren inserts it when the branch
    // is opened.
    if (!parent || (parent->m_bShown && parent->m_bExpanded)) {
        // After the parent's shown descendants, which follow it in the list.
        int index = GetChildCount();
        if (parent) {
            // Rows deeper than the parent that directly follow it are its descendants. With levels
            // 0, 1, 2, 1, 0 and the first row as parent, the index runs from 1 to 4, just before
            // the next root.
            index = GetChildIndex(parent) + 1;
            while (index < GetChildCount() &&
                   static_cast<CTreeNode*>(GetChildAt(index))->m_nLevel > parent->m_nLevel)
                ++index;
        }
        item->m_bShown = TRUE;
        InsertChild(index, item);
        RepositionChildren();
        InvalidateRect();
        ScrollLayout(FALSE);
    }
    return item;
}

int CTreeBody::ContentHeight() {
    int64_t total = 0;
    for (CTreeNode* root : m_roots)
        total += root->TotalHeight();
    // Capped because the bar and the offsets work with int. The height comes from the hierarchy
    // and not from row rectangles, so it is right even before the rows are laid out.
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

void CTreeBody::ScrollLayout(BOOL repaint) {
    if (m_pTree)
        m_pTree->ScrollLayout(repaint);
}

void CTreeBody::Select(CTreeNode* item, BOOL notify) {
    if (item && !Owns(item))
        return;
    // A null item is allowed and leaves nothing selected.
    m_pSelected = item;
    // Each shown row is set again, which also takes the mark off the previous selection.
    for (int i = 0; i < GetChildCount(); ++i) {
        auto* shown = static_cast<CTreeNode*>(GetChildAt(i));
        const bool selected = shown == item;
        shown->m_bSelected = selected;
        shown->SetCheck(selected);
        shown->m_pLabel->SetTextColor(selected ? m_crTextSel : m_crTextNormal);
    }
    // The receiver may call Clear, so item is not read after this. Clearing the selection sends no
    // notice.
    if (notify && m_pTree && item)
        m_pTree->Notify(CBkTree::kActivated, 0, 0, static_cast<LONG_PTR>(item->GetUserData()));
    ScrollLayout(FALSE);
}

int CTreeBody::ShowChildren(CTreeNode* item, int index) {
    // Inserts rows in display order and returns the index after the last one. From index 3, an
    // expanded child with one leaf and then a second child take 3, 4 and 5, and 6 is returned.
    // Branches that were open before an ancestor was collapsed open again, because HideDescendants
    // leaves their expanded flag alone.
    for (CTreeNode* child : item->m_items) {
        child->m_bShown = TRUE;
        InsertChild(index++, child);
        if (child->m_bExpanded)
            index = ShowChildren(child, index);
    }
    return index;
}

void CTreeBody::HideDescendants(CTreeNode* item) {
    // Runs from the last child to the first and below each child before the child itself, so no
    // row stays in the list after its parent has left it.
    for (auto it = item->m_items.rbegin(); it != item->m_items.rend(); ++it) {
        HideDescendants(*it);
        if ((*it)->m_bShown) {
            RemoveChild(*it);
            (*it)->m_bShown = FALSE;
        }
    }
}

void CTreeBody::Expand(CTreeNode* item) {
    if (!Owns(item) || item->m_bExpanded)
        return;
    item->m_pExpandIcon->SetSubImage(0);
    // An item out of view only gets the flag; its children appear when ShowChildren reaches it
    // from an ancestor.
    if (item->m_bShown)
        ShowChildren(item, GetChildIndex(item) + 1);
    item->m_bExpanded = TRUE;
    RepositionChildren();
    InvalidateRect();
    ScrollLayout(FALSE);
}

void CTreeBody::Collapse(CTreeNode* item) {
    if (!Owns(item) || !item->m_bExpanded)
        return;
    // A selection below the item would vanish with its row, so it moves up to the item and is
    // reported. The walk starts at the parent of the selection, so an item that is itself selected
    // causes no notice.
    for (CTreeNode* p = m_pSelected ? m_pSelected->m_pParentItem : nullptr; p; p = p->m_pParentItem) {
        if (p != item)
            continue;
        const unsigned clears = m_nClears;
        Select(item, TRUE);
        // The receiver of the notice may have cleared the tree.
        if (clears != m_nClears)
            return;
        break;
    }
    item->m_pExpandIcon->SetSubImage(1);
    HideDescendants(item);
    item->m_bExpanded = FALSE;
    RepositionChildren();
    InvalidateRect();
    // The content shrank and the offset may be pulled back, so the tree is laid out again even if
    // the bar stays as it was.
    ScrollLayout(TRUE);
}

void CTreeBody::Toggle(CTreeNode* item) {
    // The item must not be null: it is read before Expand or Collapse checks it.
    if (item->m_bExpanded)
        Collapse(item);
    else
        Expand(item);
}

void CTreeBody::Clear() {
    // Counted first, so that a Collapse or double click still running sees the change when its
    // notice returns.
    ++m_nClears;
    std::vector<CTreeNode*> all;
    PostOrder(m_roots, &all);
    // The roots and the selection are dropped before the items are torn down, so code that runs
    // meanwhile finds an empty tree.
    m_roots.clear();
    m_pSelected = nullptr;
    for (CTreeNode* item : all) {
        RemoveChild(item);
        item->OnDestroy();
        // Deletion is put off because Clear can be called from a notice while callers still hold
        // pointers to these items.
        item->DestroyLater(m_hWndContainer);
    }
    // The bar follows in ScrollLayout, where empty content allows no position above 0.
    m_nOffsetY = 0;
    RepositionChildren();
    InvalidateRect();
    ScrollLayout(FALSE);
}

// ---- Body input ----

CTreeNode* CTreeBody::ShownItemAt(int x, int y) {
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkWnd* child = GetChildAt(i);
        // The casts to CTreeNode here and elsewhere rely on the body's children being items and
        // nothing else.
        if (child->IsVisibleEx(FALSE) && child->HitTest(x, y))
            return static_cast<CTreeNode*>(child);
    }
    return nullptr;
}

LRESULT CTreeBody::OnLButtonDown(UINT flags, int x, int y) {
    SetFocus();
    if (CTreeNode* item = ShownItemAt(x, y)) {
        CBkImageWnd* expander = item->m_pExpandIcon;
        // The icon of an item without children is hidden, so a click at its place selects the row
        // like any other point.
        if (expander->IsVisibleEx(FALSE) && expander->HitTest(x, y))
            Toggle(item);
        else
            Select(item, TRUE);
    }
    return CBkDivV::OnLButtonDown(flags, x, y);
}

LRESULT CTreeBody::OnLButtonDblClk(UINT flags, int x, int y) {
    if (CTreeNode* item = ShownItemAt(x, y)) {
        // Here the whole row toggles, not only the icon. The item may be used after Select only if
        // the counter is unchanged, since the notice could have cleared the tree.
        const unsigned clears = m_nClears;
        Select(item, TRUE);
        if (clears == m_nClears)
            Toggle(item);
    }
    return CBkDivV::OnLButtonDblClk(flags, x, y);
}

LRESULT CTreeBody::OnMouseWheel(UINT, short delta, int, int) {
    int offset = m_nOffsetY;
    if (!BkWheelOffset(Height(m_rcWindow), ContentHeight(), delta, &offset))
        return 0;
    SetScrollOffsetY(offset);
    // Reports the offset read back after the move, so the tree sets the bar to what the body
    // really shows.
    Notify(kWheel, 0, 0, m_nOffsetY);
    ScrollLayout(FALSE);
    return 0;
}

LRESULT CTreeBody::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    CBkDivV::OnKeyDown(vk, repeat, flags);
    CTreeNode* selected = m_pSelected;
    if (!selected)
        return 0;
    const int index = GetChildIndex(selected);
    switch (vk) {
        case VK_UP:
        case VK_DOWN:
            // Arrow keys walk the shown rows and skip collapsed branches. They send no notice;
            // Return does that for the row reached. Beyond either end there is no child, and the
            // selection stays.
            if (CBkWnd* next = GetChildAt(index + (vk == VK_UP ? -1 : 1)))
                Select(static_cast<CTreeNode*>(next), FALSE);
            break;
        case VK_RETURN:
            Select(selected, TRUE);
            break;
        case VK_LEFT:
            Collapse(selected);
            break;
        case VK_RIGHT:
            // An item without children takes the expanded flag too, so children added to it later
            // show at once.
            Expand(selected);
            break;
        default:
            break;
    }
    return 0;
}

// ---- Tree ----

CBkWnd* CBkTree::NewByTag(const char* tag) {
    return BkNewIfTag<CBkTree>(tag, "tree");
}

HRESULT CBkTree::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    // MakeBar reads these names when it creates the bars, so they have to be set before
    // CreateChildren to take effect on them.
    if (name == "VScroll")
        m_strVScroll = value;
    else if (name == "HScroll")
        m_strHScroll = value;
    else
        return E_FAIL;
    return 1;
}

CBkScroll* CBkTree::MakeBar(bool horizontal) {
    auto* bar = new CBkScroll;
    bar->m_nOrientation = horizontal ? 1 : 0;
    bar->SetNotify(this);
    WireChild(bar);
    bar->CreateInContainer(m_hWndContainer);
    AppendChild(bar);
    // Starts hidden; the vertical bar is placed by ScrollLayout once the content is taller than
    // the body.
    bar->SetVisible(FALSE, TRUE);
    bar->SetSkin(horizontal ? m_strHScroll : m_strVScroll);
    return bar;
}

BOOL CBkTree::CreateChildren(TiXmlElement* first) {
    DestroyChildren();
    m_pBody = nullptr;
    m_pHScroll = m_pVScroll = nullptr;
    // Matches the new, hidden bar. A stale true would make ScrollLayout see no change and leave
    // the bar unplaced.
    m_bNeedV = false;
    for (TiXmlElement* node = first; node; node = node->NextSiblingElement()) {
        if (std::strcmp(node->Value(), "tree_body") != 0)
            continue;
        auto* body = new CTreeBody;
        body->SetNotify(this);
        body->SetTree(this);
        WireChild(body);
        body->SetVisible(IsVisibleEx(FALSE), FALSE);
        body->Load(node);
        AppendChild(body);
        m_pBody = body;
    }
    m_pVScroll = MakeBar(false);
    m_pHScroll = MakeBar(true);
    return 1;
}

BOOL CBkTree::OnDestroy() {
    // Must come before the base call: Clear ends in ScrollLayout, which still uses the body and
    // the bar.
    if (m_pBody)
        m_pBody->Clear();
    const BOOL result = CBkDiv::OnDestroy();
    // The parts are deleted after this message.
    m_pBody = nullptr;
    // With null pointers, a late ScrollLayout or notification finds nothing to work on.
    m_pHScroll = m_pVScroll = nullptr;
    return result;
}

CBkWnd* CBkTree::SetFocusItem(CBkWnd* item) {
    m_bFocused = TRUE;
    // The child of the tree that holds the focus item receives the keys.
    CBkWnd* child = item;
    // Climbs to the direct child of the tree. For null, the tree itself or an element outside it,
    // the climb ends at null and the stored handle is 0.
    while (child && child->GetParentWnd() != this)
        child = child->GetParentWnd();
    m_dwFocusChild = child ? child->GetHandle() : 0;
    CBkWnd* parent = GetParentWnd();
    return parent ? parent->SetFocusItem(this) : this;
}

LRESULT CBkTree::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    // The handle is looked up on each key instead of keeping a pointer, and the checks below
    // reject the tree itself, which would recurse, and an element of another container.
    CBkWnd* child = BkWndRegistry::GetWindow(m_dwFocusChild);
    if (child && child != this && child->GetContainer() == m_hWndContainer)
        child->OnKeyDown(vk, repeat, flags);
    if (vk == VK_UP || vk == VK_DOWN)
        KeepSelectionInView(vk);
    return 0;
}

void CBkTree::KeepSelectionInView(UINT vk) {
    CTreeBody* body = m_pBody;
    CBkScroll* bar = m_pVScroll;
    if (!body || !bar)
        return;
    const RECT& view = *body->GetRectPtr();
    // Each line step moves the offset; a bar that cannot move any more ends the loop.
    for (int guard = 0; guard < 1 << 16; ++guard) {
        CTreeNode* item = body->GetSelected();
        if (!item || !bar->IsVisible())
            return;
        const RECT& r = *item->GetRectPtr();
        const bool hidden = !item->IsVisibleEx(FALSE);
        const bool out = vk == VK_UP ? hidden || r.top < view.top : hidden || r.bottom > view.bottom;
        if (!out)
            return;
        const int before = bar->m_nPos;
        bar->Scroll(vk == VK_UP ? SB_LINEUP : SB_LINEDOWN, 0);
        if (bar->m_nPos == before)
            return;
    }
}

BOOL CBkTree::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return FALSE;
    if (m_pBody && event->sender == static_cast<IBkWnd*>(m_pBody) && event->code == CTreeBody::kWheel) {
        if (m_pVScroll) {
            // The body has already moved, so only the bar is set. Its last position is the range
            // less one page: range 500 and page 200 allow 0 to 300.
            const int most = std::max(0, m_pVScroll->m_nRange - m_pVScroll->m_nPage);
            m_pVScroll->m_nPos = static_cast<int>(std::clamp<LONG_PTR>(event->data1, 0, most));
            m_pVScroll->UpdateLayout();
        }
    } else if (m_pVScroll && event->sender == static_cast<IBkWnd*>(m_pVScroll) && event->code == kVScrolled) {
        if (m_pBody)
            m_pBody->SetScrollOffsetY(static_cast<int>(event->data1));
    }
    return 1;
}

void CBkTree::ScrollLayout(BOOL repaint) {
    CTreeBody* body = m_pBody;
    CBkScroll* bar = m_pVScroll;
    if (!body || !bar)
        return;
    const int h = Height(*body->GetRectPtr()), content = body->ContentHeight();
    const bool need = content > h;
    // A bar that is no longer needed but still valid gets the new metrics too, so it does not keep
    // those of the old content.
    if (need || bar->IsValid())
        BkSetScrollMetrics(bar, content, h);
    // The last decision is remembered so that the bar is placed or removed only when the need
    // flips; otherwise a repaint is enough.
    const bool changed = need != m_bNeedV;
    m_bNeedV = need;
    if (changed)
        BkPlaceVScroll(body, bar, m_pHScroll, need);
    else
        bar->InvalidateRect();
    // Content that shrank leaves no space below its last row.
    const int most = need ? content - h : 0;
    // With a height of 200, content that shrinks from 500 to 350 lowers the limit from 300 to 150,
    // and an offset of 300 becomes 150. Body and bar are cut to the same limit so that they stay
    // in step.
    if (body->GetScrollOffsetY() > most || bar->m_nPos > most) {
        body->SetScrollOffsetY(std::min(body->GetScrollOffsetY(), most));
        bar->m_nPos = std::min(bar->m_nPos, most);
        bar->UpdateLayout();
    }
    // A full layout of the tree is done only when the bar came or went or the caller asks for it.
    if (changed || repaint) {
        RepositionChildren();
        InvalidateRect();
        body->InvalidateRect();
    }
}
