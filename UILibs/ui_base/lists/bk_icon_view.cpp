/*
 * Shows items in rows that wrap at the body's width, with a vertical bar and mouse and keyboard
 * selection. Items are built from copied XML templates; the body owns them, the selection and the
 * scroll offset, while the view joins body and bar and offers calls by index. Events climb from
 * item to body, which puts in the item's index, and on to the view, which keeps bar and body in
 * step and passes them on as its own. After items change, the order is layout, then content
 * height, then UpdateScrollBar, since each step reads the result of the one before.
 */
#include "UILibs/ui_base/lists/bk_icon_view.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"

namespace {

// The code on which the view takes data1 from its bar as the body's new scroll offset.
constexpr UINT kScrolled = 0x10000105;

int Height(const RECT& r) {
    return r.bottom - r.top;
}

// A null node matches no tag, so a template that was never loaded can be passed in directly.
bool IsTag(const TiXmlElement* node, const char* tag) {
    return node && std::strcmp(node->Value(), tag) == 0;
}

// The one number attribute an element adds to its base's (base: the base's answer).
HRESULT OwnNumber(HRESULT base, const std::string& name, const std::string& value, const char* own,
                  int* field) {
    // Anything but E_FAIL means the base has dealt with the name, so a base attribute wins over
    // the element's own.
    if (base != E_FAIL)
        return base;
    if (!bkattr::Is(name, own))
        return E_FAIL;
    *field = BkLayoutNumber(own, value);
    return 1;
}

// TinyXML clones the whole subtree and the caller owns the copy, so the templates do not depend on
// the layout document staying alive.
TiXmlElement* Copy(const TiXmlElement* node) {
    return static_cast<TiXmlElement*>(node->Clone());
}

}  // namespace

// ---- Item ----

HRESULT CBkIconItem::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    return OwnNumber(CBkDiv::SetAttribute(name, value, bLoading), name, value, "customdraw", &m_nCustomDraw);
}

LRESULT CBkIconItem::OnLButtonDblClk(UINT flags, int x, int y) {
    // Only a double click on one of the item's children is reported, not one on the bare area
    // between them.
    if (m_pNotify && ChildIndexFromPoint(x, y) >= 0)
        Notify(CBkIconBody::kDoubleClick, x, y);
    return CBkDiv::OnLButtonDblClk(flags, x, y);
}

void CBkIconItem::DrawContent(HDC) {
    // The item paints nothing itself; a non-zero customdraw raises the event at this point of the
    // drawing instead.
    if (m_nCustomDraw && m_pNotify)
        Notify(CBkIconBody::kCustomDraw);
}

CBkWnd* CBkIconItem::SetFocusItem(CBkWnd*) {
    // The item passes itself up in place of the child that took the focus, so the levels above
    // deal with whole items.
    m_bFocused = TRUE;
    CBkWnd* parent = GetParentWnd();
    return parent ? parent->SetFocusItem(this) : this;
}

void CBkIconItem::OnChildMouseEnter(CBkWnd*, POINT*) {
    Notify(CBkIconBody::kEnter);
}

void CBkIconItem::OnChildMouseLeave(CBkWnd*, POINT*) {
    Notify(CBkIconBody::kLeave);
}

void CBkIconItem::SetCheck(BOOL checked) {
    SetCheckState(checked, TRUE);
    // Children that do not accept their parent's state keep their own.
    for (CBkWnd* child : m_children)
        if (child->GetAcceptParent())
            child->SetCheckState(checked, TRUE);
}

// ---- Body: loading ----

CBkIconBody::CBkIconBody() = default;
// Defined here, where tinyxml.h is included, because deleting the template elements needs their
// complete type.
CBkIconBody::~CBkIconBody() = default;

BOOL CBkIconBody::Load(TiXmlElement* node) {
    // This is the plain element load and not that of CBkDivZ: the child elements are patterns for
    // later items and must not become children now.
    if (!CBkWnd::Load(node))
        return 0;
    m_default.reset();
    m_templates.clear();
    // Only the first child element counts; it is the pattern MakeItem uses.
    if (TiXmlElement* first = node->FirstChildElement())
        m_default.reset(Copy(first));
    // The numbered templates must stand in the element directly after the body. Their order there
    // gives the index that MakeItemFromTemplate takes, starting at 0.
    TiXmlElement* next = node->NextSiblingElement();
    if (next && bkattr::Is(next->Value(), "icon_template"))
        for (TiXmlElement* t = next->FirstChildElement(); t; t = t->NextSiblingElement())
            m_templates.emplace_back(Copy(t));
    return 1;
}

