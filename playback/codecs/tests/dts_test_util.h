// Builds DTS core frames as they are carried in PCM data, for tests.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/base/wintypes.h"

// DTS frames carried as 16-bit samples: `fourteen` packs 14 bits into each little-endian word,
// otherwise big-endian 16-bit words. The frame header announces (nblks + 1) * 32 samples.
inline std::vector<BYTE> DtsFrame(bool fourteen, DWORD nblks, DWORD fsize) {
    std::vector<int> bits;
    auto put = [&](DWORD v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bits.push_back((v >> i) & 1);
    };
    put(0x7FFE8001, 32);
    put(1, 1);   // normal frame
    put(31, 5);  // no deficit samples
    put(0, 1);   // no CRC
    put(nblks, 7);
    put(fsize, 14);
    put(2, 6);   // stereo
    put(8, 4);   // 44100 Hz
    put(22, 5);  // 1411200 bit/s
    put(0, 10);
    put(1, 2);  // a low-frequency channel
    put(0, 1);
    put(0, 1);  // FILTS
    put(7, 4);  // version
    put(0, 2);
    put(5, 3);  // 24-bit source
    const int wordBits = fourteen ? 14 : 16;
    const DWORD size = fourteen ? 2 * ((fsize + 1) * 8 / 14) : fsize + 1;
    while (bits.size() % wordBits)
        bits.push_back(0);
    std::vector<BYTE> frame(std::max<size_t>(size, bits.size() / wordBits * 2), 0);
    for (size_t w = 0; w * wordBits < bits.size(); ++w) {
        DWORD v = 0;
        for (int i = 0; i < wordBits; ++i)
            v = (v << 1) | bits[w * wordBits + i];
        if (fourteen) {
            if (v & 0x2000)
                v |= 0xC000;  // sign-extended, as the carriage writes it
            frame[2 * w] = BYTE(v);
            frame[2 * w + 1] = BYTE(v >> 8);
        } else {
            frame[2 * w] = BYTE(v >> 8);
            frame[2 * w + 1] = BYTE(v);
        }
    }
    return frame;
}

inline std::vector<BYTE> DtsData(std::initializer_list<std::vector<BYTE>> frames, int repeat) {
    std::vector<BYTE> data;
    for (int r = 0; r < repeat; ++r)
        for (const auto& f : frames)
            data.insert(data.end(), f.begin(), f.end());
    return data;
}
