// The download page: one tick of its 300 ms refresh with 1,000 items in each list, bound to the page
// of the program's skin on a headless window (goal: under 1 ms a tick; the rows that did not change
// are not drawn again: the repaints a tick asks for are counted); and a 50 MB song downloaded through
// DownloadMgr, the refresh and the song cache from the loopback service, against curl fetching the
// same file in the same run (goal: at least 90 % of curl's throughput).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "UILibs/ui_base/layout/bk_div.h"
#include "bench/bench_support.h"
#include "interfaces/cache.h"
#include "platform/base/utf.h"
#include "platform/ui/ui_test.h"
#include "testing/fake_online_service.h"
#include "testing/recording_host.h"
#include "vireola/downloads/download_mgr.h"
#include "vireola/program_folders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vireola::Utf8ToUtf16;

constexpr size_t kSongBytes = size_t(50) << 20;
double g_bestPage = 0, g_bestCurl = 0, g_bestTransfer = 0;

void KeepBest(double* best, Clock::duration took) {
    const double seconds = std::chrono::duration<double>(took).count();
    if (*best == 0 || seconds < *best)
        *best = seconds;
}

// A private home: Settings, the lists' database, the cache and the download folder live there.
struct Home {
    fs::path root;
    Home() {
        std::string pattern = (fs::temp_directory_path() / "download-page-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    }
    ~Home() { fs::remove_all(root); }
};

CComPtr<ISongInfo> Song(const std::string& id, const std::string& title) {
    CComPtr<ISongInfo> song;
    song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER);
    song->put_SongTitle(Utf8ToUtf16(title).c_str());
    song->put_SongArtists(u"Band");
    song->put_SongFileSource(FILE_SOURCE_HTTP);
    song->put_SongID(Utf8ToUtf16(id).c_str());
    song->put_SongFileID(Utf8ToUtf16("f" + id).c_str());
    song->put_FileFormat(u"mp3");
    song->put_TimeOutTime(0);
    return song;
}

void BM_RefreshTick1000(benchmark::State& state) {
    vireola::ui::test::UseManualClock();
    vireola::testing::RecordingHost host;
    if (!host.Create(0, 0, 720, 540) || !host.LoadLayout(u"browser.xml")) {
        state.SkipWithError("no skin package");
        return;
    }
    auto* page = dynamic_cast<CBkDiv*>(host.Find(CDownloadView::kPage));
    page->SetVisible(TRUE, TRUE);
    CDownloadView* view = CDownloadView::Acquire();
    view->BindPage(page);
    view->BindNotify();
    view->Init();
    // Failed items are redrawn every tick (what they show can change); waiting ones are only looked
    // at, since every running slot is taken.
    for (int i = 0; i < 1000; ++i) {
        CComPtr<ISongInfo> song = Song("t" + std::to_string(i), "Song " + std::to_string(i));
        view->AddSong(song);
        if (i % 2)
            view->m_downloading.GetAt(i)->SetState(DOWN_TASK_ERROR);
        view->m_downloaded.AddTail(song);
    }
    view->Init();
    const LONG running = RunningDownloadTaskCount;
    RunningDownloadTaskCount = LONG(view->m_maxDownloadingTaskCount);
    view->Schedule();
    view->UpdateBadges();
    host.Pump();
    size_t repaints = 0;
    for (auto _ : state) {
        host.Repaints().clear();
        view->Schedule();
        view->UpdateBadges();
        repaints += host.Repaints().size();
    }
    state.counters["repaints_per_tick"] = double(repaints) / double(state.iterations());
    RunningDownloadTaskCount = running;
    view->BindPage(nullptr);
    view->m_downloading.RemoveAll();
    view->m_downloaded.RemoveAll();
    CDownloadView::Release();
}

struct Service {
    vireola::testing::FakeService http;
    vireola::testing::FakeOnlineService online{http};
    int next = 0;
    std::string body = [] {
        std::string bytes(kSongBytes, '\0');
        for (size_t i = 0; i < bytes.size(); i += 4096)
            bytes[i] = static_cast<char>(i >> 12);
        return bytes;
    }();
    // A song of its own each time, so that no copy is found in the song cache.
    std::string NewSong() {
        const std::string id = "b" + std::to_string(next++);
        online.AddSong({.songId = id, .fileId = "f" + id, .body = body});
        return id;
    }
};

Service& TheService() {
    static Service service;
    return service;
}

void BM_DownloadPage50MB(benchmark::State& state) {
    Service& service = TheService();
    setenv("VIREOLA_SERVICE_URL", service.online.BaseUrl().c_str(), 1);
    CComPtr<ICacheMgr> cache;
    cache.CoCreateInstance(CLSID_CacheMgr, nullptr, CLSCTX_INPROC_SERVER);
    cache->Init(const_cast<LPWSTR>((GetDataFolder() + u"Cache/").c_str()), 4096);
    DWORD cookie = 0;
    RegisterDownloadMgrClassObject(&cookie);
    CComPtr<IDownloadMgr> manager;
    manager.CoCreateInstance(CLSID_DownloadMgr, nullptr, CLSCTX_INPROC_SERVER);
    manager->put_AutoDownloadLyric(0);
    CDownloadView* view = CDownloadView::Acquire();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = service.NewSong();
        CComPtr<ISongInfo> song = Song(id, "Big " + id);
        state.ResumeTiming();
        const auto start = Clock::now();
        manager->DownloadSong(song);
        // The refresh as the page's timer runs it, only more often, so the wait adds little. The
        // song's transfer into the cache is timed apart: the rest is the download task's 500 ms look
        // at its cache task and file copy.
        CComBSTR fileId(Utf8ToUtf16("f" + id).c_str());
        bool transferred = false;
        while (view->m_downloading.GetCount() > 0) {
            if (!transferred) {
                LONG exists = 0;
                CComPtr<ICacheTask> task;
                cache->IsHttpCacheTaskExsit(fileId, nullptr, nullptr, 0, &exists, &task);
                if (task && task->GetState() == CACHE_TASK_COMPLETED) {
                    transferred = true;
                    KeepBest(&g_bestTransfer, Clock::now() - start);
                }
            }
            view->Schedule();
            if (view->m_downloading.GetCount() > 0 &&
                view->m_downloading.GetAt(0)->State() == DOWN_TASK_ERROR) {
                state.SkipWithError("the download failed");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        KeepBest(&g_bestPage, Clock::now() - start);
        state.PauseTiming();
        const std::string path = view->m_downloaded.GetCount()
                                     ? vireola::Utf16ToUtf8(view->m_downloaded.GetAt(0)->LocalFilePath())
                                     : std::string();
        std::error_code ignored;
        if (path.empty() || fs::file_size(path, ignored) != kSongBytes)
            state.SkipWithError("the song did not arrive whole");
        fs::remove(path, ignored);
        view->m_downloaded.RemoveAll();
        cache->RemoveCacheFileById(const_cast<LPWSTR>(Utf8ToUtf16("f" + id).c_str()));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSongBytes));
    CDownloadView::Release();
    manager.Release();
    CoRevokeClassObject(cookie);
    cache.Release();
}

void BM_Curl50MB(benchmark::State& state) {
    Service& service = TheService();
    const std::string url = service.online.SongUrl("f" + service.NewSong());
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool fetched = CurlToNull(url);
        KeepBest(&g_bestCurl, Clock::now() - start);
        if (!fetched)
            state.SkipWithError("curl failed or is missing");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSongBytes));
}

BENCHMARK(BM_RefreshTick1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownloadPage50MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Curl50MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
    Home home;
    if (!StartComWithManifest())
        return 1;
    vireola::testing::LoadProgramSkin();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_bestPage > 0 && g_bestCurl > 0)
        std::printf(
            "download page: best %.1f ms, curl: best %.1f ms; the page reaches %.0f %% of curl's "
            "throughput\n",
            g_bestPage * 1e3, g_bestCurl * 1e3, 100.0 * g_bestCurl / g_bestPage);
    if (g_bestTransfer > 0 && g_bestCurl > 0)
        std::printf("the transfer into the song cache alone: best %.1f ms, %.0f %% of curl's throughput\n",
                    g_bestTransfer * 1e3, 100.0 * g_bestCurl / g_bestTransfer);
    benchmark::Shutdown();
    return 0;
}
