// The control with the real engine on an X server of the test's own: the helper starts, the page of
// a loopback https service shows inside our window, and page script reads and calls window.external
// synchronously; pages share a web process, a helper that stops answering is replaced, and the helper
// runs on X11 whatever the session offers.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/atl/atlcom.h"
#include "platform/base/utf.h"
#include "platform/ui/backend.h"
#include "platform/ui/ui_test.h"
#include "platform/ui/winuser.h"
#include "platform/webview/atlhost.h"
#include "platform/webview/control.h"
#include "platform/webview/engine.h"
#include "platform/webview/exdisp.h"
#include "platform/webview/mshtml.h"
#include "platform/webview/wire.h"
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

// One X server, one loopback https service (whose certificate the helper trusts) for the program: the
// helper is shared by the tests as by a program's pages.
class PagesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        x = std::make_unique<vireola::testing::Xvfb>();
        ASSERT_FALSE(x->display.empty());
        setenv("DISPLAY", x->display.c_str(), 1);
        auto backend = vireola::ui::MakeX11Backend(x->display.c_str());
        ASSERT_TRUE(backend);
        ASSERT_TRUE(vireola::ui::InstallBackend(std::move(backend)));
        service = std::make_unique<FakeService>(FakeScheme::kHttps);
        char path[] = "/tmp/webhost-cert-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        certPath = path;
        std::ofstream(certPath) << service->CertificatePem();
        setenv("VIREOLA_WEBHOST_TEST_CERT", certPath.c_str(), 1);
        setenv("VIREOLA_WEBHOST", VIREOLA_WEBHOST_TEST_HELPER, 1);
    }
    void TearDown() override {
        if (int helper = vireola::web::HelperProcessId())
            kill(helper, SIGCONT);
        service.reset();
        unlink(certPath.c_str());
    }
    std::unique_ptr<vireola::testing::Xvfb> x;
    std::unique_ptr<FakeService> service;
    std::string certPath;
};

PagesEnvironment* const g_env =
    static_cast<PagesEnvironment*>(::testing::AddGlobalTestEnvironment(new PagesEnvironment));

TEST(WebBrowserX11Test, ServicePageShowsInOurWindowAndReadsExternalSynchronously) {
    FakeService& service = *g_env->service;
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
}

// A player that ends while its helper is still starting: the helper's greeting finds nobody, and the
// helper ends at once, without a complaint from its toolkit about a loop that never ran.
TEST(WebHostTest, AHelperWhosePlayerWentWhileItStartedEndsQuietly) {
    vireola::testing::Xvfb& x = *g_env->x;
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

// ---- Pages in windows of ours ----

// A top-level window with a control in it, its script object and its event sink.
struct PageWindow {
    explicit PageWindow(int x, bool shown = true) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"WebTestPage";
        RegisterClassExW(&wc);
        top = CreateWindowExW(0, u"WebTestPage", u"page", WS_POPUP | (shown ? WS_VISIBLE : 0), x, 10, 300,
                              200, nullptr, nullptr, nullptr, nullptr);
        AtlAxWinInit();
        host = CreateWindowExW(0, u"AtlAxWinLic100", u"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top, nullptr,
                               nullptr, nullptr);
        CComPtr<IUnknown> hostUnk;
        AtlAxGetHost(host, &hostUnk);
        CComQIPtr<IAxWinHostWindow> axHost(hostUnk);
        CComObject<TestExternal>::CreateInstance(&external);
        keepExternal = external;
        axHost->SetExternalDispatch(external);
        CComObject<EventSink>::CreateInstance(&sink);
        keepSink = sink;
        CComPtr<IUnknown> control;
        made = axHost->CreateControlEx(u"Shell.Explorer.2", host, nullptr, &control, DIID_DWebBrowserEvents2,
                                       sink);
        browser = control.p;
        if (CComQIPtr<IWebBrowserServiceHosts> hosts = control.p) {
            std::u16string allowed =
                vireola::Utf8ToUtf16("127.0.0.1:" + std::to_string(g_env->service->Port()));
            hosts->SetServiceHosts(allowed.c_str());
        }
    }
    ~PageWindow() { DestroyWindow(top); }
    HRESULT Go(const std::string& path) { return GoTo(g_env->service->UrlW(path)); }
    HRESULT GoTo(const std::u16string& url) {
        return browser->Navigate(CComBSTR(url.c_str()), nullptr, nullptr, nullptr, nullptr);
    }

    HWND top = nullptr, host = nullptr;
    HRESULT made = E_FAIL;
    CComObject<TestExternal>* external = nullptr;
    CComPtr<IDispatch> keepExternal;
    CComObject<EventSink>* sink = nullptr;
    CComPtr<IDispatch> keepSink;
    CComQIPtr<IWebBrowser2> browser;
};

