// Elements that carry a native child window and keep it in step with themselves: position,
// visibility, enabled state, keyboard focus and destruction. The window is made in the element's
// real-window parent (a translucent window's layer) when there is one, else in the host window; its
// coordinates are always those of the host's client area.
//
// A layout can only name window classes that the program hosts in skins ("Edit", "ComboBox",
// "msctls_hotkey32"); any other class is refused like a failed creation. A window that code hands
// to the element (SetRealWnd) is kept in step but never destroyed by it: its owner destroys it.
#pragma once

#include <string>

#include "UILibs/ui_base/core/bk_wnd.h"

class CBkRealCtrl : public CBkWnd {
public:
    static CBkWnd* NewByTag(const char* tag);
    ~CBkRealCtrl() override;

    LPCSTR GetClassName() const override { return "realctrl"; }
    // The element's attributes, then "ctrl" (window class), "style" and "styleEx" (hexadecimal
    // digits only, else 0), "want_return", "want_esc" and "want_tab"; E_FAIL for other names.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    BOOL OnDestroy() override;
    void OnShowWindow(BOOL bShown) override;
    void OnDisable(BOOL bDisabled) override;
    void OnEffectActive(BOOL bActive) override;
    // Places the element, moves the window there and takes the rectangle the window accepted.
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;
    // The element's creation steps, then the window of the "ctrl" class (none without one).
    BOOL CreateInContainer(HWND host) override;
    // Copies the window's pixels into dc at its place in the host.
    void DrawNativeOverlay(HDC* dc) override;
    BOOL IsFocused() override;
    HWND GetRealHwnd() override { return m_hWndReal; }

    // Keeps hwnd (another object's window; null: none) in step with the element instead of a window
    // of its own, which is destroyed first. Call UpdatePosition afterwards to place it.
    void SetRealWnd(HWND hwnd);
    // Whether layouts may name the window class (compared without regard to letter case).
    static BOOL IsHostableClass(const std::u16string& windowClass);

protected:
    // The parent native windows are made in: the real-window parent, else host.
    HWND NativeParent(HWND host) const;
    // Takes a window this element made and owns.
    void TakeOwnedWindow(HWND hwnd);
    // Destroys the element's own window (an adopted one is only forgotten).
    void ReleaseNativeWindow();
    // Destroys the window an element subclassed itself (impl: its window object); the window goes
    // straight to its system procedure, as the element may be being taken apart.
    template <class Impl>
    void DestroySubclassedWindow(Impl& impl) {
        if (!impl.m_hWnd || !::IsWindow(impl.m_hWnd))
            return;
        HWND hwnd = impl.UnsubclassWindow(TRUE);
        if (m_hWndReal == hwnd)
            m_hWndReal = nullptr;
        ::DestroyWindow(hwnd);
    }
    // The debugger line of a window that could not be made.
    void TraceCreateFailure(DWORD error) const;
    // The window's rectangle in the host's client coordinates.
    RECT NativeRectInHost() const;

    std::u16string m_strClass;
    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;
    HWND m_hWndReal = nullptr;
    BOOL m_bOwnsWindow = FALSE;
    int m_nWantReturn = 0;
    int m_nWantEsc = 0;
    int m_nWantTab = 0;
};
