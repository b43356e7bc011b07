/*
 * Drives the desktop lyric control, a COM object, on behalf of the main window, and offers its
 * colour profiles as a pop-up menu. CDoDesktopLyric::Init has to succeed first: it fetches the
 * option settings, creates the control, ties it to its windows and gives it a timer object that
 * reads and sets the play time through the play manager. Without a control the other methods
 * return FALSE or do nothing. The colour menu creates a control object of its own and ticks the
 * profile which that object reports.
 */
#include "vireola/app/do_desktop_lyric.h"

#include "platform/com/streams.h"
#include "platform/com/task_text.h"
#include "vireola/app/main_menu.h"
#include "vireola/app/main_window.h"
#include "vireola/app/tray_wnd.h"
#include "vireola/program_folders.h"

// ---- Play time ----

HRESULT CDesktopLyricTimer::Create(IScreenLyricTimer** timer) {
    if (!timer)
        return E_POINTER;
    *timer = nullptr;
    CComObject<CDesktopLyricTimer>* object = nullptr;
    HRESULT hr = CComObject<CDesktopLyricTimer>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // Takes the first reference to the new object; Detach then passes it to the caller without a
    // release.
    CComPtr<IScreenLyricTimer> held(object);
    // The result is not checked: without a play manager the timer is still handed out, and its two
    // time methods answer E_FAIL.
    object->m_playManager.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER);
    *timer = held.Detach();
    return S_OK;
}

HRESULT CDesktopLyricTimer::GetPlayingTime(ULONG* millisec) {
    if (!m_playManager || !millisec)
        return E_FAIL;
    DWORD ms = *millisec;  // left as it was where the play manager writes nothing
    HRESULT hr = m_playManager->GetPosition(&ms);
    *millisec = ms;
    return hr;
}

HRESULT CDesktopLyricTimer::SetPlayingTime(ULONG millisec) {
    return m_playManager ? m_playManager->SetPosition(millisec) : E_FAIL;
}

// ---- Controller ----

CDoDesktopLyric::~CDoDesktopLyric() {
    // Released by hand to fix the order, with the control last: the preview was decoded from a
    // stream the control supplied.
    m_timer.Release();
    m_preview.reset();
    m_options.Release();
    m_lyric.Release();
}

// May be called again. Once control and settings are both there it returns TRUE at once and
// ignores the new window and message. After a failure the settings are kept, but a control that
// could not be tied to its windows is dropped, because a non-null m_lyric counts as ready
// everywhere else.
BOOL CDoDesktopLyric::Init(HWND main, UINT message) {
    if (!::IsWindow(main))
        return FALSE;
    if (m_lyric && m_options)
        return TRUE;
    if (!m_options) {
        QueryOptionSettings(&m_options);
        if (!m_options)
            return FALSE;
    }
    if (!m_lyric && FAILED(m_lyric.CoCreateInstance(CLSID_ScreenLyricCtrl, nullptr, CLSCTX_INPROC_SERVER)))
        return FALSE;
    // The tray window when there is one; otherwise the control gets a null owner.
    HWND owner = nullptr;
    if (CMainWindow* window = CMainWindow::Instance()) {
        if (CTrayWnd* tray = window->TrayWindow())
            owner = tray->GetHwnd();
    }
    if (FAILED(m_lyric->InitParentWnd(main, owner, message))) {
        m_lyric.Release();  // a later call tries again
        return FALSE;
    }
    if (!m_timer)
        CDesktopLyricTimer::Create(&m_timer);
    m_lyric->SetLyricTimer(m_timer);
    return TRUE;
}

BOOL CDoDesktopLyric::IsVisible() {
    LONG visible = 0;
    return m_lyric && SUCCEEDED(m_lyric->IsWindowVisible(&visible)) && visible;
}

BOOL CDoDesktopLyric::GetRect(RECT* out) {
    // Not initialised, so they may be read only after GetCurRect has succeeded. *out stays as it
    // was on failure.
    LONG l, t, r, b;
    if (!m_lyric || !out || FAILED(m_lyric->GetCurRect(&l, &t, &r, &b)))
        return FALSE;
    *out = {l, t, r, b};
    return TRUE;
}

BOOL CDoDesktopLyric::Show() {
    return m_lyric && SUCCEEDED(m_lyric->ShowScreenLyric(SW_SHOW));
}

