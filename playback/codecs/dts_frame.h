// Recognises DTS core frames carried in PCM samples (DTS audio written to a CD or WAV as if it were
// 16-bit PCM), so that such data is not played as noise.
#pragma once

#include "platform/base/mmreg.h"

struct DtsFrameInfo {
    DWORD samples;    // per channel: (NBLKS + 1) * 32
    DWORD frameSize;  // bytes in the stream as carried
    DWORD channels;   // with the low-frequency channel
    DWORD sampleRate;
    DWORD bitrate;        // bits per second; 1, 2, 3 for open, variable, lossless
    DWORD bitsPerSample;  // source resolution, 0 when not told
};

// The smallest core frame the format allows; smaller sizes are refused so that a walk over frames
// always makes progress.
constexpr DWORD kMinDtsFrameSize = 96;

// Reads a frame header at `p` in any of the four carriages (14 or 16 bits per word, either byte
// order). False when there is no header, the bytes run out, or a field has no meaning (sample rate
// 0, user-defined channel arrangement, frame below kMinDtsFrameSize).
bool ParseDtsFrameHeader(const BYTE* p, size_t length, DtsFrameInfo* info);

// True when `data` starts a run of at least two DTS frames of more than 512 samples, all of one
// size; *format then describes the DTS stream (tag 0x2001).
bool DetectDtsInPcm(const BYTE* data, size_t length, WAVEFORMATEX* format);
