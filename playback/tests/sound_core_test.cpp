#include "playback/sound_core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/wintime.h"
#include "platform/com/oleauto.h"
#include "platform/dsound/dsound_test.h"
#include "platform/kernel/synch.h"
#include "playback/tests/pcm_reader.h"
#include "playback/tests/sound_test_util.h"
#include "testing/test_stream.h"

using vireola::testing::TestStream;

namespace {

using vireola::dsound::Pace;

PcmReader* g_reader = nullptr;  // handed out by the test codecs for the extension ".pcm"

HRESULT CreateTestReader(IStream*, ISoundReader** reader, LPCWSTR ext, DWORD, ISoundDecoder** decoder,
                         WAVEFORMATEX*) {
    if (std::u16string(reinterpret_cast<const char16_t*>(ext)) != u".pcm" || g_reader == nullptr)
        return E_NOTIMPL;
    g_reader->AddRef();
    *reader = g_reader;
    *decoder = nullptr;
    return S_OK;
}
bool TestIsFileSupported(LPCWSTR name) {
    const std::u16string n(reinterpret_cast<const char16_t*>(name));
    return n.size() > 4 && n.substr(n.size() - 4) == u".pcm";
}
std::u16string TestFilter() {
    return u"PCM(*.pcm)";
}
std::u16string TestExtensions() {
    return u".pcm;";
}
const SoundCodecs kTestCodecs{CreateTestReader, TestIsFileSupported, TestFilter, TestExtensions};

class SoundCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A path of its own for each run in the process: the output keeps appending to the file it
        // opened for a path, also after a run removed it.
        static int runs = 0;
        wavPath = ::testing::TempDir() + "sound_core_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(++runs) + ".wav";
        std::remove(wavPath.c_str());
        ASSERT_EQ(S_OK, CComObject<CSoundCore>::CreateInstance(&core));
        core->AddRef();
        core->SetCodecs(&kTestCodecs);
    }
    void TearDown() override {
        if (core)
            core->Release();
        if (g_reader)
            g_reader->Release();
        g_reader = nullptr;
        vireola::dsound::test::SetSinkFactory(nullptr);
        vireola::dsound::SetBackend("null");
        std::remove(wavPath.c_str());
    }
    void InitWith(std::vector<int16_t> samples, const std::string& backend, Pace pace, DWORD fades = 0,
                  bool knowsDuration = true) {
        vireola::dsound::SetBackend(backend, pace);
        g_reader = new PcmReader(std::move(samples), 2, 44100);
        g_reader->knowsDuration = knowsDuration;
        core->SetFadeFlags(fades);
        auto* stream = new TestStream("x");
        ASSERT_EQ(S_OK, core->Init(nullptr, stream, reinterpret_cast<LPCWSTR>(u"pcm")));
        stream->Release();
    }
    // Plays to the end into the WAV file and gives back what was played.
    std::vector<int16_t> PlayToEnd() {
        EXPECT_EQ(S_OK, core->Play());
        EXPECT_TRUE(WaitForState(core, SOUND_STOPPED));
        core->Release();  // closes the output file
        core = nullptr;
        return ReadWavSamples(wavPath);
    }
    // Advances the manual clock until the renderer has started playing (its position passes `from`).
    DWORD WaitUntilPlaying(DWORD from = 0) {
        DWORD position = from;
        for (int i = 0; i < 2000 && position <= from; ++i) {
            vireola::dsound::test::Advance(10);
            core->GetPosition(&position);
            if (position <= from)
                Sleep(2);
        }
        EXPECT_GT(position, from);
        return position;
    }
    DWORD Position() {
        DWORD position = 0;
        EXPECT_EQ(S_OK, core->GetPosition(&position));
        return position;
    }
    // Advances the device until the position stops moving; false when it never does. After each step
    // the playback thread gets to look at the device a few times (every 10 ms while it runs; once it
    // has paused the thread sleeps without limit, so the wait is bounded).
    bool PlayUntilTheOutputStops(DWORD* position) {
        DWORD before = 0, after = Position();
        for (int i = 0; i < 400 && before != after; ++i) {
            before = after;
            vireola::dsound::test::Advance(50);
            const ULONG sleeps = core->SleepCount();
            for (int t = 0; t < 200 && core->SleepCount() < sleeps + 3; ++t)
                Sleep(1);
            after = Position();
        }
        *position = after;
        return before == after;
    }
    // Expects the played samples to be `expected` followed by nothing but silence.
    static void ExpectExactThenSilence(const std::vector<int16_t>& played,
                                       const std::vector<int16_t>& expected) {
        ASSERT_GE(played.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
        EXPECT_TRUE(
            std::all_of(played.begin() + expected.size(), played.end(), [](int16_t s) { return s == 0; }));
    }

    CComObject<CSoundCore>* core = nullptr;
    std::string wavPath;
};

