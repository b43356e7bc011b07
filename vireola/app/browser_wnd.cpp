/*
 * Runs the tabbed window that switches between a web page, the downloads and the lyrics. OnCreated
 * connects the parts to the skin's elements, and OnWindowDestroy disconnects them while the window
 * still exists. Clicks arrive through OnNotify, and SelectPage keeps the pages, tab marks,
 * navigation buttons and page keys in step. The page host's favourite and login events are passed
 * on through PostEvent, and HandleEvent does their work when UM_BROWSER_EVENT arrives. The
 * download view is held for the object's life, not the window's, so downloads do not depend on the
 * window.
 */
#include "vireola/app/browser_wnd.h"

#include "UILibs/ui_base/controls/bk_text.h"
#include "platform/atl/atlcom.h"
#include "platform/base/debug_channel.h"
#include "platform/com/objbase.h"
#include "vireola/app/main_window.h"
#include "vireola/downloads/download_view.h"
#include "vireola/online/page_host.h"
#include "vireola/online/usage_reports.h"
#include "vireola/pages/page_services.h"

namespace {

// Set once the window is created and cleared when it is destroyed, so Instance() is null for an
// object without a window.
CBrowserWnd* g_browserWnd = nullptr;

}  // namespace

CBrowserWnd::CBrowserWnd() {
    m_nSnapDistance = 10;
    // Downloads run from now on, whether the window is ever made or shown.
    m_downloadView = CDownloadView::Acquire();
    m_downloadView->StartScheduler();
}

CBrowserWnd::~CBrowserWnd() {
    // The window must go while this class's overrides still work and m_downloadView is still held,
    // because OnWindowDestroy unbinds the page through it.
    Destroy();
    CDownloadView::Release();
    m_downloadView = nullptr;
    if (g_browserWnd == this)
        g_browserWnd = nullptr;
}

CBrowserWnd* CBrowserWnd::Instance() {
    return g_browserWnd;
}

// ---- Set-up ----

void CBrowserWnd::OnCreated() {
    CBkSnapDialog::OnCreated();  // drop target and snapping
    g_browserWnd = this;
    CreatePageHost();

    // Without this page in the skin the view stays unbound; the scheduler was already started by
    // the constructor.
    if (auto* page = dynamic_cast<CBkDiv*>(FindChildByCmdID(kDownloadPage))) {
        m_downloadView->BindPage(page);
        m_downloadView->BindNotify();
        m_downloadView->Init();
    }

    // The box is filled in from the player here; OnNotify writes the user's changes back with
    // PutMainWindowState.
    LONG state = 0;
    if (m_player && m_player->GetMainWindowState(&state))
        if (IBkWnd* check = FindChildByCmdID(kStartUpCheck))
            check->SetCheck(state != 0);

    if (auto* page = dynamic_cast<CBkDiv*>(FindChildByCmdID(kLyricPage))) {
        m_lyricView.SetHost(page);
        CMainWindow* main = CMainWindow::Instance();
        CMainWindowBack* back = main ? main->BackWindow() : nullptr;
        m_lyricView.InitReportWindow(back ? back->m_hWnd : nullptr);
    }
    m_lyricView.Init(m_hWnd);

    for (int id : {kClose, kForward, kBack, kReload, kMusicTab, kDownloadTab, kLyricTab, kStartUpCheck,
                   kErrorReload, kTextAdvert})
        if (IBkWnd* element = FindChildByCmdID(id))
            element->SetNotify(this);
    SelectPage(kMusicPage, kMusicTab);
    SetEventWindow(GetRealHwnd());
}

void CBrowserWnd::CreatePageHost() {
    if (FAILED(m_pageHost.CoCreateInstance(CLSID_QuilBrowser, nullptr, CLSCTX_INPROC_SERVER)))
        vireola::debug::Say(vireola::debug::Area::app, "the online music page cannot be shown: no page host");
    if (!m_pageHost || !ReadPageAddress(u"music_wnd_main_page_url", &m_pageAddress))
        return;
    CComBSTR address(m_pageAddress.c_str());
    HWND page = nullptr;
    const HRESULT made = m_pageHost->CreateBrowserWnd(address, PageParent(this), &page);
    // The events are connected even when making the page failed; the cookie is what
    // OnWindowDestroy needs to disconnect them.
    AtlAdvise(m_pageHost, static_cast<IQuilBrowserEvents*>(this), __uuidof(IQuilBrowserEvents),
              &m_eventCookie);
    if (SUCCEEDED(made))
        HostPageWindow(this, kWebPage, page);
}

// ---- Messages ----

