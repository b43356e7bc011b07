/*
 * Runs a system combo box as a native child and turns its messages, and those of its inner edit,
 * into element notifications. CreateInContainer removes an earlier window, creates the new one and
 * subclasses the edit under map id 1; ProcessWindowMessage then sees both windows and tells them
 * apart by that id. Focus messages from either one update the same focused flag.
 */
#include "UILibs/ui_base/controls/bk_wnd_combobox.h"

#include <cstring>

#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/wide_string.h"
#include "platform/kernel/error.h"
#include "platform/ui/controls.h"

CBkWnd* CBkWndCombobox::NewByTag(const char* tag) {
    return tag && std::strcmp(tag, "combobox") == 0 ? new CBkWndCombobox : nullptr;
}

CBkWndCombobox::~CBkWndCombobox() {
    DestroyComboWindow();
}

void CBkWndCombobox::DestroyComboWindow() {
    // The edit is a child window of the combo box, so it is unhooked while it still exists.
    if (m_edit.m_hWnd)
        m_edit.UnsubclassWindow();
    DestroySubclassedWindow(*this);
}

HRESULT CBkWndCombobox::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkRealCtrl::SetAttribute(name, value, bLoading);
    if (hr != E_FAIL)
        return hr;
    if (name != "editable")
        return E_FAIL;
    // CreateInContainer picks the window style from this value, so an existing box keeps its style
    // until it is created again.
    m_nEditable = StrToIntA(value.c_str());
    return 1;
}

BOOL CBkWndCombobox::CreateInContainer(HWND host) {
    DestroyComboWindow();
    const HWND parent = NativeParent(host);
    CBkRealCtrl::CreateInContainer(parent);
    RECT rc = m_rcWindow;
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VSCROLL |
                        CBS_NOINTEGRALHEIGHT | CBS_AUTOHSCROLL |
                        (m_nEditable ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
    if (!Create(parent, rc, nullptr, style, 0, static_cast<UINT>(m_nCmdID))) {
        TraceCreateFailure(GetLastError());
        return FALSE;
    }
    TakeOwnedWindow(m_hWnd);
    // A CBS_DROPDOWNLIST box has no edit child; GetWindow then returns null and m_edit stays
    // unattached.
    if (HWND edit = ::GetWindow(m_hWnd, GW_CHILD))
        m_edit.SubclassWindow(edit);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(BkFontPool::GetDefaultFont()), TRUE);
    return TRUE;
}

BOOL CBkWndCombobox::IsFocused() {
    const HWND focus = ::GetFocus();
    return focus && (focus == m_hWndReal || focus == m_edit.m_hWnd);
}

void CBkWndCombobox::OnFocus(bool gained) {
    if (gained) {
        m_bFocused = TRUE;
        SetFocusItem(this);
    } else {
        KillFocus();
        m_bFocused = FALSE;
    }
}

BOOL CBkWndCombobox::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult,
                                          DWORD dwMsgMapID) {
    lResult = 0;
    switch (uMsg) {
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            OnFocus(uMsg == WM_SETFOCUS);
            // FALSE lets the window's own procedure handle the focus change as well.
            return FALSE;
        default:
            break;
    }
    if (dwMsgMapID == 1) {
        if (uMsg == WM_KEYDOWN && wParam == VK_RETURN && m_nEditable && m_nWantReturn)
            Notify(NotifyReturn, 0, 0, -1);
        return FALSE;
    }
    switch (uMsg) {
        case WM_GETDLGCODE: {
            // The keys the "want_" attributes claim, as for the edit element.
            const bool claimed = (wParam == VK_TAB && m_nWantTab) || (wParam == VK_RETURN && m_nWantReturn) ||
                                 (wParam == VK_ESCAPE && m_nWantEsc);
            lResult = claimed ? (DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTALLKEYS | DLGC_WANTCHARS) : 0;
            return TRUE;
        }
        // WM_COMMAND goes to a control's parent; this is the copy reflected back to the control,
        // with the notification code in the high word.
        case OCM_COMMAND:
            if (HIWORD(wParam) == CBN_SELCHANGE)
                Notify(NotifySelChange, 0, 0, static_cast<LONG_PTR>(SendMessage(CB_GETCURSEL, 0, 0)));
            else if (HIWORD(wParam) == CBN_EDITCHANGE)
                Notify(NotifyEditChange, 0, 0, -1);
            return FALSE;
        default:
            return FALSE;
    }
}