TEST_F(SoundCoreTest, CallsBeforeInitFail) {
    DWORD value = 0;
    EQ_DATA eq{};
    EXPECT_EQ(E_FAIL, core->Play());
    EXPECT_EQ(E_FAIL, core->Pause());
    EXPECT_EQ(E_FAIL, core->Stop());
    EXPECT_EQ(E_FAIL, core->SetVolume(50));
    EXPECT_EQ(E_FAIL, core->SetBalance(0));
    EXPECT_EQ(E_FAIL, core->SetEQ(TRUE, &eq));
    EXPECT_EQ(E_FAIL, core->GetPosition(&value));
    EXPECT_EQ(E_FAIL, core->SetPosition(0));
    EXPECT_EQ(E_FAIL, core->GetDuration(&value));
    EXPECT_EQ(E_FAIL, core->GetBitRate(&value));
    SoundState state;
    EXPECT_EQ(S_OK, core->GetState(&state));
    EXPECT_EQ(SOUND_UNSTART, state);
    // The format queries work without a stream.
    EXPECT_EQ(S_OK, core->IsFileSupported(reinterpret_cast<LPCWSTR>(u"a.pcm")));
    EXPECT_EQ(E_INVALIDARG, core->IsFileSupported(reinterpret_cast<LPCWSTR>(u"a.ogg")));
    LPWSTR text = nullptr;
    EXPECT_EQ(S_OK, core->FormatSupportedFileExts(&text));
    EXPECT_EQ(u".pcm;", std::u16string(reinterpret_cast<char16_t*>(text)));
    CoTaskMemFree(text);
}

TEST_F(SoundCoreTest, InitErrors) {
    auto* stream = new TestStream("x");
    EXPECT_EQ(E_INVALIDARG, core->Init(nullptr, nullptr, reinterpret_cast<LPCWSTR>(u"pcm")));
    EXPECT_EQ(E_INVALIDARG, core->Init(nullptr, stream, reinterpret_cast<LPCWSTR>(u"")));
    EXPECT_EQ(E_NOTIMPL, core->Init(nullptr, stream, reinterpret_cast<LPCWSTR>(u"xyz")));
    IErrorInfo* info = nullptr;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(u"create reader failed: .xyz", std::u16string(reinterpret_cast<char16_t*>(description)));
    SysFreeString(description);
    info->Release();
    EXPECT_EQ(E_FAIL, core->Play());  // still not running
    stream->Release();
}

TEST_F(SoundCoreTest, PlaysSixteenBitSampleExactAndReportsTheEnd) {
    const std::vector<int16_t> input = StereoRamp(44100 * 3 / 2);
    InitWith(input, "wav:" + wavPath, Pace::Fast);
    DWORD duration = 0, bitRate = 0;
    EXPECT_EQ(S_OK, core->GetDuration(&duration));
    EXPECT_EQ(1500u, duration);
    EXPECT_EQ(S_OK, core->GetBitRate(&bitRate));
    EXPECT_EQ(1411200u, bitRate);
    ExpectExactThenSilence(PlayToEnd(), input);
}

TEST_F(SoundCoreTest, NotYetFromTheStreamIsRetriedNotTakenAsTheEnd) {
    const std::vector<int16_t> input = StereoRamp(44100);
    InitWith(input, "wav:" + wavPath, Pace::Fast);
    g_reader->pendingAtFrame = 22050;
    g_reader->pendingCount = 20;
    ExpectExactThenSilence(PlayToEnd(), input);
}