vireola::testing::FakeResponse Html(const std::string& body) {
    vireola::testing::FakeResponse page;
    page.contentType = "text/html";
    page.body = "<html><body>" + body + "</body></html>";
    return page;
}

// The helper of an earlier test is ended, so a test counts only what its own pages started.
void EndHelper() {
    if (int helper = vireola::web::HelperProcessId()) {
        kill(helper, SIGCONT);
        kill(helper, SIGKILL);
        ASSERT_TRUE(PumpUntil([] { return vireola::web::HelperProcessId() == 0; }));
    }
}

struct Process {
    int pid;
    std::string name;
};

// The processes under pid (not itself), from /proc.
std::vector<Process> Descendants(int root) {
    std::map<int, std::vector<Process>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        std::istringstream(stat.substr(close + 2)) >> state >> ppid;
        children[ppid].push_back({std::stoi(name), stat.substr(open + 1, close - open - 1)});
    }
    std::vector<Process> out;
    std::vector<int> todo{root};
    while (!todo.empty()) {
        int pid = todo.back();
        todo.pop_back();
        for (const Process& child : children[pid]) {
            out.push_back(child);
            todo.push_back(child.pid);
        }
    }
    return out;
}

size_t WebProcesses(int helper) {
    size_t n = 0;
    for (const Process& p : Descendants(helper))
        n += p.name.rfind("WebKitWebProces", 0) == 0;
    return n;
}

// Proportional set size of the helper and every process under it, in kB.
long TreePssKb(int helper) {
    std::vector<int> pids{helper};
    for (const Process& p : Descendants(helper))
        pids.push_back(p.pid);
    long total = 0;
    for (int pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Pss:", 0) == 0)
                total += std::stol(line.substr(4));
    }
    return total;
}

// The engine lets related views share their web process: a second page adds no web process.
TEST(WebBrowserX11Test, TwoPagesShareOneWebProcess) {
    EndHelper();
    FakeService& service = *g_env->service;
    service.Route("GET", "/shared-a", Html("<p>a</p>"));
    service.Route("GET", "/shared-b", Html("<p>b</p>"));
    PageWindow first(10);
    ASSERT_EQ(first.made, S_OK);
    ASSERT_EQ(first.Go("/shared-a"), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !first.sink->completed.empty(); }));
    const int helper = vireola::web::HelperProcessId();
    ASSERT_NE(helper, 0);
    const std::vector<Process> onePage = Descendants(helper);
    const long onePss = TreePssKb(helper);
    PageWindow second(400);
    ASSERT_EQ(second.Go("/shared-b"), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !second.sink->completed.empty(); }));
    EXPECT_EQ(vireola::web::HelperProcessId(), helper);
    EXPECT_TRUE(PumpUntil([&] { return WebProcesses(helper) == 1; }, std::chrono::seconds(20)))
        << WebProcesses(helper) << " web processes for two pages";
    std::printf("helper tree: one page %zu processes under the helper, %ld kB PSS; two pages %zu, %ld kB\n",
                onePage.size(), onePss, Descendants(helper).size(), TreePssKb(helper));
}

// A helper stopped after its greeting is noticed by the ui clock's check, ended, and replaced at the
// next page; the page it froze raises its navigation error meanwhile.
TEST(WebBrowserX11Test, AHelperThatStopsAnsweringIsEndedAndTheNextPageStartsANewOne) {
    EndHelper();
    vireola::ui::test::UseManualClock();
    g_env->service->Route("GET", "/alive", Html("<p>alive</p>"));
    PageWindow page(10);
    ASSERT_EQ(page.Go("/alive"), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !page.sink->completed.empty(); }));
    const int stopped = vireola::web::HelperProcessId();
    ASSERT_NE(stopped, 0);
    ASSERT_EQ(kill(stopped, SIGSTOP), 0);
    const auto pumpPending = [] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    };
    for (int check = 0; check < 2; ++check) {  // asks, and asks again
        vireola::ui::test::AdvanceClock(4000);
        pumpPending();
    }
    EXPECT_EQ(page.sink->errors, 0);
    vireola::ui::test::AdvanceClock(4000);  // the first question unanswered: ended
    pumpPending();
    EXPECT_TRUE(PumpUntil([&] { return page.sink->errors == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(PumpUntil([&] { return kill(stopped, 0) != 0; }, std::chrono::seconds(30)));
    ASSERT_EQ(page.Go("/alive"), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return page.sink->completed.size() == 2; }));
    EXPECT_NE(vireola::web::HelperProcessId(), 0);
    EXPECT_NE(vireola::web::HelperProcessId(), stopped);
    vireola::ui::test::UseRealClock();
}

