/*
 * Passes COM calls on to the desktop lyric window and remembers the choices it reports itself:
 * font name, profile index, line count and alignment. The window is there only once InitParentWnd
 * has succeeded; before that, and from FinalRelease on, m_window is null and the calls that need
 * it return E_FAIL. The setters for font, profile and lines also write to m_options if it could be
 * obtained, and InitParentWnd replays the stored values through those same setters. m_control owns
 * the window object, while m_window is a plain pointer to it.
 */
#include "screenlyric/screen_lyric_ctrl.h"

#include "platform/base/debug_channel.h"
#include "platform/com/task_text.h"
#include "screenlyric/screen_lrc_ctrl.h"

namespace {

// Each gradient runs out to its second colour and back, so top and bottom match. Colours are
// COLORREF values, blue in the high byte: 0xE19800 is red 0x00, green 0x98, blue 0xE1.
TextColorProfile Profile(const char16_t* name, COLORREF a1, COLORREF a2, COLORREF b1, COLORREF b2) {
    TextColorProfile p;
    p.name = name;
    p.first = LyricGradient{3, {a1, a2, a1}};
    p.second = LyricGradient{3, {b1, b2, b1}};
    return p;
}

}  // namespace

CComScreenLyricCtrl::CComScreenLyricCtrl() = default;
CComScreenLyricCtrl::~CComScreenLyricCtrl() = default;

// The profiles are filled in before any window exists, so their count and names can be asked for
// before InitParentWnd. A profile's position here is the index that goes into the options, so
// reordering them changes what a stored choice means.
HRESULT CComScreenLyricCtrl::FinalConstruct() {
    m_profiles = {
        Profile(u"1", 0x333333, 0x5A5A5A, 0xE19800, 0xCF6D0C),
        Profile(u"2", 0xE19800, 0xCF6D0C, 0x674FEE, 0x271C95),
        Profile(u"3", 0x093E1C, 0x149240, 0x0099FF, 0x0033CA),
        Profile(u"4", 0x4A0D39, 0xAD1869, 0xA562FF, 0x7925C5),
    };
    return S_OK;
}

void CComScreenLyricCtrl::FinalRelease() {
    // The windows go with the object: their paint window holds the host's timer, which the host
    // releases after the object.
    m_window = nullptr;
    // m_control is null if InitParentWnd never succeeded, and its window may already be gone, for
    // instance destroyed along with its parent.
    if (m_control && m_control->IsWindow())
        m_control->DestroyWindow();
    // Freed only after DestroyWindow, which still sends messages to this object while it runs.
    m_control.reset();
    m_options.Release();
}