TEST_F(SoundCoreTest, StreamWithoutDurationEndsWhenAllSoundHasPlayed) {
    const std::vector<int16_t> input = StereoRamp(44100 / 2);
    InitWith(input, "wav:" + wavPath, Pace::Fast, 0, false);
    DWORD duration = 0;
    core->GetDuration(&duration);
    EXPECT_EQ(0xFFFFFFFFu, duration);
    ExpectExactThenSilence(PlayToEnd(), input);
}

TEST_F(SoundCoreTest, SeekLandsOnTheTargetFrame) {
    const std::vector<int16_t> input = StereoRamp(44100 * 2);
    InitWith(input, "wav:" + wavPath, Pace::Fast);
    ASSERT_EQ(S_OK, core->SetPosition(1250));  // the reader lands at 1200 ms; the source drops 50 ms
    EXPECT_EQ(1250u, Position());
    const size_t first = 44100 * 1250 / 1000;
    ExpectExactThenSilence(PlayToEnd(), std::vector<int16_t>(input.begin() + first * 2, input.end()));
}

TEST_F(SoundCoreTest, SeekPastTheEndLandsOnTheLastMillisecond) {
    const std::vector<int16_t> input = StereoRamp(44100 * 2);
    InitWith(input, "wav:" + wavPath, Pace::Fast);
    ASSERT_EQ(S_OK, core->SetPosition(9000));
    EXPECT_EQ(1999u, Position());
    // The reader lands at 1900 ms; the source drops the 99 ms to the target (4365.9 frames, rounded).
    const size_t first = 44100 * 1900 / 1000 + 4366;
    ExpectExactThenSilence(PlayToEnd(), std::vector<int16_t>(input.begin() + first * 2, input.end()));
}

TEST_F(SoundCoreTest, AFailedSeekStaysWhereItWas) {
    const std::vector<int16_t> input = StereoRamp(44100 * 2);
    InitWith(input, "wav:" + wavPath, Pace::Fast);
    g_reader->failSeeksFrom = 1000;
    ASSERT_EQ(S_OK, core->SetPosition(500));
    ASSERT_EQ(S_OK, core->SetPosition(1500));  // refused by the reader: back to where it was
    EXPECT_EQ(500u, Position());
    const size_t first = 44100 * 500 / 1000;
    ExpectExactThenSilence(PlayToEnd(), std::vector<int16_t>(input.begin() + first * 2, input.end()));
}

TEST_F(SoundCoreTest, StopWhilePausedAndWithoutAFade) {
    for (DWORD fades : {DWORD(0), DWORD(SOUND_FADE_STOP)}) {
        InitWith(StereoRamp(44100 * 4), "null", Pace::Manual, fades);
        ASSERT_EQ(S_OK, core->Play());
        WaitUntilPlaying();
        vireola::dsound::test::Advance(200);
        ASSERT_EQ(S_OK, core->Pause());
        ASSERT_EQ(S_OK, core->Stop());  // paused: nothing to fade, stopped at once
        SoundState state;
        core->GetState(&state);
        EXPECT_EQ(SOUND_STOPPED, state) << fades;
        const DWORD stoppedAt = Position();
        vireola::dsound::test::Advance(200);
        EXPECT_EQ(stoppedAt, Position()) << fades;
        ASSERT_EQ(S_OK, core->Play());
        WaitUntilPlaying();
        // Playing and stopped without a fade: the device stops at once.
        core->SetFadeFlags(0);
        ASSERT_EQ(S_OK, core->Stop());
        const DWORD playingStoppedAt = Position();
        vireola::dsound::test::Advance(200);
        EXPECT_EQ(playingStoppedAt, Position()) << fades;
        core->Release();
        ASSERT_EQ(S_OK, CComObject<CSoundCore>::CreateInstance(&core));
        core->AddRef();
        core->SetCodecs(&kTestCodecs);
        g_reader->Release();
        g_reader = nullptr;
    }
}

