// CMP3Decoder: the built-in decoder of MPEG audio (layers I to III) into interleaved 64-bit float
// samples, and its creator. Application data units ("aduU") are not accepted: no reader of ours
// produces them and libmpg123 cannot decode them.
#pragma once

#include <memory>

#include "interfaces/sound_addin.h"
#include "playback/codecs/com_object.h"
#include "playback/codecs/mpeg_decoder_core.h"

class CMP3DecoderCreator : public vireola::com::Object<IDecoderCreator> {
public:
    HRESULT CreateInstance(ISoundDecoder** decoder) override;
    HRESULT GetName(LPWSTR* name) override;
    // S_OK for MPEG layer III (tag 0x55) and MPEG (tag 0x50) subtypes, E_INVALIDARG otherwise.
    HRESULT CheckSubtype(const GUID* subtype) override;
};

class CMP3Decoder : public vireola::com::Object<ISoundDecoder> {
public:
    HRESULT Open(const WAVEFORMATEX* input, WAVEFORMATEX* output) override;
    HRESULT GetBufferSizes(DWORD* input, DWORD* output) override;
    BOOL IsFull() override { return !m_accepting; }
    BOOL NeedsInput() override { return !m_pending; }
    HRESULT ProcessInput(IMediaBuffer* buffer) override;
    HRESULT ProcessOutput(IMediaBuffer* buffer) override;
    HRESULT Flush() override;

private:
    void DropInput();

    std::unique_ptr<CMpegDecoderCore> m_core;  // made with the first input
    DWORD m_channels = 0;                      // of the opened format; 0 before Open
    DWORD m_inputSize = 0;
    DWORD m_outputRoom = 0;
    bool m_accepting = true;
    bool m_pending = false;
    std::unique_ptr<BYTE[]> m_store;
    size_t m_read = 0;  // start of the held bytes in m_store
    size_t m_capacity = 0;
    size_t m_firstCapacity = 0;  // of the store made with the first input
    size_t m_held = 0;
};
