// The user-interface thread with much to list: adding a folder of 5,000 files, half of them no songs,
// to a play list through LocalFileOp (by the manifest, as the program does), and starting the default
// play-list page on a stored list of 100,000 songs until it shows them. For each, the whole run and the
// longest time the thread went without coming round its message loop, measured by a message that
// posts itself again each time it is handled. Goal: no gap of 100 ms or more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/page_bench_support.h"
#include "interfaces/player.h"
#include "interfaces/widgets.h"
#include "platform/atl/atlbase.h"
#include "platform/com/object.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/winuser.h"
#include "testing/recording_host.h"
#include "testing/temp_folder.h"
#include "vireola/pages/default_play_list.h"
#include "vireola/song_list_db.h"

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
double g_longest = 0, g_longestStart = 0, g_longestIdle = 0;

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
    vireola::ui::test::SetDialogHook(nullptr);
    CoRevokeClassObject(cookie);
}
BENCHMARK(AddFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kStoredSongs = 100000;

// The program's store holds a default list of kStoredSongs local songs.
bool StoreLongList() {
    CComPtr<IListManager> manager;
    CComPtr<ISongList> list;
    CComPtr<ISongInfo> song;
    if (FAILED(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(manager->CreateAloneSongList(&list)) ||
        FAILED(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER)))
        return false;
    list->_InitListKey(kDefaultListKey);
    song->put_SongArtists(u"Band");
    song->put_DurationMsec(61000);
    song->put_SongFileSource(FILE_SOURCE_LOCAL);
    for (int i = 0; i < kStoredSongs; ++i) {
        const std::string n = std::to_string(i);
        const std::u16string title(n.begin(), n.end());
        song->put_SongTitle((u"Song " + title).c_str());
        song->put_LocalFilePath((u"/music/" + title + u".mp3").c_str());
        list->AddSong(song, nullptr, nullptr);
    }
    return SaveDefaultList(list) == S_OK;
}

void StartWithLongList(benchmark::State& state) {
    if (!StoreLongList()) {
        state.SkipWithError("no stored list");
        return;
    }
    vireola::testing::RecordingHost host;
    if (!ShowDefaultPagePanel(host)) {
        state.SkipWithError("no host");
        return;
    }
    auto* panel = dynamic_cast<CBkDiv*>(host.Find(12010));
    CComPtr<IListManager> manager;
    manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
    LONG shown = 0;
    for (auto _ : state) {
        auto page = std::make_unique<vireola::pages::CDefaultPlayList>();
        g_heart.Start();
        page->Init();
        page->BindControls(panel);
        MSG m;
        while (!page->ListShown() && GetMessageW(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        UpdateWindow(host.Hwnd());  // the rows in view painted
        g_heart.Stop();
        g_longestStart = std::max(g_longestStart, g_heart.LongestMs());
        state.PauseTiming();
        page->Adapter()->GetSongList()->GetCount(&shown);
        page.reset();  // saves the list, as at the program's end
        manager->RemoveList(kDefaultListKey);
        state.ResumeTiming();
    }
    state.counters["songs"] = static_cast<double>(shown);
}
BENCHMARK(StartWithLongList)->Unit(benchmark::kMillisecond)->Iterations(3);

// The loop with nothing to do for as long: what the machine alone (its load) costs the gaps.
void IdleLoop(benchmark::State& state) {
    for (auto _ : state) {
        g_heart.Start();
        const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
        MSG m;
        while (Clock::now() < end && GetMessageW(&m, nullptr, 0, 0))
            DispatchMessageW(&m);
        g_heart.Stop();
        g_longestIdle = std::max(g_longestIdle, g_heart.LongestMs());
    }
}
BENCHMARK(IdleLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The stored list goes to a data home of its own.
    const vireola::testing::TempFolder home;
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    if (!StartComWithManifest())
        return 1;
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = Heartbeat::Proc;
    wc.lpszClassName = u"LocalFilesBenchHeartbeat";
    RegisterClassExW(&wc);
    g_heart.hwnd = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr);
    benchmark::RunSpecifiedBenchmarks();
    DestroyWindow(g_heart.hwnd);
    std::printf(
        "longest time the thread did not come round its message loop (goal: under 100 ms):\n"
        "  adding a folder of %d files: %.1f ms\n"
        "  starting on a stored list of %d songs until it is shown: %.1f ms\n"
        "  nothing to do for 5 s (the machine's own share): %.1f ms\n",
        kFiles, g_longest, kStoredSongs, g_longestStart, g_longestIdle);
    CoUninitialize();
    return 0;
}
