// The two context menus of a play-list page: the row menu on the selected songs and the menu that
// adds local files or a folder.
#include <sys/stat.h>

#include <memory>

#include "interfaces/widgets.h"
#include "platform/atl/atlsafe.h"
#include "platform/base/utf.h"
#include "platform/com/task_text.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shlobj.h"
#include "vireola/pages/bk_play_list.h"
#include "vireola/accounts/favorite_module.h"
#include "vireola/pages/page_services.h"

namespace vireola::pages {
namespace {

// Values start at 1 because TrackPopupMenuEx gives 0 when the menu is closed without a choice, and
// stay below kFirstListCommand (100) because the favourite lists' submenu answers through the same
// call in ShowRowMenu.
enum RowCommand : UINT { kPlay = 1, kShare = 2, kDelete = 3, kDownload = 4, kOpenFolder = 5 };
enum AddCommand : UINT { kAddFiles = 1, kAddFolder = 2 };

struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using Menu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

UINT Enabled(bool enabled) {
    return MF_STRING | (enabled ? 0u : static_cast<UINT>(MF_GRAYED));
}

// Moves both ends inward past the blanks: for two spaces, "ab" and a tab, first stops at 2 and
// last at 4, which leaves "ab". A text of blanks alone ends with first equal to last and gives an
// empty string.
std::u16string Trimmed(const std::u16string& text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t first = 0, last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The local favourite lists as a pop-up, the list shown (by its mirror's key) greyed.
Menu FavoriteListsMenu(const std::u16string& shownList) {
    // An entry's command is kFirstListCommand plus the list's position, so the third list answers
    // 102; callers get the name back by reading the entry's text with MenuText. Without page
    // services the menu comes back empty; it is null only when CreatePopupMenu failed.
    Menu menu(CreatePopupMenu());
    IPageServices* services = PageServices();
    if (!services || !menu)
        return menu;
    const std::vector<std::u16string> names = services->GetFavoriteLists();
    for (size_t i = 0; i < names.size(); ++i)
        AppendMenuW(menu.get(), Enabled(FavoriteMirrorKey(names[i]) != shownList), kFirstListCommand + i,
                    names[i].c_str());
    return menu;
}

// Shows a local file selected in its folder in the desktop's file manager.
void OpenContainingFolder(const std::u16string& path) {
    // Only an absolute path to an existing regular file passes. An empty path, a folder or a file
    // that is gone is skipped silently, so the caller's loop over a selection goes on with the
    // next song.
    struct stat info;
    if (path.empty() || path.front() != u'/' || stat(vireola::PathToBytes(path).c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return;
    if (PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str())) {
        // With a count of 0 the item list names the file itself, and the call opens its parent
        // folder with that file selected.
        SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        ILFree(item);
    }
}

}  // namespace

// Reads the selection into keys and songs once, before the menu opens. Play, share, download, open
// folder and the favourite lists act on that reading; delete goes through DeleteSelectedSongs,
// which is handed none of it.
void CBkPlayList::ShowRowMenu(int x, int y) {
    if (!m_pList || !m_list)
        return;
    std::vector<int> rows;
    m_pList->GetSelectedItems(&rows);
    std::vector<LONG> allKeys;
    std::vector<CComPtr<ISongInfo>> songs;
    SongsOfRows(rows, &allKeys, &songs);
    const CComSafeArray<LPUNKNOWN> allSongs = SafeArrayOf<LPUNKNOWN>(songs);
    int online = 0, local = 0;
    // Each song overwrites this value, which is enough because it counts only when a single row is
    // selected.
    LONG enableDownload = 0;
    for (const CComPtr<ISongInfo>& song : songs) {
        if (song) {
            SongFileSourceEnum source = FILE_SOURCE_LOCAL;
            song->get_SongFileSource(&source);
            song->get_EnableDownload(&enableDownload);
            // A source that is neither HTTP nor local enters neither sum, so the two may add up to
            // less than the number of rows.
            online += source == FILE_SOURCE_HTTP;
            local += source == FILE_SOURCE_LOCAL;
        }
    }
    const int all = static_cast<int>(allKeys.size());

    Menu menu(CreatePopupMenu());
    Menu lists = FavoriteListsMenu(ListKey());
    if (!menu || !lists)
        return;
    // With two online songs and one local one, online is 2, local 1 and all 3: share, favourites
    // and open folder are grey, while download can be chosen. A single online song can be
    // downloaded only if its own EnableDownload is not 0.
    AppendMenuW(menu.get(), MF_STRING, kPlay, Text(u"menu_play_text").c_str());
    AppendMenuW(menu.get(), Enabled(online <= 1), kShare, Text(u"menu_share_text").c_str());
    AppendMenuW(menu.get(), MF_POPUP | (local == 0 ? 0u : static_cast<UINT>(MF_GRAYED)),
                reinterpret_cast<UINT_PTR>(lists.get()), Text(u"menu_fav_text").c_str());
    AppendMenuW(menu.get(), Enabled(m_bDeletable), kDelete, Text(u"menu_delete_text").c_str());
    AppendMenuW(menu.get(), Enabled(online >= 1 && (all != 1 || enableDownload != 0)), kDownload,
                Text(u"menu_down_text").c_str());
    AppendMenuW(menu.get(), Enabled(local >= 1 && online == 0), kOpenFolder,
                Text(u"menu_open_folder_text").c_str());

    // TPM_RETURNCMD makes the chosen command the result, also for an entry of the submenu. A
    // closed menu gives 0, which matches no case and does nothing in default.
    const UINT command = static_cast<UINT>(TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_VERPOSANIMATION,
                                                            ClampMenuX(x, y), y, Host(), nullptr));
    IPageServices* services = PageServices();
    switch (command) {
        case kPlay:
            if (services && !allKeys.empty())
                services->PlaySongByKeyInList(ListKey(), allKeys.front(), all > 1);
            break;
        case kShare: {
            LPWSTR text = nullptr;
            if (!songs.empty() && songs.front())
                songs.front()->get_ShareUrl(&text);
            // Only the first song's address is used. When it is blank the services' default takes
            // its place, and with neither nothing is opened.
            std::u16string address = Trimmed(TakeTaskText(text));
            if (address.empty() && services)
                address = services->DefaultShareUrl();
            if (!address.empty())
                ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            break;
        }
        case kDelete:
            DeleteSelectedSongs();
            break;
        case kDownload:
            if (services)
                services->AddSongsToDownloadList(allSongs);
            break;
        case kOpenFolder:
            for (const CComPtr<ISongInfo>& song : songs) {
                LPWSTR path = nullptr;
                if (song)
                    song->get_LocalFilePath(&path);
                OpenContainingFolder(TakeTaskText(path));
            }
            break;
        default:
            if (command >= kFirstListCommand && services)
                services->AddSongsToFavoritesList(MenuText(lists.get(), command), allSongs);
            break;
    }
}

void CBkPlayList::ShowAddToListMenu(int row, CBkWnd* button) {
    Menu lists = FavoriteListsMenu(ListKey());
    if (!lists)
        return;
    POINT corner{button->GetRectPtr()->left, button->GetRectPtr()->bottom};
    ClientToScreen(Host(), &corner);
    const UINT command =
        static_cast<UINT>(TrackPopupMenuEx(lists.get(), TPM_RETURNCMD | TPM_VERPOSANIMATION,
                                           ClampMenuX(corner.x, corner.y), corner.y, Host(), nullptr));
    CComPtr<ISongInfo> song;
    LONG key = -1;
    IPageServices* services = PageServices();
    // A closed menu answers 0 and fails the first test, so no song is looked up for it.
    if (command < kFirstListCommand || !services || FAILED(m_list->GetSongByIndex(row, &key, &song)) || !song)
        return;
    CComSafeArray<LPUNKNOWN> songs;
    songs.Add(song.p);
    services->AddSongsToFavoritesList(MenuText(lists.get(), command), songs);
}

void CBkPlayList::ShowAddLocalMenu(int x, int y) {
    Menu menu(CreatePopupMenu());
    if (!menu || !m_pList)
        return;
    AppendMenuW(menu.get(), MF_STRING, kAddFiles, Text(u"menu_add_local_files_text").c_str());
    AppendMenuW(menu.get(), MF_STRING, kAddFolder, Text(u"menu_add_local_folder_text").c_str());
    const UINT command = static_cast<UINT>(TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_VERPOSANIMATION,
                                                            ClampMenuX(x, y), y, Host(), nullptr));
    // A closed menu leaves here, before the file operation object is created.
    if (command != kAddFiles && command != kAddFolder)
        return;
    CComPtr<ILocalFileOp> op;
    if (FAILED(op.CoCreateInstance(CLSID_LocalFileOp, nullptr, CLSCTX_INPROC_SERVER)))
        return;
    const INT_PTR host = reinterpret_cast<INT_PTR>(Host());
    if (command == kAddFiles)
        op->AddLocalFilesToSongListOp(host, m_list);
    else
        op->AddLocalFolderToSongListOp(host, m_list);
}

}  // namespace vireola::pages
