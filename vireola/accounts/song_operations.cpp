/*
 * Applies a favourites change to the local mirror first and then passes it to the favourite module
 * for the online service. The three favourites functions share one path: LoggedInMirror yields the
 * mirror and the module, the room or the song's presence is checked, and only then do the mirror,
 * the notice and the request follow. Playing and downloading bypass the mirrors and go to their
 * own managers.
 */
#include "vireola/accounts/song_operations.h"

#include "interfaces/player.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlsafe.h"
#include "vireola/accounts/favorite_module.h"
#include "vireola/notice/notice_text.h"

namespace {

CComPtr<IListManager> NewListManager() {
    CComPtr<IListManager> manager;
    manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
    return manager;
}

std::u16string DefaultFavoriteListName() {
    IFavoriteModuleHelper* favorites = MainFavoriteModule();
    return favorites ? favorites->GetDefaultFavoriteListName() : std::u16string();
}

// The mirror of the favourite list `name`, when the favourite module exists and the listener is
// logged in (else the login window opens); null otherwise.
CComPtr<ISongList> LoggedInMirror(const std::u16string& name, IFavoriteModuleHelper** favorites) {
    *favorites = MainFavoriteModule();
    CComPtr<IListManager> manager = NewListManager();
    CComPtr<ISongList> mirror;
    // The login check stands last because it can open the login window, which would be pointless
    // without a manager or a module. A non-null mirror also means *favorites is non-null, so
    // callers test only the mirror.
    if (!manager || !*favorites || !(*favorites)->CheckLogin())
        return mirror;
    manager->GetSongList(FavoriteMirrorKey(name).c_str(), &mirror);
    return mirror;
}

LONG CountOf(ISongList* list) {
    LONG count = 0;
    list->GetCount(&count);
    return count;
}

CComSafeArray<LPUNKNOWN> OneSong(ISongInfo* song) {
    CComSafeArray<LPUNKNOWN> array(1);
    array.SetAt(0, song);
    return array;
}

}  // namespace

// Takes only one-dimensional arrays of IUnknown; null or any other shape gives an empty result.
std::vector<CComPtr<ISongInfo>> SongsOfArray(SAFEARRAY* songs) {
    std::vector<CComPtr<ISongInfo>> out;
    LONG lower = 0, upper = -1;
    VARTYPE type = VT_EMPTY;
    if (!songs || SafeArrayGetDim(songs) != 1 || FAILED(SafeArrayGetVartype(songs, &type)) ||
        type != VT_UNKNOWN || FAILED(SafeArrayGetLBound(songs, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(songs, 1, &upper)))
        return out;
    // Both bounds are inclusive: bounds 0 and 2 give three rounds, and an empty array, 0 and -1,
    // gives none.
    for (LONG i = lower; i <= upper; ++i) {
        CComPtr<IUnknown> element;
        if (FAILED(SafeArrayGetElement(songs, &i, &element)))
            continue;
        // A null element or one without ISongInfo is skipped, so the result can be shorter than
        // the array.
        if (CComQIPtr<ISongInfo> song = element.p)
            out.push_back(song);
    }
    return out;
}

FavListSongsRequest::FavListSongsRequest() : listName(DefaultFavoriteListName()) {}

HxFavListRequest::HxFavListRequest(ISongInfo* s) : song(s), listName(DefaultFavoriteListName()) {}

void PlaySongByKeyInList(const PlaySongRequest& request) {
    CComPtr<IListManager> lists = NewListManager();
    CComPtr<IPlayManager> play;
    if (!lists || FAILED(play.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER)))
        return;
    PlayMode mode = PLAYLIST_MODE_NEXT;
    // The mode stays as it is unless the request allows the change and a single-song mode is set;
    // the switch comes before the song starts.
    if (request.switchSingleModes && SUCCEEDED(lists->GetPlayMode(&mode)) &&
        (mode == PLAYLIST_MODE_SINGLE || mode == PLAYLIST_MODE_SINGLECIRCLE))
        lists->SetPlayMode(PLAYLIST_MODE_NEXT);
    play->PlaySongByKey(request.listName.c_str(), request.songKey);
}

