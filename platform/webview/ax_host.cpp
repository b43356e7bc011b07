// The ActiveX host window classes "AtlAxWinLic100" and "AtlAxWin100" and their host object.
#include <cstring>

#include "platform/atl/atlcom.h"
#include "platform/base/guid.h"
#include "platform/webview/atlhost.h"
#include "platform/webview/control.h"

namespace {

// Backs each host window with one reference-counted COM object that creates, holds and passes
// settings to a single web browser control. AtlAxWinInit must register the classes first;
// WM_NCCREATE then makes the object and stores its pointer as a window property, through which the
// window procedure and the two AtlAxGet functions find it again. External object and flags are
// kept in the host object, so they can be set before or after the control exists. WM_NCDESTROY
// cuts the link and drops the window's reference.
constexpr char16_t kHostProp[] = u"VireolaAxHost";

// The length test admits only the braced form of a class identifier: 32 hex digits, 4 hyphens and
// 2 braces make 38 characters. Program identifiers are compared exactly, including case; a null
// name matches nothing.
bool IsWebBrowserName(LPCOLESTR name) {
    if (!name)
        return false;
    std::u16string_view text(name);
    if (text == u"Shell.Explorer.2" || text == u"Shell.Explorer")
        return true;
    CLSID clsid{};
    return text.size() == 38 && SUCCEEDED(CLSIDFromString(name, &clsid)) && clsid == CLSID_WebBrowser;
}

class CAxHostWindow : public CComObjectRootEx<CComSingleThreadModel>,
                      public IAxWinHostWindow,
                      public IAxWinAmbientDispatch {
public:
    BEGIN_COM_MAP(CAxHostWindow)
    COM_INTERFACE_ENTRY(IAxWinHostWindow)
    COM_INTERFACE_ENTRY(IAxWinAmbientDispatch)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void Init(HWND hwnd) { m_hwnd = hwnd; }
    // Callers may still hold references from AtlAxGetHost after the window is gone, so everything
    // is let go here instead of in a destructor. Clearing m_hwnd makes a later CreateControlEx
    // answer E_INVALIDARG.
    void Detach() {
        Unadvise();
        m_control.Release();
        m_external.Release();
        m_hwnd = nullptr;
    }
    void Resized() {
        if (CComQIPtr<IWebControlSite> site = m_control.p)
            site->HostResized();
    }

    // ---- IAxWinHostWindow ----
    HRESULT CreateControl(LPCOLESTR data, HWND hWnd, IStream* stream) override {
        CComPtr<IUnknown> unk;
        return CreateControlEx(data, hWnd, stream, &unk, IID_NULL, nullptr);
    }
    HRESULT CreateControlEx(LPCOLESTR data, HWND hWnd, IStream*, IUnknown** ppUnk, REFIID riidAdvise,
                            IUnknown* punkAdvise) override {
        if (ppUnk)
            *ppUnk = nullptr;
        // A null hWnd means the host's own window; a different window is refused, as the object
        // serves just one.
        if (!m_hwnd || (hWnd && hWnd != m_hwnd))
            return E_INVALIDARG;
        if (!IsWebBrowserName(data))
            return REGDB_E_CLASSNOTREG;
        // Unadvise needs the old control, so it comes before the release. The old control is gone
        // even if creating the new one fails; QueryControl then answers E_FAIL.
        Unadvise();
        m_control.Release();
        CComPtr<IUnknown> control;
        HRESULT hr = CreateWebBrowserControl(m_hwnd, &control);
        if (FAILED(hr))
            return hr;
        // Replays what was set before this control existed, and carries settings over from a
        // replaced one.
        if (CComQIPtr<IWebControlSite> site = control.p) {
            site->SetExternal(m_external);
            site->SetDocHostFlags(m_flags);
        }
        // The sink given here is the host's to unadvise when the control goes.
        if (punkAdvise && riidAdvise != IID_NULL &&
            SUCCEEDED(AtlAdvise(control, punkAdvise, riidAdvise, &m_cookie)))
            m_adviseIid = riidAdvise;
        m_control = control;
        // Detach hands the local reference to the caller, while m_control keeps its own.
        if (ppUnk)
            *ppUnk = control.Detach();
        return S_OK;
    }
    HRESULT AttachControl(IUnknown*, HWND) override { return E_NOTIMPL; }
    HRESULT QueryControl(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!m_control)
            return E_FAIL;
        return m_control->QueryInterface(riid, ppv);
    }
    HRESULT SetExternalDispatch(IDispatch* disp) override {
        // Stored even without a control, so that the next CreateControlEx can pass it on.
        m_external = disp;
        if (CComQIPtr<IWebControlSite> site = m_control.p)
            site->SetExternal(disp);
        return S_OK;
    }
    HRESULT SetExternalUIHandler(IUnknown*) override { return E_NOTIMPL; }

