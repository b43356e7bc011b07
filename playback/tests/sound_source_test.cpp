/*
 * Checks the sample converters, the media buffer and CSoundSource, which reads blocks from a
 * reader, decodes them when it has a decoder and converts them to 8-byte doubles. The converter
 * tests compare edge values and whole blocks; the source tests pull blocks through ReadBlock into
 * one media buffer and turn the ramp's samples back into frame numbers. Init has to come first,
 * because the media buffer is created with the block size it settles. Readers, decoders and
 * buffers are reference counted, and the tests release the references they hold.
 */
#include "playback/sound_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "playback/sample_convert.h"
#include "playback/sound_buffer.h"
#include "playback/tests/pcm_reader.h"

namespace {

// Input is little-endian and is divided by half its range, so -1.0 is reached exactly while the
// top stays one step below 1.0. Eight-bit samples are unsigned, with 0x80 as silence.
TEST(SampleConvert, PcmToDoubleEdges) {
    struct {
        std::vector<BYTE> in;
        WORD bits;
        double out;
    } cases[] = {
        {{0x00, 0x80}, 16, -1.0},
        {{0xFF, 0x7F}, 16, 32767.0 / 32768},
        {{0x80}, 8, 0.0},
        {{0x00}, 8, -1.0},
        {{0xFF, 0xFF, 0x7F}, 24, 8388607.0 / 8388608},
        {{0x00, 0x00, 0x80}, 24, -1.0},
        {{0x00, 0x00, 0x00, 0x80}, 32, -1.0},
        {{0x00, 0x00, 0x00, 0x40}, 32, 0.5},
    };
    for (const auto& c : cases) {
        // No case expects 99, so an output left unwritten fails the comparison.
        double out = 99;
        // The result counts the bytes written: one double, whatever the input width.
        EXPECT_EQ(8u, PcmToDouble(c.in.data(), &out, static_cast<DWORD>(c.in.size()), c.bits));
        EXPECT_EQ(c.out, out) << c.bits;
    }
    // Float input is widened without clamping, so -1.5 comes through as it is.
    const float f[2] = {0.25f, -1.5f};
    double d[2];
    EXPECT_EQ(16u, FloatToDouble(reinterpret_cast<const BYTE*>(f), d, 8));
    EXPECT_EQ(0.25, d[0]);
    EXPECT_EQ(-1.5, d[1]);
}

// The conversion works in place: the narrower samples overwrite the doubles from the front, and
// the result is the number of bytes they take. Scaled by 32768, the ties 0.5, 1.5 and 2.5 go to
// the even neighbours 0, 2 and 2. A value of 1.0 would be 32768 and is held at 32767, and NaN
// becomes the lowest sample.
TEST(SampleConvert, DoubleToPcmRoundsTiesToEvenAndClamps) {
    struct {
        double in;
        int16_t out;
    } cases[] = {
        {1.0, 32767},     {-1.0, -32768},   {2.0, 32767},     {-3.0, -32768},    {32767.0 / 32768, 32767},
        {0.5 / 32768, 0}, {1.5 / 32768, 2}, {2.5 / 32768, 2}, {-0.5 / 32768, 0}, {NAN, -32768},
    };
    for (const auto& c : cases) {
        double x = c.in;
        EXPECT_EQ(2u, DoubleToPcm(16, reinterpret_cast<BYTE*>(&x), 8));
        int16_t v;
        std::memcpy(&v, &x, 2);
        EXPECT_EQ(c.out, v) << c.in;
    }
    // Widths other than 16: byte layout and the 8-bit offset.
    double samples[3] = {0.0, -1.0, 8388607.0 / 8388608};
    // The third sample, scaled by 128, lies just below 128 and would round past the top; held at
    // 127 and moved up by 128, it is stored as 0xFF.
    EXPECT_EQ(3u, DoubleToPcm(8, reinterpret_cast<BYTE*>(samples), 24));
    const BYTE* b = reinterpret_cast<const BYTE*>(samples);
    EXPECT_EQ(0x80, b[0]);
    EXPECT_EQ(0x00, b[1]);
    EXPECT_EQ(0xFF, b[2]);
    double s24 = 8388607.0 / 8388608;
    // The largest 24-bit value, 0x7FFFFF, is stored low byte first.
    EXPECT_EQ(3u, DoubleToPcm(24, reinterpret_cast<BYTE*>(&s24), 8));
    b = reinterpret_cast<const BYTE*>(&s24);
    EXPECT_EQ(0xFF, b[0]);
    EXPECT_EQ(0xFF, b[1]);
    EXPECT_EQ(0x7F, b[2]);
}

TEST(SampleConvert, DoubleToPcmGivesTheSameInEveryPositionOfALongBlock) {
    // Long blocks go through a faster path; each edge value is tried at every offset in it.
    const struct {
        double in;
        int16_t out;
    } cases[] = {
        {1.0, 32767},
        {-1.0, -32768},
        {2.0, 32767},
        {-3.0, -32768},
        {INFINITY, 32767},
        {-INFINITY, -32768},
        {NAN, -32768},
        {0.5 / 32768, 0},
        {1.5 / 32768, 2},
        {2.5 / 32768, 2},
        {-0.5 / 32768, 0},
        {-2.5 / 32768, -2},
        {32766.5 / 32768, 32766},
        {-32767.5 / 32768, -32768},
        {1e300, 32767},
        {0.25, 8192},
    };
    const size_t n = std::size(cases);
    for (size_t shift = 0; shift < 4; ++shift) {
        // Sixteen cases and 7 more give 23 samples, no multiple of 2, 4 or 8, so code that takes
        // several samples at a time also has a remainder to handle. The four shifts move each case
        // through four neighbouring offsets.
        std::vector<double> block(n + 7);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = cases[(i + shift) % n].in;
        const DWORD bytes = static_cast<DWORD>(block.size() * 8);
        // Eight bytes in become two bytes out, hence a quarter of the size.
        ASSERT_EQ(bytes / 4, DoubleToPcm(16, reinterpret_cast<BYTE*>(block.data()), bytes));
        std::vector<int16_t> out(block.size());
        std::memcpy(out.data(), block.data(), out.size() * 2);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(cases[(i + shift) % n].out, out[i]) << "shift " << shift << " at " << i;
    }
}

// Covers all 65536 sample values. Dividing by 32768 is exact in a double, so neither rounding nor
// clamping may change a value on the way back.
TEST(SampleConvert, SixteenBitRoundTripIsExact) {
    std::vector<int16_t> in(65536);
    for (int i = 0; i < 65536; ++i)
        in[i] = static_cast<int16_t>(i - 32768);
    std::vector<double> d(in.size());
    PcmToDouble(reinterpret_cast<const BYTE*>(in.data()), d.data(), static_cast<DWORD>(in.size() * 2), 16);
    EXPECT_EQ(in.size() * 2,
              DoubleToPcm(16, reinterpret_cast<BYTE*>(d.data()), static_cast<DWORD>(d.size() * 8)));
    EXPECT_EQ(0, std::memcmp(in.data(), d.data(), in.size() * 2));
}

TEST(SoundBuffer, LengthAndArguments) {
    IMediaBuffer* buffer = nullptr;
    EXPECT_EQ(E_POINTER, CreateMediaBuffer(nullptr, nullptr, 16));
    EXPECT_EQ(E_INVALIDARG, CreateMediaBuffer(&buffer, nullptr, 0));
    ASSERT_EQ(S_OK, CreateMediaBuffer(&buffer, nullptr, 16));
    // The length starts at 7 so that the 0 below must come from the call: a new buffer has room
    // but no data yet.
    DWORD length = 7, max = 0;
    BYTE* data = nullptr;
    EXPECT_EQ(S_OK, buffer->GetBufferAndLength(&data, &length));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(S_OK, buffer->GetMaxLength(&max));
    EXPECT_EQ(16u, max);
    EXPECT_EQ(S_OK, buffer->SetLength(16));
    // The length may equal the maximum of 16 but not pass it, and the refusal comes back as
    // E_FAIL.
    EXPECT_EQ(E_FAIL, buffer->SetLength(17));
    // Asking for nothing at all is an error, though either pointer alone may be null, as other
    // calls here do.
    EXPECT_EQ(E_POINTER, buffer->GetBufferAndLength(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, buffer->GetMaxLength(nullptr));
    buffer->Release();

    // Memory passed in is used directly rather than copied, so it has to outlive the buffer.
    BYTE own[8];
    ASSERT_EQ(S_OK, CreateMediaBuffer(&buffer, own, 8));
    buffer->GetBufferAndLength(&data, nullptr);
    EXPECT_EQ(own, data);
    buffer->Release();
}

// Rate and sample width stay zero, so Init cannot take them from the request. The converted
// samples come out as doubles, which is how NextFrame reads them.
WAVEFORMATEX FloatRequest() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = 2;
    f.cbSize = 0;
    return f;
}

class SoundSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two seconds of ramp put a seek to 1250 ms inside the stream and one to 5000 ms past its
        // end.
        reader = new PcmReader(StereoRamp(44100 * 2), 2, 44100);
        const WAVEFORMATEX request = FloatRequest();
        ASSERT_EQ(S_OK, source.Init(nullptr, reader, nullptr, &request));
        ASSERT_EQ(S_OK, CreateMediaBuffer(&media, nullptr, source.ConvertedBlockSize()));
    }
    void TearDown() override {
        media->Release();
        reader->Release();
    }
    // The first frame index of the next block, from the ramp's left channel.
    int NextFrame() {
        // The left channel holds the frame number modulo 32768 and the right one how often 32768
        // fits in it. Frame 55125 is therefore 22357 on the left and 1 on the right: 22357 + 32768
        // = 55125.
        BYTE* data = nullptr;
        DWORD length = 0;
        for (int i = 0; i < 3 && length == 0; ++i) {  // a block may be dropped whole after a seek
            EXPECT_EQ(S_OK, source.ReadBlock(media));
            media->GetBufferAndLength(&data, &length);
        }
        EXPECT_GT(length, 0u);
        const double* d = reinterpret_cast<const double*>(data);
        return static_cast<int>(std::lround(d[0] * 32768)) +
               32768 * static_cast<int>(std::lround(d[1] * 32768));
    }
    PcmReader* reader = nullptr;
    CSoundSource source;
    IMediaBuffer* media = nullptr;
};

