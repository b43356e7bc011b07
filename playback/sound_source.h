// CSoundSource: reads one block of the stream, decodes it when compressed, turns it into 64-bit
// samples, drops what lies before a seek target and runs the equaliser over it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "interfaces/playback.h"
#include "interfaces/sound_addin.h"
#include "playback/equalizer.h"

class CSoundSource {
public:
    CSoundSource() = default;
    ~CSoundSource();
    CSoundSource(const CSoundSource&) = delete;
    CSoundSource& operator=(const CSoundSource&) = delete;

    // outputFormat: what the decoder's open step wrote (used when the stream is compressed).
    // E_FAIL for formats it cannot convert (no channels, no rate, no block alignment, sample widths
    // other than 8/16/24/32-bit integer or 32/64-bit float).
    HRESULT Init(IStream* stream, ISoundReader* reader, ISoundDecoder* decoder,
                 const WAVEFORMATEX* outputFormat);

    // S_OK with one block of 64-bit samples in `media` (possibly empty); S_FALSE at the end, E_PENDING
    // when the stream has no data yet, or an error.
    HRESULT ReadBlock(IMediaBuffer* media);
    HRESULT Seek(DWORD ms);
    HRESULT SetEQ(BOOL enable, const EQ_DATA* eq);
    DWORD GetDuration();
    DWORD GetAccess();

    DWORD DecodedBlockSize() const { return m_decodedBlock; }
    DWORD ConvertedBlockSize() const { return m_convertedBlock; }
    BOOL Converts() const { return m_convert; }
    DWORD SkipBytes() const { return m_skip; }
    const WAVEFORMATEX& DecodeFormat() const {
        return *reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    }

private:
    void Release();
    int ApplyEQ(double* samples, int count);

    enum class Converter { None, Pcm, Float };
    Converter m_converter = Converter::None;
    ISoundReader* m_reader = nullptr;
    ISoundDecoder* m_decoder = nullptr;
    IMediaBuffer* m_input = nullptr;
    IMediaBuffer* m_conversion = nullptr;
    IStream* m_stream = nullptr;
    std::mutex m_lock;
    std::unique_ptr<CEqualizer> m_eq;
    DWORD m_readSize = 0;
    DWORD m_decodedBlock = 0;
    DWORD m_convertedBlock = 0;
    DWORD m_skip = 0;
    std::vector<BYTE> m_format;
    BOOL m_convert = FALSE;
    bool m_drained = false;  // the decoder was told the input ended
};
