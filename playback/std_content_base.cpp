#include "playback/std_content_base.h"

#include <functional>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "playback/file_rewrite.h"
#include "playback/format_helpers.h"
#include "playback/id3v2_file.h"
#include "playback/trailing_tags.h"

namespace {

// Kinds merged from the highest byte down: APEv2, ID3v2; the empty low half becomes ID3v1, Lyrics3.
constexpr DWORD kTagPriority = 0x04080000;

int KindIndex(DWORD kind) {
    switch (kind) {
        case TAG_KIND_ID3V1:
            return 0;
        case TAG_KIND_LYRICS3:
            return 1;
        case TAG_KIND_APE:
            return 2;
        case TAG_KIND_ID3V2:
            return 3;
        default:
            return -1;
    }
}

// Moves audioEnd back over the trailing tags, in rounds until a round finds nothing. With lists, each
// kind's properties go into its list (missing names only: the tag nearest the end wins), and the
// APEv2 items as stored into apeItems.
DWORD FindTrailingTags(IStream* stream, ULONGLONG audioStart, ULONGLONG& audioEnd, CTagProperties* lists,
                       ApeStoredItems* apeItems = nullptr) {
    DWORD found = 0;
    auto readApe = [apeItems](IStream* s, ULONGLONG start, ULONGLONG& end, CTagProperties* props) {
        return ReadApeTag(s, start, end, props, apeItems);
    };
    for (ULONGLONG before = audioEnd + 1; before != audioEnd;) {
        before = audioEnd;
        struct {
            DWORD kind;
            std::function<bool(IStream*, ULONGLONG, ULONGLONG&, CTagProperties*)> read;
        } readers[] = {
            {TAG_KIND_APE, readApe}, {TAG_KIND_LYRICS3, ReadLyrics3Tag}, {TAG_KIND_ID3V1, ReadId3v1Tag}};
        for (const auto& r : readers) {
            CTagProperties props;
            if (!r.read(stream, audioStart, audioEnd, lists ? &props : nullptr))
                continue;
            found |= r.kind;
            if (lists)
                lists[KindIndex(r.kind)].MergeMissing(props);
        }
    }
    return found;
}

// The value of the last property whose name begins with the prefix (exact case).
std::u16string LastWithPrefix(const CTagProperties& props, std::string_view prefix) {
    for (size_t i = props.size(); i-- > 0;)
        if (props[i].name.compare(0, prefix.size(), prefix) == 0)
            return props[i].value;
    return {};
}

}  // namespace

CStdContentBase::CStdContentBase() = default;

CStdContentBase::~CStdContentBase() {
    if (m_changed) {
        try {
            SaveTags();
        } catch (...) {
            // Saving is best effort when the reader goes away.
        }
    }
}

HRESULT CStdContentBase::OpenTags(IStream* stream, DWORD saveKinds, bool extentsOnly) {
    if (!stream)
        return E_POINTER;
    m_extentsOnly = extentsOnly;
    m_stream.Attach(stream);
    m_properties.Clear();
    m_id3Tag.reset();
    m_apeItems.clear();
    m_foundKinds = 0;
    m_audioStart = 0;
    m_audioEnd = GetStreamSize(stream);
    if (!(m_stream.GetFlags() & SOUND_ACCESS_SEEKABLE))
        return S_OK;

    const bool remote = m_stream.GetFlags() & SOUND_ACCESS_REMOTE;
    CTagProperties lists[4];
    if (StreamSeek(stream, 0)) {
        ULONGLONG length = 0;
        CTagProperties& target = remote ? m_properties : lists[KindIndex(TAG_KIND_ID3V2)];
        if (extentsOnly ? ReadId3v2Length(stream, &length)
                        : ReadId3v2Properties(stream, target, &m_id3Tag, &length)) {
            m_audioStart = length;
            m_foundKinds |= TAG_KIND_ID3V2;
        }
    }
    if (m_audioStart > m_audioEnd)
        m_audioStart = m_audioEnd;
    if (!remote && extentsOnly) {
        m_foundKinds |= FindTrailingTags(stream, m_audioStart, m_audioEnd, nullptr);
    } else if (!remote) {
        m_foundKinds |= FindTrailingTags(stream, m_audioStart, m_audioEnd, lists, &m_apeItems);
        DWORD priority = kTagPriority;
        if ((priority & 0xFFFF) == 0)
            priority |= (TAG_KIND_ID3V1 << 8) | TAG_KIND_LYRICS3;
        for (int shift = 24; shift >= 0; shift -= 8) {
            int index = KindIndex((priority >> shift) & 0xFF);
            if (index >= 0)
                m_properties.MergeMissing(lists[index]);
        }
    }
    m_saveKinds = saveKinds;
    StreamSeek(stream, static_cast<LONGLONG>(m_audioStart));
    return S_OK;
}