HRESULT CBkIconBody::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDivZ::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (bkattr::Is(name, "items_bg_skin"))
        m_strBgSkin = value;
    else if (bkattr::Is(name, "items_bg_gap"))
        m_nItemsBgGap = BkLayoutNumber("items_bg_gap", value);
    else if (bkattr::Is(name, "draw-visibles-bg"))
        m_nDrawVisiblesBg = bkattr::Int(value);
    else if (bkattr::Is(name, "multselect"))
        m_nMultSelect = bkattr::Int(value);
    else
        return E_FAIL;
    return 1;
}

BOOL CBkIconBody::Send(UINT code, LONG_PTR p1, LONG_PTR p2, LONG_PTR data1) {
    return m_pNotify ? Notify(code, p1, p2, data1) : FALSE;
}

// ---- Items ----

CBkIconItem* CBkIconBody::MakeItem() {
    // Without a default pattern tagged icon_item no item is made; Append turns the null into -1.
    if (!IsTag(m_default.get(), "icon_item"))
        return nullptr;
    auto* item = new CBkIconItem;
    // The receiver and the wiring are set before Load builds the item's content. The new item is
    // not yet among the body's children; the caller appends or inserts it.
    item->SetNotify(this);
    WireChild(item);
    item->Load(m_default.get());
    return item;
}

CBkIconItem* CBkIconBody::MakeItemFromTemplate(int t) {
    if (t < 0 || t >= GetTemplateCount())
        return nullptr;
    auto* item = new CBkIconItem;
    item->SetNotify(this);
    WireChild(item);
    item->Load(m_templates[t].get());
    return item;
}

CBkIconItem* CBkIconBody::GetItem(int index) {
    return dynamic_cast<CBkIconItem*>(GetChildAt(index));
}

BOOL CBkIconBody::RemoveItem(int index) {
    CBkWnd* item = GetChildAt(index);
    if (!item)
        return FALSE;
    // Hover, last click and capture may all refer to the item, so each is released before the item
    // goes.
    if (m_pHoverChild == item)
        m_pHoverChild = nullptr;
    // The whole selection is dropped, because the indexes after the removed item move down by one.
    ClearSelection();
    if (m_pLastClicked == item)
        m_pLastClicked = nullptr;
    ReleaseCaptureOf(item);
    // Removal scrolls back to the top; a caller that wants to keep the position must save it
    // first, as CBkIconView::DeleteItem does.
    m_nOffsetY = 0;
    item->SetUserData(0);
    item->OnDestroy();
    RemoveChild(item);
    // The item may be inside its own notification.
    item->DestroyLater(m_hWndContainer);
    RepositionChildren();
    RecomputeContent();
    InvalidateRect();
    return TRUE;
}

int CBkIconBody::HitTestItem(int x, int y) {
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkWnd* item = GetChildAt(i);
        // Hidden items are passed over, and where items overlap the lowest index wins.
        if (item->IsVisible() && item->HitTest(x, y))
            return i;
    }
    return -1;
}

// The index is set for the item under the point even when null is returned. Null with a valid
// index means the point lies on the item but on none of its children, which the button handlers
// treat as empty space.
CBkIconItem* CBkIconBody::PartItemAt(int x, int y, int* index) {
    *index = HitTestItem(x, y);
    CBkIconItem* item = GetItem(*index);
    return item && item->ChildIndexFromPoint(x, y) >= 0 ? item : nullptr;
}

// Replays the wrapping from the explicit sizes, so the result counts from the top of the content
// whatever the scroll offset. With a width of 300 and items of 100 by 80, items 0 to 2 give 0;
// item 3 brings the run to 400, starts a new row and gives 80. The sums are 64-bit and the result
// is clamped, so large sizes cannot overflow.
int CBkIconBody::GetItemTop(int index) {
    const int64_t width = m_rcWindow.right - m_rcWindow.left;
    int64_t top = 0, run = 0;
    for (int i = 0; i <= index && i < GetChildCount(); ++i) {
        CBkWnd* item = GetChildAt(i);
        run += item->ExplicitWidth();
        if (i > 0 && run > width) {
            top += item->ExplicitHeight();
            run = item->ExplicitWidth();
        }
    }
    return static_cast<int>(std::clamp<int64_t>(top, 0, INT32_MAX));
}

