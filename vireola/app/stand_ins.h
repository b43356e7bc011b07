// Stand-ins for objects of the main window that later work builds: the login, advertisement and
// online-favourite modules. Each says honestly that it is not available: nobody is logged in, no
// advert arrives, no song is an online favourite; asked to show a window, a stand-in says "not
// available yet" in the notice strip (SayNotAvailableYet). They keep the calls the main window makes,
// so it starts, shows its menus, hides to the tray and closes as it will with the real ones.
#pragma once

#include <memory>
#include <string>

#include "interfaces/bedrock.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/sigslot/sigslot.h"
#include "platform/ui/winuser.h"
#include "vireola/app/ui_helper_player.h"
#include "vireola/event_agent.h"

// The notice strip says that what the user asked for is not available yet.
void SayNotAvailableYet();

// What the module stand-ins share: their events reach the main window under their own message, as the
// real modules' will; a stand-in has none of its own to handle.
template <UINT Message>
class CEventAgentStandIn : public CEventAgentImpl<Message> {
public:
    BOOL HandleEvent(WPARAM, LPARAM) override { return TRUE; }
};

// The messages through which the modules' events reach the main window.
enum : UINT {
    UM_PLAYER_EVENT = 0x502,
    UM_USER_MODULE_EVENT = 0x505,
    UM_FAVORITE_MODULE_EVENT = 0x506,
    UM_AD_MODULE_EVENT = 0x509,
};

// The login module: nobody is logged in and the login window does not open.
class CUserModuleStandIn : public CEventAgentStandIn<UM_USER_MODULE_EVENT> {
public:
    BOOL Init() { return TRUE; }
    void Uninit() {}
    void AutoLogin() {}
    void Logout() {}
    void ShowLogin() { SayNotAvailableYet(); }
    void HideLogin() {}
    BOOL IsLoggedIn() const { return FALSE; }
    std::u16string GetUserName() const { return std::u16string(); }
    sigslot::signal1<int> loginSignal;
};

// The advertisement module: no advert ever arrives or is due.
class CADModuleStandIn : public CEventAgentStandIn<UM_AD_MODULE_EVENT> {
public:
    void Init() {}
    void Uninit() {}
    bool IsPopupAdvertDue() const { return false; }
    bool IsPopupAdvertEnabled() const { return false; }
    void MarkPopupAdvertShown() {}
    void RequestTextAdvert() {}
    void RequestImageAdvert() {}
    // Nothing to show: no advert ever arrives.
    BOOL GetImageAdvert(std::shared_ptr<Gdiplus::Image>& picture, std::u16string& id, std::u16string& link) {
        return FALSE;
    }
    BOOL GetTextAdvert(std::u16string& text, std::u16string& link) { return FALSE; }
    sigslot::signal1<int> textAdvertSignal;
    sigslot::signal1<int> imageAdvertSignal;
};

// The online favourite lists: empty.
class CFavoriteModuleStandIn : public CEventAgentStandIn<UM_FAVORITE_MODULE_EVENT> {
public:
    void Init() {}
    void Uninit() {}
    bool IsSongInFavorites(ISongInfo* song, bool* local) const {
        SongFileSourceEnum source{};
        *local = song && SUCCEEDED(song->get_SongFileSource(&source)) && source == FILE_SOURCE_LOCAL;
        return false;
    }
    sigslot::signal1<int> favoritesSignal;
};
