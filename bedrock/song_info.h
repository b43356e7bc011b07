// CSongInfo: the song record (class SongInfo), one description of a song shared by every
// deliverable, with its XML form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interfaces/bedrock.h"
#include "platform/atl/atlcom.h"
#include "platform/base/slot_heap.h"

class CSongInfo : public CComObjectRootEx<CComMultiThreadModel>,
                  public CComCoClass<CSongInfo, &CLSID_SongInfo>,
                  public ISongInfo,
                  public IPersistXML,
                  public IPersistXMLUtf8,
                  public ISongRecordUtf8 {
public:
    BEGIN_COM_MAP(CSongInfo)
    COM_INTERFACE_ENTRY(ISongInfo)
    COM_INTERFACE_ENTRY(IPersistXML)
    COM_INTERFACE_ENTRY(IPersistXMLUtf8)
    COM_INTERFACE_ENTRY(ISongRecordUtf8)
    END_COM_MAP()

    CSongInfo() { m_EnableDownload = 1; }

    // Records and their texts come from the record heap (a list holds a hundred thousand).
    static void* operator new(size_t size) { return vireola::TakeRecordMemory(size); }
    static void operator delete(void* memory, size_t size) noexcept {
        vireola::GiveRecordMemory(memory, size);
    }

    HRESULT GetClone(ISongInfo** another) override;

#define SONG_NUMBER(Name, Type)              \
    HRESULT put_##Name(Type value) override; \
    HRESULT get_##Name(Type* value) override;
#define SONG_TEXT(Name)                         \
    HRESULT put_##Name(LPCWSTR value) override; \
    HRESULT get_##Name(LPWSTR* value) override;
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT

    HRESULT SaveToXML(LPWSTR* xml) override;
    HRESULT LoadFromXML(LPCWSTR xml) override;
    HRESULT SaveToXMLUtf8(char** xml, ULONG* length) override;
    HRESULT LoadFromXMLUtf8(const char* xml, ULONG length) override;
    HRESULT LoadRecordFromXMLUtf8(const char* xml, ULONG length, ULONG* used) override;

private:
    // The text fields, in the order of the accessors.
    enum TextField : unsigned {
#define SONG_NUMBER(Name, Type)
#define SONG_TEXT(Name) kText##Name,
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT
        kTextFields
    };

    // The text SaveToXML gives, wide or narrow; the caller holds the lock.
    template <class Xml>
    void WriteXml(Xml& out) const;
    // A text field in UTF-8; the caller holds the lock.
    std::string_view Text(TextField field) const {
        const uint32_t begin = field ? m_ends[field - 1] : 0;
        return std::string_view(m_text).substr(begin, m_ends[field] - begin);
    }
    void SetText(TextField field, std::string_view utf8);
    // Sets every text field (empty when missing) and each number that reads as one, from the values
    // `text` and `number` give for a field.
    template <class TextOf, class NumberOf>
    void Apply(TextOf text, NumberOf number, bool version2);

#define SONG_NUMBER(Name, Type) Type m_##Name{};
#define SONG_TEXT(Name)
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT
    // Every text field in UTF-8, one after another in one block (a list holds a hundred thousand
    // records: one block each, half the bytes of UTF-16); m_ends[i] is where field i ends. Widened
    // only when a caller asks for a field.
    using TextBlock = std::basic_string<char, std::char_traits<char>, vireola::RecordAllocator<char>>;
    TextBlock m_text;
    uint32_t m_ends[kTextFields] = {};
};
