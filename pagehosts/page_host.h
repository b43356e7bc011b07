// The frame the four page hosts share: the host window (a superclass of the ActiveX host window
// "AtlAxWinLic100") that makes the web browser control and hands it the page's script object, the
// browser event sink, the navigation operations, the script object's dispatch table and the texts
// several script objects give.
//
// Ownership: the control (inside the host window) holds the script object and the event sink. Both
// are small objects of their own that call into the host object only while it lives, so the host
// object's end is not held up by its own window: releasing it destroys the window first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/atl/atlcom.h"
#include "platform/atl/atlwin.h"
#include "platform/com/object.h"
#include "platform/webview/atlhost.h"
#include "platform/webview/exdisp.h"
#include "platform/webview/mshtml.h"

// The version every script object gives.
inline constexpr char16_t kQuilVersion[] = u"1.0.6.40";
inline constexpr char16_t kBlankUrl[] = u"about:blank";
// The default play list's key.
inline constexpr char16_t kDefaultListKey[] = u"3C37D126-2F68-4C6D-9135-CF65A837CAFC";

// ---- Texts of the script objects and the hosts ----

// The language of the user interface from Settings; fallback when Settings or any step fails.
std::u16string QueryLanguage(const char16_t* fallback);
// The operating system text: "<major>.<minor>_<x64|x86>_" of the running kernel, spaces as "_".
std::u16string QuilOSVersion();
// A localized text of Settings; false when it cannot be had.
bool QueryText(LPCWSTR key, std::u16string* text);
// The address of a Settings key as it comes back; false when Settings cannot be had.
bool QueryUrl(LPCWSTR key, std::u16string* url);
// Fills the "%s" placeholders of a URL template with values, in order ("%%" stands for '%'). False,
// with nothing filled, for any other conversion or more placeholders than values.
bool FillUrlTemplate(std::u16string_view pattern, const std::vector<std::u16string_view>& values,
                     std::u16string* url);
// value as the content of a JSON string (without the quotes).
std::u16string JsonEscape(std::u16string_view value);
// text as HTML character data.
std::u16string HtmlEscape(std::u16string_view text);
// A new BSTR of text into *out: E_POINTER for null, E_OUTOFMEMORY.
HRESULT BstrOut(std::u16string_view text, BSTR* out);

// ---- The browser control ----

// The service's hosts, from the addresses of the Settings URL table: what page script may be served
// from (https only) and where the pages' own navigations may go.
std::u16string ServiceHostsFromSettings();
// Steps of the host window's creation: the control by its program identifier inside the host window,
// the page's script object, silent mode on and drop target off, the document-host flags and the service
// hosts. The control's IUnknown comes back.
HRESULT CreateBrowserControl(HWND host, IDispatch* script, IUnknown** control);
// The control of a host window as IWebBrowser2; the failure when there is none.
HRESULT GetWebBrowser(HWND host, IWebBrowser2** browser);
// IWebBrowser2::Navigate with four empty VARIANTs.
HRESULT NavigateBrowser(HWND host, BSTR url);
// The control's page is made now, also while its window is hidden (it is otherwise made when the
// window first shows): for a page whose answer is needed before anybody sees it.
HRESULT StartBrowserView(HWND host);
// Replaces the shown document with html (IHTMLDocument2::write); false when there is no document or
// the write failed.
bool WriteDocumentHtml(HWND host, std::u16string_view html);
// The page a host shows where its page cannot be shown: what happened and a link that tries the
// address again (none for an address that is no http or https one).
std::u16string CannotShowPageHtml(std::u16string_view retryUrl);

// ---- Script objects ----

// One member of a script object's dispatch interface.
struct ScriptMember {
    const char16_t* name;
    DISPID id;
    bool property;  // a property get; otherwise a method
};

// Arguments of a script call, first to last, converted as the interface declares them: each answers
// DISP_E_BADPARAMCOUNT for a missing argument and DISP_E_TYPEMISMATCH for one that cannot be converted.
class ScriptArgs {
public:
    explicit ScriptArgs(DISPPARAMS* params) : m_params(params) {}
    // DISP_E_BADPARAMCOUNT unless exactly count arguments came (none named).
    HRESULT Expect(UINT count) const;
    HRESULT Text(UINT index, CComBSTR& out) const;
    HRESULT Long(UINT index, LONG* out) const;
    // An object (null for null or undefined); no reference is added.
    HRESULT Object(UINT index, IDispatch** out) const;

private:
    const VARIANT* At(UINT index) const;
    DISPPARAMS* m_params;
};

