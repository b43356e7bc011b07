// The player's main window: a skinned, snapping dialog from "main.xml". It owns every other object of
// the user interface (the player facade, the back window, the online music window, the equaliser
// window, the advertisement window, the tray icon, the main menu and its menu painter, the z-order
// list, the window lyric's controller, and the login, advertisement and favourite modules), makes them
// once its window exists, shows the playing song, and takes them down when the program closes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "UILibs/ui_base/windows/bk_snap_dialog.h"
#include "interfaces/widgets.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/accounts/ad_module.h"
#include "vireola/accounts/favorite_module.h"
#include "vireola/accounts/user_module.h"
#include "vireola/app/back_window.h"
#include "vireola/app/browser_wnd.h"
#include "vireola/app/do_desktop_lyric.h"
#include "vireola/app/do_setting.h"
#include "vireola/app/ui_helper_player.h"
#include "vireola/online/do_window_lyric.h"

class CMainMenu;
class CTrayWnd;

enum {
    UM_SCREENLYRIC_NOTIFY = 0x8D2,
    UM_NOTIFY_ON_UI = 0x701,
};

// The seam where the play-list pages join the main window: made with the page area (element 12002),
// it builds the pages inside it; SelectPage shows the page of tab 12101, 12102 or 12103. Without a
// factory (or when it makes nothing) the page area stays empty.
class IPlayListPages {
public:
    virtual ~IPlayListPages() = default;
    virtual void SelectPage(int tabId) = 0;
    // The favourites page follows the login module.
    virtual void ConnectModules(std::shared_ptr<IUserModuleHelper> login) = 0;
};
using PlayListPagesFactory =
    std::function<std::unique_ptr<IPlayListPages>(CBkDialog* mainWindow, IBkWnd* pageArea)>;
// Set before the main window is created (by the program's start-up).
void SetPlayListPagesFactory(PlayListPagesFactory factory);

class CMainWindow : public CBkSnapDialog, public INotify, public sigslot::has_slots<> {
public:
    CMainWindow();
    ~CMainWindow() override;

    // The one main window while its window exists; null otherwise.
    static CMainWindow* Instance();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    void ShowWindow(BOOL bShow) override;
    void OnCreated() override;
    void OnShow(BOOL bShow) override;
    BOOL OnNotify(BkNotifyEvent* event) override;

    // Makes the back window from "main_back.xml" and this window from "main.xml" owned by it. FALSE
    // when either cannot be made.
    BOOL CreateWindows();
    void OnTrayCreated(int);
    void BringToFront();
    void OnCloseRequest();
    void HideToTray();
    void CloseAll();
    void SaveMainWindowPlacement();
    void SaveBrowserWindowPlacement();
    void SaveDesktopLyricPlacement();
    void SaveAllPlacements();
    void RestoreMainWindowPlacement();
    void RestoreBrowserWindowPlacement();
    void RestoreDesktopLyricPlacement();
    LRESULT OnDisplayChange();
    void RestoreCompanionWindows();
    // Shows the window with the default play-list tab selected (files from the command line).
    void ShowDefaultList();

    // Slots of the facade and modules.
    void OnPlayerState(STATE_PLAYER state);
    void OnPlayError(SongFileStatusEnum status);
    void OnPlayingSongChanged();
    void OnPictureState(GET_IMAGE_STATE state);
    void OnLoginStateChanged(int loggedIn);
    void OnFavoritesChanged(int);
    void OnBrowserVisibilityChanged(int visible);
    void OnImageAdvertReady(int);
    void OnTextAdvertReady(int);
    // FALSE (nothing changed) when no picture came.
    BOOL LoadImageAdvert();
    // The image advert takes the bottom 100 pixels of the area above it while it shows.
    void ShowImageAdvert(bool bShow);
    void OnAdvertImageClick();

    // Display operations.
    void ShowSongTexts(int state);
    void ShowPlayError(SongFileStatusEnum status);
    void ShowPlayButton(BOOL bShowPlay);
    void UpdateProgress(BOOL bReset);
    void StartProgressTimer();
    void DisablePositionSlider(BOOL bDisable);
    void ShowAlbumPicture(BOOL bReset);
    void ShowMuteAndVolume(BOOL bRead, BOOL bMuted);
    void Mute();
    void SoundOn();
    void ShowEqButtons(BOOL bOn);
    void ShowPlayMode(int mode, BOOL bAsk);
    void UpdateFavoriteButtons(BOOL bHide);
    void ShowLyrics(BOOL bFromFile);
    // Both lyrics follow the play time only while the song plays.
    void SetLyricsPlaying(BOOL playing);
    void ShowLoginName(const std::u16string& text, BOOL bLoggedIn);
    void ToggleDesktopLyric();
    void ToggleBrowserWindow();
    void SelectTab(int id);
    void CheckTab(int id);

