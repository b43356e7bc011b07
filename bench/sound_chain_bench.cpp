// The sound chain measured as a user would see it, on a dense input (bench/sound_chain.sh makes ten
// minutes of stereo pink noise as a 128 kbit/s MP3 and runs this with --input=PATH). Processor time
// throughout, set-up (file read, ring, filter design, thread start, FFTW planning) outside the timed
// part, medians of repetitions:
// - the equaliser alone against the same filter done with FFTW;
// - the whole chain (read, decode, 64-bit samples, equaliser, 16-bit conversion, copy into the ring
//   of the null output, which takes it at once) against libmpg123 alone decoding the same bytes;
// - whole processes: this program playing the file at full speed, against `mpg123 -t` and ffmpeg
//   with its superequalizer filter;
// - real-time playback through the paced null output with the equaliser on: processor use, wake-ups
//   per second (voluntary context switches of all threads but the one that waits) and underruns.
//
// With --play=PATH [--eq] it only plays that file at full speed and exits (the process measured in
// the comparison of whole processes).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/mpg123_reference.h"
#include "platform/base/utf.h"
#include "platform/com/streams.h"
#include "platform/dsound/dsound_test.h"
#include "platform/kernel/synch.h"
#include "playback/equalizer.h"
#include "playback/sound_core.h"
#include "playback/tests/mp3_test_codecs.h"
#ifdef VIREOLA_BENCH_FFTW
#include "bench/fftw_equaliser.h"
#endif

#include <fcntl.h>  // after the COM headers: its LOCK_ macros would clash with their names

extern char** environ;

namespace {

constexpr int kRepetitions = 7;
constexpr int kEqSeconds = 60;      // of the input, for the equaliser alone
constexpr int kBlockFrames = 1152;  // what the decoder hands out at a time
const EQ_DATA kEq{{3, 2, 1, 0, -1, -2, -1, 0, 1, 2}, 0};

std::string g_input;

std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::vector<BYTE>& InputBytes() {
    static const std::vector<BYTE> bytes = ReadFile(g_input);
    return bytes;
}

// The first seconds of the input, decoded by libmpg123, as interleaved stereo 64-bit samples.
const std::vector<double>& InputSamples() {
    static const std::vector<double> samples = [] {
        std::vector<double> out;
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_FLAGS, MPG123_QUIET, 0);
        mpg123_format_none(h);
        mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
        mpg123_open_feed(h);
        mpg123_feed(h, InputBytes().data(), InputBytes().size());
        const size_t wanted = static_cast<size_t>(kEqSeconds) * 44100 * 2;
        while (out.size() < wanted) {
            off_t number;
            unsigned char* audio;
            size_t n;
            const int ret = mpg123_decode_frame(h, &number, &audio, &n);
            if (ret == MPG123_OK) {
                const float* f = reinterpret_cast<const float*>(audio);
                out.insert(out.end(), f, f + n / sizeof(float));
            } else if (ret != MPG123_NEW_FORMAT) {
                break;
            }
        }
        mpg123_delete(h);
        out.resize(std::min(out.size(), wanted));
        return out;
    }();
    return samples;
}

double ProcessCpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long VoluntarySwitches(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_nvcsw;
}

// ---- The equaliser alone ----

CEqualizer_FIR MakeEqualiser() {
    CEqualizer_FIR eq;
    eq.Init(44100, 2);
    eq.SetParams(kEq);
    return eq;
}

