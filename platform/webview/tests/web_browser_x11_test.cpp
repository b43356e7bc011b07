// The control with the real engine on an X server of the test's own: the helper starts, the page of
// a loopback https service shows inside our window, and page script reads and calls window.external
// synchronously.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/atl/atlcom.h"
#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/winuser.h"
#include "platform/webview/atlhost.h"
#include "platform/webview/control.h"
#include "platform/webview/engine.h"
#include "platform/webview/exdisp.h"
#include "platform/webview/mshtml.h"
#include "testing/fake_service.h"
#include "testing/message_pump.h"
#include "testing/x_server.h"

extern char** environ;

namespace {

using vireola::testing::FakeScheme;
using vireola::testing::FakeService;
using vireola::testing::PumpUntil;

// window.external of the test page: QuilVersion (property) and Record(text) (method).
class TestExternal : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch {
public:
    BEGIN_COM_MAP(TestExternal)
    COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        std::u16string_view n(names[0]);
        *ids = n == u"QuilVersion" ? 1 : n == u"Record" ? 2 : DISPID_UNKNOWN;
        return *ids == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        if (id == 1 && (flags & DISPATCH_PROPERTYGET)) {
            result->vt = VT_BSTR;
            result->bstrVal = SysAllocString(u"1.0.6.40");
            return S_OK;
        }
        if (id == 2 && (flags & DISPATCH_METHOD)) {
            if (p->cArgs != 1 || p->rgvarg[0].vt != VT_BSTR)
                return DISP_E_TYPEMISMATCH;
            recorded.push_back(vireola::Utf16ToUtf8(std::u16string_view(p->rgvarg[0].bstrVal)));
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    std::vector<std::string> recorded;
};

class EventSink : public CComObjectRootEx<CComSingleThreadModel>, public IDispatch {
public:
    BEGIN_COM_MAP(EventSink)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_IID(DIID_DWebBrowserEvents2, IDispatch)
    END_COM_MAP()
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == DISPID_DOCUMENTCOMPLETE)
            completed.push_back(vireola::Utf16ToUtf8(std::u16string_view(p->rgvarg[0].pvarVal->bstrVal)));
        if (id == DISPID_NAVIGATEERROR) {
            ++errors;
            *p->rgvarg[0].pboolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
    std::vector<std::string> completed;
    int errors = 0;
};

TEST(WebBrowserX11Test, ServicePageShowsInOurWindowAndReadsExternalSynchronously) {
    vireola::testing::Xvfb x;
    ASSERT_FALSE(x.display.empty());
    setenv("DISPLAY", x.display.c_str(), 1);
    auto backend = vireola::ui::MakeX11Backend(x.display.c_str());
    ASSERT_TRUE(backend);
    ASSERT_TRUE(vireola::ui::InstallBackend(std::move(backend)));

    FakeService service(FakeScheme::kHttps);
    char certPath[] = "/tmp/webhost-cert-XXXXXX";
    int certFd = mkstemp(certPath);
    ASSERT_GE(certFd, 0);
    close(certFd);
    std::ofstream(certPath) << service.CertificatePem();
    setenv("VIREOLA_WEBHOST", VIREOLA_WEBHOST_TEST_HELPER, 1);
    setenv("VIREOLA_WEBHOST_TEST_CERT", certPath, 1);
    vireola::testing::FakeResponse page;
    page.contentType = "text/html";
    page.body =
        "<html><body><input id=i><script>"
        "external.Record(external.QuilVersion + '|' + typeof external.Record + '|' + typeof "
        "external.Missing);"
        "</script></body></html>";
    service.Route("GET", "/page", page);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"WebTestTop";
    RegisterClassExW(&wc);
    HWND top = CreateWindowExW(0, u"WebTestTop", u"web", WS_POPUP | WS_VISIBLE, 10, 10, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
    ASSERT_TRUE(top);
    ASSERT_TRUE(AtlAxWinInit());
    HWND host = CreateWindowExW(0, u"AtlAxWinLic100", u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, top,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(host);
    CComPtr<IUnknown> hostUnk;
    ASSERT_EQ(AtlAxGetHost(host, &hostUnk), S_OK);
    CComQIPtr<IAxWinHostWindow> axHost(hostUnk);
    CComObject<TestExternal>* external = nullptr;
    CComObject<TestExternal>::CreateInstance(&external);
    CComPtr<IDispatch> keepExternal(external);
    ASSERT_EQ(axHost->SetExternalDispatch(external), S_OK);
    CComObject<EventSink>* sink = nullptr;
    CComObject<EventSink>::CreateInstance(&sink);
    CComPtr<IDispatch> keepSink(sink);
    CComPtr<IUnknown> control;
    ASSERT_EQ(
        axHost->CreateControlEx(u"Shell.Explorer.2", host, nullptr, &control, DIID_DWebBrowserEvents2, sink),
        S_OK);
    CComQIPtr<IWebBrowserServiceHosts> hosts(control);
    std::u16string allowed = vireola::Utf8ToUtf16("127.0.0.1:" + std::to_string(service.Port()));
    hosts->SetServiceHosts(allowed.c_str());
    CComQIPtr<IWebBrowser2> browser(control);
    CComBSTR url(service.UrlW("/page").c_str());
    ASSERT_EQ(browser->Navigate(url, nullptr, nullptr, nullptr, nullptr), S_OK);

    ASSERT_TRUE(PumpUntil([&] { return !sink->completed.empty(); })) << "no DocumentComplete";
    EXPECT_EQ(sink->completed[0], service.Url("/page"));
    EXPECT_NE(vireola::web::HelperProcessId(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !external->recorded.empty(); }));
    EXPECT_EQ(external->recorded[0], "1.0.6.40|function|undefined");
    EXPECT_EQ(sink->errors, 0);

    DestroyWindow(top);
    unlink(certPath);
}

// A player that ends while its helper is still starting: the helper's greeting finds nobody, and the
// helper ends at once, without a complaint from its toolkit about a loop that never ran.
TEST(WebHostTest, AHelperWhosePlayerWentWhileItStartedEndsQuietly) {
    vireola::testing::Xvfb x;
    ASSERT_FALSE(x.display.empty());
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string helper(self, static_cast<size_t>(n));
    helper = helper.substr(0, helper.rfind('/') + 1) + "vireola-webhost";
    int player[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, player), 0);
    close(player[0]);  // gone before the helper greets
    char errPath[] = "/tmp/webhost-err-XXXXXX";
    int err = mkstemp(errPath);
    ASSERT_GE(err, 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, player[1], 3);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    setenv("DISPLAY", x.display.c_str(), 1);
    char* argv[] = {helper.data(), const_cast<char*>("--fd=3"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(player[1]);
    close(err);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::stringstream said;
    said << std::ifstream(errPath).rdbuf();
    unlink(errPath);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said.str().find("CRITICAL"), std::string::npos) << said.str();
}

}  // namespace
