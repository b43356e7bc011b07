/*
 * Connects a song list to a list control and turns the control's notifications into actions.
 * SetSongList subscribes to the list; its count events are posted to the control's window and come
 * back through OnNotify to RefreshCount, which updates the control and tells the receiver. Rows
 * are filled on request: FillRows writes texts, UpdateRowStates sets marks and buttons. Clicks,
 * keys and drops become calls on the song list or on the page services. The playing song is
 * remembered by key and its row is derived from that, because rows shift when songs are added,
 * moved or removed.
 */
#include "vireola/pages/bk_play_list.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "interfaces/file.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/format.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "platform/ui/dialog_hooks.h"
#include "vireola/pages/page_services.h"

namespace vireola::pages {
namespace {

CBkWnd* Element(IBkWnd* item) {
    return dynamic_cast<CBkWnd*>(item);
}

// ModifyState takes the bits to add, then the bits to remove. A null element is ignored, so
// callers need not check whether the row has a given element.
void SetBits(CBkWnd* element, DWORD bits, bool on) {
    if (element)
        element->ModifyState(on ? bits : 0, on ? 0 : bits);
}

void Show(CBkWnd* element, bool shown) {
    SetBits(element, BkWndState_Invisible, !shown);
}

std::u16string SongText(ISongInfo* song, HRESULT (ISongInfo::*get)(LPWSTR*)) {
    LPWSTR text = nullptr;
    (song->*get)(&text);
    return TakeTaskText(text);
}

}  // namespace

// Not owned or counted: whoever sets it must keep the object alive until it is replaced or
// cleared. The pointer can be null, so test it before use.
IPageServices* g_services = nullptr;

IPageServices* PageServices() {
    return g_services;
}

void SetPageServices(IPageServices* services) {
    g_services = services;
}

// A count of 1 prefers the singular text, which is returned as it stands, without number
// formatting. If that text is missing, 1 goes through the plural text like other counts.
std::u16string SongCountText(IResourceSettings* resources, LONG count) {
    LPWSTR text = nullptr;
    if (resources && count == 1 && SUCCEEDED(resources->GetText(u"playlist_one_song_count_text", &text)) &&
        text)
        return TakeTaskText(text);
    if (resources)
        resources->GetText(u"playlist_songs_count_text", &text);
    return FormatCountText(TakeTaskText(text), count);
}

// Treats the text as data instead of passing it to a formatter, so an unexpected specifier in a
// resource cannot read an argument that was never given. Only the first number specifier is
// replaced: "%d songs, 100%%" with 12 gives "12 songs, 100%", and "%d/%d" with 3 gives "3/%d".
std::u16string FormatCountText(const std::u16string& text, LONG count) {
    std::u16string out;
    bool placed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign at the very end has nothing after it and is copied like an ordinary
        // character.
        if (text[i] != u'%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // Skipping an optional "l" can put spec one past the end, as with "%l", hence the bounds
        // check before the character is read.
        size_t spec = i + 1;
        if (text[spec] == u'l')
            ++spec;
        if (!placed && spec < text.size() && (text[spec] == u'd' || text[spec] == u'u')) {
            out += FormatW(u"%ld", static_cast<long>(count));
            placed = true;
            i = spec;
            continue;
        }
        // Only the percent sign is copied here; the following characters pass through the next
        // rounds, so "%s" stays "%s".
        out += text[i];
    }
    return out;
}

// The first call, without a buffer, returns the length without the terminator; zero, as for an
// unknown command, gives an empty string. The second call counts the terminator, which lands on
// the string's own closing null.
std::u16string MenuText(HMENU menu, UINT command) {
    std::u16string text(static_cast<size_t>(GetMenuStringW(menu, command, nullptr, 0, MF_BYCOMMAND)), u'\0');
    if (!text.empty())
        GetMenuStringW(menu, command, text.data(), static_cast<int>(text.size()) + 1, MF_BYCOMMAND);
    return text;
}

// Changes x only when the point lies on no monitor; y just helps to find the nearest one. With a
// single work area from 0 to 1920, x = -30 becomes 0 and x = 2000 becomes 1920.
int ClampMenuX(int x, int y) {
    const POINT point{x, y};
    if (MonitorFromPoint(point, MONITOR_DEFAULTTONULL))
        return x;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info))
        return x;
    return std::clamp(x, static_cast<int>(info.rcWork.left), static_cast<int>(info.rcWork.right));
}

