// The control and its ActiveX host over the scripted engine: events, the document's write, and the
// rules for page script.
#include <gtest/gtest.h>

#include <string>

#include "platform/atl/atlcom.h"
#include "platform/base/utf.h"
#include "platform/ui/ui_test.h"
#include "platform/ui/winuser.h"
#include "platform/webview/atlhost.h"
#include "platform/webview/control.h"
#include "platform/webview/exdisp.h"
#include "platform/webview/fake_engine.h"
#include "platform/webview/mshtml.h"

namespace vireola::web {
namespace {

// window.external: Name (property), Count(array) (method: the array's "length" and item "1").
class Script : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch {
public:
    BEGIN_COM_MAP(Script)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    // GetTypeInfoCount reports zero, so callers have to work through GetIDsOfNames and Invoke.
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Looks up names[0] alone and is case sensitive. Any name but the two gives
    // DISP_E_UNKNOWNNAME, which the script test expects a page to see as undefined, not as an
    // error.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        std::u16string_view n(names[0]);
        *ids = n == u"Name" ? 1 : n == u"Count" ? 2 : DISPID_UNKNOWN;
        return *ids == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    // The id and the call flag must both match: asking for Count (id 2) with DISPATCH_PROPERTYGET
    // alone falls through to DISP_E_MEMBERNOTFOUND, as does calling Name as a method.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (id == 1 && (flags & DISPATCH_PROPERTYGET)) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(u"player");
            return S_OK;
        }
        if (id == 2 && (flags & DISPATCH_METHOD)) {
            // A script array arrives as an IDispatch object, so a plain number, as in the test's
            // Count(1), is refused here before anything is read through the pointer.
            if (p->cArgs != 1 || p->rgvarg[0].vt != VT_DISPATCH)
                return DISP_E_TYPEMISMATCH;
            IDispatch* array = p->rgvarg[0].pdispVal;
            // Reads one property of the array by name, in two steps as script does: name to
            // DISPID, then a property get. Elements are named by their index in decimal, so "1" is
            // the second one. When the lookup fails its error is returned and d is not used.
            auto read = [&](const char16_t* name, VARIANT* out) {
                LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
                DISPID d;
                HRESULT hr = array->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &d);
                DISPPARAMS none{nullptr, nullptr, 0, 0};
                return FAILED(hr) ? hr
                                  : array->Invoke(d, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                                  &none, out, nullptr, nullptr);
            };
            VARIANT length, second;
            VariantInit(&length);
            VariantInit(&second);
            HRESULT hr = read(u"length", &length);
            if (SUCCEEDED(hr))
                hr = read(u"1", &second);
            if (FAILED(hr))
                return hr;
            // For the array a, b, c the element named "1" is b and the length is 3, which gives
            // "b/3".
            std::u16string text =
                std::u16string(second.bstrVal) + u"/" + Utf8ToUtf16(std::to_string(length.lVal));
            // The text already holds its own copy of the string, so the element can be released
            // here.
            VariantClear(&second);
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(text.c_str());
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Records the browser's events for the tests to compare. Its COM map also answers to
// DIID_DWebBrowserEvents2, the interface id that Create names when it hands the sink over.
class Sink : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch {
public:
    BEGIN_COM_MAP(Sink)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(DIID_DWebBrowserEvents2, IDispatch)
    END_COM_MAP()
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Events come by fixed DISPID, so there are no names to look up.
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Arguments in rgvarg stand in reverse order. DocumentComplete(browser, URL) has the URL at 0
    // and the browser at 1; NavigateError(browser, URL, frame, status, cancel) has cancel at 0,
    // status at 1 and the URL at 3.
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == DISPID_DOCUMENTCOMPLETE) {
            completed.push_back(Utf16ToUtf8(std::u16string_view(p->rgvarg[0].pvarVal->bstrVal)));
            // Kept without a reference: it serves for comparing identity and must not be called
            // through later.
            browserArg = p->rgvarg[1].pdispVal;
        } else if (id == DISPID_NAVIGATEERROR) {
            failed.push_back(Utf16ToUtf8(std::u16string_view(p->rgvarg[3].pvarVal->bstrVal)));
            status = p->rgvarg[1].pvarVal->lVal;
            *p->rgvarg[0].pboolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
    std::vector<std::string> completed, failed;
    IDispatch* browserArg = nullptr;
    LONG status = 0;
};

// Handles what is queued and returns as soon as the queue is empty, without waiting for more. The
// tests look at the sink right after it, so the events they expect must be delivered by then.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Each test gets a visible top window with an ActiveX host in it, a script object and a sink, over
// a scripted engine. The control itself is left to Create, so that a test can first change the
// engine or hide the window.
class WebBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine must be in place before a control asks for a view; TearDown takes it away
        // again after the windows are gone.
        InstallEngine(&engine);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"WebBrowserTestTop";
        // The result is not checked, so a class still registered from an earlier test does not
        // fail this one.
        RegisterClassExW(&wc);
        top = CreateWindowExW(0, u"WebBrowserTestTop", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
        // Registers the AtlAxWinLic100 window class, so it has to come before the host window is
        // created.
        ASSERT_TRUE(AtlAxWinInit());
        host = CreateWindowExW(0, u"AtlAxWinLic100", u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top, nullptr,
                               nullptr, nullptr);
        ASSERT_TRUE(host);
        CComPtr<IUnknown> unk;
        ASSERT_EQ(AtlAxGetHost(host, &unk), S_OK);
        axHost = CComQIPtr<IAxWinHostWindow>(unk.p);
        // CreateInstance hands back an object with a reference count of zero. The CComPtr assigned
        // next takes the first reference and keeps it alive; the raw pointer is for reaching the
        // test's own members. The sink is held the same way.
        CComObject<Script>::CreateInstance(&script);
        scriptRef = script;
        CComObject<Sink>::CreateInstance(&sink);
        sinkRef = sink;
        axHost->SetExternalDispatch(script);
    }
    void TearDown() override {
        // Destroying the top window takes its child, the host, with it. What that leaves in the
        // queue is handled while the engine is still installed.
        DestroyWindow(top);
        Pump();
        InstallEngine(nullptr);
    }
    // Returns the result instead of asserting, since one test expects a failure. In that case
    // control stays null and so does browser.
    HRESULT Create() {
        CComPtr<IUnknown> control;
        HRESULT hr = axHost->CreateControlEx(u"Shell.Explorer.2", host, nullptr, &control,
                                             DIID_DWebBrowserEvents2, sink);
        browser = CComQIPtr<IWebBrowser2>(control.p);
        return hr;
    }
    // S_OK from Navigate means the request was taken, not that the page loaded: an address
    // scripted to fail passes here too and shows up in sink->failed. The assertion leaves this
    // helper alone, not the calling test.
    void Go(const char* url) {
        std::u16string wide = Utf8ToUtf16(url);
        CComBSTR b(wide.c_str());
        ASSERT_EQ(browser->Navigate(b, nullptr, nullptr, nullptr, nullptr), S_OK);
        Pump();
    }

