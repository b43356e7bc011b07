#include "playback/codecs/dts_frame.h"

namespace {

enum class Carriage { kLittle14, kBig14, kLittle16, kBig16 };

// Bits of the frame as a sequence, from 16-bit words of which only the low 14 count in the
// 14-bit carriages.
class DtsBitReader {
public:
    DtsBitReader(const BYTE* p, size_t length, Carriage carriage)
        : m_p(p), m_length(length), m_carriage(carriage) {}

    // False when the bytes run out.
    bool Read(int bits, DWORD* value) {
        DWORD v = 0;
        for (int i = 0; i < bits; ++i) {
            if (m_bitsLeft == 0 && !NextWord()) {
                return false;
            }
            --m_bitsLeft;
            v = (v << 1) | ((m_word >> m_bitsLeft) & 1);
        }
        *value = v;
        return true;
    }

private:
    bool NextWord() {
        if (m_pos + 2 > m_length) {
            return false;
        }
        const bool little = m_carriage == Carriage::kLittle14 || m_carriage == Carriage::kLittle16;
        m_word = little ? (m_p[m_pos] | (m_p[m_pos + 1] << 8)) : ((m_p[m_pos] << 8) | m_p[m_pos + 1]);
        m_pos += 2;
        if (m_carriage == Carriage::kLittle14 || m_carriage == Carriage::kBig14) {
            m_word &= 0x3FFF;
            m_bitsLeft = 14;
        } else {
            m_bitsLeft = 16;
        }
        return true;
    }

    const BYTE* m_p;
    size_t m_length;
    Carriage m_carriage;
    size_t m_pos = 0;
    DWORD m_word = 0;
    int m_bitsLeft = 0;
};

const DWORD kSampleRates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                44100, 0,    0,     12000, 24000, 48000, 96000, 192000};
const DWORD kBitrates[32] = {32000,   56000,   64000,   96000,   112000,  128000,  192000,  224000,
                             256000,  320000,  384000,  448000,  512000,  576000,  640000,  768000,
                             896000,  1024000, 1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                             1536000, 1920000, 2048000, 3072000, 3840000, 1,       2,       3};
const DWORD kResolutions[8] = {16, 16, 20, 20, 0, 24, 24, 0};
const DWORD kChannels[10] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5};

bool FindCarriage(const BYTE* p, size_t length, Carriage* carriage) {
    if (length < 6) {
        return false;
    }
    if (p[0] == 0xFF && p[1] == 0x1F && p[2] == 0x00 && p[3] == 0xE8 && (p[4] & 0xF0) == 0xF0 &&
        p[5] == 0x07) {
        *carriage = Carriage::kLittle14;
    } else if (p[0] == 0x1F && p[1] == 0xFF && p[2] == 0xE8 && p[3] == 0x00 && p[4] == 0x07 &&
               (p[5] & 0xF0) == 0xF0) {
        *carriage = Carriage::kBig14;
    } else if (p[0] == 0xFE && p[1] == 0x7F && p[2] == 0x01 && p[3] == 0x80) {
        *carriage = Carriage::kLittle16;
    } else if (p[0] == 0x7F && p[1] == 0xFE && p[2] == 0x80 && p[3] == 0x01) {
        *carriage = Carriage::kBig16;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool ParseDtsFrameHeader(const BYTE* p, size_t length, DtsFrameInfo* info) {
    Carriage carriage;
    if (!p || !FindCarriage(p, length, &carriage)) {
        return false;
    }
    DtsBitReader bits(p, length, carriage);
    DWORD sync, frameType, deficit, crc, nblks, fsize, amode, sfreq, rate, flags, lff, hflag, hcrc, filts,
        vernum, chist, pcmr;
    if (!bits.Read(32, &sync) || !bits.Read(1, &frameType) || !bits.Read(5, &deficit) ||
        !bits.Read(1, &crc) || !bits.Read(7, &nblks) || !bits.Read(14, &fsize) || !bits.Read(6, &amode) ||
        !bits.Read(4, &sfreq) || !bits.Read(5, &rate) || !bits.Read(10, &flags) || !bits.Read(2, &lff) ||
        !bits.Read(1, &hflag) || (crc && !bits.Read(16, &hcrc)) || !bits.Read(1, &filts) ||
        !bits.Read(4, &vernum) || !bits.Read(2, &chist) || !bits.Read(3, &pcmr)) {
        return false;
    }
    DtsFrameInfo f{};
    f.samples = (nblks + 1) * 32;
    const bool fourteen = carriage == Carriage::kLittle14 || carriage == Carriage::kBig14;
    f.frameSize = fourteen ? 2 * ((fsize + 1) * 8 / 14) : fsize + 1;
    f.sampleRate = kSampleRates[sfreq];
    f.bitrate = kBitrates[rate];
    f.bitsPerSample = kResolutions[pcmr];
    if (f.sampleRate == 0 || amode >= 10 || f.frameSize < kMinDtsFrameSize) {
        return false;
    }
    f.channels = kChannels[amode] + (lff != 0 ? 1 : 0);
    *info = f;
    return true;
}

bool DetectDtsInPcm(const BYTE* data, size_t length, WAVEFORMATEX* format) {
    if (!data || !format || length < 8) {
        return false;
    }
    size_t p = 0;
    DWORD frameSize = 0;
    bool found = false;
    while (length - p > 7) {
        DtsFrameInfo f;
        if (!ParseDtsFrameHeader(data + p, length - p, &f) || f.samples <= 512) {
            ++p;
            continue;
        }
        if (f.frameSize > length - p) {
            break;
        }
        if (frameSize == 0) {
            frameSize = f.frameSize;
        } else if (f.frameSize != frameSize) {
            return false;
        } else {
            WAVEFORMATEX dts{};
            dts.wFormatTag = 0x2001;
            dts.nChannels = static_cast<WORD>(f.channels);
            dts.nSamplesPerSec = f.sampleRate;
            dts.nAvgBytesPerSec = f.bitrate / 8;
            dts.nBlockAlign = static_cast<WORD>(f.frameSize);
            dts.wBitsPerSample = static_cast<WORD>(f.bitsPerSample ? f.bitsPerSample : 16);
            dts.cbSize = 0;
            *format = dts;
            found = true;
        }
        p += f.frameSize;
    }
    return found;
}
