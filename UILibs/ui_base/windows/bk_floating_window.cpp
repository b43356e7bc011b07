/*
 * Makes a tree element that owns a native pop-up or child window, and shows and hides it without
 * activation. Loading the element creates the window through CreateInContainer and then lays the
 * children out over its client area. ShowWindow and HideWindow take the layer along with the
 * window and report through OnShow. _ProcessWindowMessage feeds mouse input to the tree, reacts to
 * loss of the keyboard focus as the derived class chose, and leaves what it does not handle to the
 * host code and child reflection.
 */
#include "UILibs/ui_base/windows/bk_floating_window.h"

#include "UILibs/ui_base/core/bk_taborder.h"

namespace {

constexpr DWORD kCreationStylesRemoved =
    WS_MINIMIZE | WS_MAXIMIZE | WS_BORDER | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
constexpr UINT kQuietFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;

}  // namespace

CBkFloatingWindow::~CBkFloatingWindow() {
    Destroy();
}

void CBkFloatingWindow::Destroy() {
    // The focus element is only forgotten: it stays in the tree, which goes with the window.
    m_dwFocusHandle = 0;
    m_pHoverChild = nullptr;
    // The tab order, when one was given, belongs to whoever gave it.
    m_pTabOrder = nullptr;
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
}

// ---- Creation and showing ----

HRESULT CBkFloatingWindow::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr >= 0)
        return hr;
    return SetWindowAttribute(name, value);
}

BOOL CBkFloatingWindow::Load(TiXmlElement* node) {
    if (!CBkDiv::Load(node))
        return FALSE;
    // Without a window the rectangle stays empty and the root is placed at zero size. A client
    // rectangle starts at 0,0, so its right and bottom are the width and height.
    RECT rc{};
    if (m_hWnd)
        ::GetClientRect(m_hWnd, &rc);
    BkPlaceElement(this, 0, 0, rc.right, rc.bottom);
    return TRUE;
}

BOOL CBkFloatingWindow::CreateInContainer(HWND parent) {
    if (!m_hWnd) {
        const DWORD style = (m_bChildWindow ? WS_CHILD : WS_POPUP) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
        RECT rc = m_rcWindow;
        m_rcWindow = RECT{};
        // A tool window that never takes the activation: a drop-down with no task-bar button, which a
        // window manager neither frames nor stacks.
        if (Create(parent, rc, m_strTitle.c_str(), style, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW))
            CreateToolTip();
    }
    if (!m_hWnd)
        return FALSE;
    SetContainer(m_hWnd);
    if (m_nLayerTrans)
        CreateLayer();
    return CBkWnd::CreateInContainer(m_hWnd);
}

void CBkFloatingWindow::ShowWindow(BOOL bShow) {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    const UINT show = bShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
    SetWindowPos(nullptr, 0, 0, 0, 0, show | kQuietFlags);
    ShowLayer(bShow);
    if (m_pTabOrder && m_nTabDefault > 0)
        m_pTabOrder->SetCurrentByOrder(m_nTabDefault, TRUE);
    CBkWnd::InvalidateRect();
    OnShow(bShow);
}

void CBkFloatingWindow::HideWindow() {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | kQuietFlags);
    ShowLayer(FALSE);
    CBkWnd::InvalidateRect();
    OnShow(FALSE);
}

void CBkFloatingWindow::KillFocus() {
    if (CBkWnd* focus = GetFocusElement())
        focus->KillFocus();
}

// ---- Message map ----

BOOL CBkFloatingWindow::_ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                              LRESULT& lResult, DWORD dwMsgMapID) {
    if (dwMsgMapID != 0)
        return FALSE;
    lResult = 0;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    RelayToolTip(hWnd, uMsg, wParam, lParam);
    switch (uMsg) {
        case WM_CREATE:
            ModifyStyle(kCreationStylesRemoved, 0, kQuietFlags);
            return TRUE;
        case WM_DESTROY:
            DestroyHostParts();
            // This class does not add itself as a filter; the removal serves a derived class that
            // did, and finds nothing otherwise.
            if (WTL::CMessageLoop* loop = BkGetDialogContext().loop)
                loop->RemoveMessageFilter(this);
            return TRUE;
        case WM_KILLFOCUS:
            // HideWindow runs OnShow, which may destroy the window, hence the IsWindow test below.
            // WM_CLOSE is posted so that it arrives only after this message has been handled.
            if (m_bHideOnKillFocus)
                HideWindow();
            if (m_bCloseOnKillFocus && ::IsWindow(hWnd))
                ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
            return TRUE;
        case WM_LBUTTONDOWN:
            // The capture is taken before the tree sees the press and given back before it sees
            // the release, so a handler that hides or destroys the window on release runs after
            // the press capture has ended.
            CaptureForPress(TRUE);
            CBkDiv::OnLButtonDown(flags, x, y);
            return TRUE;
        case WM_LBUTTONUP:
            ReleasePressCapture();
            CBkDiv::OnLButtonUp(flags, x, y, TRUE);
            return TRUE;
        case WM_RBUTTONDOWN:
            CBkDiv::OnRButtonDown(flags, x, y);
            return TRUE;
        case WM_MOUSEMOVE:
            TrackMouseMove(hWnd, flags, x, y);
            return TRUE;
        case WM_NCCALCSIZE:
            CalcFramelessClient(hWnd, wParam, lParam, FALSE);
            return TRUE;
        case WM_NCHITTEST:
            // There are no border zones: the whole window counts as client area, so the system
            // does not move or size it by mouse.
            lResult = HTCLIENT;
            return TRUE;
        case WM_SHOWWINDOW:
            ShowLayer(static_cast<BOOL>(wParam));
            // Only a show or hide of its own, not one that follows a parent being minimised.
            if (lParam == 0)
                OnShow(static_cast<BOOL>(wParam));
            return FALSE;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command, so they are masked off. TRUE
            // swallows close and minimise; other commands get the default handling.
            return (wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_MINIMIZE;
        default:
            break;
    }
    if (ProcessHostMessage(hWnd, uMsg, wParam, lParam, lResult))
        return TRUE;
    return BkReflectToChild(*this, uMsg, wParam, lParam, lResult);
}
