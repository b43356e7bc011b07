// Page hosts for tests of the windows that show the service's pages: the service page host and the
// report page host without a web engine. Each records what it is asked, makes a plain child window as
// its page, and (the service page host) raises its events when the test says so.
#pragma once

#include <string>
#include <vector>

#include "interfaces/browser.h"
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

}  // namespace vireola::testing
