// What the play-list pages need of the main window: its favourite lists, the download list, playing
// a song of a list, the default share address and the notices it shows. The main window installs its
// implementation before it builds the pages (SetPageServices) and removes it after they are gone;
// without one the pages behave as without the favourite module (no favourite lists, no hearts) and
// the operations that need the window do nothing.
#pragma once

#include <string>
#include <vector>

#include "interfaces/player.h"
#include "platform/com/oleauto.h"

namespace vireola::pages {

// Posted by a page to its host window with an INotify* in wParam and a notice code in lParam; the
// window calls that receiver's OnNotify with the code on its own thread.
inline constexpr UINT kNotifyOnUi = 0x701;

class IPageServices {
public:
    // The favourite module: whether it exists, the song identifier in the user's online favourites,
    // the names of the local favourite lists in its order, and removing songs from an online list.
    virtual bool HasFavoriteModule() = 0;
    virtual bool IsFavoriteSong(const std::u16string& songId) = 0;
    virtual std::vector<std::u16string> GetFavoriteLists() = 0;
    virtual void RemoveSongsFromList(const std::u16string& listKey, SAFEARRAY* songs) = 0;
    // One song into, or out of, the user's first online favourite list, with its notice.
    virtual void AddSongToOnlineFavorites(ISongInfo* song) = 0;
    virtual void RemoveSongFromOnlineFavorites(ISongInfo* song) = 0;
    // Songs (VT_UNKNOWN) into the local favourite list of that name, or to the download manager.
    virtual void AddSongsToFavoritesList(const std::u16string& name, SAFEARRAY* songs) = 0;
    virtual void AddSongsToDownloadList(SAFEARRAY* songs) = 0;
    // Plays a song of a list; switchSingleModes turns a single-song play mode into "next".
    virtual void PlaySongByKeyInList(const std::u16string& listKey, LONG songKey, bool switchSingleModes) = 0;
    // Opened when a shared song has no address of its own.
    virtual std::u16string DefaultShareUrl() = 0;

protected:
    ~IPageServices() = default;
};

// The main window's services, or null; user-interface thread only.
IPageServices* PageServices();
void SetPageServices(IPageServices* services);

}  // namespace vireola::pages
