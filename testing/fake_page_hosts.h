// Page hosts for tests of the windows that show the service's pages: the service, report, login and
// advertisement page hosts without a web engine. Each records what it is asked, makes a plain child
// window as its page, and (the service page host and the login host) raises its events when the test
// says so.
#pragma once

#include <string>
#include <vector>

#include "interfaces/browser.h"
#include "interfaces/login.h"
#include "interfaces/promo_pane.h"
#include "interfaces/report_pane.h"
#include "platform/atl/atlcom.h"
#include "platform/atl/atlsafe.h"

namespace vireola::testing {

class ATL_NO_VTABLE FakeBrowserHost
    : public CComObjectRootEx<CComSingleThreadModel>,
      public IConnectionPointContainerImpl<FakeBrowserHost>,
      public IConnectionPointImpl<FakeBrowserHost, &__uuidof(IQuilBrowserEvents)>,
      public IQuilBrower {
public:
    BEGIN_COM_MAP(FakeBrowserHost)
    COM_INTERFACE_ENTRY(IQuilBrower)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(FakeBrowserHost)
    CONNECTION_POINT_ENTRY(__uuidof(IQuilBrowserEvents))
    END_CONNECTION_POINT_MAP()

    // A new object with one reference, held by the caller.
    static CComPtr<CComObject<FakeBrowserHost>> Make();

    HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) override;
    HRESULT TranslateAccelerator(tagMSG* msg) override;
    HRESULT Navigate(BSTR url) override;
    HRESULT GoBack() override;
    HRESULT GoForward() override;
    HRESULT Refresh() override;
    HRESULT IsBlankPage(LONG* bBlank) override;
    HRESULT GetFavSongListInBrowser(SAFEARRAY** songInfos) override;

    void FireFavorite();
    void FireLogin();
    void FireDocumentComplete();
    void FireNavigateError();
    // The sinks advised now.
    int Sinks();

    std::vector<std::string>
        calls;  // "create <url>", "navigate <url>", "back", "forward", "refresh", "key <vk>"
    bool failCreate = false;
    LONG blank = 0;
    bool takeKeys = false;
    CComSafeArray<LPUNKNOWN> favorites;
    HWND page = nullptr;
};

class ATL_NO_VTABLE FakeReportHost : public CComObjectRootEx<CComSingleThreadModel>, public IReportPane {
public:
    BEGIN_COM_MAP(FakeReportHost)
    COM_INTERFACE_ENTRY(IReportPane)
    END_COM_MAP()

    static CComPtr<CComObject<FakeReportHost>> Make();

    HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) override;
    HRESULT TranslateAccelerator(tagMSG* msg) override;
    HRESULT SetCurSongInfo(ISongInfo* songInfo) override;
    HRESULT Navigate(BSTR url) override;
    HRESULT Quit() override;

    std::vector<std::string> calls;  // "create", "navigate <url>", "quit", "song <title>" / "song none"
    bool failCreate = false;
    CComPtr<ISongInfo> song;
    HWND page = nullptr;
};

// The process's login object as the login module and the favourite requests see it: a login made by
// LogIn (or ended by UserLogout) is told to the listeners, as the page's would be.
class ATL_NO_VTABLE FakeLoginHost : public CComObjectRootEx<CComSingleThreadModel>,
                                    public IConnectionPointContainerImpl<FakeLoginHost>,
                                    public IConnectionPointImpl<FakeLoginHost, &IID_IQuilLoginEvents>,
                                    public IQuilLoginBrowser {
public:
    BEGIN_COM_MAP(FakeLoginHost)
    COM_INTERFACE_ENTRY(IQuilLoginBrowser)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(FakeLoginHost)
    CONNECTION_POINT_ENTRY(IID_IQuilLoginEvents)
    END_CONNECTION_POINT_MAP()

    static CComPtr<CComObject<FakeLoginHost>> Make();

    HRESULT CreateLoginWnd(BSTR url, HWND parentHWND, HWND* loginHWND) override;
    HRESULT TranslateAccelerator(tagMSG* msg) override;
    HRESULT Navigate(BSTR url) override;
    HRESULT GetLoginInfo(LPWSTR* accountType, LPWSTR* userToken, LPWSTR* userId, LPWSTR* userName,
                         LONG* isLogin) override;
    HRESULT GetSessionId(LPWSTR* sessinid) override;
    HRESULT autoLogin() override;
    HRESULT UserLogout() override;
    HRESULT UpdateToken(LPWSTR userToken) override;
    HRESULT Quit() override;
    LONG isLogin() override { return logged; }

    // Sets the login and tells the listeners (isLogin 1).
    void LogIn(const std::u16string& id, const std::u16string& name,
               const std::u16string& userToken = u"tok1", const std::u16string& session = u"sess1");
    void Fire(LONG isLogin);
    int Sinks();

    // "create <url>", "navigate <url>", "key <vk>", "autoLogin", "logout", "token <token>", "quit"
    std::vector<std::string> calls;
    bool failCreate = false;
    bool takeKeys = false;
    LONG logged = 0;
    std::u16string userId, userName, token, session, accountType = u"test";
    HWND page = nullptr;
};

class ATL_NO_VTABLE FakePromoHost : public CComObjectRootEx<CComSingleThreadModel>, public IPromoPane {
public:
    BEGIN_COM_MAP(FakePromoHost)
    COM_INTERFACE_ENTRY(IPromoPane)
    END_COM_MAP()

    static CComPtr<CComObject<FakePromoHost>> Make();

    HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) override;
    HRESULT TranslateAccelerator(tagMSG* msg) override;
    HRESULT Navigate(BSTR url) override;
    HRESULT Quit() override;

    std::vector<std::string> calls;  // "create <url>", "key <vk>", "navigate <url>", "quit"
    bool takeKeys = false;
    HWND page = nullptr;
};

}  // namespace vireola::testing
