// The Playback library as the player reaches it: SoundCore by class identifier through the manifest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "interfaces/playback.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "platform/dsound/dsound_test.h"
#include "playback/tests/sound_test_util.h"

namespace {

HRESULT CreateCore(ISoundCore** core) {
    return CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER, IID_ISoundCore,
                            reinterpret_cast<void**>(core));
}

std::u16string Wide(const std::string& text) {
    return vireola::Utf8ToUtf16(text);
}

TEST(PlaybackManifest, PlaysAnMp3IntoAWavFile) {
    // Named per process (test runs of other checkouts may share the folder) and per run: the output
    // keeps appending to the file it opened for a path, also after a run removed it.
    static int run = 0;
    const std::string wav = ::testing::TempDir() + "playback_manifest_" + std::to_string(getpid()) + "_" +
                            std::to_string(++run) + ".wav";
    std::remove(wav.c_str());
    // In real time: the fade-in that every play starts with runs by the clock.
    vireola::dsound::SetBackend("wav:" + wav, vireola::dsound::Pace::Realtime);

    ISoundCore* core = nullptr;
    ASSERT_EQ(S_OK, CreateCore(&core));
    IStream* stream = nullptr;
    const std::u16string path = Wide(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3");
    ASSERT_EQ(S_OK, SHCreateStreamOnFileW(reinterpret_cast<LPCWSTR>(path.c_str()),
                                          STGM_READ | STGM_SHARE_DENY_NONE, &stream));
    ASSERT_EQ(S_OK, core->Init(nullptr, stream, reinterpret_cast<LPCWSTR>(u".mp3")));
    stream->Release();
    DWORD duration = 0, bitRate = 0;
    EXPECT_EQ(S_OK, core->GetDuration(&duration));
    EXPECT_EQ(S_OK, core->GetBitRate(&bitRate));
    EXPECT_EQ(128000u, bitRate);
    EXPECT_EQ(S_OK, core->Play());
    EXPECT_TRUE(WaitForState(core, SOUND_STOPPED));
    core->Release();

    const std::vector<int16_t> out = ReadWavSamples(wav);
    std::remove(wav.c_str());
    vireola::dsound::SetBackend("null");
    // The whole stream at 44100 Hz stereo but its last frame (1152 samples, which the decoder never
    // reaches), plus silence played while the end is noticed (and, on a loaded machine, while the
    // real-time device ran ahead of the feeder). The device's silence is exact zeros, so the frames
    // that carry sound are the stream's alone, however long it ran.
    EXPECT_GE(out.size() / 2 + 1152, size_t(duration) * 441 / 10);
    size_t sounding = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        sounding += out[i] != 0 || out[i + 1] != 0;
    EXPECT_LE(sounding, size_t(duration) * 441 / 10 + 1152);
    // After the half-second fade-in the fixture's silent stretch stays silent and its noisy last part
    // (0.6 of full scale, uniform) comes through after it. Found by scanning 0.1 s windows, so that a
    // stall of the feeder, which shifts the sound, does not matter.
    const size_t window = 2 * 4410, step = 2 * 2205;
    size_t silentAt = 0;
    bool noisyAfterSilence = false;
    for (size_t at = 2 * 22050; at + window <= out.size(); at += step) {
        const double rms = Rms(out, at, at + window);
        if (silentAt == 0 && rms < 0.01)
            silentAt = at;
        if (silentAt != 0 && rms > 0.15)
            noisyAfterSilence = true;
    }
    EXPECT_NE(silentAt, 0u);
    EXPECT_TRUE(noisyAfterSilence);
}

TEST(PlaybackManifest, AnswersFormatQueriesWithoutAStream) {
    ISoundCore* core = nullptr;
    ASSERT_EQ(S_OK, CreateCore(&core));
    EXPECT_EQ(S_OK, core->IsFileSupported(reinterpret_cast<LPCWSTR>(u"C:\\music\\song.MP3")));
    EXPECT_EQ(E_INVALIDARG, core->IsFileSupported(reinterpret_cast<LPCWSTR>(u"song.txt")));
    LPWSTR exts = nullptr;
    EXPECT_EQ(S_OK, core->FormatSupportedFileExts(&exts));
    EXPECT_NE(std::u16string::npos, std::u16string(reinterpret_cast<char16_t*>(exts)).find(u".mp3;"));
    CoTaskMemFree(exts);
    core->Release();
}

}  // namespace
