/*
 * Builds a combo box from a button, an edit, a text and a separate floating window with a list,
 * and carries choices between them. The button or the Down key opens the window below the combo; a
 * selection change in the list closes it and sends kChosen to the combo, which fills its field and
 * notifies its own receiver. The part pointers are reset whenever the children are rebuilt or
 * destroyed, while the window belongs to the combo object and is kept through both.
 */
#include "UILibs/ui_base/controls/bk_combobox.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "UILibs/ui_base/lists/bk_list_body.h"

namespace {

// Moving or sizing the window with these flags neither changes its stacking order nor activates
// it.
constexpr UINT kQuietFlags = SWP_NOZORDER | SWP_NOACTIVATE;

}  // namespace

// ---- drop-down ----

HRESULT CBkComboboxDropDown::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkFloatingWindow::SetAttribute(name, value, bLoading);
    // Any non-negative answer of the base is final; after any negative one "max-height" is still
    // tried.
    if (hr >= 0)
        return hr;
    if (name != "max-height")
        return E_FAIL;
    m_nMaxHeight = BkLayoutNumber("max-height", value);
    return 1;
}

BOOL CBkComboboxDropDown::CreateChildren(TiXmlElement* first) {
    // The list is created once and reused when children are loaded again, so its notifications
    // keep coming here.
    if (!m_pList) {
        m_pList = new CBkList;
        WireChild(m_pList);
        m_pList->SetNotify(this);
        AppendChild(m_pList);
    }
    for (TiXmlElement* node = first; node; node = node->NextSiblingElement())
        if (std::strcmp(node->Value(), "list") == 0)
            m_pList->Load(node);
    return 1;
}

BOOL CBkComboboxDropDown::OnDestroy() {
    // Cleared before the base teardown, so handlers that run during it skip the list.
    m_pList = nullptr;
    return CBkFloatingWindow::OnDestroy();
}

BOOL CBkComboboxDropDown::OnNotify(BkNotifyEvent* event) {
    if (!event || !m_pList || event->sender != static_cast<IBkWnd*>(m_pList) ||
        event->code != CBkListBody::kSelChanged)
        return TRUE;
    // Closes before notifying, so the receiver finds the window hidden and the focus already
    // handed back. Closing sends window messages, which is why m_pList is tested again afterwards.
    Close();
    if (m_pNotify && m_pList)
        Notify(kChosen, 0, 0, m_pList->GetSelectedItem(), 0);
    return TRUE;
}

void CBkComboboxDropDown::PlaceAt(POINT screen) {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    // Without a maximum height the window is only moved and keeps its size.
    if (m_nMaxHeight <= 0) {
        SetWindowPos(nullptr, screen.x, screen.y, 0, 0, SWP_NOSIZE | kQuietFlags);
        return;
    }
    int height = 0;
    // Content plus the top and bottom margin, capped below: content 90 with margin 5 gives 100,
    // which a maximum of 80 cuts to 80.
    if (m_pList)
        height = m_pList->GetContentHeight() + 2 * std::clamp(m_pList->GetStyle().m_nMarginY, 0, kBkMaxCoord);
    height = std::clamp(height, 0, m_nMaxHeight);
    SetWindowPos(nullptr, screen.x, screen.y, std::max(0, ExplicitWidth()), height, kQuietFlags);
}

void CBkComboboxDropDown::Open(POINT screen) {
    ShowWindow(TRUE);
    PlaceAt(screen);
    if (!m_pList || !IsOpen())
        return;
    // If the drop-down itself already has the focus, the remembered window is kept; otherwise
    // Close would try to give the focus back to the window it has just hidden.
    if (HWND focus = ::GetFocus(); focus != m_hWnd)
        m_hWndFocusBefore = focus;
    m_pList->SetFocus();
}

void CBkComboboxDropDown::Close() {
    if (!IsOpen())
        return;
    // Asked before hiding, because hiding a window can take the focus from it.
    const BOOL hadFocus = ::GetFocus() == m_hWnd;
    // Hiding comes before the focus moves: SetFocus sends WM_KILLFOCUS to this window, whose
    // handler calls Close again, and that call ends at the IsOpen test.
    HideWindow();
    if (!hadFocus)
        return;
    // The window that had the focus before, else the owner (the combo may live in a child window).
    HWND back = m_hWndFocusBefore && ::IsWindow(m_hWndFocusBefore) ? m_hWndFocusBefore
                                                                   : ::GetWindow(m_hWnd, GW_OWNER);
    if (back)
        ::SetFocus(back);
}

BOOL CBkComboboxDropDown::IsOpen() const {
    return m_hWnd && ::IsWindowVisible(m_hWnd);
}