BOOL CBrowserWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    if (dwMsgMapID == 0) {
        switch (uMsg) {
            case WM_CREATE:
                // No window without its menu painter: the menus it owns would come up plain.
                if (!m_menuPainter && FAILED(m_menuPainter.CoCreateInstance(CLSID_MenuPainter, nullptr,
                                                                            CLSCTX_INPROC_SERVER))) {
                    vireola::debug::Say(vireola::debug::Area::app,
                                        "the online music window needs the menu painter");
                    // -1 from WM_CREATE makes the system destroy the window, and the creating call
                    // returns null.
                    lResult = -1;
                    return TRUE;
                }
                break;
            case WM_DESTROY:
                // The window's own ending first; the snapping dialog's (its place among the snapping
                // windows, its message filter, its parts) follows.
                OnWindowDestroy();
                break;
            case WM_ACTIVATE:
                // RestoreZOrder shows and raises windows, which can activate this one again;
                // m_restoringOrder stops that nested message from starting another pass.
                if ((LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) && !m_restoringOrder) {
                    CMainWindow* main = CMainWindow::Instance();
                    if (CWndZOrderOpt* order = main ? main->ZOrder() : nullptr) {
                        m_restoringOrder = true;
                        order->MoveToEnd(this);
                        order->RestoreZOrder();
                        m_restoringOrder = false;
                    }
                }
                break;
            case UM_LYRIC_VIEW_EVENT:
                m_lyricView.HandleEvent(wParam, lParam);
                lResult = 0;
                return TRUE;
            case UM_BROWSER_EVENT:
                HandleEvent(wParam, lParam);
                lResult = 0;
                return TRUE;
            default:
                break;
        }
        // The menu painter sees the other messages first: it turns the menus being opened into
        // owner-drawn ones and draws them.
        LONG_PTR result = 0;
        // OnWindowDestroy has released the painter by the time WM_DESTROY gets here, so that
        // message goes on to the base class.
        if (m_menuPainter && m_menuPainter->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, 0, &result)) {
            lResult = result;
            return TRUE;
        }
    }
    return CBkSnapDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void CBrowserWnd::OnWindowDestroy() {
    // Disconnected first, so that no page event arrives while the other parts are being taken
    // down.
    if (m_pageHost && m_eventCookie)
        AtlUnadvise(m_pageHost, __uuidof(IQuilBrowserEvents), m_eventCookie);
    m_eventCookie = 0;
    HostPageWindow(this, kWebPage, nullptr);
    // The download view outlives the window: its rows go, its refresh goes on.
    if (m_downloadView)
        m_downloadView->BindPage(nullptr);
    m_lyricView.Uninit();
    m_menuPainter.Release();
    if (g_browserWnd == this)
        g_browserWnd = nullptr;
}

void CBrowserWnd::ShowWindow(BOOL bShow) {
    if (bShow && IsVisible())
        return;
    CBkSnapDialog::ShowWindow(bShow);
}

BOOL CBrowserWnd::PreTranslateMessage(MSG* msg) {
    // The page gets a key first only while this window is in the foreground and the music page is
    // selected. Only S_OK counts as taken; S_FALSE, a success code too, lets the message go on to
    // the dialog.
    if (m_pageHost && m_bPageKeys && m_hWnd && ::GetForegroundWindow() == m_hWnd &&
        m_pageHost->TranslateAccelerator(msg) == S_OK)
        return TRUE;
    return CBkSnapDialog::PreTranslateMessage(msg);
}

// ---- Pages ----

void CBrowserWnd::SetShown(int id, BOOL shown) {
    if (IBkWnd* element = FindChildByCmdID(id))
        element->SetVisible(shown, TRUE);
}

void CBrowserWnd::SelectPage(int pageId, int tabId) {
    // The pages switch only if all four elements exist; otherwise their visibility is left as it
    // was, while the buttons and page keys below still follow the selection.
    if (FindChildByCmdID(kMusicPage) && FindChildByCmdID(kDownloadPage) && FindChildByCmdID(kLyricPage) &&
        FindChildByCmdID(kLyricControl)) {
        for (int page : {kMusicPage, kDownloadPage, kLyricPage})
            SetShown(page, page == pageId);
        SetShown(kLyricControl, pageId == kLyricPage);
    }
    const bool music = pageId == kMusicPage;
    for (int id : {kBack, kForward, kReload})
        if (IBkWnd* button = FindChildByCmdID(id))
            button->SetDisabled(!music);
    // PreTranslateMessage reads this, so that keys typed on the other two pages do not go to the
    // hidden web page.
    m_bPageKeys = music;
    if (FindChildByCmdID(kMusicTab) && FindChildByCmdID(kDownloadTab) && FindChildByCmdID(kLyricTab))
        for (int tab : {kMusicTab, kDownloadTab, kLyricTab})
            if (auto* button = dynamic_cast<CBkWnd*>(FindChildByCmdID(tab)))
                button->SetCheckState(tab == tabId, TRUE);
}