void AddSongsToFavoritesList(const FavListSongsRequest& request) {
    if (!request.songs)
        return;
    IFavoriteModuleHelper* favorites = nullptr;
    CComPtr<ISongList> mirror = LoggedInMirror(request.listName, &favorites);
    if (!mirror)
        return;
    const std::vector<CComPtr<ISongInfo>> songs = SongsOfArray(request.songs);
    for (const CComPtr<ISongInfo>& song : songs)
        song->put_SourcePage(u"favorites");
    // The batch is taken whole or refused before the mirror changes, and songs already in the
    // mirror count too: with room for one, two songs are refused even if one is a duplicate.
    if (CountOf(mirror) + static_cast<LONG>(songs.size()) > kMaxFavoriteListSongs) {
        ShowNoticeText(u"stripetip_songs_count_limited_text");
        return;
    }
    LONG key = -1;
    if (SUCCEEDED(mirror->AddNoDuplicateSongsToIndex(request.songs, 0, &key)))
        ShowNoticeText(favorites->IsDefaultFavoriteList(request.listName)
                           ? u"stripetip_songs_add_to_hx_favlist_suc_text"
                           : u"stripetip_songs_add_to_favlist_suc_text");
    // The whole array goes to the service, also the songs the list held already.
    favorites->AddFavoriteSongs(request.listName, request.songs);
}

void AddSongsToHxFavList(const HxFavListRequest& request) {
    if (!request.song)
        return;
    IFavoriteModuleHelper* favorites = nullptr;
    CComPtr<ISongList> mirror = LoggedInMirror(request.listName, &favorites);
    if (!mirror)
        return;
    if (CountOf(mirror) + 1 > kMaxFavoriteListSongs) {
        ShowNoticeText(u"stripetip_songs_count_limited_text");
        return;
    }
    LONG key = -1, exists = 0;
    // A song already there ends the call with no notice and no request. A failed lookup does not
    // count as present, so the add is still tried.
    if (SUCCEEDED(mirror->IsSongExsit(request.song, &key, &exists)) && exists)
        return;
    CComSafeArray<LPUNKNOWN> songs = OneSong(request.song);
    if (SUCCEEDED(mirror->AddNoDuplicateSongsToIndex(songs.m_psa, 0, &key)))
        ShowNoticeText(u"stripetip_songs_add_to_hx_favlist_suc_text");
    favorites->AddFavoriteSongs(request.listName, songs.m_psa);
}

void RemoveSongsFromHxFavList(const HxFavListRequest& request) {
    if (!request.song)
        return;
    IFavoriteModuleHelper* favorites = nullptr;
    CComPtr<ISongList> mirror = LoggedInMirror(request.listName, &favorites);
    if (!mirror)
        return;
    LONG key = -1, exists = 0;
    // The lookup also supplies the key that the removal needs, so here, unlike when adding, a
    // failed lookup ends the call.
    if (FAILED(mirror->IsSongExsit(request.song, &key, &exists)) || !exists)
        return;
    CComSafeArray<LPUNKNOWN> songs = OneSong(request.song);
    CComPtr<ISongInfo> removed;
    mirror->RemoveSongByKey(key, &removed);
    if (favorites->IsDefaultFavoriteList(request.listName))
        ShowNoticeText(u"stripetip_songs_remove_from_hx_favlist_suc_text");
    favorites->RemoveFavoriteSongs(request.listName, songs.m_psa);
}

void AddSongsToDownloadList(SAFEARRAY* songs) {
    CComPtr<IDownloadMgr> downloads;
    if (FAILED(downloads.CoCreateInstance(CLSID_DownloadMgr, nullptr, CLSCTX_INPROC_SERVER)) || !downloads)
        return;
    bool partial = false;
    std::vector<CComPtr<ISongInfo>> chosen;
    for (const CComPtr<ISongInfo>& song : SongsOfArray(songs)) {
        // These defaults leave the song out if a getter fails without writing. For example, one
        // local song and one HTTP song with downloading enabled give one chosen song and the
        // partial notice.
        SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
        LONG allowed = 0;
        song->get_SongFileSource(&source);
        song->get_EnableDownload(&allowed);
        if (source == FILE_SOURCE_UNKNOWN || source == FILE_SOURCE_LOCAL)
            partial = true;
        else if (source == FILE_SOURCE_HTTP && allowed)
            chosen.push_back(song);
    }
    // Also the way out for a null or unusable array, for which SongsOfArray returns nothing; no
    // notice is shown.
    if (chosen.empty())
        return;
    CComSafeArray<LPUNKNOWN> array(static_cast<ULONG>(chosen.size()));
    for (size_t i = 0; i < chosen.size(); ++i)
        array.SetAt(static_cast<LONG>(i), chosen[i]);
    if (SUCCEEDED(downloads->DownloadSongs(array.m_psa)))
        ShowNoticeText(partial ? u"stripetip_songs_add_to_downlist_partial_suc_text"
                               : u"stripetip_songs_add_to_downlist_suc_text");
}