TEST_F(SoundCoreTest, SeekNeedsASeekableStream) {
    InitWith(StereoRamp(44100), "null", Pace::Manual);
    g_reader->access = 0;
    EXPECT_EQ(E_NOTIMPL, core->SetPosition(500));
}

TEST_F(SoundCoreTest, PositionFollowsTheDevice) {
    InitWith(StereoRamp(44100 * 4), "null", Pace::Manual);
    ASSERT_EQ(S_OK, core->Play());
    const DWORD start = WaitUntilPlaying();
    vireola::dsound::test::Advance(250);
    EXPECT_EQ(start + 250, Position());
    vireola::dsound::test::Advance(1000);  // more than was queued: the device plays on
    EXPECT_EQ(start + 1250, Position());
}

TEST_F(SoundCoreTest, PauseFadesOutAndPlayResumesWhereItPaused) {
    InitWith(StereoRamp(44100 * 4), "null", Pace::Manual, SOUND_FADE_PAUSE);
    ASSERT_EQ(S_OK, core->Play());
    WaitUntilPlaying();
    vireola::dsound::test::Advance(300);
    ASSERT_EQ(S_OK, core->Pause());
    SoundState state;
    core->GetState(&state);
    EXPECT_EQ(SOUND_PAUSED, state);
    // The queued sound plays on while it fades...
    const DWORD atPause = Position();
    vireola::dsound::test::Advance(100);
    EXPECT_EQ(atPause + 100, Position());
    // ...and the output stops once the fade has covered its 800 ms.
    DWORD after = 0;
    ASSERT_TRUE(PlayUntilTheOutputStops(&after));
    // The fade covers 800 ms, or what was queued when that was less.
    EXPECT_GT(after, atPause + 100);
    EXPECT_LE(after, atPause + 850);
    EXPECT_EQ(S_OK, core->Pause());  // a pause while paused is answered too
    ASSERT_EQ(S_OK, core->Play());
    EXPECT_EQ(after, Position());  // not rewound
    WaitUntilPlaying(after);
}

// Peak of each 10 ms of the played output from the first sound on, as a fraction of full scale.
std::vector<double> Levels(const std::vector<int16_t>& out) {
    const size_t window = 2 * 441;
    size_t start = 0;
    while (start < out.size() && out[start] == 0)
        ++start;
    std::vector<double> levels;
    for (size_t at = start; at + window <= out.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; ++i)
            peak = std::max(peak, std::abs(int(out[i])));
        levels.push_back(peak / 32768.0);
    }
    return levels;
}

TEST_F(SoundCoreTest, PauseFadeLowersTheVolumeInStepsUntilSilence) {
    // A constant level, so that the output's level is the volume.
    InitWith(std::vector<int16_t>(2 * 44100 * 4, 0x4000), "wav:" + wavPath, Pace::Manual, SOUND_FADE_PAUSE);
    ASSERT_EQ(S_OK, core->Play());
    WaitUntilPlaying();
    vireola::dsound::test::Advance(300);
    ASSERT_EQ(S_OK, core->Pause());
    DWORD stoppedAt = 0;
    ASSERT_TRUE(PlayUntilTheOutputStops(&stoppedAt));
    core->Release();  // closes the output file
    core = nullptr;
    const std::vector<double> levels = Levels(ReadWavSamples(wavPath));
    ASSERT_GT(levels.size(), 30u);
    EXPECT_NEAR(levels.front(), 0.5, 0.01);
    // From the pause on the level only falls, through steps below full (a fade, not a cut), until
    // the output stops. How many steps show depends on when the fade's thread ran
    // between two advances of the device.
    size_t fall = 0;
    while (fall < levels.size() && levels[fall] > 0.49)
        ++fall;
    ASSERT_LT(fall, levels.size());
    std::vector<double> steps;
    for (size_t i = fall; i < levels.size(); ++i) {
        EXPECT_LE(levels[i], levels[i - 1] + 1e-9) << i;
        if (levels[i] > 0.01 && (steps.empty() || levels[i] < steps.back() - 1e-4))
            steps.push_back(levels[i]);
    }
    // The thread never sets silence itself: the sound after its last look plays at the last step,
    // and the device here moves 50 ms at a time, so the final level is not checked.
    EXPECT_GE(steps.size(), 2u);
}