// The object page script reaches as window.external: answers IDispatch and the script interface's
// identifier, and passes every call to its owner while the owner lives (E_UNEXPECTED after).
class CPageScript final : public vireola::com::Object<IDispatch> {
public:
    CPageScript(IDispatch* owner, REFIID iid) : m_owner(owner), m_iid(iid) {}
    void Detach() { m_owner = nullptr; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetTypeInfoCount(UINT* n) override {
        return m_owner ? m_owner->GetTypeInfoCount(n) : E_UNEXPECTED;
    }
    HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** p) override {
        return m_owner ? m_owner->GetTypeInfo(i, lcid, p) : E_UNEXPECTED;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) override;

private:
    IDispatch* m_owner;
    IID m_iid;
};

// IDispatch of a script interface by T's table: T provides
//     static const std::vector<ScriptMember>& ScriptMembers();
//     HRESULT InvokeScript(DISPID id, const ScriptArgs& args, VARIANT* result);
// Names match as type libraries match them, without regard to case. A property read as a method
// call, or a method read as a property, answers DISP_E_MEMBERNOTFOUND.
HRESULT ScriptIdsOfNames(const std::vector<ScriptMember>& members, LPOLESTR* names, UINT count, DISPID* ids);
const ScriptMember* FindScriptMember(const std::vector<ScriptMember>& members, DISPID id, WORD flags);

// IDispatch without type information, as the script objects and sinks here are reached by name only.
class ATL_NO_VTABLE CDispatchWithoutTypeInfo : public IDispatch {
public:
    HRESULT GetTypeInfoCount(UINT* n) override {
        if (!n)
            return E_POINTER;
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** p) override {
        if (p)
            *p = nullptr;
        return E_NOTIMPL;
    }
};

template <class T>
class ATL_NO_VTABLE IScriptDispatchImpl : public CDispatchWithoutTypeInfo {
public:
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return ScriptIdsOfNames(T::ScriptMembers(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (!FindScriptMember(T::ScriptMembers(), id, flags))
            return DISP_E_MEMBERNOTFOUND;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT ignored;
        VariantInit(&ignored);
        if (result)
            VariantInit(result);
        // The host may be released by what the call sets off.
        CComPtr<IUnknown> keep(static_cast<T*>(this)->GetUnknown());
        HRESULT hr = static_cast<T*>(this)->InvokeScript(id, ScriptArgs(params ? params : &none),
                                                         result ? result : &ignored);
        VariantClear(&ignored);
        return hr;
    }
};

// ---- Browser events ----

// The dispatch side of a DWebBrowserEvents2 sink: no type information, events through Invoke.
class ATL_NO_VTABLE CWebBrowser2EventsBase : public CDispatchWithoutTypeInfo {
public:
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// The sink of a host T: DocumentComplete (259) and NavigateError (271) go to
//     void OnDocumentComplete(IDispatch* browser, VARIANT* url);
//     void OnNavigateError(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* status,
//                          VARIANT_BOOL* cancel);
// while the host lives; every other event is ignored.
template <class T>
class CBrowserEventSinkImpl : public CComObjectRootEx<CComSingleThreadModel>, public CWebBrowser2EventsBase {
public:
    BEGIN_COM_MAP(CBrowserEventSinkImpl)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(DIID_DWebBrowserEvents2, IDispatch)
    END_COM_MAP()

    void Init(T* owner) { m_owner = owner; }
    void Detach() { m_owner = nullptr; }

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        if (!m_owner || !p)
            return S_OK;
        CComPtr<IUnknown> keep(m_owner->GetUnknown());
        auto arg = [p](UINT i) -> VARIANT* {  // i counts from the first argument
            if (i >= p->cArgs)
                return nullptr;
            VARIANT* v = &p->rgvarg[p->cArgs - 1 - i];
            return v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
        };
        if (id == DISPID_DOCUMENTCOMPLETE && p->cArgs == 2) {
            VARIANT* browser = arg(0);
            m_owner->OnDocumentComplete(browser && browser->vt == VT_DISPATCH ? browser->pdispVal : nullptr,
                                        arg(1));
        } else if (id == DISPID_NAVIGATEERROR && p->cArgs == 5) {
            VARIANT* browser = arg(0);
            VARIANT* cancel = &p->rgvarg[0];
            m_owner->OnNavigateError(browser && browser->vt == VT_DISPATCH ? browser->pdispVal : nullptr,
                                     arg(1), arg(2), arg(3),
                                     cancel->vt == (VT_BYREF | VT_BOOL) ? cancel->pboolVal : nullptr);
        }
        return S_OK;
    }

private:
    T* m_owner = nullptr;
};

// ---- The host window ----

// The window and control state every host holds, and the window's messages. T provides:
//     static constexpr bool kEventSink;          // advise a browser event sink (Browser, ReportPane)
//     HRESULT OnCreateWindowObjects();           // step 6; a failure fails the creation (default S_OK)
//     void OnReleaseWindowObjects();             // at WM_DESTROY (default: nothing)
//     void OnMouseActivate();                    // WM_MOUSEACTIVATE before its default course
//     OnDocumentComplete, OnNavigateError         // the sink's events (see CBrowserEventSinkImpl)
//     IDispatch* Script();                       // the page's script object
// T declares its window class with DECLARE_WND_SUPERCLASS(name, u"AtlAxWinLic100").
template <class T>
class ATL_NO_VTABLE CPageHostWindow : public CWindowImpl<T> {
public:
    BEGIN_MSG_MAP(CPageHostWindow)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivateMessage)
    END_MSG_MAP()