    // Declared first and therefore destroyed last, after the interface pointers below have let go
    // of their objects.
    FakeEngine engine;
    HWND top = nullptr, host = nullptr;
    CComQIPtr<IAxWinHostWindow> axHost;
    CComObject<Script>* script = nullptr;
    CComPtr<IDispatch> scriptRef;
    CComObject<Sink>* sink = nullptr;
    CComPtr<IDispatch> sinkRef;
    CComQIPtr<IWebBrowser2> browser;
};

TEST_F(WebBrowserTest, LoadsRaiseDocumentCompleteWithTheControlAndFailuresNavigateError) {
    ASSERT_EQ(Create(), S_OK);
    Go("https://music.example.com/a");
    ASSERT_EQ(sink->completed, std::vector<std::string>{"https://music.example.com/a"});
    // Compares raw pointers, so the event must carry the very IDispatch that IWebBrowser2 derives
    // from, not another interface of the same control.
    EXPECT_EQ(sink->browserArg, static_cast<IDispatch*>(browser.p));
    // The number set here is expected back as the event's status code.
    engine.failing["https://down.example.com/"] = 503;
    Go("https://down.example.com/");
    EXPECT_EQ(sink->failed, std::vector<std::string>{"https://down.example.com/"});
    EXPECT_EQ(sink->status, 503);
    // Still the one entry from the first page: a failed load must not raise DocumentComplete as
    // well.
    EXPECT_EQ(sink->completed.size(), 1u);
}

TEST_F(WebBrowserTest, WriteReplacesTheShownDocumentOnceOneWasLoaded) {
    ASSERT_EQ(Create(), S_OK);
    CComPtr<IDispatch> doc;
    // Having no document is not an error: the call succeeds and leaves the pointer null. It can
    // therefore be passed by address again below, which CComPtr allows for an empty pointer.
    ASSERT_EQ(browser->get_Document(&doc), S_OK);
    EXPECT_FALSE(doc);  // nothing loaded yet
    Go("about:blank");
    ASSERT_EQ(browser->get_Document(&doc), S_OK);
    CComQIPtr<IHTMLDocument2> html(doc);
    ASSERT_TRUE(html);
    // write takes an array of VARIANTs, each holding a BSTR, not an array of BSTRs.
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT* v = nullptr;
    SafeArrayAccessData(sa, reinterpret_cast<void**>(&v));
    v->vt = VT_BSTR;
    // The array owns this string from here on: SafeArrayDestroy clears its VARIANTs and frees it,
    // so it must not be freed separately.
    v->bstrVal = SysAllocString(u"<p>x</p>");
    // Undoes the lock taken by SafeArrayAccessData; a locked array cannot be destroyed.
    SafeArrayUnaccessData(sa);
    EXPECT_EQ(html->write(sa), S_OK);
    SafeArrayDestroy(sa);
    EXPECT_EQ(engine.Last()->shown, "<p>x</p>");
}

TEST_F(WebBrowserTest, ScriptIsServedOnlyToHttpsPagesOfTheServiceHosts) {
    ASSERT_EQ(Create(), S_OK);
    CComQIPtr<IWebBrowserServiceHosts> hosts(browser);
    // Entries are separated by a space, and one may carry a port, which then has to match as well.
    hosts->SetServiceHosts(u"music.example.com 127.0.0.1:8443");
    FakeView* view = engine.Last();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->hosts, (std::vector<std::string>{"music.example.com", "127.0.0.1:8443"}));