// Runs the input through an equaliser block by block, each block copied into a small buffer and
// filtered in place as the sound source does; the output is collected into `out` when given.
template <class Filter>
void FilterAll(Filter filter, std::vector<double>* out = nullptr) {
    const std::vector<double>& input = InputSamples();
    std::vector<double> block(kBlockFrames * 2);
    for (size_t at = 0; at < input.size(); at += block.size()) {
        const int count = static_cast<int>(std::min(block.size(), input.size() - at));
        std::copy(input.begin() + at, input.begin() + at + count, block.begin());
        const int written = filter(block.data(), count);
        if (out != nullptr)
            out->insert(out->end(), block.begin(), block.begin() + written);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}

// Argument: the transform kernels, the fastest for the processor (0) or the ones for any x86-64 (1).
void EqualiserOurs(benchmark::State& state) {
    UseFftKernels(state.range(0) != 0 ? &PortableFftKernels() : nullptr);
    CEqualizer_FIR eq = MakeEqualiser();
    UseFftKernels(nullptr);
    for (auto _ : state) {
        eq.Reset();
        FilterAll([&](double* samples, int count) {
            eq.Process(samples, count);
            eq.GetOutput(samples, &count);
            return count;
        });
    }
}

#ifdef VIREOLA_BENCH_FFTW
// The taps of our filter, from its response to an impulse (the filter is symmetric about tap 255,
// and the skip after a reset drops the first 255 outputs).
std::vector<double> OurTaps() {
    CEqualizer_FIR eq = MakeEqualiser();
    std::vector<double> impulse(4096 * 2, 0.0);
    impulse[0] = impulse[1] = 1.0;
    eq.Process(impulse.data(), static_cast<int>(impulse.size()));
    int count = static_cast<int>(impulse.size());
    eq.GetOutput(impulse.data(), &count);
    std::vector<double> taps(FftwEqualiser::kWindow);
    for (int j = 0; j <= 255; ++j)
        taps[255 + j] = taps[255 - j] = impulse[2 * j];
    return taps;
}

void EqualiserFftw(benchmark::State& state) {
    FftwEqualiser eq(OurTaps(), 2, state.range(0) != 0);
    for (auto _ : state) {
        eq.Reset();
        FilterAll([&](double* samples, int count) { return eq.Process(samples, count); });
    }
}

// Largest difference between the two filters' outputs (they must be the same filter).
double EqualiserDifference() {
    CEqualizer_FIR ours = MakeEqualiser();
    FftwEqualiser theirs(OurTaps(), 2, false);
    std::vector<double> a, b;
    FilterAll(
        [&](double* samples, int count) {
            ours.Process(samples, count);
            ours.GetOutput(samples, &count);
            return count;
        },
        &a);
    FilterAll([&](double* samples, int count) { return theirs.Process(samples, count); }, &b);
    double worst = a.size() == b.size() ? 0.0 : INFINITY;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}
#endif

// ---- The whole chain in this process ----

// A core ready to play `bytes` (not started); null when it cannot.
CComObject<CSoundCore>* MakeCore(IStream* stream, bool equaliser) {
    CComObject<CSoundCore>* core = nullptr;
    CComObject<CSoundCore>::CreateInstance(&core);
    core->AddRef();
    core->SetCodecs(&kMp3Codecs);
    core->SetFadeFlags(0);
    if (FAILED(core->Init(nullptr, stream, reinterpret_cast<LPCWSTR>(u"mp3"))) ||
        FAILED(core->SetEQ(equaliser, &kEq))) {
        core->Release();
        return nullptr;
    }
    return core;
}

// Plays to the end; the waiting thread looks every 20 ms (a few dozen wake-ups in all).
bool PlayToEnd(CComObject<CSoundCore>* core) {
    if (FAILED(core->Play()))
        return false;
    SoundState state = SOUND_PLAYING;
    while (core->GetState(&state) == S_OK && state != SOUND_STOPPED)
        Sleep(20);
    return true;
}

void WholeChain(benchmark::State& state) {
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Fast);
    for (auto _ : state) {
        state.PauseTiming();
        IStream* stream = SHCreateMemStream(InputBytes().data(), static_cast<UINT>(InputBytes().size()));
        CComObject<CSoundCore>* core = MakeCore(stream, state.range(0) != 0);
        stream->Release();
        state.ResumeTiming();
        if (core == nullptr || !PlayToEnd(core)) {
            state.SkipWithError("the core did not play");
            break;
        }
        state.PauseTiming();
        core->Release();
        state.ResumeTiming();
    }
}

void Mpg123Alone(benchmark::State& state) {
    for (auto _ : state)
        DecodeWithMpg123(InputBytes(), 16384);
}

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.aggregate_name == "median")
                times[run.run_name.function_name +
                      (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        const auto found = times.find(name);
        return found != times.end() ? found->second : 0.0;
    }
    std::map<std::string, double> times;
};

