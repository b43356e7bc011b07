#include "bedrock/song_info.h"

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"

namespace {

HRESULT CopyOut(const std::u16string& text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (copy)
        std::char_traits<char16_t>::copy(copy, text.c_str(), text.size() + 1);
    *out = copy;  // null when memory is short; still S_OK, as callers expect
    return S_OK;
}

// A value in one CDATA section; "]]>" in the text starts a new section after its "]]".
void AppendElement(std::u16string& xml, std::u16string_view name, std::u16string_view value) {
    xml += u"<";
    xml += name;
    xml += u"><![CDATA[";
    for (size_t start = 0;;) {
        size_t end = value.find(u"]]>", start);
        if (end == std::u16string_view::npos) {
            xml += value.substr(start);
            break;
        }
        xml += value.substr(start, end + 2 - start);
        xml += u"]]><![CDATA[";
        start = end + 2;
    }
    xml += u"]]></";
    xml += name;
    xml += u">\n";
}

void AppendNumber(std::u16string& xml, std::u16string_view name, uint32_t u) {
    AppendElement(xml, name, vireola::Utf8ToUtf16(std::to_string(u)));
}

void AppendNumber(std::u16string& xml, std::u16string_view name, int32_t i) {
    AppendElement(xml, name, vireola::Utf8ToUtf16(std::to_string(i)));
}

// The text of an element: its first text or CDATA child joined with the ones right after it, so a
// value the writer split into several CDATA sections comes back whole.
std::string ElementText(pugi::xml_node element) {
    auto isText = [](pugi::xml_node n) {
        return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
    };
    pugi::xml_node n = element.first_child();
    while (n && !isText(n))
        n = n.next_sibling();
    std::string text;
    for (; n && isText(n); n = n.next_sibling())
        text += n.value();
    return text;
}

// Reads a decimal number with the classic C rules (leading white space, an optional sign, digits up
// to the first other character). Nothing when there are no digits or the number overflows the range
// [-(limitNeg), limitPos]; a negative value of an unsigned reading wraps modulo 2^32.
std::optional<uint64_t> ReadMagnitude(std::string_view s, bool* negative) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    *negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        *negative = s[i++] == '-';
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
        value = value * 10 + uint64_t(s[i] - '0');
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (!digits)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> ReadUnsigned32(std::string_view s) {
    bool negative;
    auto m = ReadMagnitude(s, &negative);
    if (!m)
        return std::nullopt;
    return negative ? uint32_t(0u - uint32_t(*m)) : uint32_t(*m);
}

std::optional<int32_t> ReadSigned32(std::string_view s) {
    bool negative;
    auto m = ReadMagnitude(s, &negative);
    if (!m || *m > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return std::nullopt;
    return negative ? int32_t(-int64_t(*m)) : int32_t(*m);
}

}  // namespace

HRESULT CSongInfo::GetClone(ISongInfo** another) {
    ObjectLock lock(this);
    CComPtr<ISongInfo> clone;
    HRESULT hr = clone.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
#define SONG_NUMBER(Name, Type) clone->put_##Name(m_##Name);
#define SONG_TEXT(Name) clone->put_##Name(m_##Name.c_str());
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT
    if (!another)
        return E_POINTER;
    *another = clone.Detach();
    return S_OK;
}

#define SONG_NUMBER(Name, Type)                  \
    HRESULT CSongInfo::put_##Name(Type value) {  \
        ObjectLock lock(this);                   \
        m_##Name = value;                        \
        return S_OK;                             \
    }                                            \
    HRESULT CSongInfo::get_##Name(Type* value) { \
        if (!value)                              \
            return E_POINTER;                    \
        ObjectLock lock(this);                   \
        *value = m_##Name;                       \
        return S_OK;                             \
    }
#define SONG_TEXT(Name)                            \
    HRESULT CSongInfo::put_##Name(LPCWSTR value) { \
        if (!value)                                \
            return E_POINTER;                      \
        std::u16string copy(value);                \
        ObjectLock lock(this);                     \
        m_##Name.swap(copy);                       \
        return S_OK;                               \
    }                                              \
    HRESULT CSongInfo::get_##Name(LPWSTR* value) { \
        ObjectLock lock(this);                     \
        return CopyOut(m_##Name, value);           \
    }
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT

