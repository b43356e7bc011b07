/*
 * Builds the player's pop-up menu and shows it at a screen point. The texts are read once, on
 * construction; Build then makes the menu anew for each showing, so that its items and check marks
 * follow the login, playback and desktop lyric states of that moment. Show runs Build and leaves
 * the choice to the owner window, while TrackPopupMenuAt serves callers that want the command
 * returned.
 */
#include "vireola/app/main_menu.h"

#include "vireola/app/main_window.h"

#include "vireola/app/ui_helper_player.h"
#include "vireola/program_folders.h"

namespace {

struct MenuText {
    UINT command;
    const char16_t* key;
};

// Build walks 1101 to 1113 and 1910 to 1914 as unbroken ranges, so a command added within them
// needs a text here.
const MenuText kTexts[] = {
    {1101, u"menu_open_file_text"},
    {1102, u"menu_play_text"},
    {1103, u"menu_pause_text"},
    {1104, u"menu_play_pre_text"},
    {1105, u"menu_play_next_text"},
    {1106, u"menu_silent_text"},
    {1107, u"menu_play_mode_text"},
    {1108, u"menu_desktop_lyric_text"},
    {1109, u"menu_feedback_text"},
    {1110, u"menu_setting_text"},
    {1111, u"menu_login_text"},
    {1112, u"menu_logout_text"},
    {1113, u"menu_exit_text"},
    {1114, u"menu_lock_desktop_lyric_text"},
    {1900, u"menu_add_local_files_text"},
    {1901, u"menu_add_local_folder_text"},
    {1910, u"menu_playmode_single_text"},
    {1911, u"menu_playmode_singlecircle_text"},
    {1912, u"menu_playmode_next_text"},
    {1913, u"menu_playmode_circle_text"},
    {1914, u"menu_playmode_random_text"},
};

}  // namespace

// Changes x only for a point on no monitor; y merely helps to find the nearest one. With a work
// area from 0 to 1920, x = -30 becomes 0 and x = 2000 becomes 1920.
int ClampMenuPointToMonitor(int x, int y) {
    const POINT pt{x, y};
    if (MonitorFromPoint(pt, MONITOR_DEFAULTTONULL))
        return x;
    MONITORINFO info{sizeof(info)};
    if (!GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &info))
        return x;
    if (x < info.rcWork.left)
        return info.rcWork.left;
    if (x > info.rcWork.right)
        return info.rcWork.right;
    return x;
}

// TPM_RETURNCMD makes the call return the chosen command, or 0 when the menu is closed without a
// choice.
UINT TrackPopupMenuAt(HMENU menu, int x, int y, HWND owner) {
    return static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_VERPOSANIMATION,
                                              ClampMenuPointToMonitor(x, y), y, owner, nullptr));
}

CMainMenu::CMainMenu() {
    Init();
}

CMainMenu::~CMainMenu() {
    m_texts.clear();
    if (m_menu)
        DestroyMenu(m_menu);  // its submenus go with it
    else {
        // Build makes the submenus before the main menu, so without a main menu they have no
        // parent to destroy them.
        if (m_modeMenu)
            DestroyMenu(m_modeMenu);
        if (m_openMenu)
            DestroyMenu(m_openMenu);
    }
}