void PageListScrollToTop(CBkListEx* list) {
    CBkScroll* bar = list->GetVScroll();
    if (bar && bar->IsVisibleEx(FALSE)) {
        bar->Scroll(SB_TOP, 0);
        return;
    }
    // Without a visible bar the body can still hold an offset, so it is reset directly. Rows are
    // laid out and repainted only if the body is visible.
    CBkListBodyEx* body = list->GetBodyEx();
    if (body && body->GetScrollOffsetY() != 0) {
        body->SetScrollOffsetY(0);
        if (body->IsVisible()) {
            body->LayoutRows();
            body->Invalidate();
        }
    }
}

// Jumps to the end of the list; without a visible bar it does nothing.
void PageListUpdateScroll(CBkListEx* list) {
    CBkScroll* bar = list->GetVScroll();
    if (bar && bar->IsVisible())
        bar->Scroll(SB_BOTTOM, 0);
}

void PageListScrollToRow(CBkListEx* list, int row) {
    CBkScroll* bar = list->GetVScroll();
    CBkListBodyEx* body = list->GetBodyEx();
    if (!bar || !body || !bar->IsVisible() || body->IsRowFullyVisible(row))
        return;
    // If the row above is fully visible, the wanted row lies just under the view, and moving down
    // one row is enough. With row 10 first and rows 10 to 19 in view, row 20 makes row 11 the new
    // top. Otherwise the wanted row itself goes to the top.
    if (row > 0 && body->IsRowFullyVisible(row - 1))
        row = body->GetFirstVisible() + 1;
    if (row >= 0)
        bar->Scroll(SB_THUMBPOSITION, row * CBkListBodyEx::kRowHeight);
}

// Both tips are read once here and reused for each row update; without settings they stay empty.
CBkPlayList::CBkPlayList() {
    CComPtr<IAppSettings> settings;
    if (SUCCEEDED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)))
        settings->GetResourceSettings(&m_resources);
    m_enabledTip = Text(u"list_enable_download_tip");
    m_disabledTip = Text(u"list_disenable_download_tip");
}

// The flag is set before anything is torn down. InsertDroppedFiles may still be on the stack with
// its own reference to the flag, and reads it to learn that this object is gone.
CBkPlayList::~CBkPlayList() {
    *m_gone = true;
    DetachSongList();
}

std::u16string CBkPlayList::Text(LPCWSTR key) const {
    LPWSTR text = nullptr;
    if (!m_resources || FAILED(m_resources->GetText(key, &text)))
        return std::u16string();
    return TakeTaskText(text);
}

// A null list empties the control. Passing the same list again renews the subscription and resets
// the selection and scroll position.
void CBkPlayList::SetSongList(ISongList* list) {
    // The cookie belongs to the old list, so the subscription must end before m_list is replaced.
    if (m_list && m_cookie) {
        AtlUnadvise(m_list, __uuidof(ISongListEvents), m_cookie);
        m_cookie = 0;
    }
    if (list != m_list)
        m_list = list;
    if (m_list)
        AtlAdvise(m_list, static_cast<ISongListEvents*>(this), __uuidof(ISongListEvents), &m_cookie);
    // Needed in addition to the update inside RefreshCount, which is skipped here while there is
    // no control.
    UpdatePlayingIndex();
    if (m_pList) {
        m_pList->ClearSelection();
        RefreshCount(kCountShown);
        PageListScrollToTop(m_pList);
    }
}

// Ends the subscription and drops the list but leaves the control's row count and selection alone.
// A non-zero m_cookie stands for a live subscription, so calling this twice does no harm.
void CBkPlayList::DetachSongList() {
    if (m_list && m_cookie) {
        AtlUnadvise(m_list, __uuidof(ISongListEvents), m_cookie);
        m_cookie = 0;
    }
    m_list.Release();
}

std::u16string CBkPlayList::ListKey() const {
    LPWSTR key = nullptr;
    if (m_list)
        m_list->GetListKey(&key);
    return TakeTaskText(key);
}

