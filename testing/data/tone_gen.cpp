// Writes a 16-bit PCM WAV with a deterministic test signal, or deterministic junk bytes.
//   tone_gen wav <out.wav> <rate> <channels> <milliseconds>
//   tone_gen junk <out.bin> <bytes>
// The signal changes character every quarter second (tones, silence, noise) so that a VBR
// encoder picks different bit rates.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

int WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::perror(path);
        return 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "junk") == 0) {
        std::vector<uint8_t> bytes(std::strtoul(argv[3], nullptr, 10));
        uint32_t state = 7;
        for (auto& b : bytes)
            b = static_cast<uint8_t>(NextRandom(state));
        // A lone header-like pattern that is not followed by a frame.
        if (bytes.size() > 64) {
            bytes[40] = 0xFF;
            bytes[41] = 0xFB;
            bytes[42] = 0x90;
            bytes[43] = 0x64;
        }
        return WriteFile(argv[2], bytes);
    }
    if (argc != 6 || std::strcmp(argv[1], "wav") != 0) {
        std::fprintf(stderr, "usage: tone_gen wav OUT RATE CHANNELS MS | tone_gen junk OUT BYTES\n");
        return 2;
    }
    const uint32_t rate = std::strtoul(argv[3], nullptr, 10);
    const uint32_t channels = std::strtoul(argv[4], nullptr, 10);
    const uint32_t frames = static_cast<uint32_t>(uint64_t(rate) * std::strtoul(argv[5], nullptr, 10) / 1000);
    std::vector<uint8_t> pcm;
    uint32_t state = 1;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const int section = int(t * 4) % 4;
        for (uint32_t c = 0; c < channels; ++c) {
            double v = 0;
            switch (section) {
                case 0:
                    v = 0.5 * std::sin(2 * M_PI * (440 + 110 * c) * t);
                    break;
                case 1:
                    v = 0.4 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 3520 * t);
                    break;
                case 2:
                    v = 0.0;
                    break;
                default:
                    v = 0.6 * (double(NextRandom(state) & 0xFFFF) / 32768.0 - 1.0);
                    break;
            }
            Put16(pcm, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767))));
        }
    }
    std::vector<uint8_t> wav;
    for (char ch : std::string_view("RIFF"))
        wav.push_back(ch);
    Put32(wav, 36 + pcm.size());
    for (char ch : std::string_view("WAVEfmt "))
        wav.push_back(ch);
    Put32(wav, 16);
    Put16(wav, 1);
    Put16(wav, channels);
    Put32(wav, rate);
    Put32(wav, rate * channels * 2);
    Put16(wav, channels * 2);
    Put16(wav, 16);
    for (char ch : std::string_view("data"))
        wav.push_back(ch);
    Put32(wav, pcm.size());
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    return WriteFile(argv[2], wav);
}
