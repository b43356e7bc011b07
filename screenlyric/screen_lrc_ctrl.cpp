/*
 * Runs a panel window that owns two more, one for the lyric and one for the buttons, and keeps the
 * three together. Mouse drags, size requests and display changes all end in Positioning, which
 * moves the windows in one batch, and a changed height is turned into a font size by
 * FontFromHeight. Hovering is noticed in two ways, by a cursor message to the panel and by a
 * periodic check of the pointer, and the check alone ends it. That check is driven by a timer or
 * by the lyric's frame ticks, and ArmHoverCheck picks between them whenever visibility or ticking
 * changes.
 */
#include "screenlyric/screen_lrc_ctrl.h"

#include <algorithm>

#include "common/zip_image_loader.h"
#include "platform/base/debug_channel.h"

namespace {

// The hover check has shown the panel and the bar (one control window per process).
bool g_hoverShown = false;

constexpr UINT kHoverCheckMs = 100;
// A frame tick this much before the hover check's time makes it: of ticks every 30 ms, every third.
constexpr DWORD kHoverCheckEarlyMs = 15;

constexpr UINT kArchiveId = 203;
constexpr const char16_t* kButtonNames[CScreenLrcBar::kButtons] = {
    u"prev", u"play", u"pause", u"next", u"zoom-", u"zoom+", u"color", u"set", u"close"};

// The four edges are separate bits, so a corner is the sum of two. Moving has a bit of its own,
// which leaves 0 in m_hit to mean that no drag is under way.
constexpr UINT HIT_MOVE = 1, HIT_RIGHT = 0x10, HIT_BOTTOM = 0x20, HIT_LEFT = 0x40, HIT_TOP = 0x80;

}  // namespace

CScreenLrcCtrl::~CScreenLrcCtrl() {
    // The window must go while the members still live, because OnDestroy uses m_bar and m_paint.
    if (IsWindow())
        DestroyWindow();
}

HWND CScreenLrcCtrl::Create(HWND owner, const RECT& rect, HWND host, UINT message) {
    m_host = host;
    m_message = message;
    RECT rc = rect;
    // Made hidden: the control object shows it or not from the stored options.
    return CWindowImpl::Create(owner, rc, u"ScreenLrcCtrl", WS_POPUP, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
}

LRESULT CScreenLrcCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    // Over the window a hand, while dragging the four arrows.
    m_cursorOver = LoadCursorW(nullptr, IDC_HAND);
    m_cursorDrag = LoadCursorW(nullptr, IDC_SIZEALL);
    // The height from the creation rectangle is replaced: h is 44, so the window becomes 44 + 22 =
    // 66 high. FontFromHeight turns 66 for one line back into a font of 40.
    const int h = 40 + 4;
    SetWindowPos(nullptr, 0, 0, WindowWidth(), h + h / 2, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetPanelAlpha(m_showBackground ? m_panelAlpha : 255);
    RECT none{0, 0, 0, 0};
    // A failure here does not fail the creation. Code such as Positioning and OnShowWindow
    // therefore tests IsWindow before it uses the lyric or the bar.
    if (!m_paint.Create(m_hWnd, none, u"PaintWnd__", WS_POPUP,
                        WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW))
        return 0;
    RECT barRect{0, 0, CScreenLrcBar::kWidth, CScreenLrcBar::kHeight};
    if (!m_bar.Create(m_hWnd, barRect, u"BarWnd", WS_POPUP, WS_EX_LAYERED | WS_EX_TOOLWINDOW))
        return 0;
    RECT rc;
    GetWindowRect(&rc);
    m_bar.SetWindowPos(nullptr, rc.left + (rc.right - rc.left - CScreenLrcBar::kWidth) / 2,
                       rc.top - CScreenLrcBar::kHeight, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetLayeredWindowAttributes(m_bar, 0, 255, LWA_ALPHA);
    Positioning(rc);  // the paint window over this one at once, not at the first hover check
    m_paint.SetTickHook([this](bool tick) { OnPaintTick(tick); });
    m_shown = IsWindowVisible();  // else from its showing: a hidden window has no hover to check
    ArmHoverCheck();

    CZipImageLoader& pictures = CZipImageLoader::Get(kArchiveId);
    auto background = pictures.GetImage(u"screen_lrc/screen_lrc_bg.png");
    m_images.push_back(background);
    m_bar.SetBackground(background);
    for (int i = 0; i < CScreenLrcBar::kButtons; ++i) {
        CImageButton::Image states[4];
        for (int s = 0; s < 4; ++s) {
            std::u16string name = u"screen_lrc/desk_" + std::u16string(kButtonNames[i]);
            // The first state has no number and the others count from 2: desk_play, desk_play2,
            // desk_play3 and desk_play4 are normal, hover, pressed and disabled.
            if (s > 0)
                name += static_cast<char16_t>(u'1' + s);
            states[s] = pictures.GetImage(name + u".png");
            m_images.push_back(states[s]);
        }
        m_bar.SetButtonImages(i, states[0], states[1], states[2], states[3]);
    }
    if (!pictures.HasArchive())
        vireola::debug::Trace(vireola::debug::Area::app, "desktop lyric: its button pictures are missing");
    return 0;
}

LRESULT CScreenLrcCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
    m_shown = false;
    // The hook captures this, so it is removed before the paint window is destroyed.
    m_paint.SetTickHook(nullptr);
    KillTimer(SCREENLRC_TIMER_HOVER);
    // This flag is global and outlives the window; left set, it would make the next window's hover
    // check believe its bar is already showing.
    g_hoverShown = false;
    // The owned windows go first: their objects are members of this one.
    if (m_bar.IsWindow())
        m_bar.DestroyWindow();
    if (m_paint.IsWindow())
        m_paint.DestroyWindow();
    return 0;
}

int CScreenLrcCtrl::WindowWidth() {
    RECT rc;
    GetWindowRect(&rc);
    return rc.right - rc.left;
}

LRESULT CScreenLrcCtrl::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
    Invalidate(FALSE);
    handled = FALSE;
    return 0;
}