BOOL CDoDesktopLyric::Hide() {
    return m_lyric && SUCCEEDED(m_lyric->ShowScreenLyric(SW_HIDE));
}

// TRUE means only that the request was passed on; the control's own result is not looked at,
// unlike in Show and Hide. SetPlaying works the same way.
BOOL CDoDesktopLyric::MoveToRect(const RECT* rect) {
    if (!m_lyric || !rect)
        return FALSE;
    m_lyric->MoveToRect(rect->left, rect->top, rect->right, rect->bottom);
    return TRUE;
}

BOOL CDoDesktopLyric::SetPlaying(BOOL playing) {
    if (!m_lyric)
        return FALSE;
    m_lyric->SetCurrentPlayStates(playing);
    return TRUE;
}

// An empty text is refused before it reaches the control, so this cannot be used to clear a lyric.
// LoadLyricFile treats an empty path alike.
BOOL CDoDesktopLyric::LoadLyricText(const std::u16string& text) {
    return m_lyric && !text.empty() && SUCCEEDED(m_lyric->LoadFromText(const_cast<LPWSTR>(text.c_str())));
}

BOOL CDoDesktopLyric::LoadLyricFile(const std::u16string& path) {
    return m_lyric && !path.empty() && SUCCEEDED(m_lyric->LoadFromFile(const_cast<LPWSTR>(path.c_str())));
}

void CDoDesktopLyric::StartScroll() {
    if (m_lyric)
        m_lyric->StartScroll();
}

void CDoDesktopLyric::StopScroll(BOOL reset) {
    if (m_lyric)
        m_lyric->StopScroll(reset);
}

void CDoDesktopLyric::ScrollToTime(ULONG ms) {
    if (m_lyric)
        m_lyric->ScrollToTime(ms);
}

// out is cleared first, so a failure never leaves an old name in it. An empty name from the
// control also counts as failure.
BOOL CDoDesktopLyric::GetFontName(std::u16string& out) {
    out.clear();
    if (!m_lyric)
        return FALSE;
    LPWSTR face = nullptr;
    if (SUCCEEDED(m_lyric->GetTextFont(&face)))
        out = vireola::TakeTaskText(face);
    return !out.empty();
}

BOOL CDoDesktopLyric::SetFontName(const std::u16string& name) {
    return m_lyric && !name.empty() && SUCCEEDED(m_lyric->SetTextFont(const_cast<LPWSTR>(name.c_str()), 1));
}

BOOL CDoDesktopLyric::IsTwoLines(BOOL* out) {
    if (!m_lyric || !out)
        return FALSE;
    // The call's result is not checked; starting from 0, a call that writes nothing reads as "not
    // two lines".
    ULONG lines = 0, align = 0;
    m_lyric->GetLinesAndAlign(&lines, &align);
    *out = lines == 2;
    return TRUE;
}

BOOL CDoDesktopLyric::GetTwoLines(LONG* twoLines) {
    BOOL two = FALSE;
    if (!twoLines || !IsTwoLines(&two))
        return FALSE;
    *twoLines = two ? 1 : 0;
    return TRUE;
}

BOOL CDoDesktopLyric::SetTwoLines(LONG twoLines) {
    return m_lyric && SUCCEEDED(twoLines ? m_lyric->SetLinesAndAlign(2, 3) : m_lyric->SetLinesAndAlign(1, 1));
}

// Only profiles 0 to 3 are written to *index. For 4 or more the caller's value stays and the
// result is still TRUE, so give *index a starting value.
BOOL CDoDesktopLyric::GetColorProfile(LONG* index) {
    if (!m_lyric || !index)
        return FALSE;
    ULONG current = 0;
    m_lyric->GetCurTextColorProfileIndex(&current);
    if (current <= 3)
        *index = static_cast<LONG>(current);
    return TRUE;
}

BOOL CDoDesktopLyric::SetColorProfile(LONG index) {
    // Negative values are stopped here because the cast would turn -1 into 4294967295. The upper
    // limit is left to the control.
    return m_lyric && index >= 0 && SUCCEEDED(m_lyric->SetTextColorProfileByIndex(static_cast<ULONG>(index)));
}

