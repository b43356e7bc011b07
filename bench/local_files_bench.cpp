// Adding a folder of 5,000 files, half of them no songs, to a play list through LocalFileOp (by the
// manifest, as the program does): the whole run, and the longest time the calling (user-interface)
// thread went without coming round its message loop, measured by a message that posts itself again
// each time it is handled. Goal: no gap of 100 ms or more.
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
#include "platform/com/object.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/winuser.h"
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

// A progress dialog that shows nothing.
class QuietProgress final : public vireola::com::ScopedObject<IProgressDialog, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
    HRESULT LockServer(BOOL) override { return S_OK; }
    HRESULT StartProgressDialog(HWND, IUnknown*, DWORD, LPCVOID) override { return S_OK; }
    HRESULT StopProgressDialog() override { return S_OK; }
    HRESULT SetTitle(PCWSTR) override { return S_OK; }
    HRESULT SetAnimation(HINSTANCE, UINT) override { return E_NOTIMPL; }
    BOOL HasUserCancelled() override { return FALSE; }
    HRESULT SetProgress(DWORD, DWORD) override { return S_OK; }
    HRESULT SetProgress64(ULONGLONG, ULONGLONG) override { return S_OK; }
    HRESULT SetLine(DWORD, PCWSTR, BOOL, LPCVOID) override { return S_OK; }
    HRESULT SetCancelMsg(PCWSTR, LPCVOID) override { return S_OK; }
    HRESULT Timer(DWORD, LPCVOID) override { return S_OK; }
};

// The gaps between turns of the thread's message loop: a window's message that posts itself again.
struct Heartbeat {
    Clock::time_point last;
    Clock::duration longest{};
    bool beating = false;
    HWND hwnd = nullptr;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Start() {
        last = Clock::now();
        longest = Clock::duration::zero();
        beating = true;
        PostMessageW(hwnd, WM_APP, 0, 0);
    }
    void Stop() {
        beating = false;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
    double LongestMs() const { return std::chrono::duration<double, std::milli>(longest).count(); }
};

Heartbeat g_heart;

LRESULT CALLBACK Heartbeat::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_APP)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    const Clock::time_point now = Clock::now();
    g_heart.longest = std::max(g_heart.longest, now - g_heart.last);
    g_heart.last = now;
    if (g_heart.beating)
        PostMessageW(hwnd, WM_APP, 0, 0);
    return 0;
}

QuietProgress g_progress;
double g_longest = 0;

void AddFolder(benchmark::State& state) {
    static const Folder folder;
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_ProgressDialog, static_cast<IClassFactory*>(&g_progress),
                          CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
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
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = Heartbeat::Proc;
    wc.lpszClassName = u"LocalFilesBenchHeartbeat";
    RegisterClassExW(&wc);
    g_heart.hwnd = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr);
    LONG added = 0;
    for (auto _ : state) {
        CComPtr<ISongList> list;
        list.CoCreateInstance(CLSID_SongList, nullptr, CLSCTX_INPROC_SERVER);
        list->_InitListKey(u"bench");
        g_heart.Start();
        op->AddLocalFolderToSongListOp(0, list);
        g_heart.Stop();
        g_longest = std::max(g_longest, g_heart.LongestMs());
        list->GetCount(&added);
    }
    state.counters["songs"] = static_cast<double>(added);
    DestroyWindow(g_heart.hwnd);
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
        "adding a folder of %d files: longest time the thread did not come round its message loop: "
        "%.1f ms (goal: under 100 ms)\n",
        kFiles, g_longest);
    CoUninitialize();
    return 0;
}