LRESULT CScreenLrcCtrl::OnPaint(UINT msg, WPARAM wParam, LPARAM, BOOL&) {
    PAINTSTRUCT ps{};
    HDC dc = msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wParam) : BeginPaint(&ps);
    RECT rc;
    GetClientRect(&rc);
    HBRUSH brush = CreateSolidBrush(m_panelColor);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
    if (msg != WM_PRINTCLIENT)
        EndPaint(&ps);
    return 0;
}

LRESULT CScreenLrcCtrl::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    const int command = wParam ? SW_SHOWNOACTIVATE : SW_HIDE;
    // The hover check also keeps the lyric over the window: it runs only while the window shows, and
    // a window moved while hidden takes the lyric along as it shows.
    m_shown = wParam != 0;
    if (wParam)
        KeepPaintInPlace();
    ArmHoverCheck();
    if (m_paint.IsWindow())
        m_paint.ShowWindow(command);
    // The bar goes with the window, but comes back only on hover.
    if (m_bar.IsWindow() && (!wParam || CWindow::IsWindowVisible()))
        m_bar.ShowWindow(wParam && m_hover ? SW_SHOWNOACTIVATE : SW_HIDE);
    handled = FALSE;
    return 0;
}

BOOL CScreenLrcCtrl::ShowWindow(int command) {
    // When this changes the visibility, OnShowWindow runs inside the call and shows the lyric, so
    // the raise below comes after it.
    const BOOL was = CWindow::ShowWindow(command);
    // The lyric over its panel, whatever order the windows were shown in.
    if (command != SW_HIDE && m_paint.IsWindow())
        m_paint.SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return was;
}

void CScreenLrcCtrl::SetPanelAlpha(BYTE alpha) {
    // This is the opacity now applied; m_panelAlpha is the configured one, applied on hover or
    // with the background on.
    m_currentAlpha = alpha;
    ::SetLayeredWindowAttributes(m_hWnd, 0, alpha, LWA_ALPHA);
}

