// CQuilLogin (class QuilLogin of liblogin.so): the process's one login object. It hosts the service's
// login page, whose script object (IQuilLogin) reports a completed login; the object saves it through
// Settings, tells its listeners (IQuilLoginEvents) and answers every deliverable that asks for the
// listener's identity (IQuilLoginBrowser). It also runs the automatic login and the logout.
#pragma once

#include <string>
#include <vector>

#include "interfaces/login.h"
#include "pagehosts/page_host.h"

// Makes T once per process, at the first creation request, and hands that object to every request;
// the object lives until the library is unloaded (its references keep the library loaded).
template <class T>
class CComClassFactorySingletonHeld : public CComObjectRootEx<CComGlobalsThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(CComClassFactorySingletonHeld)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    void SetVoid(void*) {}
    void FinalRelease() { delete m_object; }

    HRESULT CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ObjectLock hold(this);
        if (!m_object) {
            HRESULT hr = vireola::atl::GuardedNew([&]() -> HRESULT {
                m_object = new Held;
                return S_OK;
            });
            if (SUCCEEDED(hr))
                hr = vireola::atl::GuardedNew([&] { return m_object->FinalConstruct(); });
            if (FAILED(hr)) {
                delete m_object;
                m_object = nullptr;
                return hr;
            }
        }
        return m_object->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? AtlModuleLock() : AtlModuleUnlock();
        return S_OK;
    }

private:
    class Held : public T {
    public:
        ~Held() {
            this->m_dwRef = -(0x7FFFFFFF / 2);
            this->FinalRelease();
        }
        ULONG AddRef() override {
            AtlModuleLock();
            return this->InternalAddRef();
        }
        ULONG Release() override {
            AtlModuleUnlock();
            return this->InternalRelease();
        }
        HRESULT QueryInterface(REFIID iid, void** ppv) override {
            return this->_InternalQueryInterface(iid, ppv);
        }
    };

    Held* m_object = nullptr;
};

// Its login state is read and changed on the user-interface thread; references may come from any
// thread (the online requests ask for the object where they are made).
class ATL_NO_VTABLE CQuilLogin : public CComObjectRootEx<CComMultiThreadModel>,
                                 public CComCoClass<CQuilLogin, &CLSID_QuilLogin>,
                                 public CPageHostWindow<CQuilLogin>,
                                 public IScriptDispatchImpl<CQuilLogin>,
                                 public IQuilLoginBrowser,
                                 public IConnectionPointContainerImpl<CQuilLogin>,
                                 public IConnectionPointImpl<CQuilLogin, &IID_IQuilLoginEvents> {
public:
    DECLARE_WND_SUPERCLASS(u"VireolaQuilLogin", u"AtlAxWinLic100")
    DECLARE_CLASSFACTORY_EX(CComClassFactorySingletonHeld<CQuilLogin>)

    BEGIN_COM_MAP(CQuilLogin)
    COM_INTERFACE_ENTRY(IQuilLoginBrowser)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(IID_IQuilLogin, IDispatch)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CQuilLogin)
    CONNECTION_POINT_ENTRY(IID_IQuilLoginEvents)
    END_CONNECTION_POINT_MAP()

    static constexpr bool kEventSink = true;

    HRESULT FinalConstruct();
    void FinalRelease();

    // IQuilLoginBrowser
    HRESULT CreateLoginWnd(BSTR url, HWND parentHWND, HWND* loginHWND) override;
    HRESULT TranslateAccelerator(tagMSG* msg) override { return FrameTranslateAccelerator(msg); }
    HRESULT Navigate(BSTR url) override { return FrameNavigate(url); }
    HRESULT GetLoginInfo(LPWSTR* accountType, LPWSTR* userToken, LPWSTR* userId, LPWSTR* userName,
                         LONG* isLogin) override;
    HRESULT GetSessionId(LPWSTR* sessinid) override;
    HRESULT autoLogin() override;
    HRESULT UserLogout() override;
    HRESULT UpdateToken(LPWSTR userToken) override;
    HRESULT Quit() override { return FrameQuit(); }
    LONG isLogin() override { return m_isLogin; }

    // The script object (IQuilLogin).
    static const std::vector<ScriptMember>& ScriptMembers();
    HRESULT InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result);
    // A failed login (an empty token with a non-zero error code) changes nothing: S_FALSE.
    HRESULT SetLoginStatus(BSTR sessionID, BSTR accountType, BSTR userToken, BSTR userId, BSTR userName,
                           LONG autoLogin, LONG errorCode);

    IDispatch* Script() { return m_script; }
    // A page that cannot be shown is replaced by the page that says so, with a link to try again.
    void OnDocumentComplete(IDispatch* browser, VARIANT* url);
    void OnNavigateError(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* status,
                         VARIANT_BOOL* cancel);

private:
    // Empties everything but the account type, clears the flag and tells the listeners.
    void LogOut();
    void Fire(LONG isLogin);
    // Navigates the page to the Settings address of key, its template filled with the product and the
    // version; nothing when Settings or the template fails.
    void NavigateToService(LPCWSTR key);

    CComPtr<CPageScript> m_script;
    std::u16string m_failedUrl;  // the address whose page could not be shown, while the blank page loads
    LONG m_isLogin = 0;
    std::u16string m_sessionId, m_accountType, m_userId, m_userName, m_userToken;
};
