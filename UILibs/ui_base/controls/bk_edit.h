// The skinned edit: a native edit control (window class "BKEdit", a superclass of "Edit") hosted as
// an element, painted in the colours of an edit skin. It turns the control's keys, focus changes and
// text changes into element notifications, and shows a default text (a placeholder) while it is
// empty and unfocused.
//
// The placeholder is never input: while it shows, GetEditText gives an empty text and text changes
// are not notified. A password edit shows masked text and gives nothing to the clipboard.
//
// Notifications: 0x10000301 Enter (single-line, without "wantreturn"), 0x10000302 Esc, 0x10000303 the
// text changed from the stored text, 7 focus taken, 8 focus lost (data1 the window taking it), 0x101
// a key released.
#pragma once

#include "UILibs/ui_base/core/bk_real_ctrl.h"
#include "platform/atl/atlwin.h"

class CBkSkinEdit;

class CBkEdit : public ATL::CWindowImpl<CBkEdit, ATL::CWindow, ATL::CControlWinTraits>, public CBkRealCtrl {
public:
    DECLARE_WND_SUPERCLASS(u"BKEdit", u"Edit")

    enum : UINT {
        NotifyEnter = 0x10000301,
        NotifyEscape = 0x10000302,
        NotifyChanged = 0x10000303,
        NotifySetFocus = 7,
        NotifyKillFocus = 8,
        NotifyKeyUp = 0x101,
    };

    static CBkWnd* NewByTag(const char* tag);
    ~CBkEdit() override;

    // ---- Window part ----
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    void OnFinalMessage(HWND) override {}
    // The text typed: the window's text, kept as the stored text; empty while the placeholder shows.
    virtual LPCWSTR GetEditText();
    // 0x8D for Tab, Enter or Esc when the matching "want_" attribute claims the key, else 0.
    LRESULT OnGetDlgCode(WPARAM key);
    void OnKillFocus(HWND newFocus);
    BOOL IsPlaceholderShown() const { return m_bPlaceholder; }

    // ---- Element part ----
    LPCSTR GetClassName() const override { return "edit"; }
    // As every element, then the node's text becomes the stored and shown text, then the default
    // text shows when there is one.
    BOOL Load(TiXmlElement* node) override;
    // The control attributes, then "readonly", "number", "multiline", "wantreturn", "vscroll",
    // "password", "wrap", "right", "maxlength", "shadow", "default_text"; E_FAIL for other names.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    // Makes the edit window (an earlier one is destroyed first).
    BOOL CreateInContainer(HWND host) override;
    // A null text is an empty text; no change is notified.
    void SetText(LPCWSTR text) override;
    LPCWSTR GetText() override { return nullptr; }
    void KillFocus() override;

private:
    DWORD EditStyle() const;
    const CBkSkinEdit& Skin() const;
    // The state of the colours: read-only, disabled, hovered (the cursor over it) or normal.
    DWORD ColorState() const;
    LRESULT OnCtlColor(HDC dc);
    void PaintFrame();
    void OnNcCalcSize(WPARAM wParam, LPARAM lParam);
    void ShowPlaceholder();
    std::u16string WindowText() const;
    void DestroyEditWindow();

    int m_nReadOnly = 0;
    int m_nNumber = 0;
    int m_nMultiLine = 0;
    int m_nKeepReturn = 0;
    int m_nVScroll = 0;
    int m_nPassword = 0;
    int m_nWrap = 0;
    BOOL m_bMouseMovePassThrough = TRUE;
    int m_nRight = 0;
    int m_nMaxLength = 0;
    int m_nShadow = 0;
    BOOL m_bPlaceholder = FALSE;
    BOOL m_bHovered = FALSE;
    HBRUSH m_hBackground = nullptr;
    std::u16string m_strText;
    std::u16string m_strDefaultText;
};
