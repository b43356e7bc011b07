/*
 * Lays one hidden native edit over a list row and turns the ways of leaving it into a commit or a
 * cancel. EditItem closes any open editing, asks the receiver through kBeginEdit, shows the edit
 * and only then records the row. A row of -1 means that no editing is under way, and CommitEdit
 * and CancelEdit then do nothing. Both end in CloseEdit; only CommitEdit goes on to send kEndEdit.
 * Calls that change rows run the list's version first and then find the edited row again by its
 * element handle.
 */
#include "UILibs/ui_base/lists/bk_edit_list.h"

#include "UILibs/ui_base/lists/bk_list_body.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"

// ---- The in-place edit ----

BOOL CBkEditList::CBkListEdit::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                    LRESULT& lResult, DWORD dwMsgMapID) {
    // After Detach there is no owner, and messages go straight to the base edit.
    if (dwMsgMapID == 0 && m_pOwner) {
        switch (uMsg) {
            case WM_GETDLGCODE:
                // Claims Enter and Esc for the edit; a dialog's keyboard handling would otherwise
                // take them for its default and cancel buttons.
                lResult = DLGC_WANTALLKEYS;
                return TRUE;
            case WM_KEYDOWN:
                if (!::IsWindowVisible(hWnd))
                    break;
                // Both keys stop here, so the base edit never sees them.
                if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                    if (wParam == VK_RETURN)
                        m_pOwner->CommitEdit();
                    else
                        m_pOwner->CancelEdit();
                    lResult = 0;
                    return TRUE;
                }
                break;
            case WM_KILLFOCUS:
                // Focus loss commits only from a visible edit, and the message still goes on to
                // the base, which does its own focus handling.
                if (::IsWindowVisible(hWnd))
                    m_pOwner->CommitEdit();
                break;
            default:
                break;
        }
    }
    return CBkEdit::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// ---- Loading ----

CBkWnd* CBkEditList::NewByTag(const char* tag) {
    return BkNewIfTag<CBkEditList>(tag, "edit_list");
}

HRESULT CBkEditList::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    // E_FAIL is the base's answer for a name it does not know; only then are the two names below
    // tried.
    const HRESULT hr = CBkPanel::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name == "editclass")
        m_strEditClass = value;
    else if (name == "editpos")
        m_strEditPos = value;
    else
        return E_FAIL;
    return 1;
}

BOOL CBkEditList::Load(TiXmlElement* node) {
    const BOOL loaded = CBkList::Load(node);
    // A repeated load replaces the edit, so the former one goes first.
    DestroyEdit();
    m_pEdit = new CBkListEdit(this);
    if (!m_strEditClass.empty())
        m_pEdit->SetAttribute("class", m_strEditClass, TRUE);
    m_pEdit->SetNotify(this);
    WireChild(m_pEdit);
    m_pEdit->CreateInContainer(m_hWndContainer);
    if (m_pEdit->m_hWnd)
        ::ShowWindow(m_pEdit->m_hWnd, SW_HIDE);
    return loaded;
}

void CBkEditList::DestroyEdit() {
    if (!m_pEdit)
        return;
    // With the row already -1, a CommitEdit reached during the teardown returns at once.
    m_nEditRow = -1;
    m_dwEditRow = 0;
    // Deleted after the current message: the edit may be inside its own message handling.
    m_pEdit->Detach();
    // The owner was cut off just before, so a focus loss raised by the destruction does not come
    // back to this list.
    m_pEdit->OnDestroy();
    m_pEdit->DestroyLater(m_hWndContainer);
    m_pEdit = nullptr;
}

BOOL CBkEditList::OnDestroy() {
    m_nEditRow = -1;
    const BOOL result = CBkList::OnDestroy();
    // The edit is wired to the list but not appended to its children, so it is destroyed
    // separately.
    DestroyEdit();
    return result;
}

// ---- Editing ----

void CBkEditList::EditItem(int row) {
    if (!m_pEdit)
        return;
    // One editing at a time: one under way ends as a click elsewhere would end it.
    CommitEdit();
    // Scrolling moves the row, so it comes before the rectangle is read.
    EnsureRowVisible(row);
    RECT r{};
    GetItemRect(&r, row);
    // An empty rectangle means there is no such row on screen. The edit then takes the first row's
    // place: with the body's top at 40 and a first row 24 high it covers 40 to 64, and the bar
    // goes back to 0.
    if (r.right <= r.left || r.bottom <= r.top) {
        if (m_pBody) {
            r = *m_pBody->GetRectPtr();
            CBkWnd* first = m_pBody->GetChildAt(0);
            r.bottom = r.top + (first ? first->ExplicitHeight() : 0);
        }
        if (m_pVScroll) {
            m_pVScroll->m_nPos = 0;
            m_pVScroll->UpdateLayout();
        }
    }
    BkEditListInfo info{0, row, {}};
    Notify(kBeginEdit, 0, 0, reinterpret_cast<LONG_PTR>(&info));
    // The receiver ran code of its own during the notification and may have destroyed the edit, so
    // the pointer is tested again.
    if (info.cancel || !m_pEdit)
        return;
    if (!m_strEditPos.empty())
        m_pEdit->SetAttribute("pos", m_strEditPos, FALSE);
    PlaceChildInRect(m_pEdit, &r);
    ::ShowWindow(m_pEdit->m_hWnd, SW_SHOW);
    m_pEdit->SetText(info.text.c_str());
    // Selects the whole starting text, so that typing replaces it.
    m_pEdit->SendMessage(EM_SETSEL, 0, -1);
    m_pEdit->SendMessage(EM_SCROLLCARET, 0, 0);
    m_pEdit->SendMessage(EM_SCROLLCARET, 0, 0);
    // The focus moves first: the list losing it must not end an editing that has not begun.
    static_cast<CBkWnd*>(m_pEdit)->SetFocus();
    // The handle outlives index changes; 0 means no element, and FollowEditedRow then leaves the
    // row number alone.
    CBkWnd* element = GetRowWnd(row);
    m_dwEditRow = element ? element->GetHandle() : 0;
    m_nEditRow = row;
}

