/*
 * Builds the main window and its helpers, turns window messages into actions on them, and takes
 * everything down again. OnCreated makes the modules in dependency order and ends with the tray
 * icon, whose creation signal leads to OnTrayCreated and the objects made there. Input from menus,
 * the desktop lyric's buttons and the skin's elements largely meets in OnCommand, which drives the
 * player, the user module and the lyric. Closing has two stages: CloseAll hides the windows and
 * posts WM_CLOSE, then OnWindowDestroy shuts the modules down while the window handle still
 * exists. The desktop lyric's window and the settings window are made on first need, so code here
 * should reach them through DesktopLyric() and Setting() unless it can do without them.
 */
#include "vireola/app/main_window.h"

#include "UILibs/ui_base/controls/bk_slider.h"
#include "platform/base/debug_channel.h"
#include "platform/ui/dialog_hooks.h"
#include "vireola/app/main_menu.h"
#include "vireola/app/tray_wnd.h"
#include "vireola/online/usage_reports.h"

namespace {

// Set in OnCreated and cleared in OnWindowDestroy, so Instance() can return null while the
// CMainWindow object is still alive.
CMainWindow* g_mainWindow = nullptr;
PlayListPagesFactory g_pagesFactory;

// TIMER_ADVERT repeats, TIMER_POPUP kills itself at its first tick, and TIMER_PROGRESS is stopped
// while the position slider is being dragged.
enum { TIMER_PROGRESS = 101, TIMER_ADVERT = 102, TIMER_POPUP = 103 };

}  // namespace

// The factory is read once, in OnCreated; setting it later does not change a window that already
// exists.
void SetPlayListPagesFactory(PlayListPagesFactory factory) {
    g_pagesFactory = std::move(factory);
}

CMainWindow* CMainWindow::Instance() {
    return g_mainWindow;
}

CMainWindow::CMainWindow() = default;

// The explicit resets fix the order of release, which would otherwise be the reverse of the member
// declarations. The z-order list was given plain pointers to this window and the online music
// window, so it goes before the latter. Signals are disconnected at the end, before the members
// themselves are destroyed.
CMainWindow::~CMainWindow() {
    m_pages.reset();
    m_back.reset();
    m_favorite.reset();
    m_advert.reset();
    m_user.reset();
    m_player.reset();
    m_zorder.reset();
    m_advertWnd.reset();
    m_eq.reset();
    // The controller lets go of the lyric control before the window that holds it goes.
    if (m_windowLyric)
        m_windowLyric->Uninit();
    m_browser.reset();
    m_setting.reset();
    m_tray.reset();
    m_mainMenu.reset();
    m_windowLyric.reset();
    m_desktopLyric.reset();
    m_menuPainter.Release();
    disconnect_all();
    // Leaves the pointer alone when another window has registered itself meanwhile.
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}

// The result depends on the main window alone: if the back window cannot be made, m_back is null
// and the main window is created without an owner. That is why m_back is tested before each use in
// this code.
BOOL CMainWindow::CreateWindows() {
    m_back = std::make_shared<CMainWindowBack>();
    if (!m_back->Create(u"main_back.xml", nullptr))
        m_back.reset();
    return Create(u"main.xml", m_back ? m_back->m_hWnd : nullptr) != nullptr;
}

