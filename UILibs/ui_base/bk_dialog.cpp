#include "UILibs/ui_base/bk_dialog.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>

#include "UILibs/ui_base/bk_file.h"
#include "UILibs/ui_base/bk_theme.h"
#include "UILibs/ui_base/bk_tooltip_msgs.h"
#include "UILibs/ui_base/bk_wnd_registry.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/kernel/thread.h"

namespace {

constexpr DWORD kDialogStyle = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;  // 0x820A0000
constexpr UINT kHideFlags = SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
constexpr UINT kDropReleaseFlag = 0x1000, kLeaveReleaseFlag = 0x2000;
constexpr DWORD kPaintPace = 100;

// A zero-filled 32-bit bottom-up bitmap of the size, for layered windows.
HBITMAP CreateLayerBitmap(HDC dc, int w, int h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

POINT ScreenToClientPoint(HWND hwnd, int x, int y) {
    POINT pt{x, y};
    ScreenToClient(hwnd, &pt);
    return pt;
}

}  // namespace

BkDialogContext& BkGetDialogContext() {
    static BkDialogContext context;
    return context;
}

CBkDialog::CBkDialog() {
    m_hDirtyRgn = CreateRectRgn(0, 0, 0, 0);
}

CBkDialog::~CBkDialog() {
    Destroy();
    FreeImage();
    DeleteObject(m_hDirtyRgn);
}

void CBkDialog::FreeImage() {
    if (m_hImageDC && m_hImageOld)
        SelectObject(m_hImageDC, m_hImageOld);
    if (m_hImageBitmap)
        DeleteObject(m_hImageBitmap);
    if (m_hImageDC)
        DeleteDC(m_hImageDC);
    m_hImageDC = nullptr;
    m_hImageBitmap = nullptr;
    m_hImageOld = nullptr;
    m_rcImage = RECT{};
}

CBkWnd* CBkDialog::GetFocusElement() const {
    return BkWndRegistry::GetWindow(m_dwFocusHandle);
}

CBkWnd* CBkDialog::GetCaptureElement() const {
    return BkWndRegistry::GetWindow(m_dwCaptureHandle);
}

// ---- Creation ----

HWND CBkDialog::Create(LPCWSTR layoutName, HWND parent) {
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
    m_pTabOrder->SetFocusColor(m_crFocus);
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
    RECT rc = m_rcWindow;
    m_rcWindow = RECT{};
    CWindowImpl::Create(parent, rc, m_strTitle.c_str(), style, exStyle);
    if (!m_hWnd)
        return nullptr;
    m_hToolTipWnd = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0,
                                    0, 0, 0, m_hWnd, nullptr, nullptr, nullptr);
    if (m_hToolTipWnd) {
        ::SendMessageW(m_hToolTipWnd, TTM_SETMAXTIPWIDTH, 0, 200);
        ::SendMessageW(m_hToolTipWnd, TTM_ACTIVATE, TRUE, 0);
        SetToolTipCtrl(m_hToolTipWnd);
    }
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
    // Native controls of the tree live in this window (there is no separate layer window).
    SetRealWndParent(m_hWnd);
    return CBkWnd::CreateInContainer(m_hWnd);
}

void CBkDialog::Destroy() {
    if (CBkWnd* focus = GetFocusElement())
        OnChildDestroy(focus);
    if (CBkWnd* capture = GetCaptureElement())
        ReleaseCaptureOf(capture);
    m_dwCaptureHandle = 0;
    m_pHoverChild = nullptr;
    // The tree is destroyed with the window, before the tab order its elements leave goes.
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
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
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    ::ShowWindow(m_hWnd, bShow ? SW_SHOW : SW_HIDE);
    ::SetWindowPos(
        m_hWnd, nullptr, 0, 0, 0, 0,
        (bShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_pTabOrder && m_nTabDefault > 0)
        m_pTabOrder->SetCurrentByOrder(m_nTabDefault, TRUE);
    CBkWnd::InvalidateRect();
}

void CBkDialog::HideWindow() {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, kHideFlags);
    CBkWnd::InvalidateRect();
}