// The control's count and the playing row are brought up to date before the receiver is told, so
// it sees the finished state. It gets the same notice code together with the new count.
void CBkPlayList::RefreshCount(UINT code) {
    LONG count = 0;
    if (m_list)
        m_list->GetCount(&count);
    if (m_pList)
        m_pList->SetItemCount(count);
    UpdatePlayingIndex();
    if (m_pReceiver) {
        BkNotifyEvent event{code, 0, 0, nullptr, count, 0, 0};
        m_pReceiver->OnNotify(&event);
    }
}

void CBkPlayList::UpdatePlayingIndex() {
    LONG index = -1;
    // Set back to -1 explicitly, since a failed lookup may have written to index. A row of -1
    // means the playing song is not in this list.
    if (!m_list || FAILED(m_list->GetSongByKey(m_lPlayingKey, &index, nullptr)))
        index = -1;
    m_nPlayingRow = index;
}

// The key is stored even without a control or a list, so a list set later finds its playing row.
// The row is scrolled into view even when it has not changed.
void CBkPlayList::FollowPlayingSong(LONG key) {
    const int before = m_nPlayingRow;
    m_lPlayingKey = key;
    UpdatePlayingIndex();
    if (!m_pList)
        return;
    if (m_nPlayingRow >= 0)
        PageListScrollToRow(m_pList, m_nPlayingRow);
    // The rows take their playing look when they are painted: both the old and the new one must be.
    if (m_nPlayingRow != before)
        m_pList->Invalidate();
}

HRESULT CBkPlayList::OnSongCountChange(LISTACTIOMTYPE action) {
    // Without a control there is no window to post to.
    if (!m_pList)
        return S_OK;
    UINT notice = kCountChanged;
    if (action == LIST_ADD_TAIL_ACTION)
        notice = kCountAddedAtEnd;
    else if (action == LIST_REMOVE_ACTION)
        notice = kCountRemoved;
    // Posted rather than handled here, so the refresh runs from the window's message loop. The
    // cast to INotify* comes before the conversion to an integer because a base's address can
    // differ from the object's, and the receiver needs that exact pointer.
    PostMessageW(Host(), kNotifyOnUi, reinterpret_cast<WPARAM>(static_cast<INotify*>(this)), notice);
    return S_OK;
}

HWND CBkPlayList::Host() const {
    return m_pList ? m_pList->GetContainer() : nullptr;
}

// Answers -1 for a missing list, a negative row or a failed lookup; callers treat any negative key
// as no song.
LONG CBkPlayList::KeyOfRow(int row) {
    LONG key = -1;
    if (!m_list || row < 0 || FAILED(m_list->GetSongByIndex(row, &key, nullptr)))
        return -1;
    return key;
}

// Reads the whole list once instead of asking for each row. The results run parallel to rows, with
// -1 and null for rows out of range: rows 0 and 5 of a list with keys 11, 12, 13 give keys 11 and
// -1. Pass null for songs when only keys are wanted.
void CBkPlayList::SongsOfRows(const std::vector<int>& rows, std::vector<LONG>* keys,
                              std::vector<CComPtr<ISongInfo>>* songs) {
    // Sized before any early return, so callers can index the results by position even when the
    // list could not be read.
    keys->assign(rows.size(), -1);
    if (songs)
        songs->assign(rows.size(), nullptr);
    SAFEARRAY* allSongs = nullptr;
    SAFEARRAY* allKeys = nullptr;
    if (!m_list || rows.empty() || FAILED(m_list->GetAllSongs(songs ? &allSongs : nullptr, &allKeys)) ||
        !allKeys)
        return;
    CComSafeArray<LONG> keyArray;
    // Attach takes over the array, so it is destroyed on return.
    keyArray.Attach(allKeys);
    CComSafeArray<LPUNKNOWN> songArray;
    if (allSongs)
        songArray.Attach(allSongs);
    const int count = static_cast<int>(keyArray.GetCount());
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        if (row < 0 || row >= count)
            continue;
        (*keys)[i] = keyArray.GetAt(row);
        if (songs && allSongs)
            songArray.GetAt(row)->QueryInterface(&(*songs)[i].p);
    }
}

// The reverse of KeyOfRow for the whole list. It is a snapshot, so take a new one after the list
// changes; if a key occurred twice, its first row would be kept.
std::unordered_map<LONG, int> CBkPlayList::RowsOfKeys() {
    std::unordered_map<LONG, int> rows;
    SAFEARRAY* allKeys = nullptr;
    if (!m_list || FAILED(m_list->GetAllSongs(nullptr, &allKeys)) || !allKeys)
        return rows;
    CComSafeArray<LONG> keyArray;
    keyArray.Attach(allKeys);
    const int count = static_cast<int>(keyArray.GetCount());
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.emplace(keyArray.GetAt(row), row);
    return rows;
}

