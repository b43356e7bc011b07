// Windows Media audio end to end: the add-in loaded from the AddIn folder by the codec registry,
// played by the sound core into the WAV backend and compared with FFmpeg's own decode of the same
// file; and the program's sound core through the manifest.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "addins/vxa_asf/tests/reader_test_util.h"
#include "interfaces/playback.h"
#include "platform/dsound/dsound_test.h"
#include "playback/codecs/sound_codec_registry.h"
#include "playback/sound_core.h"
#include "playback/tests/sound_test_util.h"

namespace {

// The registry of the add-in folder beside this program, as the Playback library makes it.
CSoundCodecRegistry& Registry() {
    static CSoundCodecRegistry registry(GetAddInFolder().c_str());
    return registry;
}

HRESULT CreateReader(IStream* stream, ISoundReader** reader, LPCWSTR extension, DWORD flags,
                     ISoundDecoder** decoder, WAVEFORMATEX* decoded) {
    return Registry().CreateReader(stream, reader, extension, flags, decoder, decoded);
}

const SoundCodecs kRegistryCodecs{CreateReader, [](LPCWSTR name) { return Registry().IsFileSupported(name); },
                                  [] { return Registry().GetFilterText(); },
                                  [] { return Registry().GetExtensionText(); }};

std::vector<int16_t> Reference(const std::string& fixture) {
    const std::vector<BYTE> bytes = ReadTestFile(fixture.substr(0, fixture.size() - 3) + "s16");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Plays the fixture through a sound core without fades into a WAV file; seeks first when asked.
std::vector<int16_t> Play(const std::string& fixture, DWORD seekTo = 0) {
    // A file of its own for every play: the WAV backend keeps the format it began with.
    static int plays = 0;
    const std::string path = ::testing::TempDir() + "asf_play_" + std::to_string(getpid()) + "_" +
                             std::to_string(++plays) + ".wav";
    std::remove(path.c_str());
    vireola::dsound::SetBackend("wav:" + path, vireola::dsound::Pace::Fast);
    CComObject<CSoundCore>* core = nullptr;
    EXPECT_EQ(S_OK, CComObject<CSoundCore>::CreateInstance(&core));
    core->AddRef();
    core->SetCodecs(&kRegistryCodecs);
    core->SetFadeFlags(0);
    auto* stream = new TestStream(ReadTestFile(fixture));
    EXPECT_EQ(S_OK, core->Init(nullptr, stream, u".wma"));
    stream->Release();
    if (seekTo) {
        EXPECT_EQ(S_OK, core->SetPosition(seekTo));
    }
    EXPECT_EQ(S_OK, core->Play());
    EXPECT_TRUE(WaitForState(core, SOUND_STOPPED));
    core->Release();
    vireola::dsound::SetBackend("null");
    std::vector<int16_t> out = ReadWavSamples(path);
    std::remove(path.c_str());
    return out;
}

// The add-in's reader and decoder in the sound source's order of calls; the frames decoded.
size_t DecodeFrames(const std::string& fixture) {
    auto* stream = new TestStream(ReadTestFile(fixture));
    ISoundReader* reader = nullptr;
    ISoundDecoder* decoder = nullptr;
    WAVEFORMATEXTENSIBLE decoded{};
    decoded.Format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    decoded.Format.cbSize = 22;
    EXPECT_EQ(S_OK, Registry().CreateReader(stream, &reader, u".wma", SOUND_OPEN_DECODE, &decoder,
                                            &decoded.Format));
    stream->Release();
    if (!reader || !decoder)
        return 0;
    DWORD inputSize = 0, outputSize = 0, readSize = 0;
    decoder->GetBufferSizes(&inputSize, &outputSize);
    reader->GetReadSize(&readSize);
    TestMediaBuffer input(std::max(inputSize, readSize)), output(outputSize);
    size_t bytes = 0;
    bool ended = false;
    for (;;) {
        if (!decoder->IsFull()) {
            // The end of the data reaches the decoder once, as an empty input.
            if (reader->Read(&input) != S_OK && std::exchange(ended, true))
                break;
            EXPECT_EQ(S_OK, decoder->ProcessInput(&input));
        }
        if (!decoder->NeedsInput()) {
            EXPECT_EQ(S_OK, decoder->ProcessOutput(&output));
            bytes += output.length();
        }
    }
    decoder->Release();
    reader->Release();
    return bytes / decoded.Format.nBlockAlign;
}

const char* const kFixtures[] = {"wmav2_s44.wma", "wmav1_m22.wma", "wmav2_m48.wma", "wmav1_s32.wma"};

TEST(AsfPlayback, DecodesAsManyFramesAsFfmpeg) {
    for (const char* fixture : kFixtures) {
        WAVEFORMATEX* format = nullptr;
        Opened r = OpenReader(ReadTestFile(fixture));
        ASSERT_EQ(S_OK, r.reader->GetFormat(&format));
        const size_t channels = format->nChannels;
        CoTaskMemFree(format);
        EXPECT_EQ(Reference(fixture).size() / channels, DecodeFrames(fixture)) << fixture;
    }
}

TEST(AsfPlayback, PlaysThroughTheSoundCoreAsFfmpegDecodes) {
    for (const char* fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const std::vector<int16_t> expected = Reference(fixture);
        const std::vector<int16_t> out = Play(fixture);
        ASSERT_GE(out.size(), expected.size());
        size_t worst = 0, at = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            const size_t d = size_t(std::abs(int(out[i]) - int(expected[i])));
            if (d > worst)
                worst = d, at = i;
        }
        EXPECT_LE(worst, 1u) << "at sample " << at;
        // After the stream only the silence played while its end is noticed.
        for (size_t i = expected.size(); i < out.size(); ++i)
            ASSERT_EQ(0, out[i]) << "at sample " << i;
        EXPECT_GT(Rms(out, 0, expected.size()), 0.05);
    }
}

TEST(AsfPlayback, SeekingLandsWithinOnePacketOfTheWantedTime) {
    // 44.1 kHz stereo at 16000 bytes a second: a packet of 3200 bytes is 200 ms.
    const std::vector<int16_t> expected = Reference("wmav2_s44.wma");
    const DWORD wanted = 600;
    const std::vector<int16_t> out = Play("wmav2_s44.wma", wanted);
    // Past the decoder's first frames after the jump, the output is the reference from some frame:
    // find it near the wanted time.
    const size_t start = 3 * 2048, window = 1024, packet = 44100 / 5;
    ASSERT_GT(out.size(), 2 * (start + window));
    const size_t target = size_t(wanted) * 441 / 10;
    long found = -1;
    for (size_t lag = target - packet; lag <= target + packet && found < 0; ++lag) {
        bool same = true;
        for (size_t i = 0; i < window && same; ++i)
            for (size_t c = 0; c < 2 && same; ++c)
                same =
                    std::abs(int(out[2 * (start + i) + c]) - int(expected[2 * (lag + start + i) + c])) <= 1;
        if (same)
            found = long(lag);
    }
    ASSERT_GE(found, 0) << "the output is not the reference within a packet of the wanted time";
    EXPECT_LE(std::labs(found - long(target)), long(packet));
}

HRESULT CreateCore(ISoundCore** core) {
    return CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER, IID_ISoundCore,
                            reinterpret_cast<void**>(core));
}