    IUiHelperPlayer* Player() const { return m_player.get(); }
    CMainWindowBack* BackWindow() const { return m_back.get(); }
    CEqWnd* EqWindow() const { return m_eq.get(); }
    CTrayWnd* TrayWindow() const { return m_tray.get(); }
    CWndZOrderOpt* ZOrder() const { return m_zorder.get(); }
    CBrowserWnd* BrowserWindow() const { return m_browser.get(); }
    CDoWindowLyric* WindowLyric() const { return m_windowLyric.get(); }
    IADModuleHelper* Advert() const { return m_advert.get(); }
    IUserModuleHelper* User() const { return m_user.get(); }
    IFavoriteModuleHelper* Favorites() const { return m_favorite.get(); }
    // The advertisement window; null unless it was due at start.
    CADWnd* AdvertWindow() const { return m_advertWnd.get(); }
    // Opens the main menu at the point with this window as owner.
    void ShowMainMenu(int x, int y);
    // The desktop lyric and the settings window's owner, made once the tray icon exists; their windows
    // are made as they are first asked for here.
    CDoDesktopLyric* DesktopLyric() {
        MakeDesktopLyric();
        return m_desktopLyric.get();
    }
    CDoSetting* Setting() {
        MakeSettingsWindow();
        return m_setting.get();
    }
    // The program's exit event: signalled when the window is destroyed.
    void SetExitCallback(std::function<void()> f) { m_onDestroyed = std::move(f); }

private:
    void OnWindowClose();
    void OnWindowDestroy();
    void OnTimer(UINT id);
    void OnCommand(UINT id);
    BOOL OnSysCommand(WPARAM command);
    void OnActivate(UINT state);
    LRESULT OnScreenLyricButton(WPARAM code);
    void OnClick(int id);
    void OnSlider(int id, int event);
    void CreateEqWindow();
    // The desktop lyric's window and the settings window are made when first needed (the lyric at the
    // start only when it shows, after the main window has painted): no start waits for what nobody sees.
    // The lyric then catches up with what the player showed meanwhile.
    void MakeDesktopLyric();
    void MakeSettingsWindow();
    void CatchUpDesktopLyric();
    void LoadDesktopLyric(BOOL fromFile, const std::u16string& text);
    IBkWnd* Element(int id) { return FindChildByCmdID(id); }
    void SetShown(int id, BOOL shown);
    void SetChecked(int id, BOOL checked);
    void SetText(int id, const std::u16string& text);
    void SetPicture(CBkDialog* dialog, Gdiplus::Image* image);

    BOOL m_bMsgHandled = FALSE;
    CComPtr<IMenuPainter> m_menuPainter;
    std::shared_ptr<CDoDesktopLyric> m_desktopLyric;
    std::shared_ptr<CDoWindowLyric> m_windowLyric;
    std::shared_ptr<CMainMenu> m_mainMenu;
    std::shared_ptr<CTrayWnd> m_tray;
    std::shared_ptr<CDoSetting> m_setting;
    std::shared_ptr<CBrowserWnd> m_browser;
    std::shared_ptr<CEqWnd> m_eq;
    std::shared_ptr<CADWnd> m_advertWnd;
    std::shared_ptr<CWndZOrderOpt> m_zorder;
    std::shared_ptr<CUiHelperPlayer> m_player;
    std::shared_ptr<CUserModuleHelper> m_user;
    std::shared_ptr<CADModuleHelper> m_advert;
    std::shared_ptr<CFavoriteModuleHelper> m_favorite;
    BOOL m_bRestored = FALSE;
    std::shared_ptr<CMainWindowBack> m_back;
    std::unique_ptr<IPlayListPages> m_pages;
    BOOL m_bProgressTimer = FALSE;
    BOOL m_bAdvertTimer = FALSE;
    BOOL m_bPopupTimer = FALSE;
    std::function<void()> m_onDestroyed;
    std::u16string m_advertId;
    std::u16string m_advertLink;
    bool m_placementsRestored = false;
    bool m_firstShowDone = false;
    // The lyric the player last asked to show (none yet, or from a file or text) and whether it plays.
    enum class LyricSource { kNone, kFile, kText } m_lyricSource = LyricSource::kNone;
    BOOL m_lyricsPlaying = FALSE;

    // Calls its task once, the first time the message loop has nothing to do.
    class CFirstIdle : public WTL::CIdleHandler {
    public:
        ~CFirstIdle() { Disarm(); }
        void Arm(std::function<void()> task);
        void Disarm();
        // Calls the task now if it has not run yet.
        void RunNow();
        BOOL OnIdle() override;

    private:
        WTL::CMessageLoop* m_loop = nullptr;
        std::function<void()> m_task;
    } m_afterFirstPaint;
};

// Brings the window to the foreground from any thread of this process; nothing for a window that is
// gone. (No focus-stealing guard needs to be lifted here: the window manager decides.)
void ForceForegroundWindow(HWND hwnd);

// The back window's close: the same as the main window's close request.
void CloseFromBackWindow();
// Saves the placements when the main window is visible and closes everything (the update client
// before it installs).
void ExitApplication();
