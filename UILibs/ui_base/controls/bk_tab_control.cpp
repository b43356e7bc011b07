/*
 * Builds a tab strip from layout XML, with a page per tab that names a layout file, and switches
 * between the pages. A press travels from CBkTabItem::OnLButtonDown as a notification to
 * CBkTabControl::OnNotify, which calls SetCurSel to move the pushed state and swap the visible
 * page. A page is appended to the control as a child while its tab keeps a pointer to it, so the
 * tab forwards lookups, keys and host settings to it. The previous and next buttons are held
 * outside the child list, and the control creates, paints, hit-tests and releases them itself.
 */
#include "UILibs/ui_base/controls/bk_tab_control.h"

#include <tinyxml.h>

#include <cstring>

#include "UILibs/ui_base/layout/bk_file.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"

namespace {

// The values of WM_LBUTTONDBLCLK and WM_RBUTTONUP, used as notification codes from a tab to its
// control.
constexpr UINT kDoubleClick = 0x203, kRightUp = 0x205;

}  // namespace

// ---- Page ----

CBkWnd* CBkTabItemPanel::SetFocusItem(CBkWnd* item) {
    CBkWnd* parent = GetParentWnd();
    CBkWnd* result = parent ? parent->SetFocusItem(item) : item;
    // The owning control hears of the focus as well, but not twice when it is also the parent. The
    // parent's answer is the one returned.
    if (m_pOwner && m_pOwner != parent)
        m_pOwner->SetFocusItem(item);
    return result;
}

// ---- Tab ----

CBkWnd* CBkTabItem::NewByTag(const char* tag) {
    return BkNewIfTag<CBkTabItem>(tag, "tabitem");
}

HRESULT CBkTabItem::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    // The base class goes first, and only names it refuses with E_FAIL are tried here.
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "push_extra")
        m_nPushExtra = StrToIntA(value.c_str());
    else if (name == "fixed")
        m_nFixed = StrToIntA(value.c_str());
    else if (name == "skin")
        m_pSkin = BkSkinPool::GetSkin(value);
    else
        return E_FAIL;
    return 1;
}

LRESULT CBkTabItem::OnMouseHover() {
    // A selected tab shows no hover unless it draws an extra look for it.
    if (m_nPushExtra || !(m_dwState & BkWndState_PushDown)) {
        ModifyState(BkWndState_Hover, 0);
        InvalidateRect();
    }
    return CBkDiv::OnMouseHover();
}

LRESULT CBkTabItem::OnMouseLeave() {
    if (m_dwState & BkWndState_Hover) {
        ModifyState(0, BkWndState_Hover);
        InvalidateRect();
    }
    return CBkDiv::OnMouseLeave();
}

LRESULT CBkTabItem::OnLButtonDown(UINT flags, int x, int y) {
    // An inactive tab swallows the press: nothing is notified, so it cannot be selected.
    if (Inactive())
        return 0;
    CBkWnd* pressed = nullptr;
    for (int i = 0; i < GetChildCount(); ++i) {
        CBkWnd* child = GetChildAt(i);
        // Text children are passed over, so a press on a tab's caption counts as a press on the
        // tab itself.
        if (!Eligible(child) || !child->HitTest(x, y) || child->IsClass("text"))
            continue;
        pressed = child;
        m_pLastClicked = child;
        // A child that answers 0 and is not background captures the mouse. The capture also keeps
        // the window drag below from starting.
        if (child->OnLButtonDown(flags, x, y) == 0 && !child->IsBackground())
            SetCaptureWnd(child);
        break;
    }
    // With nothing captured, a background tab acts as a window caption: the press drags the
    // container, unless it is maximized, and selects no tab.
    if (!GetCaptureWnd() && IsBackground() && !IsZoomed(m_hWndContainer)) {
        if (IsWindow(m_hWndContainer)) {
            // Sent rather than posted, so the container has dealt with it before the queued
            // caption press arrives.
            SendMessageW(m_hWndContainer, WM_BK_CAPTION_DRAG, 1, 0);
            PostMessageW(m_hWndContainer, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(x, y));
        }
        return 1;
    }
    // The control selects the tab on this notification. A pressed child whose GetAcceptParent is 0
    // keeps the press to itself, so a button inside a tab can work without switching pages.
    if (!pressed || pressed->GetAcceptParent() != 0)
        Notify(WM_LBUTTONDOWN, x, y);
    return 0;
}

LRESULT CBkTabItem::OnLButtonDblClk(UINT flags, int x, int y) {
    CBkDiv::OnLButtonDblClk(flags, x, y);
    Notify(kDoubleClick, x, y);
    return 0;
}

LRESULT CBkTabItem::OnRButtonUp(UINT flags, int x, int y, BOOL bClick) {
    CBkDiv::OnRButtonUp(flags, x, y, bClick);
    Notify(kRightUp, x, y);
    return 0;
}