TEST(AsfPlayback, TheProgramsSoundCoreListsAndPlaysWindowsMediaAudio) {
    ISoundCore* core = nullptr;
    ASSERT_EQ(S_OK, CreateCore(&core));
    EXPECT_EQ(S_OK, core->IsFileSupported(u"/music/Song.WMA"));
    EXPECT_EQ(S_OK, core->IsFileSupported(u"/music/clip.asf"));
    LPWSTR text = nullptr;
    ASSERT_EQ(S_OK, core->FormatSupportedTypes(&text));
    const std::u16string types(text);
    CoTaskMemFree(text);
    EXPECT_NE(std::u16string::npos, types.find(u"|Window Media Audio(wma;wmv;asf)|*.wma;*.wmv;*.asf|"))
        << Narrow(types.c_str());
    core->Release();

    const std::string wav = ::testing::TempDir() + "asf_manifest_" + std::to_string(getpid()) + ".wav";
    std::remove(wav.c_str());
    // In real time: the fade-in that every play starts with runs by the clock.
    vireola::dsound::SetBackend("wav:" + wav, vireola::dsound::Pace::Realtime);
    ASSERT_EQ(S_OK, CreateCore(&core));
    TempFile file(ReadTestFile("wmav2_s44.wma"));
    ASSERT_EQ(S_OK, core->Init(0, file.Stream(), u".wma"));
    DWORD duration = 0, bitRate = 0;
    EXPECT_EQ(S_OK, core->GetDuration(&duration));
    EXPECT_EQ(S_OK, core->GetBitRate(&bitRate));
    EXPECT_EQ(128000u, bitRate);
    EXPECT_EQ(S_OK, core->Play());
    EXPECT_TRUE(WaitForState(core, SOUND_STOPPED));
    core->Release();
    vireola::dsound::SetBackend("null");
    const std::vector<int16_t> out = ReadWavSamples(wav);
    std::remove(wav.c_str());
    // All that decodes (the file's stated time is a little longer) at 44100 Hz stereo, plus silence
    // while the end is noticed (and, on a loaded machine, while the real-time device ran ahead of
    // the feeder), and sound after the half-second fade-in.
    const size_t frames = Reference("wmav2_s44.wma").size() / 2;
    EXPECT_GE(out.size() / 2, frames);
    EXPECT_LE(out.size() / 2, size_t(duration) * 441 / 10 + 2 * 44100);
    EXPECT_GT(Rms(out, 2 * 22050, out.size()), 0.05);
}

}  // namespace