BOOL CBkComboboxDropDown::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                               LRESULT& lResult, DWORD dwMsgMapID) {
    return BkKeepHandledFlag(m_bHandled, [&] {
        // Own handling comes first, and only for message map 0. What it answers FALSE for goes on
        // to the general handling.
        if (dwMsgMapID == 0 && HandleOwnMessage(uMsg, wParam, lParam)) {
            lResult = 0;
            return TRUE;
        }
        return _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    });
}

BOOL CBkComboboxDropDown::HandleOwnMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_KEYDOWN:
            // The low word of lParam is the repeat count and the high word holds the key flags.
            // The key is passed on before Enter closes the window.
            OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            if (wParam == VK_RETURN)
                Close();
            return TRUE;
        case WM_KILLFOCUS:
            Close();
            return TRUE;
        case WM_MOUSEMOVE:
            // Only the rows' hover look shows where the pointer is.
            if (m_pList)
                m_pList->ClearSelection();
            // Not consumed, so the move still reaches the general handling that follows.
            return FALSE;
        default:
            return FALSE;
    }
}

// ---- combo ----

CBkCombobox::CBkCombobox() = default;

CBkCombobox::~CBkCombobox() = default;

CBkWnd* CBkCombobox::NewByTag(const char* tag) {
    return BkNewIfTag<CBkCombobox>(tag, "combobox_ex");
}

HRESULT CBkCombobox::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkImageBtnWnd::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "type") {
        // The image button base also knows a "type" and takes normal, push and switch for itself.
        // It answers E_FAIL for these two words, which is how they get here.
        const int type = BkExactChoice(value, {"dropdown", "dropdownlist"});
        if (type < 0)
            return E_FAIL;
        // The position in the choice list plus one: "dropdown" gives 1 and "dropdownlist" gives 2.
        m_nComboType = type + 1;
    } else if (name == "margin_x") {
        m_nMarginX = BkLayoutNumber("margin_x", value);
    } else if (name == "margin_y") {
        m_nMarginY = BkLayoutNumber("margin_y", value);
    } else if (name == "dropdownbtn_width") {
        m_nButtonWidth = BkLayoutNumber("dropdownbtn_width", value);
    } else if (name == "dropdown_height") {
        m_nDropDownHeight = BkLayoutNumber("dropdown_height", value);
    } else if (name == "skin_dropdownbtn") {
        m_strButtonSkin = value;
    } else if (name == "class_edit") {
        m_strEditClass = value;
    } else if (name == "class_text") {
        m_strTextClass = value;
    } else {
        return E_FAIL;
    }
    return 1;
}

void CBkCombobox::AddPart(CBkWnd* part, const std::string& pos, const std::string& styleClass) {
    // Wires, places and styles a part but does not insert it; the caller still has to create it in
    // the container and append it.
    WireChild(part);
    part->SetNotify(this);
    part->SetAttribute("pos", pos, TRUE);
    if (!styleClass.empty())
        part->SetClass(styleClass.c_str());
}

BOOL CBkCombobox::CreateChildren(TiXmlElement* first) {
    DestroyChildren();
    // The old parts went with DestroyChildren, so these pointers must not survive it. The
    // drop-down is not a child and is kept for the next load.
    m_pButton = nullptr;
    m_pEdit = nullptr;
    m_pText = nullptr;
    if (!m_pDropDown) {
        m_pDropDown = std::make_unique<CBkComboboxDropDown>();
        m_pDropDown->SetNotify(this);
        m_pDropDown->SetContainer(m_hWndContainer);
        m_pDropDown->SetRealWndParent(m_hWndRealParent);
    }
    const std::string mx = std::to_string(m_nMarginX), my = std::to_string(m_nMarginY);
    // Distance from the combo's right edge to the button's left edge. With margins 2 and 3 and a
    // button width of 16 the button gets "-18,3,-2,-3" and the field "2,3,-18,-3", so the field
    // ends where the button begins.
    const std::string beforeButton = std::to_string(m_nMarginX + m_nButtonWidth);

    m_pButton = static_cast<CBkImageBtnWnd*>(CBkImageBtnWnd::NewByTag("imgbtn"));
    AddPart(m_pButton, "-" + beforeButton + "," + my + ",-" + mx + ",-" + my, "");
    if (!m_strButtonSkin.empty()) {
        m_pButton->SetAttribute("skin", m_strButtonSkin, TRUE);
        m_pButton->Invalidate();
    }
    m_pButton->CreateInContainer(m_hWndContainer);
    AppendChild(m_pButton);

    const std::string fieldPos = mx + "," + my + ",-" + beforeButton + ",-" + my;
    m_pEdit = static_cast<CBkEdit*>(CBkEdit::NewByTag("edit"));
    AddPart(m_pEdit, fieldPos, m_strEditClass);
    m_pEdit->SetAttribute("multiline", "0", TRUE);
    m_pEdit->CreateInContainer(m_hWndContainer);
    AppendChild(m_pEdit);

    m_pText = static_cast<CBkText*>(CBkText::NewByTag("text"));
    AddPart(m_pText, fieldPos, m_strTextClass);
    // One line in the middle of the field, as the edit shows it; cut with an ellipsis when too long.
    m_pText->SetAttribute("vertical_align", "center", TRUE);
    m_pText->SetAttribute("str_trim", "char...", TRUE);
    m_pText->SetDropTarget(nullptr);
    m_pText->CreateInContainer(m_hWndContainer);
    AppendChild(m_pText);

    for (TiXmlElement* node = first; node; node = node->NextSiblingElement())
        if (std::strcmp(node->Value(), "combobox_dropdown") == 0)
            m_pDropDown->Load(node);

    // Edit and text share the same place, so at most one may show. UpdateTextFromList fills the
    // one that matches the same type.
    m_pEdit->SetVisible(m_nComboType == TypeDropDown, TRUE);
    m_pText->SetVisible(m_nComboType == TypeDropDownList, TRUE);
    return 1;
}