// ---- Modal run ----

INT_PTR CBkDialog::DoModal() {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return 0;
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    const BOOL disableOwner = owner && ::IsWindowEnabled(owner);
    if (disableOwner)
        ::EnableWindow(owner, FALSE);
    m_bModal = TRUE;
    m_bEndModal = FALSE;
    m_nModalResult = -1;
    if (!::IsWindowVisible(m_hWnd))
        ShowWindow(TRUE);
    WTL::CMessageLoop* loop = BkGetDialogContext().loop;
    MSG msg;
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
    m_bEndModal = TRUE;
    ::PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

// ---- Element part ----

HRESULT CBkDialog::SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) {
    const HRESULT hr = CBkDiv::SetAttribute(name, value, bLoading);
    if (hr >= 0)
        return hr;
    const int number = StrToIntA(value.c_str());
    if (name == "appwin")
        m_nAppWin = number;
    else if (name == "title")
        m_strTitle = vireola::Utf8ToUtf16(value);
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
    else if (name == "tabdefault")
        m_nTabDefault = number;
    else if (name == "focus-color")
        m_crFocus = BkParseColor(value.c_str());
    else if (name == "alpha")
        m_nAlpha = std::clamp(number, 0, 256);
    else if (name == "layer-trans")
        m_nLayerTrans = number;
    else if (name == "layer-active")
        m_nLayerActive = number;
    else if (name == "layer-trans-color")
        m_crLayerKey = BkParseColor(value.c_str());
    else
        return E_FAIL;
    return 1;
}

LRESULT CBkDialog::OnWindowPosChanged(const WINDOWPOS* wp) {
    if (!wp)
        return 0;
    m_rcWindow = RECT{wp->x, wp->y, wp->x + wp->cx, wp->y + wp->cy};
    m_bRectChanged = TRUE;
    RepositionChildren();
    RepaintRect(&m_rcWindow);
    return 1;
}

CBkWnd* CBkDialog::SetFocusItem(CBkWnd* item) {
    CBkWnd* focus = GetFocusElement();
    if (item == focus)
        return item;
    if (focus)
        focus->KillFocus();
    m_dwFocusHandle = item ? item->GetHandle() : 0;
    if (m_pTabOrder)
        m_pTabOrder->SetCurrent(item, FALSE);
    return item;
}

void CBkDialog::OnChildDestroy(CBkWnd* child) {
    if (child && child->GetHandle() == m_dwFocusHandle)
        m_dwFocusHandle = 0;
    if (child && child->GetHandle() == m_dwCaptureHandle)
        m_dwCaptureHandle = 0;
    CBkDiv::OnChildDestroy(child);
}

void CBkDialog::SetFocus() {
    if (CBkWnd* focus = GetFocusElement())
        focus->SetFocus();
}

void CBkDialog::KillFocus() {
    if (CBkWnd* focus = GetFocusElement())
        focus->KillFocus();
    m_dwFocusHandle = 0;
}

// ---- Input ----

LRESULT CBkDialog::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    if (!::IsWindowEnabled(m_hWnd))
        return 1;
    if (vk == VK_TAB) {
        if (m_pTabOrder) {
            KillFocus();
            if (GetKeyState(VK_SHIFT) < 0)
                m_pTabOrder->Prev();
            else
                m_pTabOrder->Next();
        }
        return 1;
    }
    CBkWnd* focus = GetFocusElement();
    if (focus && focus != this && focus->GetContainer() == m_hWnd && focus->OnKeyDown(vk, repeat, flags) != 0)
        return 0;
    if (vk == VK_RETURN && m_pTabOrder) {
        IBkWnd* current = m_pTabOrder->GetCurrent();
        if (current && current != static_cast<IBkWnd*>(focus)) {
            CBkWnd* element = dynamic_cast<CBkWnd*>(current);
            if (!element)
                return 0;
            element->OnKeyDown(VK_RETURN, repeat, flags);
            return 1;
        }
    }
    return 0;
}

