/*
 * Turns window messages into calls on a tree of elements and draws that tree into a native window.
 * Messages enter at ProcessHostMessage; elements answer through WM_NOTIFY codes that ask for a
 * repaint or for the capture. RepaintRect collects dirty rectangles, and OnPaint draws the tree
 * straight into the window or, below alpha 256, into a bitmap given to UpdateLayeredWindow. A new
 * size goes from OnSize to OnWindowPosChanged, which lays out the children and sizes the layer
 * window. Focus and capture are kept as registry handles and looked up at each use.
 */
#include "UILibs/ui_base/windows/bk_host_window.h"

#include <algorithm>

#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "UILibs/ui_base/core/bk_taborder.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/effects/bk_effect.h"
#include "UILibs/ui_base/windows/bk_trans_real_layer.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/ui/commctrl.h"

namespace {

// Milliseconds that must have passed since the last paint before RepaintRect posts a paint itself.
constexpr DWORD kPaintPace = 100;
constexpr UINT kQuietFlags = SWP_NOZORDER | SWP_NOACTIVATE;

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
    // The pixel pointer is dropped because callers draw through a device context. The caller owns
    // the bitmap and must delete it.
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

}  // namespace

BkDialogContext& BkGetDialogContext() {
    // Built at the first call and shared by all callers, so the reference stays good between
    // calls.
    static BkDialogContext context;
    return context;
}

void BkRetargetDialogKey(MSG* msg, HWND container, HWND target) {
    if (!msg || !container || (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP))
        return;
    if (msg->hwnd == container || !::IsChild(container, msg->hwnd))
        return;
    const WPARAM key = msg->wParam;
    // A press counts for Tab, Enter and Esc, a release for Enter alone: the key-up of a Tab still
    // goes to the control.
    const bool candidate =
        msg->message == WM_KEYDOWN ? key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE : key == VK_RETURN;
    // Any bit in the control's answer, DLGC_WANTALLKEYS for one, leaves the key with it. Changing
    // just hwnd keeps the key and its flags as they were.
    if (candidate && ::SendMessageW(msg->hwnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg)) == 0)
        msg->hwnd = target;
}

CBkHostWindow::CBkHostWindow() {
    // RepaintRect combines into this region, so it has to exist before the first request.
    m_hDirtyRgn = CreateRectRgn(0, 0, 0, 0);
}

CBkHostWindow::~CBkHostWindow() {
    DestroyLayer();
    DestroyToolTip();
    DeleteObject(m_hDirtyRgn);
}

CBkWnd* CBkHostWindow::GetFocusElement() const {
    return BkWndRegistry::GetWindow(m_dwFocusHandle);
}

CBkWnd* CBkHostWindow::GetCaptureElement() const {
    return BkWndRegistry::GetWindow(m_dwCaptureHandle);
}

HWND CBkHostWindow::GetLayerWnd() const {
    // The layer object can exist while its window could not be made, so callers test the result
    // for null.
    return m_pLayer ? m_pLayer->m_hWnd : nullptr;
}

HRESULT CBkHostWindow::SetWindowAttribute(const std::string& name, const std::string& value) {
    // The numeric names share this parse, and text without a number gives 0. Alpha is then held to
    // 0 to 256: 300 becomes 256 and the window stays unlayered, while 255 already makes it
    // layered.
    const int number = StrToIntA(value.c_str());
    if (name == "title")
        m_strTitle = vireola::Utf8ToUtf16(value);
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
    // 1 equals S_FALSE: SUCCEEDED accepts it, but a comparison with S_OK does not.
    return 1;
}

// ---- Tool tip and layer ----

void CBkHostWindow::CreateToolTip() {
    // A repeated call replaces the earlier control instead of leaving two.
    DestroyToolTip();
    m_hToolTipWnd = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0,
                                    0, 0, 0, HostWnd(), nullptr, nullptr, nullptr);
    // On failure the tree already has a null tool tip, set by DestroyToolTip above.
    if (!m_hToolTipWnd)
        return;
    ::SendMessageW(m_hToolTipWnd, TTM_SETMAXTIPWIDTH, 0, 200);
    ::SendMessageW(m_hToolTipWnd, TTM_ACTIVATE, TRUE, 0);
    SetToolTipCtrl(m_hToolTipWnd);
}