// The program's own load may go anywhere it names; where a redirect takes it off the service's hosts,
// it is stopped and reported as failed.
TEST(WebBrowserX11Test, AProgramsLoadRedirectedOffTheServiceHostsIsStopped) {
    FakeService& service = *g_env->service;
    service.Route("GET", "/landed", Html("<p>landed</p>"));
    const std::string port = std::to_string(service.Port());
    struct Case {
        const char* path;
        std::string to;
        bool shown;
    } cases[] = {
        {"/hop", "https://127.0.0.1:" + port + "/landed", true},
        {"/away", "https://localhost:" + port + "/landed", false},
    };
    for (const Case& c : cases) {
        vireola::testing::FakeResponse redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", c.to}};
        service.Route("GET", c.path, redirect);
        PageWindow page(10);
        ASSERT_EQ(page.Go(c.path), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return !page.sink->completed.empty() || page.sink->errors > 0; }))
            << c.path;
        EXPECT_EQ(page.sink->errors, c.shown ? 0 : 1) << c.path;
        EXPECT_EQ(page.sink->completed.size(), c.shown ? 1u : 0u) << c.path;
    }
}

// An address the engine will not load (a port it does not connect to, which it answers with a blank
// page and no error) is a failed navigation, as a refused connection is: the host can say so.
TEST(WebBrowserX11Test, AnAddressTheEngineWillNotLoadFailsAsARefusedOneDoes) {
    // A port bound but not listening refuses connections.
    const int closed = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/login";
    for (const std::string& url : {std::string("http://127.0.0.1:9/login"), refused}) {
        PageWindow page(10);
        ASSERT_EQ(page.GoTo(vireola::Utf8ToUtf16(url)), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return !page.sink->completed.empty() || page.sink->errors > 0; })) << url;
        EXPECT_EQ(page.sink->errors, 1) << url;
        EXPECT_TRUE(page.sink->completed.empty()) << url;
    }
    close(closed);
}

// The helper's greeting on a given environment (DISPLAY and the test's certificate kept; extra set,
// GDK_BACKEND and WAYLAND_DISPLAY dropped unless given); false when none came within the bound.
bool HelperGreets(const std::vector<std::string>& extra) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    std::string helper(self, static_cast<size_t>(n));
    helper = helper.substr(0, helper.rfind('/') + 1) + "vireola-webhost";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string var = *e;
        if (var.rfind("GDK_BACKEND=", 0) != 0 && var.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            var.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.push_back(var);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& var : env)
        envp.push_back(var.data());
    envp.push_back(nullptr);
    int player[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, player) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, player[1], 3);
    char* argv[] = {helper.data(), const_cast<char*>("--fd=3"), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(player[1]);
    std::string pending;
    vireola::web::Value hello;
    bool greeted =
        rc == 0 && vireola::web::ReadFrame(player[0], 30000, &pending, &hello) && hello.Text("op") == "hello";
    close(player[0]);
    if (rc == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return greeted;
}

// GTK 3 picks Wayland first where a session offers it, and the pages' plugs exist on X11 only: the
// helper keeps to X11 whether the Wayland display named exists nowhere or answers nothing.
TEST(WebHostTest, TheHelperRunsOnX11WhereAWaylandDisplayIsOffered) {
    char dir[] = "/tmp/webhost-wayland-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string runtime = std::string("XDG_RUNTIME_DIR=") + dir;
    EXPECT_TRUE(HelperGreets({runtime, "WAYLAND_DISPLAY=vireola-nowhere-0"}));
    // A display that takes the connection and never answers: a toolkit that tried it would hang.
    int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = std::string(dir) + "/wayland-silent";
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    EXPECT_TRUE(HelperGreets({runtime, "WAYLAND_DISPLAY=wayland-silent"}));
    close(silent);
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