LRESULT CBkDialog::OnDialogLButtonDown(UINT flags, int x, int y) {
    CBkWnd* focus = GetFocusElement();
    if (focus && !focus->HitTest(x, y))
        KillFocus();
    CBkDiv::OnLButtonDown(flags, x, y);
    if (GetCaptureElement() && !m_bCaptureTaken) {
        ::SetCapture(m_hWnd);
        m_bCaptureTaken = TRUE;
    }
    if (m_pDropTarget)
        m_pDropTarget->ArmDrag(x, y);
    return 0;
}

LRESULT CBkDialog::OnDialogLButtonUp(UINT flags, int x, int y) {
    if (m_pDropTarget)
        m_pDropTarget->CancelPendingDrag();
    CBkDiv::OnLButtonUp(flags, x, y, TRUE);
    if (m_bCaptureTaken) {
        ::ReleaseCapture();
        m_bCaptureTaken = FALSE;
    }
    return 0;
}

BOOL CBkDialog::PreTranslateMessage(MSG* msg) {
    if (!msg || !m_hWnd || (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP))
        return FALSE;
    if (msg->hwnd == m_hWnd || !::IsChild(m_hWnd, msg->hwnd))
        return FALSE;
    const WPARAM key = msg->wParam;
    const bool candidate =
        msg->message == WM_KEYDOWN ? key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE : key == VK_RETURN;
    if (candidate && ::SendMessageW(msg->hwnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg)) == 0)
        msg->hwnd = m_hWnd;
    return FALSE;
}

// ---- Drops (screen points) ----

HRESULT CBkDialog::OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) {
    const POINT pt = ScreenToClientPoint(m_hWnd, x, y);
    CBkDiv::OnDragEnter(data, pt.x, pt.y, effect);
    return S_OK;
}

HRESULT CBkDialog::OnDragOver(int x, int y, DWORD* effect) {
    const POINT pt = ScreenToClientPoint(m_hWnd, x, y);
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

void CBkDialog::RepaintRect(const RECT* rc) {
    if (!rc || !m_hWnd)
        return;
    HRGN add = CreateRectRgnIndirect(rc);
    CombineRgn(m_hDirtyRgn, m_bImageDirty ? m_hDirtyRgn : add, add, m_bImageDirty ? RGN_OR : RGN_COPY);
    DeleteObject(add);
    m_bImageDirty = TRUE;
    ::InvalidateRect(m_hWnd, rc, FALSE);
    const DWORD now = GetTickCountForUi();
    if (now - m_dwLastPaint > kPaintPace) {
        m_dwLastPaint = now;
        ::PostMessageW(m_hWnd, WM_PAINT, 0, 0);
    }
}

void CBkDialog::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    if ((m_bImageDirty && m_hImageDC) || IsLayered()) {
        HDC mem = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ old = nullptr;
        HDC target = m_hImageDC;
        if (IsLayered()) {
            mem = CreateCompatibleDC(dc);
            bitmap = CreateLayerBitmap(mem, client.right, client.bottom);
            old = bitmap ? SelectObject(mem, bitmap) : nullptr;
            SetBkMode(mem, TRANSPARENT);
            target = mem;
        } else {
            SelectClipRgn(m_hImageDC, m_hDirtyRgn);
        }
        HGDIOBJ oldFont = SelectObject(target, BkFontPool::GetDefaultFont());
        if (target)
            Paint(&target);
        SelectObject(target, oldFont);
        if (!IsLayered())
            SelectClipRgn(m_hImageDC, nullptr);
        m_bImageDirty = FALSE;
        SetRectRgn(m_hDirtyRgn, 0, 0, 0, 0);
        if (IsLayered() && bitmap) {
            RECT wr;
            ::GetWindowRect(m_hWnd, &wr);
            POINT pos{wr.left, wr.top}, src{0, 0};
            SIZE size{client.right, client.bottom};
            BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(m_nAlpha), AC_SRC_ALPHA};
            UpdateLayeredWindow(m_hWnd, dc, &pos, &size, mem, &src, 0, &blend, ULW_ALPHA);
        }
        if (old)
            SelectObject(mem, old);
        if (bitmap)
            DeleteObject(bitmap);
        if (mem)
            DeleteDC(mem);
        m_dwLastPaint = GetTickCountForUi();
    }
    if (!IsLayered() && m_hImageDC)
        BitBlt(dc, 0, 0, m_rcWindow.right - m_rcWindow.left, m_rcWindow.bottom - m_rcWindow.top, m_hImageDC,
               0, 0, SRCCOPY);
    ::EndPaint(m_hWnd, &ps);
}

