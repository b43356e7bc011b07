// The login module: the main window's view of who is logged in to the online service. The process's
// login object (QuilLogin) holds the login and announces each change; the module keeps a copy of it
// for the windows (logged in, user id, user name, token, account type), raises LoginStateSignal
// after each change, queues the login usage report, starts the automatic login at start-up, logs out
// on request, and owns the login window that shows the service's login page.
//
// User-interface thread. The login object's events are posted to the event window
// (UM_USER_MODULE_EVENT, kind 6) and handled from its message loop. The token is held in memory
// only and never written to a log.
#pragma once

#include <string>

#include "interfaces/login.h"
#include "platform/atl/atlbase.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/accounts/login_wnd.h"
#include "vireola/accounts/module_events.h"

class IUserModuleHelper : public IEventAgent {
public:
    virtual ~IUserModuleHelper() = default;
    // Emitted with the logged-in value (0 or 1) after every refresh of the login state.
    virtual sigslot::signal1<int>& LoginStateSignal() = 0;
    // Reaches the login object and makes the login window, hidden, owned by `owner` (may be null).
    // FALSE when the window cannot be made.
    virtual BOOL Init(HWND owner) = 0;
    // Lets go of the login object's events and of every slot of the signal; TRUE.
    virtual BOOL Uninit() = 0;
    // Logs in again from the stored login when the listener chose so; nothing else.
    virtual void AutoLogin() = 0;
    virtual void Logout() = 0;
    // Shows the login window with its page loaded afresh, in front.
    virtual void ShowLoginWindow() = 0;
    virtual void HideLoginWindow() = 0;
    virtual LONG IsLogin() = 0;
    virtual std::u16string GetUserId() = 0;
    virtual std::u16string GetUserName() = 0;
    virtual std::u16string GetUserToken() = 0;
};

class CUserModuleHelper final : public CModuleAgent<IUserModuleHelper, UM_USER_MODULE_EVENT> {
public:
    enum { kEventLoginState = 6 };

    CUserModuleHelper();
    ~CUserModuleHelper() override;
    CUserModuleHelper(const CUserModuleHelper&) = delete;
    CUserModuleHelper& operator=(const CUserModuleHelper&) = delete;

    // Kind 6 refreshes the login state from the login object; other kinds do nothing. TRUE.
    BOOL HandleEvent(WPARAM kind, LPARAM value) override;

    sigslot::signal1<int>& LoginStateSignal() override { return m_loginState; }
    BOOL Init(HWND owner) override;
    BOOL Uninit() override;
    void AutoLogin() override;
    void Logout() override;
    void ShowLoginWindow() override;
    void HideLoginWindow() override;
    LONG IsLogin() override { return m_logged; }
    std::u16string GetUserId() override { return m_userId; }
    std::u16string GetUserName() override { return m_userName; }
    std::u16string GetUserToken() override { return m_userToken; }

    CLoginWnd& LoginWindow() { return m_loginWnd; }

private:
    void RefreshLoginState();

    sigslot::signal1<int> m_loginState;
    DWORD m_cookie = 0;
    CLoginWnd m_loginWnd;
    CComPtr<IQuilLoginBrowser> m_login;
    CComPtr<IQuilLoginEvents> m_sink;
    LONG m_logged = 0;
    std::u16string m_userId, m_userName, m_accountType, m_userToken;
    // Set by ShowLoginWindow, cleared by AutoLogin: a login after it was made in the window.
    LONG m_loginWindowOpened = 0;
};
