// Seeking in MPEG audio through the sound source, against libmpg123 decoding the whole file.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "playback/sound_buffer.h"
#include "playback/sound_source.h"
#include "playback/tests/mp3_test_codecs.h"
#include "testing/mp3_fixture.h"
#include "testing/test_stream.h"

using vireola::testing::TestStream;

namespace {

// A missing file gives an empty string, which the test checks before it decodes anything.
std::string DataFile(const char* name) {
    std::ifstream in(std::string(VIREOLA_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every frame of the file decoded in one run, the info frame as the silent frame it is and no
// encoder delay cut: the time line the sound core plays.
std::vector<float> ReferenceDecode(const std::string& file, int channels) {
    mpg123_init();
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    EXPECT_NE(h, nullptr);
    mpg123_param(h, MPG123_FLAGS,
                 MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2 |
                     (channels == 2 ? MPG123_FORCE_STEREO : MPG123_MONO_MIX),
                 0);
    // Clears the default formats so that the loop below can allow float output only, at each rate
    // the library supports.
    mpg123_format_none(h);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(h, rates[i], channels == 2 ? MPG123_STEREO : MPG123_MONO, MPG123_ENC_FLOAT_32);
    mpg123_open_feed(h);
    // The whole file is fed at once, so the request for more data at its end is simply a result
    // other than MPG123_OK and ends the loop.
    mpg123_feed(h, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    std::vector<float> out;
    while (true) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int ret = mpg123_decode_frame(h, &number, &audio, &bytes);
        // Announces the format and carries no samples. Decoding goes on with the next call.
        if (ret == MPG123_NEW_FORMAT)
            continue;
        if (ret != MPG123_OK)
            break;
        const auto* samples = reinterpret_cast<const float*>(audio);
        // The audio pointer refers to memory of the handle, so the samples are copied before the
        // next frame is decoded.
        out.insert(out.end(), samples, samples + bytes / sizeof(float));
    }
    mpg123_delete(h);
    return out;
}

// Holds what opening a file yields. The pointers stay null if opening fails, and the destructor
// then skips them. Its body runs before the source member is destroyed, so the source has to hold
// its own references to whatever it still uses by then.
struct Opened {
    ISoundReader* reader = nullptr;
    ISoundDecoder* decoder = nullptr;
    CSoundSource source;
    WAVEFORMATEX decoded{};
    ~Opened() {
        if (decoder)
            decoder->Release();
        if (reader)
            reader->Release();
    }
};

// `frames` sample frames from the source after a seek to `ms`.
std::vector<double> AfterSeek(const std::string& file, DWORD ms, size_t frames, int* channels) {
    Opened o;
    auto* stream = new TestStream(file, u"/music/song.mp3", STGM_READ);
    HRESULT hr = CreateMp3ReaderAndDecoder(stream, &o.reader, nullptr, SOUND_OPEN_DECODE | SOUND_OPEN_PLAY,
                                           &o.decoder, &o.decoded);
    EXPECT_EQ(S_OK, hr);
    // Runs only when the reader and decoder exist. Its result replaces hr, so the second check
    // covers both steps.
    if (SUCCEEDED(hr))
        hr = o.source.Init(stream, o.reader, o.decoder, &o.decoded);
    // Gives up the creator's reference on both the success and the failure path.
    stream->Release();
    EXPECT_EQ(S_OK, hr);
    *channels = o.decoded.nChannels;
    std::vector<double> out;
    // The empty result of a failed seek is left for the caller's length check to report.
    if (FAILED(hr) || FAILED(o.source.Seek(ms)))
        return out;
    IMediaBuffer* media = nullptr;
    EXPECT_EQ(S_OK, CreateMediaBuffer(&media, nullptr, o.source.ConvertedBlockSize()));
    // Counts single samples, with the channels interleaved: 3000 stereo sample frames are 6000
    // values.
    const size_t wanted = frames * o.decoded.nChannels;
    // The block limit keeps a source that returns empty blocks from looping without end.
    for (int blocks = 0; out.size() < wanted && blocks < 10000; ++blocks) {
        // The end of the sound and an error both stop the loop, leaving a shorter result.
        if (o.source.ReadBlock(media) != S_OK)
            break;
        BYTE* data = nullptr;
        DWORD length = 0;
        media->GetBufferAndLength(&data, &length);
        // The source's converted blocks are read as doubles, whatever format the decoder itself
        // produces.
        const auto* samples = reinterpret_cast<const double*>(data);
        out.insert(out.end(), samples, samples + length / sizeof(double));
    }
    media->Release();
    // Blocks need not end at the wanted count, so the surplus is cut. A short result is not
    // extended.
    out.resize(std::min(out.size(), wanted));
    return out;
}

TEST(Mp3Seek, LandsOnTheExactSampleWithTheDecoderStateWhole) {
    const struct {
        const char* what;
        std::string file;
        DWORD rate;
        std::vector<DWORD> times;
    } cases[] = {
        {"constant rate, stereo, leading tag",
         vireola::testing::RepeatedMp3(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", 3),
         44100,
         {0, 1, 27, 500, 1234, 2001, 2950}},
        {"variable rate, Xing header, mono", DataFile("vbr_xing.mp3"), 44100, {13, 700, 1499, 1960}},
        {"layer II, mono", DataFile("layer2.mp2"), 44100, {5, 333, 1800}},
        {"MPEG 2.5, 8 kHz", DataFile("mpeg25_8k.mp3"), 8000, {40, 600}},
    };
    // More than two MPEG frames of 1152 samples, so errors in the frames after the landing point
    // are seen as well.
    constexpr size_t kFrames = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.empty());
        int channels = 0;
        // Called only to learn the channel count, which the reference decode needs. It stays 0 if
        // opening failed.
        AfterSeek(c.file, 0, 1, &channels);
        ASSERT_NE(channels, 0);
        const std::vector<float> reference = ReferenceDecode(c.file, channels);
        for (DWORD ms : c.times) {
            SCOPED_TRACE(ms);
            // For 27 ms at 44100 Hz, 1190700 / 1000 gives sample frame 1190, which is 38 into the
            // second MPEG frame, and in stereo index 2380. Dividing before multiplying by the
            // channels keeps the index on the first channel. The cast avoids 32-bit overflow,
            // which at this rate would begin after about 97 seconds.
            const size_t at = size_t(ms) * c.rate / 1000 * channels;
            ASSERT_LT(at, reference.size());
            const std::vector<double> got = AfterSeek(c.file, ms, kFrames, &channels);
            const size_t n = std::min(got.size(), reference.size() - at);
            // Up to one frame of 1152 samples may be missing at the end. The subtraction is
            // unsigned, so a new time must leave at least that much of the reference after it.
            ASSERT_GE(n, std::min<size_t>(kFrames * channels, reference.size() - at) - 1152 * channels);
            // A late landing shows as a shifted signal, an empty bit reservoir or a cold synthesis
            // filter as a burst in the first frame: both are far above float rounding.
            double worst = 0;
            size_t worstAt = 0;
            for (size_t i = 0; i < n; ++i) {
                const double d = std::fabs(got[i] - double(reference[at + i]));
                if (d > worst) {
                    worst = d;
                    worstAt = i;
                }
            }
            // Dividing by the channels turns the index of the interleaved value into a sample
            // frame counted from the landing point.
            EXPECT_LE(worst, 1e-6) << "at sample " << worstAt / channels;
        }
    }
}

}  // namespace