LRESULT CBkTabItem::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    const LRESULT result = CBkDiv::OnKeyDown(vk, repeat, flags);
    // The page gets the key too, but its answer is dropped; the caller sees the tab's own result.
    if (m_pPage)
        m_pPage->OnKeyDown(vk, repeat, flags);
    return result;
}

void CBkTabItem::DrawContent(HDC dc) {
    // Only a selected tab with push_extra set draws here, using image 3 when disabled and 2
    // otherwise.
    if (m_nPushExtra && m_pSkin && (m_dwState & BkWndState_PushDown)) {
        const RECT& rc = m_rcWindow;
        m_pSkin->Draw(dc, rc.left, rc.top, rc.right, rc.bottom, IsDisabled() ? 3 : 2);
    }
}

CBkWnd* CBkTabItem::FindChildByCmdID(int id) {
    if (CBkWnd* found = CBkDiv::FindChildByCmdID(id))
        return found;
    // The page is a child of the control and not of the tab, so the base search does not cover it.
    if (!m_pPage)
        return nullptr;
    return m_pPage->GetCmdID() == id ? m_pPage : m_pPage->FindChildByCmdID(id);
}

CBkWnd* CBkTabItem::FindChildByPoint(POINT* pt, BOOL bIncludeBackground) {
    if (!pt)
        return nullptr;
    if (CBkWnd* child = CBkDiv::FindChildByPoint(pt, bIncludeBackground))
        return child;
    if (m_pPage && m_pPage->IsVisible() && m_pPage->HitTest(pt->x, pt->y))
        if (CBkWnd* inPage = m_pPage->FindChildByPoint(pt, bIncludeBackground))
            return inPage;
    // The tab answers for itself without testing the point, so callers should ask only once the
    // tab or its page is known to be hit.
    return this;
}

void CBkTabItem::SetContainer(HWND host) {
    CBkDiv::SetContainer(host);
    // The page is reached through the tab's pointer and follows the tab to the new host.
    if (m_pPage)
        m_pPage->SetContainer(host);
}

void CBkTabItem::SetRealWndParent(HWND parent) {
    CBkDiv::SetRealWndParent(parent);
    if (m_pPage)
        m_pPage->SetRealWndParent(parent);
}

void CBkTabItem::SetDropTarget(IBkDropTarget* target) {
    CBkDiv::SetDropTarget(target);
    if (m_pPage)
        m_pPage->SetDropTarget(target);
}

// ---- Control: building ----

CBkTabControl::CBkTabControl() = default;

// DropPageButtons clears both pointers when it hands the buttons over, so after OnDestroy these
// deletes act on null and do nothing.
CBkTabControl::~CBkTabControl() {
    // Buttons never handed to the host for deletion belong to nobody else.
    delete m_pPrev;
    delete m_pNext;
}

CBkWnd* CBkTabControl::NewByTag(const char* tag) {
    return BkNewIfTag<CBkTabControl>(tag, "tabcontrol");
}

HRESULT CBkTabControl::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "tabalign" || name == "pagealign") {
        // The position in the list is the stored value: "left" gives 1 and "bothsides" gives 3. An
        // unknown word fails and leaves the old setting.
        const int choice = name == "tabalign"
                               ? BkExactChoice(value, {"top", "left"})
                               : BkExactChoice(value, {"none", "allfront", "allbackend", "bothsides"});
        if (choice < 0)
            return E_FAIL;
        (name == "tabalign" ? m_nTabAlign : m_nPageAlign) = choice;
        return 1;
    }
    if (name == "skin") {
        m_pSkin = BkSkinPool::GetSkin(value);
        return 1;
    }
    if (name == "prevskin" || name == "nextskin") {
        (name == "prevskin" ? m_strPrevSkin : m_strNextSkin) = value;
        return 1;
    }
    // Paired by index with the names below, so both lists must change together. A cursel read here
    // is only stored; CreateChildren applies it once the tabs exist.
    int* numbers[] = {&m_nTabWidth,    &m_nTabHeight,   &m_nTabMinSize, &m_nTabMarginX, &m_nTabMarginY,
                      &m_nTabPanelGap, &m_nTabStartPos, &m_nPageWidth,  &m_nPageHeight, &m_nCurSel};
    const int number =
        BkExactChoice(name, {"tabwidth", "tabheight", "tabminsize", "tabmarginx", "tabmarginy", "tabpanelgap",
                             "tabstartpos", "pagewidth", "pageheight", "cursel"});
    if (number < 0)
        return E_FAIL;
    *numbers[number] = BkLayoutNumber(name.c_str(), value);
    return 1;
}

