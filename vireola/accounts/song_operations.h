// What the listener asks for on songs in the play-list pages, the download page, the player area and
// the online music window: play an entry of a list, add songs to one of the online favourite lists,
// add or remove one song to or from a favourite list (the default one for the player's favourite
// buttons), and hand songs to the download manager. A favourite operation changes the list's mirror
// at once (the page shows it without waiting) and then hands the change to the main window's
// favourite module for the online service; the favourite and download operations confirm themselves
// in the notice strip.
//
// User-interface thread. A favourite operation needs the listener logged in: when nobody is, the login
// window opens and nothing changes. Song arrays are SAFEARRAYs of IUnknown song records and stay the
// caller's.
#pragma once

#include <string>
#include <vector>

#include "interfaces/bedrock.h"
#include "platform/atl/atlbase.h"
#include "platform/com/oleauto.h"

// A favourite list holds at most this many songs.
inline constexpr LONG kMaxFavoriteListSongs = 1000;

struct PlaySongRequest {
    std::u16string listName;  // the play list's key
    LONG songKey = -1;
    bool switchSingleModes = false;  // a single-song play mode becomes "next"
};

// Songs for a favourite list: the default favourite list unless the caller names another.
struct FavListSongsRequest {
    FavListSongsRequest();
    SAFEARRAY* songs = nullptr;
    std::u16string listName;
};

// One song for a favourite list: the default favourite list unless the caller names another.
struct HxFavListRequest {
    explicit HxFavListRequest(ISongInfo* song);
    CComPtr<ISongInfo> song;
    std::u16string listName;
};

// The song records of a one-dimensional array of IUnknown, in order (elements that are no song record
// left out); empty for anything else.
std::vector<CComPtr<ISongInfo>> SongsOfArray(SAFEARRAY* songs);

void PlaySongByKeyInList(const PlaySongRequest& request);
// Adds the songs the list does not hold yet at its top and sends them all to the service; refused
// with a notice when the list would hold more than kMaxFavoriteListSongs songs.
void AddSongsToFavoritesList(const FavListSongsRequest& request);
// Nothing for a song the list holds already.
void AddSongsToHxFavList(const HxFavListRequest& request);
void RemoveSongsFromHxFavList(const HxFavListRequest& request);
// The online songs that may be downloaded; local songs and songs of no known source are left out,
// which the notice says.
void AddSongsToDownloadList(SAFEARRAY* songs);
