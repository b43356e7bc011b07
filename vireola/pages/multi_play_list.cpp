#include "vireola/pages/multi_play_list.h"

namespace vireola::pages {

CMultiPlayList::CMultiPlayList() = default;

CMultiPlayList::~CMultiPlayList() {
    m_radioPage.Uninit();
    m_favoritesPage.Uninit();
    m_pOwner = nullptr;
    if (m_pStrip) {
        // The element goes with the panel; a notice shown later finds no strip.
        m_pStrip->strip = nullptr;
        ReleaseStripeTipState();
    }
    m_pStrip = nullptr;
    // The radio page goes with this object; the default page saves its list as it goes.
    m_defaultPage.reset();
}

CBkDiv* CMultiPlayList::Panel(int id) const {
    return m_pOwner ? dynamic_cast<CBkDiv*>(m_pOwner->FindChildByCmdID(id)) : nullptr;
}

BOOL CMultiPlayList::Bind(CBkDiv* owner) {
    m_pOwner = owner;
    CreatePages();
    if (!m_pStrip)
        m_pStrip = AcquireStripeTipState();
    if (IBkWnd* strip = owner->FindChildByCmdID(kNoticeStrip))
        m_pStrip->strip = strip;
    return TRUE;
}

void CMultiPlayList::ConnectModules(std::shared_ptr<IUserModuleHelper> login) {
    m_favoritesPage.ConnectModuleSignals(std::move(login));
}

void CMultiPlayList::CreatePages() {
    auto page = std::make_shared<CDefaultPlayList>();
    page->Init();
    m_defaultPage = page;
    if (CBkDiv* panel = Panel(kDefaultPage))
        m_defaultPage->BindControls(panel);
    m_favoritesPage.Init();
    if (CBkDiv* panel = Panel(kFavoritesPage))
        m_favoritesPage.BindControls(panel);
    m_radioPage.Init();
    if (CBkDiv* panel = Panel(kRadioPage))
        m_radioPage.BindControls(panel);
    for (int id : {kDefaultPage, kFavoritesPage, kRadioPage})
        if (CBkDiv* panel = Panel(id))
            panel->SetVisible(id == kDefaultPage, TRUE);
}

}  // namespace vireola::pages
