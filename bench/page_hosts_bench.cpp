// The service page host with the real web engine on an X server: the time from CreateBrowserWnd to
// the page's DocumentComplete for a small page of a loopback https service, cold (no helper running:
// the helper and WebKit's processes start) and warm; the memory of the helper with its WebKit
// processes while one page shows (proportional set size, so shared libraries count once); and the
// round trip of one synchronous window.external property read as page script sees it (goal: median
// under 1 ms), measured by the page itself: 40 runs of 50 reads, each run's time per read (the
// engine's clock is coarse), their median, 90th percentile and maximum.
//
// Runs on $DISPLAY, or on an Xvfb it starts itself.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_support.h"
#include "interfaces/browser.h"
#include "platform/atl/atlbase.h"
#include "platform/ui/backend.h"
#include "platform/ui/tests/x11_test_support.h"
#include "platform/ui/winuser.h"
#include "platform/webview/engine.h"
#include "testing/fake_online_service.h"
#include "testing/fake_service.h"
#include "testing/recording_sink.h"

namespace {

using vireola::testing::FakeResponse;
using vireola::testing::FakeScheme;
using vireola::testing::FakeService;

FakeService* g_pages = nullptr;

class Events : public vireola::testing::RecordingSink<IQuilBrowserEvents> {
public:
    HRESULT OnDoFavorite() override { return S_OK; }
    HRESULT OnDoLogin() override { return S_OK; }
    HRESULT OnDocumentComplete() override { return Record("complete"); }
    HRESULT OnNavigateError() override { return Record("error"); }
};

HWND Top() {
    static HWND top = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PageHostsBench";
        RegisterClassExW(&wc);
        return CreateWindowExW(0, u"PageHostsBench", u"bench", WS_POPUP | WS_VISIBLE, 10, 10, 600, 400, nullptr,
                               nullptr, nullptr, nullptr);
    }();
    return top;
}

// Ends the running helper and waits until the program has seen it go.
void StopHelper() {
    if (int pid = vireola::web::HelperProcessId(); pid > 0) {
        kill(pid, SIGKILL);
        uitest::WaitFor([] { return vireola::web::HelperProcessId() == 0; });
    }
}

// A page host showing path, up to its DocumentComplete; what went wrong, or empty.
std::string ShowPage(CComPtr<IQuilBrower>& host, Events& events, DWORD& cookie, const char* path) {
    char why[96];
    HRESULT hr = host.CoCreateInstance(CLSID_QuilBrowser, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr))
        hr = AtlAdvise(host, static_cast<IQuilBrowserEvents*>(&events), IID_IQuilBrowserEvents, &cookie);
    HWND window = nullptr;
    if (SUCCEEDED(hr))
        hr = host->CreateBrowserWnd(CComBSTR(g_pages->UrlW(path).c_str()), Top(), &window);
    if (FAILED(hr)) {
        snprintf(why, sizeof why, "the page host failed: 0x%08x", static_cast<unsigned>(hr));
        return why;
    }
    MoveWindow(window, 0, 0, 600, 400, TRUE);
    if (!uitest::WaitFor([&] { return !events.Calls().empty(); }))
        return "no event from the page";
    return events.Calls().front() == "complete()" ? "" : "the page failed: " + events.Calls().front();
}

// Shows path for a benchmark; false (and the benchmark skipped) when it did not show.
bool Shown(benchmark::State& state, CComPtr<IQuilBrower>& host, Events& events, DWORD& cookie,
           const char* path) {
    const std::string why = ShowPage(host, events, cookie, path);
    if (!why.empty())
        state.SkipWithError(why.c_str());
    return why.empty();
}

void Close(CComPtr<IQuilBrower>& host, DWORD cookie) {
    AtlUnadvise(host, IID_IQuilBrowserEvents, cookie);
    host.Release();
    uitest::WaitFor([] { return true; });
}

