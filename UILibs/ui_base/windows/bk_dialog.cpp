/*
 * Turns an XML layout into a native window whose root element is the dialog itself, then feeds
 * window messages into that element tree. Create clears any earlier window, prepares the drop
 * target and tab order, and loads the layout; loading makes the window through CreateInContainer,
 * after which the tree is sized. Show and HideWindow keep the layer window in step, and DoModal
 * pumps messages until EndModal or destruction. Input, sizing and hit tests arrive in
 * _ProcessWindowMessage, which leaves the rest to the shared host code and child reflection.
 * Destroy undoes the setup in a fixed order and can be repeated.
 */
#include "UILibs/ui_base/windows/bk_dialog.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>

#include "UILibs/ui_base/layout/bk_file.h"
#include "UILibs/ui_base/bkres/bk_theme.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/kernel/thread.h"

namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x820A0000
constexpr UINT kHideFlags = SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
// Stand in for the key flags when a drag ends, by a drop or by leaving; both lie above the MK_ key
// bits, so an element can tell such a release from a real button-up.
constexpr UINT kDropReleaseFlag = 0x1000, kLeaveReleaseFlag = 0x2000;

POINT ScreenToClientPoint(HWND hwnd, int x, int y) {
    POINT pt{x, y};
    ScreenToClient(hwnd, &pt);
    return pt;
}

}  // namespace

CBkDialog::~CBkDialog() {
    Destroy();
}

// ---- Creation ----

HWND CBkDialog::Create(LPCWSTR layoutName, HWND parent) {
    // Also resets the start position to -1, so values set before Create are lost and the layout
    // has to supply them.
    Destroy();
    BkDialogContext& context = BkGetDialogContext();
    if (!m_pDropTarget && context.makeDropTarget) {
        m_pDropTargetOwned = context.makeDropTarget(this);
        SetDropTarget(m_pDropTargetOwned);
    }
    SetContainer(parent);
    if (!m_pTabOrder) {
        m_pTaborderOwned = std::make_unique<CBkTaborder>(this, RGB(0, 0, 255));
        SetTaborder(m_pTaborderOwned.get());
    }
    if (!LoadLayout(layoutName))
        return m_hWnd;
    // The window may refuse to be made (its WM_CREATE answers -1): then there is no dialog.
    if (!m_hWnd || !m_pTabOrder)
        return nullptr;
    m_pTabOrder->SetFocusColor(m_crFocus);
    // The flag keeps the dialog from being registered twice; WM_DESTROY removes the filter and
    // clears the flag for the next Create.
    if (context.loop && !m_bFilterAdded)
        m_bFilterAdded = context.loop->AddMessageFilter(this);
    WINDOWPOS wp{};
    wp.cx = m_rcWindow.right - m_rcWindow.left;
    wp.cy = m_rcWindow.bottom - m_rcWindow.top;
    wp.flags = SWP_SHOWWINDOW;
    OnWindowPosChanged(&wp);
    if (GetUxThemeApi().SetWindowTheme)
        GetUxThemeApi().SetWindowTheme(m_hWnd, u"", u"");
    OnCreated();
    return m_hWnd;
}

BOOL CBkDialog::LoadLayout(LPCWSTR layoutName) {
    std::string text;
    if (!layoutName || !BkResManager::LoadResourceXml(layoutName, text))
        return FALSE;
    TiXmlDocument doc;
    if (!BkParseLayoutXml(text, doc) || !doc.RootElement())
        return FALSE;
    return Load(doc.RootElement());
}