// The order matters. The user module must exist before the pages are connected to it, the player
// before the online music window receives it, and that window before the tray icon, because
// OnTrayCreated takes the lyric control and a z-order entry from it.
void CMainWindow::OnCreated() {
    CBkSnapDialog::OnCreated();  // drop target and snapping
    g_mainWindow = this;
    // Pop-up menus in the skin's look; without the painter they are plain.
    if (!m_menuPainter)
        m_menuPainter.CoCreateInstance(CLSID_MenuPainter, nullptr, CLSCTX_INPROC_SERVER);

    m_player = std::make_shared<CUiHelperPlayer>();
    m_player->Init();
    m_player->SetEventWindow(m_hWnd);
    m_player->GetStateSignal().connect(this, &CMainWindow::OnPlayerState);
    m_player->GetPlayErrorSignal().connect(this, &CMainWindow::OnPlayError);
    m_player->GetSongChangedSignal().connect(this, &CMainWindow::OnPlayingSongChanged);
    m_player->GetPictureSignal().connect(this, &CMainWindow::OnPictureState);

    CreateEqWindow();

    m_advert = std::make_shared<CADModuleHelper>();
    m_advert->Init();
    m_advert->SetEventWindow(m_hWnd);
    m_advert->ImageSignal().connect(this, &CMainWindow::OnImageAdvertReady);
    m_advert->TextSignal().connect(this, &CMainWindow::OnTextAdvertReady);
    if (m_advert->IsAdvertDue()) {
        // Hidden until timer 103 shows it.
        m_advertWnd = std::make_shared<CADWnd>();
        if (!m_advertWnd->Create(u"promo_pane.xml", nullptr))
            m_advertWnd.reset();
    }

    m_user = std::make_shared<CUserModuleHelper>();
    m_user->Init(m_back ? m_back->m_hWnd : nullptr);
    m_user->SetEventWindow(m_hWnd);
    m_user->LoginStateSignal().connect(this, &CMainWindow::OnLoginStateChanged);

    m_favorite = std::make_shared<CFavoriteModuleHelper>();
    m_favorite->Init();
    m_favorite->SetEventWindow(m_hWnd);
    m_favorite->GetFavoriteSongsChangedSignal().connect(this, &CMainWindow::OnFavoritesChanged);
    // These are plain pointers with no share in ownership; OnWindowDestroy sets them back to null
    // before the destructor releases the modules.
    SetMainModules(m_user.get(), m_favorite.get());

    if (g_pagesFactory)
        m_pages = g_pagesFactory(this, Element(12002));
    if (m_pages)
        m_pages->ConnectModules(m_user);
    SelectTab(12101);

    // Made hidden; its download page's refresh runs from now on, also when the window cannot be made.
    m_browser = std::make_shared<CBrowserWnd>();
    m_browser->SetPlayer(m_player);
    // Unlike the back and equaliser windows, the object is kept on failure, so a non-null
    // m_browser does not prove that it has a window.
    if (!m_browser->Create(u"browser.xml", m_back ? m_back->m_hWnd : nullptr))
        vireola::debug::Say(vireola::debug::Area::app, "the online music window cannot be made");
    m_browser->visibilitySignal.connect(this, &CMainWindow::OnBrowserVisibilityChanged);

    // OnNotify hears from the elements listed here, and an id the skin lacks is skipped. A new
    // button needs its id in this list as well as a case in OnClick.
    for (int id : {10001, 10002, 10003, 10004, 10005, 11001, 11002, 11003, 11004, 11005, 11006,
                   11007, 11008, 11009, 11010, 11011, 11012, 11301, 11302, 11303, 11304, 11305,
                   11306, 11307, 12101, 12102, 12103, 11403, 11404, 11201, 11202}) {
        if (IBkWnd* element = Element(id))
            element->SetNotify(this);
    }

    ShowLoginName(std::u16string(), FALSE);
    ShowPlayButton(TRUE);
    if (m_desktopLyric)
        m_desktopLyric->SetPlaying(FALSE);
    UpdateProgress(TRUE);
    ShowMuteAndVolume(TRUE, FALSE);
    ShowPlayMode(0, TRUE);
    SetShown(11007, FALSE);
    SetShown(11008, FALSE);
    SetShown(11012, FALSE);
    DisablePositionSlider(TRUE);
    ShowSongTexts(0);
    ShowEqButtons(m_player->GetEQState());

    if (!m_tray) {
        m_tray = std::make_shared<CTrayWnd>();
        // Connected before Create, so that a signal raised during the creation itself is not
        // missed.
        m_tray->GetCreatedSignal().connect(this, &CMainWindow::OnTrayCreated);
        m_tray->Create();
    }
    m_user->AutoLogin();
    m_advert->RequestImageAdvert();
    m_advert->RequestTextAdvert();
    KillTimer(TIMER_ADVERT);
    // 1980000 ms is 33 minutes between advert requests; the first pair has just been sent above,
    // so nothing waits for the first tick.
    SetTimer(TIMER_ADVERT, 1980000);
    m_bAdvertTimer = TRUE;
    KillTimer(TIMER_POPUP);
    // One minute after the start, OnTimer gets its single chance to show the advertisement window.
    SetTimer(TIMER_POPUP, 60000);
    m_bPopupTimer = TRUE;
}