BOOL CBkTabControl::Load(TiXmlElement* node) {
    // Calls CBkWnd::Load, skipping CBkDiv's, because the child elements need the tag handling of
    // CreateChildren.
    if (!CBkWnd::Load(node))
        return 0;
    return CreateChildren(node->FirstChildElement());
}

void CBkTabControl::Wire(CBkWnd* element) {
    // Makes the control the receiver, which is how presses on a tab arrive in OnNotify.
    element->SetNotify(this);
    WireChild(element);
}

BOOL CBkTabControl::CreateChildren(TiXmlElement* first) {
    // The pointers cleared next refer to the old children and would dangle after this call.
    DestroyChildren();
    m_tabs.clear();
    m_pFront = m_pBackend = nullptr;
    m_pCurrentPage = nullptr;
    for (TiXmlElement* node = first; node; node = node->NextSiblingElement()) {
        const char* tag = node->Value();
        CBkWnd* element = nullptr;
        if (std::strcmp(tag, "tabitem") == 0)
            element = new CBkTabItem;
        else if (std::strcmp(tag, "front") == 0 || std::strcmp(tag, "backend") == 0)
            element = new CBkDiv;
        if (!element)
            continue;
        Wire(element);
        if (std::strcmp(tag, "front") == 0) {
            SizeFront(element, node);
            m_pFront = element;
        } else if (std::strcmp(tag, "backend") == 0) {
            SizeBackend(element, node);
            m_pBackend = element;
        } else if (element->Load(node)) {
            // Only a tab that loads joins m_tabs, whose order gives the selection index. One that
            // fails to load takes no index and gets no page.
            auto* tab = static_cast<CBkTabItem*>(element);
            m_tabs.push_back(tab);
            AppendChild(element);
            BuildPage(tab, node);
            continue;
        }
        AppendChild(element);
    }
    MakePageButtons();
    // Comes after all tabs and pages are in place. With no tabs, or a stored index past the last
    // one, SetCurSel refuses it and nothing is selected.
    SetCurSel(m_nCurSel);
    return 1;
}

void CBkTabControl::BuildPage(CBkTabItem* tab, TiXmlElement* node) {
    const char* file = node->Attribute("file");
    // A tab without a file is valid and simply has no page; a layout that cannot be loaded or
    // parsed ends the same way.
    if (!file || !*file)
        return;
    std::string text;
    TiXmlDocument doc;
    // The layout text is UTF-8, so is the name it gives.
    const std::u16string name = vireola::Utf8ToUtf16(file);
    if (!BkResManager::LoadResourceXml(name.c_str(), text) || !BkParseLayoutXml(text, doc) ||
        !doc.RootElement())
        return;
    auto* page = new CBkTabItemPanel(this);
    WireChild(page);
    page->Load(doc.RootElement());
    // Pages start hidden, and SetCurSel shows the one that belongs to the selected tab.
    page->SetVisible(FALSE, TRUE);
    tab->SetPage(page);
    AppendChild(page);
}

void CBkTabControl::DropPageButtons() {
    // The loop runs over the addresses of the members so that each can be set to null, which stops
    // the destructor from deleting a button already handed over.
    for (CBkImageBtnWnd** button : {&m_pPrev, &m_pNext}) {
        if (!*button)
            continue;
        (*button)->OnDestroy();
        (*button)->DestroyLater(m_hWndContainer);
        *button = nullptr;
    }
}

void CBkTabControl::MakePageButtons() {
    // CreateChildren can run again, so an earlier pair is released before the pointers are
    // overwritten.
    DropPageButtons();
    m_pPrev = static_cast<CBkImageBtnWnd*>(CBkImageBtnWnd::NewByTag("imgbtn"));
    m_pNext = static_cast<CBkImageBtnWnd*>(CBkImageBtnWnd::NewByTag("imgbtn"));
    for (auto [button, skin] : {std::pair{m_pPrev, &m_strPrevSkin}, std::pair{m_pNext, &m_strNextSkin}}) {
        // Wired but not appended as children; their notifications reach OnNotify, which finds no
        // matching tab and just answers TRUE.
        Wire(button);
        button->SetAttribute("skin", *skin, TRUE);
        button->CreateInContainer(m_hWndContainer);
    }
}

BOOL CBkTabControl::CreateInContainer(HWND host) {
    const BOOL result = CBkDiv::CreateInContainer(host);
    // The base class does not know these two, so they are given the container here.
    for (CBkImageBtnWnd* button : {m_pPrev, m_pNext})
        if (button)
            button->SetContainer(m_hWndContainer);
    return result;
}

BOOL CBkTabControl::OnDestroy() {
    const BOOL result = CBkDiv::OnDestroy();
    // The buttons are not children either, so they are released separately from the base class's
    // clean-up.
    DropPageButtons();
    m_tabs.clear();
    m_pCurrentPage = nullptr;
    m_pFront = m_pBackend = nullptr;
    return result;
}

