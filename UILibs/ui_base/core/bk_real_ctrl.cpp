/*
 * Puts a native child window behind a skin element and passes the element's changes on to it.
 * SetAttribute collects the class name and styles, CreateInContainer turns them into a window, and
 * the position, show, disable and effect callbacks then act on that window. The shared state is
 * the handle plus a flag telling whether the element made the window or merely follows one handed
 * to it. Replacing, recreating and destroying go through ReleaseNativeWindow, which clears both
 * and destroys only an owned window.
 */
#include "UILibs/ui_base/core/bk_real_ctrl.h"

#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "platform/base/format.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/kernel/error.h"
#include "platform/kernel/profile.h"

namespace {

// Window classes a layout may name: the native controls skins host. Program code adopts any other
// window it needs through SetRealWnd.
constexpr const char16_t* kHostableClasses[] = {u"edit", u"combobox", u"msctls_hotkey32"};

// Hexadecimal digits without prefix; anything else (an "0x" prefix included) makes the value 0.
DWORD ParseStyle(const std::string& value) {
    DWORD v = 0;
    for (char c : value) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        // Each digit moves the earlier ones up four bits: "1A" gives 1, then (1 << 4) | 10 = 26.
        // Beyond eight digits the leading ones are shifted out of the 32 bits.
        v = (v << 4) | static_cast<DWORD>(digit);
    }
    return v;
}

}  // namespace

CBkWnd* CBkRealCtrl::NewByTag(const char* tag) {
    return BkNewIfTag<CBkRealCtrl>(tag, "realctrl");
}

CBkRealCtrl::~CBkRealCtrl() {
    // Covers an element deleted without OnDestroy; after a normal OnDestroy there is no window
    // left to destroy.
    ReleaseNativeWindow();
}

BOOL CBkRealCtrl::IsHostableClass(const std::u16string& windowClass) {
    std::u16string lower = windowClass;
    // The table is in lower case, so the copy is folded first. Only A to Z change, which keeps the
    // result independent of the locale: "ComboBox" matches, "Static" does not.
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    for (const char16_t* allowed : kHostableClasses)
        if (lower == allowed)
            return TRUE;
    return FALSE;
}

HRESULT CBkRealCtrl::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    // The base gets every name first, so its own attributes win; the names below are tried only
    // after it has failed.
    const HRESULT hr = CBkWnd::SetAttribute(name, value, bLoading);
    if (hr >= 0)
        return hr;
    if (name == "ctrl")
        m_strClass = vireola::Utf8ToUtf16(value);
    else if (name == "style")
        m_dwStyle = ParseStyle(value);
    else if (name == "styleEx")
        m_dwExStyle = ParseStyle(value);
    else if (name == "want_return")
        m_nWantReturn = StrToIntA(value.c_str());
    else if (name == "want_esc")
        m_nWantEsc = StrToIntA(value.c_str());
    else if (name == "want_tab")
        m_nWantTab = StrToIntA(value.c_str());
    else
        return E_FAIL;
    return 1;
}

// ---- The native window ----

HWND CBkRealCtrl::NativeParent(HWND host) const {
    return m_hWndRealParent ? m_hWndRealParent : host;
}

void CBkRealCtrl::TakeOwnedWindow(HWND hwnd) {
    m_hWndReal = hwnd;
    m_bOwnsWindow = hwnd != nullptr;
}

void CBkRealCtrl::SetRealWnd(HWND hwnd) {
    // Handing over the current window again must change nothing: going on would destroy an owned
    // window and then store its dead handle.
    if (hwnd == m_hWndReal)
        return;
    ReleaseNativeWindow();
    m_hWndReal = hwnd;
    m_bOwnsWindow = FALSE;
}

void CBkRealCtrl::ReleaseNativeWindow() {
    HWND hwnd = m_hWndReal;
    const BOOL owned = m_bOwnsWindow;
    // Both fields are cleared before DestroyWindow, which sends messages while it runs; code
    // reached from them already finds no window here and cannot destroy it twice.
    m_hWndReal = nullptr;
    m_bOwnsWindow = FALSE;
    if (owned && hwnd && ::IsWindow(hwnd))
        ::DestroyWindow(hwnd);
}

void CBkRealCtrl::TraceCreateFailure(DWORD error) const {
    LPWSTR text = nullptr;
    // With ALLOCATE_BUFFER the system writes the address of its own buffer into text, hence the
    // cast and the LocalFree below. If no message is found, text stays null and the line ends with
    // an empty description.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const std::u16string line =
        vireola::FormatW(u"create %s(%d) failed with error %d: %s", m_strClass.c_str(), m_nCmdID,
                         static_cast<int>(error), text ? text : u"");
    LocalFree(text);
    OutputDebugStringW(line.c_str());
}