TEST_F(SoundSourceTest, BlockSizesAndConversion) {
    EXPECT_TRUE(source.Converts());
    // 44100 / 24 is 1837.5, cut to 1837 whole frames of 4 bytes, which makes 7348.
    EXPECT_EQ(7348u, source.DecodedBlockSize());  // a 24th of a second, whole frames
    // Two-byte samples become eight-byte doubles, so the block grows fourfold.
    EXPECT_EQ(7348u * 4, source.ConvertedBlockSize());
    EXPECT_EQ(0, NextFrame());
    EXPECT_EQ(1837, NextFrame());
}

TEST_F(SoundSourceTest, SeekThatLandsEarlyDropsTheDifference) {
    ASSERT_EQ(S_OK, source.Seek(1250));
    // The 50 ms are 2205 frames of 4 bytes.
    EXPECT_EQ(8820u, source.SkipBytes());  // landed at 1200 ms: 50 ms of 16-bit stereo
    // The skip is longer than a block: the first 7348 bytes go whole and 1472 bytes, 368 frames,
    // come off the second. From frame 52920 that gives 52920 + 1837 + 368 = 55125.
    EXPECT_EQ(44100 * 1250 / 1000, NextFrame());
    EXPECT_EQ(E_INVALIDARG, source.Seek(5000));
    // A refused seek must leave no skip behind, or the next blocks would lose samples.
    EXPECT_EQ(0u, source.SkipBytes());
}