HRESULT CSongInfo::SaveToXML(LPWSTR* xml) {
    if (!xml)
        return E_INVALIDARG;
    ObjectLock lock(this);
    std::u16string out = u"<song_info version=\"2.0\">\n";
    AppendNumber(out, u"file_source", uint32_t(m_SongFileSource));
    AppendNumber(out, u"file_status", uint32_t(m_SongFileStatus));
    AppendElement(out, u"file_path", m_LocalFilePath);
    AppendElement(out, u"song_id", m_SongID);
    AppendElement(out, u"song_file_id", m_SongFileID);
    AppendElement(out, u"song_url", m_SongURL);
    AppendElement(out, u"lyric_url", m_LyricURL);
    AppendElement(out, u"album_image_url", m_AlbumImageURL);
    AppendElement(out, u"lyricist", m_Lyricist);
    AppendElement(out, u"composer", m_Composer);
    AppendElement(out, u"file_format", m_FileFormat);
    AppendElement(out, u"song_title", m_SongTitle);
    AppendElement(out, u"song_artist", m_SongArtists);
    AppendElement(out, u"song_album", m_SongAlbum);
    AppendElement(out, u"song_version", m_SongVersion);
    AppendElement(out, u"source_page", m_SourcePage);
    AppendNumber(out, u"file_size", uint32_t(m_FileSize));
    AppendNumber(out, u"duration_msec", uint32_t(m_DurationMsec));
    AppendNumber(out, u"bitrate", uint32_t(m_Bitrate));
    AppendNumber(out, u"is_vbr", int32_t(m_IsVBR));
    AppendElement(out, u"share_url", m_ShareUrl);
    AppendNumber(out, u"enable_download", int32_t(m_EnableDownload));
    out += u"</song_info>\n";
    return CopyOut(out, xml);
}

HRESULT CSongInfo::LoadFromXML(LPCWSTR xml) {
    if (!xml)
        return E_INVALIDARG;
    std::string utf8 = vireola::Utf16ToUtf8(std::u16string_view(xml));
    pugi::xml_document doc;
    if (!doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8))
        return E_FAIL;
    pugi::xml_node song = doc.first_child();
    if (std::string_view(song.name()) != "song_info")
        song = song.child("song_info");
    if (!song)
        return E_INVALIDARG;

    auto text = [&](const char* name) { return vireola::Utf8ToUtf16(ElementText(song.child(name))); };
    auto readUnsigned = [&](const char* name, auto& field) {
        if (auto v = ReadUnsigned32(ElementText(song.child(name))))
            field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
    };
    auto readSigned = [&](const char* name, LONG& field) {
        if (auto v = ReadSigned32(ElementText(song.child(name))))
            field = *v;
    };

    ObjectLock lock(this);
    readUnsigned("file_source", m_SongFileSource);
    readUnsigned("file_status", m_SongFileStatus);
    m_LocalFilePath = text("file_path");
    m_SongID = text("song_id");
    m_SongFileID = text("song_file_id");
    m_SongURL = text("song_url");
    m_LyricURL = text("lyric_url");
    m_AlbumImageURL = text("album_image_url");
    m_Lyricist = text("lyricist");
    m_Composer = text("composer");
    m_FileFormat = text("file_format");
    m_SongTitle = text("song_title");
    m_SongArtists = text("song_artist");
    m_SongAlbum = text("song_album");
    m_SongVersion = text("song_version");
    m_SourcePage = text("source_page");
    readUnsigned("file_size", m_FileSize);
    readUnsigned("duration_msec", m_DurationMsec);
    readUnsigned("bitrate", m_Bitrate);
    readSigned("is_vbr", m_IsVBR);
    m_ShareUrl = text("share_url");
    std::string_view version = song.attribute("version").value();
    if (version == "2" || version == "2.0")
        readSigned("enable_download", m_EnableDownload);
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_SongInfo, CSongInfo)