BOOL CBkRealCtrl::CreateInContainer(HWND host) {
    const HWND parent = NativeParent(host);
    // This result is returned on all paths, so a refused or failed window leaves the element in
    // place without one.
    const BOOL created = CBkWnd::CreateInContainer(host);
    if (m_strClass.empty())
        return created;
    ReleaseNativeWindow();
    if (!IsHostableClass(m_strClass)) {
        TraceCreateFailure(ERROR_ACCESS_DENIED);
        return created;
    }
    // WS_CHILD is needed because the menu argument below carries the command id, which Windows
    // reads that way only for child windows. A layout can add styles but not remove these two.
    m_dwStyle |= WS_CHILD | WS_VISIBLE;
    const RECT& rc = m_rcWindow;
    HWND hwnd = CreateWindowExW(m_dwExStyle, m_strClass.c_str(), u"", m_dwStyle, rc.left, rc.top,
                                rc.right - rc.left, rc.bottom - rc.top, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(m_nCmdID)), nullptr, nullptr);
    if (!hwnd) {
        TraceCreateFailure(GetLastError());
        return created;
    }
    TakeOwnedWindow(hwnd);
    // Without a font message a new control would draw its text in the system font.
    HFONT font = m_style.m_ftText ? m_style.m_ftText : BkFontPool::GetDefaultFont();
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return created;
}

// ---- Keeping the window in step ----

RECT CBkRealCtrl::NativeRectInHost() const {
    // Two points are mapped from the screen, the rectangle's corners. With the host's client
    // origin at (100, 50), a window at (110, 70)-(210, 90) becomes (10, 20)-(110, 40).
    RECT rc{};
    ::GetWindowRect(m_hWndReal, &rc);
    ::MapWindowPoints(nullptr, m_hWndContainer, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

LRESULT CBkRealCtrl::OnWindowPosChanged(const WINDOWPOS* wp) {
    // The base works out m_rcWindow first; the window is then moved to that result, not to the raw
    // values in wp.
    const LRESULT result = CBkWnd::OnWindowPosChanged(wp);
    if (m_hWndReal && ::IsWindow(m_hWndReal)) {
        const RECT& rc = m_rcWindow;
        ::MoveWindow(m_hWndReal, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
        // The control may have refused the size.
        m_rcWindow = NativeRectInHost();
    }
    return result;
}

void CBkRealCtrl::OnShowWindow(BOOL bShown) {
    CBkWnd::OnShowWindow(bShown);
    // IsVisibleEx(FALSE) reads the element's own flag alone, so a control hidden by itself stays
    // hidden when its parent is shown again.
    if (m_hWndReal && ::IsWindow(m_hWndReal))
        ::ShowWindow(m_hWndReal, bShown && IsVisibleEx(FALSE) ? SW_SHOW : SW_HIDE);
}

void CBkRealCtrl::OnDisable(BOOL bDisabled) {
    if (!m_hWndReal || !::IsWindow(m_hWndReal))
        return;
    ::EnableWindow(m_hWndReal, !bDisabled);
    ::RedrawWindow(m_hWndReal, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CBkRealCtrl::OnEffectActive(BOOL bActive) {
    if (!m_hWndReal || !::IsWindow(m_hWndReal))
        return;
    // The running state is cleared when effects begin and when they end; CBkWnd::Paint sets it
    // again after rendering if it finds none running.
    if (m_pEffectRenderer->HasEffects())
        m_pEffectRenderer->SetAllRunning(FALSE);
    // An animation of the tree must not be covered by the control.
    ::ShowWindow(m_hWndReal, bActive ? SW_HIDE : SW_SHOW);
}

void CBkRealCtrl::DrawNativeOverlay(HDC* dc) {
    if (!dc || !*dc || !m_hWndReal || !::IsWindow(m_hWndReal))
        return;
    const RECT rc = NativeRectInHost();
    HDC source = ::GetDC(m_hWndReal);
    BitBlt(*dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, source, 0, 0, SRCCOPY);
    ::ReleaseDC(m_hWndReal, source);
}

BOOL CBkRealCtrl::IsFocused() {
    // The null test matters: GetFocus returns null when no window of the thread has the focus, and
    // that must not match an element without a window.
    return m_hWndReal && ::GetFocus() == m_hWndReal;
}

BOOL CBkRealCtrl::OnDestroy() {
    // The base leaves the tab order, mouse capture and tool tip while the native window still
    // exists.
    CBkWnd::OnDestroy();
    if (m_hWndReal && ::IsWindow(m_hWndReal)) {
        ReleaseNativeWindow();
        UpdatePosition();
    }
    return TRUE;
}
