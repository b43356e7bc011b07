// The sound core over the built-in MPEG audio reader and decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/dsound/dsound_test.h"
#include "playback/sound_core.h"
#include "playback/tests/mp3_test_codecs.h"
#include "playback/tests/sound_test_util.h"
#include "testing/test_stream.h"

using vireola::testing::TestStream;

namespace {

std::string Fixture(const char* name) {
    std::ifstream in(std::string(VIREOLA_TEST_DATA) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SoundCoreMp3Test : public ::testing::Test {
protected:
    void SetUp() override {
        wavPath = ::testing::TempDir() + "sound_core_mp3_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    }
    void TearDown() override { vireola::dsound::SetBackend("null"); }
    // Plays the stream to its end and gives back what was played.
    std::vector<int16_t> Play(
        IStream* stream, const std::function<void()>& afterInit = [] {}) {
        // A file of its own for every play: the WAV backend appends.
        const std::string path = wavPath + std::to_string(++plays);
        std::remove(path.c_str());
        vireola::dsound::SetBackend("wav:" + path, vireola::dsound::Pace::Fast);
        CComObject<CSoundCore>* core = nullptr;
        EXPECT_EQ(S_OK, CComObject<CSoundCore>::CreateInstance(&core));
        core->AddRef();
        core->SetCodecs(&kMp3Codecs);
        core->SetFadeFlags(0);
        EXPECT_EQ(S_OK, core->Init(nullptr, stream, reinterpret_cast<LPCWSTR>(u"mp3")));
        EXPECT_EQ(S_OK, core->GetDuration(&duration));
        afterInit();
        EXPECT_EQ(S_OK, core->Play());
        EXPECT_TRUE(WaitForState(core, SOUND_STOPPED));
        core->Release();
        std::vector<int16_t> out = ReadWavSamples(path);
        std::remove(path.c_str());
        return out;
    }
    std::string wavPath;
    int plays = 0;
    DWORD duration = 0;
};

TEST_F(SoundCoreMp3Test, PlaysToTheEndWithTheSignalInPlace) {
    auto* stream = new TestStream(Fixture("cbr_id3.mp3"));
    const std::vector<int16_t> out = Play(stream);
    stream->Release();
    // One second of sound with the coder's padding: whole frames of 1152 samples.
    EXPECT_GE(duration, 1000u);
    EXPECT_LE(duration, 1100u);
    // All of it at 44100 Hz stereo, give or take a block of silence after the end.
    const size_t frames = out.size() / 2;
    EXPECT_GE(frames, size_t(duration) * 441 / 10);
    EXPECT_LE(frames, size_t(duration) * 441 / 10 + 11025);
    // A 0.5 full-scale tone in the first quarter second and silence in the third (the coder delays
    // the signal by a few tens of milliseconds).
    EXPECT_GT(Rms(out, 2 * 4410, 2 * 8820), 0.25);
    EXPECT_LT(Rms(out, 2 * 26460, 2 * 30870), 0.01);
}

TEST_F(SoundCoreMp3Test, DataThatHasNotArrivedIsWaitedFor) {
    auto* plain = new TestStream(Fixture("cbr_id3.mp3"));
    const std::vector<int16_t> expected = Play(plain);
    plain->Release();
    auto* arriving = new TestStream(Fixture("cbr_id3.mp3"));
    // Opening reads the whole file; then playback catches up with a download at 9000 bytes.
    const std::vector<int16_t> out = Play(arriving, [arriving] {
        arriving->pendingReads = 5;
        arriving->pendingFrom = 9000;
    });
    EXPECT_EQ(0, arriving->pendingReads);
    arriving->Release();
    ASSERT_EQ(expected.size(), out.size());
    size_t i = 0;
    while (i < out.size() && out[i] == expected[i])
        ++i;
    EXPECT_EQ(out.size(), i) << "first difference at sample " << i;
}

}  // namespace
