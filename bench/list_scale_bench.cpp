// Play lists at scale, as a run of the program meets them (libplayer.so, libbedrock.so, libfile.so and
// libwidgets.so by the manifest):
// - one save plus one load of the default list in a fresh process (this program started again with
//   --fresh <songs>), for 1,000, 10,000 and 100,000 songs, in processor time;
// - the longest time the user-interface thread is busy (the longest gap of an idle probe, a 5 ms timer,
//   as a frame-time measurement would see it) while the default page starts on 100,000 stored songs,
//   while 10,000 files are added, and while the changed list (110,000 songs) is saved in the background,
//   split by the scheduler's counts into the thread's own time on a core and its wait for a core (on a
//   loaded machine the gap is mostly the wait: the on-core part is what the program itself spends);
// - adding 10,000 files of a four-minute song (processor time of the process, nothing else running on
//   the thread) against a plain TagLib loop over the same files;
// - the page going with an unchanged list of 100,000 songs (the end of a run).
// Medians of RUNS runs (default 5). Pin it to compare runs: taskset -c 2,3 build/rel/bin/list_scale_bench.
#include <sys/resource.h>
#include <sys/wait.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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
#include "vireola/list_db.h"
#include "vireola/pages/default_play_list.h"
#include "vireola/program_folders.h"
#include "vireola/song_list_db.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Page faults of the process so far: on a virtual machine each costs microseconds of processor time.
double Faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int Runs() {
    const char* runs = std::getenv("RUNS");
    return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 5;
}

// A default list of `count` local songs, as files added from a music folder give them.
CComPtr<ISongList> MakeList(IListManager* manager, int count) {
    CComPtr<ISongList> list;
    CComPtr<ISongInfo> song;
    if (FAILED(manager->CreateAloneSongList(&list)) ||
        FAILED(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER)))
        return nullptr;
    list->_InitListKey(kDefaultListKey);
    song->put_SongFileSource(FILE_SOURCE_LOCAL);
    song->put_FileFormat(u"mp3");
    song->put_Bitrate(128);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const std::u16string w(n.begin(), n.end());
        song->put_LocalFilePath(
            (u"/home/listener/Music/Artist " + w + u"/Song title " + w + u".mp3").c_str());
        song->put_SongTitle((u"Song title " + w).c_str());
        song->put_SongArtists((u"Artist " + w).c_str());
        song->put_SongAlbum((u"Album " + w).c_str());
        song->put_FileSize(4000000 + i);
        song->put_DurationMsec(240000 + i);
        list->AddSong(song, nullptr, nullptr);
    }
    return list;
}

// --fresh <songs>: the list is made off the clock, then saved and loaded once; prints the processor
// times.
int FreshProcess(int count) {
    CComPtr<IListManager> manager;
    if (FAILED(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)))
        return 1;
    CComPtr<ISongList> list = MakeList(manager, count);
    if (!list)
        return 1;
    const double faults = Faults();
    const double before = CpuMs();
    if (SaveDefaultList(list) != S_OK)
        return 1;
    const double saved = CpuMs();
    const double savedFaults = Faults();
    list.Release();
    CSongListStore store(GetDataFolder() + u"userdata.db");
    CComPtr<ISongList> loaded;
    LONG songs = 0;
    if (FAILED(store.LoadDefaultList(manager, &loaded)) || !loaded || FAILED(loaded->GetCount(&songs)) ||
        songs != count)
        return 1;
    const double done = CpuMs();
    std::printf("save_ms=%.2f load_ms=%.2f save_faults=%.0f load_faults=%.0f\n", saved - before, done - saved,
                savedFaults - faults, Faults() - savedFaults);
    return 0;
}

// --store <songs> <folder>: the program's store (of XDG_DATA_HOME) gets a default list of the files
// <folder>/song000000.mp3 ... as adding them would give (bench/program_bench.sh starts the program on
// it).
int StoreFolder(int count, const std::string& folder) {
    CComPtr<IListManager> manager;
    CComPtr<ISongList> list;
    CComPtr<ISongInfo> song;
    if (FAILED(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) ||
        FAILED(manager->CreateAloneSongList(&list)) ||
        FAILED(song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER)))
        return 1;
    list->_InitListKey(kDefaultListKey);
    song->put_SongFileSource(FILE_SOURCE_LOCAL);
    song->put_FileFormat(u"mp3");
    song->put_Bitrate(128);
    song->put_DurationMsec(45000);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song%06d", i);
        const std::string path = folder + "/" + name + ".mp3";
        song->put_LocalFilePath(std::u16string(path.begin(), path.end()).c_str());
        song->put_SongTitle(std::u16string(name, name + std::strlen(name)).c_str());
        list->AddSong(song, nullptr, nullptr);
    }
    return SaveDefaultList(list) == S_OK ? 0 : 1;
}

