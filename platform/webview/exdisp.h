// The web browser control: the IWebBrowser2 subset and the DWebBrowserEvents2 events the page hosts
// use, and the in-place object that translates accelerator keys.
//
// Differs from Windows:
// - The control is the program's own (platform/webview): pages are shown by a web engine in a helper
//   process, embedded into the control's window (see engine.h). It is created through the ActiveX
//   host (atlhost.h), by CLSID_WebBrowser or its program identifier "Shell.Explorer.2".
// - IWebBrowser2 has only the members below, in this order; its IDispatch side answers E_NOTIMPL.
// - Keys go to the page inside the helper; TranslateAccelerator answers S_FALSE for every message.
// - DWebBrowserEvents2 raises only DocumentComplete (top-level document only, its first argument
//   the control) and NavigateError (top-level load failures, not loads cancelled by a newer one).
#pragma once

#include "platform/base/guid.h"
#include "platform/com/ocidl.h"
#include "platform/com/oleauto.h"

struct tagMSG;

struct IWebBrowser2 : IDispatch {
    // Flags, TargetFrameName, PostData and Headers are ignored. E_INVALIDARG for a null or empty URL.
    virtual HRESULT Navigate(BSTR URL, VARIANT* Flags, VARIANT* TargetFrameName, VARIANT* PostData,
                             VARIANT* Headers) = 0;
    virtual HRESULT GoBack() = 0;
    virtual HRESULT GoForward() = 0;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT Stop() = 0;
    // Closes the page: the engine's view goes; a later Navigate makes a new one.
    virtual HRESULT Quit() = 0;
    // The shown document (IHTMLDocument2), null before a document was loaded.
    virtual HRESULT get_Document(IDispatch** ppDisp) = 0;
    virtual HRESULT get_LocationURL(BSTR* LocationURL) = 0;
    virtual HRESULT put_Silent(VARIANT_BOOL bSilent) = 0;
    virtual HRESULT get_Silent(VARIANT_BOOL* pbSilent) = 0;
    virtual HRESULT put_RegisterAsDropTarget(VARIANT_BOOL bRegister) = 0;
    virtual HRESULT get_RegisterAsDropTarget(VARIANT_BOOL* pbRegister) = 0;
};

// Dispatch-only sink interface; its events arrive through IDispatch::Invoke.
struct DWebBrowserEvents2 : IDispatch {};

// DocumentComplete(IDispatch* pDisp, VARIANT* URL); arguments in reverse order in rgvarg.
#define DISPID_DOCUMENTCOMPLETE 259
// NavigateError(IDispatch* pDisp, VARIANT* URL, VARIANT* TargetFrameName, VARIANT* StatusCode,
// VARIANT_BOOL* Cancel); Cancel comes as VT_BYREF | VT_BOOL.
#define DISPID_NAVIGATEERROR 271

struct IOleInPlaceActiveObject : IUnknown {
    virtual HRESULT TranslateAccelerator(tagMSG* lpmsg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL fActivate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL fActivate) = 0;
    virtual HRESULT EnableModeless(BOOL fEnable) = 0;
};

VIREOLA_DEFINE_UUID(IWebBrowser2, "d30c1661-cdaf-11d0-8a3e-00c04fc9e26e");
VIREOLA_DEFINE_UUID(DWebBrowserEvents2, "34a715a0-6587-11d0-924a-0020afc7ac4d");
VIREOLA_DEFINE_UUID(IOleInPlaceActiveObject, "00000117-0000-0000-c000-000000000046");
VIREOLA_GUID_CONST(DIID_DWebBrowserEvents2, "34a715a0-6587-11d0-924a-0020afc7ac4d");
VIREOLA_GUID_CONST(CLSID_WebBrowser, "8856f961-340a-11d0-a96b-00c04fd705a2");