// Written so that it can run more than once: the lyric controllers and the settings object are
// kept if they exist, while the z-order list is built afresh with this window first and the online
// music window second.
void CMainWindow::OnTrayCreated(int) {
    if (!m_desktopLyric)
        m_desktopLyric = std::make_shared<CDoDesktopLyric>();
    if (!m_windowLyric) {
        m_windowLyric = std::make_shared<CDoWindowLyric>();
        if (CBrowserWnd* browser = CBrowserWnd::Instance())
            m_windowLyric->Init(&browser->LyricView().LyricCtrl());
    }
    if (!m_setting)
        m_setting = std::make_shared<CDoSetting>();
    m_zorder = std::make_shared<CWndZOrderOpt>();
    m_zorder->Add(this);
    m_zorder->Add(m_browser.get());
}

// Does nothing before OnTrayCreated has made the object or once the lyric is ready. The catch-up
// runs just after the Init that succeeds, so a window made late starts from the player's current
// state rather than empty.
void CMainWindow::MakeDesktopLyric() {
    if (m_hWnd && m_desktopLyric && !m_desktopLyric->IsReady() &&
        m_desktopLyric->Init(m_hWnd, UM_SCREENLYRIC_NOTIFY))
        CatchUpDesktopLyric();
}

void CMainWindow::MakeSettingsWindow() {
    if (!m_setting)
        return;
    MakeDesktopLyric();  // its pages set the lyric
    // Made hidden; a failure is tried again at the next need.
    if (!m_setting->Create(m_desktopLyric, m_windowLyric))
        vireola::debug::Say(vireola::debug::Area::app, "the settings window cannot be made");
}

// Replays what the lyric window missed: its placement if the placements have been restored
// already, then the lyric, then the play state. For a lyric last shown from a file, m_lyricSource
// is kFile, so the path is asked of the player and loaded with fromFile TRUE. If the player has
// nothing to give, an empty string is loaded.
void CMainWindow::CatchUpDesktopLyric() {
    if (m_placementsRestored)
        RestoreDesktopLyricPlacement();
    if (m_lyricSource != LyricSource::kNone && m_player) {
        const BOOL fromFile = m_lyricSource == LyricSource::kFile;
        std::u16string text;
        if (!(fromFile ? m_player->GetLyricFilePath(text) : m_player->GetLyricText(text)))
            text.clear();
        LoadDesktopLyric(fromFile, text);
    }
    m_desktopLyric->SetPlaying(m_lyricsPlaying);
}

// Disarming first drops an earlier task that has not run and keeps this handler registered at most
// once.
void CMainWindow::CFirstIdle::Arm(std::function<void()> task) {
    Disarm();
    m_task = std::move(task);
    m_loop = BkGetDialogContext().loop;
    if (m_loop) {
        m_loop->AddIdleHandler(this);
    } else {
        RunNow();  // no loop to wait for
    }
}

// A task still waiting is dropped, not run. The handler must leave the loop before this object
// dies, since the loop keeps a plain pointer to it; OnWindowDestroy and the destructor both see to
// that.
void CMainWindow::CFirstIdle::Disarm() {
    if (m_loop)
        m_loop->RemoveIdleHandler(this);
    m_loop = nullptr;
    m_task = nullptr;
}

void CMainWindow::CFirstIdle::RunNow() {
    if (m_task) {
        // The task is moved out before the call, so a task that pumps messages and so reaches
        // OnIdle again finds nothing to run a second time.
        auto task = std::move(m_task);
        m_task = nullptr;
        task();
    }
}

// Stays registered once done: the loop's idle pass would skip the next handler if this one left it.
BOOL CMainWindow::CFirstIdle::OnIdle() {
    RunNow();
    return FALSE;
}

void CMainWindow::CreateEqWindow() {
    m_eq = std::make_shared<CEqWnd>();
    if (!m_eq->Create(u"eq.xml", m_back ? m_back->m_hWnd : nullptr))
        m_eq.reset();
}

