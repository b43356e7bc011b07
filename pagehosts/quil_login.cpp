/*
 * Loads the service's login and logout pages and keeps the identity that the login page's script
 * reports. NavigateToService opens a page; its script comes back through InvokeScript to
 * SetLoginStatus, which stores the login in Settings, then in the members, and only then fires the
 * event. The getters hand out fresh copies of those members, and LogOut empties them. A failed
 * navigation takes a detour: OnNavigateError notes the address and loads the blank page, and
 * OnDocumentComplete writes the message into it.
 */
#include "pagehosts/quil_login.h"

#include <cstring>

#include "interfaces/app_settings.h"
#include "platform/base/debug_channel.h"

OBJECT_ENTRY_AUTO(CLSID_QuilLogin, CQuilLogin)

namespace {

enum : DISPID { kIdLoginVersion = 1, kIdLoginLanguage, kIdSetLoginStatus };

// The caller frees the copy with CoTaskMemFree. An empty text still gets a buffer holding just the
// terminator, so null means the allocation failed; "abc" takes 4 units, 8 bytes.
LPWSTR TaskCopy(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (copy) {
        std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
        copy[text.size()] = u'\0';
    }
    return copy;
}

// A null BSTR counts as an empty text. The length comes from the BSTR's own prefix, so embedded
// null characters survive.
std::u16string TextOf(BSTR text) {
    return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// The creation result is dropped: a null pointer is the failure signal, and callers test for it.
CComPtr<IAppSettings> Settings() {
    CComPtr<IAppSettings> settings;
    CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                     reinterpret_cast<void**>(&settings));
    return settings;
}

}  // namespace

HRESULT CQuilLogin::FinalConstruct() {
    m_script.Attach(new CPageScript(static_cast<IDispatch*>(this), IID_IQuilLogin));
    return S_OK;
}

void CQuilLogin::FinalRelease() {
    // The window goes first, while the script object and the event sink are still in place.
    DestroyHostWindow();
    m_script->Detach();
    DetachSink();
}

void CQuilLogin::OnDocumentComplete(IDispatch*, VARIANT* url) {
    std::u16string_view completed;
    if (url && url->vt == VT_BSTR && url->bstrVal)
        completed = std::u16string_view(url->bstrVal, SysStringLen(url->bstrVal));
    // Both conditions matter: a blank page loaded for its own sake has no failed address and stays
    // blank.
    if (completed == kBlankUrl && !m_failedUrl.empty())
        WriteDocumentHtml(m_hWnd, CannotShowPageHtml(m_failedUrl));
    // Dropped after any completion, so one failure is reported once and a later blank page is not
    // mistaken for it.
    m_failedUrl.clear();
}

void CQuilLogin::OnNavigateError(IDispatch*, VARIANT* url, VARIANT*, VARIANT*, VARIANT_BOOL* cancel) {
    // Cancelling keeps the browser from showing its own error page over ours.
    if (cancel)
        *cancel = VARIANT_TRUE;
    // Stored before the blank page is requested, since its completion reads it. Without a usable
    // address the blank one is stored, which keeps the text non-empty and so still brings up the
    // message.
    m_failedUrl = url && url->vt == VT_BSTR && url->bstrVal
                      ? std::u16string(url->bstrVal, SysStringLen(url->bstrVal))
                      : std::u16string(kBlankUrl);
    CComBSTR blank(kBlankUrl);
    Navigate(blank);
}

HRESULT CQuilLogin::CreateLoginWnd(BSTR, HWND parentHWND, HWND* loginHWND) {
    // The flag drops to 0 on every call, also when the existing window is handed back below.
    m_isLogin = 0;
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        if (loginHWND)
            *loginHWND = m_hWnd;
        // S_FALSE still passes SUCCEEDED; it tells the caller that the window was already there.
        return S_FALSE;
    }
    if (FAILED(CreateHostWindow(parentHWND)))
        return E_FAIL;
    if (loginHWND)
        *loginHWND = m_hWnd;
    return S_OK;
}

HRESULT CQuilLogin::GetLoginInfo(LPWSTR* accountType, LPWSTR* userToken, LPWSTR* userId, LPWSTR* userName,
                                 LONG* isLogin) {
    // Type and token go together: if either pointer is null, nothing is written and the result is
    // still S_OK. The other three outputs are optional.
    if (!accountType || !userToken)
        return S_OK;
    *accountType = TaskCopy(m_accountType);
    *userToken = TaskCopy(m_userToken);
    if (userId)
        *userId = TaskCopy(m_userId);
    if (userName)
        *userName = TaskCopy(m_userName);
    if (isLogin)
        *isLogin = m_isLogin;
    return S_OK;
}

HRESULT CQuilLogin::GetSessionId(LPWSTR* sessinid) {
    if (sessinid)
        *sessinid = TaskCopy(m_sessionId);
    return S_OK;
}

void CQuilLogin::NavigateToService(LPCWSTR key) {
    std::u16string pattern, url;
    if (!QueryUrl(key, &pattern))
        return;
    if (!FillUrlTemplate(pattern, {u"Vireola", kQuilVersion}, &url)) {
        vireola::debug::Trace(vireola::debug::Area::app, "the login page address is no usable template");
        return;
    }
    CComBSTR address(url.c_str());
    // The page's answer (the login) is needed whether or not its window shows.
    if (SUCCEEDED(Navigate(address)))
        StartBrowserView(m_hWnd);
}