void CBkIconBody::SortChildren(IBkPanelComparator* comparator) {
    if (!comparator)
        return;
    CBkDivZ::SortChildren(comparator);
    // The stored indexes are out of date after sorting; the checked state moved with the items, so
    // the selection is rebuilt from it.
    BkSelectionFromChecked(this, &m_selection);
}

// ---- Selection ----

BOOL CBkIconBody::SelectRow(int index, BOOL select) {
    return BkSelectChild(this, &m_selection, index, select);
}

void CBkIconBody::ClearSelection() {
    BkClearChildSelection(this, &m_selection);
}

BOOL CBkIconBody::SetSelection(const std::vector<int>& indexes) {
    return BkAssignChildSelection(this, &m_selection, indexes);
}

void CBkIconBody::SelectRange(int index) {
    if (!GetChildAt(index))
        return;
    if (m_selection.Empty()) {
        SelectRow(index, TRUE);
        return;
    }
    // The last clicked item is the anchor only while it is not selected itself; otherwise the
    // first selected item is.
    const int clicked = m_pLastClicked ? GetChildIndex(m_pLastClicked) : -1;
    const int anchor = clicked < 0 || m_selection.Contains(clicked) ? m_selection.First() : clicked;
    if (anchor < 0 || anchor == index)
        return;
    ClearSelection();
    // Walks from the anchor in either direction: anchor 5 and index 2 select 5, 4, 3, 2. The
    // anchor is added first, and index is included because the test follows the selection.
    const int step = index > anchor ? 1 : -1;
    for (int i = anchor;; i += step) {
        SelectRow(i, TRUE);
        if (i == index)
            break;
    }
}

// ---- Mouse ----

LRESULT CBkIconBody::OnLButtonDown(UINT flags, int x, int y) {
    SetFocus();
    m_bPressedSelected = FALSE;
    int index = -1;
    if (CBkIconItem* item = PartItemAt(x, y, &index)) {
        ModifyState(BkWndState_PushDown, 0);
        // An unselected item is added at once and the others stay, so a drag can begin from this
        // press. By the time of the release the item is checked either way; the flag keeps what it
        // was before.
        if (item->IsChecked())
            m_bPressedSelected = TRUE;
        else
            SelectRow(index, TRUE);
    }
    Send(kPress, x, y, index);
    return CBkDivZ::OnLButtonDown(flags, x, y);
}

LRESULT CBkIconBody::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    ModifyState(0, BkWndState_PushDown);
    int index = -1;
    const CBkIconItem* item = PartItemAt(x, y, &index);
    // A release off the items clears the selection, unless Ctrl or Shift shows that the user is
    // extending it.
    if (!item) {
        if (!(flags & (MK_CONTROL | MK_SHIFT)))
            ClearSelection();
    } else if (m_nMultSelect && (flags & MK_CONTROL)) {
        // The press may have just selected this item, so the helper is also told whether it was
        // selected before.
        BkModifierPress(this, MK_CONTROL, index, m_bPressedSelected);
        m_bPressedSelected = FALSE;
    } else if (m_nMultSelect && (flags & MK_SHIFT)) {
        SelectRange(index);
    } else {
        // A plain release leaves only this item selected. It is done here and not on the press,
        // which would break up a multiple selection before it could be dragged.
        ClearSelection();
        SelectRow(index, TRUE);
        if (bClick)
            Send(kSelChanged, 0, 0, m_selection.First());
    }
    // Sent after the selection is settled, so the receiver of the click can read the final state.
    if (bClick)
        Send(kClick, x, y, index);
    CBkDivZ::OnLButtonUp(flags, x, y, bClick);
    return 0;
}

LRESULT CBkIconBody::OnRButtonDown(UINT flags, int x, int y) {
    int index = -1;
    // A right press off an item's children leaves the selection as it is.
    if (PartItemAt(x, y, &index))
        BkSelectOnly(this, index);
    return CBkDivZ::OnRButtonDown(flags, x, y);
}

