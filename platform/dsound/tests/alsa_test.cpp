// The ALSA backend against a real ALSA library with no sound hardware: the default device is the
// "file" plug-in over the "null" one, configured by this test, so what the backend hands to ALSA
// lands in a file and is compared with what was played.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/dsound/dsound_test.h"

namespace {

namespace fs = std::filesystem;
using vireola::dsound::Pace;
using vireola::dsound::SetBackend;

class AlsaBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("vireola-alsa-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        output_ = folder_ / "out.raw";
        const fs::path config = folder_ / "asound.conf";
        std::ofstream(config) << "pcm.!default {\n"
                                 "    type file\n"
                                 "    slave.pcm { type null }\n"
                                 "    file \""
                              << output_.string()
                              << "\"\n"
                                 "    format \"raw\"\n"
                                 "}\n";
        // Only this configuration: the machine's own devices and defaults play no part.
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        snd_config_update_free_global();
        SetBackend("alsa", Pace::Realtime);
    }
    void TearDown() override {
        SetBackend("null", Pace::Manual);
        unsetenv("ALSA_CONFIG_PATH");
        snd_config_update_free_global();
        fs::remove_all(folder_);
    }

    fs::path folder_, output_;
};

TEST_F(AlsaBackendTest, WhatIsPlayedReachesTheDeviceInOrder) {
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 44100 * 4;
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = 44100;  // a quarter of a second
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);

    // Samples that tell their place: no two windows of the ring look alike.
    std::vector<int16_t> ring(desc.dwBufferBytes / 2);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memcpy(p1, ring.data(), n1);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The device takes what it is given at once (a null sink keeps no time): once the cursor has
    // come round, the whole ring was handed over.
    DWORD last = 0;
    int laps = 0;
    for (int polls = 0; polls < 20000 && laps < 2; ++polls) {
        DWORD play = 0, write = 0;
        ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        if (play < last)
            ++laps;
        last = play;
        usleep(1000);
    }
    EXPECT_EQ(laps, 2) << "the cursor did not come round";
    buffer->Stop();
    buffer->Release();  // closes the device, and with it the file
    ds->Release();

    std::ifstream in(output_, std::ios::binary);
    ASSERT_TRUE(in) << "nothing reached ALSA's default device";
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> written(bytes.size() / 2);
    std::memcpy(written.data(), bytes.data(), written.size() * 2);
    ASSERT_GE(written.size(), ring.size());
    // The ring from its first sample on, whole and in order, somewhere in what the device got.
    bool found = false;
    for (size_t at = 0; !found && at + ring.size() <= written.size(); at += 2)
        found = std::equal(ring.begin(), ring.end(), written.begin() + static_cast<long>(at));
    EXPECT_TRUE(found);
}

}  // namespace