void CBkEditList::CloseEdit() {
    // Hiding the edit and moving the focus can both raise a focus loss; the flag makes the nested
    // CommitEdit return.
    m_bClosing = TRUE;
    if (m_pEdit && m_pEdit->m_hWnd)
        ::ShowWindow(m_pEdit->m_hWnd, SW_HIDE);
    m_nEditRow = -1;
    m_dwEditRow = 0;
    if (::IsWindow(m_hWndContainer))
        SetFocus();
    m_bClosing = FALSE;
}

void CBkEditList::CommitEdit() {
    if (m_nEditRow == -1 || m_bClosing || !m_pEdit)
        return;
    // Row and text are taken before CloseEdit resets the row. The receiver is told last, when no
    // editing is open, so it may start another one.
    BkEditListInfo info{0, m_nEditRow, m_pEdit->GetEditText()};
    CloseEdit();
    Notify(kEndEdit, 0, 0, reinterpret_cast<LONG_PTR>(&info));
}

void CBkEditList::CancelEdit() {
    if (m_nEditRow == -1 || m_bClosing)
        return;
    CloseEdit();
}

void CBkEditList::FollowEditedRow() {
    if (m_nEditRow == -1 || !m_dwEditRow)
        return;
    // When a row is inserted before edited row 3, the element is found at 4 and the number
    // follows. An element that is gone gives -1, which cancels.
    CBkWnd* row = BkWndRegistry::GetWindow(m_dwEditRow);
    const int index = row && m_pBody ? m_pBody->GetChildIndex(row) : -1;
    if (index < 0)
        CancelEdit();
    else
        m_nEditRow = index;
}

// ---- What ends an editing ----

LRESULT CBkEditList::OnLButtonDown(UINT flags, int x, int y) {
    CommitEdit();
    return CBkList::OnLButtonDown(flags, x, y);
}

LRESULT CBkEditList::OnRButtonDown(UINT flags, int x, int y) {
    CommitEdit();
    return CBkList::OnRButtonDown(flags, x, y);
}

void CBkEditList::KillFocus() {
    // CloseEdit hands the focus back to the list, so the commit comes before the focus flag is
    // cleared.
    CommitEdit();
    if (!m_bFocused)
        return;
    m_bFocused = FALSE;
    InvalidateRect();
}

void CBkEditList::OnShowWindow(BOOL bShown) {
    if (!bShown)
        KillFocus();
    CBkList::OnShowWindow(bShown);
}

CBkWnd* CBkEditList::SetFocusItem(CBkWnd*) {
    // Keys go to the list itself, also while the edit holds the focus.
    return CBkList::SetFocusItem(this);
}

BOOL CBkEditList::OnNotify(BkNotifyEvent* event) {
    // Commits before the base handles the event, so kEndEdit goes out ahead of the list's own
    // handling of the new selection.
    if (event && m_pBody && event->sender == static_cast<IBkWnd*>(m_pBody) &&
        event->code == CBkListBody::kSelChanged)
        CommitEdit();
    return CBkList::OnNotify(event);
}

// ---- Rows change under an open edit ----

int CBkEditList::InsertItem(int row, int tmpl) {
    // The list changes first: the edited row can be looked up only once the rows have their new
    // positions.
    const int result = CBkList::InsertItem(row, tmpl);
    FollowEditedRow();
    return result;
}

BOOL CBkEditList::DeleteItem(int row) {
    const BOOL result = CBkList::DeleteItem(row);
    FollowEditedRow();
    return result;
}

BOOL CBkEditList::DeleteAllItems() {
    // With the rows gone the lookup fails and the editing is cancelled, except one opened without
    // a row element, which stays open.
    const BOOL result = CBkList::DeleteAllItems();
    FollowEditedRow();
    return result;
}

BOOL CBkEditList::MoveItem(int from, int to) {
    const BOOL result = CBkList::MoveItem(from, to);
    FollowEditedRow();
    return result;
}

BOOL CBkEditList::MoveItemAndSelect(int from, int to) {
    const BOOL result = CBkList::MoveItemAndSelect(from, to);
    FollowEditedRow();
    return result;
}

void CBkEditList::SortItems(IBkListCompare* compare) {
    CBkList::SortItems(compare);
    FollowEditedRow();
}
