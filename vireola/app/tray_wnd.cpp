/*
 * Puts the player's icon in the notification area and serves it through a popup window that is
 * never shown. Create makes the poster and the play manager before the window, because WM_CREATE
 * already needs both to subscribe to sound events. A state change then travels from the sink
 * through the poster to OnState, which picks a tip and hands it to SetTip. Tips and the update
 * balloon share the one m_data record: AddIcon fills it, and later changes reuse its window handle
 * and id to reach the same icon.
 */
#include "vireola/app/tray_wnd.h"

#include <algorithm>

#include "platform/com/object.h"
#include "vireola/app/back_window.h"
#include "vireola/app/main_menu.h"
#include "vireola/app/main_window.h"
#include "vireola/app/ui_helper_player.h"
#include "vireola/ui_poster.h"

namespace {

// Copies at most the field's room less one, always terminated.
template <size_t N>
void CopyField(WCHAR (&field)[N], const std::u16string& text) {
    // A field of 8 units and a text of 20 give n = 7, and field[7] takes the terminator.
    const size_t n = std::min(text.size(), N - 1);
    std::copy_n(text.data(), n, field);
    field[n] = 0;
}

std::u16string IdleTip() {
    std::u16string tip;
    LookUpText(u"player_format_title_text", tip);
    return tip;
}

// A sink that counts its references: an event under way on the play manager's thread when the window
// ends keeps only the sink and the poster, and what it posts finds no window.
class CTraySoundEvents final : public vireola::com::Object<ISoundTaskEvents> {
public:
    CTraySoundEvents(std::weak_ptr<CTrayWnd> tray, std::shared_ptr<CUiPoster> poster)
        : m_tray(std::move(tray)), m_poster(std::move(poster)) {}

    HRESULT OnSoundTaskStateChange(SoundTaskState state) override {
        // This runs on the play manager's thread, so the closure carries copies and not the sink's
        // this; the window is locked only when the closure runs.
        m_poster->Post([tray = m_tray, state] {
            if (auto window = tray.lock())
                window->OnState(state);
        });
        return S_OK;
    }
    HRESULT OnError(LONG) override { return S_OK; }

private:
    const std::weak_ptr<CTrayWnd> m_tray;
    const std::shared_ptr<CUiPoster> m_poster;
};

}  // namespace

CTrayWnd::CTrayWnd() : m_tip(IdleTip()) {}

CTrayWnd::~CTrayWnd() {
    // Destroying the window runs WM_DESTROY while the members are still alive, which ends the
    // subscription and removes the icon before its handle is freed.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    if (m_icon)
        DestroyIcon(m_icon);
    m_created.disconnect_all();
}

BOOL CTrayWnd::Create() {
    m_poster = CUiPoster::Create();
    m_playManager.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER);
    RECT none{};
    CWindowImpl::Create(nullptr, &none, nullptr, WS_POPUP, 0);
    // A failed AddIcon does not make this FALSE; HasIcon tells about that.
    return m_playManager && GetHwnd();
}

BOOL CTrayWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
    lResult = 0;
    switch (uMsg) {
        case WM_CREATE:
            m_hWnd = hWnd;
            // The slots run before AddIcon, so HasIcon is still FALSE inside them.
            m_created(0);
            AddIcon();
            m_taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
            if (m_playManager && m_poster) {
                // weak_from_this needs the window to be owned by a shared_ptr; otherwise the
                // sink's pointer is empty and every state is dropped.
                m_soundEvents.Attach(new CTraySoundEvents(weak_from_this(), m_poster));
                AtlAdvise(m_playManager, m_soundEvents, __uuidof(ISoundTaskEvents), &m_cookie);
            }
            if (g_pUpdateOpt) {
                g_pUpdateOpt->StateSignal().connect(this, &CTrayWnd::OnUpdateState);
                g_pUpdateOpt->ProgressSignal().connect(this, &CTrayWnd::OnUpdateProgress);
            }
            return TRUE;
        case WM_DESTROY:
            if (m_cookie && m_playManager)
                AtlUnadvise(m_playManager, __uuidof(ISoundTaskEvents), m_cookie);
            m_cookie = 0;
            m_soundEvents.Release();
            Shell_NotifyIconW(NIM_DELETE, &m_data);
            m_bIconAdded = FALSE;
            return TRUE;
        case UM_TRAY_CALLBACK:
            if (lParam == WM_LBUTTONDOWN) {
                if (CMainWindow* main = CMainWindow::Instance()) {
                    main->ShowWindow(TRUE);
                    main->BringToFront();
                }
            } else if (lParam == WM_RBUTTONDOWN) {
                OnRightClick();
            }
            return TRUE;
        default:
            // The number is assigned at run time, so it cannot be a case label. Zero means that
            // the registration failed.
            if (m_taskbarCreated && uMsg == m_taskbarCreated) {
                AddIcon();
                return TRUE;
            }
            return FALSE;
    }
}

