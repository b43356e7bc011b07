/*
 * Builds a row of picture buttons over a background image and relays their clicks to the owner
 * window. Creation gives button i the identifier i + 1 and the command handler accepts that same
 * range, so array order and identifiers must stay in step. The background serves two drawing
 * paths: the bar paints all of it, and a button gets the piece beneath itself through
 * WM_CTLCOLORBTN. It may be set before the window exists, but enabling and play state are ignored
 * until the buttons have windows.
 */
#include "screenlyric/screen_lrc_bar.h"

#include "interfaces/app_settings.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"

namespace {

constexpr LPCWSTR kTooltipKeys[CScreenLrcBar::kButtons] = {
    u"screenlyric_tooltip_prev_text",      u"screenlyric_tooltip_play_text",
    u"screenlyric_tooltip_pause_text",     u"screenlyric_tooltip_next_text",
    u"screenlyric_tooltip_font_down_text", u"screenlyric_tooltip_font_up_text",
    u"screenlyric_tooltip_color_text",     u"screenlyric_tooltip_setting_text",
    u"screenlyric_tooltip_close_text"};
// x of each button; play and pause share a place.
constexpr int kButtonX[CScreenLrcBar::kButtons] = {32, 60, 60, 88, 116, 144, 172, 200, 228};

std::u16string TextOf(IResourceSettings* resources, LPCWSTR key) {
    LPWSTR text = nullptr;
    std::u16string out;
    // A null resources pointer, a failed call or a null text all give an empty string, so a button
    // is still made when its tooltip cannot be found.
    if (resources && SUCCEEDED(resources->GetText(key, &text)) && text)
        out = text;
    CoTaskMemFree(text);
    return out;
}

}  // namespace

LRESULT CScreenLrcBar::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    CComPtr<IAppSettings> settings;
    CComPtr<IResourceSettings> resources;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        settings->GetResourceSettings(&resources);
    for (int i = 0; i < kButtons; ++i) {
        RECT rc{kButtonX[i], 0, kButtonX[i] + 28, 28};
        // Button 2 starts hidden because it shares its place with button 1; SetPlayState later
        // shows one and hides the other.
        DWORD style = WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (i == 2 ? 0 : WS_VISIBLE);
        m_buttons[i].SetTooltipText(TextOf(resources, kTooltipKeys[i]));
        m_buttons[i].Create(m_hWnd, rc, style, static_cast<UINT>(i + 1));
    }
    return 0;
}

void CScreenLrcBar::SetBackground(CImageButton::Image image) {
    m_background = std::move(image);
    if (IsWindow())
        Invalidate(FALSE);
}

void CScreenLrcBar::SetButtonImages(int index, CImageButton::Image normal, CImageButton::Image hover,
                                    CImageButton::Image pressed, CImageButton::Image disabled) {
    if (index < 0 || index >= kButtons)
        return;
    m_buttons[index].SetImages(std::move(normal), std::move(hover), std::move(pressed), std::move(disabled));
}

void CScreenLrcBar::EnableButton(int index, BOOL enable) {
    if (index >= 0 && index < kButtons && m_buttons[index].IsWindow())
        m_buttons[index].EnableWindow(enable);
}

void CScreenLrcBar::SetPlayState(BOOL playing) {
    if (!m_buttons[1].IsWindow() || !m_buttons[2].IsWindow())
        return;
    m_buttons[1].ShowWindow(playing ? SW_HIDE : SW_SHOW);
    m_buttons[2].ShowWindow(playing ? SW_SHOW : SW_HIDE);
}

LRESULT CScreenLrcBar::OnPaint(UINT msg, WPARAM wParam, LPARAM, BOOL&) {
    PAINTSTRUCT ps{};
    // WM_PRINTCLIENT brings its own device context in wParam; BeginPaint and EndPaint belong to
    // WM_PAINT.
    HDC dc = msg == WM_PRINTCLIENT ? reinterpret_cast<HDC>(wParam) : BeginPaint(&ps);
    RECT rc;
    GetClientRect(&rc);
    if (m_background) {
        Gdiplus::Graphics g(dc);
        g.DrawImage(m_background.get(), 0, 0, rc.right, rc.bottom);
    } else {
        FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    if (msg != WM_PRINTCLIENT)
        EndPaint(&ps);
    return 0;
}

LRESULT CScreenLrcBar::OnButtonColor(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    // The strip under the button, so the buttons look transparent over it.
    auto dc = reinterpret_cast<HDC>(wParam);
    auto button = reinterpret_cast<HWND>(lParam);
    RECT rc;
    ::GetClientRect(button, &rc);
    ::MapWindowPoints(button, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    RECT bar;
    GetClientRect(&bar);
    if (m_background && bar.right > 0 && bar.bottom > 0) {
        Gdiplus::Graphics g(dc);
        // The background is stretched over the bar, so the button's rectangle must be scaled back
        // to picture pixels. With a picture 512 wide on a bar 256 wide, sx is 2, and the button at
        // x 60 takes the 56 pixels from x 120.
        const double sx = static_cast<double>(m_background->GetWidth()) / bar.right;
        const double sy = static_cast<double>(m_background->GetHeight()) / bar.bottom;
        g.DrawImage(m_background.get(), Gdiplus::RectF(0, 0, rc.right - rc.left, rc.bottom - rc.top),
                    rc.left * sx, rc.top * sy, (rc.right - rc.left) * sx, (rc.bottom - rc.top) * sy,
                    Gdiplus::UnitPixel);
    }
    // The null brush keeps the button from filling over the strip just drawn.
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

LRESULT CScreenLrcBar::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    const UINT id = LOWORD(wParam);
    if (id < 1 || id > kButtons) {
        handled = FALSE;
        return 0;
    }
    ::SendMessageW(GetWindow(GW_OWNER), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return 0;
}