void CBkHostWindow::DestroyToolTip() {
    // An owned window is destroyed along with its owner, so the stored handle may already be dead
    // here.
    if (m_hToolTipWnd && ::IsWindow(m_hToolTipWnd))
        ::DestroyWindow(m_hToolTipWnd);
    m_hToolTipWnd = nullptr;
    SetToolTipCtrl(nullptr);
}

BOOL CBkHostWindow::CreateLayer() {
    HWND host = HostWnd();
    // An existing layer object is used again, with the colour and flag it got when it was made;
    // attributes changed since then are not passed to it here.
    if (!m_pLayer)
        m_pLayer = std::make_unique<CBkTransRealLayer>(m_crLayerKey, m_nLayerActive);
    HWND layer = m_pLayer->CreateLayerWindow(host);
    // Passed on before the test, so a failed creation puts null here and no older layer window
    // stays as the parent.
    SetRealWndParent(layer);
    if (!layer)
        return FALSE;
    // The layer lies exactly over the client area, so the tree's coordinates are its coordinates.
    RECT rc;
    ::GetClientRect(host, &rc);
    ::MapWindowPoints(host, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    ::SetWindowPos(layer, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, kQuietFlags);
    return TRUE;
}

void CBkHostWindow::DestroyLayer() {
    if (!m_pLayer)
        return;
    // The window goes before the object that serves it.
    if (m_pLayer->m_hWnd && ::IsWindow(m_pLayer->m_hWnd))
        m_pLayer->DestroyWindow();
    m_pLayer.reset();
}

void CBkHostWindow::ShowLayer(BOOL bShow) {
    if (HWND layer = GetLayerWnd())
        ::SetWindowPos(layer, nullptr, 0, 0, 0, 0,
                       (bShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOSIZE | SWP_NOMOVE | kQuietFlags);
}

// The order matters: OnDestroy runs while the layer with the native controls and the tool tip
// still exist, and the parent is cleared once the layer is gone.
void CBkHostWindow::DestroyHostParts() {
    OnDestroy();
    DestroyLayer();
    SetRealWndParent(nullptr);
    DestroyToolTip();
}

// ---- Element part ----

LRESULT CBkHostWindow::OnWindowPosChanged(const WINDOWPOS* wp) {
    if (!wp)
        return 0;
    m_rcWindow = RECT{wp->x, wp->y, wp->x + wp->cx, wp->y + wp->cy};
    m_bRectChanged = TRUE;
    RepositionChildren();
    // The layer keeps its visibility: hiding it would hide the native controls until the next show.
    if (HWND layer = GetLayerWnd())
        ::SetWindowPos(layer, nullptr, 0, 0, wp->cx, wp->cy, SWP_NOMOVE | kQuietFlags);
    // The whole root is made dirty, not just the strip a new size adds, because a layout can move
    // any child.
    RepaintRect(&m_rcWindow);
    return 1;
}

CBkWnd* CBkHostWindow::SetFocusItem(CBkWnd* item) {
    CBkWnd* focus = GetFocusElement();
    if (item == focus)
        return item;
    // The old element is told while m_dwFocusHandle still names it; the handle changes afterwards.
    if (focus)
        focus->KillFocus();
    m_dwFocusHandle = item ? item->GetHandle() : 0;
    // The tab order follows a focus set from elsewhere, so the next Tab goes on from this item.
    if (m_pTabOrder)
        m_pTabOrder->SetCurrent(item, FALSE);
    return item;
}

void CBkHostWindow::OnChildDestroy(CBkWnd* child) {
    // One element can hold both focus and capture, so the two handles are tested apart. Both are
    // cleared before the base class takes over.
    if (child && child->GetHandle() == m_dwFocusHandle)
        m_dwFocusHandle = 0;
    if (child && child->GetHandle() == m_dwCaptureHandle)
        m_dwCaptureHandle = 0;
    CBkDiv::OnChildDestroy(child);
}

void CBkHostWindow::SetFocus() {
    if (CBkWnd* focus = GetFocusElement())
        focus->SetFocus();
}

LRESULT CBkHostWindow::OnKeyDown(UINT vk, UINT repeat, UINT flags) {
    HWND hwnd = HostWnd();
    // A disabled window swallows the key: 1 makes ProcessHostMessage report it as handled.
    if (!::IsWindowEnabled(hwnd))
        return 1;
    if (vk == VK_TAB) {
        if (m_pTabOrder) {
            KillFocus();
            if (GetKeyState(VK_SHIFT) < 0)
                m_pTabOrder->Prev();
            else
                m_pTabOrder->Next();
        }
        // Tab counts as taken even without a tab order.
        return 1;
    }
    CBkWnd* focus = GetFocusElement();
    // The root itself can be the focus element; without the test against this, the call would
    // recurse without end.
    if (focus && focus != this && focus->GetContainer() == hwnd && focus->OnKeyDown(vk, repeat, flags) != 0)
        return 0;
    if (vk == VK_RETURN && m_pTabOrder) {
        IBkWnd* current = m_pTabOrder->GetCurrent();
        // The focus element has had the key above, so Enter goes on just when the tab order stands
        // on another element.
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

// ---- Mouse capture ----

void CBkHostWindow::CaptureForPress(BOOL captureAlways) {
    // The flag records that this window took the capture, so a second press does not take it again
    // and ReleasePressCapture gives back nothing it did not take.
    if ((captureAlways || GetCaptureElement()) && !m_bCaptureTaken) {
        ::SetCapture(HostWnd());
        m_bCaptureTaken = TRUE;
    }
}

void CBkHostWindow::ReleasePressCapture() {
    if (m_bCaptureTaken) {
        ::ReleaseCapture();
        m_bCaptureTaken = FALSE;
    }
}

// ---- Painting ----

void CBkHostWindow::RepaintRect(const RECT* rc) {
    HWND hwnd = HostWnd();
    if (!rc || !hwnd)
        return;
    HRGN add = CreateRectRgnIndirect(rc);
    // A clean image starts the region over with the new rectangle; a dirty one adds to it. Two
    // requests between paints leave both rectangles in the region. RGN_COPY reads the first
    // source, hence the choice there.
    CombineRgn(m_hDirtyRgn, m_bImageDirty ? m_hDirtyRgn : add, add, m_bImageDirty ? RGN_OR : RGN_COPY);
    DeleteObject(add);
    m_bImageDirty = TRUE;
    ::InvalidateRect(hwnd, rc, FALSE);
    const DWORD now = GetTickCountForUi();
    // Unsigned subtraction survives the wrap of the tick counter: 0x60 minus 0xFFFFFFF0 is 0x70,
    // or 112, which is over 100.
    if (now - m_dwLastPaint > kPaintPace) {
        // Noted before posting, so a burst of requests within the pace posts one message. The rest
        // rely on the invalidation, for which Windows makes a WM_PAINT once the queue is empty.
        m_dwLastPaint = now;
        ::PostMessageW(hwnd, WM_PAINT, 0, 0);
    }
}

void CBkHostWindow::OnPaint() {
    HWND hwnd = HostWnd();
    PAINTSTRUCT ps;
    // Called even if nothing gets drawn: it validates the update region, and without that WM_PAINT
    // would keep coming back.
    HDC dc = ::BeginPaint(hwnd, &ps);
    if (IsLayered()) {
        PaintLayered(dc);
    } else if (::IsWindowVisible(hwnd) && m_rcImage.right > 0) {
        // The window's pixels last from paint to paint: what this paint covers (all that was made dirty,
        // and what showing, sizing or a child going uncovers) is drawn straight into them. A hidden
        // window draws nothing: the windows made hidden at the start would each draw a picture nobody
        // sees; showing it repaints it whole.
        HGDIOBJ oldFont = SelectObject(dc, BkFontPool::GetDefaultFont());
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        Paint(&dc);
        SetBkMode(dc, oldMode);
        SelectObject(dc, oldFont);
        // The dirty record is emptied just after a real drawing; a hidden window keeps its record.
        m_bImageDirty = FALSE;
        SetRectRgn(m_hDirtyRgn, 0, 0, 0, 0);
        m_dwLastPaint = GetTickCountForUi();
    }
    ::EndPaint(hwnd, &ps);
}

// A layered window's picture goes whole to the display with its alpha, drawn afresh each time.
void CBkHostWindow::PaintLayered(HDC dc) {
    HWND hwnd = HostWnd();
    RECT client;
    ::GetClientRect(hwnd, &client);
    // A window made translucent after its creation becomes layered at its first paint.
    const LONG_PTR ex = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (!(ex & WS_EX_LAYERED))
        ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    HDC mem = CreateCompatibleDC(dc);
    // The fresh bitmap is all zero, so places the tree does not draw on stay fully transparent.
    HBITMAP bitmap = CreateLayerBitmap(mem, client.right, client.bottom);
    HGDIOBJ old = bitmap ? SelectObject(mem, bitmap) : nullptr;
    SetBkMode(mem, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(mem, BkFontPool::GetDefaultFont());
    if (mem)
        Paint(&mem);
    SelectObject(mem, oldFont);
    m_bImageDirty = FALSE;
    SetRectRgn(m_hDirtyRgn, 0, 0, 0, 0);
    if (bitmap) {
        RECT wr;
        ::GetWindowRect(hwnd, &wr);
        // The window's present corner in screen coordinates, so the update does not move it.
        POINT pos{wr.left, wr.top}, src{0, 0};
        SIZE size{client.right, client.bottom};
        // OnPaint comes here below 256, so the value fits a byte. It scales the whole picture on
        // top of each pixel's own alpha: 128 shows it at about half strength.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(m_nAlpha), AC_SRC_ALPHA};
        UpdateLayeredWindow(hwnd, dc, &pos, &size, mem, &src, 0, &blend, ULW_ALPHA);
    }
    // A bitmap cannot be deleted while it is selected, so the old one goes back first.
    if (old)
        SelectObject(mem, old);
    if (bitmap)
        DeleteObject(bitmap);
    if (mem)
        DeleteDC(mem);
    m_dwLastPaint = GetTickCountForUi();
}

void CBkHostWindow::OnSize(UINT type, int cx, int cy) {
    // A minimized window reports zeros; the last usable layout is kept.
    if (cx == 0 || cy == 0)
        return;
    if (type != SIZE_MINIMIZED) {
        const bool sameRoot =
            m_rcWindow.right - m_rcWindow.left == cx && m_rcWindow.bottom - m_rcWindow.top == cy;
        // The layout is skipped when the size is unchanged and m_bOwnDC is set. Without m_bOwnDC,
        // a WM_SIZE with the same size still lays out and repaints.
        if (!(sameRoot && m_style.m_bOwnDC)) {
            if (m_rcImage.right != cx || m_rcImage.bottom != cy) {
                m_rcImage = RECT{0, 0, cx, cy};
                m_bImageDirty = TRUE;
            }
            // x and y stay 0, which puts the root at the client area's corner.
            WINDOWPOS wp{};
            wp.cx = cx;
            wp.cy = cy;
            wp.flags = SWP_SHOWWINDOW;
            OnWindowPosChanged(&wp);
        }
    }
    if (m_style.m_nRound > 0) {
        // The region leaves out its right and bottom edge, hence the extra 1: a window of 200 by
        // 100 gets 201 by 101. Windows owns the region after SetWindowRgn, so it must not be
        // deleted here.
        const int w = m_rcWindow.right - m_rcWindow.left, h = m_rcWindow.bottom - m_rcWindow.top;
        ::SetWindowRgn(HostWnd(), CreateRoundRectRgn(0, 0, w + 1, h + 1, m_style.m_nRound, m_style.m_nRound),
                       TRUE);
    }
}

// ---- Shared messages ----

void CBkHostWindow::RelayToolTip(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!m_hToolTipWnd || !::IsWindow(m_hToolTipWnd))
        return;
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
        default:
            break;
    }
}

void CBkHostWindow::TrackMouseMove(HWND hWnd, UINT flags, int x, int y) {
    // One request yields one WM_MOUSELEAVE, so it is renewed at each move.
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hWnd, 0};
    TrackMouseEvent(&tme);
    CBkDiv::OnMouseMove(flags, x, y);
}

void CBkHostWindow::CalcFramelessClient(HWND hWnd, WPARAM wParam, LPARAM lParam, BOOL childFromClient) {
    // With wParam 0, lParam points to a bare RECT, not to NCCALCSIZE_PARAMS.
    if (!wParam)
        return;
    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
    const WINDOWPOS* wp = params->lppos;
    if (!wp || (wp->flags & SWP_NOSIZE))
        return;
    RECT current;
    ::GetWindowRect(hWnd, &current);
    if (childFromClient && (::GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD))
        ::GetClientRect(hWnd, &current);
    // With SWP_NOMOVE, x and y carry no position, so the present corner is used. A window at
    // 100,50 sized to 300 by 200 gives 100,50,400,250.
    const int left = (wp->flags & SWP_NOMOVE) ? current.left : wp->x;
    const int top = (wp->flags & SWP_NOMOVE) ? current.top : wp->y;
    params->rgrc[0] = params->rgrc[1] = RECT{left, top, left + wp->cx, top + wp->cy};
}

BOOL CBkHostWindow::ProcessHostMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    lResult = 0;
    // Signed extraction keeps positions left of or above the origin negative; LOWORD would turn
    // -10 into 65526.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const UINT flags = static_cast<UINT>(wParam);
    switch (uMsg) {
        case WM_ERASEBKGND:
            // Claims the background as erased, so Windows does not fill it before the tree is
            // drawn.
            lResult = 1;
            return TRUE;
        case WM_KEYDOWN:
            return OnKeyDown(LOWORD(wParam), LOWORD(lParam), HIWORD(lParam)) != 0;
        case WM_RBUTTONUP:
            CBkDiv::OnRButtonUp(flags, x, y, TRUE);
            return TRUE;
        case WM_LBUTTONDBLCLK:
            CBkDiv::OnLButtonDblClk(flags, x, y);
            return TRUE;
        case WM_MOUSELEAVE:
            CBkDiv::OnMouseLeave();
            return TRUE;
        case WM_MOUSEWHEEL: {
            // Wheel messages carry screen coordinates, unlike the other mouse messages here.
            POINT pt{x, y};
            ::ScreenToClient(hWnd, &pt);
            lResult = CBkDiv::OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), pt.x, pt.y);
            return TRUE;
        }
        case WM_MOVE:
            if (HWND layer = GetLayerWnd())
                ::SetWindowPos(layer, nullptr, x, y, 0, 0, SWP_NOSIZE | kQuietFlags);
            return TRUE;
        case WM_NCACTIVATE:
            // Answering without DefWindowProcW lets the activation change go on and keeps the
            // standard caption from being drawn over the skin.
            lResult = TRUE;
            return TRUE;
        case WM_NCDESTROY:
            // Deletes still posted here are run elsewhere: they would die with the window.
            BkWndRegistry::OnHostDestroyed(hWnd);
            return FALSE;
        case WM_PAINT:
            OnPaint();
            return TRUE;
        case WM_SETCURSOR:
            // Outside the client area DefWindowProcW picks the cursor, such as the sizing arrows
            // on a border.
            if (LOWORD(lParam) == HTCLIENT && m_pHoverChild)
                m_pHoverChild->SetCursor();
            else
                ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
            lResult = TRUE;
            return TRUE;
        case WM_SIZE:
            OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return TRUE;
        case WM_BK_DESTROY_ELEMENT:
            if (lParam)
                BkWndRegistry::DestroyElement(static_cast<DWORD>(lParam));
            return TRUE;
        case WM_BK_EFFECT_FRAME:
            lResult = BkEffect::OnFrameMessage(wParam, lParam);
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
                // The record works both ways: a get writes the element into the sender's record,
                // while any other operation stores the handle of pElement, with null clearing it.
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
    return FALSE;
}