    ScriptReply name = view->Get("Name", "https://music.example.com/p");
    ASSERT_TRUE(name.ok);
    EXPECT_EQ(name.value.text, "player");
    // Reading a method succeeds but is marked as a method, so that the page gets something to call
    // instead of a value.
    ScriptReply method = view->Get("Count", "https://music.example.com/p");
    EXPECT_TRUE(method.ok && method.method);
    ScriptReply unknown = view->Get("Nothing", "https://music.example.com/p");
    EXPECT_TRUE(unknown.ok && unknown.value.Is(Value::Type::Undefined));

    Value songs = Value::Array();
    songs.items = {Value::String("a"), Value::String("b"), Value::String("c")};
    ScriptReply count = view->Call("Count", {songs}, "https://127.0.0.1:8443/x");
    ASSERT_TRUE(count.ok) << count.error;
    EXPECT_EQ(count.value.text, "b/3");
    ScriptReply wrongType = view->Call("Count", {Value::Number(1)}, "https://127.0.0.1:8443/x");
    EXPECT_FALSE(wrongType.ok);

    // The refused pages include a listed host over http, a host not on the list, a local file, and
    // a listed address on another port (9999 instead of 8443).
    for (const char* page : {"http://music.example.com/p", "https://evil.example.com/", "file:///tmp/x.html",
                             "https://127.0.0.1:9999/", ""}) {
        ScriptReply denied = view->Get("Name", page);
        EXPECT_FALSE(denied.ok) << page;
        EXPECT_NE(denied.error.find("E_ACCESSDENIED"), std::string::npos) << page;
    }
}