void CTrayWnd::AddIcon() {
    // The icon may be added more than once, so the handle of the earlier round is freed first.
    if (m_icon)
        DestroyIcon(m_icon);
    m_icon = LoadProgramIcon(16);
    m_data = NOTIFYICONDATAW{};
    m_data.cbSize = sizeof(m_data);
    m_data.hWnd = m_hWnd;
    m_data.uID = 1;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_data.uCallbackMessage = UM_TRAY_CALLBACK;
    m_data.hIcon = m_icon;
    CopyField(m_data.szTip, m_tip);
    m_bIconAdded = Shell_NotifyIconW(NIM_ADD, &m_data);
}

void CTrayWnd::SetTip(const std::u16string& tip) {
    m_tip = tip;
    if (tip.empty())
        return;
    // The flags are set anew because a balloon leaves NIF_INFO alone in them, and the tip would
    // then be ignored.
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    CopyField(m_data.szTip, tip);
    Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

void CTrayWnd::OnState(SoundTaskState state) {
    std::u16string tip;
    CComPtr<ISongInfo> song;
    if ((state == SOUNDTASK_PAUSED || state == SOUNDTASK_PLAYING || state == SOUNDTASK_CACHING) &&
        m_playManager && SUCCEEDED(m_playManager->GetCurPlayingSong(&song)) && song) {
        LPWSTR title = nullptr, artists = nullptr;
        const bool got = SUCCEEDED(song->get_SongTitle(&title)) && SUCCEEDED(song->get_SongArtists(&artists));
        std::u16string t = TakeText(title), a = TakeText(artists);
        // "Rain" by "Ann" gives "Rain - Ann"; one empty part is accepted, two fall back to the
        // idle tip.
        if (got && (!t.empty() || !a.empty()))
            tip = t + u" - " + a;
    }
    SetTip(tip.empty() ? IdleTip() : tip);
}

void CTrayWnd::OnUpdateState(UPDATE_STATE state) {
    if (state != UPDATE_STATE_DOWNLOADING)
        return;
    std::u16string title, message;
    LookUpText(u"application_name_text", title);
    LookUpText(u"update_balloon_info", message);
    m_data.uFlags = NIF_INFO;
    CopyField(m_data.szInfo, message);
    CopyField(m_data.szInfoTitle, title);
    m_data.dwInfoFlags = 0;
    Shell_NotifyIconW(NIM_MODIFY, &m_data);
}

void CTrayWnd::OnUpdateProgress(int percent) {
    std::u16string tip;
    LookUpText(u"update_tooltip_process", tip);
    const std::string number = std::to_string(percent) + "/100";
    // The number is plain ASCII, so each char widens correctly: 42 appends "42/100".
    tip.append(number.begin(), number.end());
    SetTip(tip);
}

void CTrayWnd::OnRightClick() {
    CMainWindow* main = CMainWindow::Instance();
    if (!main)
        return;
    if (::IsWindowVisible(main->m_hWnd))
        main->BringToFront();
    ::SetForegroundWindow(main->m_hWnd);
    // The member keeps the menu alive after this handler returns, and assigning it drops the hold
    // on the previous one.
    m_mainMenu = std::make_shared<CMainMenu>();
    POINT pt{};
    ::GetCursorPos(&pt);
    m_mainMenu->Show(main->m_hWnd, pt.x, pt.y);
}
