/*
 * Builds the items of a scrolling view from one XML template and lets application code reach them
 * by index. The body keeps a copy of the template and makes items from it; the view appends or
 * inserts them, lays the body out and then decides whether the scroll bar is needed. An item's
 * click passes from item to body to view, each hop putting itself in as sender, while the bar's
 * moves reach the view and become the body's offset. CreateChildren has to run before items can be
 * added, since without a body the item operations fail or do nothing.
 */
#include "UILibs/ui_base/lists/bk_report_view.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "UILibs/ui_base/controls/bk_check_box.h"
#include "UILibs/ui_base/controls/bk_scroll.h"

namespace {

// Code the scroll bar reports with; data1 of the event is the offset to show.
constexpr UINT kScrolled = 0x10000105;

int Height(const RECT& r) {
    return r.bottom - r.top;
}

}  // namespace

// ---- Item ----

void CBkViewItem::OnChildLoaded(TiXmlElement* node, CBkWnd* child) {
    // Once a box is found, later "check" nodes are ignored. The cast gives null when the element
    // built for the tag is of another class, and the item then acts as one without a box.
    if (!m_pCheck && child && std::strcmp(node->Value(), "check") == 0)
        m_pCheck = dynamic_cast<CBkCheckBox*>(child);
}

LRESULT CBkViewItem::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    CBkDiv::OnLButtonUp(flags, x, y, bClick);
    // A click on the box itself was the box's own toggle.
    if (m_pCheck && !m_pCheck->HitTest(x, y))
        m_pCheck->SetCheck(!m_pCheck->IsChecked());
    // Sent after the toggle, so a receiver that asks IsItemChecked here gets the new state.
    if (bClick && m_pNotify)
        Notify(CBkReportView::kItemClick, x, y);
    return 0;
}

BOOL CBkViewItem::IsChecked() {
    return m_pCheck ? m_pCheck->IsChecked() : FALSE;
}

void CBkViewItem::SetCheck(BOOL checked) {
    if (m_pCheck)
        m_pCheck->SetCheck(checked);
}

// ---- Body ----

BOOL CBkReportViewBody::Load(TiXmlElement* node) {
    if (!CBkWnd::Load(node))
        return 0;
    TiXmlElement* first = node->FirstChildElement();
    // Clone copies the whole subtree, so the template does not depend on the parsed document
    // staying alive. A node without child elements resets it to null, and MakeItem then makes
    // nothing.
    m_template.reset(first ? static_cast<TiXmlElement*>(first->Clone()) : nullptr);
    return 1;
}

CBkViewItem* CBkReportViewBody::MakeItem() {
    if (!m_template || std::strcmp(m_template->Value(), "view_item") != 0)
        return nullptr;
    // The new item is not yet in the body's child list; the caller must append or insert it.
    auto* item = new CBkViewItem;
    WireChild(item);
    item->Load(m_template.get());
    item->SetNotify(this);
    return item;
}

LRESULT CBkReportViewBody::OnMouseWheel(UINT, short delta, int, int) {
    const int view = Height(m_rcWindow), content = GetContentHeight();
    if (content < view)
        return 0;
    // A wheel event moves by a tenth of the visible height, and only the sign of delta counts.
    // With view 300 and content 1000 the step is 30: from offset 690, a turn down gives min(720,
    // 700) = 700, the last full page.
    const int step = view / 10;
    const int offset =
        delta < 0 ? std::min(m_nOffsetY + step, content - view) : std::max(m_nOffsetY - step, 0);
    SetScrollOffsetY(offset);
    return 0;
}

BOOL CBkReportViewBody::OnNotify(BkNotifyEvent* event) {
    if (!event || !event->sender)
        return FALSE;
    // Works on a copy so that the item's event keeps its sender. The view compares the sender with
    // its body, so the relayed event has to name the body.
    BkNotifyEvent relay = *event;
    relay.sender = this;
    return NotifyEvent(&relay);
}

// ---- View ----

CBkWnd* CBkReportView::NewByTag(const char* tag) {
    return BkNewIfTag<CBkReportView>(tag, "view");
}

BOOL CBkReportView::CreateChildren(TiXmlElement* first) {
    DestroyChildren();
    // Both pointed at children that were just destroyed.
    m_pBody = nullptr;
    m_pVScroll = nullptr;
    for (TiXmlElement* node = first; node; node = node->NextSiblingElement()) {
        if (std::strcmp(node->Value(), "view_body") != 0)
            continue;
        auto* body = new CBkReportViewBody;
        body->SetNotify(this);
        WireChild(body);
        body->Load(node);
        AppendChild(body);
        // With several "view_body" nodes, the last one is the body that the view drives.
        m_pBody = body;
    }
    m_pVScroll = CBkScroll::AddTo(this, this, false, m_style.m_strScrollV);
    return 1;
}