LRESULT CBkIconBody::OnRButtonUp(UINT flags, int x, int y, BOOL bClick) {
    const int index = HitTestItem(x, y);
    CBkDivZ::OnRButtonUp(flags, x, y, bClick);
    if (bClick)
        Send(kRightClick, x, y, index);
    return 0;
}

LRESULT CBkIconBody::OnMouseMove(UINT flags, int x, int y) {
    if (GetDragInner() && HitTest(x, y) && m_pDropTarget) {
        // The press must have begun on a child of an item; dragging from empty space moves
        // nothing.
        const POINT start = m_pDropTarget->GetStartPoint();
        int index = -1;
        if (HitTest(start.x, start.y) && PartItemAt(start.x, start.y, &index)) {
            BkStartOwnDrag(m_pDropTarget, this, m_nCmdID, x, y);
        }
    }
    return CBkDivZ::OnMouseMove(flags, x, y);
}

LRESULT CBkIconBody::OnMouseLeave() {
    CBkDivZ::OnMouseLeave();
    Send(kLeave, 0, 0, 0);
    return 0;
}

LRESULT CBkIconBody::OnMouseWheel(UINT, short delta, int, int) {
    // Added in 64 bits, since the offset and the height together may exceed an int.
    const int64_t content = static_cast<int64_t>(m_nItemsOffsetV) + m_nContentHeight;
    const int view = Height(m_rcWindow);
    if (content < view)
        return 0;
    // Only the sign of delta counts; each message moves an eighth of the view. With a view of 400
    // and content of 1000 the step is 50: from 0 down goes to 50, from 580 down stops at 600, and
    // from 30 up stops at 0.
    const int step = view / 8;
    int offset = m_nOffsetY;
    if (delta < 0)
        offset = static_cast<int>(view + static_cast<int64_t>(offset) + step < content ? offset + step
                                                                                       : content - view);
    else
        offset = step < offset ? offset - step : 0;
    SetScrollOffsetY(offset);
    // Reports the stored offset, which the view uses to move the bar.
    Send(kWheel, 0, 0, m_nOffsetY);
    return 0;
}

// ---- Layout, drawing, notifications ----

LRESULT CBkIconBody::OnWindowPosChanged(const WINDOWPOS* wp) {
    const LRESULT result = CBkDivZ::OnWindowPosChanged(wp);
    const int count = GetChildCount();
    if (m_nOffsetY > 0 && count > 0) {
        const int64_t bottom =
            static_cast<int64_t>(GetItemTop(count - 1)) + GetChildAt(count - 1)->ExplicitHeight();
        const int view = Height(m_rcWindow);
        // A taller view may leave a gap under the last row. With the last row ending at 1000, an
        // offset of 600 and a view grown to 500, only 400 are filled, so the offset drops to 500.
        // Content shorter than the view gives 0.
        if (bottom - m_nOffsetY < view)
            SetScrollOffsetY(static_cast<int>(std::clamp<int64_t>(bottom - view, 0, INT32_MAX)));
    }
    RecomputeContent();
    return result;
}

void CBkIconBody::DrawContent(HDC dc) {
    CBkSkinBase* skin = m_strBgSkin.empty() ? nullptr : BkSkinPool::GetSkin(m_strBgSkin);
    if (!skin)
        return;
    // Starting above the window by the scroll offset makes the background move with the items.
    int top = m_rcWindow.top - m_nOffsetY, bottom = m_rcWindow.bottom;
    if (m_nDrawVisiblesBg) {
        if (GetChildCount() == 0)
            return;
        // In this mode the background covers the content height only. A window top of 100, an
        // offset of 30, a gap of 10 and a content height of 500 give 60 to 560.
        top -= m_nItemsBgGap;
        bottom = top + m_nContentHeight;
    }
    skin->Draw(dc, m_rcWindow.left, top, m_rcWindow.right, bottom, m_dwState);
}

BOOL CBkIconBody::OnNotify(BkNotifyEvent* event) {
    // Codes outside this range end here and do not reach the view.
    if (!event || event->code < kEnter || event->code > kDoubleClick)
        return TRUE;
    CBkWnd* item = dynamic_cast<CBkWnd*>(event->sender);
    // A copy is changed, so the item's own event stays as it was sent. Receivers above identify
    // the item by data1, which is -1 when the sender is not a window.
    BkNotifyEvent relay = *event;
    relay.sender = this;
    relay.data1 = item ? GetChildIndex(item) : -1;
    NotifyEvent(&relay);
    return TRUE;
}