void CScreenLrcCtrl::ShowBar(bool show) {
    if (m_bar.IsWindow())
        m_bar.SetWindowPos(nullptr, 0, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                               (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

UINT CScreenLrcCtrl::HitTest(POINT p) const {
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    int cx = ::GetSystemMetrics(SM_CXFRAME), cy = ::GetSystemMetrics(SM_CYFRAME);
    // The grip is at most 4 pixels wide, however thick the system's frame is.
    if (cx > 3)
        cx = 4;
    if (cy > 3)
        cy = 4;
    UINT flags = 0;
    if (p.x >= rc.right - cx && p.x <= rc.right)
        flags |= HIT_RIGHT;
    else if (p.x >= rc.left && p.x <= rc.left + cx)
        flags |= HIT_LEFT;
    if (p.y >= rc.bottom - cy && p.y <= rc.bottom)
        flags |= HIT_BOTTOM;
    else if (p.y >= rc.top && p.y <= rc.top + cy)
        flags |= HIT_TOP;
    const bool horizontal = flags & (HIT_LEFT | HIT_RIGHT), vertical = flags & (HIT_TOP | HIT_BOTTOM);
    // On one edge only, the corner zone reaches twice as far along it, which makes corners easier
    // to catch. In a client area of 600 by 66 with 4 pixel grips, (598, 60) is at first just the
    // right edge; 60 is at least 66 - 8, so the bottom is added.
    if (horizontal && !vertical) {
        if (p.y >= rc.bottom - 2 * cy && p.y <= rc.bottom)
            flags |= HIT_BOTTOM;
        else if (p.y >= rc.top && p.y <= rc.top + 2 * cy)
            flags |= HIT_TOP;
    } else if (vertical && !horizontal) {
        if (p.x >= rc.right - 2 * cx && p.x <= rc.right)
            flags |= HIT_RIGHT;
        else if (p.x >= rc.left && p.x <= rc.left + 2 * cx)
            flags |= HIT_LEFT;
    }
    return flags ? flags : HIT_MOVE;
}

LRESULT CScreenLrcCtrl::OnSetCursor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    if (reinterpret_cast<HWND>(wParam) != m_hWnd || LOWORD(lParam) != HTCLIENT) {
        handled = FALSE;
        return 0;
    }
    POINT p;
    ::GetCursorPos(&p);
    ScreenToClient(&p);
    // During a drag the hit from the button press counts, so the cursor keeps its shape when the
    // pointer slips off the edge.
    const UINT hit = ::GetCapture() == m_hWnd && m_hit ? m_hit : HitTest(p);
    LPCWSTR cursor = nullptr;
    switch (hit) {
        case HIT_RIGHT:
        case HIT_LEFT:
            cursor = IDC_SIZEWE;
            break;
        case HIT_BOTTOM:
        case HIT_TOP:
            cursor = IDC_SIZENS;
            break;
        case HIT_RIGHT | HIT_BOTTOM:
        case HIT_LEFT | HIT_TOP:
            cursor = IDC_SIZENWSE;
            break;
        case HIT_LEFT | HIT_BOTTOM:
        case HIT_RIGHT | HIT_TOP:
            cursor = IDC_SIZENESW;
            break;
        default:
            break;
    }
    ::SetCursor(cursor ? LoadCursorW(nullptr, cursor)
                       : (::GetCapture() == m_hWnd ? m_cursorDrag : m_cursorOver));
    // This sets m_hover but not g_hoverShown; the next HoverCheck with the pointer inside sets
    // that one. Leaving clears both.
    if (!m_hover) {
        SetPanelAlpha(m_panelAlpha);
        ShowBar(true);
        m_hover = true;
    }
    // TRUE ends the processing, so the default handler does not replace the cursor just set.
    return TRUE;
}

void CScreenLrcCtrl::KeepPaintInPlace() {
    if (m_paint.IsWindow()) {
        RECT paint, self;
        m_paint.GetWindowRect(&paint);
        GetWindowRect(&self);
        // This catches moves that did not go through Positioning. The panel's own rectangle is
        // passed, so Positioning may also push it back onto the work area.
        if (paint.left != self.left || paint.top != self.top)
            Positioning(self);
    }
}

void CScreenLrcCtrl::ArmHoverCheck() {
    // Setting a timer with an identifier in use replaces it, so repeated calls leave one timer and
    // merely restart its period.
    if (m_shown && !(m_paint.IsWindow() && m_paint.Ticking()))
        SetTimer(SCREENLRC_TIMER_HOVER, kHoverCheckMs);
    else
        KillTimer(SCREENLRC_TIMER_HOVER);
}

// While the lyric scrolls its frame ticks wake the program anyway: the hover check is made at the
// first tick that comes about its period after the last one, and has no wake-ups of its own.
void CScreenLrcCtrl::OnPaintTick(bool tick) {
    // A call with false is no frame but a sign to choose again between timer and ticks.
    if (!tick) {
        ArmHoverCheck();
        return;
    }
    // The difference is unsigned, so it stays right when the message clock wraps. The threshold is
    // 100 - 15 = 85 ms: ticks at 30 and 60 are skipped and the one at 90 makes the check.
    if (m_shown && ::GetMessageTime() - m_lastHoverCheck >= kHoverCheckMs - kHoverCheckEarlyMs)
        HoverCheck();
}

void CScreenLrcCtrl::HoverCheck() {
    // The time is noted before the early returns below, so a check that finds nothing to do also
    // starts a new period.
    m_lastHoverCheck = ::GetMessageTime();
    KeepPaintInPlace();
    // A hidden window has no hover; asking where the cursor is costs a round trip to the display.
    if (!CWindow::IsWindowVisible())
        return;
    // Nor can a locked one start one. A panel that gets the pointer while clear (a compositing
    // manager blends it) or shows its background starts it itself, at the pointer's first message
    // (OnSetCursor): until then there is nothing to ask.
    if (!m_hover && !g_hoverShown &&
        (m_locked || m_showBackground || vireola::ui::LayeredWindowTakesPointerWhenClear(m_hWnd)))
        return;
    POINT p;
    ::GetCursorPos(&p);
    RECT rc;
    GetWindowRect(&rc);
    if (::PtInRect(&rc, p) && !m_locked) {
        if (g_hoverShown)
            return;
        g_hoverShown = true;
        m_hover = true;
        if (CWindow::IsWindowVisible())
            ShowBar(true);
        if (!m_showBackground)
            SetPanelAlpha(m_panelAlpha);
        return;
    }
    // Neither path has started a hover, so there is nothing to hide.
    if (!m_hover && !g_hoverShown)
        return;
    if (!m_locked) {
        // An empty rectangle contains no point, so without a bar window the test below fails by
        // itself.
        RECT bar{};
        if (m_bar.IsWindow())
            m_bar.GetWindowRect(&bar);
        // The hover holds while the pointer is on the bar, which lies outside the panel, while a
        // drag has the capture, or while the background is on. A locked window skips these
        // exceptions and ends its hover at once.
        if (::PtInRect(&bar, p) || ::GetCapture() == m_hWnd || m_showBackground)
            return;
    }
    m_hover = false;
    g_hoverShown = false;
    ShowBar(false);
    if (!m_showBackground)
        SetPanelAlpha(0);
}

LRESULT CScreenLrcCtrl::OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
    HoverCheck();
    return 0;
}

LRESULT CScreenLrcCtrl::OnCommand(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    const UINT id = LOWORD(wParam);
    if (id < 1 || id > 9) {
        handled = FALSE;
        return 0;
    }
    // SendMessage returns after the host has handled the click. A host window that is gone is
    // passed over, and the click still counts as handled.
    if (::IsWindow(m_host))
        ::SendMessageW(m_host, m_message, id, lParam);
    return 0;
}

int CScreenLrcCtrl::Lines() {
    // At least one line is assumed, since FontFromHeight divides by this and the height limits are
    // multiplied by it.
    return std::max<int>(1, static_cast<int>(m_paint.GetLineCountOfLayout()));
}

LRESULT CScreenLrcCtrl::OnButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
    m_down = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    m_hit = HitTest(m_down);
    m_resizing = m_hit != HIT_MOVE;
    m_paint.SetResizing(m_resizing);
    // The capture is taken first because OnSetCursor reads it to choose the drag cursor. The
    // message is sent by hand since the system sends no WM_SETCURSOR while the mouse is captured.
    SetCapture();
    ::SendMessageW(m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd),
                   MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    return 0;
}