TEST_F(SoundSourceTest, NotYetIsPassedOnAndRetried) {
    // The reader answers "not yet" twice. Frame 0 afterwards shows that the failed reads consumed
    // nothing.
    reader->pendingCount = 2;
    EXPECT_EQ(E_PENDING, source.ReadBlock(media));
    EXPECT_EQ(E_PENDING, source.ReadBlock(media));
    EXPECT_EQ(0, NextFrame());
}

TEST_F(SoundSourceTest, EndOfStreamIsSFalse) {
    reader->frame = reader->Frames();
    EXPECT_EQ(S_FALSE, source.ReadBlock(media));
    // Starts at 1 so that the 0 expected below must have been written: at the end the buffer is
    // emptied and keeps no earlier block.
    DWORD length = 1;
    media->GetBufferAndLength(nullptr, &length);
    EXPECT_EQ(0u, length);
}

TEST_F(SoundSourceTest, EqualiserDelaysThenPassesSamples) {
    EQ_DATA flat{};
    ASSERT_EQ(S_OK, source.SetEQ(TRUE, &flat));
    // Setting the same values again while the equaliser is already on must succeed too.
    ASSERT_EQ(S_OK, source.SetEQ(TRUE, &flat));
    size_t total = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(S_OK, source.ReadBlock(media));
        DWORD length = 0;
        media->GetBufferAndLength(nullptr, &length);
        total += length;
    }
    EXPECT_GT(total, 0u);
    EXPECT_LT(total, 8u * source.ConvertedBlockSize());  // the filter's window is held back
    // With the equaliser off the next block is full size again, neither shortened by the filter
    // nor lengthened by what it held back.
    ASSERT_EQ(S_OK, source.SetEQ(FALSE, nullptr));
    DWORD length = 0;
    ASSERT_EQ(S_OK, source.ReadBlock(media));
    media->GetBufferAndLength(nullptr, &length);
    EXPECT_EQ(source.ConvertedBlockSize(), length);
}