// ---- View: building ----

CBkWnd* CBkIconView::NewByTag(const char* tag) {
    return BkNewIfTag<CBkIconView>(tag, "icon_view");
}

HRESULT CBkIconView::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    return OwnNumber(CBkDiv::SetAttribute(name, value, bLoading), name, value, "scroll-offset",
                     &m_nScrollOffset);
}

BOOL CBkIconView::CreateChildren(TiXmlElement* first) {
    // Cleared before the base call, during which OnChildLoaded sets m_pBody; clearing afterwards
    // would lose the new body.
    m_pBody = nullptr;
    m_pVScroll = nullptr;
    CBkDiv::CreateChildren(first);
    m_pVScroll = CBkScroll::AddTo(this, this, false, m_style.m_strScrollV);
    return 1;
}

void CBkIconView::OnChildLoaded(TiXmlElement* node, CBkWnd* child) {
    // A non-null child was already built for this element; only an icon_body left without one is
    // handled here.
    if (child || !IsTag(node, "icon_body"))
        return;
    auto* body = new CBkIconBody;
    body->SetNotify(this);
    WireChild(body);
    body->Load(node);
    AppendChild(body);
    m_pBody = body;
}

// ---- View: bar and notifications ----

void CBkIconView::UpdateScrollBar() {
    if (!m_pBody || !m_pVScroll)
        return;
    CBkScroll* bar = m_pVScroll;
    const int view = Height(*m_pBody->GetRectPtr());
    // Cut to the largest int, because the bar works with int sizes.
    const int content = static_cast<int>(std::min<int64_t>(
        static_cast<int64_t>(m_pBody->GetItemsOffsetV()) + m_pBody->ContentHeight(), INT32_MAX));
    if (content <= view && !bar->IsValid()) {
        bar->SetVisible(FALSE, TRUE);
        return;
    }
    bar->SetMetrics(content, view);
    // The metrics come first, as the limit is taken from them: a range of 1000 and a page of 400
    // hold the position to 0 to 600.
    bar->m_nPos = std::clamp(m_pBody->GetScrollOffsetY(), 0, std::max(0, bar->m_nRange - bar->m_nPage));
    bar->UpdateLayout();
    bar->DockBeside(m_pBody, content > view, m_nScrollOffset);
    RepositionChildren();
    InvalidateRect();
}

BOOL CBkIconView::OnNotify(BkNotifyEvent* event) {
    if (!event || !event->sender)
        return TRUE;
    IBkWnd* from = event->sender;
    if (m_pBody && m_pVScroll && from == static_cast<IBkWnd*>(m_pBody) &&
        event->code == CBkIconBody::kWheel) {
        // The body has already scrolled by the time this arrives, so only the bar's position is
        // brought into line.
        const int most = std::max(0, m_pVScroll->m_nRange - m_pVScroll->m_nPage);
        m_pVScroll->m_nPos = static_cast<int>(std::clamp<LONG_PTR>(event->data1, 0, most));
        m_pVScroll->UpdateLayout();
    } else if (m_pBody && m_pVScroll && from == static_cast<IBkWnd*>(m_pVScroll) &&
               event->code == kScrolled) {
        m_pBody->SetScrollOffsetY(static_cast<int>(event->data1));
    }
    // Passed on whether or not it was handled above, with the view as sender and the item index in
    // data1 untouched.
    BkNotifyEvent relay = *event;
    relay.sender = this;
    NotifyEvent(&relay);
    return TRUE;
}

// ---- View: input ----

LRESULT CBkIconView::OnMouseLeave() {
    CBkDiv::OnMouseLeave();
    if (m_pNotify)
        Notify(CBkIconBody::kLeave, 0, 0, 0);
    return 0;
}

HRESULT CBkIconView::OnDragLeave() {
    CBkDiv::OnDragLeave();
    // A drag that leaves counts as the mouse leaving, so the receiver gets the same kLeave.
    OnMouseLeave();
    return S_OK;
}

LRESULT CBkIconView::OnMouseWheel(UINT keys, short delta, int x, int y) {
    if (m_pBody)
        m_pBody->OnMouseWheel(keys, delta, x, y);
    return 0;
}