struct SaveLoad {
    double save = -1, load = -1, saveFaults = -1, loadFaults = -1;
};

SaveLoad FreshRuns(const char* self, int count) {
    std::vector<double> saves, loads, saveFaults, loadFaults;
    for (int run = 0; run < Runs(); ++run) {
        const std::string command = std::string(self) + " --fresh " + std::to_string(count);
        FILE* child = popen(command.c_str(), "r");
        char line[256] = {};
        double save = -1, load = -1, savedFaults = -1, loadedFaults = -1;
        if (child && std::fgets(line, sizeof line, child))
            std::sscanf(line, "save_ms=%lf load_ms=%lf save_faults=%lf load_faults=%lf", &save, &load,
                        &savedFaults, &loadedFaults);
        if (child)
            pclose(child);
        if (save >= 0) {
            saves.push_back(save);
            loads.push_back(load);
            saveFaults.push_back(savedFaults);
            loadFaults.push_back(loadedFaults);
        }
    }
    return {Median(saves), Median(loads), Median(saveFaults), Median(loadFaults)};
}

// The thread's time on a core and waiting for one, from the scheduler's own count
// (/proc/thread-self/schedstat), so that a gap can be split into the thread's own work, the machine's
// load, and waiting for something (a lock, the disk).
struct ThreadTimes {
    Clock::duration running{}, queued{};
    static ThreadTimes Now() {
        ThreadTimes t;
        if (FILE* f = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0, wait = 0;
            if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) {
                t.running = std::chrono::nanoseconds(run);
                t.queued = std::chrono::nanoseconds(wait);
            }
            std::fclose(f);
        }
        return t;
    }
};

// The idle probe: a 5 ms timer; the longest time between two of its turns is the longest time the
// thread was busy with something else (plus at most the period). Of that longest gap it also keeps
// how long the thread ran and how long it waited for a core.
struct Probe {
    static constexpr UINT kPeriodMs = 5;
    Clock::time_point last;
    ThreadTimes lastTimes;
    Clock::duration longest{}, longestRunning{}, longestQueued{};
    HWND hwnd = nullptr;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Start() {
        last = Clock::now();
        lastTimes = ThreadTimes::Now();
        longest = longestRunning = longestQueued = Clock::duration::zero();
        SetTimer(hwnd, 1, kPeriodMs, nullptr);
    }
    void Turn() {
        const Clock::time_point now = Clock::now();
        const ThreadTimes times = ThreadTimes::Now();
        if (now - last > longest) {
            longest = now - last;
            longestRunning = times.running - lastTimes.running;
            longestQueued = times.queued - lastTimes.queued;
        }
        last = now;
        lastTimes = times;
    }
    struct Gap {
        double ms, runningMs, queuedMs;
    };
    Gap Stop() {
        KillTimer(hwnd, 1);
        Turn();
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        return {ms(longest), ms(longestRunning), ms(longestQueued)};
    }
};

Probe g_probe;

LRESULT CALLBACK Probe::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_TIMER)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    g_probe.Turn();
    return 0;
}

