// What the main window shows of the player, and where it keeps its windows.
#include <algorithm>

#include "UILibs/ui_base/controls/bk_button.h"
#include "UILibs/ui_base/controls/bk_slider.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "platform/shell/shellapi.h"
#include "vireola/app/main_window.h"
#include "vireola/online/usage_reports.h"

namespace {

enum { TIMER_PROGRESS = 101 };

// The result of LookUpText is not looked at: when it leaves out untouched, the caller gets an
// empty string.
std::u16string Text(LPCWSTR key) {
    std::u16string out;
    LookUpText(key, out);
    return out;
}

// Takes the monitor nearest to pt, so a point that lies on no screen still gets a work area. *work
// is written only on success, so callers test the result before they use it.
BOOL MonitorWork(POINT pt, RECT* work) {
    MONITORINFO info{sizeof(info)};
    if (!GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &info))
        return FALSE;
    *work = info.rcWork;
    return TRUE;
}

// The right and bottom edges are outside: in a work area from 0 to 1920, x = 1919 is inside and x
// = 1920 is not.
bool Inside(const RECT& r, POINT pt) {
    return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

}  // namespace

// Moves a skinned dialog without sizing it, shown or hidden.
void MoveDialogTo(CBkDialog* dialog, int x, int y, BOOL bShow) {
    if (!dialog || !dialog->m_hWnd || !::IsWindow(dialog->m_hWnd))
        return;
    // SWP_NOSIZE makes the two zero sizes below meaningless. A false bShow actively hides the
    // window; there is no value that leaves its visibility alone, so a caller that wants that
    // passes the present state.
    const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (bShow ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    ::SetWindowPos(dialog->m_hWnd, nullptr, x, y, 0, 0, flags);
    // The layer window gets the same position and flags, so the two stay together.
    if (HWND layer = dialog->GetLayerWnd())
        ::SetWindowPos(layer, nullptr, x, y, 0, 0, flags);
    static_cast<CBkWnd*>(dialog)->InvalidateRect();
}

// An id that the layout lacks is passed over, here and in the setters below, so callers need not
// check their elements.
void CMainWindow::SetShown(int id, BOOL shown) {
    if (IBkWnd* element = Element(id))
        element->SetVisible(shown, TRUE);
}

void CMainWindow::SetChecked(int id, BOOL checked) {
    if (auto* element = dynamic_cast<CBkWnd*>(Element(id)))
        element->SetCheckState(checked, TRUE);
}

void CMainWindow::SetText(int id, const std::u16string& text) {
    if (IBkWnd* element = Element(id))
        element->SetText(text.c_str());
}

// Both this window and m_back carry a picture button under the same id, which is why the dialog is
// a parameter. It may be null, as m_back can be.
void CMainWindow::SetPicture(CBkDialog* dialog, Gdiplus::Image* image) {
    if (!dialog)
        return;
    if (auto* button = dynamic_cast<CBkImageBtnWnd*>(dialog->FindChildByCmdID(11001))) {
        button->m_dyncImage.SetImage(image);
        button->Invalidate();
    }
}

// ---- Player state ----

void CMainWindow::OnPlayerState(STATE_PLAYER state) {
    switch (state) {
        // Stopping resets the position and ends the timer, but leaves the song texts and the play
        // button as they stand.
        case PLAYER_STATE_STOPPED:
            UpdateProgress(TRUE);
            KillTimer(TIMER_PROGRESS);
            m_bProgressTimer = FALSE;
            ShowLyrics(m_player && m_player->IsLyricLocal());
            break;
        // Starts the progress timer and brings back element 11012, which OnPlayingSongChanged hid.
        case PLAYER_STATE_PLAYING:
            ShowSongTexts(1);
            ShowPlayButton(FALSE);
            UpdateFavoriteButtons(FALSE);
            SetShown(11012, TRUE);
            SetLyricsPlaying(TRUE);
            DisablePositionSlider(FALSE);
            StartProgressTimer();
            ShowAlbumPicture(FALSE);
            break;
        case PLAYER_STATE_PAUSED:
            ShowSongTexts(2);
            ShowPlayButton(TRUE);
            SetLyricsPlaying(FALSE);
            break;
        // While the song is buffering the lyrics count as playing although the play button is
        // shown. State 3 replaces the title with the buffering text and leaves the artist line
        // empty.
        case PLAYER_STATE_CACHING:
            ShowSongTexts(3);
            ShowPlayButton(TRUE);
            SetLyricsPlaying(TRUE);
            break;
        // This state and the next one choose where the lyrics come from: FALSE loads them as text,
        // TRUE from a file.
        case PLAYER_STATE_LYRIC_TEXT:
            ShowSongTexts(4);
            ShowLyrics(FALSE);
            break;
        case PLAYER_STATE_LYRIC_FILE:
            ShowSongTexts(5);
            ShowLyrics(TRUE);
            break;
        case PLAYER_STATE_SONG_CHANGED:
            ShowSongTexts(6);
            ShowLyrics(FALSE);
            break;
        case PLAYER_STATE_INITED:
            ShowSongTexts(8);
            ShowPlayButton(TRUE);
            SetLyricsPlaying(FALSE);
            UpdateProgress(TRUE);
            ShowAlbumPicture(TRUE);
            UpdateFavoriteButtons(TRUE);
            DisablePositionSlider(TRUE);
            ShowLyrics(TRUE);
            break;
        default:
            break;
    }
}

// The number picks the wording: 0 and 8 give the placeholder texts, 3 the buffering text, and 1,
// 2, 4, 5 and 6 the details of the song. With another number both lines are emptied, since both
// strings are written whatever happened above.
void CMainWindow::ShowSongTexts(int state) {
    std::u16string title, artist;
    switch (state) {
        case 0:
        case 8:
            title = Text(u"player_format_title_text");
            artist = Text(u"player_format_author_text");
            break;
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
            if (m_player) {
                // Title and artist fall back separately, so a song with a title but no artist
                // shows its title beside the artist placeholder. Without a player both lines stay
                // empty.
                if (!m_player->GetSongTitle(title))
                    title = Text(u"player_format_title_text");
                if (!m_player->GetSongArtists(artist))
                    artist = Text(u"player_format_author_text");
            }
            break;
        case 3:
            title = Text(u"player_format_title_buf_text");
            break;
        default:
            break;
    }
    // Takes back the red that ShowPlayError gives this line.
    if (auto* line = dynamic_cast<CBkText*>(Element(11101)))
        line->SetTextColor(RGB(255, 255, 255));
    SetText(11101, title);
    SetText(11102, artist);
}

void CMainWindow::OnPlayError(SongFileStatusEnum status) {
    ShowPlayButton(TRUE);
    SetLyricsPlaying(FALSE);
    UpdateProgress(TRUE);
    ShowAlbumPicture(TRUE);
    SetShown(11007, FALSE);
    SetShown(11008, FALSE);
    SetShown(11012, TRUE);
    KillTimer(TIMER_PROGRESS);
    m_bProgressTimer = FALSE;
    DisablePositionSlider(TRUE);
    ShowLyrics(TRUE);
    ShowSongTexts(0);
    ShowPlayError(status);
}

// Writes only the title line, in red. The artist line keeps what ShowSongTexts put there.
void CMainWindow::ShowPlayError(SongFileStatusEnum status) {
    LPCWSTR key = nullptr;
    switch (status) {
        case FILE_STATUS_FORMAT_CANNOT_PLAY:
            key = u"file_status_format_cannot_play";
            break;
        case FILE_STATUS_LOCAL_FILE_NOT_FOUND:
            key = u"file_status_local_file_not_found";
            break;
        case FILE_STATUS_NET_FILE_CANNOT_CONNECT:
            key = u"file_status_net_file_cannot_connect";
            break;
        case FILE_STATUS_UNKNOWN_ERROR:
            key = u"file_status_unknown_error";
            break;
        default:
            break;
    }
    if (auto* line = dynamic_cast<CBkText*>(Element(11101)))
        line->SetTextColor(RGB(255, 0, 0));
    // A status without a text of its own empties the line rather than looking up a null key.
    SetText(11101, key ? Text(key) : std::u16string());
}

// Drops the old song's picture at once. Element 11012 stays hidden until the playing state or a
// play error shows it again.
void CMainWindow::OnPlayingSongChanged() {
    ShowAlbumPicture(TRUE);
    SetShown(11012, FALSE);
}

void CMainWindow::OnPictureState(GET_IMAGE_STATE state) {
    ShowAlbumPicture(state == GET_IMAGE_SUCCESS ? FALSE : TRUE);
}

// The two buttons are switched as a pair, so that one of them shows at a time.
void CMainWindow::ShowPlayButton(BOOL bShowPlay) {
    SetShown(11002, bShowPlay);
    SetShown(11003, !bShowPlay);
}

void CMainWindow::UpdateProgress(BOOL bReset) {
    auto* slider = dynamic_cast<IBkSlider*>(Element(11201));
    // The reset needs no player, so it also works before one exists.
    if (bReset) {
        if (slider) {
            slider->SetValue(0);
            slider->SetFillPos(0);
        }
        SetText(11103, Text(u"player_format_duration_text"));
        return;
    }
    if (!m_player)
        return;
    // Both start at zero, so a getter that writes nothing leaves its marker at the start of the
    // song.
    int percent = 0, buffered = 0;
    m_player->GetPlayPercent(&percent);
    m_player->GetBufferProgress(&buffered);
    if (slider) {
        // The scale has 5 extra steps at its low end: 0 percent stands at 5, 40 percent at 45 and
        // 100 percent at 105. The reset above puts the slider at 0, below the place where a song
        // begins. The range, the value and the fill must keep the same offset.
        slider->SetRange(0, 105);
        slider->SetValue(percent + 5);
        slider->SetFillPos(buffered + 5);
    }
    std::u16string time;
    m_player->GetPlayTimeText(time);
    SetText(11103, time);
}

void CMainWindow::StartProgressTimer() {
    // Killing the timer first starts a full new interval of 700 ms, and a repeated playing state
    // still leaves one timer. m_bProgressTimer is set and cleared along with the timer.
    KillTimer(TIMER_PROGRESS);
    SetTimer(TIMER_PROGRESS, 700);
    m_bProgressTimer = TRUE;
}

void CMainWindow::DisablePositionSlider(BOOL bDisable) {
    if (IBkWnd* slider = Element(11201))
        slider->SetDisabled(bDisable);
}

void CMainWindow::ShowAlbumPicture(BOOL bReset) {
    // Stays null on a reset or without a player, and both windows then get a null image. The
    // shared pointer keeps the picture alive until both have been given it.
    std::shared_ptr<Gdiplus::Image> image;
    if (!bReset && m_player)
        m_player->GetAlbumImage(image);
    SetPicture(this, image.get());
    SetPicture(m_back.get(), image.get());
}

// With bRead the player is asked and bMuted is overwritten; without it the caller's bMuted decides
// and the volume slider is left alone.
void CMainWindow::ShowMuteAndVolume(BOOL bRead, BOOL bMuted) {
    if (bRead) {
        if (!m_player)
            return;
        bMuted = m_player->IsMuted();
    }
    SetShown(11006, !bMuted);
    SetShown(11009, bMuted);
    int volume = 0;
    // bRead is tested first because the player is known to be there only in that case.
    if (bRead && m_player->GetVolume(&volume)) {
        if (auto* slider = dynamic_cast<IBkSlider*>(Element(11202)))
            slider->SetValue(volume);
    }
}

void CMainWindow::Mute() {
    if (m_player)
        m_player->SetMute(true);
    // The buttons change even without a player. SoundOn does the reverse in the same way.
    SetShown(11006, FALSE);
    SetShown(11009, TRUE);
}

void CMainWindow::SoundOn() {
    if (m_player)
        m_player->SetMute(false);
    SetShown(11006, TRUE);
    SetShown(11009, FALSE);
}

void CMainWindow::ShowEqButtons(BOOL bOn) {
    if (!m_player)
        return;
    SetShown(11010, bOn);
    SetShown(11011, !bOn);
}

// With bAsk the mode passed in is ignored and the list manager's is used, or PLAYLIST_MODE_NEXT
// when it cannot be asked.
void CMainWindow::ShowPlayMode(int mode, BOOL bAsk) {
    if (bAsk) {
        CComPtr<IListManager> lists;
        PlayMode asked = PLAYLIST_MODE_NEXT;
        if (SUCCEEDED(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) &&
            SUCCEEDED(lists->GetPlayMode(&asked)))
            mode = asked;
        else
            mode = PLAYLIST_MODE_NEXT;
    }
    // Five buttons, 11301 to 11305, stand for modes 0 to 4, so mode 2 checks 11303. The next id,
    // 11306, is already the desktop lyric's button. A mode outside the range leaves the present
    // check as it is.
    if (mode < 0 || mode > 4)
        return;
    for (int i = 0; i < 5; ++i)
        SetChecked(11301 + i, i == mode);
}

void CMainWindow::UpdateFavoriteButtons(BOOL bHide) {
    if (bHide) {
        SetShown(11007, FALSE);
        SetShown(11008, FALSE);
        return;
    }
    CComPtr<ISongInfo> song = m_player ? m_player->GetPlayingSong() : CComPtr<ISongInfo>();
    // Starting as local hides both buttons when there is no song or no favourites object to ask.
    // For a song that is not local one button shows: 11008 if it is a favourite, else 11007.
    bool local = true, favorite = false;
    if (song && m_favorite)
        favorite = m_favorite->QueryFavoriteState(song, &local);
    SetShown(11007, !local && !favorite);
    SetShown(11008, !local && favorite);
}

void CMainWindow::ShowLyrics(BOOL bFromFile) {
    // Both lyric windows and the player are needed; if one is missing, even m_lyricSource keeps
    // its old value.
    if (!m_desktopLyric || !m_windowLyric || !m_player)
        return;
    m_lyricSource = bFromFile ? LyricSource::kFile : LyricSource::kText;
    std::u16string text;
    // A failed query counts as no lyrics. Both windows are still stopped below, so the last song's
    // lines do not run on under the new one.
    if (!(bFromFile ? m_player->GetLyricFilePath(text) : m_player->GetLyricText(text)))
        text.clear();
    LoadDesktopLyric(bFromFile, text);
    m_windowLyric->Stop(TRUE);
    if (!text.empty()) {
        if (bFromFile)
            m_windowLyric->LoadLyricFile(text);
        else
            m_windowLyric->LoadLyricText(text);
        m_windowLyric->Start();
    }
}

// The caller must have checked m_desktopLyric. Scrolling stops before the empty test, so empty
// text leaves the window stopped with nothing new loaded.
void CMainWindow::LoadDesktopLyric(BOOL fromFile, const std::u16string& text) {
    m_desktopLyric->StopScroll(TRUE);
    if (text.empty())
        return;
    if (fromFile)
        m_desktopLyric->LoadLyricFile(text);
    else
        m_desktopLyric->LoadLyricText(text);
    m_desktopLyric->StartScroll();
}

void CMainWindow::SetLyricsPlaying(BOOL playing) {
    // Remembered even when neither lyric window exists.
    m_lyricsPlaying = playing;
    if (m_desktopLyric)
        m_desktopLyric->SetPlaying(playing);
    if (m_windowLyric)
        m_windowLyric->SetPlaying(playing);
}

void CMainWindow::OnLoginStateChanged(int loggedIn) {
    // Without a user object a login is shown as logged out, because there is no name to show.
    if (loggedIn && m_user) {
        m_user->HideLoginWindow();
        ShowLoginName(m_user->GetUserName(), TRUE);
    } else {
        ShowLoginName(std::u16string(), FALSE);
    }
}

void CMainWindow::OnFavoritesChanged(int) {
    // The argument is not used; the state of the playing song is asked for afresh.
    UpdateFavoriteButtons(FALSE);
}

void CMainWindow::ShowLoginName(const std::u16string& text, BOOL bLoggedIn) {
    SetText(10003, text);
    SetShown(10002, !bLoggedIn);
    SetShown(10003, bLoggedIn);
}

void CMainWindow::ToggleDesktopLyric() {
    IBkWnd* button = Element(11306);
    if (!button || !DesktopLyric())
        return;
    // The button's check decides the direction here, not the window. RestoreDesktopLyricPlacement
    // may check the button before the window has been made.
    if (button->IsChecked()) {
        SetChecked(11306, FALSE);
        m_desktopLyric->Hide();
    } else {
        // Lit only when the window did show.
        m_desktopLyric->Show();
        SetChecked(11306, m_desktopLyric->IsVisible());
    }
}

void CMainWindow::ToggleBrowserWindow() {
    if (!m_browser)
        return;
    // Unlike the desktop lyric, the window's own visibility decides here.
    if (m_browser->IsVisible()) {
        SetChecked(11307, FALSE);
        m_browser->ShowWindow(FALSE);
    } else {
        // Without a window (its layout could not be made) nothing shows and nothing is checked.
        m_browser->ShowWindow(TRUE);
        SetChecked(11307, m_browser->IsVisible());
    }
}

void CMainWindow::OnBrowserVisibilityChanged(int visible) {
    SetChecked(11307, visible != 0);
}

void CMainWindow::SelectTab(int id) {
    // The pages get the id as it came. Both they and CheckTab treat an id other than 12102 and
    // 12103 as the first tab, so page and check agree.
    if (m_pages)
        m_pages->SelectPage(id);
    CheckTab(id);
}

void CMainWindow::CheckTab(int id) {
    // All three tabs must be there, otherwise no check is changed.
    if (!Element(12101) || !Element(12102) || !Element(12103))
        return;
    if (id != 12102 && id != 12103)
        id = 12101;
    for (int tab : {12101, 12102, 12103})
        SetChecked(tab, tab == id);
}

// ---- Placement ----

void CMainWindow::SaveMainWindowPlacement() {
    if (!m_player || !m_hWnd)
        return;
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    m_player->PutMainWindowPlacement(&rc, ::IsWindowVisible(m_hWnd) ? 1 : 0, 0);
}

void CMainWindow::SaveBrowserWindowPlacement() {
    if (!m_player || !m_browser || !m_browser->m_hWnd)
        return;
    RECT rc{};
    ::GetWindowRect(m_browser->m_hWnd, &rc);
    m_player->PutBrowserWindowPlacement(&rc, m_browser->IsVisible(), 0);
}

void CMainWindow::SaveDesktopLyricPlacement() {
    if (!m_player || !m_desktopLyric)
        return;
    RECT rc{};
    // When the rectangle cannot be had, the stored placement is kept.
    if (m_desktopLyric->GetRect(&rc))
        m_player->PutDesktopLyricPlacement(&rc, m_desktopLyric->IsVisible());
}

void CMainWindow::OnShow(BOOL bShow) {
    if (!m_placementsRestored) {
        // Set before the restoring, which can itself show this window and so lead back here. Later
        // shows leave the windows where the user has put them.
        m_placementsRestored = true;
        // The main window goes first: on a first run the browser window is placed against the main
        // window's actual rectangle.
        RestoreMainWindowPlacement();
        RestoreBrowserWindowPlacement();
        RestoreDesktopLyricPlacement();
    }
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMainWindow::RestoreMainWindowPlacement() {
    if (!m_player)
        return;
    RECT stored{};
    LONG visible = 1, extra = 0;
    m_player->GetMainWindowPlacement(&stored, &visible, &extra);
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    const POINT corner{stored.left, stored.top};
    RECT work{};
    // With this value the stored corner only picks the monitor. A corner at (2000, 300) in the
    // work area of a monitor that begins at (1920, 0) moves the window to (1920, 0). A corner
    // outside the nearest work area sends it to the primary one, and if the monitor cannot be read
    // the stored corner is used.
    if (extra == 0x1000000) {
        MONITORINFO info{sizeof(info)};
        POINT at = corner;
        if (GetMonitorInfoW(MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), &info)) {
            if (Inside(info.rcWork, corner)) {
                at = POINT{info.rcMonitor.left, info.rcMonitor.top};
            } else {
                RECT primary{};
                SystemParametersInfoW(SPI_GETWORKAREA, 0, &primary, 0);
                at = POINT{primary.left, primary.top};
            }
        }
        MoveDialogTo(this, at.x, at.y, TRUE);
        ::SetForegroundWindow(m_hWnd);
    } else if (::IsRectEmpty(&stored)) {
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        // An empty stored rectangle means no place was kept, so the window goes 276 pixels left of
        // centre. A window of 400 by 600 on a screen of 1920 by 1080 lands at (484, 240). The
        // lower bound of 0 matters for wide windows: 1000 on 1366 would give -93.
        const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - w) / 2 - 276);
        const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
        MoveDialogTo(this, x, y, ::IsWindowVisible(m_hWnd));
    } else {
        // Only the top left corner is tested. If its monitor is gone, the window moves to the
        // corner of the nearest work area.
        POINT at = corner;
        if (MonitorWork(corner, &work) && !Inside(work, corner))
            at = POINT{work.left, work.top};
        MoveDialogTo(this, at.x, at.y, TRUE);
    }
}

