#include "playback/dsound_render.h"

#include <gtest/gtest.h>

#include "platform/dsound/dsound_test.h"
#include "playback/tests/pcm_reader.h"
#include "playback/tests/sound_test_util.h"

#include <unistd.h>

#include <cstdio>

namespace {

class DSoundRenderTest : public ::testing::Test {
protected:
    void SetUp() override { vireola::dsound::SetBackend("null", vireola::dsound::Pace::Manual); }
    void TearDown() override {
        if (render)
            render->Release();
        vireola::dsound::SetBackend("null");
    }
    void Make() {
        const WAVEFORMATEX f = Pcm16Format(2, 44100);
        ASSERT_EQ(S_OK, CreateDSoundRender(nullptr, &f, 4608, 40, &render));
    }
    void WriteSilence(DWORD bytes) {
        std::vector<BYTE> block(bytes, 0);
        ASSERT_EQ(S_OK, render->Write(block.data(), bytes));
    }
    DWORD Position() {
        DWORD played = 0;
        EXPECT_EQ(S_OK, render->GetPosition(&played));
        return played;
    }
    ISoundRender* render = nullptr;
};

TEST(DSoundRenderMapping, VolumeAndBalanceTables) {
    struct {
        LONG in, attenuation;
    } volumes[] = {{100, 0}, {50, -602}, {10, -2000}, {1, -4000}, {0, -10000}, {-5, -10000}};
    for (const auto& v : volumes)
        EXPECT_EQ(v.attenuation, VolumeToAttenuation(v.in)) << v.in;
    EXPECT_GT(VolumeToAttenuation(150), 0);

    struct {
        LONG in, pan;
    } pans[] = {{0, 0}, {100, 10000}, {-100, -10000}, {50, 602}, {-50, -602}, {99, 4000}};
    for (const auto& p : pans)
        EXPECT_EQ(p.pan, BalanceToPan(p.in)) << p.in;
}

TEST_F(DSoundRenderTest, SizesFollowChunkAndReserve) {
    Make();
    DWORD usable = 0, empty = 0;
    EXPECT_EQ(S_OK, render->GetBufferSize(&usable));
    EXPECT_EQ(184320u, usable);  // 230400 in all, 46080 reserve
    // A fresh buffer offers everything but the reserve.
    EXPECT_EQ(S_OK, render->GetEmpty(&empty));
    EXPECT_EQ(usable, empty);
    WriteSilence(usable);
    EXPECT_EQ(S_FALSE, render->GetEmpty(&empty));
    EXPECT_EQ(0u, empty);

    SoundDeviceType type;
    EXPECT_EQ(S_OK, render->GetDeviceType(&type));
    EXPECT_EQ(SOUND_DEVICE_DIRECTSOUND, type);
    EXPECT_EQ(E_POINTER, render->GetDeviceType(nullptr));
}

TEST_F(DSoundRenderTest, VolumeOutOfRangeIsRefusedByTheDevice) {
    Make();
    EXPECT_EQ(S_OK, render->SetVolume(0));
    EXPECT_EQ(S_OK, render->SetBalance(-100));
    EXPECT_TRUE(FAILED(render->SetVolume(150)));
}

TEST_F(DSoundRenderTest, PositionGrowsAcrossLaps) {
    Make();
    ASSERT_EQ(S_OK, render->Reset());
    ASSERT_EQ(S_OK, render->Play());
    WriteSilence(184320);
    vireola::dsound::test::Advance(1000);  // 176400 bytes
    EXPECT_EQ(176400u, Position());
    WriteSilence(46080);  // a whole lap written: the write offset is back at 0
    EXPECT_EQ(176400u, Position());
    WriteSilence(46080);
    vireola::dsound::test::Advance(500);  // the cursor wraps and lands before the write offset
    EXPECT_EQ(264600u, Position());
    DWORD empty = 0;
    EXPECT_EQ(S_OK, render->GetEmpty(&empty));
    EXPECT_EQ(230400u - 46080u + 34200u - 46080u, empty);  // ring - write offset + cursor - reserve
    EXPECT_EQ(S_OK, render->Reset());
    EXPECT_EQ(0u, Position());
}

TEST_F(DSoundRenderTest, CloneKeepsSizeVolumeAndBalance) {
    // A path of its own for each run in the process: the output keeps appending to the file it opened
    // for a path, also after a run removed it.
    static int run = 0;
    const std::string wav = ::testing::TempDir() + "render_clone_" + std::to_string(getpid()) + "_" +
                            std::to_string(++run) + ".wav";
    vireola::dsound::SetBackend("wav:" + wav, vireola::dsound::Pace::Manual);
    Make();
    // Half the volume (-6 dB), and the balance to the left: the right channel 6 dB lower still.
    ASSERT_EQ(S_OK, render->SetVolume(50));
    ASSERT_EQ(S_OK, render->SetBalance(-50));
    ISoundRender* copy = nullptr;
    EXPECT_EQ(E_POINTER, render->Clone(nullptr));
    ASSERT_EQ(S_OK, render->Clone(&copy));
    DWORD a = 0, b = 0;
    render->GetBufferSize(&a);
    copy->GetBufferSize(&b);
    EXPECT_EQ(a, b);
    // What the copy plays shows its volume and balance.
    std::vector<int16_t> block(2 * 4410, 0x4000);
    ASSERT_EQ(S_OK, copy->Write(reinterpret_cast<BYTE*>(block.data()), DWORD(block.size() * 2)));
    ASSERT_EQ(S_OK, copy->Play());
    vireola::dsound::test::Advance(100);
    copy->Release();  // closes the WAV file
    const std::vector<int16_t> out = ReadWavSamples(wav);
    std::remove(wav.c_str());
    ASSERT_GE(out.size(), 200u);
    EXPECT_NEAR(out[100], 0x2000, 8);  // left
    EXPECT_NEAR(out[101], 0x1000, 8);  // right
}

TEST(DSoundManagerTest, ArgumentChecks) {
    CDSoundManager& manager = CDSoundManager::Get();
    IDirectSound* device = nullptr;
    EXPECT_EQ(E_POINTER, manager.CreateDevice(nullptr, nullptr, FALSE, nullptr));
    ASSERT_EQ(S_OK, manager.CreateDevice(&DSDEVID_DefaultPlayback, nullptr, TRUE, &device));
    const WAVEFORMATEX f = Pcm16Format(2, 44100);
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(E_INVALIDARG, manager.CreateSecondaryBuffer(device, &f, 1023, TRUE, &buffer));
    EXPECT_EQ(E_POINTER, manager.CreateSecondaryBuffer(device, nullptr, 4096, TRUE, &buffer));
    ASSERT_EQ(S_OK, manager.CreateSecondaryBuffer(device, &f, 1024, FALSE, &buffer));
    buffer->Release();
    EXPECT_EQ(E_INVALIDARG, manager.SetPrimaryFormat(device, 0, 2));
    EXPECT_EQ(E_POINTER, manager.SetPrimaryFormat(nullptr, 44100, 2));
    DSCAPS caps{};
    EXPECT_EQ(S_OK, manager.GetDeviceCaps(nullptr, &caps));
    device->Release();
}

}  // namespace