HWND CBkDialog::CreateAndShow(LPCWSTR layoutName, HWND parent) {
    if (!Create(layoutName, parent))
        return nullptr;
    // Both coordinates must be above 0: start_x 100 with start_y 0 centres the window, as does the
    // default of -1.
    if (m_nStartX > 0 && m_nStartY > 0)
        ::SetWindowPos(m_hWnd, nullptr, m_nStartX, m_nStartY, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else
        CenterWindow();
    ShowWindow(TRUE);
    ::SetForegroundWindow(m_hWnd);
    ::BringWindowToTop(m_hWnd);
    ::SetActiveWindow(m_hWnd);
    if (m_pTabOrder && m_nTabDefault > 0)
        m_pTabOrder->SetCurrentByOrder(m_nTabDefault, TRUE);
    return m_hWnd;
}

void CBkDialog::OnCreated() {
    if (m_pDropTarget)
        m_pDropTarget->RegisterWindow(m_hWnd);
}

HWND CBkDialog::CreateBkWindow(HWND parent) {
    if (m_hWnd)
        return m_hWnd;
    const DWORD style = kDialogStyle | (m_nResizable ? WS_THICKFRAME : 0);
    const DWORD exStyle = m_nAppWin ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
    // The layout's rectangle moves into rc and the member is emptied before the window is made, so
    // handlers that run during creation see an empty rectangle and not the requested one.
    RECT rc = m_rcWindow;
    m_rcWindow = RECT{};
    if (CWindowImpl::Create(parent, rc, m_strTitle.c_str(), style, exStyle))
        CreateToolTip();
    return m_hWnd;
}

BOOL CBkDialog::CreateInContainer(HWND parent) {
    if (!CreateBkWindow(parent))
        return FALSE;
    SetContainer(m_hWnd);
    if (IsLayered()) {
        const LONG_PTR ex = ::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
        if (!(ex & WS_EX_LAYERED))
            ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    }
    SetRealWndParent(nullptr);
    // CreateLayer runs inside the condition and before the m_nAppWin test; swapping the two would
    // leave app windows without a layer.
    if (m_nLayerTrans && CreateLayer() && !m_nAppWin) {
        // The layer is part of this window: no task-bar button of its own.
        const LONG_PTR ex = ::GetWindowLongPtrW(GetLayerWnd(), GWL_EXSTYLE);
        ::SetWindowLongPtrW(GetLayerWnd(), GWL_EXSTYLE, (ex | WS_EX_TOOLWINDOW) & ~WS_EX_APPWINDOW);
    }
    return CBkWnd::CreateInContainer(m_hWnd);
}

void CBkDialog::Destroy() {
    // The focus element is only forgotten: it stays in the tree, which goes with the window.
    m_dwFocusHandle = 0;
    if (CBkWnd* capture = GetCaptureElement())
        ReleaseCaptureOf(capture);
    m_dwCaptureHandle = 0;
    m_pHoverChild = nullptr;
    // The tree is destroyed with the window, before the tab order its elements leave goes.
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    // Only the dialog's own tab order is dropped; one given from outside stays set for the next
    // window. The pointer is cleared before the reset so that it does not dangle.
    if (m_pTabOrder == m_pTaborderOwned.get())
        m_pTabOrder = nullptr;
    m_pTaborderOwned.reset();
    m_nStartX = m_nStartY = -1;
    if (m_pDropTargetOwned) {
        if (m_pDropTarget == m_pDropTargetOwned)
            SetDropTarget(nullptr);
        delete m_pDropTargetOwned;
        m_pDropTargetOwned = nullptr;
    }
}

// ---- Showing ----

void CBkDialog::ShowWindow(BOOL bShow) {
    Show(bShow ? SW_SHOW : SW_HIDE);
}

void CBkDialog::ShowWithoutActivation() {
    Show(SW_SHOWNA);
}

void CBkDialog::Show(int command) {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    const BOOL bShow = command != SW_HIDE;
    ::ShowWindow(m_hWnd, command);
    ::SetWindowPos(
        m_hWnd, nullptr, 0, 0, 0, 0,
        (bShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowLayer(bShow);
    // The default element takes the focus only where the window takes the activation.
    if (m_pTabOrder && m_nTabDefault > 0)
        m_pTabOrder->SetCurrentByOrder(m_nTabDefault, command != SW_SHOWNA);
    CBkWnd::InvalidateRect();
}

void CBkDialog::HideWindow() {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, kHideFlags);
    ShowLayer(FALSE);
    CBkWnd::InvalidateRect();
}

// ---- Modal run ----

INT_PTR CBkDialog::DoModal() {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return 0;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    // An owner that is already disabled, say by an outer modal run, is left alone here and so is
    // not enabled when this run ends.
    const BOOL disableOwner = owner && ::IsWindowEnabled(owner);
    if (disableOwner)
        ::EnableWindow(owner, FALSE);
    m_bModal = TRUE;
    // Reset before the window is shown: OnShow may already call EndModal, and its flag and result
    // must survive until the loop tests them. The -1 remains when the run ends without EndModal.
    m_bEndModal = FALSE;
    m_nModalResult = -1;
    if (!::IsWindowVisible(m_hWnd))
        ShowWindow(TRUE);
    WTL::CMessageLoop* loop = BkGetDialogContext().loop;
    MSG msg;
    // Ending the run neither hides nor destroys the window. Members are used again after the loop,
    // so a handler must not delete the dialog object while it runs.
    while (!m_bEndModal && m_hWnd && ::IsWindow(m_hWnd)) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            continue;
        if (!got) {
            // The thread is quitting: leave the quit message for the outer loop.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        const BOOL filtered = loop ? loop->PreTranslateMessage(&msg) : PreTranslateMessage(&msg);
        if (!filtered) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    if (disableOwner && ::IsWindow(owner))
        ::EnableWindow(owner, TRUE);
    m_bModal = FALSE;
    return m_nModalResult;
}

void CBkDialog::EndModal(INT_PTR result) {
    m_nModalResult = result;
    // GetMessageW may be blocking, so a thread message follows to make DoModal test the flag. It
    // goes to the calling thread, hence EndModal has to be called on the thread that runs the
    // loop.
    m_bEndModal = TRUE;
    ::PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

// ---- Element part ----

HRESULT CBkDialog::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr >= 0)
        return hr;
    if (SetWindowAttribute(name, value) >= 0)
        return 1;
    // Text that is not a number gives 0. The values of appwin and resizable become window styles
    // only in CreateBkWindow, so a later change leaves the styles as they are, though resizable
    // still switches the border hit test.
    const int number = StrToIntA(value.c_str());
    if (name == "appwin")
        m_nAppWin = number;
    else if (name == "resizable")
        m_nResizable = number;
    else if (name == "min_width")
        m_nMinWidth = number;
    else if (name == "min_height")
        m_nMinHeight = number;
    else if (name == "start_x")
        m_nStartX = number;
    else if (name == "start_y")
        m_nStartY = number;
    else
        return E_FAIL;
    return 1;
}

void CBkDialog::KillFocus() {
    if (CBkWnd* focus = GetFocusElement())
        focus->KillFocus();
    m_dwFocusHandle = 0;
}

// ---- Input ----

LRESULT CBkDialog::OnDialogLButtonDown(UINT flags, int x, int y) {
    CBkWnd* focus = GetFocusElement();
    if (focus && !focus->HitTest(x, y))
        KillFocus();
    CBkDiv::OnLButtonDown(flags, x, y);
    CaptureForPress(FALSE);
    if (m_pDropTarget)
        m_pDropTarget->ArmDrag(x, y);
    return 0;
}

LRESULT CBkDialog::OnDialogLButtonUp(UINT flags, int x, int y) {
    if (m_pDropTarget)
        m_pDropTarget->CancelPendingDrag();
    CBkDiv::OnLButtonUp(flags, x, y, TRUE);
    ReleasePressCapture();
    return 0;
}

// ---- Drops (screen points) ----

HRESULT CBkDialog::OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) {
    const POINT pt = ScreenToClientPoint(m_hWnd, x, y);
    CBkDiv::OnDragEnter(data, pt.x, pt.y, effect);
    return S_OK;
}

HRESULT CBkDialog::OnDragOver(int x, int y, DWORD* effect) {
    const POINT pt = ScreenToClientPoint(m_hWnd, x, y);
    // While a drag runs, its own loop takes the mouse and the window gets no WM_MOUSEMOVE; this
    // feeds the tree one with the left button held.
    CBkDiv::OnMouseMove(MK_LBUTTON, pt.x, pt.y);
    CBkDiv::OnDragOver(pt.x, pt.y, effect);
    return S_OK;
}

HRESULT CBkDialog::OnDrop(IDataObject* data, int x, int y, DWORD* effect) {
    const POINT pt = ScreenToClientPoint(m_hWnd, x, y);
    CBkDiv::OnDrop(data, pt.x, pt.y, effect);
    if (m_pDropTarget)
        CBkDiv::OnLButtonUp(kDropReleaseFlag, pt.x, pt.y, FALSE);
    return S_OK;
}

HRESULT CBkDialog::OnDragLeave() {
    if (m_pDropTarget) {
        POINT pt{};
        m_pDropTarget->GetLastDragPoint(&pt);
        CBkDiv::OnLButtonUp(kLeaveReleaseFlag, pt.x, pt.y, FALSE);
    }
    CBkDiv::OnMouseLeave();
    return S_OK;
}

// ---- Painting and geometry ----

int CBkDialog::HitTestBorder(int x, int y) {
    if (!m_nResizable || ::IsZoomed(m_hWnd))
        return HTCLIENT;
    // Edges are 3 pixels deep and corners 9 square, and the two overlap; edges come first in the
    // list and win. In a 300 by 100 window at the origin, (1,5) lies in both the left edge and the
    // top-left corner and gives HTLEFT, while (1,1) and (5,5) lie only in the corner and give
    // HTTOPLEFT.
    const RECT& r = m_rcWindow;
    struct Zone {
        RECT rc;
        int code;
    } zones[] = {{{r.left, r.top + 3, r.left + 3, r.bottom - 3}, HTLEFT},
                 {{r.right - 3, r.top + 3, r.right, r.bottom - 3}, HTRIGHT},
                 {{r.left + 3, r.top, r.right - 3, r.top + 3}, HTTOP},
                 {{r.left + 3, r.bottom - 3, r.right - 3, r.bottom}, HTBOTTOM},
                 {{r.left, r.top, r.left + 9, r.top + 9}, HTTOPLEFT},
                 {{r.right - 9, r.top, r.right, r.top + 9}, HTTOPRIGHT},
                 {{r.left, r.bottom - 9, r.left + 9, r.bottom}, HTBOTTOMLEFT},
                 {{r.right - 9, r.bottom - 9, r.right, r.bottom}, HTBOTTOMRIGHT}};
    const POINT pt{x, y};
    for (const Zone& z : zones)
        if (PtInRect(&z.rc, pt))
            return z.code;
    return HTCLIENT;
}

// ---- Message map ----

BOOL CBkDialog::_ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) {
    if (dwMsgMapID != 0)
        return FALSE;
    lResult = 0;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    RelayToolTip(hWnd, uMsg, wParam, lParam);
    // TRUE ends the handling with lResult as the answer; FALSE passes the message on to the
    // default window procedure. A case that returns skips the host code and the reflection after
    // the switch.
    switch (uMsg) {
        // Taking the message keeps DefWindowProc from destroying the window. Nothing closes here
        // and a modal run goes on; the WM_NULL only wakes the message loop.
        case WM_CLOSE:
            ::PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
            return TRUE;
        case WM_DESTROY:
            DestroyHostParts();
            if (m_bFilterAdded && BkGetDialogContext().loop)
                BkGetDialogContext().loop->RemoveMessageFilter(this);
            m_bFilterAdded = FALSE;
            return TRUE;
        case WM_GETMINMAXINFO: {
            HMONITOR monitor = MonitorFromWindow(hWnd, MONITOR_DEFAULTTONULL);
            MONITORINFO mi{sizeof mi};
            if (monitor && GetMonitorInfoW(monitor, &mi)) {
                auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
                const RECT& m = mi.rcMonitor;
                const RECT& w = mi.rcWork;
                // The position counts from the monitor's corner, not the desktop's. With a 1920 by
                // 1080 monitor at the origin and a work area 1040 high, the window goes to (-3,-3)
                // with size 1926 by 1046, so its 3-pixel edges fall outside the work area.
                info->ptMaxPosition = POINT{std::abs(w.left - m.left) - 3, std::abs(w.top - m.top) - 3};
                info->ptMaxSize = POINT{std::abs(w.right - w.left) + 6, std::abs(w.bottom - w.top) + 6};
                info->ptMaxTrackSize = info->ptMaxSize;
            }
            return TRUE;
        }
        case WM_LBUTTONDOWN:
            OnDialogLButtonDown(flags, x, y);
            return FALSE;
        case WM_LBUTTONUP:
            OnDialogLButtonUp(flags, x, y);
            return FALSE;
        case WM_RBUTTONDOWN: {
            CBkWnd* focus = GetFocusElement();
            if (focus && !focus->HitTest(x, y))
                KillFocus();
            CBkDiv::OnRButtonDown(flags, x, y);
            return TRUE;
        }
        case WM_MOUSEMOVE:
            TrackMouseMove(hWnd, flags, x, y);
            return FALSE;
        case WM_NCCALCSIZE:
            CalcFramelessClient(hWnd, wParam, lParam, TRUE);
            return TRUE;
        case WM_NCHITTEST: {
            const POINT pt = ScreenToClientPoint(hWnd, x, y);
            lResult = HitTestBorder(pt.x, pt.y);
            return TRUE;
        }
        // Taken for a fixed-size window too, so that the default handling cannot maximise it. The
        // command is posted and runs after this message is done.
        case WM_NCLBUTTONDBLCLK:
            if (m_nResizable && wParam == HTCAPTION)
                ::PostMessageW(hWnd, WM_SYSCOMMAND, ::IsZoomed(hWnd) ? 0xF122 : 0xF032, 0);
            return TRUE;
        case WM_SHOWWINDOW:
            ShowLayer(static_cast<BOOL>(wParam));
            OnShow(static_cast<BOOL>(wParam));
            return FALSE;
        // The dragged edge gives way and the opposite one stays. With min_width 200, dragging the
        // left edge to 150 with right at 300 makes a width of 150, so left goes back to 100;
        // dragging the right edge would move right instead.
        case WM_SIZING: {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            if (rc->right - rc->left < m_nMinWidth) {
                if (wParam == WMSZ_LEFT || wParam == WMSZ_TOPLEFT || wParam == WMSZ_BOTTOMLEFT)
                    rc->left = rc->right - m_nMinWidth;
                else
                    rc->right = rc->left + m_nMinWidth;
            }
            if (rc->bottom - rc->top < m_nMinHeight) {
                if (wParam == WMSZ_TOP || wParam == WMSZ_TOPLEFT || wParam == WMSZ_TOPRIGHT)
                    rc->top = rc->bottom - m_nMinHeight;
                else
                    rc->bottom = rc->top + m_nMinHeight;
            }
            return TRUE;
        }
        default:
            break;
    }
    if (ProcessHostMessage(hWnd, uMsg, wParam, lParam, lResult))
        return TRUE;
    return BkReflectToChild(*this, uMsg, wParam, lParam, lResult);
}
