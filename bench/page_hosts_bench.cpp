// The service page host with the real web engine on an X server, against a minimal WebKitGTK program
// (bench/webkit_reference.c) loading the same page from the same loopback https service:
// - the time to a loaded page: ours from CreateBrowserWnd to the page's DocumentComplete, the
//   reference's from its exec to its view's load finished; cold (neither's processes running: each is
//   ended with every process it started before its run) and warm (the process running, its previous
//   page closed); rounds alternate ours and the reference's; medians and their ratio (goal: at most
//   1.1), and the same for the processor time each used for the load (ours with the page host's
//   side in this process), which a busy machine disturbs less;
// - the proportional set size (so shared libraries count once) of the helper and every process below
//   it, with one page shown and with two page windows shown at once, and their ratio (goal: at most
//   1.3);
// - the round trip of one synchronous window.external property read as page script sees it (goal:
//   median under 1 ms), measured by the page itself: 40 runs of 50 reads, each run's time per read
//   (the engine's clock is coarse), their median, 90th percentile and maximum.
//
// Runs on $DISPLAY, or on an Xvfb it starts itself.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

constexpr int kRounds = 9;

// The two top-level windows the page windows show in, side by side.
HWND Top(int which = 0) {
    static const std::array<HWND, 2> tops = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"PageHostsBench";
        RegisterClassExW(&wc);
        std::array<HWND, 2> made{};
        for (int i = 0; i < 2; ++i)
            made[i] = CreateWindowExW(0, u"PageHostsBench", u"bench", WS_POPUP | WS_VISIBLE, 10 + i * 620, 10,
                                      600, 400, nullptr, nullptr, nullptr, nullptr);
        return made;
    }();
    return tops[which];
}

// The fields of /proc/<pid>/stat after the command name (state, parent, ...); empty when it has gone.
std::string StatAfterName(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 > text.size() ? std::string() : text.substr(close + 2);
}

// The processes below root (its children, theirs, ...).
std::vector<int> Descendants(int root) {
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    std::vector<std::pair<int, int>> parents;  // pid, ppid
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        int ppid = 0;
        std::sscanf(StatAfterName(pid).c_str(), "%*c %d", &ppid);
        parents.emplace_back(pid, ppid);
    }
    if (proc)
        closedir(proc);
    std::vector<int> wave{root};
    while (!wave.empty()) {
        std::vector<int> next;
        for (auto [pid, ppid] : parents)
            if (std::find(wave.begin(), wave.end(), ppid) != wave.end())
                next.push_back(pid);
        found.insert(found.end(), next.begin(), next.end());
        wave = std::move(next);
    }
    return found;
}

// Waits until the processes have gone (WebKit's processes end when their parent's connection closes).
void WaitGone(const std::vector<int>& pids) {
    uitest::WaitFor([&] {
        for (int pid : pids)
            if (kill(pid, 0) == 0)
                return false;
        return true;
    });
}

// Ends the running helper and every process below it, and waits until the program has seen it go.
void StopHelper() {
    if (int pid = vireola::web::HelperProcessId(); pid > 0) {
        std::vector<int> below = Descendants(pid);
        kill(pid, SIGKILL);
        uitest::WaitFor([] { return vireola::web::HelperProcessId() == 0; });
        WaitGone(below);
    }
}

// A page host showing path in the given top window, up to its DocumentComplete; what went wrong, or
// empty.
std::string ShowPage(CComPtr<IQuilBrower>& host, Events& events, DWORD& cookie, const char* path,
                     int top = 0) {
    char why[96];
    HRESULT hr = host.CoCreateInstance(CLSID_QuilBrowser, nullptr, CLSCTX_INPROC_SERVER);
    if (SUCCEEDED(hr))
        hr = AtlAdvise(host, static_cast<IQuilBrowserEvents*>(&events), IID_IQuilBrowserEvents, &cookie);
    HWND window = nullptr;
    if (SUCCEEDED(hr))
        hr = host->CreateBrowserWnd(CComBSTR(g_pages->UrlW(path).c_str()), Top(top), &window);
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
           const char* path, int top = 0) {
    const std::string why = ShowPage(host, events, cookie, path, top);
    if (!why.empty())
        state.SkipWithError(why.c_str());
    return why.empty();
}

void Close(CComPtr<IQuilBrower>& host, DWORD cookie) {
    AtlUnadvise(host, IID_IQuilBrowserEvents, cookie);
    host.Release();
    uitest::WaitFor([] { return true; });
}

// The minimal WebKitGTK program, its standard input and output on pipes.
class CReference {
public:
    ~CReference() { Stop(); }

