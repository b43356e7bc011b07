#include "playback/codecs/mpeg_decoder_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "playback/codecs/tests/mpeg_test_util.h"
#include "testing/test_stream.h"

using vireola::testing::ReadTestFile;

namespace {

struct Decoded {
    size_t samples = 0;  // per channel
    double energy = 0;   // mean square
};

// Feeds `bytes` in blocks the way the sound source does and collects the output.
Decoded DecodeAll(CMpegDecoderCore& core, const std::vector<BYTE>& bytes, size_t block = 4096,
                  DWORD room = 1152 * 16) {
    std::vector<BYTE> held;
    std::vector<BYTE> out(room);
    Decoded d;
    double sum = 0;
    size_t values = 0;
    size_t fed = 0;
    while (true) {
        if (fed < bytes.size()) {
            const size_t n = std::min(block, bytes.size() - fed);
            held.insert(held.end(), bytes.begin() + fed, bytes.begin() + fed + n);
            fed += n;
        }
        while (true) {
            DWORD consumed = 0, produced = 0;
            const int status =
                core.DecodeFrames(held.data(), DWORD(held.size()), out.data(), room, &consumed, &produced);
            held.erase(held.begin(), held.begin() + consumed);
            for (DWORD i = 0; i < produced; i += 8) {
                double v;
                std::memcpy(&v, &out[i], 8);
                sum += v * v;
            }
            values += produced / 8;
            if (status == kMpegNeedInput || (consumed == 0 && produced == 0)) {
                break;
            }
        }
        if (fed == bytes.size()) {
            break;
        }
    }
    d.samples = values / core.GetChannels();
    d.energy = values ? sum / values : 0;
    return d;
}

TEST(MpegDecoderCoreTest, DecodesEveryFrameButTheLast) {
    struct Case {
        const char* file;
        DWORD channels;
        DWORD samplesPerFrame;
    };
    const Case cases[] = {
        {"cbr_id3.mp3", 2, 1152}, {"vbr_xing.mp3", 1, 1152},   {"mpeg25_8k.mp3", 1, 576},
        {"layer2.mp2", 1, 1152},  {"junk_start.mp3", 1, 1152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto bytes = ReadTestFile(c.file);
        size_t start = 0;
        if (bytes[0] == 'I') {
            start = Id3v2Size(bytes);
        } else if (std::string(c.file) == "junk_start.mp3") {
            start = 3000;
        }
        const size_t frames = WalkFrames(bytes, start).size();
        auto core = CMpegDecoderCore::Create(c.channels);
        ASSERT_TRUE(core);
        Decoded d = DecodeAll(*core, bytes);
        EXPECT_EQ(d.samples, (frames - 1) * c.samplesPerFrame);
        EXPECT_GT(d.energy, 0.001);
    }
}

TEST(MpegDecoderCoreTest, ChannelCountOfOutputIsForced) {
    // A stereo stream mixed down to one channel, a mono stream doubled to two.
    auto stereo = ReadTestFile("cbr_id3.mp3");
    auto mono = ReadTestFile("vbr_xing.mp3");
    const size_t stereoFrames = WalkFrames(stereo, Id3v2Size(stereo)).size();
    const size_t monoFrames = WalkFrames(mono, 0).size();
    auto toMono = CMpegDecoderCore::Create(1);
    auto toStereo = CMpegDecoderCore::Create(2);
    EXPECT_EQ(DecodeAll(*toMono, stereo).samples, (stereoFrames - 1) * 1152);
    EXPECT_EQ(DecodeAll(*toStereo, mono).samples, (monoFrames - 1) * 1152);
    EXPECT_FALSE(CMpegDecoderCore::Create(0));
    EXPECT_FALSE(CMpegDecoderCore::Create(6));
}

TEST(MpegDecoderCoreTest, LayerOneFramesDecode) {
    auto bytes = Layer1Frames(40);
    auto core = CMpegDecoderCore::Create(1);
    Decoded d = DecodeAll(*core, bytes);
    EXPECT_EQ(d.samples, 39u * 384);
    EXPECT_GT(d.energy, 0.0);
}

TEST(MpegDecoderCoreTest, InputFromInsideAFrameResynchronises) {
    auto bytes = ReadTestFile("junk_start.mp3");
    auto frames = WalkFrames(bytes, 3000);
    // Start 100 bytes into the third frame, as after a seek to a byte offset.
    std::vector<BYTE> tail(bytes.begin() + frames[2] + 100, bytes.end());
    auto core = CMpegDecoderCore::Create(1);
    Decoded d = DecodeAll(*core, tail);
    EXPECT_EQ(d.samples, (frames.size() - 4) * 1152);

    // After a reset the core goes on from a fresh position; the first frame there is confirmed by
    // the next one, so none is lost.
    core->Reset();
    std::vector<BYTE> later(bytes.begin() + frames[10], bytes.end());
    EXPECT_EQ(DecodeAll(*core, later).samples, (frames.size() - 11) * 1152);
}

TEST(MpegDecoderCoreTest, AfterAResetOnlyConfirmedFramesOfTheStreamAreDecoded) {
    auto bytes = ReadTestFile("vbr_xing.mp3");  // MPEG-1 layer III, 44.1 kHz, mono
    auto frames = WalkFrames(bytes, 0);
    const std::vector<BYTE> head(bytes.begin(), bytes.begin() + frames[20]);
    const std::vector<BYTE> tail(bytes.begin() + frames[20], bytes.end());
    // What a seek can land on: a layer II 48 kHz header whose size leads exactly to the stream's next
    // frame (confirmed, but of another kind), and a frame of the stream's kind that no header follows
    // (50 bytes of junk come first).
    auto otherKind = SilentFrame(0xFFFD84C0);
    auto unconfirmed = SilentFrame(0xFFFB90C4);
    unconfirmed.resize(unconfirmed.size() + 50);
    auto afterSeek = [&](const std::vector<BYTE>& landing) {
        auto core = CMpegDecoderCore::Create(1);
        DecodeAll(*core, head);
        core->Reset();
        std::vector<BYTE> input = landing;
        input.insert(input.end(), tail.begin(), tail.end());
        return DecodeAll(*core, input);
    };
    const Decoded clean = afterSeek({});
    EXPECT_EQ(clean.samples, (frames.size() - 21) * 1152);
    for (const auto& landing : {otherKind, unconfirmed}) {
        const Decoded d = afterSeek(landing);
        EXPECT_EQ(d.samples, clean.samples) << landing.size();
        EXPECT_EQ(d.energy, clean.energy) << landing.size();
    }
}

TEST(MpegDecoderCoreTest, OutputRoomBelowOneFrameProducesNothing) {
    auto bytes = ReadTestFile("vbr_xing.mp3");
    auto core = CMpegDecoderCore::Create(1);
    std::vector<BYTE> out(1152 * 8 - 1);
    DWORD consumed = 1, produced = 1;
    EXPECT_EQ(core->DecodeFrames(bytes.data(), 8192, out.data(), DWORD(out.size()), &consumed, &produced),
              kMpegGoOn);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(produced, 0u);
    out.resize(1152 * 8);
    EXPECT_EQ(core->DecodeFrames(bytes.data(), 8192, out.data(), DWORD(out.size()), &consumed, &produced),
              kMpegGoOn);
    EXPECT_EQ(produced, 1152u * 8);
}

TEST(MpegDecoderCoreTest, ShortInputAsksForMore) {
    auto bytes = ReadTestFile("vbr_xing.mp3");
    auto core = CMpegDecoderCore::Create(1);
    std::vector<BYTE> out(1152 * 16);
    DWORD consumed = 1, produced = 1;
    EXPECT_EQ(core->DecodeFrames(bytes.data(), 7, out.data(), DWORD(out.size()), &consumed, &produced),
              kMpegNeedInput);
    // A whole frame without the 8 bytes after it is not decoded yet.
    auto frames = WalkFrames(bytes, 0);
    EXPECT_EQ(core->DecodeFrames(bytes.data(), DWORD(frames[1] + 7), out.data(), DWORD(out.size()), &consumed,
                                 &produced),
              kMpegNeedInput);
    EXPECT_EQ(produced, 0u);
}

TEST(MpegDecoderCoreTest, JunkAndFreeFormatNeverHangOrCrash) {
    std::vector<BYTE> junk(200000);
    uint32_t seed = 99;
    for (size_t i = 0; i < junk.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        junk[i] = BYTE(seed >> 24);
        if (i % 997 == 0)
            junk[i] = 0xFF;  // plenty of sync-like bytes
    }
    // Real frames damaged by junk spliced in at random points.
    auto damaged = ReadTestFile("cbr_id3.mp3");
    for (size_t at = 3000; at + 64 < damaged.size(); at += 1500) {
        std::memcpy(&damaged[at], &junk[at], 64);
    }
    for (const auto& input : {junk, ReadTestFile("free_format.mp3"), damaged}) {
        auto core = CMpegDecoderCore::Create(2);
        Decoded d = DecodeAll(*core, input);
        EXPECT_TRUE(std::isfinite(d.energy));
    }
    auto core = CMpegDecoderCore::Create(1);
    EXPECT_EQ(DecodeAll(*core, ReadTestFile("free_format.mp3")).samples, 0u);
}

}  // namespace
