#include "platform/dsound/dsound.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dsound/dsound_test.h"
#include "platform/kernel/synch.h"

namespace {

using vireola::dsound::Pace;
using vireola::dsound::SetBackend;
namespace dstest = vireola::dsound::test;

WAVEFORMATEX Pcm16(DWORD rate, WORD channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

struct Device {
    IDirectSound8* ds = nullptr;
    Device() { EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK); }
    ~Device() {
        if (ds)
            ds->Release();
    }
    IDirectSoundBuffer* Create(WAVEFORMATEX format, DWORD bytes, HRESULT* hr = nullptr,
                               DWORD extraFlags = 0) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof(DSBUFFERDESC);
        d.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_STICKYFOCUS |
                    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | extraFlags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &format;
        IDirectSoundBuffer* b = nullptr;
        HRESULT r = ds->CreateSoundBuffer(&d, &b, nullptr);
        if (hr)
            *hr = r;
        return b;
    }
};

void Fill(IDirectSoundBuffer* b, DWORD offset, const std::vector<int16_t>& samples) {
    void *p1, *p2;
    DWORD n1, n2;
    const DWORD bytes = static_cast<DWORD>(samples.size() * 2);
    ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memcpy(p1, samples.data(), n1);
    if (n2)
        std::memcpy(p2, reinterpret_cast<const BYTE*>(samples.data()) + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
}

DWORD PlayCursor(IDirectSoundBuffer* b) {
    DWORD play = 0, write = 0;
    EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    return play;
}

std::vector<int16_t> ReadWavSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF");
    uint32_t dataBytes;
    std::memcpy(&dataBytes, bytes.data() + 40, 4);
    EXPECT_EQ(dataBytes, bytes.size() - 44);
    std::vector<int16_t> samples(dataBytes / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// A WAV output path used by no earlier test of the process: the output keeps appending to the file
// it opened for a path, also after the test removed it.
std::string FreshWavPath(const std::string& name) {
    static int made = 0;
    return testing::TempDir() + "dsound_" + name + "_" + std::to_string(getpid()) + "_" +
           std::to_string(++made) + ".wav";
}

class DirectSoundTest : public ::testing::Test {
protected:
    void SetUp() override { SetBackend("null", Pace::Manual); }
};

TEST_F(DirectSoundTest, RefusesBadBuffersAndFormats) {
    Device dev;
    struct Case {
        const char* what;
        WAVEFORMATEX format;
        DWORD bytes;
        HRESULT expected;
    } cases[] = {
        {"ok", Pcm16(44100, 2), 4096, DS_OK},
        {"too small", Pcm16(44100, 2), 2, DSERR_INVALIDPARAM},
        {"zero channels",
         [] {
             auto f = Pcm16(44100, 2);
             f.nChannels = 0;
             return f;
         }(),
         4096, DSERR_INVALIDPARAM},
        {"block align lies",
         [] {
             auto f = Pcm16(44100, 2);
             f.nBlockAlign = 3;
             return f;
         }(),
         4096, DSERR_INVALIDPARAM},
        {"12 bits",
         [] {
             auto f = Pcm16(44100, 1);
             f.wBitsPerSample = 12;
             return f;
         }(),
         4096, DSERR_BADFORMAT},
        {"mp3 tag",
         [] {
             auto f = Pcm16(44100, 2);
             f.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
             return f;
         }(),
         4096, DSERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        HRESULT hr = E_FAIL;
        IDirectSoundBuffer* b = dev.Create(c.format, c.bytes, &hr);
        EXPECT_EQ(hr, c.expected) << c.what;
        EXPECT_EQ(b != nullptr, c.expected == DS_OK) << c.what;
        if (b)
            b->Release();
    }
    DSBUFFERDESC odd{};
    odd.dwSize = 28;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(dev.ds->CreateSoundBuffer(&odd, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, PrimaryBufferTakesTheFormat) {
    Device dev;
    DSBUFFERDESC d{};
    d.dwSize = DSBUFFERDESC_SIZE_V1;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(dev.ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm16(44100, 2);
    EXPECT_EQ(primary->SetFormat(&f), DS_OK);
    WAVEFORMATEX back{};
    DWORD written = 0;
    EXPECT_EQ(primary->GetFormat(&back, sizeof(back), &written), DS_OK);
    EXPECT_EQ(written, 18u);
    EXPECT_EQ(back.nSamplesPerSec, 44100u);
    primary->Release();
}

TEST_F(DirectSoundTest, LockSplitsAtTheWrap) {
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(8000, 1), 1000);
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(900, 300, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 200u);
    EXPECT_EQ(static_cast<BYTE*>(p1) - static_cast<BYTE*>(p2), 900);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Lock(1000, 10, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    b->Release();
}

// The cursor advances by what the device consumed, wraps, stays put while stopped, and an
// unwritten or already played region comes out as silence instead of stale sound.
TEST_F(DirectSoundTest, CursorFollowsTheDeviceAndNeverReplaysStaleData) {
    const std::string path = FreshWavPath("cursor");
    SetBackend("wav:" + path, Pace::Manual);
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(1000, 1), 400);  // 200 samples, 200 ms a lap
    std::vector<int16_t> ramp(150);
    for (int i = 0; i < 150; ++i)
        ramp[i] = static_cast<int16_t>(i + 1);
    Fill(b, 0, ramp);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD status = 0;
    EXPECT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));

    dstest::Advance(100);
    EXPECT_EQ(PlayCursor(b), 200u);
    EXPECT_EQ(b->Stop(), DS_OK);
    dstest::Advance(100);
    EXPECT_EQ(PlayCursor(b), 200u);
    EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    dstest::Advance(150);  // 50 written samples, then 50 never written, then the start again
    EXPECT_EQ(PlayCursor(b), 100u);
    EXPECT_EQ(dstest::UnderrunBytes(b), 200u);
    b->Release();

    std::vector<int16_t> out = ReadWavSamples(path);
    ASSERT_EQ(out.size(), 250u);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(out[i], i + 1) << i;
    for (int i = 150; i < 250; ++i)
        EXPECT_EQ(out[i], 0) << "stale sample replayed at " << i;
    std::remove(path.c_str());
}

TEST_F(DirectSoundTest, FastPaceWritesExactlyWhatWasWritten) {
    const std::string path = FreshWavPath("fast");
    SetBackend("wav:" + path, Pace::Fast);
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(44100, 2), 4096);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<int16_t> expected;
    DWORD offset = 0;
    for (int block = 0; block < 10; ++block) {  // more than two laps, wrapping inside a Lock
        std::vector<int16_t> chunk(700);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<int16_t>(block * 1000 + i - 350);
        Fill(b, offset, chunk);
        offset = (offset + 1400) % 4096;
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    b->Release();
    EXPECT_EQ(ReadWavSamples(path), expected);
    std::remove(path.c_str());
}

TEST_F(DirectSoundTest, FastPaceSkipsOlderDataBeyondTheLatestWrite) {
    const std::string path = FreshWavPath("fast_old");
    SetBackend("wav:" + path, Pace::Fast);
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(44100, 2), 4096);
    Fill(b, 0, std::vector<int16_t>(2048, 7));  // the whole ring, as a silence fill does
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    std::vector<int16_t> fresh(200);
    for (size_t i = 0; i < fresh.size(); ++i)
        fresh[i] = static_cast<int16_t>(i + 1);
    Fill(b, 0, fresh);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    b->Release();
    EXPECT_EQ(ReadWavSamples(path), fresh);
    std::remove(path.c_str());
}

TEST_F(DirectSoundTest, VolumeAndPanScaleTheOutput) {
    struct Case {
        LONG volume, pan;
        double left, right;  // expected gain
    } cases[] = {
        {0, 0, 1.0, 1.0},      {-602, 0, 0.5, 0.5},  {-2000, 0, 0.1, 0.1},
        {-10000, 0, 0.0, 0.0}, {0, 10000, 0.0, 1.0}, {0, -602, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        const std::string path = FreshWavPath("vol");
        SetBackend("wav:" + path, Pace::Manual);
        {
            Device dev;
            IDirectSoundBuffer* b = dev.Create(Pcm16(1000, 2), 400);
            Fill(b, 0, std::vector<int16_t>(200, 10000));
            ASSERT_EQ(b->SetVolume(c.volume), DS_OK);
            ASSERT_EQ(b->SetPan(c.pan), DS_OK);
            ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            dstest::Advance(100);
            b->Release();
        }
        std::vector<int16_t> out = ReadWavSamples(path);
        ASSERT_EQ(out.size(), 200u);
        EXPECT_NEAR(out[198], 10000 * c.left, 2) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[199], 10000 * c.right, 2) << c.volume << " " << c.pan;
        std::remove(path.c_str());
    }
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(1000, 2), 400);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    b->Release();
}

TEST_F(DirectSoundTest, LostBufferRefusesLockUntilRestored) {
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(8000, 1), 1024);
    dstest::LoseBuffer(b);
    DWORD status = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status, DWORD(DSBSTATUS_BUFFERLOST));
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(b->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DS_OK);
    b->Unlock(p1, n1, p2, n2);
    b->Release();
}

