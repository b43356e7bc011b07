// Elements that take a key combination from the user.
//
// "hotkey" wraps the system's hot-key control and reports the combination when the control loses the
// focus. "hotkeyctrl" is a skinned edit that captures the next combination itself, refuses those the
// player keeps for itself or that make no shortcut, and shows the accepted one as text such as
// "Ctrl + Alt + X" (key names from the keyboard layout); a refused one shows "无".
#pragma once

#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/core/bk_real_ctrl.h"
#include "platform/atl/atlwin.h"

class CBkHotkey : public ATL::CWindowImpl<CBkHotkey, ATL::CWindow, ATL::CControlWinTraits>,
                  public CBkRealCtrl {
public:
    DECLARE_WND_SUPERCLASS(u"BKHotkey", u"msctls_hotkey32")

    // The control lost the focus: param1 its HKM_GETHOTKEY value (key in the low byte, HOTKEYF_*
    // flags in the high byte).
    enum : UINT { NotifyHotkey = 0x10000601 };

    static CBkWnd* NewByTag(const char* tag);
    ~CBkHotkey() override;
    LPCSTR GetClassName() const override { return "hotkey"; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    void OnFinalMessage(HWND) override {}
    // Makes the hot-key window (an earlier one is destroyed first).
    BOOL CreateInContainer(HWND host) override;

private:
    void DestroyHotkeyWindow();
};

class CBkHotKeyCtrl : public CBkEdit {
public:
    enum : WORD { ModShift = 1, ModCtrl = 2, ModAlt = 4 };

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "hotkeyctrl"; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    // The edit, limited to 50 characters.
    BOOL CreateInContainer(HWND host) override;

    WORD Key() const { return m_wKey; }
    WORD Modifiers() const { return m_wModifiers; }
    // Whether the player keeps the combination (modifiers as ModShift | ModCtrl | ModAlt).
    static bool IsRefused(WORD modifiers, WORD key);
    // "Ctrl + Shift + Alt + key" with the layout's key names; "无" for nothing.
    static std::u16string Format(WORD modifiers, WORD key);

private:
    // A key went down; F10 comes as a system key and is taken without the refusal test.
    void Capture(UINT vk, bool systemKey);
    void Show(const std::u16string& text);

    WORD m_wKey = 0;
    WORD m_wModifiers = 0;
};
