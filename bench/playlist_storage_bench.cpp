// Saving and loading a default play list of 10,000 songs through its database (libplayer.so and
// libbedrock.so by the manifest make the list and its songs, as in the program).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "testing/temp_folder.h"
#include "vireola/song_list_db.h"

namespace {

constexpr int kSongs = 10000;

struct Store {
    vireola::testing::TempFolder folder;
    CSongListStore store{folder.Wide("userdata.db")};
    CComPtr<IListManager> manager;
    CComPtr<ISongList> list;
    Store() {
        manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER);
        manager->CreateSongList(kDefaultListKey, &list);
        for (int i = 0; i < kSongs; ++i) {
            const std::u16string n = vireola::Utf8ToUtf16(std::to_string(i));
            CComPtr<ISongInfo> song;
            song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER);
            song->put_SongFileSource(FILE_SOURCE_LOCAL);
            song->put_LocalFilePath(
                (u"/home/listener/Music/Artist " + n + u"/Song title " + n + u".mp3").c_str());
            song->put_SongTitle((u"Song title " + n).c_str());
            song->put_SongArtists((u"Artist " + n).c_str());
            song->put_SongAlbum((u"Album " + n).c_str());
            song->put_FileFormat(u"mp3");
            song->put_FileSize(4000000 + i);
            song->put_DurationMsec(240000 + i);
            song->put_Bitrate(128);
            LONG key = 0;
            list->AddSong(song, &key, nullptr);
        }
        manager->RemoveAll();
    }
};

// Fresh pages are touched by every large text made; on some virtual machines each costs tens of
// microseconds, so their count per iteration explains times that differ between machines.
class FaultCounter {
public:
    explicit FaultCounter(benchmark::State& state) : m_state(state), m_start(MinorFaults()) {}
    ~FaultCounter() {
        m_state.counters["page_faults"] = benchmark::Counter(static_cast<double>(MinorFaults() - m_start),
                                                             benchmark::Counter::kAvgIterations);
    }

private:
    static long MinorFaults() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }
    benchmark::State& m_state;
    long m_start;
};

Store& TheStore() {
    static Store store;
    return store;
}

void SaveDefaultList10000(benchmark::State& state) {
    Store& s = TheStore();  // the list is made before the clock runs
    FaultCounter faults(state);
    for (auto _ : state)
        if (s.store.SaveDefaultList(s.list) != S_OK)
            state.SkipWithError("save failed");
}

// The list's own part of a save and a load: its XML text made and read (Player), without the
// database.
void ListToXml10000(benchmark::State& state) {
    CComQIPtr<IPersistXML> persist(TheStore().list);
    FaultCounter faults(state);
    for (auto _ : state) {
        LPWSTR xml = nullptr;
        persist->SaveToXML(&xml);
        state.counters["chars"] = static_cast<double>(std::char_traits<char16_t>::length(xml));
        CoTaskMemFree(xml);
    }
}

void ListFromXml10000(benchmark::State& state) {
    LPWSTR xml = nullptr;
    CComQIPtr<IPersistXML>(TheStore().list)->SaveToXML(&xml);
    FaultCounter faults(state);
    for (auto _ : state) {
        CComPtr<ISongList> list;
        TheStore().manager->CreateAloneSongList(&list);
        CComQIPtr<IPersistXML>(list)->LoadFromXML(xml);
        state.PauseTiming();
        list.Release();
        state.ResumeTiming();
    }
    CoTaskMemFree(xml);
}

// Loads the stored list and checks that it is whole; what the load made is let go off the clock.
bool LoadWhole(benchmark::State& state, Store& s) {
    CComPtr<ISongList> loaded;
    LONG count = 0;
    const bool whole = SUCCEEDED(s.store.LoadDefaultList(s.manager, &loaded)) && loaded &&
                       SUCCEEDED(loaded->GetCount(&count)) && count == kSongs;
    state.PauseTiming();
    loaded.Release();
    s.manager->RemoveAll();
    state.ResumeTiming();
    return whole;
}

void LoadDefaultList10000(benchmark::State& state) {
    Store& s = TheStore();
    FaultCounter faults(state);
    for (auto _ : state)
        if (!LoadWhole(state, s))
            state.SkipWithError("load failed");
}

// The goal's figure: one save and one load, as a run of the program ends and the next starts.
void SaveAndLoadDefaultList10000(benchmark::State& state) {
    Store& s = TheStore();
    FaultCounter faults(state);
    for (auto _ : state)
        if (s.store.SaveDefaultList(s.list) != S_OK || !LoadWhole(state, s))
            state.SkipWithError("save or load failed");
}

}  // namespace

BENCHMARK(SaveAndLoadDefaultList10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveDefaultList10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ListToXml10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ListFromXml10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadDefaultList10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) ||
        FAILED(VireolaLoadActivationManifest(nullptr))) {
        std::fprintf(stderr, "no COM or no manifest\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("goal: save + load under 100 ms on one core (run it pinned: taskset -c N)\n");
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
