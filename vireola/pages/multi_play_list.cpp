/*
 * Builds the three list pages on the panels of one page area and owns them together with a
 * reference to the notice strip's record. Bind makes and wires the pages first, then records the
 * strip element, and only then shows the settings notices, which need that strip. ConnectModules
 * passes the login module on to the favourites page alone. The destructor takes the online pages
 * off their events before the strip and the default page go.
 */
#include "vireola/pages/multi_play_list.h"

#include "interfaces/app_settings.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "vireola/notice/notice_text.h"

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

// Null before Bind, and also when the element is missing or is not a CBkDiv; callers then leave
// that page unbound.
CBkDiv* CMultiPlayList::Panel(int id) const {
    return m_pOwner ? dynamic_cast<CBkDiv*>(m_pOwner->FindChildByCmdID(id)) : nullptr;
}

BOOL CMultiPlayList::Bind(CBkDiv* owner) {
    m_pOwner = owner;
    CreatePages();
    // The record is acquired once, even if Bind runs again, to match the single release in the
    // destructor.
    if (!m_pStrip)
        m_pStrip = AcquireStripeTipState();
    if (IBkWnd* strip = owner->FindChildByCmdID(kNoticeStrip))
        m_pStrip->strip = strip;
    TellSettingsStore();
    return TRUE;
}

void CMultiPlayList::TellSettingsStore() {
    CComPtr<IAppSettings> settings;
    LPWSTR aside = nullptr;
    LONG unsaved = 0;
    if (FAILED(settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(settings->TakeStoreReport(&aside, &unsaved)))
        return;
    const std::u16string kept = vireola::TakeTaskText(aside);
    if (!kept.empty())
        ShowNoticeText(u"stripetip_settings_store_damaged_text", kept);
    if (unsaved)
        ShowNoticeText(u"stripetip_settings_unsaved_text");
}

void CMultiPlayList::ConnectModules(std::shared_ptr<IUserModuleHelper> login) {
    m_favoritesPage.ConnectModuleSignals(std::move(login));
}

void CMultiPlayList::CreatePages() {
    // The member is set only after Init returned, so a page whose Init raised is never reachable
    // through DefaultPage.
    auto page = std::make_shared<CDefaultPlayList>();
    page->Init();
    m_defaultPage = page;
    if (CBkDiv* panel = Panel(kDefaultPage))
        m_defaultPage->BindControls(panel);
    m_favoritesPage.Init();
    if (CBkDiv* panel = Panel(kFavoritesPage))
        m_favoritesPage.BindControls(panel);
    // Init comes before BindControls because binding uses the adapter that Init makes.
    m_radioPage.Init();
    if (CBkDiv* panel = Panel(kRadioPage))
        m_radioPage.BindControls(panel);
    for (int id : {kDefaultPage, kFavoritesPage, kRadioPage})
        if (CBkDiv* panel = Panel(id))
            panel->SetVisible(id == kDefaultPage, TRUE);
}

}  // namespace vireola::pages