void CMainWindow::RestoreBrowserWindowPlacement() {
    if (!m_player || !m_browser || !m_browser->m_hWnd)
        return;
    RECT main{}, stored{};
    LONG mainVisible = 1, extra = 0, visible = 0, state = 0;
    m_player->GetMainWindowPlacement(&main, &mainVisible, &extra);
    m_player->GetBrowserWindowPlacement(&stored, &visible, &extra);
    m_player->GetMainWindowState(&state);
    // The main window's stored rectangle tells a first run, not the browser window's own.
    if (::IsRectEmpty(&main)) {
        // First run: beside the main window, shown.
        RECT rc{};
        ::GetWindowRect(m_hWnd, &rc);
        MoveDialogTo(m_browser.get(), rc.right, rc.top, TRUE);
        SetChecked(11307, TRUE);
        return;
    }
    POINT corner{stored.left, stored.top};
    RECT work{};
    // Set in by 20 pixels, because the main window goes to the exact corner of the work area in
    // the same case.
    if (MonitorWork(corner, &work) && !Inside(work, corner))
        corner = POINT{work.left + 20, work.top + 20};
    // A main window state other than 0 shows the browser window even if it was stored as hidden.
    const BOOL show = state != 0 || visible != 0;
    MoveDialogTo(m_browser.get(), corner.x, corner.y, show);
    SetChecked(11307, show);
}