// Each event is set once the cursor has reached its offset (every lap), the stop event on Stop.
TEST_F(DirectSoundTest, NotificationsFollowTheCursor) {
    Device dev;
    IDirectSoundBuffer* plain = dev.Create(Pcm16(1000, 1), 400);
    IDirectSoundNotify* notify = nullptr;
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)),
              E_NOINTERFACE);
    plain->Release();

    IDirectSoundBuffer* b =
        dev.Create(Pcm16(1000, 1), 400, nullptr, DSBCAPS_CTRLPOSITIONNOTIFY);  // 200 ms a lap
    ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
    HANDLE at100 = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE at0 = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE stopped = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    auto set = [](HANDLE e) { return WaitForSingleObject(e, 0) == WAIT_OBJECT_0; };
    DSBPOSITIONNOTIFY outside[] = {{400, at0}};
    EXPECT_EQ(notify->SetNotificationPositions(1, outside), DSERR_INVALIDPARAM);
    DSBPOSITIONNOTIFY positions[] = {{100, at100}, {0, at0}, {DSBPN_OFFSETSTOP, stopped}};
    ASSERT_EQ(notify->SetNotificationPositions(3, positions), DS_OK);
    Fill(b, 0, std::vector<int16_t>(200, 1));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(notify->SetNotificationPositions(3, positions), DSERR_INVALIDCALL);

    struct Step {
        DWORD ms;
        bool at100, at0;
    } steps[] = {
        {49, false, false},                      // 98 bytes
        {1, true, false},                        // on the offset
        {100, false, false}, {50, false, true},  // the wrap
        {400, true, true},                       // two laps: each event set (once, as events are)
    };
    for (const Step& step : steps) {
        dstest::Advance(step.ms);
        EXPECT_EQ(set(at100), step.at100) << "after " << step.ms << " ms more";
        EXPECT_EQ(set(at0), step.at0) << "after " << step.ms << " ms more";
        EXPECT_FALSE(set(stopped));
    }
    EXPECT_EQ(b->Stop(), DS_OK);
    EXPECT_TRUE(set(stopped));
    notify->Release();
    b->Release();
    for (HANDLE e : {at100, at0, stopped})
        CloseHandle(e);
}

}  // namespace

