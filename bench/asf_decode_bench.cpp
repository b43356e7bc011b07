// Reading and decoding ten minutes of 128 kbit/s stereo Windows Media audio (wmav2) through the
// add-in as the playback engine loads it (AddIn/dec_asf.so, found by the codec registry), against
// `ffmpeg -i file -f null -` on the same file in the same run; prints the ratio of the processor
// times. For the add-in's own share, libavcodec also decodes the file's media objects alone. The
// file is made at start with ffmpeg, which must be installed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "addins/vxa_asf/asf_context.h"
#include "platform/com/objbase.h"
#include "playback/codecs/sound_codec_registry.h"
#include "playback/codecs/tests/test_media_buffer.h"
#include "testing/test_stream.h"

using vireola::testing::TestStream;

// Three benchmarks put the same generated file through different routes: the add-in's reader and
// decoder working from memory, libavcodec fed with media objects taken out beforehand, and a whole
// ffmpeg process. The file and its derived data are built once, on first use, in function-local
// statics, and main asks for the bytes before any benchmark runs, so encoding stays out of the
// timings. The reporter gathers the times by benchmark name, and main looks them up afterwards to
// print the ratios. The file has to stay on disk until the last run, because ffmpeg opens it again
// in each iteration.
extern char** environ;

namespace {

// Runs the command; the processor time of the child in seconds, or a negative number on failure.
double RunForCpuSeconds(std::vector<std::string> args) {
    // The pointers lead into the strings of args, which is this function's own copy and must not
    // change until the spawn has returned. The list ends in a null pointer, as posix_spawnp
    // requires.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, because it also returns the resource usage of this one child. An
    // exit by signal or with a nonzero code counts as failure, so the time of a broken run is
    // never used.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    // User and system time together cover all the child's threads, so decoding in parallel does
    // not make ffmpeg look cheaper.
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process id in the name keeps simultaneous runs apart. Both sources are mono and 600 seconds
// long; -ac 2 makes the mix stereo.
const std::string& FilePath() {
    static const std::string path = [] {
        const std::string file = "/tmp/vireola_asf_bench_" + std::to_string(getpid()) + ".wma";
        const double made = RunForCpuSeconds({"ffmpeg",
                                              "-hide_banner",
                                              "-loglevel",
                                              "error",
                                              "-y",
                                              "-f",
                                              "lavfi",
                                              "-i",
                                              "anoisesrc=d=600:c=pink:a=0.3:r=44100",
                                              "-f",
                                              "lavfi",
                                              "-i",
                                              "sine=f=440:d=600:r=44100",
                                              "-filter_complex",
                                              "amix=inputs=2",
                                              "-ac",
                                              "2",
                                              "-c:a",
                                              "wmav2",
                                              "-b:a",
                                              "128k",
                                              file});
        // An empty path marks failure: FileBytes then cannot open it and returns nothing, and main
        // stops on that.
        return made < 0 ? std::string() : file;
    }();
    return path;
}

// Read whole into memory, so the benchmarks that use these bytes do no disk access while timed. At
// 128 kbit/s the audio alone is about 9.6 MB.
const std::vector<BYTE>& FileBytes() {
    static const std::vector<BYTE> bytes = [] {
        std::FILE* f = std::fopen(FilePath().c_str(), "rb");
        std::vector<BYTE> out;
        if (!f)
            return out;
        BYTE chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            out.insert(out.end(), chunk, chunk + n);
        std::fclose(f);
        return out;
    }();
    return bytes;
}

// One registry serves all iterations, so constructing it is not repeated for each open.
CSoundCodecRegistry& Registry() {
    static CSoundCodecRegistry registry(GetAddInFolder().c_str());
    return registry;
}

// The add-in's reader and decoder, called as the sound source calls them, from memory.
void AddInReaderAndDecoder(benchmark::State& state) {
    TestStream* stream = new TestStream(FileBytes());
    size_t frames = 0;
    for (auto _ : state) {
        LARGE_INTEGER zero{};
        // The stream is shared by all iterations and the previous one has read it through, so each
        // starts by rewinding.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ISoundReader* reader = nullptr;
        ISoundDecoder* decoder = nullptr;
        WAVEFORMATEXTENSIBLE decoded{};
        // Asks for float output. The structure goes in as a request and comes back filled:
        // nBlockAlign is zero here and is used as a divisor below. 22 is the number of bytes
        // WAVEFORMATEXTENSIBLE adds to WAVEFORMATEX.
        decoded.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        decoded.Format.cbSize = 22;
        if (FAILED(Registry().CreateReader(stream, &reader, u".wma", SOUND_OPEN_DECODE, &decoder,
                                           &decoded.Format)) ||
            !decoder) {
            state.SkipWithError("the add-in did not open the file");
            break;
        }
        DWORD readSize = 0, inputSize = 0, room = 0;
        reader->GetReadSize(&readSize);
        decoder->GetBufferSizes(&inputSize, &room);
        // One input buffer passes from reader to decoder, so it takes the larger of the two sizes.
        TestMediaBuffer in(std::max(readSize, inputSize)), out(room);
        size_t bytes = 0;
        bool ended = false;
        // Input goes in while the decoder has room, and output is taken whenever it does not ask
        // for more. The first Read that gives no data still reaches ProcessInput, to signal the
        // end; the second leaves the loop.
        for (;;) {
            if (!decoder->IsFull()) {
                if (reader->Read(&in) != S_OK) {
                    if (ended)
                        break;
                    ended = true;  // the empty input that ends the stream
                }
                decoder->ProcessInput(&in);
            }
            if (!decoder->NeedsInput()) {
                decoder->ProcessOutput(&out);
                bytes += out.length();
                benchmark::DoNotOptimize(out.data()[0]);
            }
        }
        // Assigned, not added, so the counter shows the frames of one pass. Stereo float takes 2 x
        // 4 = 8 bytes a frame.
        frames = bytes / decoded.Format.nBlockAlign;
        decoder->Release();
        reader->Release();
    }
    stream->Release();
    state.counters["frames"] = double(frames);
}

// The audio stream's format and media objects, read once outside the timing.
struct Demuxed {
    // A WAVEFORMATEX followed directly by its cbSize bytes of codec data.
    std::vector<BYTE> format;
    std::vector<std::vector<BYTE>> objects;
};

const Demuxed& Objects() {
    static const Demuxed demuxed = [] {
        Demuxed out;
        TestStream* stream = new TestStream(FileBytes());
        CAsfContext asf(stream, false);
        if (asf.ParseHeader() >= 0 && !asf.AudioStreams().empty()) {
            const BYTE audio = asf.AudioStreams().front();
            out.format = asf.Stream(audio).typeData;
            asf.Select(audio, 0);
            while (asf.FillQueue(audio) == ASF_OK) {
                const AsfMediaObject* o = asf.Front(audio);
                // Copied before PopFront removes the object from the queue, and only up to length,
                // which need not be the size of data.
                out.objects.emplace_back(o->data.begin(), o->data.begin() + o->length);
                asf.PopFront(audio);
            }
        }
        stream->Release();
        return out;
    }();
    return demuxed;
}

// libavcodec decoding the media objects in packets of the block size, to planar float.
void LibavcodecAlone(benchmark::State& state) {
    const Demuxed& d = Objects();
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(d.format.data());
    size_t frames = 0;
    for (auto _ : state) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->sample_rate = int(wfx->nSamplesPerSec);
        av_channel_layout_default(&ctx->ch_layout, wfx->nChannels);
        ctx->block_align = wfx->nBlockAlign;
        // Bytes to bits: 16,000 bytes a second become 128,000 bits. With no container in between,
        // the decoder learns the rate, channels and block size only from these fields.
        ctx->bit_rate = int64_t(wfx->nAvgBytesPerSec) * 8;
        // Comes from libavutil's allocator because avcodec_free_context frees it. The zeroed
        // padding is there since libavcodec may read past the end of the data.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(wfx->cbSize + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, wfx + 1, wfx->cbSize);
        ctx->extradata_size = wfx->cbSize;
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            state.SkipWithError("libavcodec did not open the stream");
            break;
        }
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        frames = 0;
        // Takes frames until the decoder wants another packet or has been drained; both come back
        // as negative values.
        auto receive = [&] {
            while (avcodec_receive_frame(ctx, frame) >= 0) {
                frames += size_t(frame->nb_samples);
                benchmark::DoNotOptimize(frame->extended_data[0][0]);
                av_frame_unref(frame);
            }
        };
        for (const std::vector<BYTE>& object : d.objects) {
            // An object may hold several blocks, and a remainder shorter than a block is not sent.
            // With blocks of 2,000 bytes, an object of 4,500 gives packets at 0 and 2,000.
            for (size_t at = 0; at + wfx->nBlockAlign <= object.size(); at += wfx->nBlockAlign) {
                av_new_packet(packet, wfx->nBlockAlign);
                std::memcpy(packet->data, object.data() + at, wfx->nBlockAlign);
                avcodec_send_packet(ctx, packet);
                av_packet_unref(packet);
                receive();
            }
        }
        // A null packet starts draining, and the last receive collects the frames held back. A
        // drained decoder accepts no more packets, so each iteration opens a new context.
        avcodec_send_packet(ctx, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    }
    state.counters["frames"] = double(frames);
}

// The work happens in a child process, which this process's own clock would miss; the child's
// processor time is therefore handed over as manual time.
void FfmpegToNull(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = RunForCpuSeconds(
            {"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", FilePath(), "-f", "null", "-"});
        if (seconds < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// Keeps each run's processor time: measured in this process for the add-in, reported by the
// child for ffmpeg (as manual time).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The adjusted times are per iteration and in the benchmark's unit. Repetitions share a name,
    // so the last one stays, while aggregates such as the median arrive under names with a suffix.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            times[run.benchmark_name()] = run.benchmark_name().find("Ffmpeg") != std::string::npos
                                              ? run.GetAdjustedRealTime()
                                              : run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

// All three benchmarks must keep the same unit, since main divides their times without converting.
BENCHMARK(AddInReaderAndDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(LibavcodecAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(FfmpegToNull)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (FileBytes().empty()) {
        std::fprintf(stderr, "cannot make the ten-minute file with ffmpeg\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With --benchmark_repetitions the medians are compared.
    auto time = [&](const std::string& name) {
        // Medians come first because the plain names are present too when there are repetitions.
        // UseManualTime adds /manual_time to the ffmpeg benchmark's name.
        for (const std::string& key :
             {name + "_median", name + "/manual_time_median", name + "/manual_time", name}) {
            const auto found = reporter.times.find(key);
            if (found != reporter.times.end())
                return found->second;
        }
        return 0.0;
    };
    const double ours = time("AddInReaderAndDecoder");
    const double ffmpeg = time("FfmpegToNull");
    const double alone = time("LibavcodecAlone");
    // A benchmark left out by a filter has time 0, and its ratio is not printed. 120 ms against
    // 100 ms would print 1.200, just within the goal.
    if (ours > 0 && ffmpeg > 0)
        std::printf("ratio (add-in / ffmpeg to null, processor time): %.3f (goal: at most 1.2)\n",
                    ours / ffmpeg);
    if (ours > 0 && alone > 0)
        std::printf("ratio (add-in / libavcodec alone, processor time): %.3f\n", ours / alone);
    std::remove(FilePath().c_str());
    benchmark::Shutdown();
    return 0;
}
