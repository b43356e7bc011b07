// CMP3Reader: the built-in reader of MPEG audio streams, and its creator. It finds the first real
// frame, tells duration and bit rate (from a Xing or VBRI header, a table of frame offsets or the
// bit rate), and hands the frames out unchanged. Its tag part answers ISoundContent.
//
// Seeking is exact to the sample where the frames up to the target can be walked: the reader lands
// on a frame early enough that the layer III bit reservoir and the synthesis history are whole
// again at the target's frame, and ISoundSeekSkip tells how many decoded samples to drop. The frame
// offsets walked are kept, so later seeks read only past the furthest one. Where the walk cannot
// reach the target (bytes not yet arrived, a failing stream) the seek falls back to an estimate
// from the bit rate or the VBR header.
#pragma once

#include <vector>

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
    // Moves to the start of a frame before the time (see above); *ms is not written back.
    // E_INVALIDARG at or past the end, after which Read gives S_FALSE.
    HRESULT Seek(DWORD* ms) override;
    HRESULT GetSeekSkip(ULONGLONG* frames) override;

    ULONGLONG GetDataStart() const { return m_dataStart; }
    ULONGLONG GetAudioBytes() const { return m_audioSize; }

private:
    ~CMP3Reader() override = default;
    // Walks frames until frame `index` is known; false when the walk cannot get that far.
    bool WalkTo(DWORD index);
    // The frame to decode from so that frame `index` comes out as in a decode from the start.
    DWORD FirstFrameFor(DWORD index) const;
    ULONGLONG EstimateOffset(DWORD ms) const;

    CStreamInfo m_info;
    bool m_open = false;
    bool m_infoOnly = false;  // opened with SOUND_OPEN_INFO
    WAVEFORMATEX m_format{};
    DWORD m_duration = 0xFFFFFFFF;
    bool m_timeFromFrames = false;  // duration and seeking come from a frame count
    ULONGLONG m_audioSize = 0;
    ULONGLONG m_dataStart = 0;
    ULONGLONG m_readPos = 0;
    CMpegStreamScan m_scan;
    std::vector<ULONGLONG> m_frames;  // offsets of the frames walked so far, from the first frame
    ULONGLONG m_walkPos = 0;          // where the walk goes on
    bool m_walkAfterFrame = false;    // m_walkPos is right behind a frame (no confirmation needed)
    bool m_walkEnded = false;
    bool m_seekExact = false;
    ULONGLONG m_seekSkip = 0;
};

class CMP3ReaderCreator : public CBuiltInReaderCreator<CMP3Reader> {
public:
    CMP3ReaderCreator()
        : CBuiltInReaderCreator(u"MPEG Audio Reader", u"MP3 audio file(*.mp3;*.mp2;*.mp1;*.mpa;*.mp3pro)") {}
};