BOOL CMainMenu::Init() {
    // A failure here leaves the texts unread, and Build then gives no menu. A failed login object
    // only makes the result FALSE: the texts are still loaded and the menu works as if logged out.
    if (FAILED(m_listManager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(m_playManager.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(m_lyric.CoCreateInstance(CLSID_ScreenLyricCtrl, nullptr, CLSCTX_INPROC_SERVER)))
        return FALSE;
    const bool login = SUCCEEDED(m_login.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER));
    return LoadTexts() && login;
}

BOOL CMainMenu::LoadTexts() {
    CComPtr<IResourceSettings> resources;
    QueryResourceSettings(&resources);
    if (!resources)
        return FALSE;
    m_texts.clear();
    for (const MenuText& entry : kTexts) {
        LPWSTR text = nullptr;
        // A text that is not found leaves its command out of the map, and Build shows that item
        // with an empty caption.
        if (resources->GetText(entry.key, &text) == S_FALSE) {
            CoTaskMemFree(text);
            continue;
        }
        m_texts[entry.command] = TakeText(text);
    }
    return TRUE;
}

HMENU CMainMenu::Build() {
    if (m_texts.empty())
        return nullptr;
    // The menu stays owned by this object: a handle from an earlier Build is dead after this, and
    // the caller must not destroy the one it gets.
    if (m_menu) {
        DestroyMenu(m_menu);
        m_menu = m_openMenu = m_modeMenu = nullptr;
    }
    auto text = [this](UINT command) {
        auto it = m_texts.find(command);
        return it == m_texts.end() ? u"" : it->second.c_str();
    };
    m_openMenu = CreateMenu();
    for (UINT command : {1900u, 1901u})
        AppendMenuW(m_openMenu, MF_STRING, command, text(command));
    m_modeMenu = CreateMenu();
    for (UINT command = 1910; command <= 1914; ++command)
        AppendMenuW(m_modeMenu, MF_STRING, command, text(command));
    const bool loggedIn = m_login && m_login->isLogin() != 0;
    m_menu = CreatePopupMenu();
    for (UINT command = 1101; command <= 1113; ++command) {
        // Just one of login (1111) and logout (1112) is added.
        if ((command == 1112 && !loggedIn) || (command == 1111 && loggedIn))
            continue;
        if (command == 1101)
            AppendMenuW(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(m_openMenu), text(command));
        else if (command == 1107)
            AppendMenuW(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(m_modeMenu), text(command));
        else
            AppendMenuW(m_menu, MF_STRING, command, text(command));
        // The lock item's number lies outside the loop's range, so it is added by hand to stand
        // right below the desktop lyric item.
        if (command == 1108) {
            CMainWindow* main = CMainWindow::Instance();
            const bool locked = main && main->DesktopLyric() && main->DesktopLyric()->IsLocked();
            AppendMenuW(m_menu, MF_STRING | (locked ? MF_CHECKED : 0u), 1114, text(1114));
        }
    }
    if (m_listManager && m_playManager) {
        SoundTaskState state = SOUNDTASK_STOPPED;
        m_playManager->GetCurPlayingState(&state);
        // Play and pause were both added above; the one that does not apply goes. While playing,
        // 1102 is removed and pause stays; in any other state 1103 is removed.
        DeleteMenu(m_menu, state == SOUNDTASK_PLAYING ? 1102 : 1103, MF_BYCOMMAND);
        PlayMode mode = PLAYLIST_MODE_SINGLE;
        m_listManager->GetPlayMode(&mode);
        // Modes 1 to 4 map to 1911 to 1914, so mode 2 marks 1912; any other value marks 1910.
        const UINT item = mode >= 1 && mode <= 4 ? 1910 + static_cast<UINT>(mode) : 1910;
        CheckMenuRadioItem(m_modeMenu, 1910, 1914, item, MF_BYCOMMAND);
    }
    LONG silent = 0;
    if (m_playManager && SUCCEEDED(m_playManager->GetSilent(&silent)) && silent)
        CheckMenuItem(m_menu, 1106, MF_BYCOMMAND | MF_CHECKED);
    LONG lyricShown = 0;
    if (m_lyric && SUCCEEDED(m_lyric->IsWindowVisible(&lyricShown)) && lyricShown)
        CheckMenuItem(m_menu, 1108, MF_BYCOMMAND | MF_CHECKED);
    return m_menu;
}

void CMainMenu::Show(HWND owner, int x, int y) {
    // Without TPM_RETURNCMD the choice reaches the owner as WM_COMMAND. Nothing is shown when
    // Build has no texts.
    if (HMENU menu = Build())
        TrackPopupMenu(menu, 0, ClampMenuPointToMonitor(x, y), y, 0, owner, nullptr);
}
