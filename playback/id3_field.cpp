#include "playback/id3_field.h"

namespace {

constexpr char32_t kReplacement = 0xB7;

size_t FixedSize(Id3FieldKind k) {
    switch (k) {
        case Id3FieldKind::TextEncoding:
        case Id3FieldKind::UInt8:
            return 1;
        case Id3FieldKind::UInt16:
            return 2;
        case Id3FieldKind::UInt24:
        case Id3FieldKind::LanguageCode:
            return 3;
        case Id3FieldKind::UInt32:
        case Id3FieldKind::FrameId:
            return 4;
        case Id3FieldKind::DateText:
            return 8;
        default:
            return 0;
    }
}

// Latin-1 text up to a 0 byte (consumed) or the end.
std::string ParseLatin1(std::string_view& data) {
    size_t end = data.find('\0');
    std::string text(data.substr(0, end));
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    return text;
}

bool ParseUtf16(std::string_view& data, bool bigEndian, bool lookForMark, std::u32string* text) {
    if (data.size() < 2)
        return false;
    auto b = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
    if (lookForMark) {
        if (b(0) == 0xFE && b(1) == 0xFF) {
            bigEndian = true;
            data.remove_prefix(2);
        } else if (b(0) == 0xFF && b(1) == 0xFE) {
            bigEndian = false;
            data.remove_prefix(2);
        }
    }
    std::u16string units;
    size_t i = 0;
    bool terminated = false;
    for (; i + 1 < data.size(); i += 2) {
        char16_t u = bigEndian ? static_cast<char16_t>(b(i) << 8 | b(i + 1))
                               : static_cast<char16_t>(b(i + 1) << 8 | b(i));
        if (u == 0) {
            i += 2;
            terminated = true;
            break;
        }
        units.push_back(u);
    }
    // An odd last byte is dropped with the text.
    data.remove_prefix(terminated ? i : data.size());
    *text = Utf16ToUcs4(units);
    return true;
}

void PutBigEndian(std::string* out, uint32_t v, size_t bytes) {
    for (size_t i = bytes; i-- > 0;)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutUtf16Unit(std::string* out, char16_t u, bool bigEndian) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (bigEndian) {
        out->push_back(hi);
        out->push_back(lo);
    } else {
        out->push_back(lo);
        out->push_back(hi);
    }
}

}  // namespace

std::u32string Latin1ToUcs4(std::string_view text) {
    std::u32string r;
    r.reserve(text.size());
    for (char c : text)
        r.push_back(static_cast<uint8_t>(c));
    return r;
}

std::string Ucs4ToLatin1(std::u32string_view text) {
    std::string r;
    r.reserve(text.size());
    for (char32_t c : text)
        r.push_back(static_cast<char>(c > 0xFF ? kReplacement : c));
    return r;
}

std::u32string Utf16ToUcs4(std::u16string_view text) {
    std::u32string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            r.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u < 0xD800 || u > 0xDFFF) {
            r.push_back(u);
        }  // an unpaired surrogate is skipped
    }
    return r;
}

std::u16string Ucs4ToUtf16(std::u32string_view text) {
    std::u16string r;
    r.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x10000) {
            r.push_back(static_cast<char16_t>(c));
        } else if (c < 0x110000) {
            c -= 0x10000;
            r.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            r.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            r.push_back(static_cast<char16_t>(kReplacement));
        }
    }
    return r;
}

std::u32string Utf8ToUcs4(std::string_view text) {
    std::u32string r;
    r.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            r.push_back(c);
            ++i;
            continue;
        }
        int extra = c >= 0xFC   ? (c >= 0xFE ? -1 : 5)
                    : c >= 0xF8 ? 4
                    : c >= 0xF0 ? 3
                    : c >= 0xE0 ? 2
                    : c >= 0xC0 ? 1
                                : -1;
        bool ok = extra > 0 && static_cast<size_t>(extra) < text.size() - i;
        char32_t v = 0;
        if (ok) {
            v = c & (0x3F >> extra);
            for (int k = 1; k <= extra && ok; ++k) {
                uint8_t t = static_cast<uint8_t>(text[i + k]);
                if ((t & 0xC0) != 0x80)
                    ok = false;
                v = (v << 6) | (t & 0x3F);
            }
            // Overlong forms are refused: each length has a smallest value.
            static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
            if (ok && v < kMin[extra])
                ok = false;
        }
        if (ok) {
            r.push_back(v);
            i += static_cast<size_t>(extra) + 1;
        } else {
            ++i;  // a byte that starts no valid sequence is skipped
        }
    }
    return r;
}