HRESULT CStdContentBase::SaveTags() {
    IStream* stream = m_stream.GetStream();
    // Without the tags read, saving would put empty ones in their place.
    if (!stream || m_extentsOnly || !(m_stream.GetMode() & (STGM_WRITE | STGM_READWRITE)))
        return E_FAIL;
    DWORD kinds = m_saveKinds ? m_saveKinds : TAG_SAVE_KINDS_DEFAULT;
    // ID3v1 cannot hold volume adjustment values or lyrics.
    std::u16string lyrics = m_properties.Value("lyrics");
    if (lyrics.empty())
        lyrics = m_properties.Value("lyric");
    if ((!LastWithPrefix(m_properties, "replaygain_").empty() || !lyrics.empty()) &&
        !(kinds & TAG_KIND_ID3V2))
        kinds |= TAG_KIND_APE;

    const ULONGLONG audioStart = m_audioStart;
    const DWORD foundKinds = m_foundKinds;
    auto write = [&](IStream* s) -> HRESULT {
        // Strip the trailing tags, never more than was read as tags at opening.
        ULONGLONG end = GetStreamSize(s);
        FindTrailingTags(s, audioStart, end, nullptr);
        if (end < m_audioEnd)
            return E_FAIL;
        if (end != 0) {
            StreamSeek(s, static_cast<LONGLONG>(end));
            StreamTruncateHere(s);
        }
        StreamSeek(s, 0);
        // The leading tag is removed once: a second removal would take whatever the audio starts
        // with (another ID3v2 header) for a tag.
        const bool leadingTag = (foundKinds & TAG_KIND_ID3V2) && audioStart > 0;
        bool removed = false;
        if (!(kinds & TAG_KIND_ID3V2) && audioStart > 0) {
            RemoveLeadingId3v2(s);
            removed = true;
        }
        if (!m_properties.empty())
            WriteFileTags(s, kinds);
        else if (leadingTag && !removed)
            RemoveLeadingId3v2(s);
        return S_OK;
    };
    LPCWSTR name = m_stream.GetName();
    if (IsLocalStreamName(name))
        return RewriteThroughTempFile(stream, name, write);
    return write(stream);
}

void CStdContentBase::WriteFileTags(IStream* stream, DWORD kinds) {
    CTagProperties props = m_properties;
    const std::u16string lyrics = props.Value("Lyrics");
    // With ID3v1 the lyrics go only into the Lyrics3 block.
    if (!lyrics.empty() && (kinds & TAG_KIND_ID3V1))
        props.Remove("Lyrics");
    if (kinds & TAG_KIND_ID3V2)
        WriteId3v2Tag(stream, props, m_id3Tag.get(), 0, true);
    if (kinds & TAG_KIND_APE) {
        StreamSeek(stream, 0, STREAM_SEEK_END);
        WriteApeTag(stream, props, &m_apeItems);
    }
    if (kinds & TAG_KIND_ID3V1) {
        if (!lyrics.empty()) {
            StreamSeek(stream, 0, STREAM_SEEK_END);
            WriteLyrics3Tag(stream, lyrics);
        }
        StreamSeek(stream, 0, STREAM_SEEK_END);
        WriteId3v1Tag(stream, props);
    }
}

HRESULT CStdContentBase::GetCount(ULONG* count) {
    if (!count)
        return E_POINTER;
    *count = static_cast<ULONG>(m_properties.size());
    return S_OK;
}

HRESULT CStdContentBase::GetAt(ULONG index, LPWSTR* name, LPWSTR* value) {
    if (!name || !value)
        return E_POINTER;
    if (index >= m_properties.size())
        return E_INVALIDARG;
    const TagProperty& p = m_properties[index];
    LPWSTR n = DupCoTaskMemString(vireola::Utf8ToUtf16(p.name).c_str());
    LPWSTR v = DupCoTaskMemString(p.value.c_str());
    if (!n || !v) {
        CoTaskMemFree(n);
        CoTaskMemFree(v);
        return E_OUTOFMEMORY;
    }
    *name = n;
    *value = v;
    return S_OK;
}

HRESULT CStdContentBase::Get(LPCSTR name, LPWSTR* value) {
    if (!name || !value)
        return E_POINTER;
    const TagProperty* p = *name ? m_properties.Find(name) : nullptr;
    if (!p)
        return E_INVALIDARG;
    *value = DupCoTaskMemString(p->value.c_str());
    return *value ? S_OK : E_OUTOFMEMORY;
}

HRESULT CStdContentBase::Set(LPCSTR name, LPCWSTR value) {
    if (!(m_stream.GetAccessFlags() & SOUND_ACCESS_WRITABLE))
        return E_ACCESSDENIED;
    if (value && *value && (!name || !*name))
        return E_FAIL;
    m_changed = true;
    if (!value || !*value) {
        if (name)
            m_properties.Remove(name);
        else if (!value)
            m_properties.Clear();
        return S_OK;
    }
    m_properties.Set(name, value);
    return S_OK;
}
