// Adding a folder of 5,000 files, half of them no songs, to a play list through LocalFileOp (by the
// manifest, as the program does): the whole run, the folder scan before the first progress report,
// and the longest time the calling (user-interface) thread went without reporting progress, which is
// when the progress dialog serves its messages. Goal: no gap of 100 ms or more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "interfaces/player.h"
#include "interfaces/widgets.h"
#include "platform/atl/atlbase.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialog_hooks.h"
#include "testing/temp_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 5000;

struct Folder {
    vireola::testing::TempFolder folder;
    Folder() {
        for (int i = 0; i < kFiles / 2; ++i) {
            std::filesystem::copy_file(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3",
                                       folder / ("song" + std::to_string(i) + ".mp3"));
            std::filesystem::copy_file(std::string(VIREOLA_TEST_DATA) + "/make_fixtures.sh",
                                       folder / ("notes" + std::to_string(i) + ".txt"));
        }
    }
};

// A progress dialog that measures the time between the calls the adding makes on it.
class GapMeter final : public IProgressDialog, public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IClassFactory)
            return *ppv = static_cast<IClassFactory*>(this), S_OK;
        if (riid == IID_IUnknown || riid == __uuidof(IProgressDialog))
            return *ppv = static_cast<IProgressDialog*>(this), S_OK;
        return *ppv = nullptr, E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
    HRESULT LockServer(BOOL) override { return S_OK; }
    HRESULT StartProgressDialog(HWND, IUnknown*, DWORD, LPCVOID) override { return Tick(), S_OK; }
    HRESULT StopProgressDialog() override { return Tick(), S_OK; }
    HRESULT SetTitle(PCWSTR) override { return S_OK; }
    HRESULT SetAnimation(HINSTANCE, UINT) override { return E_NOTIMPL; }
    BOOL HasUserCancelled() override { return Tick(), FALSE; }
    HRESULT SetProgress(DWORD, DWORD) override { return Tick(), S_OK; }
    HRESULT SetProgress64(ULONGLONG, ULONGLONG) override { return Tick(), S_OK; }
    HRESULT SetLine(DWORD, PCWSTR, BOOL, LPCVOID) override { return Tick(), S_OK; }
    HRESULT SetCancelMsg(PCWSTR, LPCVOID) override { return S_OK; }
    HRESULT Timer(DWORD, LPCVOID) override { return S_OK; }

    void Start() {
        start_ = last_ = Clock::now();
        firstReport_ = Clock::duration::zero();
        longest_ = Clock::duration::zero();
    }
    double LongestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    double ScanMs() const { return std::chrono::duration<double, std::milli>(firstReport_).count(); }

private:
    void Tick() {
        const Clock::time_point now = Clock::now();
        if (firstReport_ == Clock::duration::zero())
            firstReport_ = now - start_;
        else
            longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    Clock::time_point start_, last_;
    Clock::duration firstReport_{}, longest_{};
};

GapMeter g_meter;
double g_longest = 0, g_scan = 0;

void AddFolder(benchmark::State& state) {
    static const Folder folder;
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_ProgressDialog, static_cast<IClassFactory*>(&g_meter), CLSCTX_INPROC_SERVER,
                          REGCLS_MULTIPLEUSE, &cookie);
    vireola::ui::test::SetDialogHook(
        [](const vireola::ui::DialogRequest&, vireola::ui::DialogAnswer* answer) {
            answer->paths = {folder.folder.path().u16string()};
            return true;
        });
    CComPtr<ILocalFileOp> op;
    if (FAILED(op.CoCreateInstance(CLSID_LocalFileOp, nullptr, CLSCTX_INPROC_SERVER))) {
        state.SkipWithError("no LocalFileOp");
        return;
    }
    LONG added = 0;
    for (auto _ : state) {
        CComPtr<ISongList> list;
        list.CoCreateInstance(CLSID_SongList, nullptr, CLSCTX_INPROC_SERVER);
        list->_InitListKey(u"bench");
        g_meter.Start();
        op->AddLocalFolderToSongListOp(0, list);
        g_longest = std::max(g_longest, g_meter.LongestMs());
        g_scan = std::max(g_scan, g_meter.ScanMs());
        list->GetCount(&added);
    }
    state.counters["songs"] = static_cast<double>(added);
    vireola::ui::test::SetDialogHook(nullptr);
    CoRevokeClassObject(cookie);
}
BENCHMARK(AddFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!StartComWithManifest())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "folder scan of %d files before the first report: %.1f ms; longest time without a report: %.1f ms "
        "(goal: under 100 ms)\n",
        kFiles, g_scan, g_longest);
    CoUninitialize();
    return 0;
}
