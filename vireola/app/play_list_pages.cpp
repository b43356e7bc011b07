/*
 * Connects the main window's tabs to the play-list pages and gives those pages the services they
 * call. MakePlayListPages builds and binds the pages and returns null if that fails, so the window
 * can run without them. Binding registers the shared services object before the pages are made,
 * and destruction takes these steps in reverse. Selecting a tab shows one of three panels and
 * hides the others.
 */
#include "vireola/app/play_list_pages.h"

#include <cstdio>
#include <exception>

#include "interfaces/vireola.h"
#include "platform/atl/atlexcept.h"
#include "platform/base/debug_channel.h"
#include "vireola/app/stand_ins.h"
#include "vireola/app/stripe_tip.h"
#include "vireola/app/ui_helper_player.h"
#include "vireola/pages/multi_play_list.h"
#include "vireola/pages/page_services.h"

namespace {

using vireola::pages::CMultiPlayList;

// Favourites are answered as absent here: queries return false or an empty list, removals do
// nothing, and additions tell the user that they are not available yet. Downloads and playing go
// to the real services.
class CMainWindowServices : public vireola::pages::IPageServices {
public:
    bool HasFavoriteModule() override { return false; }
    bool IsFavoriteSong(const std::u16string&) override { return false; }
    std::vector<std::u16string> GetFavoriteLists() override { return {}; }
    void RemoveSongsFromList(const std::u16string&, SAFEARRAY*) override {}
    void AddSongToOnlineFavorites(ISongInfo*) override { SayNotAvailableYet(); }
    void RemoveSongFromOnlineFavorites(ISongInfo*) override {}
    void AddSongsToFavoritesList(const std::u16string&, SAFEARRAY*) override { SayNotAvailableYet(); }

    void AddSongsToDownloadList(SAFEARRAY* songs) override {
        CComPtr<IDownloadMgr> downloads;
        if (songs && SUCCEEDED(downloads.CoCreateInstance(CLSID_DownloadMgr, nullptr, CLSCTX_INPROC_SERVER)))
            downloads->DownloadSongs(songs);
    }

    void PlaySongByKeyInList(const std::u16string& listKey, LONG songKey, bool switchSingleModes) override {
        CComPtr<IPlayManager> play;
        if (FAILED(play.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER)))
            return;
        CComPtr<IListManager> lists;
        PlayMode mode = PLAYLIST_MODE_NEXT;
        // In the two single-song modes the list would not go on after the chosen song, so a caller
        // can ask for a switch to PLAYLIST_MODE_NEXT. The song is played whether or not the mode
        // could be read or changed.
        if (switchSingleModes &&
            SUCCEEDED(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) &&
            SUCCEEDED(lists->GetPlayMode(&mode)) &&
            (mode == PLAYLIST_MODE_SINGLE || mode == PLAYLIST_MODE_SINGLECIRCLE))
            lists->SetPlayMode(PLAYLIST_MODE_NEXT);
        play->PlaySongByKey(listKey.c_str(), songKey);
    }

    // The one default of both share commands (the player's Share button and the row menu).
    std::u16string DefaultShareUrl() override { return kDefaultShareUrl; }
};

class CPlayListPages : public IPlayListPages {
public:
    ~CPlayListPages() override {
        // The pages go first, so they can still reach their services while they are destroyed. The
        // services are withdrawn only if they are still the registered ones.
        m_pages.reset();
        if (vireola::pages::PageServices() == m_services)
            vireola::pages::SetPageServices(nullptr);
    }

    BOOL Bind(CBkDiv* pageArea) {
        m_area = pageArea;
        vireola::pages::SetPageServices(m_services);
        m_pages = std::make_unique<CMultiPlayList>();
        // The pages hold the notice strip's record, in which the notice class shows its texts.
        return m_pages->Bind(pageArea);
    }

    void SelectPage(int tabId) override {
        // An id other than the two named ones selects the default page.
        const int shown = tabId == 12102   ? CMultiPlayList::kFavoritesPage
                          : tabId == 12103 ? CMultiPlayList::kRadioPage
                                           : CMultiPlayList::kDefaultPage;
        // Needs the area that Bind stores; MakePlayListPages hands out only objects whose Bind
        // succeeded.
        for (int id :
             {CMultiPlayList::kDefaultPage, CMultiPlayList::kFavoritesPage, CMultiPlayList::kRadioPage})
            if (IBkWnd* panel = m_area->FindChildByCmdID(id))
                panel->SetVisible(id == shown, TRUE);
    }

private:
    vireola::pages::IPageServices* m_services = &MainWindowServices();
    CBkDiv* m_area = nullptr;
    std::unique_ptr<CMultiPlayList> m_pages;
};

}  // namespace

vireola::pages::IPageServices& MainWindowServices() {
    // Made on first use and kept until the program ends, so the plain pointers to it stay valid.
    static CMainWindowServices services;
    return services;
}

std::unique_ptr<IPlayListPages> MakePlayListPages(CBkDialog*, IBkWnd* pageArea) {
    auto* area = dynamic_cast<CBkDiv*>(pageArea);
    if (!area) {
        vireola::debug::Say(vireola::debug::Area::app, "the main window has no play-list page area");
        return nullptr;
    }
    auto pages = std::make_unique<CPlayListPages>();
    // On a failed Bind or an exception the half-made object is destroyed on return, which also
    // withdraws the services it had registered.
    try {
        if (pages->Bind(area))
            return pages;
    } catch (const CAtlException& error) {
        vireola::debug::Say(vireola::debug::Area::app, "the play-list pages cannot be made (0x%08X)",
                            static_cast<unsigned>(static_cast<HRESULT>(error)));
    } catch (const std::exception& error) {
        vireola::debug::Say(vireola::debug::Area::app, "the play-list pages cannot be made: %s",
                            error.what());
    }
    return nullptr;
}
