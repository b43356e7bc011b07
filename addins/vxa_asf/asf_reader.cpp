#include "addins/vxa_asf/asf_reader.h"

#include <cstring>
#include <new>

#include "addins/vxa_asf/asf_tag_writer.h"
#include "addins/vxa_asf/host_services.h"
#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "playback/codecs/com_object.h"
#include "playback/format_helpers.h"

namespace {

LPWSTR DupText(const std::u16string& text) {
    return DupCoTaskMemString(reinterpret_cast<LPCWSTR>(text.c_str()));
}

std::u16string TextOrEmpty(LPCWSTR text) {
    return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

}  // namespace

CAsfReader::~CAsfReader() {
    try {
        WriteBack();
    } catch (const std::bad_alloc&) {
        vireola::debug::Say(vireola::debug::Area::sound, "changed tags not written: out of memory");
    }
    CoTaskMemFree(m_format);
}

void CAsfReader::WriteBack() {
    const PFN_CreateStreamOnFile open = AsfHost().createStreamOnFile;
    if (!m_changed || !open || !m_asf)
        return;
    const LPCWSTR name = m_stream.GetName();
    if (!name || !IsLocalStreamName(name)) {
        vireola::debug::Say(vireola::debug::Area::sound,
                            "changed tags not written: the stream is no local file");
        return;
    }
    const std::u16string path = name;
    const std::vector<AsfDescriptor> descriptors = m_asf->Descriptors();
    // The rewritten copy replaces the file, which the reader's own stream must have let go.
    m_asf.reset();
    m_stream.Attach(nullptr);
    const HRESULT hr =
        WriteAsfTagsToFile(path.c_str(), open, AsfTagChanges{&descriptors, m_tags, &m_pictures});
    if (FAILED(hr))
        vireola::debug::Say(vireola::debug::Area::sound, "changed tags not written to %s: 0x%08x",
                            vireola::Utf16ToUtf8(path).c_str(), static_cast<unsigned>(hr));
}

// ---- ISoundReader ----

HRESULT CAsfReader::Open(IStream* stream, DWORD flags) {
    if (!stream)
        return E_POINTER;
    if (m_asf)
        return E_UNEXPECTED;  // one stream per reader
    m_stream.Attach(stream);
    m_asf.reset(new (std::nothrow) CAsfContext(stream, m_stream.GetFlags() & SOUND_ACCESS_REMOTE));
    if (!m_asf)
        return E_OUTOFMEMORY;
    const int parsed = m_asf->ParseHeader();
    if (parsed == ASF_E_MEMORY)
        return E_OUTOFMEMORY;
    if (parsed < 0)
        return E_FAIL;
    m_drm = parsed == ASF_DRM;
    if (m_drm && (flags & 1))
        return E_NOTIMPL;

    const AsfFileProperties& file = m_asf->FileProperties();
    LONGLONG duration = static_cast<DWORD>(file.playDuration / 10000);
    if (!(file.flags & 1))
        duration -= static_cast<LONGLONG>(std::min<ULONGLONG>(file.preroll, 0xFFFFFFFFull));
    m_duration = duration < 0 ? 0 : duration;

    if (m_asf->AudioStreams().empty())
        return E_FAIL;
    const BYTE audio = m_asf->AudioStreams().front();
    const AsfStreamProperties& properties = m_asf->Stream(audio);
    const std::vector<BYTE>& type = properties.typeData;
    if (type.size() < sizeof(WAVEFORMATEX))
        return E_FAIL;
    // A format claiming more extra bytes than the stream carries is cut to what is there.
    WAVEFORMATEX head;
    std::memcpy(&head, type.data(), sizeof(head));
    head.cbSize = static_cast<WORD>(std::min<size_t>(head.cbSize, type.size() - sizeof(WAVEFORMATEX)));
    m_format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX) + head.cbSize));
    if (!m_format)
        return E_OUTOFMEMORY;
    std::memcpy(m_format, type.data(), sizeof(WAVEFORMATEX) + head.cbSize);
    m_format->cbSize = head.cbSize;
    const DWORD objectSize = properties.extended ? properties.maxObjectSize : 0;
    m_readSize = std::min(std::max(m_asf->PacketSize(), objectSize), kAsfMaxReadSize);

    if (m_asf->Select(audio, 0) < 0)
        return E_FAIL;
    m_audio = audio;
    try {
        m_variable = FillAsfTags(*m_asf, &m_tags, &m_pictures);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CAsfReader::GetAccess(DWORD* flags) {
    return SetOut(flags, m_stream.GetAccessFlags());
}

HRESULT CAsfReader::GetDuration(DWORD* ms) {
    return SetOut(
        ms, static_cast<DWORD>(m_duration < 0 ? 0xFFFFFFFF : std::min<LONGLONG>(m_duration, 0xFFFFFFFF)));
}

HRESULT CAsfReader::GetFormat(WAVEFORMATEX** format) {
    if (!format)
        return E_POINTER;
    return m_format ? CopyWaveFormat(m_format, format) : E_FAIL;
}

HRESULT CAsfReader::GetReadSize(DWORD* bytes) {
    return SetOut(bytes, m_readSize);
}

HRESULT CAsfReader::GetCodecName(LPWSTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    if (m_asf) {
        for (const AsfCodecEntry& codec : m_asf->Codecs()) {
            if (codec.type != 2 || codec.name.empty())
                continue;
            *name = DupText(u"WMA|" + std::u16string(m_drm ? u"(DRM)" : u"") + codec.name);
            return *name ? S_OK : E_OUTOFMEMORY;
        }
    }
    GUID subtype;
    if (!AsfHost().getSoundCodecName || !GetMediaSubtype(m_format, &subtype))
        return E_FAIL;
    return AsfHost().getSoundCodecName(&subtype, name);
}

HRESULT CAsfReader::GetBitrate(DWORD* bits) {
    if (!bits)
        return E_POINTER;
    if (!m_format)
        return E_FAIL;
    *bits = m_format->nAvgBytesPerSec * 8 | (m_variable ? SOUND_BITRATE_VARIABLE : 0);
    return S_OK;
}

HRESULT CAsfReader::GetBitsPerSample(WORD* bits) {
    if (!bits)
        return E_POINTER;
    if (!m_format)
        return E_FAIL;
    *bits = m_format->wBitsPerSample;
    return S_OK;
}

HRESULT CAsfReader::OnPlay(LONG) {
    return S_OK;
}

HRESULT CAsfReader::OnPause() {
    return S_OK;
}

HRESULT CAsfReader::OnStop() {
    return S_OK;
}

HRESULT CAsfReader::Read(IMediaBuffer* buffer) {
    if (!buffer)
        return E_POINTER;
    BYTE* memory = nullptr;
    DWORD room = 0;
    const HRESULT hr = GetBufferRoom(buffer, &memory, &room);
    if (FAILED(hr))
        return hr;
    if (!m_asf || !m_audio) {
        buffer->SetLength(0);
        return E_FAIL;
    }
    const int filled = m_asf->FillQueue(m_audio);
    AsfMediaObject* object = filled < 0 ? nullptr : m_asf->Front(m_audio);
    if (!object || room == 0 || !memory) {
        buffer->SetLength(0);
        if (filled == ASF_E_PENDING)
            return E_PENDING;
        return filled == ASF_E_END || filled >= 0 ? S_FALSE : E_FAIL;
    }
    const DWORD n = std::min(object->length - object->delivered, room);
    std::memcpy(memory, object->data.data() + object->delivered, n);
    object->delivered += n;
    if (object->delivered == object->length)
        m_asf->PopFront(m_audio);
    buffer->SetLength(n);
    return S_OK;
}

HRESULT CAsfReader::Seek(DWORD* ms) {
    if (!ms)
        return E_POINTER;
    if (!m_asf || !m_audio || m_asf->DataSize() == 0)
        return E_FAIL;
    if (m_duration == 0)
        return S_OK;
    if (m_duration < 0 || *ms > m_duration)
        return E_FAIL;
    DWORD reached = 0;
    if (m_asf->Seek(*ms, static_cast<DWORD>(m_duration), &reached) < 0)
        return E_FAIL;
    *ms = reached;
    return S_OK;
}

// ---- ISoundContent ----

HRESULT CAsfReader::GetCount(ULONG* count) {
    return SetOut(count, m_tags.size());
}

HRESULT CAsfReader::GetAt(ULONG index, LPWSTR* name, LPWSTR* value) {
    if (!name || !value)
        return E_POINTER;
    if (index >= m_tags.size())
        return E_INVALIDARG;
    const TagProperty& tag = m_tags[index];
    *name = DupText(vireola::Utf8ToUtf16(tag.name));
    *value = DupText(tag.value);
    if (*name && *value)
        return S_OK;
    CoTaskMemFree(*name);
    CoTaskMemFree(*value);
    *name = *value = nullptr;
    return E_OUTOFMEMORY;
}

HRESULT CAsfReader::Get(LPCSTR name, LPWSTR* value) {
    if (!name || !value)
        return E_POINTER;
    const TagProperty* tag = m_tags.Find(name);
    if (!tag)
        return E_INVALIDARG;
    *value = DupText(tag->value);
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAsfReader::Set(LPCSTR name, LPCWSTR value) {
    if (!name)
        return E_POINTER;
    if (!(m_stream.GetAccessFlags() & SOUND_ACCESS_WRITABLE))
        return E_ACCESSDENIED;
    if (!*name)
        return E_FAIL;
    try {
        m_tags.Set(name, TextOrEmpty(value));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_changed = true;
    return S_OK;
}

// ---- ISoundPictures ----

HRESULT CAsfReader::GetCount(LONG* count) {
    return count ? SetOut(count, m_pictures.size()) : E_FAIL;
}

HRESULT CAsfReader::GetMaxSize(LONG* bytes) {
    return bytes ? SetOut(bytes, kAsfMaxPictureSize) : E_FAIL;
}

HRESULT CAsfReader::GetMaxCount(LONG* count) {
    return count ? SetOut(count, kAsfMaxPictures) : E_FAIL;
}

HRESULT CAsfReader::Get(LONG index, SoundPicture** picture) {
    if (!picture || index < 0 || static_cast<size_t>(index) >= m_pictures.size())
        return E_FAIL;
    *picture = &m_pictures[index]->record;
    return S_OK;
}

HRESULT CAsfReader::Set(LONG index, const SoundPicture* picture, DWORD flags) {
    if (!picture || picture->dataLength > kAsfMaxPictureSize || index < 0 ||
        static_cast<size_t>(index) >= m_pictures.size() || (picture->dataLength && !picture->data))
        return E_FAIL;
    AsfPicture& own = *m_pictures[index];
    try {
        if (flags & SOUND_PICTURE_MIME_TYPE)
            own.mimeType = TextOrEmpty(picture->mimeType);
        if (flags & SOUND_PICTURE_DESCRIPTION)
            own.description = TextOrEmpty(picture->description);
        if (flags & SOUND_PICTURE_DATA)
            own.data.assign(picture->data, picture->data + picture->dataLength);
    } catch (const std::bad_alloc&) {
        own.Refresh();
        return E_OUTOFMEMORY;
    }
    if (flags & SOUND_PICTURE_TYPE)
        own.type = picture->pictureType;
    own.Refresh();
    m_changed = true;
    return S_OK;
}

HRESULT CAsfReader::Add(const SoundPicture* picture) {
    if (!picture || m_pictures.size() >= static_cast<size_t>(kAsfMaxPictures) ||
        picture->dataLength > kAsfMaxPictureSize || (picture->dataLength && !picture->data))
        return E_FAIL;
    try {
        auto own = std::make_unique<AsfPicture>();
        own->mimeType = TextOrEmpty(picture->mimeType);
        own->description = TextOrEmpty(picture->description);
        own->data.assign(picture->data, picture->data + picture->dataLength);
        own->type = picture->pictureType;
        own->Refresh();
        m_pictures.push_back(std::move(own));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_changed = true;
    return S_OK;
}

HRESULT CAsfReader::Remove(LONG index) {
    if (index < 0 || static_cast<size_t>(index) >= m_pictures.size())
        return E_FAIL;
    m_pictures.erase(m_pictures.begin() + index);
    m_changed = true;
    return S_OK;
}
