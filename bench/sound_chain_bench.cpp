// The whole playback chain (read, decode, equaliser on, convert, render into the null output at full
// speed) against libmpg123 decoding the same MP3 alone; prints the ratio of processor times. Then the
// processor load while the same stream plays in real time through the paced null output.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/mpg123_reference.h"
#include "platform/com/streams.h"
#include "platform/dsound/dsound_test.h"
#include "platform/kernel/synch.h"
#include "playback/codecs/mp3_reader.h"
#include "playback/sound_buffer.h"
#include "playback/sound_core.h"
#include "playback/tests/mp3_test_codecs.h"

namespace {

constexpr int kRepeats = 120;  // two minutes of the one-second fixture

// The fixture's audio frames (as its reader hands them out) repeated: a long CBR stream.
std::vector<BYTE> MakeStream() {
    std::ifstream in(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", std::ios::binary);
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    IStream* stream = SHCreateMemStream(file.data(), static_cast<UINT>(file.size()));
    ISoundReader* reader = nullptr;
    CMP3ReaderCreator creator;
    creator.CreateInstance(&reader);
    std::vector<BYTE> payload;
    IMediaBuffer* buffer = nullptr;
    if (stream && reader && SUCCEEDED(reader->Open(stream, 0)) &&
        SUCCEEDED(CreateMediaBuffer(&buffer, nullptr, 65536))) {
        while (reader->Read(buffer) == S_OK) {
            BYTE* data = nullptr;
            DWORD length = 0;
            buffer->GetBufferAndLength(&data, &length);
            payload.insert(payload.end(), data, data + length);
        }
        buffer->Release();
    }
    if (reader)
        reader->Release();
    if (stream)
        stream->Release();
    std::vector<BYTE> out;
    for (int i = 0; i < kRepeats; ++i)
        out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

const std::vector<BYTE>& Stream() {
    static const std::vector<BYTE> stream = MakeStream();
    return stream;
}

// A playing core over the long stream; null when it did not start.
CComObject<CSoundCore>* StartCore(bool equaliser) {
    IStream* stream = SHCreateMemStream(Stream().data(), static_cast<UINT>(Stream().size()));
    CComObject<CSoundCore>* core = nullptr;
    CComObject<CSoundCore>::CreateInstance(&core);
    core->AddRef();
    core->SetCodecs(&kMp3Codecs);
    core->SetFadeFlags(0);
    const EQ_DATA eq{{3, 2, 1, 0, -1, -2, -1, 0, 1, 2}, 0};
    const bool ok = SUCCEEDED(core->Init(nullptr, stream, reinterpret_cast<LPCWSTR>(u"mp3"))) &&
                    SUCCEEDED(core->SetEQ(equaliser, &eq)) && SUCCEEDED(core->Play());
    stream->Release();
    if (!ok) {
        core->Release();
        return nullptr;
    }
    return core;
}

// Argument: equaliser on (1) or off (0, to tell its share).
void WholeChain(benchmark::State& state) {
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Fast);
    for (auto _ : state) {
        CComObject<CSoundCore>* core = StartCore(state.range(0) != 0);
        if (core == nullptr) {
            state.SkipWithError("the core did not start");
            break;
        }
        SoundState playing = SOUND_PLAYING;
        // Polled coarsely: this thread's wake-ups count as processor time of the chain only.
        while (core->GetState(&playing) == S_OK && playing != SOUND_STOPPED)
            Sleep(20);
        core->Release();
    }
}

void Mpg123Alone(benchmark::State& state) {
    for (auto _ : state) DecodeWithMpg123(Stream(), 16384);
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor load of real-time playback, as a share of one core, over a few seconds of playing.
void RealTimeLoad(benchmark::State& state) {
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Realtime);
    for (auto _ : state) {
        CComObject<CSoundCore>* core = StartCore(true);
        if (core == nullptr) {
            state.SkipWithError("the core did not start");
            break;
        }
        Sleep(1000);  // past the start-up fill
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        Sleep(4000);
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        core->Release();
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

// Processor time of the whole process: the chain runs on the core's own thread.
BENCHMARK(WholeChain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(Mpg123Alone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(RealTimeLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (Stream().empty()) {
        std::fprintf(stderr, "cannot build the test stream from %s\n", VIREOLA_TEST_DATA);
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto time = [&](const std::string& name) {
        // Repetitions report medians; a single run its own time.
        for (const std::string& key :
             {name + "/process_time_median", name + "_median", name + "/process_time", name}) {
            const auto found = reporter.times.find(key);
            if (found != reporter.times.end())
                return found->second;
        }
        return 0.0;
    };
    const double chain = time("WholeChain/1"), plain = time("WholeChain/0"), alone = time("Mpg123Alone");
    if (chain > 0 && alone > 0)
        std::printf(
            "ratio (whole chain / libmpg123 alone, processor time): %.3f (goal: at most 1.5); "
            "without the equaliser: %.3f\n",
            chain / alone, plain / alone);
    std::printf("real-time playback load: see cpu_percent above (goal: below 2%% of one core)\n");
    benchmark::Shutdown();
    return 0;
}
