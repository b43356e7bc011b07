/*
 * Presents a RIFF WAVE stream through the reader interface. Sample bytes come straight from
 * m_file, while the format told to callers is a separate copy in m_format. Open fills that copy,
 * the access flags and the duration, and swaps in a DTS format when PCM opened for decoding turns
 * out to carry DTS frames. The format queries, the read size and Seek use the copy through
 * Reported(), which is null until Open has filled it.
 */
#include "playback/codecs/wav_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "playback/codecs/dts_frame.h"
#include "playback/codecs/subtype_codec_name.h"
#include "playback/format_helpers.h"

namespace {

constexpr DWORD kDtsProbeBytes = 65536;
// A 24th of a second of 8 channels of 32-bit samples at 768 kHz.
constexpr DWORD kMaxReadSize = 1 << 20;

}  // namespace

HRESULT CWAVReader::Open(IStream* stream, DWORD flags) {
    if (!stream) {
        return E_POINTER;
    }
    OpenTags(stream, TAG_KIND_APE, (flags & SOUND_OPEN_INFO) != 0);
    HRESULT hr = m_file.Open(stream);
    if (FAILED(hr)) {
        return hr;
    }
    m_access = (flags & SOUND_OPEN_INFO) ? m_file.GetStreamInfo().GetFlags()
                                         : m_file.GetStreamInfo().GetAccessFlags();
    const WAVEFORMATEX* format = m_file.GetFormat();
    try {
        // The format varies in length: cbSize extra bytes follow the fixed WAVEFORMATEX, and
        // without them an extensible format would lose its subtype.
        m_format.assign(reinterpret_cast<const BYTE*>(format),
                        reinterpret_cast<const BYTE*>(format) + sizeof(WAVEFORMATEX) + format->cbSize);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_duration = m_file.GetDuration();

    if ((flags & SOUND_OPEN_DECODE) && format->wFormatTag == WAVE_FORMAT_PCM) {
        std::unique_ptr<BYTE[]> probe(new (std::nothrow) BYTE[kDtsProbeBytes]);
        if (probe) {
            DWORD got = 0;
            // The result is not tested, since got alone decides whether there is anything to
            // examine. The rewind keeps playback from starting after the probed bytes.
            m_file.Read(probe.get(), kDtsProbeBytes, &got);
            m_file.Rewind();
            WAVEFORMATEX dts{};
            if (got > 0 && DetectDtsInPcm(probe.get(), got, &dts)) {
                // The vector already holds at least sizeof(WAVEFORMATEX) bytes, so this assign
                // needs no new memory and can stand outside the try block.
                m_format.assign(reinterpret_cast<const BYTE*>(&dts),
                                reinterpret_cast<const BYTE*>(&dts) + sizeof(WAVEFORMATEX));
                if (dts.nAvgBytesPerSec != 0) {
                    // The DTS rate may differ from the PCM one, so the time is worked out anew:
                    // 1764000 data bytes at 176400 bytes per second give 10000 ms. The cap keeps
                    // the result from wrapping in a DWORD.
                    m_duration = static_cast<DWORD>(std::min<ULONGLONG>(
                        WaveMulDiv(m_file.GetDataSize(), 1000, dts.nAvgBytesPerSec), 0xFFFFFFFF));
                }
            }
        }
    }
    return S_OK;
}

HRESULT CWAVReader::GetAccess(DWORD* flags) {
    return SetOut(flags, m_access);
}

HRESULT CWAVReader::GetDuration(DWORD* ms) {
    return SetOut(ms, m_duration);
}

HRESULT CWAVReader::GetFormat(WAVEFORMATEX** format) {
    if (!format) {
        return E_POINTER;
    }
    if (!Reported()) {
        *format = nullptr;
        return E_FAIL;
    }
    return CopyWaveFormat(Reported(), format);
}

HRESULT CWAVReader::GetReadSize(DWORD* bytes) {
    if (!bytes) {
        return E_POINTER;
    }
    const WAVEFORMATEX* f = Reported();
    if (!f) {
        return E_FAIL;
    }
    // The average rate is a claim of the file (0xFFFFFFFF asks for reads of 170 MB); a 24th of a
    // second is taken from the sample rate and block alignment, which the samples themselves follow
    // (never more than the claimed rate, which compressed formats give lower), and at most kMaxReadSize.
    const ULONGLONG perSecond =
        std::min<ULONGLONG>(f->nAvgBytesPerSec, static_cast<ULONGLONG>(f->nSamplesPerSec) * f->nBlockAlign);
    // For 44.1 kHz 16-bit stereo this is 176400 / 24 = 7350, which the next step trims to 7348, a
    // multiple of the 4-byte block.
    DWORD size = static_cast<DWORD>(std::min<ULONGLONG>(perSecond / 24, kMaxReadSize));
    if (f->nBlockAlign >= 2) {
        size -= size % f->nBlockAlign;
    }
    // The caller reads whole blocks: a slow format still gets one per read.
    *bytes = std::max<DWORD>(size, std::max<DWORD>(f->nBlockAlign, 1));
    return S_OK;
}

HRESULT CWAVReader::GetCodecName(LPWSTR* name) {
    if (!name) {
        return E_POINTER;
    }
    GUID subtype;
    if (!GetMediaSubtype(Reported(), &subtype)) {
        *name = nullptr;
        return E_FAIL;
    }
    return GetSubtypeCodecName(&subtype, name);
}

HRESULT CWAVReader::GetBitrate(DWORD* bits) {
    return SetOut(bits, Reported() ? (Reported()->nAvgBytesPerSec * 8) & ~SOUND_BITRATE_VARIABLE : 0);
}

HRESULT CWAVReader::GetBitsPerSample(WORD* bits) {
    return SetOut(bits, Reported() ? Reported()->wBitsPerSample : 0);
}

HRESULT CWAVReader::Read(IMediaBuffer* buffer) {
    if (!buffer) {
        return E_POINTER;
    }
    BYTE* data = nullptr;
    DWORD room = 0;
    HRESULT hr = GetBufferRoom(buffer, &data, &room);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD count = 0;
    const HRESULT result = room ? m_file.Read(data, room, &count) : S_FALSE;
    // Set even after a failed read, with count still at its initial 0 if nothing arrived, so that
    // an old length does not pass for new data.
    hr = buffer->SetLength(count);
    if (FAILED(hr)) {
        return hr;
    }
    return result == E_INVALIDARG ? S_FALSE : result;
}

HRESULT CWAVReader::Seek(DWORD* ms) {
    if (!ms) {
        return E_POINTER;
    }
    return m_file.Seek(*ms, Reported());
}