CBkWnd* CBkIconView::SetFocusItem(CBkWnd* item) {
    m_bFocused = TRUE;
    // A handle is kept and not a pointer: once the item is deleted, the lookup in OnKeyDown just
    // finds nothing.
    m_dwFocusChild = item ? item->GetHandle() : 0;
    CBkWnd* parent = GetParentWnd();
    return parent ? parent->SetFocusItem(this) : this;
}

LRESULT CBkIconView::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    LRESULT result = 0;
    CBkWnd* child = BkWndRegistry::GetWindow(m_dwFocusChild);
    // The view may itself be the focus child, and passing the key to itself would recurse without
    // end.
    if (child && child != this && child->GetContainer() == m_hWndContainer)
        result = child->OnKeyDown(vk, repeat, flags);
    if (!m_pBody)
        return result;
    if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) {
        const BkRowSelection& sel = m_pBody->Selection();
        const int count = GetItemCount();
        int target = -1;
        const int anchor = sel.First();
        if (!sel.Empty()) {
            int step = 1;
            if (vk == VK_UP || vk == VK_DOWN) {
                // Items in the first row: their left edges grow until the row wraps.
                int inRow = count > 0 ? 1 : 0;
                for (int i = 1; i < count; ++i) {
                    const RECT& prev = *m_pBody->GetChildAt(i - 1)->GetRectPtr();
                    const RECT& rc = *m_pBody->GetChildAt(i)->GetRectPtr();
                    if (rc.left <= prev.left || rc.left >= m_rcWindow.right)
                        break;
                    ++inRow;
                }
                // In a single row there is nothing above or below, so the step is 0 and the target
                // stays at an end of the selection.
                step = inRow >= count ? 0 : inRow;
            }
            const int low = sel.Min(), high = sel.Max();
            // The end away from the anchor is the one that moves. With the anchor at 5 and 3 to 5
            // selected, Right gives 4 and shrinks the range; with the anchor at 3 and the same
            // items, Right gives 6 and Left gives 4.
            if (vk == VK_RIGHT || vk == VK_DOWN)
                target = anchor > low ? low + step : high + step;
            else
                target = high > anchor ? high - step : low - step;
        }
        // Down into a shorter last row lands on the last item.
        if (target >= count)
            target = count - 1;
        // Reached with nothing selected, or by a step before the first item such as Up in the
        // first row; the selection then stays.
        if (target < 0)
            return result;
        // GetKeyState is negative while the key is held. Shift selects from the anchor to the
        // target, so the anchor stays put over repeated presses; without it the target alone is
        // selected.
        if (GetKeyState(VK_SHIFT) < 0) {
            m_pBody->SetSelection(BkAnchorRange(anchor, target));
        } else {
            ClearSelection();
            SelectItem(target, TRUE);
            if (m_pNotify)
                Notify(CBkIconBody::kSelChanged, 0, 0, GetSelectedItem());
        }
        BringIntoView(target);
        return result;
    }
    // Enter and Delete are only reported, with the key code in data1; acting on them is left to
    // the receiver.
    if ((vk == 'A' || vk == 'a') && GetKeyState(VK_CONTROL) < 0)
        SelectAll();
    else if (vk == VK_RETURN || vk == VK_DELETE)
        Notify(CBkIconBody::kKey, 0, 0, vk);
    return result;
}

void CBkIconView::BringIntoView(int index) {
    CBkScroll* bar = m_pVScroll;
    // Without a visible bar there is nowhere to scroll to. The body is not tested here, so the
    // caller must know that there is one.
    if (!bar || !bar->IsVisibleEx(FALSE))
        return;
    CBkWnd* item = m_pBody->GetChildAt(index);
    if (item && item->IsVisible())
        return;
    bar->ScrollTo(m_pBody->GetItemTop(index));
}

// ---- View: items ----

int CBkIconView::Append(CBkIconItem* item, BOOL layout, bool updateBar) {
    // The callers pass null when there is no body or no template, so this test also guards the
    // uses of m_pBody below.
    if (!item)
        return -1;
    m_pBody->AppendChild(item);
    // Without layout the item is only added: its position, the content height and the bar stay as
    // they were until a later call brings them up to date.
    if (layout) {
        m_pBody->RepositionChild(item);
        m_pBody->RecomputeContent();
        if (updateBar)
            UpdateScrollBar();
    }
    return m_pBody->GetChildCount() - 1;
}

