// CWAVReader: the built-in reader of RIFF WAVE files, and its creator. Plain PCM opened for playing
// is checked for DTS frames carried as samples, and then reported as DTS (tag 0x2001) so that it
// needs a DTS decoder instead of being played as noise.
#pragma once

#include "interfaces/sound_addin.h"
#include "playback/codecs/reader_object.h"
#include "playback/codecs/riff_wave_file.h"

class CWAVReader : public CReaderObject {
public:
    CWAVReader() = default;

    HRESULT Open(IStream* stream, DWORD flags) override;
    HRESULT GetAccess(DWORD* flags) override;
    HRESULT GetDuration(DWORD* ms) override;
    HRESULT GetFormat(WAVEFORMATEX** format) override;
    // A 24th of a second, in whole blocks, and never less than one block.
    HRESULT GetReadSize(DWORD* bytes) override;
    HRESULT GetCodecName(LPWSTR* name) override;
    HRESULT GetBitrate(DWORD* bits) override;
    HRESULT GetBitsPerSample(WORD* bits) override;
    HRESULT Read(IMediaBuffer* buffer) override;
    HRESULT Seek(DWORD* ms) override;

private:
    ~CWAVReader() override = default;
    const WAVEFORMATEX* Reported() const {
        return m_format.empty() ? nullptr : reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    }

    CRiffWaveFile m_file;
    std::vector<BYTE> m_format;  // the reported format
    DWORD m_access = 0;
    DWORD m_duration = 0xFFFFFFFE;
};

class CWAVReaderCreator : public CBuiltInReaderCreator<CWAVReader> {
public:
    CWAVReaderCreator() : CBuiltInReaderCreator(u"Wave Audio Reader", u"Wave audio file(*.wav)") {}
};