// The look is set in steps that build on each other: window first, then fixed defaults, then
// stored options, and showing last, so the window does not appear with settings that are about to
// change.
HRESULT CComScreenLyricCtrl::InitParentWnd(HWND hwnd, HWND parentHwnd, UINT msg) {
    if (m_window)
        return S_OK;  // made already: the windows stay as they are
    // The window starts as a strip 70 pixels high along the bottom of the primary screen: at 1920
    // x 1080 it spans 0,1010 to 1920,1080.
    const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    auto control = std::make_unique<CScreenLrcCtrl>();
    if (!control->Create(parentHwnd, RECT{0, height - 70, width, height}, hwnd, msg)) {
        vireola::debug::Trace(vireola::debug::Area::app, "desktop lyric: its window could not be made");
        return E_FAIL;
    }
    // The members are set only after Create succeeded. On failure the local pointer frees the
    // object, m_window stays null and a later call can try again.
    m_control = std::move(control);
    m_window = m_control.get();
    m_window->SetWindowText(kPlaceholder);
    m_window->SetBkgStyle(FALSE, 0, 128);
    m_window->SetEdge(TRUE, 0xFFFFFF, FALSE);
    for (int i = 0; i < 3; ++i)
        m_window->AddTextColorProfile(m_profiles[static_cast<size_t>(i)]);

    // Settings are optional: if the component or its options cannot be had, m_options stays null,
    // the defaults below apply and the setters skip storing.
    CComPtr<IAppSettings> settings;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        settings->GetOptionSettings(&m_options);
    LPWSTR font = nullptr;
    LONG profile = 0, lines = 1, visible = 0;
    if (m_options) {
        if (FAILED(m_options->get_ScreenLyricFont(&font))) {
            CoTaskMemFree(font);
            font = nullptr;
        }
        if (FAILED(m_options->get_ScreenLyricColorProfile(&profile)))
            profile = 0;
        if (FAILED(m_options->get_ScreenLyricLines(&lines)))
            lines = 1;
        if (FAILED(m_options->get_ScreenLyricVisible(&visible)))
            visible = 0;
    }
    // A missing or empty name leaves the window's own font in place and m_fontName empty.
    if (font && *font)
        SetTextFont(font, TRUE);
    // SetTextFont has copied the name into m_fontName by now, and CoTaskMemFree accepts null.
    CoTaskMemFree(font);
    // The cast lets one upper bound catch negative values too: -1 becomes 4294967295 and is
    // refused. The fallback to 0 also overwrites the stored value.
    if (FAILED(SetTextColorProfileByIndex(static_cast<ULONG>(profile))))
        SetTextColorProfileByIndex(0);  // a stored value out of range
    // Alignment is not stored, so it is derived from the line count. Any stored count other than 2
    // gives one line, and that 1 is written back.
    if (lines == 2)
        SetLinesAndAlign(2, 3);
    else
        SetLinesAndAlign(1, 1);
    SetTopmost(TRUE);
    ShowScreenLyric(visible ? SW_SHOW : SW_HIDE);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::GetHostWind(HWND* hwnd) {
    if (!m_window || !hwnd)
        return E_FAIL;
    *hwnd = m_window->GetHostWnd();
    return S_OK;
}

HRESULT CComScreenLyricCtrl::IsWindowVisible(LONG* bVisible) {
    if (!m_window || !bVisible)
        return E_FAIL;
    *bVisible = m_window->IsWindowVisible();
    return S_OK;
}

HRESULT CComScreenLyricCtrl::IsScrolling(LONG* bScrolling) {
    if (!m_window || !bScrolling)
        return E_FAIL;
    *bScrolling = m_window->IsScrolling();
    return S_OK;
}

// S_OK means only that there was a window to pass the text to; whether the lyric could be read is
// not reported.
HRESULT CComScreenLyricCtrl::LoadFromText(LPWSTR strLyrics) {
    if (!m_window)
        return E_FAIL;
    m_window->LoadFromText(strLyrics);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::LoadFromFile(LPWSTR fileName) {
    if (!m_window)
        return E_FAIL;
    m_window->LoadFromFile(fileName);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::StartScroll() {
    if (!m_window)
        return E_FAIL;
    m_window->StartScroll();
    return S_OK;
}

HRESULT CComScreenLyricCtrl::StopScroll(LONG bReset) {
    if (!m_window)
        return E_FAIL;
    m_window->StopScroll(bReset);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::ScrollToTime(ULONG dwMillisec) {
    if (!m_window)
        return E_FAIL;
    m_window->ScrollToTime(dwMillisec);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetKalaOK(LONG bKalaOk) {
    if (!m_window)
        return E_FAIL;
    m_window->SetKalaOK(bKalaOk);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetAutoWidth(LONG bAuto) {
    if (!m_window)
        return E_FAIL;
    m_window->SetAutoWidth(bAuto);
    return S_OK;
}

// A refused line count changes neither the window, the remembered values nor the options. The
// alignment is passed on unchecked.
HRESULT CComScreenLyricCtrl::SetLinesAndAlign(ULONG nLines, ULONG nAlign) {
    if (!m_window)
        return E_FAIL;
    if (nLines != 1 && nLines != 2)
        return E_INVALIDARG;
    m_window->SetLinesAndAlign(nLines, nAlign);
    m_lines = nLines;
    m_align = nAlign;
    if (m_options)
        m_options->put_ScreenLyricLines(static_cast<LONG>(nLines));
    return S_OK;
}

// Null is remembered and stored as an empty name, which the next InitParentWnd treats as no
// choice. The name is stored whatever bRightNow says.
HRESULT CComScreenLyricCtrl::SetTextFont(LPWSTR fontName, LONG bRightNow) {
    if (!m_window)
        return E_FAIL;
    m_window->SetTextFontName(fontName, bRightNow);
    m_fontName = fontName ? fontName : u"";
    if (m_options)
        m_options->put_ScreenLyricFont(m_fontName.c_str());
    return S_OK;
}

HRESULT CComScreenLyricCtrl::GetLinesAndAlign(ULONG* nLines, ULONG* nAlign) {
    if (!m_window)
        return E_FAIL;
    if (nLines)
        *nLines = m_lines;
    if (nAlign)
        *nAlign = m_align;
    return S_OK;
}

// Answers from the remembered name, not from the window: empty until SetTextFont has been called.
HRESULT CComScreenLyricCtrl::GetTextFont(LPWSTR* fontName) {
    if (!m_window || !fontName)
        return E_FAIL;
    *fontName = vireola::TaskTextCopy(m_fontName);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetCurrentPlayStates(LONG bPlaying) {
    if (!m_window)
        return E_FAIL;
    m_window->SetPlayState(bPlaying);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::ChangeFontSize(LONG bFontUp) {
    if (!m_window)
        return E_FAIL;
    m_window->ChangeFontSize(bFontUp);
    return S_OK;
}

// Passed on without being remembered or stored, like shadow, smoothing and opacity below, so a new
// object does not bring back the caller's choice.
HRESULT CComScreenLyricCtrl::SetEdge(LONG bEdge, ULONG colrEdge, LONG bRightNow) {
    if (!m_window)
        return E_FAIL;
    m_window->SetEdge(bEdge, colrEdge, bRightNow);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetShadow(LONG bEdge, ULONG colrShadow, LONG bRightNow) {
    if (!m_window)
        return E_FAIL;
    m_window->SetShadow(bEdge, colrShadow, bRightNow);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetSmooth(LONG bSmooth, LONG bRightNow) {
    if (!m_window)
        return E_FAIL;
    m_window->SetSmooth(bSmooth, bRightNow);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetTextTransp(BYTE byAlpha, LONG bRightNow) {
    if (!m_window)
        return E_FAIL;
    m_window->SetTextTransp(byAlpha, bRightNow);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetTopmost(LONG bTopmost) {
    if (!m_window)
        return E_FAIL;
    m_window->SetTopmost(bTopmost);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetBkgStyle(LONG bShowBkg, ULONG colr, ULONG nAlpha) {
    if (!m_window)
        return E_FAIL;
    m_window->SetBkgStyle(bShowBkg, colr, nAlpha);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetWindowText(LPWSTR lpszString) {
    if (!m_window)
        return E_FAIL;
    m_window->SetWindowText(lpszString);
    return S_OK;
}

// Applied at once, and remembered and stored only after the index passed the check, so m_profile
// stays a valid index.
HRESULT CComScreenLyricCtrl::SetTextColorProfileByIndex(ULONG index) {
    if (index >= m_profiles.size() || !m_window)
        return E_FAIL;
    m_window->SetTextColorProfile(m_profiles[index], TRUE);
    m_profile = index;
    if (m_options)
        m_options->put_ScreenLyricColorProfile(static_cast<LONG>(index));
    return S_OK;
}

// Needs no window; gives 0 until a profile has been chosen.
HRESULT CComScreenLyricCtrl::GetCurTextColorProfileIndex(ULONG* index) {
    if (!index)
        return E_FAIL;
    *index = m_profile;
    return S_OK;
}

HRESULT CComScreenLyricCtrl::GetTextColorProfileCount(ULONG* count) {
    if (!count)
        return E_FAIL;
    *count = static_cast<ULONG>(m_profiles.size());
    return S_OK;
}

HRESULT CComScreenLyricCtrl::GetTextColorProfileName(ULONG index, LPWSTR* name) {
    if (index >= m_profiles.size() || !name)
        return E_FAIL;
    *name = vireola::TaskTextCopy(m_profiles[index].name);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::Clear() {
    if (!m_window)
        return E_FAIL;
    m_window->Clear();
    return S_OK;
}

HRESULT CComScreenLyricCtrl::LockWindow(LONG bLock) {
    if (!m_window)
        return E_FAIL;
    m_window->LockWindow(bLock);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::IsWindowLocked(LONG* bLock) {
    if (!m_window || !bLock)
        return E_FAIL;
    *bLock = m_window->IsWindowLocked();
    return S_OK;
}

// Other show commands, such as SW_HIDE, pass unchanged. The visibility is not written to the
// options here.
HRESULT CComScreenLyricCtrl::ShowScreenLyric(ULONG cmd) {
    if (!m_window)
        return E_FAIL;
    // Shown without taking the focus from the program the listener works in.
    m_window->ShowWindow(cmd == SW_SHOW ? SW_SHOWNOACTIVATE : static_cast<int>(cmd));
    return S_OK;
}

HRESULT CComScreenLyricCtrl::SetLyricTimer(IScreenLyricTimer* timer) {
    if (!m_window)
        return E_FAIL;
    m_window->SetLyricTimer(timer);
    return S_OK;
}

HRESULT CComScreenLyricCtrl::GetPreviewImg(IStream** stream) {
    if (!m_window)
        return E_FAIL;
    m_window->GetPreviewImg(stream);
    return S_OK;
}

// Each edge is optional: a null pointer skips it.
HRESULT CComScreenLyricCtrl::GetCurRect(LONG* left, LONG* top, LONG* right, LONG* bottom) {
    if (!m_window)
        return E_FAIL;
    RECT rc{};
    m_window->GetCurRect(&rc);
    if (left)
        *left = rc.left;
    if (top)
        *top = rc.top;
    if (right)
        *right = rc.right;
    if (bottom)
        *bottom = rc.bottom;
    return S_OK;
}

HRESULT CComScreenLyricCtrl::MoveToRect(LONG left, LONG top, LONG right, LONG bottom) {
    if (!m_window)
        return E_FAIL;
    m_window->MoveToRect(RECT{left, top, right, bottom});
    return S_OK;
}

// Enters the class in ATL's object map, through which the module finds its class factory by CLSID.
OBJECT_ENTRY_AUTO(CLSID_ScreenLyricCtrl, CComScreenLyricCtrl)