TEST_F(SoundCoreTest, FadeInRisesAndStopFadeFalls) {
    InitWith(std::vector<int16_t>(2 * 44100 * 8, 0x4000), "wav:" + wavPath, Pace::Manual,
             SOUND_FADE_IN | SOUND_FADE_STOP);
    ASSERT_EQ(S_OK, core->Play());
    WaitUntilPlaying();
    // The fades run by the tick count; each step of it comes before the sound it acts on.
    auto run = [](int steps) {
        for (int i = 0; i < steps; ++i) {
            vireola::AdvanceTickCountForTesting(50);
            Sleep(5);
            vireola::dsound::test::Advance(50);
        }
    };
    run(40);
    ASSERT_EQ(S_OK, core->Stop());
    run(60);
    core->Release();
    core = nullptr;
    const std::vector<double> levels = Levels(ReadWavSamples(wavPath));
    ASSERT_GT(levels.size(), 20u);
    // It starts below full volume and rises without ever falling back...
    EXPECT_LT(levels.front(), 0.45);
    size_t top = std::max_element(levels.begin(), levels.end()) - levels.begin();
    EXPECT_NEAR(levels[top], 0.5, 0.01);
    for (size_t i = 1; i <= top; ++i)
        EXPECT_GE(levels[i], levels[i - 1] - 1e-9) << i;
    // ...and after the stop it only falls, to a small part of it, before the output ends.
    for (size_t i = top + 1; i < levels.size(); ++i)
        EXPECT_LE(levels[i], levels[i - 1] + 1e-9) << i;
    EXPECT_LT(levels.back(), 0.1);
}

TEST_F(SoundCoreTest, StopAnswersAtOnceAndPlayStartsOver) {
    InitWith(StereoRamp(44100 * 4), "null", Pace::Manual, SOUND_FADE_IN | SOUND_FADE_PAUSE | SOUND_FADE_STOP);
    ASSERT_EQ(S_OK, core->Play());
    EXPECT_EQ(S_OK, core->Play());  // already playing
    WaitUntilPlaying();
    vireola::dsound::test::Advance(500);
    ASSERT_EQ(S_OK, core->Stop());
    SoundState state;
    core->GetState(&state);
    EXPECT_EQ(SOUND_STOPPED, state);
    EXPECT_EQ(S_OK, core->Stop());
    ASSERT_EQ(S_OK, core->Play());
    EXPECT_EQ(0u, Position());  // from the beginning again
    EXPECT_EQ(1, g_reader->stops.load());
}

}  // namespace

namespace {

TEST_F(SoundCoreTest, SeekDuringAPauseFadeResumesAtTheTarget) {
    InitWith(StereoRamp(44100 * 4), "null", Pace::Manual, SOUND_FADE_PAUSE);
    ASSERT_EQ(S_OK, core->Play());
    WaitUntilPlaying();
    vireola::dsound::test::Advance(300);
    ASSERT_EQ(S_OK, core->Pause());  // the fade runs until 800 ms more have played
    ASSERT_EQ(S_OK, core->SetPosition(2000));
    EXPECT_EQ(2000u, Position());
    vireola::dsound::test::Advance(100);  // the renderer stays stopped: the fade was ended
    EXPECT_EQ(2000u, Position());
    ASSERT_EQ(S_OK, core->Play());
    WaitUntilPlaying(2000);
}

}  // namespace