LRESULT CScreenLrcCtrl::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
    if (::GetCapture() != m_hWnd || !m_hit)
        return 0;
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Positions are relative to the client area. After a move, or a drag of the left or top edge,
    // the window's origin follows the pointer, so m_down stays valid as it is.
    const int dx = at.x - m_down.x, dy = at.y - m_down.y;
    if (dx == 0 && dy == 0)
        return 0;
    RECT w;
    GetWindowRect(&w);
    const int n = Lines();
    bool vertical = false;
    if (m_hit == HIT_MOVE) {
        ::OffsetRect(&w, dx, dy);
    } else {
        if (m_hit & HIT_RIGHT) {
            w.right = std::clamp<LONG>(w.right + dx, w.left + kMinWidth, w.left + kMaxWidth);
            // The right edge moves without the origin, so the start point must advance. From 598
            // to 608 the width grows by 10; without this line a step on to 610 would add 12
            // instead of 2. The bottom edge works the same way.
            m_down.x = at.x;
        } else if (m_hit & HIT_LEFT) {
            // The right edge stays put here, so the largest width gives the lowest left and the
            // smallest width the highest.
            w.left = std::clamp<LONG>(w.left + dx, w.right - kMaxWidth, w.right - kMinWidth);
        }
        if (m_hit & HIT_BOTTOM) {
            // The limits are per line: two lines allow heights from 48 to 300.
            w.bottom =
                std::clamp<LONG>(w.bottom + dy, w.top + n * kMinLineHeight, w.top + n * kMaxLineHeight);
            m_down.y = at.y;
            vertical = true;
        } else if (m_hit & HIT_TOP) {
            w.top =
                std::clamp<LONG>(w.top + dy, w.bottom - n * kMaxLineHeight, w.bottom - n * kMinLineHeight);
            vertical = true;
        }
    }
    Positioning(w);
    Refresh();
    // Positioning shifts a rectangle but keeps its size, so w still has the right height. A purely
    // horizontal drag leaves the font alone.
    if (vertical && dy != 0)
        FontFromHeight(w.bottom - w.top);
    return 0;
}

