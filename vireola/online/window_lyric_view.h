// CWindowLyricView: the lyric page of the service page window (element 24001 of "browser.xml"). It
// shows the playing song's title, artists and album beside the in-window lyric control, switches
// between an idle and a song panel as the playing song changes, opens the lyric-error report window
// from its report link and sends the missing-lyric report from the other link.
//
// The list manager tells it of song changes on any thread; it posts UM_LYRIC_VIEW_EVENT to its event
// window (the service page window), which hands the event back to HandleEvent on the user-interface
// thread.
#pragma once

#include "UILibs/ui_base/layout/bk_div.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/object.h"
#include "vireola/event_agent.h"
#include "vireola/list_events_relay.h"
#include "vireola/online/lyric_ctrl.h"
#include "vireola/online/report_pane_wnd.h"

enum : UINT { UM_LYRIC_VIEW_EVENT = 0x504 };

class CWindowLyricView : public INotify,
                         public vireola::com::ScopedObject<IListManagerEvents>,
                         public CEventAgentImpl<UM_LYRIC_VIEW_EVENT> {
public:
    enum {
        kPage = 24001,
        kTitle = 24002,
        kArtists = 24003,
        kAlbum = 24004,
        kLyric = 24005,
        kReportLink = 24006,
        kSongPanel = 24010,
        kHiddenPanel = 24020,
        kMissingLink = 24021,
        kMissingSent = 24022,
        kIdlePanel = 24030,
    };
    enum { kSongChanged = 3 };

    CWindowLyricView() = default;
    ~CWindowLyricView();

    // The page's element, set by the owner before InitReportWindow and Init.
    void SetHost(CBkDiv* host) { m_host = host; }
    // Listens to the two links and makes the report window, hidden, owned by owner (may be null).
    BOOL InitReportWindow(HWND owner);
    // Makes the lyric control in the page, shows it in element 24005, takes the event window and
    // listens to the list manager. FALSE without a host or when the control cannot be made.
    BOOL Init(HWND eventWindow);
    // Takes the control out of element 24005 and stops listening to the list manager (also when the
    // element is missing: the page must not be called once its owner is gone).
    BOOL Uninit();

    // IListManagerEvents (any thread).
    HRESULT OnPlayingSoundChange(LPCWSTR listName, LONG songKey, LONG songIndex) override;
    HRESULT OnPlayModeChange(PlayMode) override { return S_OK; }
    HRESULT OnListChange() override { return S_OK; }
    // IEventAgent: kind 3, the playing song changed.
    BOOL HandleEvent(WPARAM kind, LPARAM value) override;
    // The two links react to the button going down.
    BOOL OnNotify(BkNotifyEvent* event) override;

    // Asks the play manager for the playing song and shows it (or the idle panel).
    void OnSongChanged();

    CLyricCtrl& LyricCtrl() { return m_lyric; }
    CReportPaneWnd& ReportWindow() { return m_report; }
    ISongInfo* Song() const { return m_song; }

private:
    void ShowSongState();
    void ShowIdleState();
    void Show(int id, BOOL shown);
    void SetText(int id, HRESULT (ISongInfo::*get)(LPWSTR*));

    CLyricCtrl m_lyric;
    CBkDiv* m_host = nullptr;
    CComPtr<IListManager> m_lists;  // the one advised
    DWORD m_cookie = 0;
    CComPtr<vireola::CListEventsRelay> m_listEvents;  // advised in place of this
    CComPtr<ISongInfo> m_song;
    CReportPaneWnd m_report;
};
