// The player's main pop-up menu, from the menu button and from the tray icon: open files or a folder,
// play or pause, previous, next, mute, play mode, desktop lyric, feedback, settings, login or logout,
// exit. Built afresh at each opening from the language texts; the chosen command reaches the owner as
// WM_COMMAND.
#pragma once

#include <map>
#include <string>

#include "interfaces/login.h"
#include "interfaces/player.h"
#include "interfaces/screenlyric.h"
#include "platform/atl/atlbase.h"
#include "platform/ui/winuser.h"

class IMainMenu {
public:
    virtual void Show(HWND owner, int x, int y) = 0;

protected:
    ~IMainMenu() = default;
};

class CMainMenu : public IMainMenu {
public:
    CMainMenu();
    ~CMainMenu();
    CMainMenu(const CMainMenu&) = delete;
    CMainMenu& operator=(const CMainMenu&) = delete;

    // TRUE when the texts were loaded and the login object was made (without it nobody counts as
    // logged in).
    BOOL Init();
    BOOL LoadTexts();
    void Show(HWND owner, int x, int y) override;
    // Builds the menu as Show would, without tracking it (also for tests). Null without texts.
    HMENU Build();

private:
    CComPtr<IListManager> m_listManager;
    CComPtr<IPlayManager> m_playManager;
    CComPtr<IScreenLyricCtrl> m_lyric;
    CComPtr<IQuilLoginBrowser> m_login;
    HMENU m_menu = nullptr;
    HMENU m_openMenu = nullptr;
    HMENU m_modeMenu = nullptr;
    std::map<UINT, std::u16string> m_texts;
};

// The x to use for a menu at (x, y): x itself on a monitor, else clamped to the nearest monitor's
// work area.
int ClampMenuPointToMonitor(int x, int y);
// Tracks the menu at the point and returns the chosen command (0 when dismissed).
UINT TrackPopupMenuAt(HMENU menu, int x, int y, HWND owner);
