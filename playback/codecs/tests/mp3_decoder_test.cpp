/*
 * Tests the MPEG audio decoder by itself, from its creator's subtype check through opening,
 * buffering, flushing and failing buffers. Formats are built by hand, and whole fixture files are
 * pushed through DecodeStream, which feeds and drains the decoder by its IsFull and NeedsInput
 * answers. The expected output sizes come from walking the frames of the same file, at 1152
 * samples a frame and 8 bytes a sample.
 */
#include "playback/codecs/mp3_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "playback/codecs/tests/mpeg_test_util.h"
#include "playback/codecs/tests/test_media_buffer.h"
#include "testing/test_stream.h"

using vireola::testing::ReadTestFile;

namespace {

// Puts the tag in the first field of the GUID tail that wave-format tags share, so 0x55 becomes
// {00000055-0000-0010-8000-00AA00389B71}.
GUID TagSubtype(DWORD tag) {
    GUID g{0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
    g.Data1 = tag;
    return g;
}

WAVEFORMATEX MpegFormat(WORD tag, WORD channels, DWORD rate, DWORD bytesPerSec) {
    return WAVEFORMATEX{tag, channels, rate, bytesPerSec, 1, 16, 0};
}

// Owns one reference to a new decoder for the length of a test. The creator is released at once,
// so every test using this also relies on the decoder outliving its creator.
struct Decoder {
    Decoder() {
        CMP3DecoderCreator* creator = new CMP3DecoderCreator;
        EXPECT_EQ(creator->CreateInstance(&p), S_OK);
        creator->Release();
    }
    ~Decoder() { p->Release(); }
    ISoundDecoder* p = nullptr;
};

TEST(MP3DecoderCreatorTest, NameAndSubtypes) {
    CMP3DecoderCreator* creator = new CMP3DecoderCreator;
    LPWSTR name = nullptr;
    ASSERT_EQ(creator->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"MPEG Audio Decoder (mpg123)");
    CoTaskMemFree(name);
    // 0x55756461 is refused here although GetSubtypeCodecName calls it MP3 as well: having an MP3
    // name does not mean that this decoder takes the format.
    const struct {
        DWORD tag;
        HRESULT hr;
    } cases[] = {
        {0x55, S_OK}, {0x50, S_OK}, {0x55756461, E_INVALIDARG}, {0x01, E_INVALIDARG}, {0x2001, E_INVALIDARG}};
    for (const auto& c : cases) {
        const GUID subtype = TagSubtype(c.tag);
        EXPECT_EQ(creator->CheckSubtype(&subtype), c.hr) << std::hex << c.tag;
    }
    EXPECT_EQ(creator->CheckSubtype(nullptr), E_POINTER);
    creator->Release();
}

TEST(MP3DecoderTest, OpenReportsFloatOutputAndBufferSizes) {
    // A block is 8 bytes for each channel, and the output room holds one frame: 1152 * 2 * 8 =
    // 18432 for stereo, 9216 for mono. The input sizes fit a sixteenth of the byte rate with a
    // floor of 4096: 80000 / 16 = 5000, while 40000 / 16 = 2500 is raised to 4096.
    const struct {
        WAVEFORMATEX in;
        WORD blockAlign;
        DWORD inputBlock, outputRoom;
    } cases[] = {
        {MpegFormat(0x55, 2, 44100, 16000), 16, 4096, 18432},
        {MpegFormat(0x55, 2, 44100, 40000), 16, 4096, 18432},
        {MpegFormat(0x55, 1, 8000, 2000), 8, 4096, 9216},
        {MpegFormat(0x50, 1, 48000, 80000), 8, 5000, 9216},
    };
    for (const auto& c : cases) {
        Decoder d;
        BYTE room[40];
        // The fill pattern makes a write past the 18-byte structure visible in the check of
        // room[18].
        std::memset(room, 0xCD, sizeof(room));
        auto* out = reinterpret_cast<WAVEFORMATEX*>(room);
        ASSERT_EQ(d.p->Open(&c.in, out), S_OK);
        EXPECT_EQ(out->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
        EXPECT_EQ(out->nChannels, c.in.nChannels);
        EXPECT_EQ(out->nSamplesPerSec, c.in.nSamplesPerSec);
        EXPECT_EQ(out->wBitsPerSample, 64);
        EXPECT_EQ(out->nBlockAlign, c.blockAlign);
        EXPECT_EQ(out->nAvgBytesPerSec, c.blockAlign * c.in.nSamplesPerSec);
        EXPECT_EQ(out->cbSize, 0);
        EXPECT_EQ(room[18], 0xCD);  // nothing beyond the 18 bytes
        DWORD input = 0, output = 0;
        EXPECT_EQ(d.p->GetBufferSizes(&input, &output), S_OK);
        EXPECT_EQ(input, c.inputBlock);
        EXPECT_EQ(output, c.outputRoom);
        EXPECT_EQ(d.p->GetBufferSizes(nullptr, nullptr), S_OK);
        EXPECT_FALSE(d.p->IsFull());
        EXPECT_TRUE(d.p->NeedsInput());
    }
}

TEST(MP3DecoderTest, OpenRefusesOtherFormats) {
    WAVEFORMATEX six = MpegFormat(0x55, 6, 44100, 16000);
    WAVEFORMATEX none = MpegFormat(0x55, 0, 44100, 16000);
    WAVEFORMATEX noRate = MpegFormat(0x55, 2, 0, 16000);
    WAVEFORMATEX pcm = MpegFormat(0x01, 2, 44100, 176400);
    // 0xFFFE with too small an extension is not extensible: its subtype is {0000FFFE-...}.
    WAVEFORMATEX shortExtensible = MpegFormat(WAVE_FORMAT_EXTENSIBLE, 2, 44100, 16000);
    shortExtensible.cbSize = 20;
    // This one is properly extensible, with the full 22 extra bytes, so the refusal must come from
    // its subtype.
    WAVEFORMATEXTENSIBLE adu{};
    adu.Format = MpegFormat(WAVE_FORMAT_EXTENSIBLE, 2, 44100, 16000);
    adu.Format.cbSize = 22;
    adu.SubFormat = TagSubtype(0x55756461);
    WAVEFORMATEX out;
    for (const WAVEFORMATEX* in : {&six, &none, &noRate, &pcm, &shortExtensible, &adu.Format}) {
        Decoder d;
        EXPECT_EQ(d.p->Open(in, &out), E_INVALIDARG);
    }
    Decoder d;
    EXPECT_EQ(d.p->Open(nullptr, &out), E_POINTER);
    // The format is one that Open refuses, yet E_POINTER is expected: the null check comes before
    // the format is judged.
    EXPECT_EQ(d.p->Open(&six, nullptr), E_POINTER);
}

// Runs the sound source's loop: input while not full, output while something is pending.
size_t DecodeStream(ISoundDecoder* decoder, const std::vector<BYTE>& bytes, size_t start, DWORD block,
                    double* energy = nullptr) {
    DWORD room = 0;
    decoder->GetBufferSizes(nullptr, &room);
    TestMediaBuffer in(block);
    TestMediaBuffer out(room);
    size_t produced = 0;
    double sum = 0;
    size_t pos = start;
    // The loop ends when the decoder has room and no input is left. The guard stops a decoder that
    // stays full forever; the byte count the caller expects then fails the test instead of hanging
    // it.
    for (int guard = 0; guard < 100000; ++guard) {
        if (!decoder->IsFull()) {
            if (pos >= bytes.size())
                break;
            const DWORD n = DWORD(std::min<size_t>(block, bytes.size() - pos));
            in.Fill(&bytes[pos], n);
            pos += n;
            EXPECT_EQ(decoder->ProcessInput(&in), S_OK);
        }
        if (!decoder->NeedsInput()) {
            EXPECT_EQ(decoder->ProcessOutput(&out), S_OK);
            // Output is 64-bit float, so each step of 8 bytes is one sample of one channel.
            for (DWORD i = 0; i < out.length(); i += 8) {
                double v;
                std::memcpy(&v, out.data() + i, 8);
                sum += v * v;
            }
            produced += out.length();
        }
    }
    // The mean square of the samples, which tells sound from silence; with no output it is 0,
    // which avoids dividing by zero.
    if (energy)
        *energy = produced ? sum / (produced / 8) : 0;
    return produced;
}

TEST(MP3DecoderTest, DecodesThroughBuffersAndResumesAfterFlush) {
    auto bytes = ReadTestFile("junk_start.mp3");
    auto frames = WalkFrames(bytes, 3000);
    WAVEFORMATEX in = MpegFormat(0x55, 1, 44100, 8000), out;
    Decoder d;
    ASSERT_EQ(d.p->Open(&in, &out), S_OK);
    double energy = 0;
    // Input starts with the 3000 bytes that precede the first frame, and they must add no output.
    // The count is one frame less than the walk finds.
    EXPECT_EQ(DecodeStream(d.p, bytes, 0, 4096, &energy), (frames.size() - 1) * 1152 * 8);
    EXPECT_GT(energy, 0.001);

    // A seek: flush, then input from the middle of a frame.
    EXPECT_EQ(d.p->Flush(), S_OK);
    EXPECT_TRUE(d.p->NeedsInput());
    EXPECT_FALSE(d.p->IsFull());
    // Starting 50 bytes into frame 20, the first whole frame is 21. Of 100 frames, 79 whole ones
    // remain, and 78 are expected, one short as in the first run. Blocks of 777 bytes make frames
    // straddle the input buffers.
    EXPECT_EQ(DecodeStream(d.p, bytes, frames[20] + 50, 777), (frames.size() - 22) * 1152 * 8);
}

TEST(MP3DecoderTest, SmallOutputBufferKeepsOutputPending) {
    auto bytes = ReadTestFile("vbr_xing.mp3");
    WAVEFORMATEX in = MpegFormat(0x55, 1, 44100, 8000), out;
    Decoder d;
    ASSERT_EQ(d.p->Open(&in, &out), S_OK);
    TestMediaBuffer input(8192);
    input.Fill(bytes.data(), 8192);
    ASSERT_EQ(d.p->ProcessInput(&input), S_OK);
    EXPECT_TRUE(d.p->IsFull());
    EXPECT_FALSE(d.p->NeedsInput());
    // A mono frame needs 9216 bytes. With room for 1000 the call still succeeds but delivers
    // nothing, and the frame has to stay pending until the larger buffer takes it.
    TestMediaBuffer small(1000);
    ASSERT_EQ(d.p->ProcessOutput(&small), S_OK);
    EXPECT_EQ(small.length(), 0u);
    EXPECT_FALSE(d.p->NeedsInput());
    TestMediaBuffer enough(1152 * 8);
    ASSERT_EQ(d.p->ProcessOutput(&enough), S_OK);
    EXPECT_EQ(enough.length(), 1152u * 8);
}

TEST(MP3DecoderTest, BufferFailuresAndNullsAreReported) {
    WAVEFORMATEX in = MpegFormat(0x55, 1, 44100, 8000), out;
    Decoder d;
    ASSERT_EQ(d.p->Open(&in, &out), S_OK);
    EXPECT_EQ(d.p->ProcessInput(nullptr), E_POINTER);
    EXPECT_EQ(d.p->ProcessOutput(nullptr), E_POINTER);
    // A buffer that cannot hand out its memory fails the call, and the checks below show that the
    // decoder still accepts input and holds no output afterwards.
    TestMediaBuffer broken(100);
    broken.failGet = true;
    EXPECT_EQ(d.p->ProcessInput(&broken), E_FAIL);
    EXPECT_EQ(d.p->ProcessOutput(&broken), E_FAIL);
    // Output with nothing held: length 0, accepting, nothing pending.
    TestMediaBuffer empty(20000);
    EXPECT_EQ(d.p->ProcessOutput(&empty), S_OK);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_FALSE(d.p->IsFull());
    EXPECT_TRUE(d.p->NeedsInput());
}

}  // namespace