void CBkDialog::OnSize(UINT type, int cx, int cy) {
    if (cx == 0 || cy == 0)
        return;
    if (type != SIZE_MINIMIZED) {
        const bool sameRoot =
            m_rcWindow.right - m_rcWindow.left == cx && m_rcWindow.bottom - m_rcWindow.top == cy;
        if (!(sameRoot && m_style.m_bOwnDC)) {
            if (m_rcImage.right != cx || m_rcImage.bottom != cy || !m_hImageDC) {
                FreeImage();
                m_hImageDC = CreateCompatibleDC(nullptr);
                m_hImageBitmap = CreateCompatibleBitmap(m_hImageDC, cx, cy);
                m_hImageOld = m_hImageBitmap ? SelectObject(m_hImageDC, m_hImageBitmap) : nullptr;
                SetBkMode(m_hImageDC, TRANSPARENT);
                m_rcImage = RECT{0, 0, cx, cy};
                m_bImageDirty = TRUE;
            }
            WINDOWPOS wp{};
            wp.cx = cx;
            wp.cy = cy;
            wp.flags = SWP_SHOWWINDOW;
            OnWindowPosChanged(&wp);
        }
    }
    if (m_style.m_nRound > 0) {
        const int w = m_rcWindow.right - m_rcWindow.left, h = m_rcWindow.bottom - m_rcWindow.top;
        ::SetWindowRgn(m_hWnd, CreateRoundRectRgn(0, 0, w + 1, h + 1, m_style.m_nRound, m_style.m_nRound),
                       TRUE);
    }
}

int CBkDialog::HitTestBorder(int x, int y) {
    if (!m_nResizable || ::IsZoomed(m_hWnd))
        return HTCLIENT;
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

BOOL CBkDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID) {
    const BOOL saved = m_bHandled;
    const BOOL handled = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    m_bHandled = saved;
    return handled;
}