template <class Done>
void Serve(Done done) {
    MSG m;
    while (!done() && GetMessageW(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

constexpr int kStored = 100000, kAdded = 10000;

struct Figures {
    std::vector<Probe::Gap> startGap, addGap, saveGap;
    std::vector<double> addCpu, tagLibCpu, endMs, startMs;
};

// A song of a usual length (some four minutes, 4 MB): the tagged fixture's frames, repeated.
void WriteSong(const std::filesystem::path& path) {
    std::ifstream in(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", std::ios::binary);
    const std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto byte = [&](size_t i) { return size_t(static_cast<unsigned char>(fixture[i]) & 0x7F); };
    const size_t tagEnd = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9));
    std::ofstream out(path, std::ios::binary);
    out << fixture.substr(0, tagEnd);
    for (int i = 0; i < 240; ++i)
        out << fixture.substr(tagEnd);
}

// 10,000 names of one MP3 (hard links: the same bytes, read as 10,000 files).
struct AddedFiles {
    vireola::testing::TempFolder folder;
    std::vector<std::u16string> wide;
    std::vector<std::string> paths;
    AddedFiles() {
        const std::filesystem::path first = folder / "song0.mp3";
        WriteSong(first);
        for (int i = 0; i < kAdded; ++i) {
            const std::filesystem::path path = folder / ("song" + std::to_string(i) + ".mp3");
            if (i > 0)
                std::filesystem::create_hard_link(first, path);
            paths.push_back(path.string());
            wide.push_back(path.u16string());
        }
    }
};

double PlainTagLib(const AddedFiles& files) {
    const double before = CpuMs();
    size_t characters = 0;
    for (const std::string& path : files.paths) {
        TagLib::FileRef file(path.c_str());
        if (file.isNull() || !file.tag())
            continue;
        characters += file.tag()->title().size() + file.tag()->artist().size() + file.tag()->album().size();
        if (file.audioProperties())
            characters +=
                size_t(file.audioProperties()->lengthInMilliseconds() + file.audioProperties()->bitrate());
    }
    const double spent = CpuMs() - before;
    return characters ? spent : -1;
}

bool PageRun(vireola::testing::RecordingHost& host, const AddedFiles& files, Figures* figures) {
    CComPtr<IListManager> manager;
    manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
    auto* panel = dynamic_cast<CBkDiv*>(host.Find(12010));
    if (!manager || !panel)
        return false;
    {
        CComPtr<ISongList> stored = MakeList(manager, kStored);
        if (!stored || SaveDefaultList(stored) != S_OK)
            return false;
    }

    // The start on the stored list, until its rows are painted.
    auto page = std::make_unique<vireola::pages::CDefaultPlayList>();
    const Clock::time_point started = Clock::now();
    g_probe.Start();
    page->Init();
    page->BindControls(panel);
    Serve([&] { return page->ListShown(); });
    UpdateWindow(host.Hwnd());
    figures->startGap.push_back(g_probe.Stop());
    figures->startMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    ISongList* list = page->Adapter()->GetSongList();
    Serve([&] { return !page->Saver()->Unsaved(); });

    // 10,000 files added through the adding dialog, as the add-files button does.
    vireola::ui::test::SetDialogHook(
        [&files](const vireola::ui::DialogRequest&, vireola::ui::DialogAnswer* answer) {
            answer->paths = files.wide;
            return true;
        });
    CComPtr<ILocalFileOp> op;
    op.CoCreateInstance(CLSID_LocalFileOp, nullptr, CLSCTX_INPROC_SERVER);
    if (!op)
        return false;
    LONG before = 0, after = 0;
    list->GetCount(&before);
    g_probe.Start();
    const double cpu = CpuMs();
    op->AddLocalFilesToSongListOp(reinterpret_cast<INT_PTR>(host.Hwnd()), list);
    figures->addCpu.push_back(CpuMs() - cpu);
    // What the adding left for the window (the new count, the list's layout and paint) counts as the
    // adding's: the thread serves its messages for 500 ms more, well before the save is due.
    const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(500);
    Serve([&] { return Clock::now() >= settled; });
    figures->addGap.push_back(g_probe.Stop());
    vireola::ui::test::SetDialogHook(nullptr);
    list->GetCount(&after);
    if (after - before != kAdded)
        std::fprintf(stderr, "added %ld songs, not %d\n", long(after - before), kAdded);

    // The changed list of 110,000 songs is saved beside the thread a short time later.
    g_probe.Start();
    Serve([&] { return !page->Saver()->Unsaved(); });
    figures->saveGap.push_back(g_probe.Stop());

    // The end of the run with nothing changed since.
    const Clock::time_point ending = Clock::now();
    page.reset();
    figures->endMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - ending).count());
    manager->RemoveList(kDefaultListKey);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does before anything opens a database.
    UseLargePagesForListDbTexts();
    // The stored lists go to a data home of their own.
    const vireola::testing::TempFolder home;
    if (argc == 4 && std::strcmp(argv[1], "--store") == 0) {
        if (!StartComWithManifest())
            return 1;
        const int result = StoreFolder(std::atoi(argv[2]), argv[3]);
        CoUninitialize();
        return result;
    }
    if (argc == 3 && std::strcmp(argv[1], "--fresh") == 0) {
        if (!StartComWithManifest())
            return 1;
        const int result = FreshProcess(std::atoi(argv[2]));
        CoUninitialize();
        return result;
    }
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    std::printf("%d runs each, medians; machine: %ld cores, load average at start %s", Runs(),
                sysconf(_SC_NPROCESSORS_ONLN), [] {
                    static char load[64] = "?\n";
                    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
                        std::fgets(load, sizeof load, f);
                        std::fclose(f);
                    }
                    return load;
                }());

    std::printf("\none save plus one load of the default list in a fresh process (processor time, ms):\n");
    std::printf("%10s %10s %10s %10s %14s %14s\n", "songs", "save", "load", "together", "save faults",
                "load faults");
    double at10k = 0, at100k = 0;
    for (int songs : {1000, 10000, 100000}) {
        const SaveLoad s = FreshRuns(argv[0], songs);
        std::printf("%10d %10.1f %10.1f %10.1f %14.0f %14.0f\n", songs, s.save, s.load, s.save + s.load,
                    s.saveFaults, s.loadFaults);
        if (songs == 10000)
            at10k = s.save + s.load;
        if (songs == 100000)
            at100k = s.save + s.load;
    }
    std::printf(
        "goal: 10,000 songs under 150 ms; cost at 100,000 / cost at 10,000 = %.1f (goal: at most 11)\n",
        at10k > 0 ? at100k / at10k : -1.0);

    if (!StartComWithManifest())
        return 1;
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = Probe::Proc;
    wc.lpszClassName = u"ListScaleBenchProbe";
    RegisterClassExW(&wc);
    g_probe.hwnd = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr);
    DWORD cookie = 0;
    static QuietProgress progress;
    CoRegisterClassObject(CLSID_ProgressDialog, static_cast<IClassFactory*>(&progress), CLSCTX_INPROC_SERVER,
                          REGCLS_MULTIPLEUSE, &cookie);
    vireola::testing::RecordingHost host;
    if (!ShowDefaultPagePanel(host)) {
        std::fprintf(stderr, "no host\n");
        return 1;
    }
    const AddedFiles files;
    Figures figures;
    for (int run = 0; run < Runs(); ++run) {
        figures.tagLibCpu.push_back(PlainTagLib(files));
        if (!PageRun(host, files, &figures)) {
            std::fprintf(stderr, "the page run failed\n");
            return 1;
        }
    }
    // The machine's own share: the probe with nothing else to do for 2 s.
    g_probe.Start();
    const Clock::time_point idleEnd = Clock::now() + std::chrono::seconds(2);
    Serve([&] { return Clock::now() >= idleEnd; });
    const Probe::Gap idle = g_probe.Stop();

    std::printf(
        "\nlongest time the user-interface thread was busy (idle probe every %u ms; goal: 50 ms), and of "
        "that "
        "gap the thread's time on a core / waiting for a core (the rest it waited for something else):\n",
        Probe::kPeriodMs);
    auto gap = [](const char* what, const std::vector<Probe::Gap>& gaps) {
        std::vector<double> ms, running, queued;
        for (const Probe::Gap& g : gaps) {
            ms.push_back(g.ms);
            running.push_back(g.runningMs);
            queued.push_back(g.queuedMs);
        }
        std::printf("  %-44s %7.1f ms  (on a core %.1f, waiting for one %.1f)\n", what, Median(ms),
                    Median(running), Median(queued));
    };
    gap(("start on " + std::to_string(kStored) + " stored songs until shown:").c_str(), figures.startGap);
    std::printf("  %-44s %7.0f ms\n", "  (the start itself, until shown)", Median(figures.startMs));
    gap(("adding " + std::to_string(kAdded) + " files:").c_str(), figures.addGap);
    gap("the changed list saved in the background:", figures.saveGap);
    gap("nothing to do for 2 s (the machine):", {idle});
    const double ratio = Median(figures.addCpu) / Median(figures.tagLibCpu);
    std::printf(
        "\nadding %d files: %.0f ms of processor time, plain TagLib loop %.0f ms: %.2fx (goal: at most "
        "1.3x)\n",
        kAdded, Median(figures.addCpu), Median(figures.tagLibCpu), ratio);
    std::printf(
        "the page going with an unchanged list of %d songs: %.1f ms (goal: the whole exit under 200 ms)\n",
        kStored + kAdded, Median(figures.endMs));
    CoRevokeClassObject(cookie);
    DestroyWindow(g_probe.hwnd);
    CoUninitialize();
    return 0;
}
