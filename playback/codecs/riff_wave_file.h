// CRiffWaveFile: the "fmt " and "data" chunks of a RIFF WAVE stream and reading within the data.
#pragma once

#include <vector>

#include "platform/base/mmreg.h"
#include "playback/stream_info.h"

class CRiffWaveFile {
public:
    // Reads the header from the stream's current position and stands at the first data byte.
    // E_FAIL when the stream is not RIFF WAVE, "fmt " is not the first chunk, there is no "data"
    // chunk, or the format is unusable (no channels, rate, block alignment or byte rate; a PCM
    // width other than 8, 16, 24 or 32; a "fmt " chunk over 64 KiB). E_OUTOFMEMORY.
    HRESULT Open(IStream* stream);

    // Reads up to `limit` bytes of the data. S_OK when bytes came, S_FALSE at the end, E_INVALIDARG
    // for no memory or a zero limit, E_FAIL when the stream fails (*count 0, position kept).
    HRESULT Read(BYTE* memory, DWORD limit, DWORD* count);
    // Moves to the whole block at or before `ms` in `format`. E_FAIL without a format or a byte rate,
    // E_INVALIDARG at or past the end of the data (nothing moves).
    HRESULT Seek(DWORD ms, const WAVEFORMATEX* format);
    // Moves back to the first data byte.
    HRESULT Rewind();

    const WAVEFORMATEX* GetFormat() const {
        return m_format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    }
    ULONGLONG GetDataSize() const { return m_dataSize; }
    ULONGLONG GetDataStart() const { return m_dataStart; }
    DWORD GetDuration() const { return m_duration; }
    CStreamInfo& GetStreamInfo() { return m_info; }

private:
    HRESULT ReadChunkHeader(IStream* stream, char id[4], DWORD* size);
    // Moves past a chunk of `size` bytes of which `alreadyRead` were read, honouring its pad byte.
    HRESULT SkipChunk(IStream* stream, DWORD size, DWORD alreadyRead);

    std::vector<BYTE> m_format;  // at least 18 bytes, cbSize within the chunk
    CStreamInfo m_info;
    bool m_open = false;
    ULONGLONG m_dataSize = 0;
    ULONGLONG m_dataStart = 0;
    ULONGLONG m_readPos = 0;
    DWORD m_duration = 0;
};

// a * b / c rounded to nearest, for byte counts beyond what MulDiv's 32 bits hold; 0 when c is 0.
ULONGLONG WaveMulDiv(ULONGLONG a, ULONGLONG b, ULONGLONG c);