// ---- Whole processes ----

// Processor time (user + system, seconds) of a child process running argv; negative when it failed.
double ChildCpuSeconds(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct ProcessTimes {
    double oursEq = -1, oursPlain = -1, mpg123 = -1, ffmpegEq = -1;
};

ProcessTimes MeasureProcesses(const std::string& self) {
    // Ten bands of ours on the 18 of superequalizer, roughly: gains as factors.
    const std::string superEq =
        "superequalizer=1b=1.41:2b=1.26:3b=1.12:4b=1:5b=0.89:6b=0.89:7b=0.79:8b=0.79:9b=0.89:10b=0.89:"
        "11b=1:12b=1:13b=1.12:14b=1.12:15b=1.26:16b=1.26:17b=1.26:18b=1.26";
    const std::vector<std::vector<std::string>> commands = {
        {self, "--play=" + g_input, "--eq"},
        {self, "--play=" + g_input},
        {"mpg123", "-t", "-q", g_input},
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", g_input, "-af", superEq, "-f",
         "null", "-"},
    };
    std::vector<std::vector<double>> times(commands.size());
    for (int r = 0; r < kRepetitions; ++r)
        for (size_t c = 0; c < commands.size(); ++c) {
            const double t = ChildCpuSeconds(commands[c]);
            if (t >= 0)
                times[c].push_back(t);
        }
    return {Median(times[0]), Median(times[1]), Median(times[2]), Median(times[3])};
}

// The --play mode: this process only plays the file through the chain at full speed.
int PlayFile(const std::string& path, bool equaliser) {
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Fast);
    IStream* stream = nullptr;
    if (FAILED(SHCreateStreamOnFileW(reinterpret_cast<LPCWSTR>(vireola::Utf8ToUtf16(path).c_str()), STGM_READ,
                                     &stream)))
        return 1;
    CComObject<CSoundCore>* core = MakeCore(stream, equaliser);
    stream->Release();
    const bool played = core != nullptr && PlayToEnd(core);
    if (core)
        core->Release();
    return played ? 0 : 1;
}

// ---- Real-time playback ----

struct RealTime {
    double cpuPercent = -1, wakeupsPerSecond = -1;
    ULONGLONG underrunBytes = 0;
};

RealTime MeasureRealTime(int seconds) {
    vireola::dsound::SetBackend("null", vireola::dsound::Pace::Realtime);
    RealTime result;
    IStream* stream = SHCreateMemStream(InputBytes().data(), static_cast<UINT>(InputBytes().size()));
    CComObject<CSoundCore>* core = MakeCore(stream, true);
    stream->Release();
    if (core == nullptr || FAILED(core->Play()))
        return result;
    Sleep(2000);  // past the start-up fill
    const ULONGLONG underrun0 = vireola::dsound::test::TotalUnderrunBytes();
    const double cpu0 = ProcessCpuSeconds(), own0 = ProcessCpuSeconds(RUSAGE_THREAD);
    const long switches0 = VoluntarySwitches(RUSAGE_SELF) - VoluntarySwitches(RUSAGE_THREAD);
    const auto wall0 = std::chrono::steady_clock::now();
    Sleep(static_cast<DWORD>(seconds) * 1000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const long switches = VoluntarySwitches(RUSAGE_SELF) - VoluntarySwitches(RUSAGE_THREAD) - switches0;
    const double cpu = (ProcessCpuSeconds() - cpu0) - (ProcessCpuSeconds(RUSAGE_THREAD) - own0);
    result.underrunBytes = vireola::dsound::test::TotalUnderrunBytes() - underrun0;
    core->Release();
    result.cpuPercent = 100.0 * cpu / wall;
    result.wakeupsPerSecond = switches / wall;
    return result;
}

}  // namespace