// The event must not be null. A negative row means the event hit no row. Filling rows and dropping
// files return their own result; the other notices answer TRUE.
BOOL CBkPlayList::OnNotify(BkNotifyEvent* event) {
    const int row = static_cast<int>(event->data1);
    switch (event->code) {
        case kRowPressed:
            // Pressing another row gives up the focused one, whose buttons UpdateRowStates then
            // hides. A click can set the focus again in OnRowClicked.
            if (m_nFocusedRow != row)
                m_nFocusedRow = -1;
            break;
        case kRowClicked:
            if (row >= 0)
                OnRowClicked(row, static_cast<int>(event->param1), static_cast<int>(event->param2));
            break;
        case kRowRightClicked: {
            POINT point{static_cast<LONG>(event->param1), static_cast<LONG>(event->param2)};
            // The event carries client coordinates, while the menus are given screen coordinates.
            ClientToScreen(Host(), &point);
            if (row >= 0)
                ShowRowMenu(point.x, point.y);
            else if (m_bOffersAddMenu)
                ShowAddLocalMenu(point.x, point.y);
            break;
        }
        case kRowDoubleClicked:
            if (row >= 0 && m_pList)
                Play(row, m_pList->GetSelectedCount() > 1);
            break;
        case kListKey:
            // For this notice data1 is a key code, not a row.
            if (event->data1 == VK_DELETE && m_pList && m_bDeletable)
                DeleteSelectedSongs();
            break;
        // The rows in view travel whole in param1 and param2 (data1 holds them in 16 bits each).
        case kRowsToFill:
            return FillRows(static_cast<int>(event->param1), static_cast<int>(event->param2));
        case CBkListBodyEx::kRowsInView:
            UpdateRowStates(static_cast<int>(event->param1), static_cast<int>(event->param2));
            break;
        case CBkListBodyEx::kRowsDropped:
            MoveSelectedSongs(row);
            break;
        case CBkListBodyEx::kFilesDropped:
            return InsertDroppedFiles(row, reinterpret_cast<SAFEARRAY*>(event->data3));
        // These are the notices posted by OnSongCountChange, now on the window's thread.
        case kCountAddedAtEnd:
        case kCountRemoved:
        case kCountChanged:
            RefreshCount(event->code);
            break;
        default:
            break;
    }
    return TRUE;
}

// Both ends are included. The first row that cannot be read stops the filling and answers FALSE;
// the rows before it stay filled.
BOOL CBkPlayList::FillRows(int first, int last) {
    if (!m_list || !m_pList)
        return FALSE;
    for (int r = first; r <= last; ++r) {
        CComPtr<ISongInfo> song;
        LONG key = 0;
        if (FAILED(m_list->GetSongByIndex(r, &key, &song)) || !song)
            return FALSE;
        // The starting values stand if a getter fails: the song counts as available and its time
        // shows as 00:00.
        SongFileStatusEnum status = FILE_STATUS_OK;
        song->get_SongFileStatus(&status);
        ULONG duration = 0;
        song->get_DurationMsec(&duration);
        const std::u16string title = SongText(song, &ISongInfo::get_SongTitle);
        const std::u16string artists = SongText(song, &ISongInfo::get_SongArtists);
        // A song without artists shows its title alone, not "title - ".
        const std::u16string text =
            artists.empty() ? title : FormatW(u"%s - %s", title.c_str(), artists.c_str());
        m_pList->SetItemText(r, 1, 0, text.c_str());
        if (CBkListRow* rowElement = m_pList->GetRowWnd(r))
            rowElement->SetToolTipText(text.c_str());
        // Milliseconds become minutes and seconds: 245000 gives 4 and 245 % 60 = 5, so "04:05".
        // Hours are not split off: 3720000 gives "62:00".
        const std::u16string time = FormatW(u"%02d:%02d", static_cast<int>(duration / 60000),
                                            static_cast<int>((duration / 1000) % 60));
        m_pList->SetItemText(r, 2, 0, time.c_str());
        const bool pressed = r == m_nPlayingRow || m_pList->IsItemSelected(r);
        // Each state is set or cleared explicitly, so a row that was playing, selected or disabled
        // earlier does not keep that look.
        for (int cell : {1, 2}) {
            CBkWnd* element = Element(m_pList->GetSubItem(r, cell, 0));
            SetBits(element, BkWndState_Disable, status != FILE_STATUS_OK);
            if (auto* textElement = dynamic_cast<CBkText*>(element))
                textElement->SetBoldEx(r == m_nPlayingRow, FALSE);
            SetBits(element, BkWndState_PushDown, pressed);
        }
    }
    return TRUE;
}

