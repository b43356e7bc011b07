// The PromoPane type library as the main program sees it: the advertisement page host, whose script
// object lets the advertisement page play songs and ask for the advertisement window.
#pragma once

#include "platform/base/guid.h"
#include "platform/com/oleauto.h"

struct tagMSG;

struct IPromoPane : IUnknown {
    // Creates the page window under parentHWND and navigates it to url; E_FAIL (and no window) when
    // the page cannot be hosted. A failed navigation is not reported.
    virtual HRESULT CreateBrowserWnd(BSTR url, HWND parentHWND, HWND* browerHWND) = 0;
    virtual HRESULT TranslateAccelerator(tagMSG* msg) = 0;
    virtual HRESULT Navigate(BSTR url) = 0;
    virtual HRESULT Quit() = 0;
};

VIREOLA_DEFINE_UUID(IPromoPane, "4e86fcff-42dd-4171-8b92-71bd3865ac5d");

// The script object of the advertisement page (dispatch interface, reached by name).
VIREOLA_GUID_CONST(IID_IPlayer, "561f8e33-9f68-46ec-ac35-724288f00a5f");
VIREOLA_GUID_CONST(IID_IPromoPane, "4e86fcff-42dd-4171-8b92-71bd3865ac5d");

struct PromoPane;
VIREOLA_DEFINE_UUID(PromoPane, "c52b3a66-e206-418b-8a13-f546de09c19b");
VIREOLA_GUID_CONST(LIBID_PromoPaneLib, "6a7376e5-85e2-410e-ae47-5da19cfc9738");
VIREOLA_GUID_CONST(CLSID_PromoPane, "c52b3a66-e206-418b-8a13-f546de09c19b");