    HRESULT OnCreateWindowObjects() { return S_OK; }
    void OnReleaseWindowObjects() {}
    void OnMouseActivate() {}
    void OnDocumentComplete(IDispatch*, VARIANT*) {}
    void OnNavigateError(IDispatch*, VARIANT*, VARIANT*, VARIANT*, VARIANT_BOOL*) {}

    // Creates the host window under parent (a window made before is destroyed first: the object has
    // one window); E_FAIL when no window exists afterwards.
    HRESULT CreateHostWindow(HWND parent) {
        DestroyHostWindow();
        if (!AtlAxWinInit())
            return E_FAIL;
        this->Create(parent, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        return this->m_hWnd && ::IsWindow(this->m_hWnd) ? S_OK : E_FAIL;
    }

    HRESULT FrameTranslateAccelerator(MSG* msg) {
        return m_inPlace ? m_inPlace->TranslateAccelerator(msg) : E_FAIL;
    }
    HRESULT FrameNavigate(BSTR url) { return NavigateBrowser(this->m_hWnd, url); }
    HRESULT FrameQuit() {
        CComPtr<IWebBrowser2> browser;
        HRESULT hr = GetWebBrowser(this->m_hWnd, &browser);
        return FAILED(hr) ? hr : browser->Quit();
    }
    // The window is destroyed before the object's end.
    void DestroyHostWindow() {
        if (this->m_hWnd && ::IsWindow(this->m_hWnd))
            this->DestroyWindow();
    }

protected:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
        T* self = static_cast<T*>(this);
        CComPtr<IUnknown> control;
        if (FAILED(CreateBrowserControl(this->m_hWnd, self->Script(), &control)) ||
            FAILED(self->OnCreateWindowObjects()))
            return -1;
        control->QueryInterface(__uuidof(IOleInPlaceActiveObject), reinterpret_cast<void**>(&m_inPlace));
        if constexpr (T::kEventSink)
            AdviseSink(control);
        return 0;
    }

    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
        if constexpr (T::kEventSink)
            UnadviseSink();
        m_inPlace.Release();
        static_cast<T*>(this)->OnReleaseWindowObjects();
        handled = FALSE;
        return 0;
    }

    LRESULT OnMouseActivateMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
        static_cast<T*>(this)->OnMouseActivate();
        handled = FALSE;
        return 0;
    }

    // E_FAIL when the sink is advised already.
    HRESULT AdviseSink(IUnknown* control) {
        if (m_cookie)
            return E_FAIL;
        if (!m_sink) {
            CComObject<CBrowserEventSinkImpl<T>>* sink = nullptr;
            HRESULT hr = CComObject<CBrowserEventSinkImpl<T>>::CreateInstance(&sink);
            if (FAILED(hr))
                return hr;
            sink->Init(static_cast<T*>(this));
            m_sink = sink;
        }
        HRESULT hr = AtlAdvise(control, static_cast<IDispatch*>(m_sink), DIID_DWebBrowserEvents2, &m_cookie);
        if (SUCCEEDED(hr))
            m_advised = control;
        return hr;
    }
    void UnadviseSink() {
        if (m_cookie && m_advised)
            AtlUnadvise(m_advised, DIID_DWebBrowserEvents2, m_cookie);
        m_cookie = 0;
        m_advised.Release();
    }
    void DetachSink() {
        if (m_sink)
            m_sink->Detach();
    }

    CComPtr<IOleInPlaceActiveObject> m_inPlace;
    CComPtr<CComObject<CBrowserEventSinkImpl<T>>> m_sink;
    CComPtr<IUnknown> m_advised;
    DWORD m_cookie = 0;
};
