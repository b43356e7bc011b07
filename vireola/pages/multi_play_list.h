// CMultiPlayList: the three list pages of the main window's page area (the default list, the online
// favourites and the radio), wired to the layout, and the holder of the notice strip's record. The
// favourites page follows the login module it is given (ConnectModules). Once the strip is there, it
// tells what the Settings store reported at its opening (a store kept aside, values not stored).
#pragma once

#include <memory>

#include "UILibs/ui_base/layout/bk_div.h"
#include "vireola/notice/notice_strip.h"
#include "vireola/pages/default_play_list.h"
#include "vireola/pages/favorite_lists.h"
#include "vireola/pages/radio_lists.h"

namespace vireola::pages {

class CMultiPlayList : public INotify {
public:
    enum : int {
        kDefaultPage = 12010,
        kFavoritesPage = 12020,
        kRadioPage = 12030,
        kNoticeStrip = kNoticeStripId
    };

    CMultiPlayList();
    virtual ~CMultiPlayList();
    CMultiPlayList(const CMultiPlayList&) = delete;
    CMultiPlayList& operator=(const CMultiPlayList&) = delete;

    // Builds the pages inside the page area; raises what a page's initialisation raises.
    BOOL Bind(CBkDiv* owner);
    void ConnectModules(std::shared_ptr<IUserModuleHelper> login);
    BOOL OnNotify(BkNotifyEvent*) override { return TRUE; }

    CDefaultPlayList* DefaultPage() const { return m_defaultPage.get(); }
    CFavoriteLists& FavoritesPage() { return m_favoritesPage; }
    CRadioLists& RadioPage() { return m_radioPage; }

private:
    void CreatePages();
    CBkDiv* Panel(int id) const;
    void TellSettingsStore();

    CBkDiv* m_pOwner = nullptr;
    std::shared_ptr<CDefaultPlayList> m_defaultPage;
    CFavoriteLists m_favoritesPage;
    CRadioLists m_radioPage;
    StripeTipState* m_pStrip = nullptr;
};

}  // namespace vireola::pages