// Formats the converters cannot handle are refused instead of sized or converted.
TEST(SoundSourceInit, RefusesFormatsItCannotConvert) {
    struct Case {
        WORD channels;
        DWORD rate;
        WORD bits;
    } cases[] = {{0, 44100, 16}, {2, 0, 16}, {2, 44100, 12}};
    for (const auto& c : cases) {
        struct OddReader : PcmReader {
            using PcmReader::PcmReader;
            WORD bits = 16;
            // Patches the base reader's format and works out the dependent fields again, so that
            // they agree with the odd width: 12 bits take (12 + 7) / 8 = 2 bytes a sample.
            HRESULT GetFormat(WAVEFORMATEX** format) override {
                PcmReader::GetFormat(format);
                (*format)->wBitsPerSample = bits;
                (*format)->nBlockAlign = static_cast<WORD>(channels * ((bits + 7) / 8));
                (*format)->nAvgBytesPerSec = rate * (*format)->nBlockAlign;
                return S_OK;
            }
        };
        auto* reader = new OddReader({}, c.channels, c.rate);
        reader->bits = c.bits;
        CSoundSource source;
        const WAVEFORMATEX request = FloatRequest();
        EXPECT_EQ(E_FAIL, source.Init(nullptr, reader, nullptr, &request))
            << c.channels << " " << c.rate << " " << c.bits;
        reader->Release();
    }
}

// A decoder that takes a block of input before it gives any output.
class SlowDecoder : public vireola::com::Object<ISoundDecoder> {
public:
    ~SlowDecoder() override = default;
    HRESULT Open(const WAVEFORMATEX*, WAVEFORMATEX*) override { return S_OK; }
    HRESULT GetBufferSizes(DWORD* input, DWORD* output) override {
        if (input)
            *input = 4096;
        if (output)
            *output = 1024;
        return S_OK;
    }
    BOOL IsFull() override { return FALSE; }
    // The count is 1 after the first input, so more is wanted and that block has no output; at 2
    // the decoder delivers.
    BOOL NeedsInput() override { return (inputs % 2) == 1; }  // output only after every second input
    HRESULT ProcessInput(IMediaBuffer*) override {
        ++inputs;
        return S_OK;
    }
    HRESULT ProcessOutput(IMediaBuffer* buffer) override {
        BYTE* data = nullptr;
        buffer->GetBufferAndLength(&data, nullptr);
        std::memset(data, 0x11, 1024);
        return buffer->SetLength(1024);
    }
    HRESULT Flush() override { return S_OK; }
    int inputs = 0;
};

TEST(SoundSourceDecode, BlockWithoutOutputIsEmptyNotRepeated) {
    // Changes just the format tag, so that Init sees compressed data and uses the decoder. The
    // bytes are still the ramp, which SlowDecoder never looks at.
    struct Mp3Reader : PcmReader {
        using PcmReader::PcmReader;
        HRESULT GetFormat(WAVEFORMATEX** format) override {
            PcmReader::GetFormat(format);
            (*format)->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
            return S_OK;
        }
    };
    auto* reader = new Mp3Reader(StereoRamp(44100), 2, 44100);
    auto* decoder = new SlowDecoder;
    const WAVEFORMATEX decoded = Pcm16Format(2, 44100);
    CSoundSource source;
    ASSERT_EQ(S_OK, source.Init(nullptr, reader, decoder, &decoded));
    IMediaBuffer* media = nullptr;
    ASSERT_EQ(S_OK, CreateMediaBuffer(&media, nullptr, source.ConvertedBlockSize()));
    DWORD lengths[4];
    for (DWORD& length : lengths) {
        ASSERT_EQ(S_OK, source.ReadBlock(media));
        media->GetBufferAndLength(nullptr, &length);
    }
    // A block without output still returns S_OK, so the length has to be 0; a length left over
    // from the block before would play that block twice.
    EXPECT_EQ(0u, lengths[0]);
    // 1024 decoded bytes are 512 samples of 16 bits, or 4096 bytes as doubles.
    EXPECT_EQ(1024u * 4, lengths[1]);
    EXPECT_EQ(0u, lengths[2]);
    EXPECT_EQ(1024u * 4, lengths[3]);
    media->Release();
    decoder->Release();
    reader->Release();
}

}  // namespace