HRESULT CQuilLogin::autoLogin() {
    CComPtr<IAppSettings> settings = Settings();
    CComPtr<IResourceSettings> resources;
    CComPtr<IUserStateSettings> user;
    if (!settings || FAILED(settings->GetResourceSettings(&resources)) || !resources ||
        FAILED(settings->GetUserStateSettings(&user)) || !user)
        return S_OK;
    LPWSTR type = nullptr, token = nullptr, id = nullptr, name = nullptr;
    LONG automatic = 0;
    // Only the automatic flag is used. The four texts are freed whether or not the call succeeds,
    // which works because they start as null and CoTaskMemFree accepts null.
    HRESULT hr = user->get_LoginInfo(&type, &token, &id, &name, &automatic);
    for (LPWSTR text : {type, token, id, name})
        CoTaskMemFree(text);
    if (SUCCEEDED(hr) && automatic != 0)
        NavigateToService(u"user_login_url");
    return S_OK;
}

void CQuilLogin::LogOut() {
    m_sessionId.clear();
    m_userId.clear();
    m_userName.clear();
    m_userToken.clear();
    m_isLogin = 0;
    // Fired last, so a listener that asks for the login during the event finds it already empty.
    Fire(0);
}

HRESULT CQuilLogin::UserLogout() {
    // The members are cleared without waiting for the logout page's answer. The login stored in
    // Settings is not touched here.
    NavigateToService(u"user_logout_url");
    LogOut();
    return S_OK;
}

HRESULT CQuilLogin::UpdateToken(LPWSTR userToken) {
    // A new token replaces only the token, with no event and no save. Null or empty means the
    // login is gone and takes the logout path.
    if (userToken && *userToken) {
        m_userToken = userToken;
        return S_OK;
    }
    LogOut();
    return S_OK;
}

void CQuilLogin::Fire(LONG isLogin) {
    // A listener may release the last outside reference during its call; this one keeps the object
    // alive until the loop ends.
    CComPtr<IUnknown> keep(GetUnknown());
    FireEach<IQuilLoginEvents>([isLogin](IQuilLoginEvents* sink) { sink->OnLoginStatusChange(isLogin); });
}

// ---- Script ----

const std::vector<ScriptMember>& CQuilLogin::ScriptMembers() {
    // The ids must match the cases in InvokeScript, which receives them when the page uses a name.
    static const std::vector<ScriptMember> members = {
        {u"LoginVersion", kIdLoginVersion, true},
        {u"LoginLanguage", kIdLoginLanguage, true},
        {u"SetLoginStatus", kIdSetLoginStatus, false},
    };
    return members;
}

HRESULT CQuilLogin::InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result) {
    switch (id) {
        case kIdLoginVersion:
            result->vt = VT_BSTR;
            return BstrOut(kQuilVersion, &result->bstrVal);
        case kIdLoginLanguage:
            result->vt = VT_BSTR;
            return BstrOut(QueryLanguage(u"zh-cn"), &result->bstrVal);
        case kIdSetLoginStatus: {
            CComBSTR texts[5];
            LONG automatic = 0, error = 0;
            // Seven arguments: texts at 0 to 4, numbers at 5 and 6. The first failure skips the
            // rest and is returned; if text 2 fails to convert, the loop stops there and neither
            // number is read.
            HRESULT hr = args.Expect(7);
            for (UINT i = 0; i < 5 && SUCCEEDED(hr); ++i)
                hr = args.Text(i, texts[i]);
            if (SUCCEEDED(hr))
                hr = args.Long(5, &automatic);
            if (SUCCEEDED(hr))
                hr = args.Long(6, &error);
            return FAILED(hr)
                       ? hr
                       : SetLoginStatus(texts[0], texts[1], texts[2], texts[3], texts[4], automatic, error);
        }
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

HRESULT CQuilLogin::SetLoginStatus(BSTR sessionID, BSTR accountType, BSTR userToken, BSTR userId,
                                   BSTR userName, LONG autoLogin, LONG errorCode) {
    const std::u16string token = TextOf(userToken);
    // A page reporting a failure must not wipe the listener's login.
    if (token.empty() && errorCode != 0)
        return S_FALSE;
    CComPtr<IAppSettings> settings = Settings();
    CComPtr<IUserStateSettings> user;
    if (!settings || FAILED(settings->GetUserStateSettings(&user)) || !user)
        return S_FALSE;
    const std::u16string type = TextOf(accountType), id = TextOf(userId), name = TextOf(userName);
    // Saved before the members change, so a failed save leaves the login in memory as it was and
    // fires nothing.
    if (FAILED(user->put_LoginInfo(type.c_str(), token.c_str(), id.c_str(), name.c_str(), autoLogin)))
        return S_FALSE;
    m_sessionId = TextOf(sessionID);
    m_accountType = type;
    m_userId = id;
    m_userName = name;
    m_userToken = token;
    m_isLogin = token.empty() ? 0 : 1;
    Fire(m_isLogin);
    return S_OK;
}