void CMainWindow::BringToFront() {
    if (!m_hWnd)
        return;
    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    // The back window owns the main one, so it is the window to activate when it exists; the main
    // window then comes up with it. The SC_RESTORE sent above also passes through OnSysCommand and
    // sets m_bRestored.
    HWND front = m_hWnd;
    if (m_back && m_back->m_hWnd) {
        ::SendMessageW(m_back->m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        front = m_back->m_hWnd;
    }
    ::BringWindowToTop(front);
    ::SetActiveWindow(front);
    // Windows may refuse the foreground to a process that is not in use. Making the window topmost
    // and at once not topmost again still lifts it above the ordinary windows without pinning it
    // there.
    if (!::SetForegroundWindow(front)) {
        ::SetWindowPos(front, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
        ::SetWindowPos(front, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    }
}

void ForceForegroundWindow(HWND hwnd) {
    if (::IsWindow(hwnd))
        ::SetForegroundWindow(hwnd);
}

// The tab is selected by a posted message, so the selection happens after the show and activation
// have been dealt with.
void CMainWindow::ShowDefaultList() {
    ForceForegroundWindow(m_hWnd);
    ::SetActiveWindow(m_hWnd);
    ::BringWindowToTop(m_hWnd);
    ShowWindow(TRUE);
    ::PostMessageW(m_hWnd, UM_SELECT_TAB, 12101, 0);
}

void CMainWindow::SaveAllPlacements() {
    SaveMainWindowPlacement();
    SaveBrowserWindowPlacement();
    SaveDesktopLyricPlacement();
}

// The placements are saved first because both ways out hide the windows. A window already hidden
// saves nothing, which keeps the placements stored while it was last visible.
void CMainWindow::OnCloseRequest() {
    if (m_hWnd && ::IsWindowVisible(m_hWnd))
        SaveAllPlacements();
    LONG toTray = 0;
    // Without a notification area the window could not come back: close instead.
    if (m_player && m_player->GetCloseToTray(&toTray) && toTray && m_tray && m_tray->HasIcon())
        HideToTray();
    else
        CloseAll();
}

// The desktop lyric is left as it is, unlike in CloseAll, so it can go on showing while the player
// sits in the tray. The settings window gets its reshow flag only if it was visible, and before it
// is hidden.
void CMainWindow::HideToTray() {
    if (!m_hWnd)
        return;
    if (m_back)
        m_back->HideWindow();
    HideWindow();
    if (m_browser)
        m_browser->HideWindow();
    if (m_setting && m_setting->IsVisible()) {
        m_setting->SetReshowFlag(TRUE);
        m_setting->Show(FALSE, 0);
    }
}

// Saves no placements itself: callers do that beforehand, while the windows are still visible.
// WM_CLOSE is posted rather than sent because the call often comes from inside one of this
// window's own message handlers, which should return before the window is destroyed.
void CMainWindow::CloseAll() {
    if (m_setting)
        m_setting->Show(FALSE, 0);
    if (m_browser)
        m_browser->HideWindow();
    if (m_desktopLyric)
        m_desktopLyric->Hide();
    m_tray.reset();
    if (m_back)
        m_back->HideWindow();
    HideWindow();
    if (m_hWnd && ::IsWindow(m_hWnd))
        ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void CloseFromBackWindow() {
    if (CMainWindow* main = CMainWindow::Instance())
        main->OnCloseRequest();
}

namespace {

// A timer without a window gets its id from the system, so the id received here is the one to
// kill. Killing it first makes each tick a single try; ExitApplication sets a new timer if the
// work is still going on.
void CALLBACK ExitWhenBesideWorkIsOver(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    ExitApplication();
}

}  // namespace

void ExitApplication() {
    CMainWindow* main = CMainWindow::Instance();
    if (!main)
        return;
    // Code of the windows waits in a loop of its own for work beside this thread (dropped files being
    // read): the windows go only once it is over and has returned, and the work is asked to stop.
    if (vireola::ui::BesideWorkDepth() > 0) {
        vireola::ui::CancelBesideWork();
        // The inner loop that waits for the work may itself dispatch this timer, so the depth is
        // checked anew at each tick. With a depth of 1 now and 0 after 50 ms, the second call
        // passes the test, saves and closes.
        SetTimer(nullptr, 0, 50, ExitWhenBesideWorkIsOver);
        return;
    }
    if (::IsWindowVisible(main->m_hWnd))
        main->SaveAllPlacements();
    main->CloseAll();
}

void CMainWindow::ShowMainMenu(int x, int y) {
    m_mainMenu = std::make_shared<CMainMenu>();
    m_mainMenu->Show(m_hWnd, x, y);
}

// ---- Messages ----

namespace {

// A module's event on this thread; nothing while the module does not exist.
void RouteEvent(IEventAgent* agent, WPARAM kind, LPARAM value) {
    if (agent)
        agent->HandleEvent(kind, value);
}

}  // namespace

// Messages pass through three stages: the menu painter, the switch below for message map 0, and
// the base class for whatever is left unhandled. A case that sets handled to FALSE has done its
// part but still wants the base class to see the message.
BOOL CMainWindow::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    // The menu painter sees the messages first: it turns the menus being opened into owner-drawn ones.
    if (m_menuPainter && dwMsgMapID == 0) {
        LONG_PTR result = 0;
        // A message the painter takes ends here with the painter's result; neither the switch nor
        // the base class sees it.
        if (m_menuPainter->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, dwMsgMapID, &result)) {
            lResult = result;
            return TRUE;
        }
    }
    // Handlers can cause further messages to this window before they return, so the flag is saved
    // on entry and put back on the way out.
    const BOOL saved = m_bMsgHandled;
    m_bMsgHandled = TRUE;
    BOOL handled = FALSE;
    if (dwMsgMapID == 0) {
        handled = TRUE;
        lResult = 0;
        switch (uMsg) {
            case WM_CLOSE:
                OnWindowClose();
                break;
            case WM_DESTROY:
                OnWindowDestroy();
                break;
            case WM_TIMER:
                OnTimer(static_cast<UINT>(wParam));
                break;
            case WM_COMMAND:
                OnCommand(LOWORD(wParam));
                break;
            case WM_SYSCOMMAND:
                handled = OnSysCommand(wParam);
                break;
            case WM_ACTIVATE:
                OnActivate(LOWORD(wParam));
                handled = FALSE;
                break;
            case UM_SCREENLYRIC_NOTIFY:
                lResult = OnScreenLyricButton(wParam);
                break;
            // The modules' events on this thread (the player facade's own come through its poster).
            case UM_PLAYER_EVENT:
                RouteEvent(m_player.get(), wParam, lParam);
                break;
            case UM_USER_MODULE_EVENT:
                RouteEvent(m_user.get(), wParam, lParam);
                break;
            case UM_FAVORITE_MODULE_EVENT:
                RouteEvent(m_favorite.get(), wParam, lParam);
                break;
            case UM_AD_MODULE_EVENT:
                RouteEvent(m_advert.get(), wParam, lParam);
                break;
            // Clearing m_bRestored ends the phase after a restore, so later activations take the
            // z-order path in OnActivate again. This window is moved to the end of the list before
            // the order is applied.
            case UM_RESTORE_ZORDER:
                m_bRestored = FALSE;
                if (m_zorder) {
                    m_zorder->MoveToEnd(this);
                    m_zorder->RestoreZOrder();
                }
                break;
            // wParam carries a plain INotify pointer, so the receiver has to stay alive until the
            // queued message is handled.
            case UM_NOTIFY_ON_UI:
                // A page's notice, deferred to this thread: the receiver in wParam gets the code in lParam.
                if (wParam) {
                    BkNotifyEvent event{static_cast<UINT>(lParam), 0, 0, nullptr, 0, 0, 0};
                    reinterpret_cast<INotify*>(wParam)->OnNotify(&event);
                }
                break;
            case UM_SELECT_TAB:
                if (wParam >= 12101 && wParam <= 12103)
                    SelectTab(static_cast<int>(wParam));
                break;
            case UM_DISPLAY_CHANGED:
                lResult = OnDisplayChange();
                break;
            // Keeps the back window at this window's position without changing its size, order or
            // activation. The macros keep the sign, which matters on a monitor left of or above
            // the primary one: a low word of 0xFF9C is x = -100, not 65436.
            case WM_MOVE:
                if (m_back && m_back->m_hWnd)
                    ::SetWindowPos(m_back->m_hWnd, nullptr, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0, 0,
                                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                handled = FALSE;
                break;
            default:
                handled = FALSE;
                break;
        }
    }
    m_bMsgHandled = saved;
    if (handled)
        return TRUE;
    return CBkSnapDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// EndModal ends a modal run, and the WM_NULL wakes a message loop blocked in GetMessage so that it
// can notice. DestroyWindow sends WM_DESTROY directly, so OnWindowDestroy has finished before this
// method returns.
void CMainWindow::OnWindowClose() {
    if (IsModalRunning())
        EndModal(-1);
    ::PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    ::DestroyWindow(m_hWnd);
}

// The idle task and the timers go first so that neither fires into modules being shut down. The
// advert module is released here, while the player, favourites and user modules are only
// uninitialised and live on until the destructor. The pages go while the pointers given to
// SetMainModules are still set.
void CMainWindow::OnWindowDestroy() {
    m_afterFirstPaint.Disarm();
    KillTimer(TIMER_ADVERT);
    KillTimer(TIMER_POPUP);
    KillTimer(TIMER_PROGRESS);
    m_bAdvertTimer = m_bPopupTimer = m_bProgressTimer = FALSE;
    if (m_advert) {
        m_advert->Uninit();
        m_advert.reset();
    }
    if (m_player)
        m_player->Uninit();
    if (m_favorite)
        m_favorite->Uninit();
    if (m_user)
        m_user->Uninit();
    m_pages.reset();
    SetMainModules(nullptr, nullptr);
    LRESULT ignored = 0;
    // WM_DESTROY is reported as handled, so the base class would not get it otherwise. The call
    // comes after the modules have stopped and while m_hWnd is still valid.
    CBkSnapDialog::ProcessWindowMessage(m_hWnd, WM_DESTROY, 0, 0, ignored, 0);
    g_mainWindow = nullptr;
    ::PostQuitMessage(0);
    if (m_onDestroyed)
        m_onDestroyed();
}

void CMainWindow::OnTimer(UINT id) {
    switch (id) {
        case TIMER_PROGRESS:
            UpdateProgress(FALSE);
            break;
        case TIMER_ADVERT:
            if (m_advert) {
                m_advert->RequestImageAdvert();
                m_advert->RequestTextAdvert();
            }
            break;
        case TIMER_POPUP:
            // The enabled setting is read at this moment, not at the start. If a condition fails,
            // the advert is skipped for this run, since the timer is killed either way. The window
            // is shown on top without taking the focus.
            if (m_advertWnd && m_advertWnd->m_hWnd && m_advert && m_advert->IsAdvertWindowEnabled()) {
                m_advertWnd->ShowWindow(TRUE);
                ::SetWindowPos(m_advertWnd->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0,
                               SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
                SendAdInfoFeedback(u"PROMOPANE", u"Show", u"", u"");
                m_advert->MarkAdvertShown();
            }
            KillTimer(TIMER_POPUP);
            m_bPopupTimer = FALSE;
            break;
        default:
            break;
    }
}

// The common route for the main menu, the desktop lyric's buttons and several of the skin's
// buttons, so a change to a case here shows in all of them. Unknown ids are ignored.
void CMainWindow::OnCommand(UINT id) {
    IUiHelperPlayer* player = m_player.get();
    switch (id) {
        case 1102:
            if (player)
                player->Play();
            break;
        case 1103:
            if (player)
                player->Pause();
            break;
        case 1104:
            if (player)
                player->PlayPrev();
            break;
        case 1105:
            if (player)
                player->PlayNext();
            break;
        case 1106:
            if (player && player->IsMuted())
                SoundOn();
            else
                Mute();
            break;
        case 1108:
            ToggleDesktopLyric();
            break;
        case 1114:
            // Locked, clicks on the desktop lyric go to the windows below it.
            if (CDoDesktopLyric* lyric = DesktopLyric())
                lyric->Lock(!lyric->IsLocked());
            break;
        case 1109:
            if (player)
                player->OpenFeedbackPage();
            break;
        case 1110:
            if (CDoSetting* setting = Setting())
                setting->Show(TRUE, 0);
            break;
        case 1111:
            if (m_user)
                m_user->ShowLoginWindow();
            break;
        case 1112:
            if (m_user)
                m_user->Logout();
            break;
        // Leaves the program without asking for the close-to-tray setting, unlike OnCloseRequest.
        case 1113:
            if (::IsWindowVisible(m_hWnd))
                SaveAllPlacements();
            CloseAll();
            break;
        case 1900:
            if (player)
                player->AddLocalFiles(m_hWnd);
            break;
        case 1901:
            if (player)
                player->AddLocalFolder(m_hWnd);
            break;
        case 1910:
        case 1911:
        case 1912:
        case 1913:
        case 1914:
            // The mode is the distance from 1910, so 1912 sets mode 2, the same as button 11303 in
            // OnClick. The order of the ids must therefore match the values of PlayMode.
            if (player) {
                player->SetPlayMode(static_cast<PlayMode>(id - 1910));
                ShowPlayMode(static_cast<int>(id - 1910), FALSE);
            }
            break;
        case 2001:
        case 2002:
        case 2003:
        case 2004:
            // Counted from 2001, so 2003 picks colour profile 2. DesktopLyric() makes the lyric's
            // window if it does not exist yet.
            if (CDoDesktopLyric* lyric = DesktopLyric())
                lyric->SetColorProfile(static_cast<int>(id - 2001));
            break;
        default:
            break;
    }
}

// Windows uses the low four bits of the command itself, so they are masked off before comparing:
// 0xF122 becomes 0xF120, which is SC_RESTORE. Minimise and restore return FALSE so that the
// default handling still carries them out.
BOOL CMainWindow::OnSysCommand(WPARAM command) {
    switch (command & 0xFFF0) {
        case SC_MINIMIZE:
            m_bRestored = FALSE;
            if (m_back && m_back->m_hWnd)
                ::PostMessageW(m_back->m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            return FALSE;
        case SC_CLOSE:
            OnCloseRequest();
            // Returning TRUE keeps the default handling from turning this into WM_CLOSE, which
            // would destroy the window without regard to the close-to-tray setting.
            return TRUE;
        case SC_RESTORE:
            m_bRestored = TRUE;
            return FALSE;
        default:
            return FALSE;
    }
}

// After SC_RESTORE, an activation with WA_ACTIVE brings the companions back if the user caused it
// and otherwise does nothing. An activation by click, or one without a restore before it, posts
// UM_RESTORE_ZORDER instead, so the order is put right after the activation is over; that message
// also clears m_bRestored.
void CMainWindow::OnActivate(UINT state) {
    // Only the user's activation brings the companions back: one the program caused itself (the
    // default handling's focus, a show, a request echoed by the window manager) would bring them back
    // for nobody, again and again.
    if (m_bRestored && state == WA_ACTIVE) {
        if (vireola::ui::ActivatedByUser())
            RestoreCompanionWindows();
    } else if (state == WA_ACTIVE || state == WA_CLICKACTIVE)
        ::PostMessageW(m_hWnd, UM_RESTORE_ZORDER, state, 0);
}

// The transport buttons are passed on as menu commands, so both behave alike. Codes without a
// case, such as 5 and 6, go straight to OnButton below.
LRESULT CMainWindow::OnScreenLyricButton(WPARAM code) {
    switch (code) {
        case 1:
            OnCommand(1104);
            break;
        case 2:
            OnCommand(1102);
            break;
        case 3:
            OnCommand(1103);
            break;
        case 4:
            OnCommand(1105);
            break;
        case 7: {
            POINT pt{};
            ::GetCursorPos(&pt);
            CDesktopLyricColorMenu menu;
            menu.Show(m_hWnd, pt.x, pt.y);
            break;
        }
        case 8:
            if (CDoSetting* setting = Setting())
                setting->Show(TRUE, 1);
            break;
        case 9:
            ToggleDesktopLyric();
            break;
        default:
            break;
    }
    // Told last, when the action is done. The member is used directly, since a button press is no
    // reason to make the lyric's window.
    if (m_desktopLyric)
        m_desktopLyric->OnButton(code);
    return 0;
}

// ---- Element notifications ----

BOOL CMainWindow::OnNotify(BkNotifyEvent* event) {
    // A notice without a sender gets id 0, which matches no tab, button or slider here.
    const int id = event->sender ? event->sender->GetCmdID() : 0;
    switch (event->code) {
        case 0x111:
            OnSlider(id, static_cast<int>(event->data1));
            break;
        case 0x201:
            // Tabs switch on code 0x201 while the buttons act on 0x202; a 0x202 from a tab finds
            // no case in OnClick.
            if (id >= 12101 && id <= 12103)
                SelectTab(id);
            break;
        case 0x202:
            OnClick(id);
            break;
        default:
            break;
    }
    return 1;
}

void CMainWindow::OnClick(int id) {
    IUiHelperPlayer* player = m_player.get();
    switch (id) {
        case 10001:
            OnCloseRequest();
            break;
        case 10002:
            if (m_user)
                m_user->ShowLoginWindow();
            break;
        case 10004:
            // Minimising the owner takes the main window off the screen with it; without a back
            // window the button does nothing.
            if (m_back && m_back->m_hWnd)
                ::PostMessageW(m_back->m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            break;
        case 10005: {
            POINT pt{};
            ::GetCursorPos(&pt);
            ShowMainMenu(pt.x, pt.y);
            break;
        }
        case 11002:
            OnCommand(1102);
            break;
        case 11003:
            OnCommand(1103);
            break;
        case 11004:
            OnCommand(1104);
            break;
        case 11005:
            OnCommand(1105);
            break;
        // Muting and unmuting are two separate buttons here, 11006 and 11009, whereas menu command
        // 1106 toggles by the player's state.
        case 11006:
            Mute();
            break;
        case 11007:
            if (player)
                player->AddPlayingSongToFavorites();
            break;
        case 11008:
            if (player)
                player->RemovePlayingSongFromFavorites();
            break;
        case 11009:
            SoundOn();
            break;
        case 11010:
        case 11011:
            if (player) {
                // The id itself carries the new state: 11011 turns the equaliser on, 11010 turns
                // it off.
                player->SetEqualizer(id == 11011);
                ShowEqButtons(id == 11011);
            }
            break;
        case 11012:
            if (player)
                player->SharePlayingSong();
            break;
        case 11301:
        case 11302:
        case 11303:
        case 11304:
        case 11305:
            if (player) {
                player->SetPlayMode(static_cast<PlayMode>(id - 11301));
                ShowPlayMode(id - 11301, FALSE);
            }
            break;
        case 11306:
            ToggleDesktopLyric();
            break;
        case 11307:
            ToggleBrowserWindow();
            break;
        case 11403:
            ShowImageAdvert(false);
            break;
        case 11404:
            OnAdvertImageClick();
            break;
        default:
            break;
    }
}

// The cast gives null when the element is missing or is not a slider, and the player is then left
// untouched.
void CMainWindow::OnSlider(int id, int event) {
    auto* slider = dynamic_cast<IBkSlider*>(Element(id));
    if (id == 11201 && event == 1) {
        // The progress timer stops at event 1 so that UpdateProgress does not move the slider
        // under the user's hand; event 3 starts it again, even when no position could be set.
        KillTimer(TIMER_PROGRESS);
        m_bProgressTimer = FALSE;
    } else if (id == 11201 && event == 3) {
        if (slider && m_player) {
            // The slider's value is lowered by 5 and held at 0 or above: 50 gives 45, and 3 gives
            // 0. The lyric then scrolls to the position read back from the player, not to the
            // slider's value.
            m_player->SetPlayPercent(std::max(slider->GetValue() - 5, 0));
            if (m_desktopLyric)
                m_desktopLyric->ScrollToTime(m_player->GetPosition());
        }
        StartProgressTimer();
    } else if (id == 11202 && (event == 2 || event == 3)) {
        // The volume follows events 2 and 3 alike, while the play position above is changed at
        // event 3 only.
        if (slider && m_player) {
            m_player->SetVolume(slider->GetValue());
            ShowMuteAndVolume(FALSE, FALSE);
        }
    }
}
