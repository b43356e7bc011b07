/*
 * Tells from raw bytes whether an MPEG audio frame can start there, how long it is and what it
 * holds, and reads the VBR headers inside a frame. IsMpegAudioHeader is the cheap filter on four
 * bytes; the word it hands back goes to ParseMpegFrameHeader, whose frame size lets callers step
 * to the next frame. The parsed info then tells ReadXingHeader where its tag lies, while
 * ReadVbriHeader looks at a fixed place. Nothing is kept between calls, and the parser and both
 * readers write their result only on success.
 */
#include "playback/codecs/mpeg_frame.h"

#include <cstring>

namespace {

// Kilobits per second by [MPEG-1 ? 0 : 1][layer - 1][index].
const WORD kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// By our version number (1 MPEG 2.5, 2 MPEG-2, 3 MPEG-1) and sample-rate index.
const DWORD kSampleRates[4][3] = {
    {0, 0, 0}, {11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// p[0] is widened before the shift: as an int, a byte of 0x80 or more shifted by 24 would run into
// the sign bit.
DWORD BigEndian32(const BYTE* p) {
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
}

WORD BigEndian16(const BYTE* p) {
    return static_cast<WORD>((p[0] << 8) | p[1]);
}

}  // namespace

// *header is written once the first two bytes pass, so it can hold a word that is then refused; go
// by the return value.
bool IsMpegAudioHeader(const BYTE* bytes, DWORD* header) {
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) == 0) {
        return false;
    }
    const DWORD h = BigEndian32(bytes);
    if (header) {
        *header = h;
    }
    const DWORD bitrateIndex = (h >> 12) & 15;
    return (h & 0xFFE00000) == 0xFFE00000 && bitrateIndex != 0 && bitrateIndex != 15 && (h & 0x60000) != 0 &&
           (h & 0xC00) != 0xC00 && (h & 0x180000) != 0x80000;
}

// For example, 0xFFFB9000 has version bits 3 (MPEG-1), layer bits 1 (layer III), bit-rate index 9
// (128000), rate index 0 (44100) and no padding: 128000 * 144 / 44100 gives 417 bytes for 1152
// samples.
bool ParseMpegFrameHeader(DWORD h, MpegFrameInfo* info) {
    if ((h & 0xFFE00000) != 0xFFE00000) {
        return false;
    }
    DWORD version;
    switch ((h >> 19) & 3) {
        case 3:
            version = 3;
            break;
        case 2:
            version = 2;
            break;
        case 0:
            version = 1;
            break;
        default:
            return false;
    }
    const DWORD layerBits = (h >> 17) & 3;
    if (layerBits == 0) {
        return false;
    }
    // The layer bits run backwards: 3 is layer I, 1 is layer III.
    const DWORD layer = 4 - layerBits;
    const DWORD bitrateIndex = (h >> 12) & 15;
    const DWORD rateIndex = (h >> 10) & 3;
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return false;
    }
    const DWORD bitrate = kBitrates[version == 3 ? 0 : 1][layer - 1][bitrateIndex] * 1000u;
    const DWORD sampleRate = kSampleRates[version][rateIndex];
    const DWORD padding = (h >> 9) & 1;

    MpegFrameInfo f{};
    f.version = version;
    f.layer = layer;
    f.channelMode = (h >> 6) & 3;
    f.channels = f.channelMode == 3 ? 1 : 2;
    f.bitrate = bitrate;
    f.sampleRate = sampleRate;
    f.protectionBit = (h >> 16) & 1;
    f.copyright = (h >> 3) & 1;
    f.original = (h >> 2) & 1;
    f.emphasis = h & 3;
    if (layer == 1) {
        f.samplesPerFrame = 384;
        f.frameSize = (bitrate * 12 / sampleRate + padding) * 4;
    } else if (layer == 3 && version != 3) {
        // Half the samples of an MPEG-1 layer III frame, hence 72 in place of 144: 64000 at 22050
        // Hz gives 208 bytes.
        f.samplesPerFrame = 576;
        f.frameSize = bitrate * 72 / sampleRate + padding;
    } else {
        f.samplesPerFrame = 1152;
        f.frameSize = bitrate * 144 / sampleRate + padding;
    }
    if (f.frameSize == 0) {
        return false;
    }
    *info = f;
    return true;
}

