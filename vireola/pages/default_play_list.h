// CDefaultPlayList: the page of the default play list. Reads the list from the program's store at
// start beside the user-interface thread and shows it through a play-list adapter once it is read,
// follows the playing song, shows the song count, adds files and folders, cleans the list, keeps it
// stored a short time after each change (CListSaver), and saves what changed when it goes (after the
// reading is over, so that a list still being read is never written over). A stored list that was
// damaged and kept aside, or a save that fails, is told in the notice strip. User-interface thread
// only.
#pragma once

#include <memory>
#include <mutex>

#include "UILibs/ui_base/layout/bk_div.h"
#include "interfaces/player.h"
#include "vireola/list_events_relay.h"
#include "vireola/pages/bk_play_list.h"
#include "vireola/pages/default_list_loader.h"
#include "vireola/pages/list_manager_sink.h"
#include "vireola/pages/list_saver.h"

namespace vireola::pages {

// Notices of a page to itself: the playing song changed; the stored list was read; a damaged store
// was kept aside.
inline constexpr UINT kPlayingChanged = 0x600, kStoredListRead = 0x601, kStoreKeptAside = 0x602;

class CDefaultPlayList : public INotify, public CListManagerSink {
public:
    enum : int {
        kSongs = 12011,
        kAddButton = 12012,
        kToolsButton = 12013,
        kCountText = 12014,
        kEmptyPanel = 12015,
        kAddFilesButton = 12016
    };

    CDefaultPlayList() = default;
    virtual ~CDefaultPlayList();
    CDefaultPlayList(const CDefaultPlayList&) = delete;
    CDefaultPlayList& operator=(const CDefaultPlayList&) = delete;

    // Raises CAtlException with the failure of the list manager or the advice; the stored list is read
    // afterwards, on a thread of its own, and shown at the first turn of the window's loop after that.
    void Init();
    BOOL BindControls(CBkDiv* page);
    void Uninit();
    void UpdateCount(int count);

    BOOL OnNotify(BkNotifyEvent* event) override;

    HRESULT OnPlayingSoundChange(LPCWSTR listName, LONG songKey, LONG songIndex) override;

    const std::shared_ptr<CBkPlayList>& Adapter() const { return m_adapter; }
    LONG PlayingKey() const { return m_lPlayingKey; }
    // Whether the stored list is shown (it is being read until then).
    bool ListShown() const { return m_bListShown; }
    CListSaver* Saver() const { return m_saver.get(); }

private:
    // Shows the stored list once it was read; with wait, waits for the reading first.
    void ShowStoredList(bool wait);
    friend class CStoredListNotice;

    void ShowToolsMenu(const BkNotifyEvent& event);
    HWND HostOf(IBkWnd* element) const;

    CBkDiv* m_pPage = nullptr;
    CComPtr<IListManager> m_manager;
    DWORD m_cookie = 0;
    CComPtr<vireola::CListEventsRelay> m_listEvents;  // advised in place of this
    std::shared_ptr<CBkPlayList> m_adapter;
    CComPtr<IResourceSettings> m_resources;
    LONG m_lPlayingKey = -1;
    int m_nCount = 0;
    std::unique_ptr<CListSaver> m_saver;
    CDefaultListLoader m_loader;
    std::mutex m_hostMutex;
    HWND m_host = nullptr;  // where the reading thread posts its notice, once the page is bound
    bool m_bListShown = false;
};

}  // namespace vireola::pages