namespace {

namespace dstest = vireola::dsound::test;

// Waits (bounded) until the playback thread has gone to sleep again after `count` sleeps.
bool WaitForSleepAfter(CComObject<CSoundCore>* core, ULONG count) {
    for (int i = 0; i < 10000 && core->SleepCount() <= count; ++i)
        Sleep(1);
    return core->SleepCount() > count;
}

// While the device holds still the full buffer keeps the thread asleep (looking every few ms would
// sleep dozens of times here); commands still wake it.
TEST_F(SoundCoreTest, ThreadSleepsWhileTheDeviceHoldsStillAndWakesForCommands) {
    InitWith(StereoRamp(44100 * 20), "null", Pace::Manual);
    ASSERT_EQ(S_OK, core->Play());
    WaitUntilPlaying();
    const ULONG before = core->SleepCount();
    Sleep(300);
    EXPECT_LE(core->SleepCount() - before, 2u);
    ASSERT_EQ(S_OK, core->Pause());
    SoundState state;
    core->GetState(&state);
    EXPECT_EQ(SOUND_PAUSED, state);
    ASSERT_EQ(S_OK, core->Play());
    core->GetState(&state);
    EXPECT_EQ(SOUND_PLAYING, state);
}

// Each stretch the device plays wakes the thread, which tops the buffer up: over several buffers'
// worth the device never runs dry, and the position follows it exactly.
TEST_F(SoundCoreTest, DeviceWakesTheThreadToRefillAndNeverRunsDry) {
    InitWith(StereoRamp(44100 * 20), "null", Pace::Manual);
    ASSERT_EQ(S_OK, core->Play());
    const DWORD start = WaitUntilPlaying();
    const ULONGLONG underrun = dstest::TotalUnderrunBytes();
    for (int step = 0; step < 20; ++step) {  // steps just past the half buffer that wakes the thread
        const ULONG sleeps = core->SleepCount();
        dstest::Advance(550);
        ASSERT_TRUE(WaitForSleepAfter(core, sleeps)) << "step " << step;
    }
    EXPECT_EQ(start + 11000, Position());
    EXPECT_EQ(underrun, dstest::TotalUnderrunBytes());
}

// A source that has nothing for a while is asked again calmly, not in a tight loop, and playback
// goes on once the data comes.
TEST_F(SoundCoreTest, SourceWithNothingForAWhileIsAskedAgainCalmly) {
    InitWith(StereoRamp(44100 * 10), "null", Pace::Manual);
    g_reader->pendingAtFrame = 44100 * 2;
    g_reader->pendingCount = 1 << 30;
    ASSERT_EQ(S_OK, core->Play());
    WaitUntilPlaying();
    for (int step = 0; step < 7; ++step) {  // past the two seconds there are and the buffer
        const ULONG sleeps = core->SleepCount();
        dstest::Advance(550);
        WaitForSleepAfter(core, sleeps);
    }
    EXPECT_GT(dstest::TotalUnderrunBytes(), 0u);  // the device has run dry
    const ULONG before = core->SleepCount();
    Sleep(300);
    EXPECT_LE(core->SleepCount() - before, 10u);

    // Once the data comes the rest of the stream is read and the song ends (it could not otherwise).
    g_reader->pendingCount = 0;
    SoundState state = SOUND_PLAYING;
    for (int step = 0; step < 50 && state != SOUND_STOPPED; ++step) {
        const ULONG sleeps = core->SleepCount();
        dstest::Advance(550);
        WaitForSleepAfter(core, sleeps);
        core->GetState(&state);
    }
    EXPECT_EQ(SOUND_STOPPED, state);
}

// A device that fails while playing: the sound goes on silently with the clock, so the song still
// comes to its end.
TEST_F(SoundCoreTest, FailingDeviceLetsTheSongPlayOutSilently) {
    class FailingDevice : public vireola::dsound::Sink {
    public:
        bool SelfPaced() const override { return true; }
        size_t PeriodBytes() const override { return 4096; }
        Result Write(const BYTE*, size_t) override { return Result::Gone; }
    };
    dstest::SetSinkFactory([](const WAVEFORMATEX&) { return std::make_unique<FailingDevice>(); });
    InitWith(StereoRamp(44100 / 2), "null", Pace::Realtime);
    ASSERT_EQ(S_OK, core->Play());
    EXPECT_TRUE(WaitForState(core, SOUND_STOPPED));
    EXPECT_GE(Position(), 500u);
}

}  // namespace
