// The Browser type library as the main program sees it: the service page host, which shows the online
// service's music pages in a window of the program and hands those pages a script object
// (`window.external`) that plays, lists, downloads and favours songs.
//
// Host-facing interfaces derive from IUnknown; the script object is a dispatch interface that page
// script reaches by name only, so it has no vtable here beyond IDispatch.
#pragma once

#include "platform/base/guid.h"
#include "platform/com/oleauto.h"

struct tagMSG;

// The name is written without an s, as the type library has it.
struct IQuilBrower : IUnknown {
    // Creates the page window as a child of parentHWND and navigates it to url; E_FAIL (and no
    // window) when the page cannot be hosted, e.g. without the web engine.
    virtual HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) = 0;
    // S_FALSE: the page takes its keys itself; E_FAIL before the window exists.
    virtual HRESULT TranslateAccelerator(tagMSG* msg) = 0;
    virtual HRESULT Navigate(BSTR url) = 0;
    virtual HRESULT GoBack() = 0;
    virtual HRESULT GoForward() = 0;
    virtual HRESULT Refresh() = 0;
    // 1 while the host's own error page is shown, else 0; S_FALSE for a null pointer.
    virtual HRESULT IsBlankPage(LONG* bBlank) = 0;
    // A copy of the songs the page last chose for the favourites; S_FALSE while there are none,
    // E_POINTER for a null pointer.
    virtual HRESULT GetFavSongListInBrowser(SAFEARRAY** songInfos) = 0;
};

// Raised on the user-interface thread to every advised sink in turn; results are ignored.
struct IQuilBrowserEvents : IUnknown {
    virtual HRESULT OnDoFavorite() = 0;
    virtual HRESULT OnDoLogin() = 0;
    virtual HRESULT OnDocumentComplete() = 0;
    virtual HRESULT OnNavigateError() = 0;
};

VIREOLA_DEFINE_UUID(IQuilBrower, "ac5307a8-d304-4173-b7c2-a812c91bed6e");
VIREOLA_DEFINE_UUID(IQuilBrowserEvents, "1e205cc0-31c8-4634-8e39-7109cde20f8d");

// The script object of service pages (dispatch interface, reached by name).
VIREOLA_GUID_CONST(IID_IQuilPlayer, "7a27f3b1-98ec-46c6-a7c0-e2ba6c906213");
VIREOLA_GUID_CONST(IID_IQuilBrower, "ac5307a8-d304-4173-b7c2-a812c91bed6e");
VIREOLA_GUID_CONST(IID_IQuilBrowserEvents, "1e205cc0-31c8-4634-8e39-7109cde20f8d");

struct QuilBrowser;
VIREOLA_DEFINE_UUID(QuilBrowser, "ef8676c2-919b-4e3a-a0eb-002012c210d6");
VIREOLA_GUID_CONST(LIBID_QuilBrowserLib, "1a38d04f-1439-4a23-a81d-ba3d241b4f88");
VIREOLA_GUID_CONST(CLSID_QuilBrowser, "ef8676c2-919b-4e3a-a0eb-002012c210d6");
