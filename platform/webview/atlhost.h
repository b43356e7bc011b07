// The ActiveX host: the window class "AtlAxWinLic100" that holds one control, and the host's
// interfaces.
//
// Differs from Windows:
// - Only the web browser control (exdisp.h) can be hosted; CreateControlEx takes its program
//   identifier "Shell.Explorer.2" or its class identifier in braces, anything else answers
//   REGDB_E_CLASSNOTREG. The stream argument is ignored; advise-iid and sink are honoured.
// - The control lives in a child window that fills the host window; the host window gives it its
//   size and keeps its place in step with the host's own (moves of the host or of its ancestors).
// - DocHostFlags are kept and handed to the control; DOCHOSTUIFLAG_SCROLL_NO hides the page's scroll
//   bars, the others need no work here.
#pragma once

#include "platform/base/guid.h"
#include "platform/com/oleauto.h"
#include "platform/ui/winuser.h"

struct IAxWinHostWindow : IUnknown {
    virtual HRESULT CreateControl(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream) = 0;
    virtual HRESULT CreateControlEx(LPCOLESTR lpTricsData, HWND hWnd, IStream* pStream, IUnknown** ppUnk,
                                    REFIID riidAdvise, IUnknown* punkAdvise) = 0;
    virtual HRESULT AttachControl(IUnknown* pUnkControl, HWND hWnd) = 0;
    virtual HRESULT QueryControl(REFIID riid, void** ppvObject) = 0;
    // What page script reaches as window.external (held until replaced or the host goes; null clears).
    virtual HRESULT SetExternalDispatch(IDispatch* pDisp) = 0;
    virtual HRESULT SetExternalUIHandler(IUnknown* pDisp) = 0;
};

struct IAxWinAmbientDispatch : IDispatch {
    virtual HRESULT put_AllowWindowlessActivation(VARIANT_BOOL bCanWindowlessActivate) = 0;
    virtual HRESULT get_AllowWindowlessActivation(VARIANT_BOOL* pbCanWindowlessActivate) = 0;
    virtual HRESULT put_DocHostFlags(DWORD dwDocHostFlags) = 0;
    virtual HRESULT get_DocHostFlags(DWORD* pdwDocHostFlags) = 0;
};

VIREOLA_DEFINE_UUID(IAxWinHostWindow, "b6ea2050-048a-11d1-82b9-00c04fb9942e");
VIREOLA_DEFINE_UUID(IAxWinAmbientDispatch, "b6ea2051-048a-11d1-82b9-00c04fb9942e");

// Registers the window classes "AtlAxWinLic100" and "AtlAxWin100" (idempotent); TRUE on success.
BOOL AtlAxWinInit();
// The host object of a host window (a new reference), for windows of the classes above.
HRESULT AtlAxGetHost(HWND h, IUnknown** pp);
// The hosted control (a new reference); E_FAIL while there is none.
HRESULT AtlAxGetControl(HWND h, IUnknown** pp);
