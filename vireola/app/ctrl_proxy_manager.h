// The test-automation bridge: the manager a test plug-in is given, which finds skin elements of the
// program's windows by command identifier, and the proxies through which the plug-in reads them.
//
// Everything here belongs to the user-interface thread (the thread that made the object). Nothing
// holds an element's address: a proxy keeps the element's registry handle and looks it up on every
// call, and the manager asks the windows anew on every query, so windows that come and go (the
// settings and online music windows) are found while they exist and never touched after.
#pragma once

#include "UILibs/ui_base/core/bk_wnd.h"
#include "interfaces/ctrl_proxy.h"
#include "platform/atl/atlcom.h"
#include "platform/kernel/thread.h"

class CBkDialog;

// The windows the manager asks, in this order; the first with the identifier wins.
enum CtrlProxyWindow {
    CTRL_PROXY_MAIN_WINDOW = 0,
    CTRL_PROXY_SETTINGS_WINDOW = 1,
    CTRL_PROXY_ONLINE_WINDOW = 2,
    CTRL_PROXY_WINDOW_COUNT = 3,
};
// Gives the window while it exists, null otherwise.
using CtrlProxyWindowGetter = CBkDialog* (*)();
// Replaces the getter of one window and returns the one it replaced (null getter: the window is never
// asked). The main window's getter is set from the start; a window made later sets its own.
CtrlProxyWindowGetter SetCtrlProxyWindow(CtrlProxyWindow which, CtrlProxyWindowGetter getter);

// What the five proxies share: the interface map, ICtrl, ICtrlInternal and GetState.
template <class Interface>
class ATL_NO_VTABLE CtrlBaseProxyImpl : public CComObjectRootEx<CComSingleThreadModel>,
                                        public Interface,
                                        public ICtrlInternal {
public:
    BEGIN_COM_MAP(CtrlBaseProxyImpl)
    COM_INTERFACE_ENTRY(Interface)
    COM_INTERFACE_ENTRY2(ICtrl, Interface)
    COM_INTERFACE_ENTRY(ICtrlInternal)
    END_COM_MAP()

    HRESULT GetType(LPWSTR* type) override;
    HRESULT GetWindow(HWND* window) override;
    HRESULT SetElement(IBkWnd* element) override;
    HRESULT GetRect(LONG* top, LONG* left, LONG* bottom, LONG* right) override;
    HRESULT GetState(DWORD* state) override;

protected:
    // The text GetType gives.
    virtual LPCWSTR TypeText() const = 0;
    bool OnOwnThread() const;
    // The element while it exists.
    CBkWnd* Element() const;
    // The element's text into task memory; S_FALSE without element.
    HRESULT CopyText(LPWSTR* text);
    // read(element) into *out; E_POINTER for a null out, S_FALSE (*out empty) without element.
    template <class Out, class Read>
    HRESULT ReadElement(Out* out, Read read) {
        if (!OnOwnThread())
            return RPC_E_WRONG_THREAD;
        if (!out)
            return E_POINTER;
        *out = Out{};
        CBkWnd* element = Element();
        if (!element)
            return S_FALSE;
        *out = read(element);
        return S_OK;
    }
    // read(element as Kind) into *out; S_FALSE when the element is not a Kind (or is gone) or out is
    // null.
    template <class Kind, class Out, class Read>
    HRESULT ReadAs(Out* out, Read read) {
        if (!OnOwnThread())
            return RPC_E_WRONG_THREAD;
        Kind* element = dynamic_cast<Kind*>(Element());
        if (!element || !out)
            return S_FALSE;
        *out = read(element);
        return S_OK;
    }

private:
    DWORD m_element = 0;
    DWORD m_thread = GetCurrentThreadId();
};

// The proxy of an image button ("imgbtn").
class ATL_NO_VTABLE CButtonProxy : public CtrlBaseProxyImpl<IButton> {
public:
    HRESULT GetText(LPWSTR* text) override { return CopyText(text); }

protected:
    LPCWSTR TypeText() const override { return u"imgbtn"; }
};

// The proxy of a text ("text").
class ATL_NO_VTABLE CTextProxy : public CtrlBaseProxyImpl<IText> {
public:
    HRESULT GetText(LPWSTR* text) override { return CopyText(text); }

protected:
    LPCWSTR TypeText() const override { return u"text"; }
};

// The proxy of a slider ("slider").
class ATL_NO_VTABLE CSliderProxy : public CtrlBaseProxyImpl<ISlider> {
public:
    HRESULT GetValue(LONG* value) override;

protected:
    LPCWSTR TypeText() const override { return u"slider"; }
};

// The proxy of a list ("list_ex").
class ATL_NO_VTABLE CListProxy : public CtrlBaseProxyImpl<IList> {
public:
    HRESULT GetCount(LONG* count) override;

protected:
    LPCWSTR TypeText() const override { return u"list"; }
};

// The proxy of a check box ("check").
class ATL_NO_VTABLE CCheckBoxProxy : public CtrlBaseProxyImpl<ICheckBox> {
public:
    HRESULT IsChecked(BOOL* checked) override;
    // S_FALSE (null) when the element is no check box or is gone, S_FALSE for a null text.
    HRESULT GetText(LPWSTR* text) override;

protected:
    LPCWSTR TypeText() const override { return u"check"; }
};

class ATL_NO_VTABLE CCtrlProxyManager : public CComObjectRootEx<CComSingleThreadModel>,
                                        public ICtrlProxyManager {
public:
    BEGIN_COM_MAP(CCtrlProxyManager)
    COM_INTERFACE_ENTRY(ICtrlProxyManager)
    END_COM_MAP()

    HRESULT GetCtrl(int cmdId, ICtrl** ctrl) override;
    HRESULT IsCtrlExist(int cmdId, BOOL* exists) override;

private:
    DWORD m_thread = GetCurrentThreadId();
};

// A new manager with one reference held by the caller; null when it cannot be made.
HRESULT CreateCtrlProxyManager(ICtrlProxyManager** manager);
