#include "bedrock/song_info.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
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

// A UTF-8 field widened for the caller; ASCII, the common case, without a converter. A path's bytes
// that are not UTF-8 come back as the escapes they were given as (PathFromBytes).
HRESULT CopyOut(std::string_view utf8, LPWSTR* out, bool path) {
    if (!out)
        return E_POINTER;
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((utf8.size() + 1) * sizeof(char16_t)));
        if (copy) {
            std::copy(utf8.begin(), utf8.end(), copy);
            copy[utf8.size()] = 0;
        }
        *out = copy;
        return S_OK;
    }
    return CopyOut(path ? vireola::PathFromBytes(utf8) : vireola::Utf8ToUtf16(utf8), out);
}

// A field's UTF-8 form; a path keeps the bytes of its file name, which need not be UTF-8.
std::string FieldBytes(LPCWSTR value, bool path) {
    return path ? vireola::PathToBytes(std::u16string_view(value)) : vireola::Utf16ToUtf8(value);
}

// Whether a text is well-formed UTF-8 (no stray, cut or overlong sequence, no surrogate).
bool WellFormedUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
        if (n == 0 || c > 0xF4 || i + n >= s.size())
            return false;
        uint32_t code = c & (0x3F >> n);
        for (size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (t & 0x3F);
        }
        if ((n == 2 && code < 0x800) || (n == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Text appended to a wide or a narrow (UTF-8) XML text.
void AppendAscii(std::u16string& xml, std::string_view ascii) {
    xml.append(ascii.begin(), ascii.end());
}
void AppendAscii(std::string& xml, std::string_view ascii) {
    xml += ascii;
}
void AppendValue(std::u16string& xml, std::string_view value, bool path) {
    if (path)
        xml += vireola::PathFromBytes(value);
    else
        vireola::AppendUtf8AsUtf16(xml, value);
}
// A path's field holds the bytes of its file name, valid UTF-8 or not (PathToBytes); the reader takes
// them back as they are.
void AppendValue(std::string& xml, std::string_view value, bool) {
    xml += value;
}

// A value in one CDATA section; "]]>" in the text starts a new section after its "]]".
template <class Xml>
void AppendElement(Xml& xml, std::string_view name, std::string_view value, bool path = false) {
    AppendAscii(xml, "<");
    AppendAscii(xml, name);
    AppendAscii(xml, "><![CDATA[");
    for (size_t start = 0;;) {
        size_t end = value.find("]]>", start);
        if (end == std::string_view::npos) {
            AppendValue(xml, value.substr(start), path);
            break;
        }
        AppendValue(xml, value.substr(start, end + 2 - start), path);
        AppendAscii(xml, "]]><![CDATA[");
        start = end + 2;
    }
    AppendAscii(xml, "]]></");
    AppendAscii(xml, name);
    AppendAscii(xml, ">\n");
}

// Decimal digits written straight in the text.
template <class Xml>
void AppendNumber(Xml& xml, std::string_view name, int64_t value) {
    char digits[24];
    char* end = digits + std::size(digits);
    char* p = end;
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    AppendElement(xml, name, std::string_view(p, size_t(end - p)));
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
template <class Text>
std::optional<uint64_t> ReadMagnitude(const Text& s, bool* negative) {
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

template <class Text>
std::optional<uint32_t> ReadUnsigned32(const Text& s) {
    bool negative;
    auto m = ReadMagnitude(s, &negative);
    if (!m)
        return std::nullopt;
    return negative ? uint32_t(0u - uint32_t(*m)) : uint32_t(*m);
}

template <class Text>
std::optional<int32_t> ReadSigned32(const Text& s) {
    bool negative;
    auto m = ReadMagnitude(s, &negative);
    if (!m || *m > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return std::nullopt;
    return negative ? int32_t(-int64_t(*m)) : int32_t(*m);
}

// The elements of a song text, in the order SaveToXML writes them.
enum class Field {
    FileSource,
    FileStatus,
    FilePath,
    SongId,
    SongFileId,
    SongUrl,
    LyricUrl,
    AlbumImageUrl,
    Lyricist,
    Composer,
    FileFormat,
    SongTitle,
    SongArtist,
    SongAlbum,
    SongVersion,
    SourcePage,
    FileSize,
    DurationMsec,
    Bitrate,
    IsVbr,
    ShareUrl,
    EnableDownload,
    Count
};
// Views of literals: compared without measuring, and still terminated for the parser.
constexpr std::string_view kFieldNames[] = {
    "file_source", "file_status",     "file_path",    "song_id",         "song_file_id", "song_url",
    "lyric_url",   "album_image_url", "lyricist",     "composer",        "file_format",  "song_title",
    "song_artist", "song_album",      "song_version", "source_page",     "file_size",    "duration_msec",
    "bitrate",     "is_vbr",          "share_url",    "enable_download",
};
static_assert(std::size(kFieldNames) == size_t(Field::Count));

struct FlatSong {
    std::string_view values[size_t(Field::Count)];  // empty for a missing element
};

constexpr std::string_view kRecordOpen = "<song_info version=\"2.0\">\n", kRecordClose = "</song_info>";

// The field lines of a record in the form SaveToXML writes (each element on a line of its own holding
// one CDATA section, maybe indented by a tab, as a list prints it; `tabbed`: always so indented), read
// where they stand from the start of `rest` up to the line that starts with the record's end tag:
// the values in `song`, and where that line starts. Nothing for any other text, and for a value the
// parser would change (a carriage return) or that spans sections: the parser reads those. A null
// character is left to the parser too.
std::optional<size_t> ReadFlatLines(std::string_view rest, bool tabbed, FlatSong& song) {
    constexpr std::string_view kCdata = "<![CDATA[";
    bool seen[size_t(Field::Count)] = {};
    size_t next = 0;
    auto has = [&rest](size_t at, std::string_view part) {
        return at <= rest.size() && rest.substr(at, part.size()) == part;
    };
    size_t at = 0;
    while (!has(at, kRecordClose)) {
        if (at < rest.size() && rest[at] == '\t')
            ++at;
        else if (tabbed)
            return std::nullopt;
        // Values are short, a few bytes: scanned here rather than by three library searches each.
        size_t nameEnd = at + 1;
        while (nameEnd < rest.size() && ((rest[nameEnd] >= 'a' && rest[nameEnd] <= 'z') || rest[nameEnd] == '_'))
            ++nameEnd;
        if (at >= rest.size() || rest[at] != '<' || nameEnd == at + 1 || nameEnd >= rest.size() ||
            rest[nameEnd] != '>' || !has(nameEnd + 1, kCdata))
            return std::nullopt;
        const std::string_view name = rest.substr(at + 1, nameEnd - at - 1);
        const size_t valueStart = nameEnd + 1 + kCdata.size();
        size_t valueEnd = valueStart;
        for (;; ++valueEnd) {
            if (valueEnd + 2 >= rest.size())
                return std::nullopt;
            const char c = rest[valueEnd];
            if (c == ']' && rest[valueEnd + 1] == ']' && rest[valueEnd + 2] == '>')
                break;
            if (c == '\r' || c == 0)
                return std::nullopt;
        }
        if (!has(valueEnd + 3, "</") || !has(valueEnd + 5, name) || !has(valueEnd + 5 + name.size(), ">\n"))
            return std::nullopt;
        const std::string_view value = rest.substr(valueStart, valueEnd - valueStart);
        // Fields mostly come in the written order: the search starts after the last one found.
        for (size_t n = 0; n < size_t(Field::Count); ++n) {
            const size_t f = (next + n) % size_t(Field::Count);
            if (name == kFieldNames[f]) {
                if (!seen[f])
                    song.values[f] = value;  // the first of a name counts, as with the parser
                seen[f] = true;
                next = f + 1;
                break;
            }
        }
        at = valueEnd + 5 + name.size() + 2;
    }
    return at;
}

// A whole text that is one record in the form SaveToXML writes, maybe followed by a line feed.
std::optional<FlatSong> ReadFlatSong(std::string_view xml) {
    if (!xml.starts_with(kRecordOpen))
        return std::nullopt;
    xml.remove_prefix(kRecordOpen.size());
    FlatSong song;
    const std::optional<size_t> close = ReadFlatLines(xml, false, song);
    if (!close)
        return std::nullopt;
    const std::string_view after = xml.substr(*close + kRecordClose.size());
    if (!after.empty() && after != "\n")
        return std::nullopt;
    return song;
}

}  // namespace

HRESULT CSongInfo::GetClone(ISongInfo** another) {
    if (!another)
        return E_POINTER;
    *another = nullptr;
    // Same class, same module: the fields are copied as they are kept.
    CComObject<CSongInfo>* clone = nullptr;
    HRESULT hr = CComObject<CSongInfo>::CreateInstance(&clone);
    if (FAILED(hr))
        return hr;
    CComPtr<ISongInfo> held(clone);
    {
        ObjectLock lock(this);
#define SONG_NUMBER(Name, Type) clone->m_##Name = m_##Name;
#define SONG_TEXT(Name)
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT
        clone->m_text = m_text;
        std::copy(std::begin(m_ends), std::end(m_ends), clone->m_ends);
    }
    *another = held.Detach();
    return S_OK;
}

void CSongInfo::SetText(TextField field, std::string_view utf8) {
    const uint32_t begin = field ? m_ends[field - 1] : 0;
    const uint32_t length = m_ends[field] - begin;
    m_text.replace(begin, length, utf8);
    const int64_t grown = int64_t(utf8.size()) - int64_t(length);
    for (unsigned f = field; f < kTextFields; ++f)
        m_ends[f] = uint32_t(int64_t(m_ends[f]) + grown);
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
#define SONG_TEXT(Name)                                                                \
    HRESULT CSongInfo::put_##Name(LPCWSTR value) {                                     \
        if (!value)                                                                    \
            return E_POINTER;                                                          \
        const std::string utf8 = FieldBytes(value, kText##Name == kTextLocalFilePath); \
        ObjectLock lock(this);                                                         \
        SetText(kText##Name, utf8);                                                    \
        return S_OK;                                                                   \
    }                                                                                  \
    HRESULT CSongInfo::get_##Name(LPWSTR* value) {                                     \
        ObjectLock lock(this);                                                         \
        return CopyOut(Text(kText##Name), value, kText##Name == kTextLocalFilePath);   \
    }
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT

template <class Xml>
void CSongInfo::WriteXml(Xml& out) const {
    // The fixed part of the text, numbers included, is under 960 characters.
    out.reserve(960 + m_text.size());
    AppendAscii(out, "<song_info version=\"2.0\">\n");
    AppendNumber(out, "file_source", uint32_t(m_SongFileSource));
    AppendNumber(out, "file_status", uint32_t(m_SongFileStatus));
    AppendElement(out, "file_path", Text(kTextLocalFilePath), true);
    AppendElement(out, "song_id", Text(kTextSongID));
    AppendElement(out, "song_file_id", Text(kTextSongFileID));
    AppendElement(out, "song_url", Text(kTextSongURL));
    AppendElement(out, "lyric_url", Text(kTextLyricURL));
    AppendElement(out, "album_image_url", Text(kTextAlbumImageURL));
    AppendElement(out, "lyricist", Text(kTextLyricist));
    AppendElement(out, "composer", Text(kTextComposer));
    AppendElement(out, "file_format", Text(kTextFileFormat));
    AppendElement(out, "song_title", Text(kTextSongTitle));
    AppendElement(out, "song_artist", Text(kTextSongArtists));
    AppendElement(out, "song_album", Text(kTextSongAlbum));
    AppendElement(out, "song_version", Text(kTextSongVersion));
    AppendElement(out, "source_page", Text(kTextSourcePage));
    AppendNumber(out, "file_size", uint32_t(m_FileSize));
    AppendNumber(out, "duration_msec", uint32_t(m_DurationMsec));
    AppendNumber(out, "bitrate", uint32_t(m_Bitrate));
    AppendNumber(out, "is_vbr", int32_t(m_IsVBR));
    AppendElement(out, "share_url", Text(kTextShareUrl));
    AppendNumber(out, "enable_download", int32_t(m_EnableDownload));
    AppendAscii(out, "</song_info>\n");
}

HRESULT CSongInfo::SaveToXML(LPWSTR* xml) {
    if (!xml)
        return E_INVALIDARG;
    std::u16string out;
    {
        ObjectLock lock(this);
        WriteXml(out);
    }
    return CopyOut(out, xml);
}

HRESULT CSongInfo::SaveToXMLUtf8(char** xml, ULONG* length) {
    if (!xml || !length)
        return E_INVALIDARG;
    std::string out;
    {
        ObjectLock lock(this);
        WriteXml(out);
    }
    *xml = static_cast<char*>(CoTaskMemAlloc(out.size() + 1));
    if (!*xml)
        return E_OUTOFMEMORY;
    std::memcpy(*xml, out.c_str(), out.size() + 1);
    *length = static_cast<ULONG>(out.size());
    return S_OK;
}

HRESULT CSongInfo::LoadFromXML(LPCWSTR xml) {
    if (!xml)
        return E_INVALIDARG;
    // PathToBytes: the escaped bytes of a path come back as the bytes the path element is read from.
    const std::string utf8 = vireola::PathToBytes(std::u16string_view(xml));
    return LoadFromXMLUtf8(utf8.data(), static_cast<ULONG>(utf8.size()));
}

template <class TextOf, class NumberOf>
void CSongInfo::Apply(TextOf text, NumberOf number, bool version2) {
    auto readUnsigned = [&](Field f, auto& field) {
        if (auto v = ReadUnsigned32(number(f)))
            field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
    };
    auto readSigned = [&](Field f, LONG& field) {
        if (auto v = ReadSigned32(number(f)))
            field = *v;
    };
    // The text fields in accessor order, which is also their order among the elements.
    static constexpr Field kTexts[kTextFields] = {
        Field::FilePath,      Field::SongId,    Field::SongFileId,  Field::SongUrl,    Field::LyricUrl,
        Field::AlbumImageUrl, Field::Lyricist,  Field::Composer,    Field::FileFormat, Field::SongTitle,
        Field::SongArtist,    Field::SongAlbum, Field::SongVersion, Field::SourcePage, Field::ShareUrl};
    // The block is made at its size at once: growing it field by field costs more than the reading.
    decltype(text(Field::FilePath)) values[kTextFields];
    size_t size = 0;
    for (unsigned f = 0; f < kTextFields; ++f)
        size += (values[f] = text(kTexts[f])).size();
    TextBlock block;
    block.reserve(size);
    uint32_t ends[kTextFields];
    for (unsigned f = 0; f < kTextFields; ++f) {
        const std::string_view utf8(values[f]);
        // Kept as given when well-formed (nearly always) or a path's bytes; else as the converter
        // mends it.
        if (kTexts[f] == Field::FilePath || WellFormedUtf8(utf8))
            block += utf8;
        else
            block += vireola::Utf16ToUtf8(vireola::Utf8ToUtf16(utf8));
        ends[f] = uint32_t(block.size());
    }
    ObjectLock lock(this);
    readUnsigned(Field::FileSource, m_SongFileSource);
    readUnsigned(Field::FileStatus, m_SongFileStatus);
    m_text.swap(block);
    std::copy(std::begin(ends), std::end(ends), m_ends);
    readUnsigned(Field::FileSize, m_FileSize);
    readUnsigned(Field::DurationMsec, m_DurationMsec);
    readUnsigned(Field::Bitrate, m_Bitrate);
    readSigned(Field::IsVbr, m_IsVBR);
    if (version2)
        readSigned(Field::EnableDownload, m_EnableDownload);
}

HRESULT CSongInfo::LoadFromXMLUtf8(const char* xml, ULONG length) {
    if (!xml)
        return E_INVALIDARG;
    // A list holds thousands of texts in the form SaveToXML writes: those are read without a parser.
    const std::string_view text(xml, length);
    if (std::optional<FlatSong> flat = ReadFlatSong(text)) {
        Apply([&](Field f) { return flat->values[int(f)]; }, [&](Field f) { return flat->values[int(f)]; },
              true);
        return S_OK;
    }

    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
        return E_FAIL;
    pugi::xml_node song = doc.first_child();
    if (std::string_view(song.name()) != "song_info")
        song = song.child("song_info");
    if (!song)
        return E_INVALIDARG;
    std::string_view version = song.attribute("version").value();
    Apply([&](Field f) { return ElementText(song.child(kFieldNames[int(f)].data())); },
          [&](Field f) { return ElementText(song.child(kFieldNames[int(f)].data())); },
          version == "2" || version == "2.0");
    return S_OK;
}

HRESULT CSongInfo::LoadRecordFromXMLUtf8(const char* xml, ULONG length, ULONG* used) {
    if (!xml || !used)
        return E_INVALIDARG;
    std::string_view text(xml, length);
    FlatSong flat;
    if (!text.starts_with(kRecordOpen))
        return S_FALSE;
    text.remove_prefix(kRecordOpen.size());
    const std::optional<size_t> close = ReadFlatLines(text, true, flat);
    if (!close || text.substr(*close + kRecordClose.size(), 1) != "\n")
        return S_FALSE;
    Apply([&](Field f) { return flat.values[int(f)]; }, [&](Field f) { return flat.values[int(f)]; }, true);
    *used = ULONG(kRecordOpen.size() + *close + kRecordClose.size() + 1);
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_SongInfo, CSongInfo)
