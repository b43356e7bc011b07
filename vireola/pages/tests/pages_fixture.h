// Test support of the play-list pages: a recording host showing a page layout whose songs list has
// the row template the adapter expects, the main window's services as a recorder, songs made from
// values, and the pop-up menus answered by clicking an item by command.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "UILibs/ui_base/tests/host_fixture.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "vireola/pages/page_services.h"

namespace pagestest {

// A song list row: hearts and local mark; title; duration, add-to-list and download buttons.
std::string RowTemplate();
// A page panel (id) holding the songs list (listId) and the extra elements given.
std::string PageLayout(int id, int listId, const std::string& extra = "");
// The page panel alone.
std::string PagePanel(int id, int listId, const std::string& extra = "");

struct SongValues {
    std::u16string title, artists, id;
    ULONG durationMs = 0;
    bool local = true;
    LONG enableDownload = 1;
    std::u16string path, shareUrl;
};
CComPtr<ISongInfo> MakeSong(const SongValues& values);
CComPtr<ISongList> MakeList(const std::u16string& key, const std::vector<SongValues>& songs);
// The titles of a list's songs in order.
std::vector<std::u16string> Titles(ISongList* list);
// The titles "S0", "S1", ... of count songs.
std::vector<std::u16string> NumberedTitles(int count);

class RecordingServices : public vireola::pages::IPageServices {
public:
    bool HasFavoriteModule() override { return true; }
    bool IsFavoriteSong(const std::u16string& id) override { return favourites.count(id) != 0; }
    std::vector<std::u16string> GetFavoriteLists() override { return lists; }
    void RemoveSongsFromList(const std::u16string& key, SAFEARRAY* songs) override;
    void AddSongToOnlineFavorites(ISongInfo* song) override;
    void RemoveSongFromOnlineFavorites(ISongInfo* song) override;
    void AddSongsToFavoritesList(const std::u16string& name, SAFEARRAY* songs) override;
    void AddSongsToDownloadList(SAFEARRAY* songs) override;
    void PlaySongByKeyInList(const std::u16string& key, LONG songKey, bool switchModes) override;
    std::u16string DefaultShareUrl() override { return u"https://music.example/share"; }

    std::set<std::u16string> favourites;
    std::vector<std::u16string> lists;
    std::vector<std::string> calls;  // "<operation> <argument> <song titles>"
};

class PagesFixture : public hosttest::HostFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // Answers the next pop-up menus in turn: a command to click (0 dismisses), after handing each
    // opened menu to `inspect` when given.
    void AnswerMenus(std::vector<UINT> commands, std::function<void(HMENU)> inspect = {});
    // The texts of a menu's items with "(grey)" after a greyed one.
    static std::vector<std::string> Items(HMENU menu);
    // Serves the window's messages until the condition holds (it waits for other threads); false when
    // it never does.
    bool PumpUntil(const std::function<bool()>& done);

    RecordingServices services;
    std::vector<HMENU> opened;
};

}  // namespace pagestest