void CBrowserWnd::Reload() {
    if (!m_pageHost)
        return;
    // Starts as blank, so if the call fails without setting it, the start address is loaded
    // instead of refreshing a page that may not be there.
    LONG blank = TRUE;
    m_pageHost->IsBlankPage(&blank);
    if (blank) {
        CComBSTR address(m_pageAddress.c_str());
        m_pageHost->Navigate(address);
    } else {
        m_pageHost->Refresh();
    }
}

BOOL CBrowserWnd::OnNotify(BkNotifyEvent* event) {
    if (!event || !event->sender)
        return 0;
    const int id = event->sender->GetCmdID();
    if (event->code == 0x201) {
        switch (id) {
            case kMusicTab:
                SelectPage(kMusicPage, kMusicTab);
                break;
            case kDownloadTab:
                SelectPage(kDownloadPage, kDownloadTab);
                break;
            case kLyricTab:
                SelectPage(kLyricPage, kLyricTab);
                break;
            default:
                break;
        }
    } else if (event->code == 0x202) {
        switch (id) {
            case kClose:
                // Close hides the window instead of destroying it, so the bindings made in
                // OnCreated stay for the next show.
                HideWindow();
                visibilitySignal(0);
                break;
            case kBack:
                if (m_pageHost)
                    m_pageHost->GoBack();
                break;
            case kForward:
                if (m_pageHost)
                    m_pageHost->GoForward();
                break;
            case kReload:
            case kErrorReload:
                Reload();
                break;
            case kTextAdvert:
                if (CMainWindow* main = CMainWindow::Instance()) {
                    if (main->Advert())
                        main->Advert()->RequestTextAdvert();
                    SendAdInfoFeedback(u"TEXT", u"Click", m_advertText.c_str(), m_advertLink.c_str());
                }
                break;
            default:
                break;
        }
    }
    // Either code is accepted for the box, and its state is read from the sender at that moment,
    // so a repeated notice just writes the same value again.
    if ((event->code == 0x202 || event->code == 0x10000A01) && id == kStartUpCheck && m_player)
        m_player->PutMainWindowState(event->sender->IsChecked() ? 1 : 0);
    return 0;
}

void CBrowserWnd::ShowTextAd(const std::u16string& text, const std::u16string& link) {
    auto* advert = dynamic_cast<CBkLink*>(FindChildByCmdID(kTextAdvert));
    if (!advert)
        return;
    // Kept for the click report in OnNotify, which has only the event to go by.
    m_advertText = text;
    m_advertLink = link;
    advert->SetText(text.c_str());
    advert->SetTarget(link.c_str());
    SendAdInfoFeedback(u"TEXT", u"Show", text.c_str(), link.c_str());
}

// ---- The page's events ----

HRESULT CBrowserWnd::OnDoFavorite() {
    PostEvent(kEventFavorite, 0);
    return S_OK;
}

HRESULT CBrowserWnd::OnDoLogin() {
    PostEvent(kEventLogin, 0);
    return S_OK;
}

HRESULT CBrowserWnd::OnDocumentComplete() {
    // This and OnNavigateError each set both elements, to opposite states, so the latest event
    // decides whether the page or the error panel is seen.
    SetShown(kWebPage, TRUE);
    SetShown(kErrorPanel, FALSE);
    return S_OK;
}

HRESULT CBrowserWnd::OnNavigateError() {
    SetShown(kWebPage, FALSE);
    SetShown(kErrorPanel, TRUE);
    return S_OK;
}

BOOL CBrowserWnd::HandleEvent(WPARAM kind, LPARAM) {
    if (kind == kEventFavorite && m_pageHost) {
        SAFEARRAY* songs = nullptr;
        if (SUCCEEDED(m_pageHost->GetFavSongListInBrowser(&songs)) && songs) {
            vireola::pages::IPageServices* services = vireola::pages::PageServices();
            // The first list takes the songs; with no lists the name passed is empty.
            const std::vector<std::u16string> lists =
                services ? services->GetFavoriteLists() : std::vector<std::u16string>();
            if (services)
                services->AddSongsToFavoritesList(lists.empty() ? std::u16string() : lists.front(), songs);
        }
        // The array is freed here even when the call failed or there were no services, so
        // AddSongsToFavoritesList has it only until it returns.
        if (songs)
            SafeArrayDestroy(songs);
    } else if (kind == kEventLogin) {
        CMainWindow* main = CMainWindow::Instance();
        // Tested when the event is handled, so a login completed in the meantime opens no window.
        if (main && main->User() && !main->User()->IsLogin())
            main->User()->ShowLoginWindow();
    }
    return TRUE;
}
