// The web browser control: IWebBrowser2 over a web engine view, DWebBrowserEvents2 to its sinks, the
// document's write, and the page's calls on window.external served through the host's external
// object on the user-interface thread.
//
// The engine's view is made only when the page is needed: when the control's window shows (it and
// its ancestors visible), or when the host asks (IWebBrowserStart). A navigation asked for before is
// kept and loaded then, so a program that makes its page windows hidden at start runs no engine.
#include <cstdio>
#include <memory>

#include "platform/atl/atlcom.h"
#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/embed.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"
#include "platform/webview/control.h"
#include "platform/webview/engine.h"
#include "platform/webview/mshtml.h"
#include "platform/webview/value_dispatch.h"

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;
namespace web = vireola::web;

namespace {

constexpr char16_t kViewClass[] = u"VireolaWebView";
constexpr char16_t kEngineMissingText[] =
    u"This page cannot be shown: the web engine (WebKitGTK 4.1) is not installed.";

// Appends the code as eight hexadecimal digits, so E_ACCESSDENIED ends in "(0x80070005)". The
// buffer limits the whole text to 95 characters.
std::string HresultText(const char* what, HRESULT hr) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s (0x%08X)", what, static_cast<unsigned>(hr));
    return buf;
}

class CWebBrowser;

// The page's document as the host sees it, offering write and no automation by name. It can
// outlive the control because hosts hold their own references, so its link back is a plain pointer
// that the control clears.
class CHtmlDocument : public CComObjectRootEx<CComSingleThreadModel>, public IHTMLDocument2 {
public:
    BEGIN_COM_MAP(CHtmlDocument)
    COM_INTERFACE_ENTRY(IHTMLDocument2)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    void Init(CWebBrowser* owner) { m_owner = owner; }
    // After this, write fails with E_FAIL and no longer reaches a control that is gone.
    void Detach() { m_owner = nullptr; }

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
    HRESULT write(SAFEARRAY* psarray) override;

private:
    CWebBrowser* m_owner = nullptr;
};