namespace {
using vireola::dsound::Sink;

// A device of the test's own: it takes one period, then either holds still until the buffer lets it
// go (a device that stalls) or fails for good (one that went away).
struct FakeDevice {
    std::mutex mutex;
    std::condition_variable changed;
    int writes = 0;
    bool interrupted = false;
    bool gone = false;

    class Output : public Sink {
    public:
        explicit Output(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}
        bool SelfPaced() const override { return true; }
        size_t PeriodBytes() const override { return 4000; }
        Result Write(const BYTE*, size_t) override {
            std::unique_lock<std::mutex> lock(device_->mutex);
            ++device_->writes;
            device_->changed.notify_all();
            if (device_->gone)
                return Result::Gone;
            device_->changed.wait(lock, [this] { return device_->interrupted; });
            return Result::Interrupted;
        }
        void Interrupt() override {
            std::lock_guard<std::mutex> lock(device_->mutex);
            device_->interrupted = true;
            device_->changed.notify_all();
        }

    private:
        std::shared_ptr<FakeDevice> device_;
    };

    bool WaitForWrites(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return writes >= n; });
    }
};

class DeviceFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBackend("null", Pace::Realtime);
        dstest::SetSinkFactory(
            [this](const WAVEFORMATEX&) { return std::make_unique<FakeDevice::Output>(device); });
    }
    void TearDown() override {
        dstest::SetSinkFactory(nullptr);
        SetBackend("null", Pace::Manual);
    }
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
};

TEST_F(DeviceFaultTest, StalledDeviceHoldsTheCursorAndDoesNotHoldTheRelease) {
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(44100, 2), 44100 * 4);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_TRUE(device->WaitForWrites(1));
    usleep(50000);
    EXPECT_LE(PlayCursor(b), 4000u);  // the period it was given, no more
    EXPECT_EQ(b->Stop(), DS_OK);
    b->Release();  // returns although the device never takes the period
    EXPECT_TRUE(device->interrupted);
    EXPECT_EQ(device->writes, 1);
}

TEST_F(DeviceFaultTest, FailedDeviceGivesWayToTheClock) {
    device->gone = true;
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(44100, 2), 44100 * 4);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_TRUE(device->WaitForWrites(1));
    DWORD cursor = 0;
    for (int i = 0; i < 500 && cursor <= 4000; ++i) {
        usleep(10000);
        cursor = PlayCursor(b);
    }
    EXPECT_GT(cursor, 4000u);      // the sound goes on, silently
    EXPECT_EQ(device->writes, 1);  // and the failed device is not tried again and again
    b->Release();
}

}  // namespace

namespace {
// The clock-paced backend moves the cursor on its own once the buffer plays, and not before.
TEST(DirectSoundRealtime, NullBackendAdvancesWithTheClock) {
    SetBackend("null", Pace::Realtime);
    Device dev;
    IDirectSoundBuffer* b = dev.Create(Pcm16(44100, 2), 44100 * 4);
    Fill(b, 0, std::vector<int16_t>(1000, 1));
    usleep(30000);
    EXPECT_EQ(PlayCursor(b), 0u);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    DWORD cursor = 0;
    for (int i = 0; i < 500 && cursor == 0; ++i) {
        usleep(10000);
        cursor = PlayCursor(b);
    }
    EXPECT_GT(cursor, 0u);
    EXPECT_EQ(cursor % 4, 0u);
    b->Release();
    SetBackend("null", Pace::Manual);
}
}  // namespace