BENCHMARK(EqualiserOurs)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
#ifdef VIREOLA_BENCH_FFTW
BENCHMARK(EqualiserFftw)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
#endif
BENCHMARK(WholeChain)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(Mpg123Alone)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    std::string play;
    bool equaliser = false, skipProcesses = false;
    int seconds = 10;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--input=", 0) == 0)
            g_input = a.substr(8);
        else if (a.rfind("--play=", 0) == 0)
            play = a.substr(7);
        else if (a == "--eq")
            equaliser = true;
        else if (a.rfind("--realtime_seconds=", 0) == 0)
            seconds = std::max(1, std::atoi(a.c_str() + 19));
        else if (a == "--no_processes")
            skipProcesses = true;
        else
            rest.push_back(argv[i]);
    }
    if (!play.empty())
        return PlayFile(play, equaliser);
    if (g_input.empty() || InputBytes().empty()) {
        std::fprintf(
            stderr,
            "usage: %s --input=FILE.mp3 [--realtime_seconds=N] [--no_processes] [benchmark options]\n"
            "bench/sound_chain.sh makes the input (ten minutes of stereo pink noise) and runs this.\n",
            argv[0]);
        return 1;
    }
    // Repetitions of the benchmarks take turns, so a change in the machine's load meets all of them.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    rest.insert(rest.begin() + 1, interleave);
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nSummary (processor time, medians of %d runs; input %s)\n", kRepetitions, g_input.c_str());
    const double ours = reporter.Time("EqualiserOurs/0"), portable = reporter.Time("EqualiserOurs/1");
#ifdef VIREOLA_BENCH_FFTW
    const double fftwSplit = reporter.Time("EqualiserFftw/0"), fftwBatch = reporter.Time("EqualiserFftw/1");
    const double fftw =
        fftwSplit > 0 && fftwBatch > 0 ? std::min(fftwSplit, fftwBatch) : std::max(fftwSplit, fftwBatch);
    if (ours > 0 && fftw > 0)
        std::printf(
            "  equaliser alone, %d s of stereo: %.1f ms with the %s kernels; the same filter with FFTW %.1f "
            "ms (the "
            "faster of one plan per channel and one for both): %.2fx (goal: at most 1.1x); largest "
            "difference of the "
            "outputs %.1e; with the kernels for any x86-64 %.1f ms = %.2fx\n",
            kEqSeconds, ours, BestFftKernels().name, fftw, ours / fftw, EqualiserDifference(), portable,
            portable / fftw);
#else
    std::printf(
        "  equaliser alone: %.1f ms (%.1f ms with the kernels for any x86-64); FFTW is not installed, so "
        "there is "
        "no reference (bench/sound_chain.sh installs it)\n",
        ours, portable);
#endif
    const double chain = reporter.Time("WholeChain/1"), plain = reporter.Time("WholeChain/0"),
                 alone = reporter.Time("Mpg123Alone");
    if (chain > 0 && plain > 0 && alone > 0)
        std::printf(
            "  in this process: libmpg123 alone (MP3 to 32-bit float in memory, nothing else) %.0f ms; the "
            "whole chain "
            "(also 64-bit samples, 16-bit conversion, copy into the output ring) %.0f ms = %.2fx, with the "
            "equaliser "
            "%.0f ms = %.2fx\n",
            alone, plain, plain / alone, chain, chain / alone);

    if (!skipProcesses) {
        const ProcessTimes p = MeasureProcesses(argv[0]);
        auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
        std::printf(
            "  whole processes on the whole file: ours with the equaliser %.2f s, without %.2f s; mpg123 -t "
            "%.2f s; "
            "ffmpeg with superequalizer %.2f s\n"
            "    ours without the equaliser / mpg123 -t: %.2fx; ours with the equaliser / mpg123 -t: %.2fx; "
            "ours with the equaliser / ffmpeg superequalizer: %.2fx\n",
            p.oursEq, p.oursPlain, p.mpg123, p.ffmpegEq, ratio(p.oursPlain, p.mpg123),
            ratio(p.oursEq, p.mpg123), ratio(p.oursEq, p.ffmpegEq));
    }

    const RealTime rt = MeasureRealTime(seconds);
    std::printf(
        "  real-time playback with the equaliser (paced null output, %d s): %.2f%% of one core (goal: below "
        "0.4%%), "
        "%.1f wake-ups per second (goal: below 30), %llu bytes of underrun\n",
        seconds, rt.cpuPercent, rt.wakeupsPerSecond, static_cast<unsigned long long>(rt.underrunBytes));
    benchmark::Shutdown();
    return 0;
}