void BM_CreateToDocumentComplete(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold)
            StopHelper();
        Events events;
        DWORD cookie = 0;
        CComPtr<IQuilBrower> host;
        state.ResumeTiming();
        if (!Shown(state, host, events, cookie, "/small"))
            return;
        state.PauseTiming();
        Close(host, cookie);
        state.ResumeTiming();
    }
    state.SetLabel(cold ? "cold: helper started" : "warm: helper running");
}
BENCHMARK(BM_CreateToDocumentComplete)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Proportional set size in kB of a process and every process below it.
double PssTreeKb(int root) {
    double total = 0;
    std::ifstream rollup("/proc/" + std::to_string(root) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Pss:", 0) == 0)
            total += std::stod(line.substr(4));
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        size_t close = text.rfind(')');
        int ppid = 0;
        if (close != std::string::npos)
            std::sscanf(text.c_str() + close + 2, "%*c %d", &ppid);
        if (ppid == root)
            total += PssTreeKb(pid);
    }
    if (proc)
        closedir(proc);
    return total;
}

void BM_HelperMemory(benchmark::State& state) {
    for (auto _ : state) {
        Events events;
        DWORD cookie = 0;
        CComPtr<IQuilBrower> host;
        if (!Shown(state, host, events, cookie, "/small"))
            return;
        state.counters["helper_pss_MB"] = PssTreeKb(vireola::web::HelperProcessId()) / 1024.0;
        Close(host, cookie);
    }
}
BENCHMARK(BM_HelperMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExternalReadRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        g_pages->ClearRequests();
        Events events;
        DWORD cookie = 0;
        CComPtr<IQuilBrower> host;
        if (!Shown(state, host, events, cookie, "/reads"))
            return;
        std::string query;
        uitest::WaitFor([&] {
            for (const auto& r : g_pages->Requests())
                if (r.path == "/reads-done")
                    query = r.query;
            return !query.empty();
        });
        state.counters["median_us"] = std::stod(vireola::testing::QueryValue(query, "median")) * 1000;
        state.counters["p90_us"] = std::stod(vireola::testing::QueryValue(query, "p90")) * 1000;
        state.counters["max_us"] = std::stod(vireola::testing::QueryValue(query, "max")) * 1000;
        Close(host, cookie);
    }
}
BENCHMARK(BM_ExternalReadRoundTrip)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    uitest::Xvfb server;
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    if (display.empty())
        display = server.Start();
    setenv("DISPLAY", display.c_str(), 1);
    auto backend = vireola::ui::MakeX11Backend(display.c_str());
    if (!backend || !vireola::ui::InstallBackend(std::move(backend))) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    char home[] = "/tmp/page-hosts-bench-XXXXXX";
    setenv("XDG_DATA_HOME", mkdtemp(home), 1);
    if (!StartComWithManifest())
        return 1;
    FakeService pages(FakeScheme::kHttps);
    g_pages = &pages;
    const std::string cert = std::string(home) + "/cert.pem";
    std::ofstream(cert) << pages.CertificatePem();
    setenv("VIREOLA_WEBHOST", VIREOLA_WEBHOST_TEST_HELPER, 1);
    setenv("VIREOLA_WEBHOST_TEST_CERT", cert.c_str(), 1);
    setenv("VIREOLA_SERVICE_URL", pages.Url("").c_str(), 1);
    FakeResponse small;
    small.contentType = "text/html";
    small.body = "<!DOCTYPE html><html><body><p>A small page of the service.</p></body></html>";
    pages.Route("GET", "/small", small);
    FakeResponse reads;
    reads.contentType = "text/html";
    reads.body =
        "<!DOCTYPE html><html><body><script>"
        "var t = [];"
        "for (var r = 0; r < 40; r++) { var a = performance.now();"
        "  for (var i = 0; i < 50; i++) { var v = external.QuilVersion; }"
        "  t.push((performance.now() - a) / 50); }"
        "t.sort(function(a, b) { return a - b; });"
        "fetch('/reads-done?median=' + t[20] + '&p90=' + t[36] + '&max=' + t[39]);"
        "</script></body></html>";
    pages.Route("GET", "/reads", reads);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopHelper();
    return 0;
}