bool ReadXingHeader(const BYTE* frame, DWORD size, const MpegFrameInfo& info, XingHeader* xing) {
    // The tag follows the 4-byte header and the layer III side information, whose length depends
    // on version and channels: 32 bytes for MPEG-1 stereo, so 36.
    DWORD at;
    if (info.version == 3) {
        at = info.channels == 2 ? 36 : 21;
    } else {
        at = info.channels == 2 ? 21 : 13;
    }
    if (size < at + 16 || std::memcmp(frame + at, "Xing", 4) != 0) {
        return false;
    }
    XingHeader x{};
    const BYTE* p = frame + at;
    const BYTE* end = frame + size;
    x.tag = BigEndian32(p);
    x.flags = BigEndian32(p + 4);
    p += 8;
    // Frames and bytes fit into the 16 bytes checked above.
    if (x.flags & 1) {
        x.frames = BigEndian32(p);
        p += 4;
    }
    if (x.flags & 2) {
        x.bytes = BigEndian32(p);
        p += 4;
    }
    // The table is required because TimeToOffset interpolates in it. With frames and bytes
    // present, an MPEG-1 stereo frame must hold at least 36 + 16 + 100 = 152 bytes.
    if (!(x.flags & 4) || end - p < 100) {
        return false;
    }
    std::memcpy(x.toc, p, 100);
    p += 100;
    // Quality is optional: without its flag or its 4 bytes it stays 0 and the header is still
    // taken.
    if ((x.flags & 8) && end - p >= 4) {
        x.quality = BigEndian32(p);
    }
    // Also 0 when the frames flag is clear; no duration could be worked out from it.
    if (x.frames == 0) {
        return false;
    }
    *xing = x;
    return true;
}

bool ReadVbriHeader(const BYTE* frame, DWORD size, VbriHeader* vbri) {
    if (size < 68 || std::memcmp(frame + 36, "VBRI", 4) != 0) {
        return false;
    }
    VbriHeader v;
    v.tag = 0;
    v.version = BigEndian16(frame + 40);
    v.delay = BigEndian16(frame + 42);
    v.quality = BigEndian16(frame + 44);
    v.bytes = BigEndian32(frame + 46);
    v.frames = BigEndian32(frame + 50);
    v.tableEntries = BigEndian16(frame + 54);
    v.scale = BigEndian16(frame + 56);
    v.entrySize = BigEndian16(frame + 58);
    v.framesPerEntry = BigEndian16(frame + 60);
    // A zero frames-per-entry would make every seek land at the start and divide by zero.
    if (v.entrySize < 1 || v.entrySize > 4 || v.frames == 0 || v.framesPerEntry == 0) {
        return false;
    }
    const DWORD count = DWORD(v.tableEntries) + 1;
    // The table starts at byte 62, and size is at least 68 here, so the subtraction cannot wrap. A
    // 417-byte frame leaves 355 bytes, room for 177 two-byte entries.
    if (DWORD64(count) * v.entrySize > size - 62) {
        return false;
    }
    v.table.resize(count);
    const BYTE* p = frame + 62;
    for (DWORD i = 0; i < count; ++i) {
        DWORD value = 0;
        // Entries are big-endian: the bytes 01 2C make 300, which a scale of 2 turns into 600.
        for (WORD b = 0; b < v.entrySize; ++b) {
            value = (value << 8) | *p++;
        }
        // A 4-byte entry times a 16-bit scale can need 48 bits. A product too large for the table
        // is refused rather than cut, since TimeToOffset adds these byte counts up.
        const DWORD64 scaled = DWORD64(value) * v.scale;
        if (scaled > 0xFFFFFFFFu) {
            return false;
        }
        v.table[i] = static_cast<DWORD>(scaled);
    }
    *vbri = std::move(v);
    return true;
}