void CMainWindow::RestoreDesktopLyricPlacement() {
    if (!m_player || !m_desktopLyric)
        return;
    RECT rc{};
    LONG visible = 0, option = 0;
    if (!m_player->GetDesktopLyricPlacement(&rc, &visible, &option))
        return;
    if (!m_desktopLyric->IsReady()) {
        // Made (and placed) once the main window has painted when it shows; else when first asked for.
        if (option || visible)
            m_afterFirstPaint.Arm([this] { MakeDesktopLyric(); });
        // Checked already although the window may still have to be made, so the button shows the
        // stored wish.
        SetChecked(11306, option || visible);
        return;
    }
    // An empty rectangle leaves the window at the place it already has.
    if (!::IsRectEmpty(&rc))
        m_desktopLyric->MoveToRect(&rc);
    if (option || visible) {
        m_desktopLyric->Show();
        SetChecked(11306, TRUE);
    } else {
        m_desktopLyric->Hide();
        SetChecked(11306, FALSE);
    }
}

void CMainWindow::ShowWindow(BOOL bShow) {
    // Without the back window there is nothing to keep in step, and m_firstShowDone stays false.
    if (!m_back || !m_back->m_hWnd) {
        CBkSnapDialog::ShowWindow(bShow);
        return;
    }
    if (!m_firstShowDone) {
        CBkSnapDialog::ShowWindow(bShow);
        // Read after the call above, so a move made during that show is followed by the back
        // window too.
        RECT rc{};
        ::GetWindowRect(m_hWnd, &rc);
        // Moved with the main window, and left shown: it carries the program's task-bar entry and
        // owns the other windows, and this first call can come long after the start.
        ::SetWindowPos(m_back->m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        CBkSnapDialog::ShowWindow(bShow);
        m_firstShowDone = true;
        return;
    }
    // Only what is hidden is shown: showing a shown dialog again would also focus its default element
    // again, taking the focus from the window the user is in.
    if (bShow) {
        if (!::IsWindowVisible(m_hWnd))
            CBkSnapDialog::ShowWindow(TRUE);
        if (!::IsWindowVisible(m_back->m_hWnd))
            m_back->ShowWindow(TRUE);
    } else {
        m_back->ShowWindow(FALSE);
        CBkSnapDialog::ShowWindow(FALSE);
    }
}

LRESULT CMainWindow::OnDisplayChange() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    // The width is the divisor below, so zero must not get through.
    if (width <= 0)
        return 0;
    // Wraps windows whose left edge lies at or past the primary screen's width: at a width of 1920
    // a left edge of 2500 becomes 580, while the top is kept. Null handles stand for windows that
    // do not exist and are skipped.
    for (HWND hwnd : {m_hWnd, m_browser ? m_browser->m_hWnd : nullptr,
                      m_setting ? m_setting->GetWindow()->m_hWnd : nullptr}) {
        RECT rc{};
        if (!hwnd || !::GetWindowRect(hwnd, &rc) || rc.left < width)
            continue;
        ::SetWindowPos(hwnd, nullptr, rc.left % width, rc.top, 0, 0,
                       SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    return 0;
}

// The companions come back behind this window, which the user activated, without taking the
// activation: no activation of theirs can bring them back again.
void CMainWindow::RestoreCompanionWindows() {
    IBkWnd* browserButton = Element(11307);
    // The button's check stands for what the user wants, as the window itself may be hidden at
    // this moment.
    const BOOL showBrowser = m_browser && m_browser->m_hWnd && browserButton && browserButton->IsChecked();
    const BOOL showSettings = m_setting && (m_setting->IsVisible() || m_setting->GetReshowFlag());
    // Each window is raised to the top in turn without activation, so the order of the calls makes
    // the stacking. This window comes last and ends above the browser window.
    const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
    if (m_browser && m_browser->m_hWnd) {
        if (showBrowser && !m_browser->IsVisible())
            m_browser->ShowWithoutActivation();
        ::SetWindowPos(m_browser->m_hWnd, HWND_TOP, 0, 0, 0, 0,
                       flags | (showBrowser ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    if (showSettings)
        m_setting->Restore();
    if (!::IsWindowVisible(m_hWnd))
        ShowWithoutActivation();
    if (m_back && m_back->m_hWnd && !::IsWindowVisible(m_back->m_hWnd))
        m_back->ShowWithoutActivation();
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, flags | SWP_SHOWWINDOW);
}

// ---- Adverts ----

// Only a picture that came is shown and reported: a failed load keeps what was shown.
void CMainWindow::OnImageAdvertReady(int) {
    if (!LoadImageAdvert())
        return;
    ShowImageAdvert(true);
    // Sent after LoadImageAdvert has filled m_advertId and m_advertLink, so the report names the
    // picture now shown. A later click reports the same two values.
    SendAdInfoFeedback(u"IMAGE", u"Show", m_advertId.c_str(), m_advertLink.c_str());
}

void CMainWindow::OnTextAdvertReady(int) {
    std::u16string text, link;
    if (m_browser && m_advert && m_advert->GetTextAdvert(text, link))
        m_browser->ShowTextAd(text, link);
}

BOOL CMainWindow::LoadImageAdvert() {
    std::shared_ptr<Gdiplus::Image> picture;
    // The id and link go straight into the members; on failure the picture button is not touched.
    if (!m_advert || !m_advert->GetImageAdvert(picture, m_advertId, m_advertLink))
        return FALSE;
    if (auto* button = dynamic_cast<CBkImageBtnWnd*>(Element(11404))) {
        button->m_dyncImage.SetImage(picture.get());
        button->Invalidate();
    }
    return TRUE;
}

void CMainWindow::ShowImageAdvert(bool bShow) {
    auto* area = dynamic_cast<CBkWnd*>(Element(11401));
    IBkWnd* advert = Element(11402);
    if (!area || !advert)
        return;
    // Only a change of state moves the area, so showing or hiding twice changes it once.
    const bool shown = advert->IsVisibleEx(FALSE);
    if (bShow == shown)
        return;
    // Works on a copy of the rectangle and hands it back through SetRect. The advert takes 100
    // pixels from the area's bottom: 600 becomes 500 when it shows and 600 again when it is
    // hidden.
    RECT rc = *area->GetRectPtr();
    rc.bottom += bShow ? -100 : 100;
    area->SetRect(&rc);
    advert->SetVisible(bShow ? TRUE : FALSE, TRUE);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CMainWindow::OnAdvertImageClick() {
    // Only an http or https address is opened: the service's text could name a program or a file.
    if (!m_advertLink.empty())
        BkOpenUrl(m_advertLink);
    // Reported before the next advert is asked for, since its arrival overwrites the id and link.
    // The click is reported even when there was no link to open.
    SendAdInfoFeedback(u"IMAGE", u"Click", m_advertId.c_str(), m_advertLink.c_str());
    if (m_advert)
        m_advert->RequestImageAdvert();
}
