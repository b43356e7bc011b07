// CMP3Reader: the built-in reader of MPEG audio streams, and its creator. It finds the first real
// frame, tells duration and bit rate (from a Xing or VBRI header, a table of frame offsets or the
// bit rate), and hands the frames out unchanged. Its tag part answers ISoundContent.
#pragma once

#include "interfaces/sound_addin.h"
#include "playback/codecs/mpeg_stream_scan.h"
#include "playback/codecs/reader_object.h"
#include "playback/stream_info.h"

class CMP3Reader : public CReaderObject {
public:
    CMP3Reader() = default;

    // Fails with E_FAIL when no run of consistent frames starts within the scan limit.
    HRESULT Open(IStream* stream, DWORD flags) override;
    HRESULT GetAccess(DWORD* flags) override;
    HRESULT GetDuration(DWORD* ms) override;
    HRESULT GetFormat(WAVEFORMATEX** format) override;
    HRESULT GetReadSize(DWORD* bytes) override;
    HRESULT GetCodecName(LPWSTR* name) override;
    HRESULT GetBitrate(DWORD* bits) override;
    HRESULT GetBitsPerSample(WORD* bits) override;
    HRESULT Read(IMediaBuffer* buffer) override;
    // Moves to a byte offset at or before the time (the decoder resynchronises on the next frame);
    // *ms is not written back. E_INVALIDARG at or past the end, after which Read gives S_FALSE.
    HRESULT Seek(DWORD* ms) override;

    ULONGLONG GetDataStart() const { return m_dataStart; }
    ULONGLONG GetAudioBytes() const { return m_audioSize; }

private:
    ~CMP3Reader() override = default;

    CStreamInfo m_info;
    bool m_open = false;
    WAVEFORMATEX m_format{};
    DWORD m_duration = 0xFFFFFFFF;
    bool m_timeFromFrames = false;  // duration and seeking come from a frame count
    ULONGLONG m_audioSize = 0;
    ULONGLONG m_dataStart = 0;
    ULONGLONG m_readPos = 0;
    CMpegStreamScan m_scan;
};

class CMP3ReaderCreator : public CBuiltInReaderCreator<CMP3Reader> {
public:
    CMP3ReaderCreator()
        : CBuiltInReaderCreator(u"MPEG Audio Reader", u"MP3 audio file(*.mp3;*.mp2;*.mp1;*.mpa;*.mp3pro)") {}
};
