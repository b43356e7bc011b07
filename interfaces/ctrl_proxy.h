// The test-automation bridge as a test plug-in sees it: a manager that finds skin elements of the
// program's windows by command identifier, and a proxy per element that reads its place, text and
// state.
//
// Every object of the bridge belongs to the user-interface thread: called from another thread, a
// method answers RPC_E_WRONG_THREAD and does nothing. Proxies look their element up on each call, so a
// proxy whose element (or window) is gone answers S_FALSE. Texts coming out are allocated with
// CoTaskMemAlloc and freed by the caller. A null out-pointer answers E_POINTER unless said otherwise.
//
// The plug-in is a shared object in the program's folder that exports, with C linkage:
//   BOOLEAN InitTest(ICtrlProxyManager* manager)  -- TRUE keeps the plug-in loaded; the manager is
//                                                     the plug-in's to AddRef if it keeps it
//   void UnInitTest()                             -- called at shutdown when InitTest answered TRUE
#pragma once

#include "platform/base/wintypes.h"
#include "platform/com/unknwn.h"

class IBkWnd;

// Any element the bridge serves.
struct ICtrl : IUnknown {
    // "imgbtn", "text", "slider", "list" or "check"; *type is null when memory is short.
    virtual HRESULT GetType(LPWSTR* type) = 0;
    // The window that hosts the element; S_FALSE (null) without element.
    virtual HRESULT GetWindow(HWND* window) = 0;
    // The same as ICtrlInternal::SetElement.
    virtual HRESULT SetElement(IBkWnd* element) = 0;
    // The element's rectangle in screen coordinates; S_FALSE without element or host window.
    virtual HRESULT GetRect(LONG* top, LONG* left, LONG* bottom, LONG* right) = 0;
};
VIREOLA_DEFINE_UUID(ICtrl, "53b019dc-9c7f-43f9-9aeb-0052f60452fd");

// The element the proxy stands for; E_INVALIDARG for an element that is not a skin element.
struct ICtrlInternal : IUnknown {
    virtual HRESULT SetElement(IBkWnd* element) = 0;
};
VIREOLA_DEFINE_UUID(ICtrlInternal, "0ff4c3ee-264b-4de4-8ec5-939a7af69192");

// In each kind, GetState gives the element's state flags (hover 0x01, pressed 0x02, checked 0x04,
// hidden 0x08, disabled 0x10); S_FALSE without element.
struct IButton : ICtrl {
    // The element's text ("" for none); S_FALSE without element.
    virtual HRESULT GetText(LPWSTR* text) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;
};
VIREOLA_DEFINE_UUID(IButton, "693d14a8-be9b-4849-bc72-a839cbc2f6b1");

struct IText : ICtrl {
    virtual HRESULT GetText(LPWSTR* text) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;
};
VIREOLA_DEFINE_UUID(IText, "7da6626a-183d-4d88-867d-dc4ead4e799c");

struct ISlider : ICtrl {
    // S_FALSE when the element is no slider (or is gone) or value is null.
    virtual HRESULT GetValue(LONG* value) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;
};
VIREOLA_DEFINE_UUID(ISlider, "6a05c40a-5fba-4a47-bd99-5399f89b25da");

struct IList : ICtrl {
    // The number of rows; S_FALSE when the element is no list (or is gone) or count is null.
    virtual HRESULT GetCount(LONG* count) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;
};
VIREOLA_DEFINE_UUID(IList, "4ee2e759-2d6e-41ca-baf2-3af4d947c8e0");

struct ICheckBox : ICtrl {
    // Both: S_FALSE when the element is no check box (or is gone) or the out-pointer is null.
    virtual HRESULT IsChecked(BOOL* checked) = 0;
    virtual HRESULT GetText(LPWSTR* text) = 0;
    virtual HRESULT GetState(DWORD* state) = 0;
};
VIREOLA_DEFINE_UUID(ICheckBox, "873166e4-a456-490a-882b-540b87a97fdf");

// Finds elements of the main window, then the settings window, then the online music window (each
// while it exists); the first with the identifier wins.
struct ICtrlProxyManager : IUnknown {
    // S_OK with a new proxy (ICtrl of the kind's interface) when an element with the identifier
    // exists and is an image button, text, slider, list or check box; S_FALSE and null otherwise.
    virtual HRESULT GetCtrl(int cmdId, ICtrl** ctrl) = 0;
    // S_OK and TRUE when an element with the identifier exists (of any kind); S_FALSE and FALSE when
    // not.
    virtual HRESULT IsCtrlExist(int cmdId, BOOL* exists) = 0;
};
VIREOLA_DEFINE_UUID(ICtrlProxyManager, "8dbaaaf8-eb23-46b4-b3cc-7e9ceb651401");

VIREOLA_GUID_CONST(IID_ICtrl, "53b019dc-9c7f-43f9-9aeb-0052f60452fd");
VIREOLA_GUID_CONST(IID_ICtrlInternal, "0ff4c3ee-264b-4de4-8ec5-939a7af69192");
VIREOLA_GUID_CONST(IID_IButton, "693d14a8-be9b-4849-bc72-a839cbc2f6b1");
VIREOLA_GUID_CONST(IID_IText, "7da6626a-183d-4d88-867d-dc4ead4e799c");
VIREOLA_GUID_CONST(IID_ISlider, "6a05c40a-5fba-4a47-bd99-5399f89b25da");
VIREOLA_GUID_CONST(IID_IList, "4ee2e759-2d6e-41ca-baf2-3af4d947c8e0");
VIREOLA_GUID_CONST(IID_ICheckBox, "873166e4-a456-490a-882b-540b87a97fdf");
VIREOLA_GUID_CONST(IID_ICtrlProxyManager, "8dbaaaf8-eb23-46b4-b3cc-7e9ceb651401");

// The plug-in's exports.
typedef BOOLEAN (*InitTestProc)(ICtrlProxyManager* manager);
typedef void (*UnInitTestProc)();
