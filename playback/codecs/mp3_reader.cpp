#include "playback/codecs/mp3_reader.h"

#include <algorithm>
#include <new>
#include <string>

#include "playback/format_helpers.h"

namespace {

constexpr ULONGLONG kTableScanMaxSize = 16 * 1024 * 1024;
// 640 kbit/s, the highest rate of any MPEG audio stream (free format included).
constexpr ULONGLONG kMaxBytesPerSec = 640000 / 8;

HRESULT SeekTo(IStream* stream, ULONGLONG offset) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(offset);
    return stream->Seek(move, STREAM_SEEK_SET, nullptr);
}

}  // namespace

HRESULT CMP3Reader::Open(IStream* stream, DWORD flags) {
    if (!stream) {
        return E_POINTER;
    }
    m_info.Attach(stream);
    OpenTags(stream, 0);
    // A leading ID3v2 tag is written back, not dropped: it holds pictures and frames that are no
    // properties.
    if (GetFoundKinds() & TAG_KIND_ID3V2)
        SetSaveKinds(TAG_SAVE_KINDS_DEFAULT | TAG_KIND_ID3V2);
    m_audioSize = GetAudioSize();

    ULARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    m_dataStart = SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &position)) ? position.QuadPart : 0;
    m_readPos = 0;

    DWORD minFrames = 16;
    DWORD limit = 2097152;
    bool table = false;
    if ((flags & SOUND_OPEN_DECODE) && m_audioSize <= kTableScanMaxSize) {
        if (m_info.GetFlags() & SOUND_ACCESS_REMOTE) {
            minFrames = 4;
            limit = 65536;
        } else {
            table = true;
        }
    }
    ULONGLONG first = 0;
    const HRESULT hr = m_scan.Scan(stream, minFrames, limit, table, &first);
    if (hr == E_OUTOFMEMORY) {
        return hr;
    }
    if (hr != S_OK) {
        return E_FAIL;
    }
    m_dataStart += first;
    m_audioSize = first < m_audioSize ? m_audioSize - first : 0;
    SeekTo(stream, m_dataStart);

    const MpegFrameInfo& ref = m_scan.GetReferenceFrame();
    m_format = {};
    m_format.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    m_format.nChannels = static_cast<WORD>(ref.channels);
    m_format.nSamplesPerSec = ref.sampleRate;
    m_format.nAvgBytesPerSec = ref.bitrate / 8;
    m_format.nBlockAlign = 1;
    m_format.wBitsPerSample = 16;
    m_format.cbSize = 0;

    m_duration = 0;
    m_timeFromFrames = false;
    if (m_scan.IsVbr() && m_scan.GetFrameCount()) {
        const DWORD duration = m_scan.GetDurationMs();
        const ULONGLONG bytesPerSec = duration ? m_audioSize * 1000 / duration : 0;
        // A frame count that puts more bytes in a second than any MPEG audio stream carries
        // belongs to another stream (or is corrupt); the bit rate tells the time better then.
        if (duration && bytesPerSec <= kMaxBytesPerSec) {
            m_duration = duration;
            m_format.nAvgBytesPerSec = static_cast<DWORD>(bytesPerSec);
            m_timeFromFrames = true;
        }
    }
    if (m_duration == 0) {
        // The parsed bit rate is never 0, so this divides safely.
        m_duration =
            static_cast<DWORD>(std::min<ULONGLONG>(m_audioSize * 1000 / (ref.bitrate / 8), 0xFFFFFFFF));
    }
    m_open = true;
    return S_OK;
}

HRESULT CMP3Reader::GetAccess(DWORD* flags) {
    return SetOut(flags, m_info.GetAccessFlags());
}

HRESULT CMP3Reader::GetDuration(DWORD* ms) {
    if (!ms) {
        return E_POINTER;
    }
    if (m_open) {
        *ms = m_duration;
    }
    return S_OK;
}

HRESULT CMP3Reader::GetFormat(WAVEFORMATEX** format) {
    if (!format) {
        return E_POINTER;
    }
    if (!m_open) {
        *format = nullptr;
        return E_FAIL;
    }
    return CopyWaveFormat(&m_format, format);
}

HRESULT CMP3Reader::GetReadSize(DWORD* bytes) {
    return SetOut(bytes, m_format.nAvgBytesPerSec / 10);
}

HRESULT CMP3Reader::GetCodecName(LPWSTR* name) {
    const MpegFrameInfo& ref = m_scan.GetReferenceFrame();
    std::u16string text = u"MP3|MPEG ";
    text += ref.version == 3 ? u"1" : ref.version == 2 ? u"2" : ref.version == 1 ? u"2.5" : u"";
    text += u" Layer ";
    text += static_cast<char16_t>(u'0' + ref.layer);
    return HandOutText(text.c_str(), name);
}

HRESULT CMP3Reader::GetBitrate(DWORD* bits) {
    if (!bits) {
        return E_POINTER;
    }
    *bits = (m_format.nAvgBytesPerSec * 8) & ~SOUND_BITRATE_VARIABLE;
    if (m_scan.IsVbr()) {
        *bits |= SOUND_BITRATE_VARIABLE;
    }
    return S_OK;
}

HRESULT CMP3Reader::GetBitsPerSample(WORD* bits) {
    return SetOut(bits, 16);
}

HRESULT CMP3Reader::Read(IMediaBuffer* buffer) {
    if (!buffer) {
        return E_POINTER;
    }
    BYTE* data = nullptr;
    DWORD room = 0;
    HRESULT hr = GetBufferRoom(buffer, &data, &room);
    if (FAILED(hr)) {
        return hr;
    }
    const ULONGLONG left = m_readPos < m_audioSize ? m_audioSize - m_readPos : 0;
    const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(room, left));
    ULONG got = 0;
    if (count > 0 && m_info.GetStream()) {
        const HRESULT read = m_info.GetStream()->Read(data, count, &got);
        if (FAILED(read) && !(read == E_PENDING && got > 0)) {
            buffer->SetLength(0);
            // "Not yet" from a stream still arriving is passed on, so that the caller retries.
            return read == E_PENDING ? E_PENDING : E_FAIL;
        }
        got = std::min(got, count);
    }
    hr = buffer->SetLength(got);
    if (FAILED(hr)) {
        return hr;
    }
    m_readPos += got;
    return got ? S_OK : S_FALSE;
}

HRESULT CMP3Reader::Seek(DWORD* ms) {
    if (!ms) {
        return E_POINTER;
    }
    if (!m_open || *ms >= m_duration) {
        m_readPos = m_audioSize;
        return E_INVALIDARG;
    }
    ULONGLONG offset;
    if (m_timeFromFrames) {
        offset = m_scan.TimeToOffset(*ms, m_audioSize);
    } else {
        offset = static_cast<ULONGLONG>(static_cast<unsigned __int128>(*ms) * m_audioSize / m_duration);
    }
    if (offset >= m_audioSize) {
        offset = m_audioSize ? m_audioSize - 1 : 0;
    }
    m_readPos = offset;
    return SUCCEEDED(SeekTo(m_info.GetStream(), m_dataStart + offset)) ? S_OK : E_FAIL;
}
