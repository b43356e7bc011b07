// The "combobox" element: the system's combo box as a native child kept in step with the element,
// optionally editable ("editable"), reporting selection changes, edits and the Enter key.
#pragma once

#include "UILibs/ui_base/core/bk_real_ctrl.h"
#include "platform/atl/atlwin.h"

class CBkWndCombobox : public ATL::CWindowImpl<CBkWndCombobox, ATL::CWindow, ATL::CControlWinTraits>,
                       public CBkRealCtrl {
public:
    DECLARE_WND_SUPERCLASS(u"BKComboBox", u"ComboBox")

    enum : UINT {
        NotifySelChange = 0x10000701,  // data1 the selected index
        NotifyEditChange = 0x10000702,
        NotifyReturn = 0x10000703,  // Enter in the edit, with "want_return"
    };

    static CBkWnd* NewByTag(const char* tag);
    CBkWndCombobox() : m_edit(this, 1) {}
    ~CBkWndCombobox() override;
    LPCSTR GetClassName() const override { return "combobox"; }
    // The control attributes, then "editable"; E_FAIL for other names.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // Map 0: the combo box; map 1: the edit of an editable one.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    void OnFinalMessage(HWND) override {}
    // Makes the combo box (an earlier one is destroyed first).
    BOOL CreateInContainer(HWND host) override;
    HWND EditHwnd() const { return m_edit.m_hWnd; }
    // The combo box or its edit has the keyboard focus.
    BOOL IsFocused() override;

private:
    void DestroyComboWindow();
    // Focus messages of both windows: the element's focused flag and its root's focus item.
    void OnFocus(bool gained);

    int m_nEditable = 0;
    ATL::CContainedWindow m_edit;
};
