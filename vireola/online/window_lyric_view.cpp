/*
 * Keeps the page's panels and texts in step with the playing song. A song change is only posted
 * from OnPlayingSoundChange; HandleEvent then runs OnSongChanged, which fetches the song afresh,
 * hands it to the report page and picks the song or idle state. Init and Uninit are a pair around
 * the lyric control's place in the page and the list manager subscription. Uninit also runs from
 * the destructor, so it has to cope with steps that never happened or were already undone.
 */
#include "vireola/online/window_lyric_view.h"

#include "UILibs/ui_base/core/bk_real_ctrl.h"
#include "platform/atl/atlcom.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "vireola/online/usage_reports.h"

namespace {

// The lyric control's colours on the page, and its text while no lyric is loaded.
constexpr COLORREF kNormal = 0x999999, kHighlight = 0x3E2CCB, kBackground = 0xFFFFFF;

}  // namespace

// Uninit looks up an element through the host, so a host that was set must still exist here.
CWindowLyricView::~CWindowLyricView() {
    Uninit();
}

// Without a host the links stay unconnected, but the report window is still created.
BOOL CWindowLyricView::InitReportWindow(HWND owner) {
    if (m_host) {
        for (int id : {kReportLink, kMissingLink})
            if (IBkWnd* link = m_host->FindChildByCmdID(id))
                link->SetNotify(this);
    }
    m_report.Create(u"report_pane.xml", owner);
    return TRUE;
}

BOOL CWindowLyricView::Init(HWND eventWindow) {
    if (!m_host)
        return FALSE;
    // The lyric control is a real window and needs a real parent: the host's real-window parent if
    // it has one, otherwise its container.
    HWND parent = m_host->GetRealWndParent() ? m_host->GetRealWndParent() : m_host->GetContainer();
    if (!m_lyric.Create(parent, nullptr, nullptr, 0, 0, 0U))
        return FALSE;
    m_lyric.SetColors(kNormal, kHighlight, kBackground);
    m_lyric.SetWindowText(u"Vireola");
    // A missing element, or one of another type, does not fail Init; the control then exists
    // without being placed in the page.
    if (auto* holder = dynamic_cast<CBkRealCtrl*>(m_host->FindChildByCmdID(kLyric))) {
        holder->SetRealWnd(m_lyric.m_hWnd);
        holder->UpdatePosition();
    }
    SetEventWindow(eventWindow);
    // A non-zero cookie means the subscription already exists, so it is not made twice. Failing to
    // create the list manager leaves the page without song events, but Init still succeeds.
    if (!m_cookie && SUCCEEDED(m_lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER))) {
        m_listEvents.Attach(new vireola::CListEventsRelay(this));
        AtlAdvise(m_lists, m_listEvents, __uuidof(IListManagerEvents), &m_cookie);
    }
    return TRUE;
}

BOOL CWindowLyricView::Uninit() {
    auto* holder = m_host ? dynamic_cast<CBkRealCtrl*>(m_host->FindChildByCmdID(kLyric)) : nullptr;
    if (holder) {
        holder->SetRealWnd(nullptr);
        holder->UpdatePosition();
    }
    // The unadvise needs both the cookie and the list manager, so it comes before either is
    // cleared.
    if (m_cookie && m_lists)
        AtlUnadvise(m_lists, __uuidof(IListManagerEvents), m_cookie);
    m_cookie = 0;
    m_lists.Release();
    if (m_listEvents) {
        // The relay was given a pointer to this view, and Release alone need not destroy it if
        // someone else holds a reference. Detach therefore comes first.
        m_listEvents->Detach();
        m_listEvents.Release();
    }
    // Tells only whether the lyric element was found, not whether a subscription was ended.
    return holder != nullptr;
}

// The arguments are dropped because OnSongChanged asks for the current song itself. Several quick
// changes therefore all end at the latest song.
HRESULT CWindowLyricView::OnPlayingSoundChange(LPCWSTR, LONG, LONG) {
    PostEvent(kSongChanged, 0);
    return S_OK;
}

BOOL CWindowLyricView::HandleEvent(WPARAM kind, LPARAM) {
    if (kind == kSongChanged)
        OnSongChanged();
    return TRUE;
}

void CWindowLyricView::OnSongChanged() {
    // Cleared first so that a failed query leaves no song and leads to the idle state; the pointer
    // must also be empty before its address is passed out.
    m_song.Release();
    CComPtr<IPlayManager> player;
    if (SUCCEEDED(player.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER)))
        player->GetCurPlayingSong(&m_song);
    // The page is told of a null song too, so it does not keep the previous one.
    if (IReportPane* page = m_report.PageHost())
        page->SetCurSongInfo(m_song);
    if (m_song)
        ShowSongState();
    else
        ShowIdleState();
}

void CWindowLyricView::Show(int id, BOOL shown) {
    if (IBkWnd* element = m_host ? m_host->FindChildByCmdID(id) : nullptr)
        element->SetVisible(shown, TRUE);
}

// Dereferences m_song, so a song must be present; ShowSongState, the caller, runs only with one.
// If the getter fails, the element keeps its former text.
void CWindowLyricView::SetText(int id, HRESULT (ISongInfo::*get)(LPWSTR*)) {
    IBkWnd* element = m_host ? m_host->FindChildByCmdID(id) : nullptr;
    LPWSTR text = nullptr;
    // Without an element the getter is not called and text is still null, which CoTaskMemFree
    // accepts.
    if (!element || FAILED((m_song.p->*get)(&text))) {
        CoTaskMemFree(text);
        return;
    }
    element->SetText(vireola::TakeTaskText(text).c_str());
}

void CWindowLyricView::ShowSongState() {
    Show(kHiddenPanel, FALSE);
    Show(kSongPanel, TRUE);
    Show(kIdlePanel, FALSE);
    Show(kReportLink, TRUE);
    SetText(kTitle, &ISongInfo::get_SongTitle);
    SetText(kArtists, &ISongInfo::get_SongArtists);
    SetText(kAlbum, &ISongInfo::get_SongAlbum);
}

void CWindowLyricView::ShowIdleState() {
    Show(kHiddenPanel, FALSE);
    Show(kSongPanel, FALSE);
    Show(kIdlePanel, TRUE);
    if (!m_host)
        return;
    // RDW_UPDATENOW paints before the call returns instead of waiting for the next paint message.
    HWND window = m_host->GetRealWndParent() ? m_host->GetRealWndParent() : m_host->GetContainer();
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

BOOL CWindowLyricView::OnNotify(BkNotifyEvent* event) {
    if (!event || event->code != 0x201 || !event->sender)
        return TRUE;
    switch (event->sender->GetCmdID()) {
        case kReportLink:
            m_report.Navigate();
            m_report.ShowWindow(TRUE);
            // InitReportWindow does not check the creation of the window, so the handle may be
            // null.
            if (m_report.m_hWnd)
                ::BringWindowToTop(m_report.m_hWnd);
            break;
        case kMissingLink:
            // The link gives way to the sent mark before the report goes out, so it cannot be
            // clicked again meanwhile. m_song may be null here; the report then carries an empty
            // identifier.
            Show(kMissingLink, FALSE);
            Show(kMissingSent, TRUE);
            SendEmptyLyricFeedback(m_song);
            break;
        default:
            break;
    }
    return TRUE;
}