BOOL CBkDialog::_ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) {
    if (dwMsgMapID != 0)
        return FALSE;
    lResult = 0;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    if (uMsg >= WM_MOUSEFIRST && uMsg <= WM_MOUSELAST && m_hToolTipWnd && ::IsWindow(m_hToolTipWnd)) {
        switch (uMsg) {
            case WM_MOUSEMOVE:
            case WM_LBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_RBUTTONUP:
            case WM_MBUTTONUP: {
                MSG relay{hWnd, uMsg, wParam, lParam, 0, {0, 0}};
                ::SendMessageW(m_hToolTipWnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
                break;
            }
        }
    }
    switch (uMsg) {
        case WM_CLOSE:
            ::PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            if (m_bFilterAdded && BkGetDialogContext().loop)
                BkGetDialogContext().loop->RemoveMessageFilter(this);
            m_bFilterAdded = FALSE;
            if (m_hToolTipWnd && ::IsWindow(m_hToolTipWnd))
                ::DestroyWindow(m_hToolTipWnd);
            m_hToolTipWnd = nullptr;
            SetToolTipCtrl(nullptr);
            return TRUE;
        case WM_ERASEBKGND:
            lResult = 1;
            return TRUE;
        case WM_GETMINMAXINFO: {
            HMONITOR monitor = MonitorFromWindow(hWnd, MONITOR_DEFAULTTONULL);
            MONITORINFO mi{sizeof mi};
            if (monitor && GetMonitorInfoW(monitor, &mi)) {
                auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
                const RECT& m = mi.rcMonitor;
                const RECT& w = mi.rcWork;
                info->ptMaxPosition = POINT{std::abs(w.left - m.left) - 3, std::abs(w.top - m.top) - 3};
                info->ptMaxSize = POINT{std::abs(w.right - w.left) + 6, std::abs(w.bottom - w.top) + 6};
                info->ptMaxTrackSize = info->ptMaxSize;
            }
            return TRUE;
        }
        case WM_KEYDOWN:
            return OnKeyDown(LOWORD(wParam), LOWORD(lParam), HIWORD(lParam)) != 0;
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
        case WM_RBUTTONUP:
            CBkDiv::OnRButtonUp(flags, x, y, TRUE);
            return TRUE;
        case WM_LBUTTONDBLCLK:
            CBkDiv::OnLButtonDblClk(flags, x, y);
            return TRUE;
        case WM_MOUSEMOVE: {
            // Leaving the window must end the hover of the element under the pointer.
            TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hWnd, 0};
            TrackMouseEvent(&tme);
            CBkDiv::OnMouseMove(flags, x, y);
            return FALSE;
        }
        case WM_MOUSELEAVE:
            CBkDiv::OnMouseLeave();
            return TRUE;
        case WM_MOUSEWHEEL: {
            const POINT pt = ScreenToClientPoint(hWnd, x, y);
            lResult = CBkDiv::OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), pt.x, pt.y);
            return TRUE;
        }
        case WM_MOVE:
            return TRUE;
        case WM_NCACTIVATE:
            lResult = TRUE;
            return TRUE;
        case WM_NCCALCSIZE:
            if (wParam) {
                auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
                const WINDOWPOS* wp = params->lppos;
                if (wp && !(wp->flags & SWP_NOSIZE)) {
                    RECT current;
                    ::GetWindowRect(hWnd, &current);
                    if (::GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD)
                        ::GetClientRect(hWnd, &current);
                    const int left = (wp->flags & SWP_NOMOVE) ? current.left : wp->x;
                    const int top = (wp->flags & SWP_NOMOVE) ? current.top : wp->y;
                    params->rgrc[0] = params->rgrc[1] = RECT{left, top, left + wp->cx, top + wp->cy};
                }
            }
            return TRUE;
        case WM_NCDESTROY:
            BkWndRegistry::OnHostDestroyed(hWnd);
            return FALSE;
        case WM_NCHITTEST: {
            const POINT pt = ScreenToClientPoint(hWnd, x, y);
            lResult = HitTestBorder(pt.x, pt.y);
            return TRUE;
        }
        case WM_NCLBUTTONDBLCLK:
            if (m_nResizable && wParam == HTCAPTION)
                ::PostMessageW(hWnd, WM_SYSCOMMAND, ::IsZoomed(hWnd) ? 0xF122 : 0xF032, 0);
            return TRUE;
        case WM_PAINT:
            OnPaint();
            return TRUE;
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT && m_pHoverChild)
                m_pHoverChild->SetCursor();
            else
                DefWindowProc(uMsg, wParam, lParam);
            lResult = TRUE;
            return TRUE;
        case WM_SHOWWINDOW:
            OnShow(static_cast<BOOL>(wParam));
            return FALSE;
        case WM_SIZE:
            OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return TRUE;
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
        case WM_BK_DESTROY_ELEMENT:
            if (lParam)
                BkWndRegistry::DestroyElement(static_cast<DWORD>(lParam));
            return TRUE;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (hdr->code == BKN_REPAINT_RECT) {
                const RECT rc = reinterpret_cast<BKNMREPAINTRECT*>(lParam)->rc;
                RepaintRect(&rc);
                return TRUE;
            }
            if (hdr->code == BKN_CAPTURE) {
                auto* record = reinterpret_cast<BKNMCAPTURE*>(lParam);
                if (record->nOperation != BKN_CAPTURE_GET)
                    m_dwCaptureHandle = record->pElement ? record->pElement->GetHandle() : 0;
                else
                    record->pElement = GetCaptureElement();
                return TRUE;
            }
            break;
        }
        default:
            break;
    }
    BOOL reflected = TRUE;
    lResult = ReflectNotifications(uMsg, wParam, lParam, reflected);
    if (reflected && uMsg >= WM_CTLCOLOREDIT && uMsg <= WM_CTLCOLORSTATIC && lResult == 0)
        return FALSE;
    return reflected;
}