BOOL CDoDesktopLyric::Lock(BOOL lock) {
    return m_lyric && SUCCEEDED(m_lyric->LockWindow(lock));
}

BOOL CDoDesktopLyric::IsLocked() {
    LONG locked = 0;
    return m_lyric && SUCCEEDED(m_lyric->IsWindowLocked(&locked)) && locked;
}

void CDoDesktopLyric::OnButton(WPARAM code) {
    if (!m_lyric)
        return;
    switch (code) {
        case 5:
            m_lyric->ChangeFontSize(0);
            break;
        case 6:
            m_lyric->ChangeFontSize(1);
            break;
        case 9:
            m_lyric->ShowScreenLyric(SW_HIDE);
            break;
        default:
            break;
    }
}

BOOL CDoDesktopLyric::GetPreviewImage(std::shared_ptr<Gdiplus::Image>& image) {
    if (!m_lyric)
        return FALSE;
    CComPtr<IStream> stream;
    if (FAILED(m_lyric->GetPreviewImg(&stream)) || !stream)
        return FALSE;
    LARGE_INTEGER start{};
    // Decoding starts at the stream's current position, which need not be the beginning.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    std::shared_ptr<Gdiplus::Image> decoded(Gdiplus::Image::FromStream(stream));
    // FromStream can return an object that holds only an error status, so both tests are needed.
    // On failure neither m_preview nor image changes.
    if (!decoded || decoded->GetLastStatus() != Gdiplus::Ok)
        return FALSE;
    // Shared with the caller: the next call replaces m_preview, but an image handed out earlier
    // lives on while its holder keeps it.
    m_preview = decoded;
    image = m_preview;
    return TRUE;
}

// ---- Colour menu ----

CDesktopLyricColorMenu::CDesktopLyricColorMenu() {
    if (FAILED(m_lyric.CoCreateInstance(CLSID_ScreenLyricCtrl, nullptr, CLSCTX_INPROC_SERVER)))
        return;
    CComPtr<IResourceSettings> resources;
    QueryResourceSettings(&resources);
    if (!resources)
        return;
    static constexpr LPCWSTR kKeys[4] = {u"dlyric_color_title1_text", u"dlyric_color_title2_text",
                                         u"dlyric_color_title3_text", u"dlyric_color_title4_text"};
    for (UINT i = 0; i < 4; ++i) {
        LPWSTR text = nullptr;
        // S_FALSE is a success code, so it is compared by value. The entry is skipped here and
        // appears in the menu with an empty text.
        if (resources->GetText(kKeys[i], &text) == S_FALSE) {
            CoTaskMemFree(text);
            continue;
        }
        m_texts[kFirstCommand + i] = vireola::TakeTaskText(text);
    }
}

CDesktopLyricColorMenu::~CDesktopLyricColorMenu() {
    if (m_menu)
        DestroyMenu(m_menu);
}

// Makes the menu anew on each call so that the tick is current. The object owns the handle: it is
// valid until the next Build or the destructor, and callers must not destroy it.
HMENU CDesktopLyricColorMenu::Build() {
    if (m_texts.empty())
        return nullptr;
    if (m_menu)
        DestroyMenu(m_menu);
    m_menu = CreatePopupMenu();
    // All four entries are added even where a text is missing, so a command minus kFirstCommand is
    // always the profile index.
    for (UINT command = kFirstCommand; command < kFirstCommand + 4; ++command) {
        auto it = m_texts.find(command);
        AppendMenuW(m_menu, MF_STRING, command, it == m_texts.end() ? u"" : it->second.c_str());
    }
    ULONG index = 0;
    // Index 2 ticks kFirstCommand + 2; an index above 3 matches no entry and ticks nothing.
    if (m_lyric && SUCCEEDED(m_lyric->GetCurTextColorProfileIndex(&index)))
        CheckMenuItem(m_menu, kFirstCommand + index, MF_BYCOMMAND | MF_CHECKED);
    return m_menu;
}

// Without TPM_RETURNCMD the choice reaches owner as a WM_COMMAND carrying the entry's command;
// nothing is applied here. Only x is adjusted to the monitor.
void CDesktopLyricColorMenu::Show(HWND owner, int x, int y) {
    if (HMENU menu = Build())
        TrackPopupMenu(menu, 0, ClampMenuPointToMonitor(x, y), y, 0, owner, nullptr);
}