int CBkIconView::AddItem(BOOL redraw, BOOL layout) {
    const int index = Append(m_pBody ? m_pBody->MakeItem() : nullptr, layout, true);
    if (index >= 0 && redraw)
        m_pBody->GetChildAt(index)->InvalidateRect();
    return index;
}

int CBkIconView::AddItemFromTemplate(int tmpl, BOOL redraw, BOOL layout) {
    // The bar is not updated on this path, even with layout, and keeps its old range until
    // UpdateScrollBar is called.
    const int index = Append(m_pBody ? m_pBody->MakeItemFromTemplate(tmpl) : nullptr, layout, false);
    if (index >= 0 && redraw)
        m_pBody->InvalidateRect();
    return index;
}

void CBkIconView::InsertItem(int index, BOOL updateBar) {
    CBkIconItem* item = m_pBody ? m_pBody->MakeItem() : nullptr;
    if (!item)
        return;
    // An index that names no item, such as a negative one or one past the end, appends.
    m_pBody->InsertChild(m_pBody->GetChildAt(index) ? index : m_pBody->GetChildCount(), item);
    // Only the new item and those after it change place.
    m_pBody->RepositionFrom(item);
    m_pBody->RecomputeContent();
    m_pBody->InvalidateRect();
    if (updateBar)
        UpdateScrollBar();
}

void CBkIconView::DeleteItem(int index) {
    if (!m_pBody || !m_pBody->GetChildAt(index))
        return;
    const int before = m_pBody->ContentHeight();
    // Taken before RemoveItem, which resets the offset to 0; an empty content height would divide
    // by zero. Height 1000 and offset 500 give 0.5; if 900 remain with a view of 400, the new
    // offset is 450. From offset 600 the result 540 is cut to 500.
    const double ratio = before > 0 ? static_cast<double>(m_pBody->GetScrollOffsetY()) / before : 0.0;
    m_pBody->RemoveItem(index);
    UpdateScrollBar();
    const int content = m_pBody->ContentHeight(), view = Height(*m_pBody->GetRectPtr());
    // The same relative position, but never past the last row.
    const int offset = content > view ? std::min(static_cast<int>(ratio * content), content - view) : 0;
    m_pBody->SetScrollOffsetY(offset);
    if (m_pVScroll) {
        // UpdateScrollBar ran while the offset was still 0, so the bar's position has to be set
        // again.
        m_pVScroll->m_nPos = std::clamp(offset, 0, std::max(0, m_pVScroll->m_nRange - m_pVScroll->m_nPage));
        m_pVScroll->UpdateLayout();
    }
}

void CBkIconView::ResetAfterDeletion() {
    // The caller has already scrolled the body to 0, and the bar is set to match before
    // UpdateScrollBar reads both. Needs a body.
    m_pBody->RepositionChildren();
    m_pBody->RecomputeContent();
    m_pBody->InvalidateRect();
    if (m_pVScroll) {
        m_pVScroll->m_nPos = 0;
        m_pVScroll->UpdateLayout();
    }
    UpdateScrollBar();
    InvalidateRect();
}

void CBkIconView::DeleteItems(int first, int last) {
    if (!m_pBody)
        return;
    m_pBody->ClearSelection();
    m_pBody->SetScrollOffsetY(0);
    // Items past the end do not exist: the range is cut to the items there are.
    last = std::min(last, m_pBody->GetChildCount() - 1);
    // Going backwards keeps the indexes still to be removed valid. With five items, a range of 2
    // to 9 removes 4, 3 and 2; a negative first counts as 0.
    for (int i = last; i >= std::max(first, 0); --i)
        m_pBody->RemoveItem(i);
    ResetAfterDeletion();
}

void CBkIconView::DeleteAllItems() {
    if (!m_pBody)
        return;
    m_pBody->ClearSelection();
    m_pBody->SetScrollOffsetY(0);
    for (int i = m_pBody->GetChildCount() - 1; i >= 0; --i)
        m_pBody->RemoveItem(i);
    ResetAfterDeletion();
}

