// MPEG audio frame headers (MPEG-1, MPEG-2, MPEG 2.5; layers I to III) and the Xing and VBRI
// headers that VBR encoders put into the first frame.
#pragma once

#include <vector>

#include "platform/base/wintypes.h"

struct MpegFrameInfo {
    DWORD version;      // 3 MPEG-1, 2 MPEG-2, 1 MPEG 2.5
    DWORD channelMode;  // header bits 7-6
    DWORD layer;        // 1 to 3
    DWORD samplesPerFrame;
    DWORD sampleRate;  // Hz
    DWORD channels;    // 1 for single channel, else 2
    DWORD bitrate;     // bits per second
    DWORD frameSize;   // bytes, header included
    DWORD emphasis;
    DWORD protectionBit;  // 1 means no CRC follows the header
    DWORD copyright;      // header bit 3
    DWORD original;       // header bit 2
};

struct XingHeader {
    DWORD tag;
    DWORD flags;
    DWORD frames;
    DWORD bytes;
    DWORD quality;
    BYTE toc[100];
};

struct VbriHeader {
    WORD tag;
    WORD version;
    WORD delay;
    WORD quality;
    DWORD bytes;
    DWORD frames;
    WORD tableEntries;
    WORD scale;
    WORD entrySize;
    WORD framesPerEntry;
    std::vector<DWORD> table;  // tableEntries + 1 byte counts, already multiplied by scale
};

// The quick frame-header test used for sniffing and synchronisation. Hands the big-endian header
// word back in *header (when header is not null). False for free format (bit-rate index 0), bad
// bit-rate index 15, reserved layer, sample rate or version.
bool IsMpegAudioHeader(const BYTE* bytes, DWORD* header);

// Decodes a header word. False (and *info untouched) for anything that is not a playable header,
// free format included, since its frame size cannot be told from the header.
bool ParseMpegFrameHeader(DWORD header, MpegFrameInfo* info);

// Reads a Xing header from a frame of `size` bytes (at most the frame). The "Info" tag of CBR files
// is not taken; a header without a table of contents or without a frame count is not taken.
bool ReadXingHeader(const BYTE* frame, DWORD size, const MpegFrameInfo& info, XingHeader* xing);

// Reads a VBRI header from a frame of `size` bytes. Refused when the entry size is not 1 to 4, a
// count is 0 or the table does not fit into the frame.
bool ReadVbriHeader(const BYTE* frame, DWORD size, VbriHeader* vbri);
