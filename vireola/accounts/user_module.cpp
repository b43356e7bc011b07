/*
 * Keeps a copy of the login object's state for the windows. The sink posts each change to the
 * event window, whose loop calls HandleEvent, and the refresh reads the whole state anew before it
 * raises the signal. The posted value is ignored, so the copy follows what the login object holds
 * when the event is handled. Without a login object, logging in and out do nothing and a refresh
 * gives the logged-out state.
 */
#include "vireola/accounts/user_module.h"

#include "platform/com/object.h"
#include "platform/com/task_text.h"
#include "vireola/online/usage_reports.h"

namespace {

// The login object's events: only posted.
class CLoginEventSink final : public vireola::com::Object<IQuilLoginEvents> {
public:
    // Shares the event channel, so a sink the login object still holds never posts to a destroyed
    // one.
    explicit CLoginEventSink(std::shared_ptr<CModuleEvents> events) : m_events(std::move(events)) {}

    HRESULT OnLoginStatusChange(LONG isLogin) override {
        m_events->Post(CUserModuleHelper::kEventLoginState, isLogin);
        return S_OK;
    }
    HRESULT OnError() override { return S_OK; }

private:
    const std::shared_ptr<CModuleEvents> m_events;
};

}  // namespace

CUserModuleHelper::CUserModuleHelper() {
    m_sink.Attach(new CLoginEventSink(m_events));
}

CUserModuleHelper::~CUserModuleHelper() {
    Uninit();
    m_loginWnd.Destroy();
}

BOOL CUserModuleHelper::Init(HWND owner) {
    // A missing login object is no failure; the window alone decides the result. Cookie 0 means
    // not connected.
    if (SUCCEEDED(m_login.CoCreateInstance(CLSID_QuilLogin, nullptr, CLSCTX_INPROC_SERVER)) &&
        FAILED(AtlAdvise(m_login, m_sink, IID_IQuilLoginEvents, &m_cookie)))
        m_cookie = 0;
    return m_loginWnd.Create(u"user_login.xml", owner) != nullptr;
}

// Runs again from the destructor, so the cookie and the pointer are cleared. Closing the channel
// first stops events during the rest.
BOOL CUserModuleHelper::Uninit() {
    m_events->Close();
    if (m_login && m_cookie)
        AtlUnadvise(m_login, IID_IQuilLoginEvents, m_cookie);
    m_cookie = 0;
    m_loginState.disconnect_all();
    m_login.Release();
    return TRUE;
}

BOOL CUserModuleHelper::HandleEvent(WPARAM kind, LPARAM) {
    if (kind == kEventLoginState)
        RefreshLoginState();
    return TRUE;
}

void CUserModuleHelper::AutoLogin() {
    m_loginWindowOpened = 0;
    if (m_login)
        m_login->autoLogin();
}

void CUserModuleHelper::Logout() {
    if (m_login)
        m_login->UserLogout();
}

void CUserModuleHelper::ShowLoginWindow() {
    m_loginWindowOpened = 1;
    m_loginWnd.Reload();
    m_loginWnd.ShowWindow(TRUE);
    if (m_loginWnd.m_hWnd)
        ::BringWindowToTop(m_loginWnd.m_hWnd);
}

void CUserModuleHelper::HideLoginWindow() {
    m_loginWnd.HideWindow();
}

void CUserModuleHelper::RefreshLoginState() {
    LPWSTR accountType = nullptr, token = nullptr, userId = nullptr, userName = nullptr;
    LONG isLogin = 0;
    if (m_login)
        m_login->GetLoginInfo(&accountType, &token, &userId, &userName, &isLogin);
    std::u16string type = vireola::TakeTaskText(accountType), userToken = vireola::TakeTaskText(token),
                   id = vireola::TakeTaskText(userId), name = vireola::TakeTaskText(userName);
    if (isLogin) {
        m_logged = 1;
        m_userId = std::move(id);
        m_userName = std::move(name);
        m_userToken = std::move(userToken);
        m_accountType = std::move(type);
        SendUserLogInFeedback(m_userId.c_str(), m_accountType.c_str(), m_loginWindowOpened ? 0 : 1);
    } else {
        m_logged = 0;
        m_userId.clear();
        m_userName.clear();
        m_userToken.clear();
        m_accountType.clear();
    }
    // Raised last, so slots that ask the module see the new values.
    m_loginState(m_logged);
}