IBkWnd* CBkIconView::GetItem(int index, int id) {
    CBkWnd* item = m_pBody ? m_pBody->GetChildAt(index) : nullptr;
    // An id of 0 or less asks for the item itself, any other for the element inside it with that
    // command id.
    if (!item || id <= 0)
        return item;
    return item->FindChildByCmdID(id);
}

BOOL CBkIconView::SetItemData(int index, DWORD_PTR data) {
    CBkWnd* item = m_pBody ? m_pBody->GetChildAt(index) : nullptr;
    // The data is kept on the item's first child, where GetItemData and FindItem also look; an
    // item without children cannot hold any.
    CBkWnd* part = item ? item->GetChildAt(0) : nullptr;
    if (!part)
        return FALSE;
    part->SetUserData(data);
    return TRUE;
}

DWORD_PTR CBkIconView::GetItemData(int index) {
    CBkWnd* item = m_pBody ? m_pBody->GetChildAt(index) : nullptr;
    CBkWnd* part = item ? item->GetChildAt(0) : nullptr;
    // A result of 0 may mean no data, no such item or an item without children.
    return part ? part->GetUserData() : 0;
}

RECT* CBkIconView::GetItemRect(RECT* out, int index) {
    if (!out)
        return out;
    // An index without an item gives an all-zero rectangle, so the output never keeps old values.
    CBkWnd* item = m_pBody ? m_pBody->GetChildAt(index) : nullptr;
    *out = item ? *item->GetRectPtr() : RECT{};
    return out;
}

int CBkIconView::GetItemCount() {
    return m_pBody ? m_pBody->GetChildCount() : 0;
}

int CBkIconView::GetContentHeight() {
    return m_pBody ? m_pBody->ContentHeight() : 0;
}

// ---- View: selection ----

int CBkIconView::GetSelectedItem() {
    return m_pBody ? m_pBody->Selection().First() : -1;
}

BOOL CBkIconView::GetSelectedItems(std::vector<int>* out) {
    // Takes the place of the selection when there is no body, so that out is emptied in that case
    // too.
    const std::vector<int> none;
    const std::vector<int>& sel = m_pBody ? m_pBody->Selection().Order() : none;
    if (out)
        *out = sel;
    return sel.empty();
}

int CBkIconView::GetSelectedCount() {
    return m_pBody ? m_pBody->Selection().Size() : 0;
}

BOOL CBkIconView::IsItemSelected(int index) {
    return m_pBody && m_pBody->Selection().Contains(index);
}

BOOL CBkIconView::SelectItem(int index, BOOL select) {
    return m_pBody ? m_pBody->SelectRow(index, select) : FALSE;
}

void CBkIconView::ClearSelection() {
    if (m_pBody)
        m_pBody->ClearSelection();
}

BOOL CBkIconView::SelectAll() {
    if (!m_pBody)
        return FALSE;
    std::vector<int> all(m_pBody->GetChildCount());
    // Listed in ascending order, so item 0 comes first and is the one reported as selected below.
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int>(i);
    m_pBody->SetSelection(all);
    Notify(CBkIconBody::kSelChanged, 0, 0, GetSelectedItem());
    return TRUE;
}

int CBkIconView::HitTestItem(int x, int y) {
    return m_pBody ? m_pBody->HitTestItem(x, y) : -1;
}

int CBkIconView::FindItem(int mode, LONG_PTR key) {
    // Mode 0 reads key as a pointer to zero-terminated text, mode 1 as user data. Both look at the
    // first child of each item, and the lowest matching index is returned.
    if (!m_pBody || (mode != 0 && mode != 1))
        return -1;
    for (int i = 0; i < m_pBody->GetChildCount(); ++i) {
        CBkWnd* part = m_pBody->GetChildAt(i)->GetChildAt(0);
        if (!part)
            return -1;
        if (mode == 1 && part->GetUserData() == static_cast<DWORD_PTR>(key))
            return i;
        if (mode == 0) {
            LPCWSTR text = part->GetText();
            // The whole text must match, including case; a null text or a null key matches
            // nothing.
            if (text && key && std::u16string_view(text) == reinterpret_cast<LPCWSTR>(key))
                return i;
        }
    }
    return -1;
}

void CBkIconView::SortItems(IBkIconCompare* compare) {
    // A null compare leaves the order unchanged; otherwise the selection stays with its items, as
    // SortChildren rebuilds it.
    if (m_pBody)
        m_pBody->SortChildren(compare);
}
