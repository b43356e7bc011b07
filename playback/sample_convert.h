// Conversions between the stream's sample formats and the 64-bit samples the engine works on.
// Each returns the bytes written.
#pragma once

#include "platform/base/wintypes.h"

// Little-endian integer PCM of 8 (unsigned), 16, 24 or 32 bits to samples in [-1, 1).
DWORD PcmToDouble(const BYTE* input, double* output, DWORD bytes, WORD bits);
// 32-bit IEEE float to 64-bit.
DWORD FloatToDouble(const BYTE* input, double* output, DWORD bytes);
// In place: 64-bit samples to integer PCM of 8, 16, 24 or 32 bits, rounded to nearest (ties to even)
// and clamped.
DWORD DoubleToPcm(WORD bits, BYTE* samples, DWORD bytes);
