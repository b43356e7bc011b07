// The web browser control's side facing its ActiveX host (not a Windows interface): the host window
// hands it the page's external object and the document-host flags, and makes it.
#pragma once

#include "platform/atl/atlbase.h"
#include "platform/webview/exdisp.h"

#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#endif

struct IWebControlSite : IUnknown {
    virtual HRESULT SetExternal(IDispatch* external) = 0;
    virtual HRESULT SetDocHostFlags(DWORD flags) = 0;
    // The host window's client area changed: the control's window follows.
    virtual HRESULT HostResized() = 0;
};
VIREOLA_DEFINE_UUID(IWebControlSite, "6c0f3d0e-5b3a-4f51-9d55-3c1a1c2e7a41");

// Not in Windows: the hosts whose https pages may use window.external and keep the view. Pages of
// other hosts are shown when the host navigates to them, but their script calls answer
// E_ACCESSDENIED and their own navigations elsewhere go to the desktop's browser.
struct IWebBrowserServiceHosts : IUnknown {
    // Hosts separated by spaces, "host" or "host:port"; an empty text allows none (the start state).
    virtual HRESULT SetServiceHosts(LPCWSTR hosts) = 0;
};
VIREOLA_DEFINE_UUID(IWebBrowserServiceHosts, "2d8c4a37-8f0e-4b7d-a4f5-0b1f6e9c3d52");

// Not in Windows: the control makes its engine's view (and the engine starts its work) only when its
// window first shows; navigations asked for before are kept and loaded then, their events coming
// later in their order. A host that needs what a page returns while its window is hidden (a login in
// the background) starts the view at once.
struct IWebBrowserStart : IUnknown {
    // Makes the view now and loads the kept navigation; E_FAIL when the engine cannot serve.
    virtual HRESULT StartView() = 0;
};
VIREOLA_DEFINE_UUID(IWebBrowserStart, "9a4e7c15-3b62-4d08-8e1f-5c2d7a90b6e4");

// A new control whose window is a child filling host; the web engine's view is made with it.
// E_FAIL when the engine is not installed (the reason goes to the "app" diagnostics area).
HRESULT CreateWebBrowserControl(HWND host, IUnknown** control);