// One object plays three parts: the COM control the host drives, the owner of a child window, and
// the receiver of the view's events. The window exists from Init on, while m_view may be null at
// nearly any time, so methods that use the view test it first. Settings and a pending address are
// stored here and applied when EnsureView makes a view.
class CWebBrowser : public CComObjectRootEx<CComSingleThreadModel>,
                    public IWebBrowser2,
                    public IOleInPlaceActiveObject,
                    public IWebControlSite,
                    public IWebBrowserServiceHosts,
                    public IWebBrowserStart,
                    public IConnectionPointContainerImpl<CWebBrowser>,
                    public IConnectionPointImpl<CWebBrowser, &DIID_DWebBrowserEvents2>,
                    public web::ViewEvents {
public:
    BEGIN_COM_MAP(CWebBrowser)
    COM_INTERFACE_ENTRY(IWebBrowser2)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
    COM_INTERFACE_ENTRY(IWebControlSite)
    COM_INTERFACE_ENTRY(IWebBrowserServiceHosts)
    COM_INTERFACE_ENTRY(IWebBrowserStart)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CWebBrowser)
    CONNECTION_POINT_ENTRY(DIID_DWebBrowserEvents2)
    END_CONNECTION_POINT_MAP()

    HRESULT Init(HWND host) {
        m_host = host;
        RegisterViewClass();
        RECT rc{};
        GetClientRect(host, &rc);
        // Messages sent during creation find no property on the window yet, so ViewProc passes
        // them to the default procedure.
        m_wnd = CreateWindowExW(0, kViewClass, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, rc.right,
                                rc.bottom, host, nullptr, nullptr, nullptr);
        if (!m_wnd)
            return E_FAIL;
        SetPropW(m_wnd, u"VireolaWebBrowser", reinterpret_cast<HANDLE>(this));
        std::string why;
        // Failing here leaves the window in place; the creator then drops its reference and
        // FinalRelease destroys it.
        if (!web::CurrentEngine().Available(&why)) {
            vireola::debug::Trace(vireola::debug::Area::app, "web page cannot be shown: %s", why.c_str());
            return E_FAIL;
        }
        // The watch lives no longer than the window, which this object outlives. A view lost after
        // it was made comes back with the next navigation, not with every move of the window.
        m_watch = vireola::ui::WatchWindow(m_wnd, [this] {
            // Before the first view, becoming visible is reason enough to make one. Once a view
            // has been made and lost, an address must be waiting in m_kept too.
            if (!m_view && (!m_viewMade || !m_kept.empty()) && IsWindowVisible(m_wnd))
                EnsureView();
        });
        // The watch reports later changes, so a window that is already visible needs its view made
        // here.
        if (IsWindowVisible(m_wnd))
            EnsureView();
        return S_OK;
    }

    // The order matters. The document is cut off first, as others may still hold it. The watch
    // goes before the view, because its callback could make a new one, and the view goes before
    // the window it was made in.
    void FinalRelease() {
        if (m_document)
            m_document->Detach();
        m_watch.reset();
        m_view.reset();
        if (m_wnd && IsWindow(m_wnd)) {
            // With the property gone, the messages of DestroyWindow go to the default procedure
            // and not to this half-dismantled object.
            RemovePropW(m_wnd, u"VireolaWebBrowser");
            DestroyWindow(m_wnd);
        }
        m_wnd = nullptr;
    }

    // ---- IDispatch (the control's own automation is not offered) ----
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

    // ---- IWebBrowser2 ----
    HRESULT Navigate(BSTR url, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
        if (!url || !*url)
            return E_INVALIDARG;
        std::string address = Utf16ToUtf8(std::u16string_view(url, SysStringLen(url)));
        // An existing view navigates even while hidden. Without one, a hidden window just stores
        // the address and reports success, so a failed load shows up later as an event.
        if (!m_view && !(m_wnd && IsWindowVisible(m_wnd))) {
            // Loaded when the page is needed; a newer navigation replaces it, as it would a load.
            m_kept = std::move(address);
            return S_OK;
        }
        HRESULT hr = EnsureView();
        if (FAILED(hr))
            return hr;
        // Remembered so that OnViewLost can name the page if the view is lost before it has an
        // address of its own.
        m_asked = address;
        return m_view->Navigate(address) ? S_OK : E_FAIL;
    }
    HRESULT GoBack() override { return m_view && m_view->GoBack() ? S_OK : E_FAIL; }
    HRESULT GoForward() override { return m_view && m_view->GoForward() ? S_OK : E_FAIL; }
    HRESULT Refresh() override {
        if (!m_view && !m_kept.empty())
            return S_OK;  // the kept load is the fresh one
        return m_view && m_view->Reload() ? S_OK : E_FAIL;
    }
    HRESULT Stop() override {
        // With no view, the load to stop is the one still waiting, so forgetting it is all that is
        // needed.
        if (!m_view) {
            m_kept.clear();
            return S_OK;
        }
        return m_view->Stop() ? S_OK : E_FAIL;
    }
    // Drops the engine's view but keeps the window and the control. m_viewMade is left alone, so a
    // view that existed is not remade just because the window moves or shows again.
    HRESULT Quit() override {
        m_view.reset();
        m_kept.clear();
        m_loaded = false;
        return S_OK;
    }

    // ---- IWebBrowserStart ----
    HRESULT StartView() override { return EnsureView(); }
    HRESULT get_Document(IDispatch** pp) override {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        // Before a page has loaded, the host gets S_OK with a null document, so it has to test the
        // pointer as well as the result.
        if (!m_loaded || !m_view)
            return S_OK;
        // Made on first use and then reused for later pages, since it holds no page content and
        // forwards write to the current view.
        if (!m_document) {
            CComObject<CHtmlDocument>* doc = nullptr;
            HRESULT hr = CComObject<CHtmlDocument>::CreateInstance(&doc);
            if (FAILED(hr))
                return hr;
            doc->Init(this);
            m_document = doc;
        }
        // QueryInterface adds the reference the caller must release; m_document keeps its own.
        return m_document->QueryInterface(__uuidof(IDispatch), reinterpret_cast<void**>(pp));
    }
    HRESULT get_LocationURL(BSTR* url) override {
        if (!url)
            return E_POINTER;
        // Without a view the answer is an empty string, even if an address is waiting in m_kept.
        std::u16string text = m_view ? Utf8ToUtf16(m_view->Url()) : std::u16string();
        *url = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *url ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_Silent(VARIANT_BOOL b) override {
        // Stored and read back; nothing else in the control depends on it.
        m_silent = b;
        return S_OK;
    }
    HRESULT get_Silent(VARIANT_BOOL* b) override {
        if (!b)
            return E_POINTER;
        *b = m_silent;
        return S_OK;
    }
    HRESULT put_RegisterAsDropTarget(VARIANT_BOOL b) override {
        m_dropTarget = b;
        return S_OK;
    }
    HRESULT get_RegisterAsDropTarget(VARIANT_BOOL* b) override {
        if (!b)
            return E_POINTER;
        *b = m_dropTarget;
        return S_OK;
    }

    // ---- IOleInPlaceActiveObject: the page takes its keys in the engine ----
    HRESULT TranslateAccelerator(tagMSG*) override { return S_FALSE; }
    HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

    // ---- IWebControlSite ----
    HRESULT SetExternal(IDispatch* external) override {
        // The smart pointer takes a reference to the new object and releases the previous one.
        // Passing null withdraws window.external, and Serve then answers with an error.
        m_external = external;
        return S_OK;
    }
    HRESULT SetDocHostFlags(DWORD flags) override {
        // Kept even when a view exists, because a view made later starts from these flags in
        // EnsureView.
        m_flags = flags;
        if (m_view)
            m_view->SetScrollbars(!(flags & DOCHOSTUIFLAG_SCROLL_NO));
        return S_OK;
    }
    HRESULT HostResized() override {
        // The child window fills the host's client area. Moving it sends the size messages on
        // which ViewMessage places the view again.
        RECT rc{};
        if (m_wnd && GetClientRect(m_host, &rc))
            MoveWindow(m_wnd, 0, 0, rc.right, rc.bottom, TRUE);
        return S_OK;
    }

    // ---- IWebBrowserServiceHosts ----
    HRESULT SetServiceHosts(LPCWSTR hosts) override {
        // Replaces the whole list, so null or an empty text leaves no hosts. Runs of spaces give
        // no empty entries: in "a  b" the second search starts on a space, finds an end equal to
        // its start and adds nothing, and the third yields "b".
        m_hosts.clear();
        std::string all = hosts ? Utf16ToUtf8(std::u16string_view(hosts)) : std::string();
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find(' ', at);
            if (end == std::string::npos)
                end = all.size();
            if (end > at)
                m_hosts.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        // A view that already runs is told at once; otherwise EnsureView hands the list over.
        if (m_view)
            m_view->SetServiceHosts(m_hosts);
        return S_OK;
    }

    // ---- What the view reports (user-interface thread) ----
    void OnLoadFinished(const std::string& url) override {
        m_loaded = true;
        m_loadedSinceView = true;
        // A sink may release the host's last reference while it handles the event; this one keeps
        // the object alive until Fire has returned.
        CComPtr<IWebBrowser2> keep(this);
        std::u16string wide = Utf8ToUtf16(url);
        CComBSTR bstr(wide.c_str());
        VARIANT urlVar;
        urlVar.vt = VT_BSTR;
        urlVar.bstrVal = bstr;
        // Automation arguments run last first, so the browser, the first parameter, is args[1] and
        // the address is args[0]. The VARIANTs borrow what they point to and must not be cleared:
        // the BSTR belongs to bstr.
        VARIANT args[2];
        args[1].vt = VT_DISPATCH;
        args[1].pdispVal = static_cast<IWebBrowser2*>(this);
        args[0].vt = VT_BYREF | VT_VARIANT;
        args[0].pvarVal = &urlVar;
        DISPPARAMS params{args, nullptr, 2, 0};
        Fire(DISPID_DOCUMENTCOMPLETE, &params);
    }

    void OnLoadFailed(const std::string& url, int code) override {
        CComPtr<IWebBrowser2> keep(this);
        std::u16string wide = Utf8ToUtf16(url);
        CComBSTR bstr(wide.c_str());
        CComBSTR frame(u"");
        VARIANT urlVar, frameVar, statusVar;
        urlVar.vt = VT_BSTR;
        urlVar.bstrVal = bstr;
        frameVar.vt = VT_BSTR;
        frameVar.bstrVal = frame;
        statusVar.vt = VT_I4;
        statusVar.lVal = code;
        // The event passes a cancel flag by reference, so it needs storage that lasts through
        // Fire. Its value is not read afterwards.
        VARIANT_BOOL cancel = VARIANT_FALSE;
        // Again last first: browser in 4, address in 3, frame name in 2, status code in 1 and
        // cancel flag in 0.
        VARIANT args[5];
        args[4].vt = VT_DISPATCH;
        args[4].pdispVal = static_cast<IWebBrowser2*>(this);
        args[3].vt = VT_BYREF | VT_VARIANT;
        args[3].pvarVal = &urlVar;
        args[2].vt = VT_BYREF | VT_VARIANT;
        args[2].pvarVal = &frameVar;
        args[1].vt = VT_BYREF | VT_VARIANT;
        args[1].pvarVal = &statusVar;
        args[0].vt = VT_BYREF | VT_BOOL;
        args[0].pboolVal = &cancel;
        DISPPARAMS params{args, nullptr, 5, 0};
        Fire(DISPID_NAVIGATEERROR, &params);
    }

    void OnScriptRequest(const web::ScriptRequest& request,
                         std::function<void(web::ScriptReply)> reply) override {
        // The answer is given before this returns, so the page's call waits for as long as the
        // host's object takes.
        reply(Serve(request));
    }

    // A click inside the engine's view does not activate the windows around it, so the steps are
    // carried out here: the host is told of the click, its top window is made active, and the
    // keyboard goes to the control's window.
    void OnButtonPress() override {
        if (!m_host)
            return;
        HWND top = GetAncestor(m_host, GA_ROOT);
        SendMessageW(m_host, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                     MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
        if (top && GetActiveWindow() != top)
            SetActiveWindow(top);
        // Focus comes after activation, since activating a window can move the focus itself. The
        // WM_SETFOCUS that follows is passed on to the view.
        if (GetFocus() != m_wnd)
            SetFocus(m_wnd);
    }

    void OnFocusRequest() override {
        if (m_wnd && GetFocus() != m_wnd)
            SetFocus(m_wnd);
    }

    // The direction is not used. Nothing happens if the focus has already moved elsewhere, so a
    // late report cannot take the keyboard from another window.
    void OnFocusLeave(bool forward) override {
        // The page gave the keyboard back: the dialog's own keyboard order takes over from its window.
        if (m_host && GetFocus() == m_wnd)
            SetFocus(GetAncestor(m_host, GA_ROOT));
    }

    void OnOpenOutside(const std::string& url) override {
        std::u16string wide = Utf8ToUtf16(url);
        // The shell opens http and https only, with an argument vector.
        ShellExecuteW(nullptr, u"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }

    // Runs inside a call from the view that is being lost. It notes what the failure event needs,
    // sets the control back to having no view, and raises the event last.
    void OnViewLost(const std::string& reason, web::ViewEvents::Loss loss) override {
        vireola::debug::Trace(vireola::debug::Area::app, "web page lost: %s", reason.c_str());
        if (loss == Loss::EngineMissing)
            ShowEngineMissing();
        // A page that loaded, or was loading in an engine that had started, fails; one whose engine
        // never started raises nothing, so a helper that dies at once does not restart in a loop.
        bool wasWorking = m_loadedSinceView || (loss == Loss::Ended && !m_asked.empty());
        // Read before the view is moved away. A view that had no address yet is reported under the
        // one last asked for.
        std::string url = m_view ? m_view->Url() : std::string();
        if (url.empty())
            url = m_asked;
        // Destroyed from the message loop, not from inside the view's own call.
        m_lostView = std::move(m_view);
        // The state is reset before the event is raised, so a sink that navigates from its handler
        // starts with no view and gets a new one.
        m_loaded = false;
        m_loadedSinceView = false;
        m_asked.clear();
        CComPtr<IWebBrowser2> keep(this);
        // WM_NULL comes back to ViewMessage through the message queue once the view's call has
        // unwound, and m_lostView is destroyed there.
        PostMessageW(m_wnd, WM_NULL, 0, 0);
        if (wasWorking)
            OnLoadFailed(url.empty() ? std::string("about:blank") : url, -1);
    }

    // ---- The view window ----
    LRESULT ViewMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
            case WM_NULL:
                // Posted by OnViewLost; with nothing waiting, the reset has no effect.
                m_lostView.reset();
                return 0;
            case WM_SIZE:
            case WM_MOVE:
            case WM_SHOWWINDOW:
            case WM_WINDOWPOSCHANGED:
                // The message still goes on to the default procedure, which derives WM_SIZE and
                // WM_MOVE from WM_WINDOWPOSCHANGED.
                if (m_view)
                    m_view->Place();
                break;
            case WM_SETFOCUS:
                if (m_view)
                    m_view->Focus(true, 0);
                return 0;
            case WM_KILLFOCUS:
                if (m_view)
                    m_view->Focus(false, 0);
                return 0;
            case WM_PAINT:
                // Painted here only when the engine is missing; otherwise the default procedure
                // validates the window.
                if (m_engineMissing) {
                    PaintEngineMissing();
                    return 0;
                }
                break;
            case WM_DESTROY:
                // The host may destroy its windows while references to the control remain. The
                // watch and the view go now, as both depend on the window, and FinalRelease later
                // finds it gone.
                m_watch.reset();
                m_view.reset();
                break;
            default:
                break;
        }
        return DefWindowProcW(m_wnd, msg, wParam, lParam);
    }

    // Joins the strings of the array and hands them to the view in one write, so markup split
    // between elements arrives whole. Elements that are not strings are skipped.
    HRESULT WriteHtml(SAFEARRAY* psa) {
        if (!psa)
            return E_INVALIDARG;
        if (!m_view)
            return E_FAIL;
        std::u16string html;
        // These starting bounds describe an empty range, so the loop does not run if the bounds
        // cannot be read.
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(psa, 1, &lo);
        SafeArrayGetUBound(psa, 1, &hi);
        for (LONG i = lo; i <= hi; ++i) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(SafeArrayGetElement(psa, &i, &v)) && v.vt == VT_BSTR && v.bstrVal)
                html.append(v.bstrVal, SysStringLen(v.bstrVal));
            // SafeArrayGetElement returns a copy, so each element has to be freed here, whether or
            // not it was used.
            VariantClear(&v);
        }
        return m_view->WriteHtml(Utf16ToUtf8(html)) ? S_OK : E_FAIL;
    }

