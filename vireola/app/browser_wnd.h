// CBrowserWnd: the online music window from "browser.xml", the program's second large window. Three
// tabs choose its pages: the online service's web page (the service page host, at the address
// "music_wnd_main_page_url") with back, forward and reload; the download page (the process's download
// view); and the lyric page. A link at the bottom carries the text advert and a check box mirrors the
// user-state value "MainWindowState". The page's requests to add songs to the favourites and to log in
// come back through its own message. There is one per process; the main window makes it hidden and
// shows and hides it.
//
// Without a web engine (or Settings) the web page stays empty and back, forward and reload do nothing;
// the download and lyric pages work as ever.
#pragma once

#include <memory>
#include <string>

#include "UILibs/ui_base/windows/bk_snap_dialog.h"
#include "interfaces/browser.h"
#include "interfaces/widgets.h"
#include "platform/atl/atlbase.h"
#include "platform/com/object.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/app/ui_helper_player.h"
#include "vireola/event_agent.h"
#include "vireola/online/window_lyric_view.h"

class CDownloadView;

enum : UINT { UM_BROWSER_EVENT = 0x507 };

class CBrowserWnd : public CBkSnapDialog,
                    public INotify,
                    public vireola::com::ScopedObject<IQuilBrowserEvents>,
                    public CEventAgentImpl<UM_BROWSER_EVENT> {
public:
    enum {
        kClose = 20001,
        kBack = 20002,
        kForward = 20003,
        kReload = 20004,
        kMusicTab = 21000,
        kMusicPage = 21001,
        kErrorPanel = 21002,
        kWebPage = 21003,
        kErrorReload = 21004,
        kTextAdvert = 21005,
        kDownloadTab = 22000,
        kDownloadPage = 22001,
        kStartUpCheck = 23001,
        kLyricTab = 24000,
        kLyricPage = 24001,
        kLyricControl = 24005,
    };
    // Page events.
    enum { kEventFavorite = 9, kEventLogin = 10 };

    // Holds the process's download view from construction to destruction and starts its refresh.
    CBrowserWnd();
    ~CBrowserWnd() override;

    // The one window while it exists; null otherwise.
    static CBrowserWnd* Instance();

    // Given before the window is made; may be null.
    void SetPlayer(std::shared_ptr<IUiHelperPlayer> player) { m_player = std::move(player); }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;
    void OnCreated() override;
    // Showing a window that is already shown changes nothing: it would take the activation again (and
    // the activation restores the windows' order, which shows them again).
    void ShowWindow(BOOL bShow) override;
    BOOL OnNotify(BkNotifyEvent* event) override;
    // Keys go to the web page first while it is the page shown and the window is in front.
    BOOL PreTranslateMessage(MSG* msg) override;

    // IQuilBrowserEvents.
    HRESULT OnDoFavorite() override;
    HRESULT OnDoLogin() override;
    HRESULT OnDocumentComplete() override;
    HRESULT OnNavigateError() override;
    // IEventAgent: code 9 adds the page's songs to the favourites, code 10 asks for a login.
    BOOL HandleEvent(WPARAM kind, LPARAM value) override;

    // The text advert in link 21005 (reported as shown).
    void ShowTextAd(const std::u16string& text, const std::u16string& link);
    // Shows the page of a tab (21000, 22000 or 24000).
    void SelectPage(int pageId, int tabId);
    // The start address again when the host shows its error page, else a refresh.
    void Reload();

    BOOL IsVisible() const { return m_hWnd && ::IsWindowVisible(m_hWnd); }
    CWindowLyricView& LyricView() { return m_lyricView; }
    IQuilBrower* PageHost() const { return m_pageHost; }
    CDownloadView* DownloadView() const { return m_downloadView; }
    const std::u16string& PageAddress() const { return m_pageAddress; }
    BOOL PageKeysToBrowser() const { return m_bPageKeys; }

    // Emitted with 0 when the listener closes the window.
    sigslot::signal1<int> visibilitySignal;

private:
    void CreatePageHost();
    void OnWindowDestroy();
    void SetShown(int id, BOOL shown);

    CComPtr<IQuilBrower> m_pageHost;
    // Draws the pop-up menus the window owns (the download page's) in the skin's look.
    CComPtr<IMenuPainter> m_menuPainter;
    std::shared_ptr<IUiHelperPlayer> m_player;
    CDownloadView* m_downloadView = nullptr;
    CWindowLyricView m_lyricView;
    BOOL m_bPageKeys = TRUE;
    std::u16string m_pageAddress;
    DWORD m_eventCookie = 0;
    bool m_restoringOrder = false;
    std::u16string m_advertLink;
    std::u16string m_advertText;
};