void CBkPlayList::UpdateRowStates(int first, int last) {
    if (!m_list || !m_pList)
        return;
    // A row has the focus only while it is the single selected one.
    m_nFocusedRow = m_pList->GetSelectedCount() == 1 ? m_pList->GetSelectedItem() : -1;
    LONG count = 0;
    m_list->GetCount(&count);
    IPageServices* services = PageServices();
    // The list may have shrunk since the control last got its count, because that update is
    // posted; the extra bound skips rows that no longer exist.
    for (int r = first; r <= last && r < count; ++r) {
        SetBits(m_pList->GetRowWnd(r), kPlayingRowState, r == m_nPlayingRow);
        CComPtr<ISongInfo> song;
        LONG key = 0;
        if (FAILED(m_list->GetSongByIndex(r, &key, &song)) || !song)
            continue;
        SongFileSourceEnum source = FILE_SOURCE_LOCAL;
        song->get_SongFileSource(&source);
        const bool local = source == FILE_SOURCE_LOCAL;

        CBkWnd* inFavorites = Element(m_pList->GetSubItem(r, 0, 0));
        CBkWnd* notInFavorites = Element(m_pList->GetSubItem(r, 0, 1));
        CBkWnd* localMark = Element(m_pList->GetSubItem(r, 0, 2));
        // One of three marks is shown: the local mark for local songs, otherwise the favourite or
        // the not-favourite mark. Without services a song counts as not favourite.
        if (inFavorites && notInFavorites) {
            if (local) {
                Show(inFavorites, false);
                Show(notInFavorites, false);
                Show(localMark, true);
            } else {
                Show(localMark, false);
                const bool favourite =
                    services && services->IsFavoriteSong(SongText(song, &ISongInfo::get_SongID));
                Show(inFavorites, favourite);
                Show(notInFavorites, !favourite);
            }
        }
        CBkWnd* duration = Element(m_pList->GetSubItem(r, 2, 0));
        CBkWnd* addToList = Element(m_pList->GetSubItem(r, 2, 1));
        CBkWnd* download = Element(m_pList->GetSubItem(r, 2, 2));
        // Ordinary rows show the duration; only the focused and the playing row go on to the
        // buttons.
        if (r != m_nFocusedRow && r != m_nPlayingRow) {
            Show(duration, true);
            Show(addToList, false);
            Show(download, false);
            continue;
        }
        // For a song that is not local, the add button takes the place of the duration.
        Show(duration, local);
        Show(addToList, !local);
        LONG enableDownload = 0;
        song->get_EnableDownload(&enableDownload);
        if (enableDownload) {
            Show(download, !local);
            SetBits(download, BkWndState_Disable, false);
            if (download)
                download->SetToolTipText(m_enabledTip.c_str());
        } else {
            // When downloading is not allowed the button stays visible but disabled, so its tip
            // can say why.
            Show(download, true);
            SetBits(download, BkWndState_Disable, true);
            if (download)
                download->SetToolTipText(m_disabledTip.c_str());
        }
    }
}