BOOL CBkCombobox::OnDestroy() {
    // The drop-down's window is destroyed with the combo object, never inside one of its own
    // messages (the application may drop the combo while handling a choice).
    if (m_pDropDown)
        m_pDropDown->Close();
    m_pButton = nullptr;
    m_pEdit = nullptr;
    m_pText = nullptr;
    return CBkImageBtnWnd::OnDestroy();
}

CBkWnd* CBkCombobox::SetFocusItem(CBkWnd*) {
    CBkWnd* parent = GetParentWnd();
    // The part passed in is ignored: the combo offers itself to its parent as the focus item, or
    // answers itself when it has no parent.
    return parent ? parent->SetFocusItem(this) : this;
}

LRESULT CBkCombobox::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    // The base handles the key first and its answer is returned, even when Down then opens the
    // list.
    const LRESULT result = CBkImageBtnWnd::OnKeyDown(vk, repeat, flags);
    if (vk == VK_DOWN && m_pDropDown && !m_pDropDown->IsOpen())
        OpenDropDown();
    return result;
}

void CBkCombobox::OpenDropDown() {
    if (!m_pDropDown)
        return;
    // The combo's lower left corner, in container coordinates. It is converted because the
    // drop-down is placed in screen coordinates.
    POINT pt{m_rcWindow.left, m_rcWindow.bottom};
    ::ClientToScreen(m_hWndContainer, &pt);
    m_pDropDown->Open(pt);
}

BOOL CBkCombobox::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return TRUE;
    IBkWnd* from = event->sender;
    if (m_pDropDown && from == static_cast<IBkWnd*>(m_pDropDown.get())) {
        // data1 holds the row that the drop-down read from its list.
        if (event->code == CBkComboboxDropDown::kChosen)
            UpdateTextFromList(static_cast<int>(event->data1));
    } else if (m_pButton && from == static_cast<IBkWnd*>(m_pButton)) {
        if (event->code == WM_LBUTTONUP)
            OpenDropDown();
    } else if (m_pEdit && from == static_cast<IBkWnd*>(m_pEdit) && m_nComboType == TypeDropDown) {
        // Translates the edit's codes into the combo's own; 0 marks an event that is not passed
        // on.
        const UINT code = event->code == CBkEdit::NotifyEnter     ? kEditEnter
                          : event->code == CBkEdit::NotifyChanged ? kEditChanged
                                                                  : 0;
        if (code) {
            // Works on a copy, so the edit's own event keeps its code and sender.
            BkNotifyEvent relay = *event;
            relay.code = code;
            relay.sender = this;
            NotifyEvent(&relay);
        }
    }
    return TRUE;
}

BOOL CBkCombobox::UpdateTextFromList(int row) {
    if (!m_pDropDown)
        return FALSE;
    CBkList* list = m_pDropDown->GetList();
    // Without a list the text is null, and that null is handed to the visible field.
    LPCWSTR text = list ? list->GetItemText(row, 0, 0) : nullptr;
    if (m_nComboType == TypeDropDown && m_pEdit) {
        m_pEdit->SetText(text);
    } else if (m_nComboType == TypeDropDownList && m_pText) {
        m_pText->SetText(text);
        m_pText->SetToolTipText(text);
    }
    // Taken before the notification, because its receiver may drop the combo; after Notify only
    // this local value is used.
    const BOOL result = list ? list->SelectItem(row, TRUE) : FALSE;
    Notify(kChosen, 0, 0, row, 0);
    return result;
}