LRESULT CScreenLrcCtrl::OnButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_resizing = false;
    m_paint.SetResizing(false);
    // With the capture released and the hit cleared, the WM_SETCURSOR below tests the pointer's
    // position afresh and can restore the hand.
    m_hit = 0;
    ::SendMessageW(m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd),
                   MAKELPARAM(HTCLIENT, WM_LBUTTONUP));
    return 0;
}

void CScreenLrcCtrl::FontFromHeight(int height) {
    const int f = height / Lines();
    LOGFONTW font = m_paint.GetTextLogFont();
    font.lfHeight = -((2 * f) / 3 - 4);
    m_paint.SetTextLogFont(font, TRUE);
}

void CScreenLrcCtrl::ChangeFontSize(LONG bFontUp) {
    RECT w;
    GetWindowRect(&w);
    // The top stays fixed and the window grows or shrinks by 2 pixels whatever the line count. For
    // one line, 66 becomes 68 and the font goes from 40 to 41; with more lines a step may leave
    // the rounded size unchanged.
    w.bottom += bFontUp ? 2 : -2;
    const int n = Lines(), h = w.bottom - w.top;
    if (h < n * kMinLineHeight || h > n * kMaxLineHeight)
        return;
    Positioning(w);
    FontFromHeight(h);
}

void CScreenLrcCtrl::MoveToRect(RECT r) {
    const int n = Lines(), h = r.bottom - r.top;
    // A height outside the limits rejects the whole request, position included, whereas
    // OnSizeRequest clamps it. The width is not checked.
    if (h < n * kMinLineHeight || h > n * kMaxLineHeight)
        return;
    Positioning(r);
    FontFromHeight(h);
}