    // Starts it on url; false when it cannot be started.
    bool Start(const std::string& url, const std::string& cert) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const char* argv[] = {VIREOLA_WEBKIT_REFERENCE, url.c_str(), cert.c_str(), nullptr};
        int failed = posix_spawn(&m_pid, VIREOLA_WEBKIT_REFERENCE, &actions, nullptr,
                                 const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        m_read.clear();
        if (failed)
            m_pid = 0;
        return !failed;
    }

    // Ends it and every process below it, and waits until they have gone.
    void Stop() {
        if (m_pid > 0) {
            std::vector<int> below = Descendants(m_pid);
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            WaitGone(below);
        }
        m_pid = 0;
        for (int* fd : {&m_in, &m_out})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

    pid_t Pid() const { return m_pid; }

    bool Send(const std::string& line) {
        std::string text = line + "\n";
        return m_in >= 0 && write(m_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line it writes; empty when it wrote none within the patience.
    std::string Line() {
        auto end = std::chrono::steady_clock::now() + uitest::kPatience;
        for (;;) {
            size_t at = m_read.find('\n');
            if (at != std::string::npos) {
                std::string line = m_read.substr(0, at);
                m_read.erase(0, at + 1);
                return line;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            char buf[256];
            ssize_t n = 0;
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
                (n = read(m_out, buf, sizeof buf)) <= 0)
                return {};
            m_read.append(buf, static_cast<size_t>(n));
        }
    }

private:
    pid_t m_pid = 0;
    int m_in = -1;
    int m_out = -1;
    std::string m_read;
};

std::string g_cert;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The processor time in ms of a process: its own (its threads') and that of its ended children.
struct ProcessCpu {
    double ownMs = 0;
    double childrenMs = 0;
};

std::map<int, ProcessCpu> TreeCpuMs(int root) {
    std::map<int, ProcessCpu> times;
    if (root <= 0)
        return times;
    std::vector<int> tree = Descendants(root);
    tree.push_back(root);
    const double msPerTick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    for (int pid : tree) {
        unsigned long long utime = 0, stime = 0;
        long long cutime = 0, cstime = 0;
        if (std::sscanf(StatAfterName(pid).c_str(),
                        "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld", &utime, &stime,
                        &cutime, &cstime) == 4)
            times[pid] = {static_cast<double>(utime + stime) * msPerTick,
                          static_cast<double>(cutime + cstime) * msPerTick};
    }
    return times;
}

// The processor time the tree used between two readings. A process that ended between them is left
// out, and so are the ended children of a process that ran already at the first reading: their time
// is mostly that of the previous page's processes.
double CpuBetweenMs(const std::map<int, ProcessCpu>& before, const std::map<int, ProcessCpu>& after) {
    double total = 0;
    for (auto [pid, cpu] : after) {
        auto was = before.find(pid);
        total += was == before.end() ? cpu.ownMs + cpu.childrenMs : cpu.ownMs - was->second.ownMs;
    }
    return total;
}

double SelfCpuMs() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 +
           (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
}

// A load's time and the processor time its processes used for it, in ms.
struct Load {
    double ms = -1;
    double cpuMs = 0;
};

// Our page host's load; ms negative (and the benchmark skipped) when it failed. The processor time
// is this process's (the page host's side) and the helper's tree's.
Load OursLoad(benchmark::State& state, bool cold) {
    if (cold)
        StopHelper();
    Events events;
    DWORD cookie = 0;
    CComPtr<IQuilBrower> host;
    Load load;
    const auto treeBefore = TreeCpuMs(vireola::web::HelperProcessId());
    const double selfBefore = SelfCpuMs();
    auto start = std::chrono::steady_clock::now();
    if (!Shown(state, host, events, cookie, "/small"))
        return load;
    load.ms = MsSince(start);
    const double self = SelfCpuMs() - selfBefore;  // before reading /proc, which costs this process too
    load.cpuMs = self + CpuBetweenMs(treeBefore, TreeCpuMs(vireola::web::HelperProcessId()));
    Close(host, cookie);
    return load;
}

// The reference's load; ms negative (and the benchmark skipped) when it failed.
Load ReferenceLoad(benchmark::State& state, CReference& reference, bool cold) {
    const std::string url = g_pages->Url("/small");
    Load load;
    if (cold)
        reference.Stop();
    else if (!reference.Send("close") || reference.Line() != "closed") {
        state.SkipWithError("the reference did not close its page");
        return load;
    }
    const auto treeBefore = TreeCpuMs(reference.Pid());
    auto start = std::chrono::steady_clock::now();
    if (!(cold ? reference.Start(url, g_cert) : reference.Send(url))) {
        state.SkipWithError("the reference did not start");
        return load;
    }
    std::string line = reference.Line();
    const double ms = MsSince(start);
    if (line != "loaded") {
        state.SkipWithError(("the reference's page: " + (line.empty() ? "no answer" : line)).c_str());
        return load;
    }
    load.ms = ms;
    load.cpuMs = CpuBetweenMs(treeBefore, TreeCpuMs(reference.Pid()));
    return load;
}

void BM_PageLoaded(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        CReference reference;
        if (!cold) {  // both running, each with a page shown once
            if (OursLoad(state, false).ms < 0 || !reference.Start(g_pages->Url("/small"), g_cert) ||
                reference.Line() != "loaded")
                return;
        }
        std::vector<double> ours, theirs, oursCpu, theirsCpu;
        std::string rounds;
        for (int round = 0; round < kRounds; ++round) {
            Load a = OursLoad(state, cold);
            Load b = a.ms < 0 ? Load{} : ReferenceLoad(state, reference, cold);
            if (b.ms < 0)
                return;
            ours.push_back(a.ms);
            theirs.push_back(b.ms);
            oursCpu.push_back(a.cpuMs);
            theirsCpu.push_back(b.cpuMs);
            char text[64];
            snprintf(text, sizeof text, " %.0f/%.0f (%.0f/%.0f)", a.ms, b.ms, a.cpuMs, b.cpuMs);
            rounds += text;
        }
        state.counters["ours_ms"] = Median(ours);
        state.counters["reference_ms"] = Median(theirs);
        state.counters["ratio"] = Median(ours) / Median(theirs);
        state.counters["ours_cpu_ms"] = Median(oursCpu);
        state.counters["reference_cpu_ms"] = Median(theirsCpu);
        state.counters["cpu_ratio"] = Median(oursCpu) / Median(theirsCpu);
        std::printf("%s rounds, ours/reference ms (processor time):%s\n", cold ? "cold" : "warm",
                    rounds.c_str());
    }
    state.SetLabel(cold ? "cold: no process running" : "warm: process running");
}
BENCHMARK(BM_PageLoaded)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Proportional set size in kB of a process and every process below it.
double PssTreeKb(int root) {
    double total = 0;
    std::vector<int> tree = Descendants(root);
    tree.push_back(root);
    for (int pid : tree) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.rfind("Pss:", 0) == 0)
                total += std::stod(line.substr(4));
    }
    return total;
}

// The helper's processes and their command names, for telling which WebKit processes run.
std::string TreeNames(int root) {
    std::vector<int> tree = Descendants(root);
    tree.insert(tree.begin(), root);
    std::string names;
    for (int pid : tree) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// The helper's tree after one page shows in a new helper, and after a second page window shows
// beside it; each measured once the pages have loaded and the engine has had a second to settle.
void BM_HelperMemory(benchmark::State& state) {
    for (auto _ : state) {
        StopHelper();
        Events events[2];
        DWORD cookies[2] = {};
        CComPtr<IQuilBrower> hosts[2];
        double pss[2] = {};
        for (int i = 0; i < 2; ++i) {
            if (!Shown(state, hosts[i], events[i], cookies[i], i ? "/second" : "/small", i))
                return;
            uitest::WaitFor([] { return false; }, std::chrono::seconds(1));
            const int helper = vireola::web::HelperProcessId();
            pss[i] = PssTreeKb(helper);
            std::printf("%s: %s\n", i ? "two pages" : "one page", TreeNames(helper).c_str());
        }
        state.counters["one_page_pss_MB"] = pss[0] / 1024.0;
        state.counters["two_pages_pss_MB"] = pss[1] / 1024.0;
        state.counters["ratio"] = pss[1] / pss[0];
        for (int i = 0; i < 2; ++i)
            Close(hosts[i], cookies[i]);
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
    setenv("XDG_CACHE_HOME", home, 1);  // the reference's disk cache
    if (!StartComWithManifest())
        return 1;
    FakeService pages(FakeScheme::kHttps);
    g_pages = &pages;
    const std::string cert = std::string(home) + "/cert.pem";
    std::ofstream(cert) << pages.CertificatePem();
    g_cert = cert;
    setenv("VIREOLA_WEBHOST", VIREOLA_WEBHOST_TEST_HELPER, 1);
    setenv("VIREOLA_WEBHOST_TEST_CERT", cert.c_str(), 1);
    setenv("VIREOLA_SERVICE_URL", pages.Url("").c_str(), 1);
    FakeResponse small;
    small.contentType = "text/html";
    small.body = "<!DOCTYPE html><html><body><p>A small page of the service.</p></body></html>";
    pages.Route("GET", "/small", small);
    small.body = "<!DOCTYPE html><html><body><p>Another small page of the service.</p></body></html>";
    pages.Route("GET", "/second", small);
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