    // ---- IAxWinAmbientDispatch ----
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (n)
            *n = 0;
        return n ? S_OK : E_POINTER;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** p) override {
        if (p)
            *p = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT put_AllowWindowlessActivation(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_AllowWindowlessActivation(VARIANT_BOOL* b) override {
        if (!b)
            return E_POINTER;
        *b = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_DocHostFlags(DWORD flags) override {
        m_flags = flags;
        if (CComQIPtr<IWebControlSite> site = m_control.p)
            site->SetDocHostFlags(flags);
        return S_OK;
    }
    HRESULT get_DocHostFlags(DWORD* flags) override {
        if (!flags)
            return E_POINTER;
        *flags = m_flags;
        return S_OK;
    }

    // Borrowed pointer without a new reference; AtlAxGetControl adds one for its caller.
    IUnknown* Control() const { return m_control; }

private:
    // A zero cookie means no connection, so repeated calls do nothing.
    void Unadvise() {
        if (m_control && m_cookie)
            AtlUnadvise(m_control, m_adviseIid, m_cookie);
        m_cookie = 0;
    }

    HWND m_hwnd = nullptr;
    IID m_adviseIid{};
    DWORD m_cookie = 0;
    CComPtr<IUnknown> m_control;
    CComPtr<IDispatch> m_external;
    DWORD m_flags = 0;
};

// Gives a borrowed pointer, or null for a window without the property, such as after WM_NCDESTROY.
CAxHostWindow* HostOf(HWND h) {
    return reinterpret_cast<CAxHostWindow*>(GetPropW(h, kHostProp));
}

LRESULT CALLBACK AxWindowProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: {
            CComObject<CAxHostWindow>* host = nullptr;
            if (FAILED(CComObject<CAxHostWindow>::CreateInstance(&host)))
                return FALSE;
            // CreateInstance returns an object with a count of zero; this reference belongs to the
            // window and is released in WM_NCDESTROY.
            host->AddRef();
            host->Init(h);
            SetPropW(h, kHostProp, reinterpret_cast<HANDLE>(host));
            break;
        }
        case WM_SIZE:
            if (CAxHostWindow* host = HostOf(h))
                host->Resized();
            break;
        case WM_NCDESTROY:
            if (CAxHostWindow* host = HostOf(h)) {
                // The property goes first, so messages arriving while the control is torn down
                // find no host.
                RemovePropW(h, kHostProp);
                host->Detach();
                host->Release();
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

BOOL AtlAxWinInit() {
    for (const char16_t* name : {u"AtlAxWinLic100", u"AtlAxWin100"}) {
        WNDCLASSEXW wc{};
        // A class that is already registered is skipped, which makes repeated calls harmless.
        if (GetClassInfoExW(nullptr, name, &wc))
            continue;
        wc.cbSize = sizeof wc;
        wc.style = CS_GLOBALCLASS;
        wc.lpfnWndProc = AxWindowProc;
        wc.lpszClassName = name;
        if (!RegisterClassExW(&wc))
            return FALSE;
    }
    return TRUE;
}

HRESULT AtlAxGetHost(HWND h, IUnknown** pp) {
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    CAxHostWindow* host = HostOf(h);
    if (!host)
        return E_FAIL;
    return host->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(pp));
}

HRESULT AtlAxGetControl(HWND h, IUnknown** pp) {
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    CAxHostWindow* host = HostOf(h);
    if (!host || !host->Control())
        return E_FAIL;
    *pp = host->Control();
    (*pp)->AddRef();
    return S_OK;
}