std::string Ucs4ToUtf8(std::u32string_view text) {
    std::string r;
    r.reserve(text.size());
    for (char32_t c : text) {
        if (c >= 0x80000000u)
            c = kReplacement;
        if (c < 0x80) {
            r.push_back(static_cast<char>(c));
            continue;
        }
        int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : c < 0x200000 ? 3 : c < 0x4000000 ? 4 : 5;
        static const uint8_t kLead[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        r.push_back(static_cast<char>(kLead[extra] | (c >> (6 * extra))));
        for (int k = extra - 1; k >= 0; --k)
            r.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
    }
    return r;
}

bool Id3ParseText(std::string_view& data, uint8_t encoding, std::u32string* text) {
    switch (encoding) {
        case ID3_ENCODING_ISO_8859_1:
            *text = Latin1ToUcs4(ParseLatin1(data));
            return true;
        case ID3_ENCODING_UTF16:
            return ParseUtf16(data, false, true, text);
        case ID3_ENCODING_UTF16BE:
            return ParseUtf16(data, true, false, text);
        case ID3_ENCODING_UTF8:
            *text = Utf8ToUcs4(ParseLatin1(data));
            return true;
        default:
            return false;
    }
}

void Id3RenderText(std::string* out, uint8_t encoding, std::u32string_view text, bool terminate) {
    switch (encoding) {
        case ID3_ENCODING_ISO_8859_1:
            out->append(Ucs4ToLatin1(text));
            if (terminate)
                out->push_back('\0');
            break;
        case ID3_ENCODING_UTF16:
        case ID3_ENCODING_UTF16BE: {
            bool be = encoding == ID3_ENCODING_UTF16BE;
            if (!be)
                out->append("\xFF\xFE", 2);
            for (char16_t u : Ucs4ToUtf16(text))
                PutUtf16Unit(out, u, be);
            // A UTF-16 text needs at least two bytes to be read back: an empty big-endian one gets
            // its terminator even at the end of a frame.
            if (terminate || (be && text.empty()))
                out->append(2, '\0');
            break;
        }
        case ID3_ENCODING_UTF8:
            out->append(Ucs4ToUtf8(text));
            if (terminate)
                out->push_back('\0');
            break;
        default:
            break;
    }
}

void Id3Field::Reset() {
    m_number = 0;
    m_latin1.clear();
    m_latin1List.clear();
    m_text.clear();
    m_list.clear();
    m_binary.clear();
    switch (m_kind) {
        case Id3FieldKind::LanguageCode:
            m_fixed = "XXX";
            break;
        case Id3FieldKind::FrameId:
            m_fixed = "XXXX";
            break;
        case Id3FieldKind::DateText:
            m_fixed = "00000000";
            break;
        default:
            m_fixed.clear();
    }
}

int Id3Field::SetNumber(uint32_t value) {
    if (m_kind == Id3FieldKind::TextEncoding) {
        if (value > ID3_ENCODING_UTF8)
            return -1;
    } else if (FixedSize(m_kind) == 0 || m_kind == Id3FieldKind::LanguageCode ||
               m_kind == Id3FieldKind::FrameId || m_kind == Id3FieldKind::DateText) {
        return -1;
    }
    Reset();
    m_number = value;
    return 0;
}

int Id3Field::SetLatin1(std::string_view text) {
    if (m_kind != Id3FieldKind::Latin1Text)
        return -1;
    Reset();
    m_latin1.assign(text.substr(0, text.find('\0')));
    return 0;
}

int Id3Field::SetString(std::u32string_view text) {
    if (m_kind != Id3FieldKind::EncodedText)
        return -1;
    Reset();
    m_text.assign(text);
    return 0;
}

int Id3Field::SetFullString(std::u32string_view text) {
    if (m_kind != Id3FieldKind::EncodedFullText)
        return -1;
    Reset();
    m_text.assign(text);
    return 0;
}

int Id3Field::SetStrings(const std::vector<std::u32string>& texts) {
    if (m_kind != Id3FieldKind::EncodedTextList)
        return -1;
    Reset();
    m_list = texts;
    return 0;
}

int Id3Field::AddString(std::u32string_view text) {
    if (m_kind != Id3FieldKind::EncodedTextList)
        return -1;
    m_list.emplace_back(text);
    return 0;
}

int Id3Field::SetLanguage(std::string_view code) {
    if (m_kind != Id3FieldKind::LanguageCode || code.size() != 3)
        return -1;
    Reset();
    m_fixed.assign(code);
    return 0;
}

int Id3Field::SetFrameId(std::string_view id) {
    if (m_kind != Id3FieldKind::FrameId || id.size() != 4)
        return -1;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return -1;
    Reset();
    m_fixed.assign(id);
    return 0;
}

int Id3Field::SetBinary(const uint8_t* data, size_t size) {
    if (m_kind != Id3FieldKind::BinaryData)
        return -1;
    Reset();
    if (size)
        m_binary.assign(data, data + size);
    return 0;
}

std::string Id3Field::GetLatin1() const {
    return m_kind == Id3FieldKind::Latin1Text ? m_latin1 : std::string();
}

std::u32string Id3Field::GetString() const {
    return m_kind == Id3FieldKind::EncodedText ? m_text : std::u32string();
}

std::u32string Id3Field::GetFullString() const {
    return m_kind == Id3FieldKind::EncodedFullText ? m_text : std::u32string();
}

size_t Id3Field::GetStringCount() const {
    return m_kind == Id3FieldKind::EncodedTextList ? m_list.size() : 0;
}

bool Id3Field::GetStringAt(size_t n, std::u32string* text) const {
    if (m_kind != Id3FieldKind::EncodedTextList || n >= m_list.size())
        return false;
    *text = m_list[n];
    return true;
}

int Id3Field::Parse(std::string_view& data, uint8_t& encoding) {
    Reset();
    size_t fixed = FixedSize(m_kind);
    if (fixed) {
        if (data.size() < fixed)
            return -1;
        if (m_kind == Id3FieldKind::LanguageCode || m_kind == Id3FieldKind::FrameId ||
            m_kind == Id3FieldKind::DateText) {
            m_fixed.assign(data.substr(0, fixed));
        } else {
            for (size_t i = 0; i < fixed; ++i)
                m_number = (m_number << 8) | static_cast<uint8_t>(data[i]);
            if (m_kind == Id3FieldKind::TextEncoding)
                encoding = static_cast<uint8_t>(m_number);
        }
        data.remove_prefix(fixed);
        return 0;
    }
    switch (m_kind) {
        case Id3FieldKind::Latin1Text:
        case Id3FieldKind::Latin1FullText:
            m_latin1 = ParseLatin1(data);
            return 0;
        case Id3FieldKind::Latin1TextList:
            while (!data.empty())
                m_latin1List.push_back(ParseLatin1(data));
            return 0;
        case Id3FieldKind::EncodedText:
        case Id3FieldKind::EncodedFullText:
            return Id3ParseText(data, encoding, &m_text) ? 0 : -1;
        case Id3FieldKind::EncodedTextList:
            while (!data.empty()) {
                std::u32string text;
                if (!Id3ParseText(data, encoding, &text))
                    return -1;
                m_list.push_back(std::move(text));
            }
            return 0;
        case Id3FieldKind::CounterData:
        case Id3FieldKind::BinaryData:
            m_binary.assign(data.begin(), data.end());
            data.remove_prefix(data.size());
            return 0;
        default:
            return -1;
    }
}

size_t Id3Field::Render(std::string* out, uint8_t& encoding, bool terminate) const {
    std::string scratch;
    std::string* o = out ? out : &scratch;
    size_t before = o->size();
    switch (m_kind) {
        case Id3FieldKind::TextEncoding:
            encoding = static_cast<uint8_t>(m_number);
            PutBigEndian(o, m_number, 1);
            break;
        case Id3FieldKind::UInt8:
        case Id3FieldKind::UInt16:
        case Id3FieldKind::UInt24:
        case Id3FieldKind::UInt32:
            PutBigEndian(o, m_number, FixedSize(m_kind));
            break;
        case Id3FieldKind::LanguageCode:
        case Id3FieldKind::FrameId:
        case Id3FieldKind::DateText:
            o->append(m_fixed);
            o->resize(before + FixedSize(m_kind), '\0');
            break;
        case Id3FieldKind::Latin1Text:
        case Id3FieldKind::Latin1FullText:
            o->append(m_latin1);
            if (terminate)
                o->push_back('\0');
            break;
        case Id3FieldKind::Latin1TextList:
            for (size_t i = 0; i < m_latin1List.size(); ++i) {
                o->append(m_latin1List[i]);
                if (terminate || i + 1 < m_latin1List.size())
                    o->push_back('\0');
            }
            break;
        case Id3FieldKind::EncodedText:
        case Id3FieldKind::EncodedFullText:
            Id3RenderText(o, encoding, m_text, terminate);
            break;
        case Id3FieldKind::EncodedTextList:
            // An empty list in UTF-16 is written as one empty text, which reads back where nothing
            // would not (a UTF-16 text needs two bytes).
            if (m_list.empty() && (encoding == ID3_ENCODING_UTF16 || encoding == ID3_ENCODING_UTF16BE))
                Id3RenderText(o, encoding, U"", terminate);
            for (size_t i = 0; i < m_list.size(); ++i)
                Id3RenderText(o, encoding, m_list[i], terminate || i + 1 < m_list.size());
            break;
        case Id3FieldKind::CounterData:
        case Id3FieldKind::BinaryData:
            o->append(reinterpret_cast<const char*>(m_binary.data()), m_binary.size());
            break;
    }
    return o->size() - before;
}