TEST_F(WebBrowserTest, WithoutTheEngineTheControlIsNotMade) {
    engine.available = false;
    EXPECT_EQ(Create(), E_FAIL);
    CComPtr<IUnknown> none;
    // The failed creation must also leave no control behind in the host.
    EXPECT_EQ(AtlAxGetControl(host, &none), E_FAIL);
}

TEST_F(WebBrowserTest, ALostViewRaisesNavigateErrorOnlyWhenItHadLoadedAndTheNextNavigationMakesANewOne) {
    ASSERT_EQ(Create(), S_OK);
    engine.Last()->Lose();  // before any page: nothing, so a helper dying at start cannot loop
    Pump();
    EXPECT_TRUE(sink->failed.empty());
    Go("https://music.example.com/a");
    // Create made the first view; it was lost, so this navigation had to make the second.
    EXPECT_EQ(engine.viewsMade, 2);
    engine.Last()->Lose();
    Pump();
    EXPECT_EQ(sink->failed, std::vector<std::string>{"https://music.example.com/a"});
    Go("about:blank");
    EXPECT_EQ(engine.viewsMade, 3);
    EXPECT_EQ(sink->completed.back(), "about:blank");
}

// A first load under way fails when its engine ends (killed, or stopped answering) after it started,
// so its host shows what happened; an engine that never started raises nothing, so no restart loops.
TEST_F(WebBrowserTest, ALoadUnderWayFailsWhenItsStartedEngineEnds) {
    // Loads now stay under way until the test ends them, so the losses below hit a page that has
    // not completed.
    engine.autoComplete = false;
    ASSERT_EQ(Create(), S_OK);
    Go("https://music.example.com/a");
    engine.Last()->Lose(ViewEvents::Loss::NotStarted);
    Pump();
    EXPECT_TRUE(sink->failed.empty());
    Go("https://music.example.com/b");
    engine.Last()->Lose(ViewEvents::Loss::Ended);
    Pump();
    EXPECT_EQ(sink->failed, std::vector<std::string>{"https://music.example.com/b"});
}

// S_FALSE tells the host that the key was not taken as an accelerator, so its message loop passes
// the message on as usual.
TEST_F(WebBrowserTest, KeysStayWithThePage) {
    ASSERT_EQ(Create(), S_OK);
    CComQIPtr<IOleInPlaceActiveObject> inPlace(browser);
    ASSERT_TRUE(inPlace);
    MSG m{};
    m.message = WM_KEYDOWN;
    m.wParam = 'C';
    EXPECT_EQ(inPlace->TranslateAccelerator(&m), S_FALSE);
}

