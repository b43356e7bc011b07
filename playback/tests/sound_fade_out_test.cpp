/*
 * Drives CSoundFadeOut against a fake renderer whose play position the test moves by hand, and
 * checks the volumes that come back. The fade works while the test goes on, so the position is
 * atomic, the recorded volumes sit behind a mutex, and the test polls until the expected volume or
 * the end of the fade shows up. Two more tests cover refused arguments and stopping.
 */
#include "playback/sound_fade_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/object.h"
#include "platform/kernel/synch.h"

namespace {

// A renderer whose play position the test sets; it records the volumes it is given.
class FakeRender : public vireola::com::ScopedObject<ISoundRender> {
public:
    std::atomic<DWORD> position{0};
    std::atomic<bool> failPosition{false};
    std::mutex lock;
    std::vector<LONG> volumes;

    // Returns -1 until a volume arrives, which matches no expected volume, so a wait goes on
    // polling.
    LONG LastVolume() {
        std::lock_guard<std::mutex> l(lock);
        return volumes.empty() ? -1 : volumes.back();
    }

    HRESULT GetDeviceType(SoundDeviceType*) override { return E_NOTIMPL; }
    HRESULT Clone(ISoundRender**) override { return E_NOTIMPL; }
    HRESULT Play() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    HRESULT SetVolume(LONG v) override {
        std::lock_guard<std::mutex> l(lock);
        volumes.push_back(v);
        return S_OK;
    }
    HRESULT SetBalance(LONG) override { return S_OK; }
    HRESULT GetBufferSize(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetPosition(DWORD* p) override {
        if (failPosition)
            return E_FAIL;
        *p = position;
        return S_OK;
    }
    HRESULT GetEmpty(DWORD*) override { return E_NOTIMPL; }
    HRESULT Write(const BYTE*, DWORD) override { return E_NOTIMPL; }
};

// Gives up after 2000 tries with 5 ms between them, at least ten seconds, and returns as soon as
// the condition holds.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        Sleep(5);
    }
    return false;
}

TEST(SoundFadeOut, VolumeFallsWithTheBytesPlayedAndEndsAtTheLength) {
    FakeRender render;
    // Starting away from zero shows that progress counts from the position at StartFade.
    render.position = 1000;
    CSoundFadeOut fade;
    ASSERT_TRUE(fade.StartFade(&render, 141120, 80, 0, 16));
    EXPECT_TRUE(WaitFor([&] { return render.LastVolume() == 80; }));
    // A quarter of the 141120 bytes has played, so a quarter of 80 is gone: 80 - 20 = 60.
    render.position = 1000 + 141120 / 4;
    EXPECT_TRUE(WaitFor([&] { return render.LastVolume() == 60; }));
    render.position = 1000 + 141120 * 3 / 4;
    EXPECT_TRUE(WaitFor([&] { return render.LastVolume() == 20; }));
    render.position = 1000 + 141120;
    EXPECT_TRUE(WaitFor([&] { return !fade.IsRunning(); }));
    EXPECT_EQ(20, render.LastVolume());  // the owner restores the volume, not the fade
}

TEST(SoundFadeOut, RefusesWhatCannotFade) {
    FakeRender render;
    CSoundFadeOut fade;
    EXPECT_FALSE(fade.StartFade(nullptr, 100, 50, 0, 16));
    EXPECT_FALSE(fade.StartFade(&render, 0, 50, 0, 16));
    EXPECT_FALSE(fade.StartFade(&render, 100, 0, 0, 16));
    render.failPosition = true;
    EXPECT_FALSE(fade.StartFade(&render, 100, 50, 0, 16));
    EXPECT_FALSE(fade.IsRunning());
}

TEST(SoundFadeOut, StopEndsARunningFade) {
    FakeRender render;
    // Declared after the renderer, so it is destroyed first, which matters as the last fade is
    // still running then.
    CSoundFadeOut fade;
    ASSERT_TRUE(fade.StartFade(&render, 100000, 50, 0, 16));
    // The position never moves here, so the fade cannot have reached its length by itself.
    fade.StopFade();
    EXPECT_FALSE(fade.IsRunning());
    ASSERT_TRUE(fade.StartFade(&render, 100000, 50, 0, 16));  // and it can start again
    EXPECT_TRUE(fade.IsRunning());
}

}  // namespace
