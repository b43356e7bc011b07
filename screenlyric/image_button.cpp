/*
 * Draws a child button from four pictures and reports clicks to its parent as WM_COMMAND. The
 * input handlers change flags and invalidate the window, and the next paint picks the picture from
 * those flags through ShownState. The pressed look hangs on the mouse capture: button down takes
 * it, moves during it follow the cursor, and losing it ends the press. The tooltip is a window of
 * its own, made in OnCreate, and its text may be set before or after that.
 */
#include "screenlyric/image_button.h"

#include "platform/ui/commctrl.h"

CImageButton::~CImageButton() {
    if (IsWindow())
        DestroyWindow();
}

HWND CImageButton::Create(HWND parent, const RECT& rect, DWORD style, UINT id) {
    RECT rc = rect;
    return CWindowImpl::Create(parent, rc, nullptr, style, 0, id);
}

LRESULT CImageButton::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    m_tooltip = ::CreateWindowExW(WS_EX_TOOLWINDOW, TOOLTIPS_CLASSW, nullptr,
                                  WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
    if (m_tooltip) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        // TTF_SUBCLASS lets the tooltip watch the button's mouse messages itself, so no handler
        // here relays them.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = GetParent();
        ti.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
        // Uses a text set before creation. With an empty one the tool is still added but inactive,
        // ready for SetTooltipText.
        ti.lpszText = const_cast<LPWSTR>(m_tipText.c_str());
        ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        ::SendMessageW(m_tooltip, TTM_ACTIVATE, !m_tipText.empty(), 0);
    }
    return 0;
}

LRESULT CImageButton::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_tooltip && ::IsWindow(m_tooltip))
        ::DestroyWindow(m_tooltip);
    m_tooltip = nullptr;
    return 0;
}

// The array positions are the numbers ShownState returns, so both must change together.
void CImageButton::SetImages(Image normal, Image hover, Image pressed, Image disabled) {
    m_images[0] = std::move(normal);
    m_images[1] = std::move(hover);
    m_images[2] = std::move(pressed);
    m_images[3] = std::move(disabled);
    if (IsWindow()) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

void CImageButton::SetTooltipText(const std::u16string& text) {
    // Stored before the early return, so that OnCreate finds the text if the tooltip does not
    // exist yet.
    m_tipText = text;
    if (!m_tooltip || !IsWindow())
        return;
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND;
    // The tool is found by hwnd and uId, which must match the pair given in OnCreate.
    ti.hwnd = GetParent();
    ti.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    ti.lpszText = const_cast<LPWSTR>(m_tipText.c_str());
    ::SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    ::SendMessageW(m_tooltip, TTM_ACTIVATE, !m_tipText.empty(), 0);
}

// The first match wins: a focused button that is held down gives 2, and a disabled one gives 3
// whatever its flags.
int CImageButton::ShownState() const {
    if (!::IsWindowEnabled(m_hWnd))
        return 3;
    if (m_pressed)
        return 2;
    return m_hover || m_focus ? 1 : 0;
}

void CImageButton::Paint(HDC dc) {
    RECT rc;
    GetClientRect(&rc);
    // Composed off screen and copied in one step, so the background never flashes through.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // The parent paints what lies behind the button, or gives a brush for it.
    auto brush = reinterpret_cast<HBRUSH>(::SendMessageW(
        GetParent(), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(mem), reinterpret_cast<LPARAM>(m_hWnd)));
    if (brush)
        FillRect(mem, &rc, brush);
    // With no picture for the state, the parent's background alone is shown.
    if (const Image& image = m_images[ShownState()]) {
        Gdiplus::Graphics g(mem);
        g.DrawImage(image.get(), 0, 0, rc.right, rc.bottom);
    }
    BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
}

LRESULT CImageButton::OnPaint(UINT msg, WPARAM wParam, LPARAM, BOOL&) {
    // WM_PRINTCLIENT brings its own DC in wParam and has no update region, so BeginPaint is
    // skipped.
    if (msg == WM_PRINTCLIENT) {
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(&ps);
    Paint(dc);
    EndPaint(&ps);
    return 0;
}

void CImageButton::SetPressed(bool pressed) {
    if (pressed == m_pressed)
        return;
    m_pressed = pressed;
    Invalidate(FALSE);
}

LRESULT CImageButton::OnButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
    SetCapture();
    if (::GetCapture() == m_hWnd) {
        // Cleared first because SetPressed returns without repainting when the value is unchanged.
        m_pressed = false;
        SetPressed(true);
    }
    return 0;
}

LRESULT CImageButton::OnButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL&) {
    if (::GetCapture() != m_hWnd)
        SetCapture();
    SetPressed(true);
    return 0;
}

LRESULT CImageButton::OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) {
    if (::GetCapture() == m_hWnd) {
        // During capture, moves outside the button arrive too. Sliding off lifts the press and
        // sliding back restores it.
        POINT pt;
        ::GetCursorPos(&pt);
        RECT rc;
        GetWindowRect(&rc);
        SetPressed(::PtInRect(&rc, pt) != FALSE);
    } else if (!m_hover) {
        // A TME_LEAVE request is used up by one WM_MOUSELEAVE; m_hover keeps it to one per entry,
        // and OnMouseLeave rearms it.
        m_hover = true;
        Invalidate(FALSE);
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
        ::TrackMouseEvent(&tme);
    }
    return 0;
}

LRESULT CImageButton::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
    m_hover = false;
    Invalidate(FALSE);
    return 0;
}

LRESULT CImageButton::OnButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
    if (::GetCapture() != m_hWnd)
        return 0;
    if (m_pressed) {
        const UINT id = static_cast<UINT>(GetDlgCtrlID());
        // The parent's handler may destroy this button, so the handle is kept in a local and
        // tested before going on.
        HWND self = m_hWnd;
        ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(id, 0), reinterpret_cast<LPARAM>(self));
        if (!::IsWindow(self))
            return 0;
    }
    ::ReleaseCapture();
    return 0;
}

// ReleaseCapture in OnButtonUp leads here too, which clears the pressed look after a click.
LRESULT CImageButton::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&) {
    SetPressed(false);
    return 0;
}

LRESULT CImageButton::OnFocus(UINT msg, WPARAM, LPARAM, BOOL&) {
    m_focus = msg == WM_SETFOCUS;
    Invalidate(FALSE);
    return 0;
}

LRESULT CImageButton::OnEnable(UINT, WPARAM, LPARAM, BOOL&) {
    Invalidate(FALSE);
    return 0;
}
