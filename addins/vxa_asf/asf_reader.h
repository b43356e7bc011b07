// CAsfReader: the reader of ASF files (.wma, .wmv, .asf). It opens the file's header, hands out the
// media objects of the first audio stream one by one (a media object larger than the caller's
// buffer in pieces), seeks by time, and gives the file's tags (ISoundContent) and picture
// (ISoundPictures).
//
// The playback engine's names of three operations differ from this reader's own: OnPlay is
// StartReading, OnPause is PauseReading and OnStop is StopReading. No host stream offers the
// timed-read or read-ahead extensions, so the three only answer S_OK.
//
// Tag and picture changes are written back into the file when the reader goes, through the host
// service CreateStreamOnFile (asf_tag_writer.h); without it (no host of this system offers it) they
// stay in memory.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "addins/vxa_asf/asf_context.h"
#include "addins/vxa_asf/asf_tags.h"
#include "addins/vxa_asf/sound_pictures.h"
#include "interfaces/sound_addin.h"
#include "platform/com/object.h"
#include "playback/stream_info.h"

class CAsfReader : public vireola::com::Object<ISoundReader, ISoundContent, ISoundPictures> {
public:
    // ISoundReader
    // E_POINTER, E_OUTOFMEMORY, E_FAIL for a stream that is no ASF file with an audio stream;
    // E_NOTIMPL for a DRM-marked file when bit 0 of flags is set.
    HRESULT Open(IStream* stream, DWORD flags) override;
    HRESULT GetAccess(DWORD* flags) override;
    HRESULT GetDuration(DWORD* ms) override;
    HRESULT GetFormat(WAVEFORMATEX** format) override;
    HRESULT GetReadSize(DWORD* bytes) override;
    // "WMA|" and the first audio codec's name ("WMA|(DRM)..." for a DRM-marked file); without a codec
    // list the host's GetSoundCodecName is asked, and without that the result is E_FAIL.
    HRESULT GetCodecName(LPWSTR* name) override;
    HRESULT GetBitrate(DWORD* bits) override;
    HRESULT GetBitsPerSample(WORD* bits) override;
    HRESULT OnPlay(LONG hint) override;
    HRESULT OnPause() override;
    HRESULT OnStop() override;
    // S_OK with the next media object (or the next piece of one larger than the buffer), S_FALSE at
    // the end of the data, E_PENDING when the stream has not received the next packet yet.
    HRESULT Read(IMediaBuffer* buffer) override;
    // E_FAIL without data or for a time beyond the duration; with a duration of 0 nothing moves.
    HRESULT Seek(DWORD* ms) override;

    // ISoundContent
    HRESULT GetCount(ULONG* count) override;
    HRESULT GetAt(ULONG index, LPWSTR* name, LPWSTR* value) override;
    HRESULT Get(LPCSTR name, LPWSTR* value) override;
    // E_POINTER for a null name, E_ACCESSDENIED unless the file is writable, E_FAIL for an empty
    // name. A null value is stored as an empty one.
    HRESULT Set(LPCSTR name, LPCWSTR value) override;

    // ISoundPictures
    HRESULT GetCount(LONG* count) override;
    HRESULT GetMaxSize(LONG* bytes) override;
    HRESULT GetMaxCount(LONG* count) override;
    HRESULT Get(LONG index, SoundPicture** picture) override;
    HRESULT Set(LONG index, const SoundPicture* picture, DWORD flags) override;
    HRESULT Add(const SoundPicture* picture) override;
    HRESULT Remove(LONG index) override;

    // Whether tags or pictures were changed since the file was opened.
    bool Changed() const { return m_changed; }

private:
    ~CAsfReader() override;
    // Writes changed tags and pictures into the file, letting the reader's stream go first.
    void WriteBack();

    std::unique_ptr<CAsfContext> m_asf;
    CStreamInfo m_stream;
    WAVEFORMATEX* m_format = nullptr;  // task-allocated copy
    LONGLONG m_duration = -1;          // milliseconds; -1 before opening
    DWORD m_readSize = 0;
    bool m_drm = false;
    bool m_variable = false;
    bool m_changed = false;
    BYTE m_audio = 0;
    CTagProperties m_tags;
    std::vector<std::unique_ptr<AsfPicture>> m_pictures;
};

// Largest read size handed out: media objects larger than the read size come in pieces.
constexpr DWORD kAsfMaxReadSize = 1 << 20;