void CBkPlayList::OnRowClicked(int row, int x, int y) {
    if (!m_pList)
        return;
    // Yields the element only if it is visible and contains the point, so the hidden one of two
    // alternative marks does not react.
    auto hit = [&](int cell, int item) {
        CBkWnd* element = Element(m_pList->GetSubItem(row, cell, item));
        return element && element->IsVisible() && element->HitTest(x, y) ? element : nullptr;
    };
    IPageServices* services = PageServices();
    // 0 is the mark of a favourite, which a click removes; 1 is the mark of a song not yet among
    // them, which a click adds; -1 means neither was hit.
    const int heart = hit(0, 0) ? 0 : hit(0, 1) ? 1 : -1;
    CComPtr<ISongInfo> song;
    LONG key = 0;
    if (heart >= 0 && m_list && SUCCEEDED(m_list->GetSongByIndex(row, &key, &song)) && song && services) {
        if (heart == 0)
            services->RemoveSongFromOnlineFavorites(song);
        else
            services->AddSongToOnlineFavorites(song);
    }
    if (CBkWnd* button = hit(2, 1)) {
        ShowAddToListMenu(row, button);
    } else if (CBkWnd* download = hit(2, 2)) {
        // The pointer may still hold the song fetched for a mark, and it must be empty before its
        // address is passed out again.
        song.Release();
        if (!download->IsDisabled() && m_list && SUCCEEDED(m_list->GetSongByIndex(row, &key, &song)) &&
            song && services) {
            CComSafeArray<LPUNKNOWN> songs;
            songs.Add(song);
            services->AddSongsToDownloadList(songs);
        }
    } else if (m_pList->GetSelectedCount() == 1) {
        // Focusing the single selected row makes UpdateRowStates show its buttons. A click on one
        // of those buttons leaves the focus as it is.
        m_nFocusedRow = m_pList->GetSelectedItem();
    }
}

void CBkPlayList::Play(int row, bool switchSingleModes) {
    const LONG key = KeyOfRow(row);
    if (IPageServices* services = PageServices(); services && key >= 0)
        services->PlaySongByKeyInList(ListKey(), key, switchSingleModes);
}

void CBkPlayList::DeleteSelectedSongs() {
    if (!m_pList || !m_list)
        return;
    std::vector<int> rows;
    m_pList->GetSelectedItems(&rows);
    // Cleared only after the selected rows have been copied out.
    m_pList->ClearSelection();
    if (rows.empty())
        return;
    // Keys and songs are collected before anything is removed, because each removal would shift
    // the rows below it.
    std::vector<LONG> rowKeys;
    std::vector<CComPtr<ISongInfo>> rowSongs;
    SongsOfRows(rows, &rowKeys, &rowSongs);
    std::vector<LONG> keys;
    std::vector<CComPtr<ISongInfo>> songs;
    // Counts deleted rows above the playing one, which moves up by that many: with row 5 playing
    // and rows 1 and 3 deleted, it becomes row 3. If the playing row itself is deleted,
    // m_nPlayingRow becomes -1, so later rows no longer count.
    int above = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        if (rowKeys[i] < 0)
            continue;
        keys.push_back(rowKeys[i]);
        songs.push_back(rowSongs[i]);
        if (m_nPlayingRow > row) {
            ++above;
        } else if (m_nPlayingRow == row) {
            m_nPlayingRow = -1;
            above = 0;
        }
    }
    if (m_nPlayingRow >= 0)
        m_nPlayingRow -= above;
    if (keys.empty())
        return;
    m_list->RemoveSongsByKey(SafeArrayOf<LONG>(keys));
    // The song references collected above keep the objects alive after they have left the list, so
    // they can still be passed to the services.
    IPageServices* services = PageServices();
    if (m_bOnlineFavorites && services && services->HasFavoriteModule())
        services->RemoveSongsFromList(ListKey(), SafeArrayOf<LPUNKNOWN>(songs));
}

void CBkPlayList::MoveSelectedSongs(int target) {
    if (!m_pList || !m_list)
        return;
    // The playing song's key is taken before the move, since its row number may mean another song
    // afterwards.
    const LONG playingKey = m_nPlayingRow >= 0 ? KeyOfRow(m_nPlayingRow) : -1;
    std::vector<int> rows;
    m_pList->GetSelectedItems(&rows);
    std::vector<LONG> rowKeys;
    SongsOfRows(rows, &rowKeys, nullptr);
    std::vector<LONG> moved;
    for (LONG key : rowKeys) {
        if (key >= 0)
            moved.push_back(key);
    }
    if (moved.empty())
        return;
    const CComSafeArray<LONG> keys = SafeArrayOf<LONG>(moved);
    // A target at or past the end goes after the last row's key, any other before the target row's
    // key. With 10 rows, target 10 means after row 9, target 3 before row 3, and a negative target
    // before row 0.
    const int count = m_pList->GetItemCount();
    if (target >= count)
        m_list->MoveSongsToAfterKey(keys.m_psa, KeyOfRow(count - 1));
    else
        m_list->MoveSongsToBeforeKey(keys.m_psa, KeyOfRow(std::max(target, 0)));
    // Read after the move, so it gives the new rows; the same songs are then selected again and
    // the playing row is found by key.
    const std::unordered_map<LONG, int> rowOf = RowsOfKeys();
    std::vector<int> selection;
    for (LONG key : moved) {
        if (auto found = rowOf.find(key); found != rowOf.end())
            selection.push_back(found->second);
    }
    m_pList->SetSelectedItems(&selection);
    m_nFocusedRow = selection.size() == 1 ? selection.front() : -1;
    if (playingKey >= 0) {
        auto found = rowOf.find(playingKey);
        m_nPlayingRow = found != rowOf.end() ? found->second : -1;
    }
}

