/*
 * Fetches the radio channels and the songs of the chosen one, and keeps each channel's songs in a
 * list manager list named by the channel's identifier. Init creates the requests and advises
 * relays on them, BindControls asks for the channels, and Uninit undoes the advising. The event
 * handlers only note a state or key and post a notice; OnNotify then does the work from the host
 * window's message loop. Choosing a channel shows its stored list at once, or asks for its songs
 * when no list of that name exists yet. The ready states and m_bAwaitingSongs tell a current
 * answer from an outdated one.
 */
#include "vireola/pages/radio_lists.h"

#include <algorithm>

#include "UILibs/ui_base/controls/bk_text.h"
#include "platform/atl/atlsafe.h"
#include "platform/com/task_text.h"
#include "vireola/pages/default_play_list.h"
#include "vireola/pages/page_services.h"

namespace vireola::pages {
namespace {

// A request has parsed its answer.
constexpr LONG kAnswerReady = 4;

// The getter is passed as a member pointer, so the name and the identifier are read and taken over
// in the same way.
std::u16string ChannelText(IQuilChannelInfo* channel, HRESULT (IQuilChannelInfo::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    (channel->*get)(&text);
    return TakeTaskText(text);
}

}  // namespace

CRadioLists::CRadioLists() = default;

// Uninit cuts the event sources off first, so no event reaches the page while its channels and
// adapter go.
CRadioLists::~CRadioLists() {
    Uninit();
    m_current.Release();
    m_channels.clear();
    m_adapter.reset();
}

// Only a missing list manager raises. The settings and the two requests may fail to be created;
// their pointers then stay null, and the methods that use the requests test for that.
void CRadioLists::Init() {
    m_adapter = std::make_shared<CBkPlayList>();
    m_adapter->m_pReceiver = this;
    m_adapter->m_bDeletable = false;
    const HRESULT hr = m_manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        AtlThrow(hr);
    // The relay is advised in place of the page, so a reference held by the event source keeps the
    // relay alive, not the page. Uninit detaches the relay from the page.
    m_listEvents.Attach(new vireola::CListEventsRelay(this));
    AtlAdvise(m_manager, m_listEvents, __uuidof(IListManagerEvents), &m_managerCookie);
    CComPtr<IAppSettings> settings;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        settings->GetResourceSettings(&m_resources);
    if (SUCCEEDED(m_channelList.CoCreateInstance(CLSID_ChannelListRequest, nullptr, CLSCTX_INPROC_SERVER))) {
        m_channelListSink.Attach(new ChannelListRelay(this));
        AtlAdvise(m_channelList, m_channelListSink, __uuidof(IChannelListRequestEvents),
                  &m_channelListCookie);
    }
    if (SUCCEEDED(m_channelInfo.CoCreateInstance(CLSID_ChannelInfoRequest, nullptr, CLSCTX_INPROC_SERVER))) {
        m_channelInfoSink.Attach(new ChannelInfoRelay(this));
        AtlAdvise(m_channelInfo, m_channelInfoSink, __uuidof(IChannelInfoRequestEvents),
                  &m_channelInfoCookie);
    }
}

BOOL CRadioLists::BindControls(CBkDiv* page) {
    m_pPage = page;
    // Kept apart from the page element because Post needs only the window; Uninit clears it, and
    // from then on Post does nothing.
    m_host = page->GetContainer();
    page->SetNotify(this);
    if (auto* songs = dynamic_cast<CBkListEx*>(page->FindChildByCmdID(kSongs))) {
        m_adapter->m_pList = songs;
        songs->SetNotify(m_adapter.get());
        m_adapter->RefreshCount(kCountShown);
    }
    for (int id : {kChannels, kRefreshButton, kRetryButton, kRefreshButton2})
        if (CBkWnd* element = page->FindChildByCmdID(id))
            element->SetNotify(this);
    // An answer can come at any time from here on, but it only posts a notice. OnChannelsArrived
    // therefore runs from the message loop, after the starting state below has been set.
    if (m_channelList)
        m_channelList->RequestChannelList();
    Show(kBeforeChannels, true);
    Show(kChannelsShown, false);
    Show(kFetchingChannels, true);
    Show(kNoChannels, false);
    return TRUE;
}

// Runs from the owner and again from the destructor; the second run finds the cookies and pointers
// already cleared. Events are unadvised before their sources are released, since unadvising needs
// the source.
void CRadioLists::Uninit() {
    if (m_manager && m_managerCookie) {
        AtlUnadvise(m_manager, __uuidof(IListManagerEvents), m_managerCookie);
        m_managerCookie = 0;
    }
    if (m_listEvents) {
        m_listEvents->Detach();
        m_listEvents.Release();
    }
    if (m_channelList && m_channelListCookie &&
        SUCCEEDED(AtlUnadvise(m_channelList, __uuidof(IChannelListRequestEvents), m_channelListCookie)))
        m_channelListCookie = 0;
    if (m_channelInfo && m_channelInfoCookie &&
        SUCCEEDED(AtlUnadvise(m_channelInfo, __uuidof(IChannelInfoRequestEvents), m_channelInfoCookie)))
        m_channelInfoCookie = 0;
    // Detaching also covers an unadvise that failed: the relay may outlive this call but no longer
    // leads to the page.
    if (m_channelListSink) {
        m_channelListSink->Detach();
        m_channelListSink.Release();
    }
    if (m_channelInfoSink) {
        m_channelInfoSink->Detach();
        m_channelInfoSink.Release();
    }
    if (m_adapter) {
        // The adapter is a shared object that others may still hold, so its way back to this page
        // is cut here.
        m_adapter->m_pReceiver = nullptr;
        m_adapter->DetachSongList();
    }
    m_channelList.Release();
    m_channelInfo.Release();
    m_manager.Release();
    m_resources.Release();
    m_host = nullptr;
}

// The window reads wParam back as an INotify*, so the cast must be to exactly that base; a plain
// `this` could point to a different part of the object.
void CRadioLists::Post(UINT notice) {
    if (HWND host = m_host)
        PostMessageW(host, kNotifyOnUi, reinterpret_cast<WPARAM>(static_cast<INotify*>(this)), notice);
}

HRESULT CRadioLists::OnPlayingSoundChange(LPCWSTR, LONG songKey, LONG) {
    // The notice carries no key. If two songs start before the loop runs, both notices read the
    // newer key.
    m_lPlayingKey = songKey;
    Post(kPlayingChanged);
    return S_OK;
}

void CRadioLists::OnChannelListReadyStateChange(LONG state) {
    m_lChannelListState = state;
    if (state == kAnswerReady)
        Post(kChannelsArrived);
}

void CRadioLists::OnChannelInfoReadyStateChange(LONG state) {
    // States that come while no songs are awaited are dropped, so they neither change the stored
    // state nor post a notice.
    if (!m_bAwaitingSongs)
        return;
    m_lChannelInfoState = state;
    if (state == kAnswerReady)
        Post(kSongsArrived);
}

void CRadioLists::Show(int id, bool shown) {
    if (CBkWnd* element = m_pPage ? m_pPage->FindChildByCmdID(id) : nullptr)
        element->SetVisible(shown, TRUE);
}

BOOL CRadioLists::OnNotify(BkNotifyEvent* event) {
    // Notices that come without a sender get 0; only the click and selection cases look at the
    // sender.
    const int sender = event->sender ? event->sender->GetCmdID() : 0;
    switch (event->code) {
        case kPlayingChanged:
            if (m_adapter)
                m_adapter->FollowPlayingSong(m_lPlayingKey);
            break;
        case kChannelsArrived:
            OnChannelsArrived();
            break;
        case kSongsArrived:
            OnSongsArrived();
            break;
        case kMoreChannels:
            ListMoreChannels();
            break;
        case kRowClicked:
            if (sender == kRefreshButton || sender == kRefreshButton2)
                RefreshChannel();
            else if (sender == kRetryButton)
                RetryChannelList();
            break;
        case kChannelChosen:
            if (sender == kChannels)
                OnChannelChosen();
            break;
        // These codes come from the play-list adapter, whose receiver is this page, with the
        // number of songs in data1.
        case kCountShown:
        case kCountAddedAtEnd:
        case kCountRemoved:
        case kCountChanged:
            UpdateCount(static_cast<LONG>(event->data1));
            break;
        default:
            break;
    }
    return TRUE;
}

void CRadioLists::OnChannelsArrived() {
    auto* channels = m_pPage ? dynamic_cast<CBkList*>(m_pPage->FindChildByCmdID(kChannels)) : nullptr;
    // The state is tested again because the notice was posted earlier and a new request may have
    // moved it since.
    if (m_lChannelListState != kAnswerReady || !m_channelList || !channels)
        return;
    ULONG count = 0;
    m_channelList->GetResponseChannelCount(&count);
    channels->DeleteAllItems();
    m_nChannelCount = count;
    // Both counters are set before the first turn, which also ends the listing of an older answer:
    // a kMoreChannels still queued goes on with the new one.
    m_nNextChannel = 0;
    ListMoreChannels();
    // The first row can be selected already, as the turn above goes on until it has listed one
    // usable channel or has run out of them.
    const std::vector<int> first{0};
    channels->SetSelectedItems(&first);
    Show(kFetchingChannels, false);
    if (count > 0) {
        Show(kBeforeChannels, false);
        Show(kChannelsShown, true);
        OnChannelChosen();
        Show(kNoChannels, false);
    } else {
        Show(kNoChannels, true);
    }
}

// Lists one batch and posts kMoreChannels for the rest, so that the window handles other messages
// between batches. If a turn were 20 channels, 45 would be listed up to 20, 40 and 45, and the
// third turn would post nothing.
void CRadioLists::ListMoreChannels() {
    auto* channels = m_pPage ? dynamic_cast<CBkList*>(m_pPage->FindChildByCmdID(kChannels)) : nullptr;
    if (m_lChannelListState != kAnswerReady || !m_channelList || !channels)
        return;
    // The first turn lists at least one channel, so that there is one to choose.
    const ULONG end = std::min(m_nChannelCount, m_nNextChannel + kChannelsPerTurn);
    for (; m_nNextChannel < m_nChannelCount && (m_nNextChannel < end || channels->GetItemCount() == 0);
         ++m_nNextChannel) {
        CComPtr<IQuilChannelInfo> channel;
        if (FAILED(m_channelList->GetResponseChannel(m_nNextChannel, &channel)) || !channel)
            continue;
        const std::u16string name = ChannelText(channel, &IQuilChannelInfo::get_ChannelName);
        const std::u16string id = ChannelText(channel, &IQuilChannelInfo::get_ChannelId);
        // The identifier is the key in m_channels and the name of the song list, so a channel
        // without one could not be chosen. Skipped channels still count towards the turn.
        if (name.empty() || id.empty())
            continue;
        const int row = channels->AddItem(0);
        channels->SetItemText(row, 0, 0, name.c_str());
        // The identifier is stored as the cell's second text, from where ChosenIdentifier reads it
        // back.
        channels->SetItemText(row, 0, 1, id.c_str());
        if (CBkListRow* rowElement = channels->GetRowWnd(row))
            rowElement->SetToolTipText(name.c_str());
        m_channels[id] = channel;
    }
    if (m_nNextChannel < m_nChannelCount)
        Post(kMoreChannels);
}

// Empty when no row is selected or the channel list is not there.
std::u16string CRadioLists::ChosenIdentifier() {
    auto* channels = m_pPage ? dynamic_cast<CBkList*>(m_pPage->FindChildByCmdID(kChannels)) : nullptr;
    const int row = channels ? channels->GetSelectedItem() : -1;
    LPCWSTR id = row >= 0 ? channels->GetItemText(row, 0, 1) : nullptr;
    return id ? id : u"";
}

void CRadioLists::OnChannelChosen() {
    auto* channels = m_pPage ? dynamic_cast<CBkList*>(m_pPage->FindChildByCmdID(kChannels)) : nullptr;
    if (!channels || !m_manager)
        return;
    const int selected = channels->GetSelectedItem();
    if (selected < 0) {
        // Once chosen, a channel stays selected.
        if (m_nChosenRow >= 0 && m_nChosenRow < channels->GetItemCount()) {
            const std::vector<int> rows{m_nChosenRow};
            channels->SetSelectedItems(&rows);
        }
        return;
    }
    m_nChosenRow = selected;
    // Every row is gone through, not just the old and new one, so exactly the chosen name ends up
    // bold and disabled.
    for (int r = 0; r < channels->GetItemCount(); ++r) {
        auto* name = dynamic_cast<CBkText*>(channels->GetSubItem(r, 0, 0));
        if (!name)
            continue;
        const DWORD disabled = BkWndState_Disable;
        name->ModifyState(r == selected ? disabled : 0, r == selected ? 0 : disabled);
        name->SetBoldEx(r == selected, FALSE);
    }
    const std::u16string id = ChosenIdentifier();
    auto found = m_channels.find(id);
    // Null when the identifier is unknown; nothing is requested then, and RefreshChannel does
    // nothing either.
    m_current = found == m_channels.end() ? nullptr : found->second;
    LONG free = 0;
    m_manager->IsValidName(id.c_str(), &free);
    // A name that is still free means no list was stored for this channel, so its songs must be
    // fetched.
    if (free) {
        Show(kFetchingSongs, true);
        Show(kNoSongs, false);
        Show(kSongsArea, false);
        // Back to 0 so that a kSongsArrived still queued for the previous channel fails the state
        // test in OnSongsArrived.
        m_lChannelInfoState = 0;
        m_bChannelInfoError = false;
        m_bAwaitingSongs = m_current != nullptr;
        if (m_current && m_channelInfo)
            m_channelInfo->RequestChannelInfo(m_current, 0xFFFFFFFF);
        return;
    }
    // The stored list is shown without a request; RefreshChannel is what renews it.
    // m_bAwaitingSongs is left alone, so an answer still due for another channel is stored in that
    // channel's list.
    CComPtr<ISongList> list;
    m_manager->GetSongList(id.c_str(), &list);
    m_adapter->SetSongList(list);
    Show(kFetchingSongs, false);
    Show(kNoSongs, false);
    Show(kSongsArea, true);
}

void CRadioLists::OnSongsArrived() {
    // A channel chosen after this notice was posted asked again (the state went back to 0): its own
    // answer comes with a notice of its own.
    if (!m_channelInfo || !m_manager || m_lChannelInfoState != kAnswerReady)
        return;
    // The songs belong to the channel they were asked for, which need not be the one chosen now.
    CComPtr<IQuilChannelInfo> answered;
    m_channelInfo->GetCurChannelInfo(&answered);
    // The chosen channel stands in only when the request does not name the one it answered for.
    const std::u16string id =
        answered ? ChannelText(answered, &IQuilChannelInfo::get_ChannelId) : ChosenIdentifier();
    if (id.empty())
        return;
    const bool chosen = id == ChosenIdentifier();
    SAFEARRAY* songs = nullptr;
    m_channelInfo->GetResponseSongs(&songs);
    CComSafeArray<LPUNKNOWN> array;
    if (songs)
        array.Attach(songs);
    const bool hasSongs = array.GetCount() > 0;
    CComPtr<ISongList> list;
    m_manager->GetSongList(id.c_str(), &list);
    // An existing list is emptied and filled again, so a refresh replaces the songs instead of
    // adding to them. For an answer without songs no list is created: the name stays free and
    // choosing the channel again asks again.
    if (list)
        list->RemoveAll();
    else if (hasSongs)
        m_manager->CreateSongList(id.c_str(), &list);
    if (hasSongs && list) {
        LONG key = -1;
        list->AddSongs(array, &key);
    }
    // Say A was asked for and B is chosen when A's songs come: they are now stored under A, but
    // the page keeps showing B, and m_bAwaitingSongs stays set so that B's own answer is still
    // taken.
    if (!chosen)
        return;
    m_bAwaitingSongs = false;
    if (hasSongs && list) {
        m_adapter->SetSongList(list);
        Show(kSongsArea, true);
    } else {
        Show(kSongsArea, false);
        Show(kNoSongs, true);
    }
    Show(kFetchingSongs, false);
}

// Asks again even though a list is stored. The song area is not hidden, so the old songs stay in
// view until the answer replaces them.
void CRadioLists::RefreshChannel() {
    if (!m_current || !m_channelInfo)
        return;
    Show(kFetchingSongs, true);
    Show(kNoSongs, false);
    // As in OnChannelChosen, this voids a songs notice posted before the refresh.
    m_lChannelInfoState = 0;
    m_bChannelInfoError = false;
    m_bAwaitingSongs = true;
    m_channelInfo->RefreshChannelSong(m_current);
}

void CRadioLists::RetryChannelList() {
    // A kMoreChannels still queued then finds nothing left and posts no further one;
    // OnChannelsArrived sets both counters anew.
    m_nNextChannel = m_nChannelCount;  // the rest of the old answer is not listed
    if (m_channelList)
        m_channelList->RequestChannelList();
    Show(kFetchingChannels, true);
    Show(kNoChannels, false);
}

void CRadioLists::UpdateCount(LONG count) {
    CBkWnd* text = m_pPage ? m_pPage->FindChildByCmdID(kCountText) : nullptr;
    if (!text)
        return;
    text->SetText(SongCountText(m_resources, count).c_str());
}

}  // namespace vireola::pages
