// CStdContentBase: the tag part of the built-in readers. It reads the ID3v2 tag at the start of the
// stream and the APEv2, Lyrics3 and ID3v1 tags at its end, merges them into one property list, finds
// the audio between the tags, and writes the properties back when the reader is released after a
// change.
//
// A reader derives from ISoundReader and from this class and implements IUnknown once for both; it
// hands out this part for ISoundContent.
#pragma once

#include <memory>

#include "interfaces/sound_addin.h"
#include "playback/stream_info.h"
#include "playback/stream_io.h"
#include "playback/tag_properties.h"
#include "playback/trailing_tags.h"

struct Id3Tag;

// Tag kinds, as bits.
#define TAG_KIND_ID3V1 0x1
#define TAG_KIND_LYRICS3 0x2
#define TAG_KIND_APE 0x4
#define TAG_KIND_ID3V2 0x8

// Save kinds of the built-in readers and the default used for 0.
#define TAG_SAVE_KINDS_DEFAULT (TAG_KIND_ID3V1 | TAG_KIND_APE)

class CStdContentBase : public ISoundContent {
public:
    CStdContentBase();
    // Saves when a property was changed (errors are ignored), then releases the stream.
    virtual ~CStdContentBase();

    // Reads the tags of the stream and leaves it at the audio start. E_POINTER for a null stream,
    // else S_OK (unreadable tags count as absent). A stream that cannot seek gets no properties and
    // the whole stream as audio. With extentsOnly only where the tags lie is read (the audio between
    // them is the same): the object then has no properties and saves none.
    HRESULT OpenTags(IStream* stream, DWORD saveKinds, bool extentsOnly = false);

    // Stream offsets of the audio between the leading and trailing tags.
    ULONGLONG GetAudioStart() const { return m_audioStart; }
    ULONGLONG GetAudioEnd() const { return m_audioEnd; }
    ULONGLONG GetAudioSize() const { return m_audioEnd - m_audioStart; }
    DWORD GetFoundKinds() const { return m_foundKinds; }
    // Changes the tag kinds written on saving (0: the default kinds).
    void SetSaveKinds(DWORD kinds) { m_saveKinds = kinds; }

    // Writes the properties back into the file; E_FAIL when the stream was not opened for writing.
    HRESULT SaveTags();

    // ISoundContent
    HRESULT GetCount(ULONG* count) override;
    HRESULT GetAt(ULONG index, LPWSTR* name, LPWSTR* value) override;
    HRESULT Get(LPCSTR name, LPWSTR* value) override;
    HRESULT Set(LPCSTR name, LPCWSTR value) override;

    const CTagProperties& GetProperties() const { return m_properties; }

private:
    void WriteFileTags(IStream* stream, DWORD kinds);

    CStreamInfo m_stream;
    bool m_changed = false;
    bool m_extentsOnly = false;
    DWORD m_saveKinds = 0;
    DWORD m_foundKinds = 0;
    CTagProperties m_properties;
    std::unique_ptr<Id3Tag> m_id3Tag;
    // APEv2 items as read, written back unchanged when their property is.
    ApeStoredItems m_apeItems;
    ULONGLONG m_audioStart = 0;
    ULONGLONG m_audioEnd = 0;
};
