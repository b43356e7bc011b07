// CRadioLists: the radio page. The service's channels on one side, the songs of the chosen channel on
// the other; each channel's songs become a play list of the list manager named by the channel's
// identifier, fetched the first time the channel is chosen and kept for the rest of the run. The
// songs are shown through a play-list adapter that deletes nothing. User-interface thread; the
// requests' events only record their state and post a notice to the page.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "UILibs/ui_base/layout/bk_div.h"
#include "interfaces/casual.h"
#include "interfaces/player.h"
#include "vireola/list_events_relay.h"
#include "vireola/pages/bk_play_list.h"
#include "vireola/pages/list_manager_sink.h"

namespace vireola::pages {

class CRadioLists : public INotify, public CListManagerSink {
public:
    enum : int {
        kChannels = 12031,
        kSongs = 12032,
        kRefreshButton = 12033,
        kCountText = 12034,
        kFetchingChannels = 12035,
        kFetchingSongs = 12036,
        kNoChannels = 12037,
        kNoSongs = 12038,
        kRetryButton = 12039,
        kRefreshButton2 = 12040,
        kBeforeChannels = 12041,
        kChannelsShown = 12042,
        kSongsArea = 12043
    };
    // Notices of the page to itself.
    static constexpr UINT kChannelsArrived = 0x601, kSongsArrived = 0x602, kMoreChannels = 0x603;
    // Channels listed per turn of the message loop: a very long answer is listed over many turns.
    static constexpr ULONG kChannelsPerTurn = 200;
    static constexpr UINT kChannelChosen = 0x10000102;

    CRadioLists();
    virtual ~CRadioLists();
    CRadioLists(const CRadioLists&) = delete;
    CRadioLists& operator=(const CRadioLists&) = delete;

    // Raises CAtlException when the list manager cannot be made.
    void Init();
    BOOL BindControls(CBkDiv* page);
    void Uninit();

    BOOL OnNotify(BkNotifyEvent* event) override;

    HRESULT OnPlayingSoundChange(LPCWSTR listName, LONG songKey, LONG songIndex) override;

    // The request events (any thread).
    void OnChannelListReadyStateChange(LONG state);
    void OnChannelListError() { m_bChannelListError = true; }
    void OnChannelInfoReadyStateChange(LONG state);
    void OnChannelInfoError() { m_bChannelInfoError = true; }

    const std::shared_ptr<CBkPlayList>& Adapter() const { return m_adapter; }

private:
    // The requests answer on their own threads, so their events come through relays that Uninit
    // detaches: an event in flight then has ended, and a later one finds no page.
    template <class Events, void (CRadioLists::*StateHandler)(LONG), void (CRadioLists::*ErrorHandler)()>
    class Relay final : public com::Object<Events> {
    public:
        explicit Relay(CRadioLists* page) : m_page(page) {}
        void Detach() {
            std::lock_guard lock(m_mutex);
            m_page = nullptr;
        }
        HRESULT OnReadyStateChange(LONG state) override {
            std::lock_guard lock(m_mutex);
            if (m_page)
                (m_page->*StateHandler)(state);
            return S_OK;
        }
        HRESULT OnError() override {
            std::lock_guard lock(m_mutex);
            if (m_page)
                (m_page->*ErrorHandler)();
            return S_OK;
        }

    private:
        std::mutex m_mutex;
        CRadioLists* m_page;
    };
    using ChannelListRelay = Relay<IChannelListRequestEvents, &CRadioLists::OnChannelListReadyStateChange,
                                   &CRadioLists::OnChannelListError>;
    using ChannelInfoRelay = Relay<IChannelInfoRequestEvents, &CRadioLists::OnChannelInfoReadyStateChange,
                                   &CRadioLists::OnChannelInfoError>;

    void OnChannelsArrived();
    void ListMoreChannels();
    void OnChannelChosen();
    void OnSongsArrived();
    void RefreshChannel();
    void RetryChannelList();
    void UpdateCount(LONG count);
    void Show(int id, bool shown);
    void Post(UINT notice);
    std::u16string ChosenIdentifier();

    CComPtr<ChannelListRelay> m_channelListSink;
    CComPtr<ChannelInfoRelay> m_channelInfoSink;
    DWORD m_channelListCookie = 0;
    DWORD m_channelInfoCookie = 0;
    CBkDiv* m_pPage = nullptr;
    CComPtr<IListManager> m_manager;
    DWORD m_managerCookie = 0;
    CComPtr<vireola::CListEventsRelay> m_listEvents;  // advised in place of this
    std::shared_ptr<CBkPlayList> m_adapter;
    std::map<std::u16string, CComPtr<IQuilChannelInfo>> m_channels;
    CComPtr<IResourceSettings> m_resources;
    CComPtr<IChannelListRequest> m_channelList;
    std::atomic<LONG> m_lChannelListState{0};
    std::atomic<bool> m_bChannelListError{false};
    CComPtr<IChannelInfoRequest> m_channelInfo;
    std::atomic<LONG> m_lChannelInfoState{0};
    CComPtr<IQuilChannelInfo> m_current;
    std::atomic<bool> m_bAwaitingSongs{false};
    std::atomic<bool> m_bChannelInfoError{false};
    int m_nChosenRow = -1;
    // The answer's channels listed so far, of all.
    ULONG m_nNextChannel = 0;
    ULONG m_nChannelCount = 0;
    std::atomic<LONG> m_lPlayingKey{-1};
    // The page's host window, kept for the events of other threads.
    std::atomic<HWND> m_host{nullptr};
};

}  // namespace vireola::pages