void CScreenLrcCtrl::Positioning(RECT r) {
    RECT work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT barRect{0, 0, CScreenLrcBar::kWidth, CScreenLrcBar::kHeight};
    if (m_bar.IsWindow())
        m_bar.GetWindowRect(&barRect);
    const int barW = barRect.right - barRect.left, barH = barRect.bottom - barRect.top;
    // The top has priority over the bottom, and the size is kept in either case.
    if (r.top < 0)
        ::OffsetRect(&r, 0, -r.top);
    else if (r.bottom > work.bottom)
        ::OffsetRect(&r, 0, work.bottom - r.bottom);
    // Sideways the window may leave the screen, but a bar's width of it must stay. With a bar of
    // 256 and a work area ending at 1920, a left of 1700 is pulled back to 1664.
    if (r.right < barW)
        ::OffsetRect(&r, barW - r.right, 0);
    else if (r.left > work.right - barW)
        ::OffsetRect(&r, work.right - barW - r.left, 0);
    int x = r.left + (r.right - r.left - barW) / 2;
    // The bar is centred on the window, then pushed inward at a screen edge without passing the
    // window's own side. A window 600 wide at 1664 would put it at 1836, so it goes to 1664.
    if (x + barW > work.right)
        x = std::max<int>(work.right - barW, r.left);
    else if (x < 0)
        x = std::min<int>(r.right - barW, 0);
    // Below the window when there is no room above: a bar 28 high needs a top of at least 29.
    const int y = barH < r.top ? r.top - barH : r.bottom;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    HDWP batch = ::BeginDeferWindowPos(3);
    // Each call may return a different batch handle, so the result must replace the old one.
    batch =
        ::DeferWindowPos(batch, m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    if (m_paint.IsWindow())
        batch = ::DeferWindowPos(batch, m_paint, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 flags);
    if (m_bar.IsWindow())
        batch = ::DeferWindowPos(batch, m_bar, nullptr, x, y, 0, 0, flags | SWP_NOSIZE);
    ::EndDeferWindowPos(batch);
}

LRESULT CScreenLrcCtrl::OnSizeRequest(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // The casts to short keep negative coordinates negative; LOWORD alone would turn -10 into
    // 65526.
    const int w = static_cast<short>(LOWORD(lParam)), h = static_cast<short>(HIWORD(lParam));
    const int left = static_cast<short>(LOWORD(wParam)), top = static_cast<short>(HIWORD(wParam));
    const int n = Lines();
    const int f = std::clamp(w, kMinWidth, kMaxWidth);
    const int height = std::max(std::min(n * kMaxLineHeight, h), n * kMinLineHeight);
    // The clamped width stays centred on the requested one: 400 becomes 500 and starts 50 further
    // left. Unlike MoveToRect, this leaves the font as it is.
    const int x = left + (w - f) / 2;
    Positioning(RECT{x, top, x + f, top + height});
    return 0;
}

LRESULT CScreenLrcCtrl::OnDisplayChange(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const int sw = LOWORD(lParam), sh = HIWORD(lParam);
    RECT r;
    GetWindowRect(&r);
    bool changed = false;
    if (sh < r.bottom) {
        // The window is moved up with its height kept, unless it is taller than the screen, where
        // the top stops at 0. On a screen 768 high, 900 to 966 becomes 702 to 768.
        r.top = std::max<LONG>(sh + r.top - r.bottom, 0);
        r.bottom = sh;
        changed = true;
    }
    if (sw < r.right) {
        r.left = std::max<LONG>(sw + r.left - r.right, 0);
        r.right = sw;
        changed = true;
    }
    if (changed)
        MoveToRect(r);
    return 0;
}

void CScreenLrcCtrl::SetTopmost(LONG on) {
    HWND band = on ? HWND_TOPMOST : HWND_NOTOPMOST;
    const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    // The panel goes first and the lyric second, so that the lyric lands above it when both enter
    // the band.
    SetWindowPos(band, 0, 0, 0, 0, flags);
    if (m_paint.IsWindow())
        m_paint.SetWindowPos(band, 0, 0, 0, 0, flags);
}

void CScreenLrcCtrl::SetBkgStyle(LONG show, COLORREF color, DWORD alpha) {
    m_panelColor = color;
    m_showBackground = show != FALSE;
    // The lower limit of 1 keeps the configured opacity apart from 0, which stands for the cleared
    // panel. A request of 0 becomes 1, and 300 becomes 255.
    m_panelAlpha = static_cast<BYTE>(std::clamp<DWORD>(alpha, 1, 255));
    SetPanelAlpha(m_showBackground ? m_panelAlpha : 0);
    Invalidate(FALSE);
}

void CScreenLrcCtrl::LockWindow(LONG lock) {
    LONG_PTR ex = GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE);
    // On this layered window the transparent style lets the mouse through to whatever lies below.
    // HoverCheck reads m_locked and hides a bar still showing at its next run.
    ex = lock ? (ex | WS_EX_TRANSPARENT) : (ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT));
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex);
    m_locked = lock != FALSE;
}

BOOL CScreenLrcCtrl::SelectTextColorProfile(UINT index) {
    // Profiles are numbered in the order AddTextColorProfile received them. An index past the end
    // leaves the colours as they are.
    if (index >= m_profiles.size())
        return FALSE;
    m_paint.SetTextColorProfile(m_profiles[index], TRUE);
    return TRUE;
}
