// CBkPlayList: one play list of the list manager shown in a page's virtual list. The list element
// holds no song data; each paint asks for the rows in view and the adapter answers from the play
// list. It follows the playing row, answers the buttons of a row, plays on a double click, deletes
// with the Delete key, reorders dragged rows, inserts dropped files, owns the page's two context
// menus and tells its owner page when the number of songs changed. User-interface thread only.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "UILibs/ui_base/lists/bk_list_ex.h"
#include "interfaces/app_settings.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlsafe.h"
#include "platform/ui/menu.h"
#include "platform/com/object.h"

namespace vireola::pages {

// Count notices the adapter sends its receiver (data1 = the song count): the list was shown, songs
// were added at its end, removed, or otherwise changed.
inline constexpr UINT kCountShown = 0x13003, kCountAddedAtEnd = 0x13004, kCountRemoved = 0x13005,
                      kCountChanged = 0x13006;
// Notices of the virtual list the adapter answers.
inline constexpr UINT kRowPressed = 0x201, kRowClicked = 0x202, kRowRightClicked = 0x205,
                      kRowDoubleClicked = 0x10000103, kListKey = 0x1000010B, kRowsToFill = 0x10000110;
// Bit of a row element that marks the playing row.
inline constexpr DWORD kPlayingRowState = 0x20;
// Commands of the add-to-list pop-up: this plus the list's position.
inline constexpr UINT kFirstListCommand = 100;

// Scroll a page's virtual list to its top, to its end, or so that a row comes into view.
void PageListScrollToTop(CBkListEx* list);
void PageListUpdateScroll(CBkListEx* list);
void PageListScrollToRow(CBkListEx* list, int row);

// x moved into the work area of the nearest monitor when no monitor holds the point.
int ClampMenuX(int x, int y);
// A menu item's text, whole whatever its length (a list's name read back from a pop-up).
std::u16string MenuText(HMENU menu, UINT command);

// The count text: the first "%d" (or "%u", "%ld") of the localized text replaced by the number, "%%"
// by "%"; nothing else of the text is read as a format.
std::u16string FormatCountText(const std::u16string& text, LONG count);
// The count line of a list page: "playlist_one_song_count_text" for one song, else
// "playlist_songs_count_text" with the count placed by FormatCountText.
std::u16string SongCountText(IResourceSettings* resources, LONG count);

// A safe array made at its size at once: one grown an element at a time is copied at each step.
template <class T, class From>
CComSafeArray<T> SafeArrayOf(const std::vector<From>& items) {
    CComSafeArray<T> array(static_cast<ULONG>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        array.SetAt(static_cast<LONG>(i), items[i]);
    return array;
}

class CBkPlayList : public INotify, public vireola::com::ScopedObject<ISongListEvents> {
public:
    CBkPlayList();
    virtual ~CBkPlayList();
    CBkPlayList(const CBkPlayList&) = delete;
    CBkPlayList& operator=(const CBkPlayList&) = delete;

    void SetSongList(ISongList* list);
    void DetachSongList();
    void RefreshCount(UINT code);
    void UpdatePlayingIndex();
    // The playing song's key from the list manager: its row is marked and scrolled into view.
    void FollowPlayingSong(LONG key);
    ISongList* GetSongList() const { return m_list; }
    std::u16string ListKey() const;

    // ISongListEvents: the adapter is held by its page, not by reference counts.
    HRESULT OnSongCountChange(LISTACTIOMTYPE action) override;
    HRESULT OnSongChange(LONG) override { return S_OK; }

    BOOL OnNotify(BkNotifyEvent* event) override;

    // The context menus at a point in screen coordinates.
    void ShowRowMenu(int x, int y);
    void ShowAddLocalMenu(int x, int y);

    BOOL FillRows(int first, int last);
    void UpdateRowStates(int first, int last);
    void DeleteSelectedSongs();
    void MoveSelectedSongs(int target);
    BOOL InsertDroppedFiles(int position, SAFEARRAY* paths);

    // Written by the owner page.
    CBkListEx* m_pList = nullptr;
    INotify* m_pReceiver = nullptr;
    BOOL m_bOffersAddMenu = FALSE;
    BOOL m_bOnlineFavorites = FALSE;
    int m_nPlayingRow = -1;
    bool m_bDeletable = true;
    int m_nFocusedRow = -1;
    LONG m_lPlayingKey = -1;

private:
    std::u16string Text(LPCWSTR key) const;
    void OnRowClicked(int row, int x, int y);
    void Play(int row, bool switchSingleModes);
    void ShowAddToListMenu(int row, CBkWnd* button);
    HWND Host() const;
    LONG KeyOfRow(int row);
    // The keys and songs of `rows` (key -1 and no song for a row past the list), read from the list
    // in one pass: a selection can hold every row of a long list.
    void SongsOfRows(const std::vector<int>& rows, std::vector<LONG>* keys,
                     std::vector<CComPtr<ISongInfo>>* songs);
    // Each key's row now.
    std::unordered_map<LONG, int> RowsOfKeys();

    CComPtr<ISongList> m_list;
    DWORD m_cookie = 0;
    CComPtr<IResourceSettings> m_resources;
    std::u16string m_disabledTip, m_enabledTip;
    // Set when the adapter goes: a reading of dropped files under way stops, and what waits for it
    // no longer touches the adapter.
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vireola::pages