BOOL CBkPlayList::InsertDroppedFiles(int position, SAFEARRAY* paths) {
    if (!m_list || !m_pList || !paths || position < 0)
        return FALSE;
    std::vector<std::u16string> files;
    {
        // This constructor copies the array, so the sender's own stays untouched. Null names are
        // skipped.
        CComSafeArray<BSTR> names(paths);
        for (LONG i = names.GetLowerBound(); i <= names.GetUpperBound(); ++i)
            if (BSTR name = names.GetAt(i))
                files.emplace_back(name);
    }
    // The files are read beside the window's thread, which keeps serving its messages meanwhile: a
    // drop of thousands of files holds nothing up. What it serves may end the program or take this
    // adapter away: the reading then stops at the next file, and nothing is inserted.
    std::vector<CComPtr<ISongInfo>> read;
    bool failed = false;
    // A local reference to the shared flag, because the member itself cannot be read once this
    // object is destroyed. The flag is atomic since the reading thread checks it too.
    const std::shared_ptr<std::atomic<bool>> gone = m_gone;
    auto stopped = [&gone] { return *gone || vireola::ui::BesideWorkCancelled(); };
    // The work captures local variables by reference, so RunBeside must not return before the work
    // has ended.
    vireola::ui::RunBeside(m_pList->GetContainer(), [&](const std::function<void()>&) {
        // COM is initialised per thread, so the reading thread needs its own call, paired with
        // CoUninitialize at the end.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // One reader of records for all the files, let go before COM is.
        CComPtr<IAudioFileInfo> info;
        if (FAILED(info.CoCreateInstance(CLSID_AudioFileInfo, nullptr, CLSCTX_INPROC_SERVER)))
            failed = true;
        for (const std::u16string& file : files) {
            if (failed || stopped()) {
                // Stopping counts as failure, so songs already read are not inserted as a partial
                // drop.
                failed = true;
                break;
            }
            // A file that cannot be parsed is just left out; the others are still inserted.
            CComPtr<ISongInfo> song;
            if (SUCCEEDED(info->Parse(file.c_str())) && SUCCEEDED(info->GetSongInfo(&song)) && song)
                read.push_back(song);
        }
        info.Release();
        CoUninitialize();
    });
    // The flag is tested first, so that no member is touched if this object no longer exists.
    if (*gone || failed || !m_list || !m_pList)
        return FALSE;
    CComSafeArray<LPUNKNOWN> songs;
    for (const CComPtr<ISongInfo>& song : read)
        songs.Add(song);
    const int added = static_cast<int>(songs.GetCount());
    // The list may have changed while the files were read.
    LONG count = 0;
    m_list->GetCount(&count);
    // If the list shrank to 25 songs meanwhile, a drop at 40 goes to 25, the end.
    position = std::min(position, static_cast<int>(count));
    if (added == 0)
        return FALSE;
    LONG key = -1;
    m_list->AddSongsToIndex(songs, position, &key);
    std::vector<int> selection;
    // The new songs take the rows from position on: three songs dropped at 4 select rows 4, 5 and
    // 6.
    for (int i = 0; i < added; ++i)
        selection.push_back(position + i);
    m_pList->SetSelectedItems(&selection);
    // The song at the insertion point is pushed down too, hence >=. With three songs added at 4, a
    // playing row 4 becomes 7, while row 3 stays.
    if (m_nPlayingRow >= position)
        m_nPlayingRow += added;
    m_pList->GetBodyEx()->LayoutRows();
    m_pList->Invalidate();
    return TRUE;
}

}  // namespace vireola::pages
