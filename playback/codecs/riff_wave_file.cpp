/*
 * Walks the chunks of a RIFF WAVE stream up to its sample data, then serves reads and seeks
 * confined to that data. Open has to succeed first: it checks and repairs the format and records
 * where the data starts and how long it is. Read, Seek and Rewind share the stream's own position
 * with m_readPos, which counts from the data start, so the two must move together. The helpers at
 * the top turn short reads into failures and judge the format.
 */
#include "playback/codecs/riff_wave_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "playback/std_content_base.h"

namespace {

constexpr DWORD kMaxFormatChunk = 64 * 1024;

// A short read counts as a failure here, so a truncated header is never parsed.
HRESULT ReadExact(IStream* stream, void* p, ULONG size) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(p, size, &got);
    if (FAILED(hr)) {
        return hr;
    }
    return got == size ? S_OK : E_FAIL;
}

HRESULT Position(IStream* stream, ULONGLONG* position) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    const HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &at);
    *position = at.QuadPart;
    return hr;
}

HRESULT SeekSet(IStream* stream, ULONGLONG offset) {
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(offset);
    return stream->Seek(move, STREAM_SEEK_SET, nullptr);
}

bool PlausibleChunkId(const BYTE* id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

// `bytes` is the size really held in memory; cbSize alone is only the format's own claim. The GUID
// is copied out because `f` lies in a plain byte buffer.
bool HasSubFormat(const WAVEFORMATEX& f, size_t bytes, const GUID& subFormat) {
    if (f.wFormatTag != WAVE_FORMAT_EXTENSIBLE || f.cbSize < 22 || bytes < sizeof(WAVEFORMATEXTENSIBLE)) {
        return false;
    }
    GUID sub;
    std::memcpy(&sub, reinterpret_cast<const BYTE*>(&f) + offsetof(WAVEFORMATEXTENSIBLE, SubFormat),
                sizeof(sub));
    return sub == subFormat;
}

bool IsPcm(const WAVEFORMATEX& f, size_t bytes) {
    return f.wFormatTag == WAVE_FORMAT_PCM || HasSubFormat(f, bytes, KSDATAFORMAT_SUBTYPE_PCM);
}

bool IsUncompressed(const WAVEFORMATEX& f, size_t bytes) {
    return IsPcm(f, bytes) || f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
           HasSubFormat(f, bytes, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

bool UsableFormat(const WAVEFORMATEX& f, size_t bytes) {
    if (f.nChannels == 0 || f.nSamplesPerSec == 0 || f.nBlockAlign == 0) {
        return false;
    }
    // Uncompressed samples have a byte rate of their own (see Open); others need the claim.
    if (f.nAvgBytesPerSec == 0 && !IsUncompressed(f, bytes)) {
        return false;
    }
    const WORD bits = f.wBitsPerSample;
    return !IsPcm(f, bytes) || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

ULONGLONG WaveMulDiv(ULONGLONG a, ULONGLONG b, ULONGLONG c) {
    if (c == 0) {
        return 0;
    }
    // The 128-bit product cannot overflow, and adding c / 2 rounds to nearest: 100000 bytes * 1000
    // / 176400 is 566.9 and gives 567 ms.
    return static_cast<ULONGLONG>((static_cast<unsigned __int128>(a) * b + c / 2) / c);
}

HRESULT CRiffWaveFile::ReadChunkHeader(IStream* stream, char id[4], DWORD* size) {
    BYTE header[8];
    if (ReadExact(stream, header, 8) != S_OK) {
        return E_FAIL;
    }
    // The id gets no terminating zero, so callers compare it with memcmp over four bytes.
    std::memcpy(id, header, 4);
    *size = header[4] | (header[5] << 8) | (header[6] << 16) | (DWORD(header[7]) << 24);
    return S_OK;
}

// Works from the current position. With 5 unread bytes at offset 100, the next header is expected
// at 105, or at 106 if a chunk id is found there.
HRESULT CRiffWaveFile::SkipChunk(IStream* stream, DWORD size, DWORD alreadyRead) {
    ULONGLONG at = 0;
    if (FAILED(Position(stream, &at))) {
        return E_FAIL;
    }
    ULONGLONG next = at + size - alreadyRead;
    if (size & 1) {
        // Chunks are padded to even sizes, but some writers leave the pad byte out: take the
        // padded place only when a chunk id stands there.
        BYTE id[4];
        if (SUCCEEDED(SeekSet(stream, next + 1)) && ReadExact(stream, id, 4) == S_OK &&
            PlausibleChunkId(id)) {
            ++next;
        }
    }
    // Needed in every case, since the probe above has moved the stream.
    return SUCCEEDED(SeekSet(stream, next)) ? S_OK : E_FAIL;
}

HRESULT CRiffWaveFile::Open(IStream* stream) {
    if (!stream) {
        return E_POINTER;
    }
    m_open = false;
    // Each failure below leaves m_format empty, so GetFormat returns null after a failed Open.
    m_format.clear();
    m_info.Attach(stream);
    BYTE riff[12];
    if (ReadExact(stream, riff, 12) != S_OK || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return E_FAIL;
    }
    char id[4];
    DWORD size = 0;
    if (FAILED(ReadChunkHeader(stream, id, &size)) || std::memcmp(id, "fmt ", 4) != 0 || size < 16 ||
        size > kMaxFormatChunk) {
        return E_FAIL;
    }
    try {
        // A 16-byte chunk ends before cbSize; the buffer is still a full WAVEFORMATEX, with that
        // field zero.
        m_format.assign(std::max<DWORD>(size, sizeof(WAVEFORMATEX)), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (ReadExact(stream, m_format.data(), size) != S_OK) {
        m_format.clear();
        return E_FAIL;
    }
    auto* format = reinterpret_cast<WAVEFORMATEX*>(m_format.data());
    // cbSize may claim more than the chunk holds; copies of the format must stay inside it.
    const WORD room = static_cast<WORD>(std::min<size_t>(m_format.size() - sizeof(WAVEFORMATEX), 0xFFFF));
    // A 40-byte chunk leaves room for 22 extra bytes, so a cbSize of 100 is cut to 22.
    format->cbSize = size <= 16 ? 0 : std::min(format->cbSize, room);
    m_format.resize(sizeof(WAVEFORMATEX) + format->cbSize);
    format = reinterpret_cast<WAVEFORMATEX*>(m_format.data());
    if (!UsableFormat(*format, m_format.size())) {
        m_format.clear();
        return E_FAIL;
    }
    if (IsUncompressed(*format, m_format.size())) {
        // The byte rate of uncompressed samples follows from their rate and block alignment. The
        // field is only a claim, which some writers get wrong, and duration, seeking and the sound
        // core's clock all divide by it.
        format->nAvgBytesPerSec = static_cast<DWORD>(
            std::min<ULONGLONG>(ULONGLONG(format->nSamplesPerSec) * format->nBlockAlign, 0xFFFFFFFF));
    }
    // The chunk has been read whole, so only its possible pad byte is left to step over.
    if ((size & 1) && FAILED(SkipChunk(stream, size, size))) {
        m_format.clear();
        return E_FAIL;
    }
    // Every pass reads a header and moves forward, so the walk ends at the end of the stream.
    while (true) {
        // Running out of stream before a "data" chunk also ends here.
        if (FAILED(ReadChunkHeader(stream, id, &size))) {
            m_format.clear();
            return E_FAIL;
        }
        if (std::memcmp(id, "data", 4) == 0) {
            break;
        }
        if (FAILED(SkipChunk(stream, size, 0))) {
            m_format.clear();
            return E_FAIL;
        }
    }
    if (FAILED(Position(stream, &m_dataStart))) {
        m_format.clear();
        return E_FAIL;
    }
    const ULONGLONG streamSize = GetStreamSize(stream);
    const ULONGLONG available = streamSize > m_dataStart ? streamSize - m_dataStart : 0;
    m_dataSize = size;
    // A size of 0, or one beyond the end of the stream, gives way to what is really there: a claim
    // of 0 with 5000 bytes left becomes 5000.
    if (m_dataSize == 0 || m_dataSize > available) {
        m_dataSize = available;
    }
    m_readPos = 0;
    // The divisor is not zero: UsableFormat refused that for compressed formats, and the rate was
    // computed above for the others.
    m_duration = static_cast<DWORD>(
        std::min<ULONGLONG>(WaveMulDiv(m_dataSize, 1000, format->nAvgBytesPerSec), 0xFFFFFFFF));
    m_open = true;
    return S_OK;
}

HRESULT CRiffWaveFile::Read(BYTE* memory, DWORD limit, DWORD* count) {
    if (count) {
        *count = 0;
    }
    if (!memory || limit == 0 || !count) {
        return E_INVALIDARG;
    }
    const ULONGLONG left = m_readPos < m_dataSize ? m_dataSize - m_readPos : 0;
    // Stopping at the data's end keeps chunks that follow it from being played as sound.
    const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(limit, left));
    if (n == 0 || !m_info.GetStream()) {
        return S_FALSE;
    }
    ULONG got = 0;
    const HRESULT read = m_info.GetStream()->Read(memory, n, &got);
    // Bytes that came along with E_PENDING are delivered as a success, since the stream has
    // already moved past them.
    if (FAILED(read) && !(read == E_PENDING && got > 0)) {
        // "Not yet" from a stream still arriving is passed on, so that the caller retries.
        return read == E_PENDING ? E_PENDING : E_FAIL;
    }
    // Keeps m_readPos within m_dataSize even if the stream reports more than was asked.
    got = std::min(got, n);
    m_readPos += got;
    *count = got;
    return got ? S_OK : S_FALSE;
}

HRESULT CRiffWaveFile::Seek(DWORD ms, const WAVEFORMATEX* format) {
    if (!format || format->nAvgBytesPerSec == 0 || !m_info.GetStream()) {
        return E_FAIL;
    }
    const ULONGLONG align = format->nBlockAlign ? format->nBlockAlign : 1;
    ULONGLONG position = WaveMulDiv(ms, format->nAvgBytesPerSec, 1000);
    // Starting inside a block would mix up the channels. At 176400 bytes per second and 4-byte
    // blocks, 5 ms is byte 882, which becomes 880.
    position -= position % align;
    if (position >= m_dataSize) {
        return E_INVALIDARG;
    }
    if (FAILED(SeekSet(m_info.GetStream(), m_dataStart + position))) {
        return E_FAIL;
    }
    // Set only after the stream has moved, so a failed seek leaves the count as it was.
    m_readPos = position;
    return S_OK;
}

// Unlike Seek to 0, this also succeeds when the data is empty.
HRESULT CRiffWaveFile::Rewind() {
    if (!m_info.GetStream() || FAILED(SeekSet(m_info.GetStream(), m_dataStart))) {
        return E_FAIL;
    }
    m_readPos = 0;
    return S_OK;
}
