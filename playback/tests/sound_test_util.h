// Helpers of the sound output tests: what a WAV backend wrote, and waits for the playback thread.
#pragma once

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interfaces/playback.h"
#include "platform/kernel/synch.h"

// The 16-bit samples of a WAV file's data chunk (empty when there is none).
inline std::vector<int16_t> ReadWavSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t data = bytes.find("data");
    if (data == std::string::npos || bytes.size() < data + 8)
        return {};
    std::vector<int16_t> samples((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
}

// Root mean square of samples [from, to) of the interleaved data, as a fraction of full scale.
inline double Rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) / 32768.0 : 0.0;
}

// Waits for the playback thread to reach a state by itself (bounded, generous for loaded machines).
inline bool WaitForState(ISoundCore* core, SoundState wanted) {
    for (int i = 0; i < 6000; ++i) {
        SoundState state;
        core->GetState(&state);
        if (state == wanted)
            return true;
        Sleep(5);
    }
    return false;
}
