// Helpers shared by the MPEG tests: walking frames of a byte buffer and building frames in code.
#pragma once

#include <cstring>
#include <vector>

#include "playback/codecs/mpeg_frame.h"

// Offsets of the consecutive frames starting at `start` (each header parsed, sizes chained).
inline std::vector<size_t> WalkFrames(const std::vector<BYTE>& bytes, size_t start) {
    std::vector<size_t> offsets;
    MpegFrameInfo info;
    DWORD header;
    while (start + 4 <= bytes.size() && IsMpegAudioHeader(&bytes[start], &header) &&
           ParseMpegFrameHeader(header, &info) && start + info.frameSize <= bytes.size()) {
        offsets.push_back(start);
        start += info.frameSize;
    }
    return offsets;
}

// The bytes of a leading ID3v2 tag, header included.
inline size_t Id3v2Size(const std::vector<BYTE>& bytes) {
    return 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]);
}

inline void PutHeader(std::vector<BYTE>& out, DWORD header) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(BYTE(header >> shift));
}

// A frame of the given header whose body is zero (silence for every layer).
inline std::vector<BYTE> SilentFrame(DWORD header) {
    MpegFrameInfo info{};
    ParseMpegFrameHeader(header, &info);
    std::vector<BYTE> frame;
    PutHeader(frame, header);
    frame.resize(info.frameSize, 0);
    return frame;
}

inline void Append(std::vector<BYTE>& out, const std::vector<BYTE>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline void PutBig32(BYTE* p, DWORD v) {
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}

// Layer I, MPEG-1, 44.1 kHz mono, 128 kbit/s frames whose first subband carries 4-bit samples of
// a pseudo-random signal, so that decoding gives audible output.
inline std::vector<BYTE> Layer1Frames(int count) {
    std::vector<BYTE> out;
    uint32_t seed = 12345;
    for (int n = 0; n < count; ++n) {
        std::vector<BYTE> frame = SilentFrame(0xFFFF40C0);
        size_t bit = 32;
        auto put = [&](DWORD value, int bits) {
            for (int i = bits - 1; i >= 0; --i, ++bit) {
                if ((value >> i) & 1)
                    frame[bit / 8] |= BYTE(0x80 >> (bit % 8));
            }
        };
        put(3, 4);  // subband 0: 4-bit samples
        for (int sb = 1; sb < 32; ++sb)
            put(0, 4);
        put(10, 6);  // its scale factor
        for (int s = 0; s < 12; ++s) {
            seed = seed * 1103515245u + 12345u;
            put((seed >> 16) % 15, 4);  // 15 (all ones) is not a valid sample code
        }
        Append(out, frame);
    }
    return out;
}
