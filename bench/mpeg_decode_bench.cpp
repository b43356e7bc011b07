// Reading and decoding five minutes of 128 kbit/s stereo MP3 through our reader and decoder,
// against libmpg123 decoding the same bytes on its own; prints the ratio of the two times.
// The stream is made by repeating the audio frames of a fixture, so no encoder is needed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/mpg123_reference.h"
#include "platform/com/objbase.h"
#include "playback/codecs/mp3_decoder.h"
#include "playback/codecs/mp3_reader.h"
#include "playback/codecs/mpeg_frame.h"
#include "playback/codecs/tests/test_media_buffer.h"
#include "testing/test_stream.h"

using vireola::testing::TestStream;

namespace {

constexpr double kSeconds = 300;

// Cuts the fixture into whole MPEG frames and repeats them in a circle up to the wanted length. An
// empty result means the fixture was unreadable or held too few frames; main tests for it before
// any benchmark runs.
std::vector<BYTE> MakeStream() {
    std::ifstream in(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", std::ios::binary);
    std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 10) {
        return {};
    }
    // The size in an ID3v2 header is four bytes of seven bits each and leaves out the ten-byte
    // header itself. Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio would begin at 267.
    size_t pos = 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]);
    std::vector<std::vector<BYTE>> frames;
    MpegFrameInfo info;
    DWORD header;
    // Ends at the first bytes that are no frame header, such as a trailing tag, or at a frame the
    // end of the file cuts off.
    while (pos + 4 <= file.size() && IsMpegAudioHeader(&file[pos], &header) &&
           ParseMpegFrameHeader(header, &info) && pos + info.frameSize <= file.size()) {
        frames.emplace_back(file.begin() + pos, file.begin() + pos + info.frameSize);
        pos += info.frameSize;
    }
    // One frame is dropped below, and at least one must remain because the index is taken modulo
    // their number.
    if (frames.size() < 2) {
        return {};
    }
    frames.erase(frames.begin());  // the encoder's info frame
    // 300 * 44100 / 1152 = 11484.375, cut to 11484 frames, which is 299.99 seconds.
    const size_t wanted = size_t(kSeconds * 44100 / 1152);
    std::vector<BYTE> stream;
    for (size_t i = 0; i < wanted; ++i) {
        const auto& f = frames[i % frames.size()];
        stream.insert(stream.end(), f.begin(), f.end());
    }
    return stream;
}

// Built on the first call, which main makes before the benchmarks, so the building is not timed.
const std::vector<BYTE>& Stream() {
    static const std::vector<BYTE> stream = MakeStream();
    return stream;
}

void OurReaderAndDecoder(benchmark::State& state) {
    size_t samples = 0;
    TestStream* stream = new TestStream(Stream());
    for (auto _ : state) {
        LARGE_INTEGER zero{};
        // The round before has read the stream to its end, so each new reader needs it rewound.
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        ISoundReader* reader = nullptr;
        ISoundDecoder* decoder = nullptr;
        CMP3ReaderCreator readers;
        CMP3DecoderCreator decoders;
        readers.CreateInstance(&reader);
        decoders.CreateInstance(&decoder);
        WAVEFORMATEX* format = nullptr;
        BYTE decoded[40];
        if (FAILED(reader->Open(stream, SOUND_OPEN_DECODE)) || FAILED(reader->GetFormat(&format)) ||
            FAILED(decoder->Open(format, reinterpret_cast<WAVEFORMATEX*>(decoded)))) {
            state.SkipWithError("open failed");
            break;
        }
        CoTaskMemFree(format);
        DWORD readSize = 0, inputSize = 0, room = 0;
        reader->GetReadSize(&readSize);
        decoder->GetBufferSizes(&inputSize, &room);
        // The same buffer is filled by the reader and handed to the decoder, so it takes the
        // larger of their two sizes.
        TestMediaBuffer in(std::max(readSize, inputSize));
        TestMediaBuffer out(room);
        samples = 0;
        bool ended = false;
        // Each turn feeds at most one buffer and takes out at most one. Once the reader has ended,
        // the loop goes on until the decoder asks for input again, so the output still held in it
        // is counted too.
        while (!ended || !decoder->NeedsInput()) {
            if (!decoder->IsFull() && !ended) {
                // Any result but S_OK counts as the end of the stream, an error included.
                if (reader->Read(&in) == S_OK) {
                    decoder->ProcessInput(&in);
                } else {
                    ended = true;
                }
            }
            if (!decoder->NeedsInput()) {
                decoder->ProcessOutput(&out);
                samples += out.length() / 16;
                benchmark::DoNotOptimize(out.data()[0]);
            } else if (ended) {
                break;
            }
        }
        decoder->Release();
        reader->Release();
    }
    stream->Release();
    state.counters["samples"] = double(samples);
}

void Mpg123Alone(benchmark::State& state) {
    size_t samples = 0;
    for (auto _ : state)
        samples = DecodeWithMpg123(Stream(), 4096);
    state.counters["samples"] = double(samples);
}

// Prints as the console reporter does and also keeps the times by name for main; of several runs
// with one name the last stays.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Processor time: the machine may be shared, and both paths run on one thread.
            // Processor time: the machine may be shared, and both paths run on one thread.
            times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

// main looks the times up by these bare function names. Settings such as UseRealTime or Iterations
// add a suffix to the reported name, and the ratio would then no longer be printed.
BENCHMARK(OurReaderAndDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(Mpg123Alone)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (Stream().empty()) {
        std::fprintf(stderr, "cannot build the test stream from %s\n", VIREOLA_TEST_DATA);
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With --benchmark_repetitions the medians are compared.
    auto time = [&](const std::string& name) {
        // The median exists only with repetitions, so the plain name is the fallback; 0 means the
        // benchmark did not run, for example because a filter left it out.
        for (const std::string& key : {name + "_median", name}) {
            const auto found = reporter.times.find(key);
            if (found != reporter.times.end()) {
                return found->second;
            }
        }
        return 0.0;
    };
    const double ours = time("OurReaderAndDecoder");
    const double alone = time("Mpg123Alone");
    if (ours > 0 && alone > 0) {
        std::printf("ratio (ours / libmpg123 alone, processor time): %.3f (goal: at most 1.15)\n",
                    ours / alone);
    }
    benchmark::Shutdown();
    return 0;
}
