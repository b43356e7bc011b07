// CDefaultPlayList: the page of the default play list. Loads the list from the program's store at
// start, shows it through a play-list adapter, follows the playing song, shows the song count, adds
// files and folders, cleans the list, and saves it back when it goes. User-interface thread only.
#pragma once

#include <memory>

#include "UILibs/ui_base/bk_div.h"
#include "interfaces/player.h"
#include "vireola/pages/bk_play_list.h"
#include "vireola/pages/list_manager_sink.h"

namespace vireola::pages {

// Notice of a page to itself: the playing song changed.
inline constexpr UINT kPlayingChanged = 0x600;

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

    // Raises CAtlException with the failure of the list manager, the stored list or the advice.
    void Init();
    BOOL BindControls(CBkDiv* page);
    void Uninit();
    void UpdateCount(int count);

    BOOL OnNotify(BkNotifyEvent* event) override;

    HRESULT OnPlayingSoundChange(LPCWSTR listName, LONG songKey, LONG songIndex) override;

    const std::shared_ptr<CBkPlayList>& Adapter() const { return m_adapter; }
    LONG PlayingKey() const { return m_lPlayingKey; }

private:
    void ShowToolsMenu(const BkNotifyEvent& event);
    HWND HostOf(IBkWnd* element) const;

    CBkDiv* m_pPage = nullptr;
    CComPtr<IListManager> m_manager;
    DWORD m_cookie = 0;
    std::shared_ptr<CBkPlayList> m_adapter;
    CComPtr<IResourceSettings> m_resources;
    LONG m_lPlayingKey = -1;
    int m_nCount = 0;
};

}  // namespace vireola::pages
