// CFavoriteLists: the online favourites page (element 12020 of the play-list panel). While the
// listener is logged in it shows the favourite lists the main window's favourite module keeps as a
// list of names (12021) and, under it, the songs of the chosen list from its mirror (12022, through a
// play-list adapter in favourite mode: deleting songs there removes them online too). A list can be
// played, created, renamed in place and deleted after a confirmation; each change is made on the
// mirror and the page at once and handed to the module for the online service. While nobody is
// logged in a panel with a button that opens the login window shows instead.
//
// User-interface thread. The list manager's playing-song event is turned into a notice to the page
// (0x600 through the host window) so that the song view changes only from the message loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UILibs/ui_base/layout/bk_div.h"
#include "interfaces/app_settings.h"
#include "interfaces/player.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/accounts/favorite_module.h"
#include "vireola/accounts/user_module.h"
#include "vireola/list_events_relay.h"
#include "vireola/pages/bk_play_list.h"
#include "vireola/pages/list_manager_sink.h"

class CBkList;

namespace vireola::pages {

class CFavoriteLists : public INotify, public CListManagerSink, public sigslot::has_slots<> {
public:
    enum : int {
        kPage = 12020,
        kLists = 12021,
        kSongs = 12022,
        kCountText = 12023,
        kEmptySongs = 12024,
        kRenameEdit = 12025,
        kLoggedOutPanel = 12026,
        kLoggedInPanel = 12027,
        kLoginButton = 12028
    };
    // Commands of the lists' context menu.
    enum : UINT { kMenuPlay = 1, kMenuNewList = 2, kMenuRename = 3, kMenuDelete = 4 };
    // A new list is named with the first number from 1 that no list has, below this.
    static constexpr int kNewListNumbers = 1000;

    CFavoriteLists();
    virtual ~CFavoriteLists();
    CFavoriteLists(const CFavoriteLists&) = delete;
    CFavoriteLists& operator=(const CFavoriteLists&) = delete;

    // Raises CAtlException when the list manager cannot be made or its events cannot be had.
    void Init();
    BOOL BindControls(CBkDiv* page);
    // Follows the login module's state and the main window's favourite module.
    void ConnectModuleSignals(std::shared_ptr<IUserModuleHelper> login);
    void Uninit();

    BOOL OnNotify(BkNotifyEvent* event) override;
    HRESULT OnPlayingSoundChange(LPCWSTR listName, LONG songKey, LONG songIndex) override;

    // The module's signals.
    void OnLoginStateChanged(int logged);
    void OnListsLoaded(int);
    void OnSongsLoaded(int);
    void OnListAddAnswered(int ok, std::u16string id, std::u16string name);

    // Shows the songs of the list in that row and asks the service for them.
    void SelectList(int index);
    void ShowListMenu(int row, int x, int y);
    // A list named "New List n" (the language's text) with the first free n; false when its mirror
    // cannot be made.
    bool NewFavoriteList();
    // Opens the name editor on that row (the selected one for -1); never on the first (default) list.
    void BeginRename(int row = -1);
    // Closes the editor, renaming the list when the new name is allowed. 0 when no editor was open.
    BOOL ApplyRename();
    // Deletes the list of that row after the listener confirmed; never the first (default) list.
    bool RemoveListRow(const std::u16string& name, int row);

    const std::vector<FavoriteListEntry>& Entries() const { return m_entries; }
    const std::shared_ptr<CBkPlayList>& Adapter() const { return m_adapter; }
    int SelectedIndex() const { return m_nSelected; }
    int RenameRow() const { return m_nRenameRow; }

private:
    void ClearFavoritePage();
    void RebuildListRows();
    void AppendListRow(const std::u16string& name);
    void RequestSongsOfSelectedList();
    void UpdateCountLabel(LONG count);
    void PlayListFromStart(const std::u16string& name);
    bool ConfirmAndRemoveList(const std::u16string& name);
    std::u16string Text(LPCWSTR key) const;
    CBkList* Lists() const;
    void Show(int id, bool shown);

    std::vector<FavoriteListEntry> m_entries;
    CBkDiv* m_pPage = nullptr;
    CComPtr<IListManager> m_manager;
    DWORD m_managerCookie = 0;
    CComPtr<vireola::CListEventsRelay> m_listEvents;  // advised in place of this
    std::shared_ptr<CBkPlayList> m_adapter;
    CComPtr<IResourceSettings> m_resources;
    int m_nRenameRow = -1;
    int m_nSelected = -1;
    LONG m_lPlayingKey = -1;
    LONG m_lSongCount = 0;
    std::shared_ptr<IUserModuleHelper> m_login;
};

}  // namespace vireola::pages