private:
    static LRESULT CALLBACK ViewProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
        // The property is missing before Init sets it and after FinalRelease removes it; in
        // between it leads from the window to its object.
        auto* self = reinterpret_cast<CWebBrowser*>(GetPropW(h, u"VireolaWebBrowser"));
        if (!self)
            return DefWindowProcW(h, msg, wParam, lParam);
        return self->ViewMessage(msg, wParam, lParam);
    }

    static void RegisterViewClass() {
        WNDCLASSEXW wc{};
        // The class is shared by all controls in the process, so it is registered once and found
        // here by the later ones.
        if (GetClassInfoExW(nullptr, kViewClass, &wc))
            return;
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ViewProc;
        wc.lpszClassName = kViewClass;
        wc.hCursor = nullptr;
        RegisterClassExW(&wc);
    }

    // The one place where a view is made. It does nothing if there is one already, so callers can
    // use it freely before they touch m_view. On failure m_view stays null and a later call tries
    // again, unless the engine is known to be missing.
    HRESULT EnsureView() {
        if (m_view)
            return S_OK;
        if (m_engineMissing)
            return E_FAIL;
        std::string why;
        m_view = web::CurrentEngine().CreateView(m_wnd, this, &why);
        if (!m_view) {
            vireola::debug::Trace(vireola::debug::Area::app, "web page cannot be shown: %s", why.c_str());
            return E_FAIL;
        }
        m_viewMade = true;
        m_loadedSinceView = false;
        // A new view knows nothing of earlier settings. They are applied before the kept address
        // is loaded, so the first page already runs under the right host list.
        m_view->SetServiceHosts(m_hosts);
        m_view->SetScrollbars(!(m_flags & DOCHOSTUIFLAG_SCROLL_NO));
        m_view->Place();
        // If the window had the focus before the view existed, no further WM_SETFOCUS will come,
        // so the view is told here.
        if (GetFocus() == m_wnd)
            m_view->Focus(true, 0);
        if (!m_kept.empty()) {
            // Moved to m_asked before loading, so a view lost during the load can still name the
            // page. Clearing m_kept stops the next view from loading the address again.
            m_asked = std::move(m_kept);
            m_kept.clear();
            m_view->Navigate(m_asked);
        }
        return S_OK;
    }

    // Without its engine no page can ever show here: the control's own window says so, in place of
    // a page that would stay blank.
    void ShowEngineMissing() {
        // Stays set for the life of the control: EnsureView refuses from now on and WM_PAINT shows
        // the message.
        m_engineMissing = true;
        m_kept.clear();
        if (m_wnd)
            InvalidateRect(m_wnd, nullptr, TRUE);
    }

    // BeginPaint also validates the window; without it WM_PAINT would keep coming.
    void PaintEngineMissing() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(m_wnd, &ps);
        if (!dc)
            return;
        RECT rc{};
        GetClientRect(m_wnd, &rc);
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &rc, white);
        DeleteObject(white);
        // The stock font is not ours to delete, but the previous one must be selected again before
        // the device context is given back.
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(64, 64, 64));
        // Leaves a margin of 16 pixels on all sides: a 400 by 300 window gives the text the area
        // from 16, 16 to 384, 284.
        InflateRect(&rc, -16, -16);
        DrawTextW(dc, kEngineMissingText, -1, &rc, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
        SelectObject(dc, old);
        EndPaint(m_wnd, &ps);
    }

    // The sinks receive the same parameters in turn, and their results are ignored, so a failing
    // sink does not keep the event from the next.
    void Fire(DISPID id, DISPPARAMS* params) {
        FireEach<IDispatch>([&](IDispatch* sink) {
            sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, nullptr, nullptr,
                         nullptr);
        });
    }

    // Answers one use of window.external: checks the caller, resolves the name, then reads the
    // property or calls the method. The reply has ok set with a value, ok with method set when the
    // name turns out to be callable, or an error text.
    web::ScriptReply Serve(const web::ScriptRequest& request) {
        web::ScriptReply reply;
        if (!m_external) {
            reply.error = "window.external is not available";
            return reply;
        }
        // Both addresses must pass, so a foreign frame inside a service page is refused, and so is
        // a service frame inside a foreign page. This comes before the name lookup, so a refused
        // page learns nothing about which members exist.
        if (!web::IsServiceUrl(request.topUrl, m_hosts) || !web::IsServiceUrl(request.frameUrl, m_hosts)) {
            vireola::debug::Trace(vireola::debug::Area::app,
                                  "refused a script call from a page off the service's hosts");
            reply.error =
                HresultText("E_ACCESSDENIED: this page may not use window.external", E_ACCESSDENIED);
            return reply;
        }
        std::u16string name = Utf8ToUtf16(request.name);
        LPOLESTR names[1] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        // Names are looked up anew for each request, so a host object may add members while the
        // page runs.
        HRESULT hr = m_external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) {
            if (request.kind == web::ScriptRequest::Kind::Get) {
                reply.ok = true;  // an unknown property reads as undefined
                return reply;
            }
            reply.error = HresultText(("window.external has no member " + request.name).c_str(), hr);
            return reply;
        }
        VARIANT result;
        VariantInit(&result);
        if (request.kind == web::ScriptRequest::Kind::Get) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            hr = m_external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result,
                                    nullptr, nullptr);
            // A name that resolves but cannot be read as a property is taken for a method; the
            // page is told so and can call it in a later request.
            if (hr == DISP_E_MEMBERNOTFOUND) {
                reply.ok = true;
                reply.method = true;
                return reply;
            }
        } else {
            // Value-initialised, so the VARIANTs start out as zeros, which is VT_EMPTY.
            std::vector<VARIANT> args(request.args.size());
            size_t made = 0;
            hr = S_OK;
            // Automation takes arguments last first.
            for (size_t i = 0; i < request.args.size() && SUCCEEDED(hr); ++i, ++made)
                hr = vireola::web::ValueToVariant(request.args[i], &args[request.args.size() - 1 - i]);
            // The host's object is called only if all arguments were converted. With three
            // arguments, the first is in args[2] and the last in args[0].
            if (SUCCEEDED(hr)) {
                DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
                hr = m_external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                        nullptr, nullptr);
            }
            // Counts the argument whose conversion failed as well, because made is advanced before
            // the loop tests hr. Clearing it is harmless, as ValueToVariant initialises its output
            // first.
            for (size_t i = 0; i < made; ++i)
                VariantClear(&args[request.args.size() - 1 - i]);
        }
        if (FAILED(hr)) {
            VariantClear(&result);
            reply.error = HresultText(("window.external." + request.name + " failed").c_str(), hr);
            return reply;
        }
        reply.ok = true;
        // Copied into a Value before the VARIANT is cleared, so the reply holds no reference to
        // the host's object.
        reply.value = web::VariantToValue(result);
        VariantClear(&result);
        return reply;
    }

    // The host's window, which the control neither creates nor destroys; m_wnd is its own child
    // window inside it.
    HWND m_host = nullptr;
    HWND m_wnd = nullptr;
    std::unique_ptr<vireola::ui::WindowWatch> m_watch;
    std::unique_ptr<web::View> m_view;
    std::string m_kept;       // the navigation to load once the view is made
    std::string m_asked;      // the newest navigation the view was asked for
    bool m_viewMade = false;  // a view was made once
    bool m_engineMissing = false;
    // Holds a lost view between OnViewLost and the WM_NULL that destroys it.
    std::unique_ptr<web::View> m_lostView;
    CComPtr<IDispatch> m_external;
    // Keeps the document alive between calls to get_Document; the document's pointer back is not
    // counted, so the two form no cycle.
    CComPtr<CComObject<CHtmlDocument>> m_document;
    std::vector<std::string> m_hosts;
    DWORD m_flags = 0;
    VARIANT_BOOL m_silent = VARIANT_FALSE;
    VARIANT_BOOL m_dropTarget = VARIANT_TRUE;
    bool m_loaded = false;           // a document was loaded in the current view
    bool m_loadedSinceView = false;  // the current view has loaded a page
};

// Writes through the control to whatever view is current, and fails once the control is gone.
HRESULT CHtmlDocument::write(SAFEARRAY* psarray) {
    return m_owner ? m_owner->WriteHtml(psarray) : E_FAIL;
}

}  // namespace

// Creates the control inside host and hands over one reference. On failure control is null,
// provided the pointer itself was given.
HRESULT CreateWebBrowserControl(HWND host, IUnknown** control) {
    if (!control)
        return E_POINTER;
    *control = nullptr;
    CComObject<CWebBrowser>* object = nullptr;
    HRESULT hr = CComObject<CWebBrowser>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    // Takes the first reference before Init runs, so a failure there releases the object and its
    // window on return, and passing references taken during Init cannot destroy it early.
    CComPtr<IUnknown> keep(static_cast<IWebBrowser2*>(object));
    hr = object->Init(host);
    if (FAILED(hr))
        return hr;
    *control = keep.Detach();
    return S_OK;
}
