#include "vireola/app/play_list_pages.h"

#include <cstdio>
#include <exception>

#include "interfaces/vireola.h"
#include "platform/atl/atlexcept.h"
#include "platform/base/debug_channel.h"
#include "vireola/accounts/favorite_module.h"
#include "vireola/accounts/song_operations.h"
#include "vireola/app/stripe_tip.h"
#include "vireola/app/ui_helper_player.h"
#include "vireola/pages/multi_play_list.h"
#include "vireola/pages/page_services.h"

namespace {

using vireola::pages::CMultiPlayList;

// What the pages ask of the main window: its favourite module and the song operations. Keeps no state.
class CMainWindowServices : public vireola::pages::IPageServices {
public:
    bool HasFavoriteModule() override { return MainFavoriteModule() != nullptr; }
    bool IsFavoriteSong(const std::u16string& songId) override {
        IFavoriteModuleHelper* favorites = MainFavoriteModule();
        return favorites && favorites->IsFavoriteSongId(songId);
    }
    std::vector<std::u16string> GetFavoriteLists() override {
        std::vector<std::u16string> names;
        if (IFavoriteModuleHelper* favorites = MainFavoriteModule())
            for (const FavoriteListEntry& entry : favorites->GetFavoriteLists())
                names.push_back(entry.name);
        return names;
    }
    // The adapter names its list by key: only a favourite list's mirror is removed from online.
    void RemoveSongsFromList(const std::u16string& listKey, SAFEARRAY* songs) override {
        IFavoriteModuleHelper* favorites = MainFavoriteModule();
        std::u16string name;
        if (favorites && FavoriteNameOfMirrorKey(listKey, &name))
            favorites->RemoveFavoriteSongs(name, songs);
    }
    void AddSongToOnlineFavorites(ISongInfo* song) override { AddSongsToHxFavList(HxFavListRequest(song)); }
    void RemoveSongFromOnlineFavorites(ISongInfo* song) override {
        RemoveSongsFromHxFavList(HxFavListRequest(song));
    }
    void AddSongsToFavoritesList(const std::u16string& name, SAFEARRAY* songs) override {
        FavListSongsRequest request;
        request.songs = songs;
        request.listName = name;
        ::AddSongsToFavoritesList(request);
    }
    void AddSongsToDownloadList(SAFEARRAY* songs) override { ::AddSongsToDownloadList(songs); }
    void PlaySongByKeyInList(const std::u16string& listKey, LONG songKey, bool switchSingleModes) override {
        ::PlaySongByKeyInList(PlaySongRequest{listKey, songKey, switchSingleModes});
    }

    // The one default of both share commands (the player's Share button and the row menu).
    std::u16string DefaultShareUrl() override { return kDefaultShareUrl; }
};

class CPlayListPages : public IPlayListPages {
public:
    ~CPlayListPages() override {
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

    void ConnectModules(std::shared_ptr<IUserModuleHelper> login) override {
        if (m_pages)
            m_pages->ConnectModules(std::move(login));
    }

    void SelectPage(int tabId) override {
        const int shown = tabId == 12102   ? CMultiPlayList::kFavoritesPage
                          : tabId == 12103 ? CMultiPlayList::kRadioPage
                                           : CMultiPlayList::kDefaultPage;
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
