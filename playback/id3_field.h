// Id3Field: one field of an ID3v2 frame, and the four ID3v2 text encodings.
//
// Text is held as UCS-4 (std::u32string); Latin-1 text as bytes. An absent text reads as empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Id3FieldKind : uint8_t {
    TextEncoding,
    Latin1Text,
    Latin1FullText,
    Latin1TextList,
    EncodedText,
    EncodedFullText,
    EncodedTextList,
    LanguageCode,
    FrameId,
    DateText,
    UInt8,
    UInt16,
    UInt24,
    UInt32,
    CounterData,
    BinaryData,
};

enum Id3TextEncoding : uint8_t {
    ID3_ENCODING_ISO_8859_1 = 0,
    ID3_ENCODING_UTF16 = 1,
    ID3_ENCODING_UTF16BE = 2,
    ID3_ENCODING_UTF8 = 3,
};

class Id3Field {
public:
    explicit Id3Field(Id3FieldKind kind) : m_kind(kind) { Reset(); }

    Id3FieldKind GetKind() const { return m_kind; }

    // Setters return 0, or -1 when the field is of another kind or the value is not accepted.
    int SetNumber(uint32_t value);  // TextEncoding (0..3) and the UInt kinds
    int SetLatin1(std::string_view text);
    int SetString(std::u32string_view text);
    int SetFullString(std::u32string_view text);
    int SetStrings(const std::vector<std::u32string>& texts);
    int AddString(std::u32string_view text);
    int SetLanguage(std::string_view code);  // exactly 3 characters
    int SetFrameId(std::string_view id);     // 4 characters A-Z or 0-9
    int SetBinary(const uint8_t* data, size_t size);

    // Getters give the value, or an empty one for a field of another kind.
    uint32_t GetNumber() const { return m_number; }
    std::string GetLatin1() const;
    std::u32string GetString() const;
    std::u32string GetFullString() const;
    size_t GetStringCount() const;
    // The n-th text of an EncodedTextList; false past the end or for another kind.
    bool GetStringAt(size_t n, std::u32string* text) const;
    const std::vector<std::string>& GetLatin1List() const { return m_latin1List; }
    const std::string& GetLanguage() const { return m_fixed; }  // LanguageCode, FrameId, DateText
    const std::vector<uint8_t>& GetBinary() const { return m_binary; }

    // Reads the field from data and advances it; -1 when the bytes do not hold the field. encoding is
    // the frame's current text encoding, set by a TextEncoding field.
    int Parse(std::string_view& data, uint8_t& encoding);
    // Appends the field to out (or only counts when out is null) and returns its length in bytes.
    size_t Render(std::string* out, uint8_t& encoding, bool terminate) const;

private:
    void Reset();

    Id3FieldKind m_kind;
    uint32_t m_number = 0;
    std::string m_latin1;                   // Latin1Text, Latin1FullText
    std::vector<std::string> m_latin1List;  // Latin1TextList
    std::u32string m_text;                  // EncodedText, EncodedFullText
    std::vector<std::u32string> m_list;     // EncodedTextList
    std::string m_fixed;                    // LanguageCode, FrameId, DateText
    std::vector<uint8_t> m_binary;          // CounterData, BinaryData
};

// Text conversions between the encodings and UCS-4. Code points that cannot be represented become
// U+00B7.
std::u32string Latin1ToUcs4(std::string_view text);
std::string Ucs4ToLatin1(std::u32string_view text);
std::u32string Utf16ToUcs4(std::u16string_view text);
std::u16string Ucs4ToUtf16(std::u32string_view text);
std::u32string Utf8ToUcs4(std::string_view text);
std::string Ucs4ToUtf8(std::u32string_view text);

// Reads one text in the encoding from data (consuming its terminator); false when it fails.
bool Id3ParseText(std::string_view& data, uint8_t encoding, std::u32string* text);
// Appends one text in the encoding (with its terminator when asked); nothing for an unknown encoding.
void Id3RenderText(std::string* out, uint8_t encoding, std::u32string_view text, bool terminate);