// A page window made hidden costs no engine: what it was asked is kept, and the view is made and
// loads it, with its events in order, when the window first shows, or at once when its host asks.
TEST_F(WebBrowserTest, AHiddenPageRunsNoEngineUntilItShowsOrItsHostNeedsItsAnswer) {
    // The host window keeps its own WS_VISIBLE style, but a child of a hidden window does not
    // show, and that is what must hold the engine back.
    ShowWindow(top, SW_HIDE);
    ASSERT_EQ(Create(), S_OK);
    CComQIPtr<IWebBrowserServiceHosts>(browser)->SetServiceHosts(u"music.example.com");
    Go("https://music.example.com/first");
    Go("https://music.example.com/second");
    EXPECT_EQ(browser->Refresh(), S_OK);
    EXPECT_EQ(engine.viewsMade, 0);
    EXPECT_TRUE(sink->completed.empty());

    ShowWindow(top, SW_SHOWNA);
    Pump();
    ASSERT_EQ(engine.viewsMade, 1);
    // Of the two addresses asked for while hidden just the later one is loaded, and the Refresh
    // adds no second load.
    EXPECT_EQ(engine.Last()->navigations, std::vector<std::string>{"https://music.example.com/second"});
    EXPECT_EQ(engine.Last()->hosts, std::vector<std::string>{"music.example.com"});
    EXPECT_EQ(sink->completed, std::vector<std::string>{"https://music.example.com/second"});
    ShowWindow(top, SW_HIDE);
    Go("https://music.example.com/third");  // a view made loads at once, shown or not
    EXPECT_EQ(sink->completed.back(), "https://music.example.com/third");

    // A second page, hidden, whose answer is needed now; a failure still raises its event.
    HWND host2 = CreateWindowExW(0, u"AtlAxWinLic100", u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top,
                                 nullptr, nullptr, nullptr);
    CComPtr<IUnknown> unk;
    ASSERT_EQ(AtlAxGetHost(host2, &unk), S_OK);
    CComPtr<IUnknown> control;
    ASSERT_EQ(CComQIPtr<IAxWinHostWindow>(unk.p)->CreateControlEx(u"Shell.Explorer.2", host2, nullptr,
                                                                  &control, DIID_DWebBrowserEvents2, sink),
              S_OK);
    engine.failing["https://music.example.com/login"] = 404;
    CComQIPtr<IWebBrowser2> second(control);
    ASSERT_EQ(
        second->Navigate(CComBSTR(u"https://music.example.com/login"), nullptr, nullptr, nullptr, nullptr),
        S_OK);
    // The top window is hidden again, so the count is still the first page's view until StartView
    // is called.
    EXPECT_EQ(engine.viewsMade, 1);
    ASSERT_EQ(CComQIPtr<IWebBrowserStart>(control)->StartView(), S_OK);
    Pump();
    EXPECT_EQ(engine.viewsMade, 2);
    // Both controls report to the same sink; the first page never failed, so this entry comes from
    // the second.
    EXPECT_EQ(sink->failed, std::vector<std::string>{"https://music.example.com/login"});
}

// Without the engine's libraries the helper ends at its start: the page window says so instead of
// staying blank, and asks no helper again.
TEST_F(WebBrowserTest, APageWhoseEngineIsMissingSaysSo) {
    ASSERT_EQ(Create(), S_OK);
    Go("https://music.example.com/a");
    engine.Last()->Lose(ViewEvents::Loss::EngineMissing);
    Pump();
    HWND view = GetWindow(host, GW_CHILD);
    ASSERT_TRUE(view);
    // Paints at once what is still due, so the pixels read next show the message.
    UpdateWindow(view);
    int width = 0, height = 0;
    std::vector<uint32_t> pixels = ui::test::ClientPixels(view, &width, &height);
    ASSERT_EQ(pixels.size(), 300u * 200u);
    size_t white = 0, text = 0;
    for (uint32_t p : pixels) {
        // The mask drops the top byte, leaving the colour. Text is counted by a low byte under
        // 0x80, which tells dark pixels from the white ground: over 30000 of the 60000 must be
        // white and more than 20 dark.
        white += (p & 0xFFFFFF) == 0xFFFFFF;
        text += (p & 0xFF) < 0x80;
    }
    EXPECT_GT(white, pixels.size() / 2);
    EXPECT_GT(text, 20u);
    // Unlike after the other losses, the next navigation is refused outright and the count of
    // views stays at one.
    EXPECT_EQ(browser->Navigate(CComBSTR(u"https://music.example.com/b"), nullptr, nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(engine.viewsMade, 1);
}

}  // namespace
}  // namespace vireola::web
