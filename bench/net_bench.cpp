// Net: a 50 MB download from the loopback service through the resuming downloader against curl
// fetching the same address into /dev/null in the same run (goal: at least 90 % of curl's
// throughput), and the cache manager's first scan of a folder of 5,000 cache files (goal: under
// 200 ms). Each prints its best time; the download also the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "net/cache_mgr.h"
#include "net/cache_task.h"
#include "net/http_downloader.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/object.h"
#include "testing/fake_service.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFileBytes = size_t(50) << 20;
constexpr int kCacheFiles = 5000;

// Best times in seconds, written by the benchmarks and read by main at the end; 0 means not
// measured.
double g_bestDownloader = 0, g_bestCurl = 0, g_bestScan = 0;

// The first time replaces the 0, later ones only when shorter: 0.30, 0.25, 0.28 leaves 0.25.
void KeepBest(double* best, Clock::duration took) {
    const double seconds = std::chrono::duration<double>(took).count();
    if (*best == 0 || seconds < *best)
        *best = seconds;
}

std::string Folder(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so the caller gets the folder
    // really made, or an empty string on failure.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

struct Loopback {
    vireola::testing::FakeService service;
    std::string url;
    Loopback() {
        vireola::testing::FakeResponse file;
        file.body.assign(kFileBytes, '\0');
        // Marks the start of each 4096-byte block with the low eight bits of its number, so block
        // 257 begins with 1.
        for (size_t i = 0; i < file.body.size(); i += 4096)
            file.body[i] = static_cast<char>(i >> 12);
        // BM_Downloader50MB accepts only status 206, the answer to a range request, so the service
        // has to serve ranges.
        file.ranges = true;
        file.contentType = "audio/mpeg";
        service.Route("GET", "/song.mp3", std::move(file));
        url = service.Url("/song.mp3");
    }
};

// One service for both downloads, started by the first call, which each benchmark makes ahead of
// its timed loop.
Loopback& Service() {
    static Loopback loopback;
    return loopback;
}

// Waits for the end of one download.
class Ending : public vireola::com::ScopedObject<IHttpDownloaderEvents> {
public:
    void OnDownloadComplete(LONG status) override { End(status); }
    void OnDownloadFailed(LONG, LPWSTR) override { End(-1); }
    void OnDownloadConnect() override {}
    void OnProgressChanged(ULONG, ULONG) override {}

    // Blocks until End has stored a status other than 0. An event that came before the call is not
    // lost, since the status is tested first. Setting it back to 0 makes the object ready for the
    // next round.
    LONG Wait() {
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [&] { return m_status != 0; });
        return std::exchange(m_status, 0);
    }

private:
    void End(LONG status) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_ended.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_ended;
    LONG m_status = 0;
};

void BM_Downloader50MB(benchmark::State& state) {
    const std::string url = Service().url;
    const std::string folder = Folder("net-bench-download");
    const std::u16string path = vireola::Utf8ToUtf16(folder + "/song.tmp");
    Ending ending;
    for (auto _ : state) {
        // Each round must fetch the whole file, so what the last one left is removed before the
        // resuming downloader starts.
        std::filesystem::remove(folder + "/song.tmp");
        CComPtr<IHttpDownloader> downloader;
        vireola::net::CHttpDownloader::CreateInstance(&downloader);
        DWORD cookie = 0;
        // Connected before StartDownload so that even an early end reaches the sink. The sink is
        // declared outside the loop and outlives each round's downloader.
        AtlAdvise(downloader, static_cast<IHttpDownloaderEvents*>(&ending), __uuidof(IHttpDownloaderEvents),
                  &cookie);
        downloader->Init(const_cast<LPWSTR>(vireola::Utf8ToUtf16(url).c_str()),
                         const_cast<LPWSTR>(path.c_str()));
        const auto start = Clock::now();
        downloader->StartDownload();
        const LONG status = ending.Wait();
        KeepBest(&g_bestDownloader, Clock::now() - start);
        // The size is asked for only after a 206, because file_size throws when the file does not
        // exist.
        if (status != 206 || std::filesystem::file_size(folder + "/song.tmp") != kFileBytes)
            state.SkipWithError("the download did not complete");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
    std::filesystem::remove_all(folder);
}

void BM_Curl50MB(benchmark::State& state) {
    const std::string url = Service().url;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool fetched = CurlToNull(url);
        KeepBest(&g_bestCurl, Clock::now() - start);
        if (!fetched)
            state.SkipWithError("curl failed or is missing");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}

// A cache folder of 5,000 files under their cache names, each 1 MB without taking room.
std::string CacheFolder() {
    static const std::string folder = [] {
        const std::string made = Folder("net-bench-cache");
        for (int i = 0; i < kCacheFiles; ++i) {
            const std::string name = vireola::Utf16ToUtf8(
                vireola::net::CacheFileName(vireola::Utf8ToUtf16(std::to_string(i)), u"mp3"));
            const std::string path = made + "/" + name;
            std::ofstream(path).close();
            // resize_file needs an existing file, hence the empty one made just before.
            std::filesystem::resize_file(path, 1 << 20);
        }
        return made;
    }();
    return folder;
}

void BM_CacheScan5000(benchmark::State& state) {
    const std::u16string folder = vireola::Utf8ToUtf16(CacheFolder());
    for (auto _ : state) {
        // A new manager each round, since the first scan is what is measured. The smart pointer
        // holds the reference that keeps it alive until the round ends.
        CComObject<vireola::net::CCacheMgr>* manager = nullptr;
        CComObject<vireola::net::CCacheMgr>::CreateInstance(&manager);
        CComPtr<ICacheMgr> held(manager);
        const auto start = Clock::now();
        manager->Init(const_cast<LPWSTR>(folder.c_str()), 131072);
        // Polling adds roughly one sleep at most, about 0.1 ms against a goal of 200 ms.
        while (!manager->ScanDone())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        KeepBest(&g_bestScan, Clock::now() - start);
        // 5000 << 20 is 5,242,880,000, too large for 32 bits, so the count is widened before the
        // shift.
        if (manager->IndexedBytes() != ULONGLONG(kCacheFiles) << 20)
            state.SkipWithError("the scan missed files");
    }
}

// Best of a fixed number of rounds each, so that both meet the machine's load alike.
BENCHMARK(BM_Downloader50MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_Curl50MB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);
// Wall time matters here: the benchmark's own thread mostly sleeps while the scan runs, so its
// processor time would say little.
BENCHMARK(BM_CacheScan5000)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (!StartComWithManifest())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Both fetch the same number of bytes, so throughput is the inverse of time: curl at 45 ms and
    // the downloader at 50 ms give 90 %. The goal is not enforced; the exit code stays 0.
    if (g_bestDownloader > 0 && g_bestCurl > 0)
        std::printf(
            "downloader: best %.1f ms, curl: best %.1f ms; the downloader reaches %.0f %% of curl's "
            "throughput\n",
            g_bestDownloader * 1e3, g_bestCurl * 1e3, 100.0 * g_bestCurl / g_bestDownloader);
    if (g_bestScan > 0)
        std::printf("cache scan of %d files: best %.1f ms\n", kCacheFiles, g_bestScan * 1e3);
    // Returns the folder the scan used; if the scan was filtered out, this call makes the folder
    // first and then removes it.
    std::filesystem::remove_all(CacheFolder());
    benchmark::Shutdown();
    return 0;
}