// ---- Selection ----

int CBkTabControl::SetCurSel(int index) {
    // A refused index changes nothing and notifies nobody.
    if (index < 0 || index >= GetTabCount())
        return -1;
    const int old = m_nCurSel;
    // The new index goes in the high word and the old one in the low word: from tab 1 to tab 3
    // gives 0x30001. An old index of -1 appears as 0xFFFF.
    const LONG_PTR change = (static_cast<LONG_PTR>(index) << 16) | (old & 0xFFFF);
    // An announcement only: the answer is not looked at, so the receiver cannot stop the change.
    Notify(kSelChanging, 0, 0, change);
    // Every tab is released and every visible page hidden before the new page is shown, so two
    // pages are never visible together.
    for (CBkTabItem* tab : m_tabs) {
        tab->ModifyState(0, BkWndState_PushDown);
        if (CBkTabItemPanel* page = tab->GetPage(); page && page->IsVisibleEx(FALSE))
            page->SetVisible(FALSE, TRUE);
    }
    m_nCurSel = -1;
    m_pCurrentPage = nullptr;
    m_nCurSel = index;
    CBkTabItem* tab = m_tabs[index];
    tab->ModifyState(BkWndState_PushDown, 0);
    m_pCurrentPage = tab->GetPage();
    if (m_pCurrentPage && !m_pCurrentPage->IsVisibleEx(FALSE))
        m_pCurrentPage->SetVisible(TRUE, TRUE);
    OnSelected(index);
    // Selecting the current tab again repeats the steps above but sends no kSelChanged. The first
    // selection after loading is such a case, since cursel already holds the index.
    if (old != index)
        Notify(kSelChanged, 0, 0, change);
    InvalidateRect();
    return old;
}

BOOL CBkTabControl::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return FALSE;
    // A sender that is not a CBkWnd becomes null and matches no tab.
    CBkWnd* from = dynamic_cast<CBkWnd*>(event->sender);
    int index = -1;
    for (int i = 0; i < GetTabCount(); ++i)
        if (m_tabs[i] == from)
            index = i;
    if (index < 0)
        return TRUE;
    if (event->code == WM_LBUTTONDOWN) {
        SetCurSel(index);
    } else if (event->code == kDoubleClick || event->code == kRightUp) {
        // Passed on with the control as sender and the tab's index, so the control's receiver need
        // not know the tab objects; its answer is returned.
        BkNotifyEvent relay{event->code, 0, 0, this, index, 0, 0};
        return NotifyEvent(&relay) ? TRUE : FALSE;
    }
    return TRUE;
}

// ---- Painting and hit tests ----

int CBkTabControl::Paint(HDC* dc) {
    if (!dc || !*dc)
        return 0;
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 only when the DC has a clip region. Otherwise the saved region means
    // nothing, and a null region is selected later to remove clipping.
    const bool hadClip = GetClipRgn(*dc, saved) == 1;
    const int result = CBkDiv::Paint(dc);
    if (result) {
        for (CBkImageBtnWnd* button : {m_pPrev, m_pNext}) {
            if (button && button->IsVisible()) {
                // Painting the children or the previous button may have narrowed the clip, so it
                // is reset before each extra item.
                SelectClipRgn(*dc, hadClip ? saved : nullptr);
                button->Paint(dc);
            }
        }
        // The selected tab is painted a second time, after the children and buttons, so that it
        // lies over neighbours it overlaps. GetTab's result is checked because there may be no
        // selection.
        CBkTabItem* selected = GetTab(m_nCurSel);
        if (selected && selected->IsVisible()) {
            SelectClipRgn(*dc, hadClip ? saved : nullptr);
            selected->Paint(dc);
        }
    }
    SelectClipRgn(*dc, hadClip ? saved : nullptr);
    // SelectClipRgn works with a copy of the region, so the saved one can be deleted right after
    // the last restore.
    DeleteObject(saved);
    return result;
}

CBkWnd* CBkTabControl::FindChildByPoint(POINT* pt, BOOL bIncludeBackground) {
    if (!pt)
        return nullptr;
    if (CBkWnd* child = CBkDiv::FindChildByPoint(pt, bIncludeBackground))
        return child;
    // Reached when no child claimed the point: the front and back areas and the current page then
    // answer for themselves, and the buttons, which are not children, come last.
    for (CBkWnd* area : {m_pFront, m_pBackend, static_cast<CBkWnd*>(m_pCurrentPage)})
        if (area && area->IsVisible() && area->HitTest(pt->x, pt->y))
            return area;
    for (CBkImageBtnWnd* button : {m_pPrev, m_pNext})
        if (button && button->HitTest(pt->x, pt->y))
            return button;
    return nullptr;
}