void CBkReportView::UpdateScrollBar() {
    if (!m_pBody || !m_pVScroll)
        return;
    const int view = Height(*m_pBody->GetRectPtr()), content = m_pBody->GetContentHeight();
    // The bar is docked or removed only when the need differs from what is shown. Content 500 in a
    // view of 300 with no bar shown docks it and lays out again; if the bar is already there, new
    // metrics and a repaint are enough. Content equal to the view needs no bar.
    const bool needed = content > view, shown = m_pVScroll->IsValid();
    if (!needed && !shown)
        return;
    m_pVScroll->SetMetrics(content, view);
    if (needed == shown) {
        m_pVScroll->InvalidateRect();
        return;
    }
    m_pVScroll->DockBeside(m_pBody, needed, 0);
    RepositionChildren();
    InvalidateRect();
}

BOOL CBkReportView::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return FALSE;
    IBkWnd* from = event->sender;
    // Other codes from the body stop here; they are answered TRUE but not passed on.
    if (m_pBody && from == static_cast<IBkWnd*>(m_pBody) && event->code == kItemClick) {
        BkNotifyEvent relay = *event;
        relay.sender = this;
        NotifyEvent(&relay);
    } else if (m_pBody && m_pVScroll && from == static_cast<IBkWnd*>(m_pVScroll) &&
               event->code == kScrolled) {
        m_pBody->SetScrollOffsetY(static_cast<int>(event->data1));
    }
    return TRUE;
}

// ---- IBkView ----

CBkWnd* CBkReportView::Item(int index) {
    return m_pBody ? m_pBody->GetChildAt(index) : nullptr;
}

void CBkReportView::Placed(CBkViewItem* item) {
    // The layout comes first: the repaint needs the item's final rectangle, and the bar needs the
    // content height that includes it. Callers have already checked m_pBody, because the item came
    // from it.
    m_pBody->RepositionChildren();
    item->InvalidateRect();
    UpdateScrollBar();
}

int CBkReportView::AddItem() {
    if (!m_pBody)
        return 0;
    if (CBkViewItem* item = m_pBody->MakeItem()) {
        m_pBody->AppendChild(item);
        Placed(item);
    }
    return m_pBody->GetChildCount();
}

int CBkReportView::InsertItem(int index) {
    CBkViewItem* item = m_pBody ? m_pBody->MakeItem() : nullptr;
    if (!item)
        return index;
    // An index that names no child means the front. With three items, InsertItem(7) and
    // InsertItem(3) both insert at 0; AddItem is the way to append.
    m_pBody->InsertChild(Item(index) ? index : 0, item);
    Placed(item);
    // The same value is returned whether or not an item could be made, so GetSubItem or the count
    // has to tell.
    return index;
}

IBkWnd* CBkReportView::GetSubItem(int index, int part) {
    CBkWnd* item = Item(index);
    if (!item || part == -1)
        return item;
    return item->GetChildAt(part);
}

BOOL CBkReportView::SetItemChildData(int index, DWORD_PTR data) {
    CBkWnd* item = Item(index);
    CBkWnd* first = item ? item->GetChildAt(0) : nullptr;
    if (!first)
        return FALSE;
    // Stored on the child, so GetItemData, which reads the item element, does not return it.
    first->SetUserData(data);
    return TRUE;
}

DWORD_PTR CBkReportView::GetItemData(int index) {
    CBkWnd* item = Item(index);
    // 0 stands both for a missing item and for data that is 0.
    return item ? item->GetUserData() : 0;
}

BOOL CBkReportView::SetItemText(int index, int part, LPCWSTR text) {
    IBkWnd* sub = GetSubItem(index, part);
    if (!sub)
        return FALSE;
    sub->SetText(text);
    return TRUE;
}

LPCWSTR CBkReportView::GetItemText(int index, int part) {
    IBkWnd* sub = GetSubItem(index, part);
    return sub ? sub->GetText() : nullptr;
}

BOOL CBkReportView::IsItemChecked(int index) {
    CBkWnd* item = Item(index);
    // Goes through the virtual IsChecked, which an item answers from its check box, or with FALSE
    // when it has none.
    return item ? item->IsChecked() : FALSE;
}

int CBkReportView::SetItemCheck(int index, BOOL check) {
    if (CBkWnd* item = Item(index))
        item->SetCheck(check);
    return 0;
}
