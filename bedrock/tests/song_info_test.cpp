/*
 * Checks that a song record keeps its values through setters, clones and XML, in wide and in
 * narrow text. Tests fill a record through its setters, save it, load the text into a fresh record
 * and compare fields or the saved texts. Loading has two routes, a direct reader for text in the
 * form the record itself writes and a general XML parser for the rest, and several tests feed the
 * same content to both and require equal results. Failed loads are checked too: the record must
 * keep what it held. The small helpers at the top own the COM memory, so the tests work with plain
 * strings and numbers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bedrock/song_info.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"

namespace {

// Makes the record directly, without a class identifier or a manifest. CreateInstance hands out an
// object with no references, and the returned pointer takes the first one.
CComPtr<ISongInfo> NewRecord() {
    CComObject<CSongInfo>* object = nullptr;
    EXPECT_EQ(CComObject<CSongInfo>::CreateInstance(&object), S_OK);
    return CComPtr<ISongInfo>(object);
}

// Takes ownership of a text returned by a getter: copies it, frees it and treats null as empty.
// The caller must not use the pointer afterwards.
std::u16string Take(LPWSTR text) {
    std::u16string copy = text ? text : u"";
    CoTaskMemFree(text);
    return copy;
}

std::u16string Save(ISongInfo* song) {
    CComQIPtr<IPersistXML> xml(song);
    LPWSTR text = nullptr;
    EXPECT_EQ(xml->SaveToXML(&text), S_OK);
    return Take(text);
}

// Returns the result unchecked, because some callers expect a failure.
HRESULT Load(ISongInfo* song, const std::u16string& text) {
    CComQIPtr<IPersistXML> xml(song);
    return xml->LoadFromXML(text.c_str());
}

// A lambda called on the spot, so a getter with an out parameter can stand inside an EXPECT_EQ.
// Name is pasted after get_, and the text is freed by Take.
#define TEXT_OF(song, Name)     \
    ([&] {                      \
        LPWSTR t = nullptr;     \
        (song)->get_##Name(&t); \
        return Take(t);         \
    }())
// T is deduced from the getter, so one helper serves the enum, signed and unsigned fields and
// compares each in its own type.
template <class T>
T NumberOf(ISongInfo* song, HRESULT (ISongInfo::*get)(T*)) {
    // Starts at zero, so a getter that writes nothing yields a defined value.
    T value{};
    (song->*get)(&value);
    return value;
}

TEST(SongInfoTest, NewRecordSavesEveryFieldInItsPlace) {
    CComPtr<ISongInfo> song = NewRecord();
    // The comparison is exact, so it also fixes the order of the fields, the line feeds and the
    // starting values: numbers are 0 apart from enable_download, which is 1, and texts are empty
    // elements that are still written.
    EXPECT_EQ(Save(song),
              u"<song_info version=\"2.0\">\n"
              u"<file_source><![CDATA[0]]></file_source>\n"
              u"<file_status><![CDATA[0]]></file_status>\n"
              u"<file_path><![CDATA[]]></file_path>\n"
              u"<song_id><![CDATA[]]></song_id>\n"
              u"<song_file_id><![CDATA[]]></song_file_id>\n"
              u"<song_url><![CDATA[]]></song_url>\n"
              u"<lyric_url><![CDATA[]]></lyric_url>\n"
              u"<album_image_url><![CDATA[]]></album_image_url>\n"
              u"<lyricist><![CDATA[]]></lyricist>\n"
              u"<composer><![CDATA[]]></composer>\n"
              u"<file_format><![CDATA[]]></file_format>\n"
              u"<song_title><![CDATA[]]></song_title>\n"
              u"<song_artist><![CDATA[]]></song_artist>\n"
              u"<song_album><![CDATA[]]></song_album>\n"
              u"<song_version><![CDATA[]]></song_version>\n"
              u"<source_page><![CDATA[]]></source_page>\n"
              u"<file_size><![CDATA[0]]></file_size>\n"
              u"<duration_msec><![CDATA[0]]></duration_msec>\n"
              u"<bitrate><![CDATA[0]]></bitrate>\n"
              u"<is_vbr><![CDATA[0]]></is_vbr>\n"
              u"<share_url><![CDATA[]]></share_url>\n"
              u"<enable_download><![CDATA[1]]></enable_download>\n"
              u"</song_info>\n");
    CComQIPtr<IPersistXML> xml(song);
    EXPECT_EQ(xml->SaveToXML(nullptr), E_INVALIDARG);
}

TEST(SongInfoTest, SaveAndLoadKeepEveryStoredValue) {
    // The values are picked to differ from a new record's, so a field lost on the way shows up
    // after loading.
    CComPtr<ISongInfo> song = NewRecord();
    song->put_SongFileSource(FILE_SOURCE_HTTP);
    song->put_SongFileStatus(FILE_STATUS_UNKNOWN_ERROR);
    song->put_LocalFilePath(u"/music/a & b <c>.mp3");
    song->put_SongTitle(u"x]]>y ]]> z");
    song->put_SongArtists(u"\u00e9\u4e2d\U0001F3B5");
    // Above 2147483647, so it survives only if the size is handled as unsigned throughout.
    song->put_FileSize(4000000000u);
    song->put_IsVBR(-5);
    song->put_TimeOutTime(12345);
    song->put_EnableDownload(0);

    std::u16string text = Save(song);
    // The status is written as an unsigned number, so a value with all 32 bits set appears as
    // 4294967295 and not as -1.
    EXPECT_NE(text.find(u"<file_status><![CDATA[4294967295]]></file_status>"), std::u16string::npos);
    // The narrow text is the same text.
    char* narrow = nullptr;
    ULONG length = 0;
    ASSERT_EQ(CComQIPtr<IPersistXMLUtf8>(song)->SaveToXMLUtf8(&narrow, &length), S_OK);
    // The length leaves out the terminator, which the next check finds just behind the text.
    EXPECT_EQ(std::string(narrow, length), vireola::Utf16ToUtf8(text));
    EXPECT_EQ(narrow[length], '\0');
    CoTaskMemFree(narrow);
    // "]]>" in a text splits the CDATA section right after its "]]".
    EXPECT_NE(text.find(u"<song_title><![CDATA[x]]]]><![CDATA[>y ]]]]><![CDATA[> z]]></song_title>"),
              std::u16string::npos);

    CComPtr<ISongInfo> back = NewRecord();
    ASSERT_EQ(Load(back, text), S_OK);
    EXPECT_EQ(NumberOf(back.p, &ISongInfo::get_SongFileSource), FILE_SOURCE_HTTP);
    EXPECT_EQ(NumberOf(back.p, &ISongInfo::get_SongFileStatus), FILE_STATUS_UNKNOWN_ERROR);
    EXPECT_EQ(TEXT_OF(back, LocalFilePath), u"/music/a & b <c>.mp3");
    EXPECT_EQ(TEXT_OF(back, SongTitle), u"x]]>y ]]> z");  // joined again, not cut after "]]"
    EXPECT_EQ(TEXT_OF(back, SongArtists), u"\u00e9\u4e2d\U0001F3B5");
    EXPECT_EQ(NumberOf(back.p, &ISongInfo::get_FileSize), 4000000000u);
    EXPECT_EQ(NumberOf(back.p, &ISongInfo::get_IsVBR), -5);
    EXPECT_EQ(NumberOf(back.p, &ISongInfo::get_EnableDownload), 0);
    EXPECT_EQ(NumberOf(back.p, &ISongInfo::get_TimeOutTime), 0u);  // never part of the XML
}

// A file name that is not UTF-8 is stored and found again: its bytes go into the narrow text as they
// are, and both texts, with and without the parser, give the same path back.
TEST(SongInfoTest, APathThatIsNotUtf8KeepsItsBytesThroughBothTexts) {
    // Each byte that is not valid UTF-8 is held in the wide path as a lone low surrogate, E9 as
    // U+DCE9, which is what lets it be turned back into the same byte.
    const std::u16string path = vireola::PathFromBytes("/music/caf\xE9 ]]> \xFF.mp3");
    CComPtr<ISongInfo> song = NewRecord();
    song->put_LocalFilePath(path.c_str());
    song->put_SongTitle(vireola::PathFromBytes("t\xE9").c_str());
    char* narrow = nullptr;
    ULONG length = 0;
    ASSERT_EQ(CComQIPtr<IPersistXMLUtf8>(song)->SaveToXMLUtf8(&narrow, &length), S_OK);
    const std::string stored(narrow, length);
    CoTaskMemFree(narrow);
    // The search ends at "]]" because the section is split there and the ">" follows in the next
    // one.
    EXPECT_NE(stored.find("caf\xE9 ]]"), std::string::npos);
    // A tab before one element gives the indented form in which a list writes its records.
    const std::string indented = std::string(stored).insert(stored.find("<file_path>"), "\t");
    // The three texts are the written form, the indented one, and one inside another root element,
    // which no longer starts with the record and needs the parser.
    for (const std::string& text : {stored, indented, "<list>" + stored + "</list>"}) {
        CComPtr<ISongInfo> back = NewRecord();
        ASSERT_EQ(CComQIPtr<IPersistXMLUtf8>(back)->LoadFromXMLUtf8(text.data(), ULONG(text.size())), S_OK);
        EXPECT_EQ(TEXT_OF(back, LocalFilePath), path);
        EXPECT_EQ(TEXT_OF(back, SongTitle), u"t\uFFFD");  // only paths carry bytes
    }
    // The wide text is tried as well: there the bytes travel as surrogates and not as raw bytes.
    CComPtr<ISongInfo> back = NewRecord();
    ASSERT_EQ(Load(back, Save(song)), S_OK);
    EXPECT_EQ(TEXT_OF(back, LocalFilePath), path);
}

// Builds a record on one line, without the line feeds of the written form. The children are
// inserted as they are, so a case can pass markup, comments or bare text.
std::u16string Doc(const std::u16string& version, const std::u16string& children) {
    return u"<song_info version=\"" + version + u"\">" + children + u"</song_info>";
}

// Loads each text into a record with known values and checks both the result code and what the
// record holds afterwards. The check runs after failures too, where the old title must still be
// there.
TEST(SongInfoTest, LoadCases) {
    struct Case {
        const char* name;
        std::u16string xml;
        HRESULT hr;
        std::function<void(ISongInfo*)> check;
    };
    // The version decides whether enable_download is read: 1.0 leaves it at its starting 1, while
    // 2.0 and plain 2 take it from the text. Values may stand in CDATA sections or as bare text.
    const Case cases[] = {
        {"version 1.0 leaves enable_download", Doc(u"1.0", u"<enable_download>0</enable_download>"), S_OK,
         [](ISongInfo* s) { EXPECT_EQ(NumberOf(s, &ISongInfo::get_EnableDownload), 1); }},
        {"version 2.0 reads enable_download", Doc(u"2.0", u"<enable_download>0</enable_download>"), S_OK,
         [](ISongInfo* s) { EXPECT_EQ(NumberOf(s, &ISongInfo::get_EnableDownload), 0); }},
        {"version 2 reads enable_download", Doc(u"2", u"<enable_download><![CDATA[7]]></enable_download>"),
         S_OK, [](ISongInfo* s) { EXPECT_EQ(NumberOf(s, &ISongInfo::get_EnableDownload), 7); }},
        {"missing number keeps, missing text empties", Doc(u"2.0", u"<song_id>42</song_id>"), S_OK,
         [](ISongInfo* s) {
             // The text has no file_size, so the number set before loading stays, while the title,
             // also missing, is emptied instead.
             EXPECT_EQ(NumberOf(s, &ISongInfo::get_FileSize), 77u);
             EXPECT_EQ(TEXT_OF(s, SongTitle), u"");
             EXPECT_EQ(TEXT_OF(s, SongID), u"42");
             EXPECT_EQ(NumberOf(s, &ISongInfo::get_TimeOutTime), 99u);
         }},
        {"numbers by the classic rules",
         Doc(u"2.0",
             u"<file_status>-1</file_status><bitrate> \t+128kbps</bitrate>"
             u"<duration_msec>4294967296</duration_msec><file_size>abc</file_size>"
             u"<file_source></file_source><is_vbr>-2147483648</is_vbr>"),
         S_OK,
         [](ISongInfo* s) {
             // A minus sign is accepted for an unsigned field and wraps: -1 becomes 4294967295,
             // the unknown error status.
             EXPECT_EQ(NumberOf(s, &ISongInfo::get_SongFileStatus), FILE_STATUS_UNKNOWN_ERROR);
             // Leading blanks and a plus sign are skipped and reading stops at the first character
             // that is no digit, which leaves 128 of "128kbps".
             EXPECT_EQ(NumberOf(s, &ISongInfo::get_Bitrate), 128u);
             // 4294967296 is one more than 32 bits can hold.
             EXPECT_EQ(NumberOf(s, &ISongInfo::get_DurationMsec), 55u);  // overflow keeps
             EXPECT_EQ(NumberOf(s, &ISongInfo::get_FileSize), 77u);      // no number keeps
             // An empty element holds no number either, so the source set before loading stays.
             EXPECT_EQ(NumberOf(s, &ISongInfo::get_SongFileSource), FILE_SOURCE_LOCAL);
             // The smallest signed value still fits; the next case goes one past the largest,
             // 2147483647, and keeps the old 3.
             EXPECT_EQ(NumberOf(s, &ISongInfo::get_IsVBR), LONG(INT_MIN));
         }},
        {"signed overflow keeps", Doc(u"2.0", u"<is_vbr>2147483648</is_vbr>"), S_OK,
         [](ISongInfo* s) { EXPECT_EQ(NumberOf(s, &ISongInfo::get_IsVBR), 3); }},
        {"sections and text joined, comments skipped",
         Doc(u"2.0", u"<song_title><!-- c --><![CDATA[a]]>b&amp;<![CDATA[c]]></song_title>"), S_OK,
         [](ISongInfo* s) { EXPECT_EQ(TEXT_OF(s, SongTitle), u"ab&c"); }},
        {"declaration and another root holding the song",
         u"<?xml version='1.0'?><!-- x --><item><name>n</name>" + Doc(u"2.0", u"<song_id>7</song_id>") +
             u"</item>",
         S_OK, [](ISongInfo* s) { EXPECT_EQ(TEXT_OF(s, SongID), u"7"); }},
        {"no song element", u"<item><other/></item>", E_INVALIDARG,
         [](ISongInfo* s) { EXPECT_EQ(TEXT_OF(s, SongTitle), u"old"); }},
        {"not XML", u"<song_info><song_title>", E_FAIL,
         [](ISongInfo* s) { EXPECT_EQ(TEXT_OF(s, SongTitle), u"old"); }},
        {"empty text", u"", E_FAIL, [](ISongInfo* s) { EXPECT_EQ(TEXT_OF(s, SongTitle), u"old"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<ISongInfo> song = NewRecord();
        // None of these is a new record's value where a case relies on it being kept, so a kept
        // field can be told from one that was reset.
        song->put_SongFileSource(FILE_SOURCE_LOCAL);
        song->put_FileSize(77);
        song->put_DurationMsec(55);
        song->put_IsVBR(3);
        song->put_TimeOutTime(99);
        song->put_SongTitle(u"old");
        EXPECT_EQ(Load(song, c.xml), c.hr);
        c.check(song);
    }
    // The temporary record is gone after this line, but the queried pointer holds its own
    // reference and keeps the object alive.
    CComQIPtr<IPersistXML> xml(NewRecord());
    // Null is refused as a bad argument, unlike an empty text, which is handed on and fails as
    // XML.
    EXPECT_EQ(xml->LoadFromXML(nullptr), E_INVALIDARG);
}

// The text fields share one block: each keeps its own value however the others grow or shrink, in
// any order of writing.
TEST(SongInfoTest, EachTextFieldKeepsItsValueWhileOthersChange) {
    // The text fields by number, in the order of the accessors.
    auto put = [](ISongInfo* song, size_t field, const std::u16string& value) {
        // The field list is expanded into one numbered if per text field. SONG_NUMBER expands to
        // nothing, so number fields are neither counted nor written, and both macros are undefined
        // so that the next expansion can define them anew.
        size_t n = 0;
#define SONG_NUMBER(Name, Type)
#define SONG_TEXT(Name) \
    if (n++ == field)   \
        song->put_##Name(value.c_str());
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT
    };
    auto get = [](ISongInfo* song, size_t field) {
        size_t n = 0;
        // Stays null when no field has this number, which Take turns into an empty text.
        LPWSTR text = nullptr;
#define SONG_NUMBER(Name, Type)
#define SONG_TEXT(Name) \
    if (n++ == field)   \
        song->get_##Name(&text);
#include "bedrock/song_fields.inc"
#undef SONG_NUMBER
#undef SONG_TEXT
        return Take(text);
    };
    // Must equal the number of SONG_TEXT entries in the field list; with a smaller value the last
    // fields would go untested.
    constexpr size_t kFields = 15;
    CComPtr<ISongInfo> song = NewRecord();
    std::vector<std::u16string> values(kFields);
    // Compares every text field, not just the one written last, because a wrong move inside the
    // shared block would damage a neighbour.
    auto check = [&] {
        for (size_t i = 0; i < kFields; ++i)
            EXPECT_EQ(get(song, i), values[i]) << "field " << i;
    };
    check();  // all empty
    // Runs from 14 down to 0; testing before the decrement keeps the unsigned index from passing
    // below zero. Writing backwards means each new text goes in before those already stored.
    for (size_t i = kFields; i-- > 0;) {
        // Field i gets i + 1 units, so the lengths differ, and the first character takes three
        // bytes in UTF-8.
        values[i] = u"値" + std::u16string(i, u'x');
        put(song, i, values[i]);
    }
    check();
    // Fields 7 and 14 are long and are emptied, field 0 is short and grows, and the second visit
    // to 7 fills it again after it was emptied. That covers the middle and both ends of the block.
    for (size_t i : {size_t(7), size_t(0), size_t(14), size_t(7)}) {
        values[i] = values[i].size() > 3 ? u"" : u"a much longer value \U0001F3B5 than before";
        put(song, i, values[i]);
        check();
    }
    CComPtr<ISongInfo> clone;
    ASSERT_EQ(song->GetClone(&clone), S_OK);
    // Releases the original, so the last check reads the clone with its source gone.
    song = clone;
    check();
}

// A text of broken UTF-8 (cut or stray bytes) reads as the converter mends it, and is written so.
TEST(SongInfoTest, BrokenUtf8ReadsMended) {
    // The title ends after two bytes of a three-byte character, and FF can never occur in UTF-8.
    // The literal is split after \xFF because the b would otherwise count as another hex digit.
    const std::string xml =
        "<song_info version=\"2.0\">\n<song_title><![CDATA[a\xE4\xB8]]></song_title>\n"
        "<song_album><![CDATA[\xFF"
        "b]]></song_album>\n</song_info>\n";
    CComPtr<ISongInfo> song = NewRecord();
    CComQIPtr<IPersistXMLUtf8> narrow(song);
    ASSERT_EQ(narrow->LoadFromXMLUtf8(xml.data(), ULONG(xml.size())), S_OK);
    // The expected text comes from the converter itself, so the test asks for the same mending and
    // not for a particular number of replacement characters.
    EXPECT_EQ(TEXT_OF(song, SongTitle), vireola::Utf8ToUtf16(std::string_view("a\xE4\xB8")));
    EXPECT_EQ(TEXT_OF(song, SongAlbum), vireola::Utf8ToUtf16(std::string_view("\xFF"
                                                                              "b")));
    char* saved = nullptr;
    ULONG length = 0;
    ASSERT_EQ(narrow->SaveToXMLUtf8(&saved, &length), S_OK);
    const std::string written(saved, length);
    CoTaskMemFree(saved);
    bool invalid = false;
    // The converter reports bad input through the flag, so a clear flag shows that the broken
    // bytes were not written back.
    vireola::Utf8ToUtf16(written, &invalid);
    EXPECT_FALSE(invalid) << written;
}

TEST(SongInfoTest, CloneIsAnIndependentCopyWithTheLinkExpiry) {
    // Accepts S_FALSE as well, which means that COM was already started on this thread; either way
    // the call needs its CoUninitialize.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED) >= 0, true);
    CComPtr<ISongInfo> song = NewRecord();
    song->put_SongTitle(u"title");
    song->put_SongFileStatus(FILE_STATUS_NET_FILE_CANNOT_CONNECT);
    song->put_TimeOutTime(1700000000);
    song->put_EnableDownload(0);
    EXPECT_EQ(song->GetClone(nullptr), E_POINTER);

    CComPtr<ISongInfo> clone;
    ASSERT_EQ(song->GetClone(&clone), S_OK);
    // Equal XML covers the saved fields in one comparison. The link expiry is not part of the XML
    // and so gets its own check.
    EXPECT_EQ(Save(clone), Save(song));
    EXPECT_EQ(NumberOf(clone.p, &ISongInfo::get_TimeOutTime), 1700000000u);
    clone->put_SongTitle(u"other");
    // Changing the clone must not reach the original, which rules out shared text storage.
    EXPECT_EQ(TEXT_OF(song, SongTitle), u"title");
    clone.Release();
    CoUninitialize();
}

}  // namespace

// Texts in the written form are read without the parser: every field must come out as the parser
// reads it (here made to read the same text behind an XML declaration), including the fields a text
// lacks, repeats or spells oddly.
TEST(SongInfoTest, WrittenFormReadsAsTheParserReadsIt) {
    // Builds one element line as the record writes it. The value is not escaped or split, so a
    // case can hold text that the record would write differently.
    auto line = [](const std::u16string& name, const std::u16string& value, const char16_t* indent = u"") {
        return indent + (u"<" + name + u"><![CDATA[" + value + u"]]></" + name + u">\n");
    };
    // Built in steps because in one literal the b would be read as a further hex digit of \xD800.
    std::u16string lone = u"a";
    lone += char16_t(0xD800);
    lone += u"b";
    const std::u16string open = u"<song_info version=\"2.0\">\n", close = u"</song_info>\n";
    // The cases cover plain values, tab indents, a repeated and an unknown field, numbers that
    // overflow, carry signs or do not start with a digit, a carriage return, a lone surrogate, a
    // bare "]]>" inside a section, and a record without fields.
    const std::u16string bodies[] = {
        line(u"file_path", u"/m/\u00fc \U0001F600.mp3") + line(u"song_title", u"<a>&amp;'\"") +
            line(u"file_size", u"1234") + line(u"enable_download", u"0") + line(u"file_source", u"2"),
        line(u"file_path", u"/m/a.mp3", u"\t") + line(u"song_artist", u"x\ty", u"\t") +
            line(u"bitrate", u" 128kbps", u"\t"),
        line(u"song_title", u"first") + line(u"song_title", u"second") + line(u"unknown_field", u"7"),
        line(u"file_size", u"4294967296") + line(u"duration_msec", u"-1") + line(u"is_vbr", u"+7") +
            line(u"bitrate", u"\u00fc5") + line(u"file_status", u""),
        line(u"song_title", u"carriage\r\nreturn") + line(u"song_album", lone),
        line(u"song_title", u"one ]]> two"),
        u"",
    };
    for (const std::u16string& body : bodies) {
        const std::u16string text = open + body + close;
        CComPtr<ISongInfo> direct = NewRecord(), parsed = NewRecord();
        // Both records start with the same values, so a field that one route keeps and the other
        // resets makes the saved texts differ.
        for (ISongInfo* song : {direct.p, parsed.p}) {
            song->put_SongTitle(u"before");
            song->put_FileSize(77);
            song->put_EnableDownload(5);
        }
        ASSERT_EQ(Load(direct, text), S_OK);
        // The declaration in front means the text no longer starts in the written form, which
        // sends it to the parser.
        ASSERT_EQ(Load(parsed, u"<?xml version=\"1.0\"?>" + text), S_OK);
        EXPECT_EQ(Save(direct), Save(parsed)) << vireola::Utf16ToUtf8(text);
    }
    // Cut anywhere (a damaged store), a narrow text is refused as the parser refuses it.
    const std::string whole = vireola::Utf16ToUtf8(open + bodies[0] + close);
    // Stops two bytes short of the full length: without only its last line feed the text is still
    // a complete document, so the longest cut also loses the final ">".
    for (size_t length = 0; length + 1 < whole.size(); ++length) {
        CComQIPtr<IPersistXMLUtf8> song(NewRecord());
        const std::string cut = whole.substr(0, length);
        EXPECT_EQ(song->LoadFromXMLUtf8(cut.data(), ULONG(cut.size())), E_FAIL) << cut;
    }
}

// A record where it stands in a list's text (its lines indented by tabs, more text after it) reads as
// the parser reads the record alone, and says where it ends; a record the list's reading must leave to
// the parser is refused with nothing changed.
TEST(SongInfoTest, ARecordInAListsTextReadsAsTheParserReadsItAndSaysWhereItEnds) {
    // The same line as above in narrow text, with the tab that a list puts before each field.
    auto line = [](const std::string& name, const std::string& value) {
        return "\t<" + name + "><![CDATA[" + value + "]]></" + name + ">\n";
    };
    const std::string open = "<song_info version=\"2.0\">\n", close = "</song_info>\n";
    struct Case {
        std::string record;
        bool read;  // S_OK, else S_FALSE
    };
    // The refused records are ones the parser might still take. They fall outside the strict form
    // by a missing tab, a carriage return, a bare "]]>", a missing line feed, an indented end tag
    // or an older version.
    const Case cases[] = {
        {open + line("file_path", "/m/\xc3\xbc.mp3") + line("song_title", "<a>&amp;'\"") +
             line("file_size", "1234") + line("song_title", "second") + line("odd_name", "7") + close,
         true},
        {open + close, true},
        {open + line("song_title", "x") + "<song_album><![CDATA[untabbed]]></song_album>\n" + close, false},
        {open + line("song_title", "carriage\r\nreturn") + close, false},
        {open + line("song_title", "one ]]> two") + close, false},
        {open + line("song_title", "x") + "</song_info>", false},  // no line feed after it
        {open + line("song_title", "x") + "\t</song_info>\n", false},
        {"<song_info version=\"1.0\">\n" + line("song_title", "x") + close, false},
    };
    for (const Case& c : cases) {
        // A second record and the list's end follow, so a reader that runs on would pick up the
        // title "next" or report too large an end.
        const std::string text = c.record + open + line("song_title", "next") + close + "</songlist>";
        CComPtr<ISongInfo> song = NewRecord();
        song->put_SongTitle(u"before");
        const std::u16string before = Save(song);
        CComQIPtr<ISongRecordUtf8> record(song);
        ULONG used = 0;
        // S_FALSE is a success code, so the value is compared exactly; a test with FAILED would
        // not see the refusal.
        ASSERT_EQ(record->LoadRecordFromXMLUtf8(text.data(), ULONG(text.size()), &used),
                  c.read ? S_OK : S_FALSE)
            << c.record;
        if (!c.read) {
            // Some records are refused only after a valid title line, so this shows that nothing
            // is stored before the whole record is accepted.
            EXPECT_EQ(Save(song), before) << c.record;
            continue;
        }
        // The end counts the line feed after the closing tag, so the next record starts right
        // there.
        EXPECT_EQ(used, c.record.size());
        CComPtr<ISongInfo> parsed = NewRecord();
        ASSERT_EQ(Load(parsed, u"<?xml version=\"1.0\"?>" + vireola::Utf8ToUtf16(c.record)), S_OK);
        EXPECT_EQ(Save(song), Save(parsed)) << c.record;
    }
    // Cut anywhere, the record is refused.
    const std::string whole = cases[0].record;
    // Here the cut that loses only the last line feed is included, since the strict form requires
    // it.
    for (size_t length = 0; length < whole.size(); ++length) {
        CComQIPtr<ISongRecordUtf8> record(NewRecord());
        ULONG used = 0;
        // The full text still lies behind the given length, so the reader must stop by the length
        // and not by what the bytes say.
        EXPECT_EQ(record->LoadRecordFromXMLUtf8(whole.data(), ULONG(length), &used), S_FALSE) << length;
    }
}

// Escaped bytes of a file name beside a surrogate pair stay bytes through every form of the record,
// a clone included; other lone surrogates, and escapes in other fields, read as U+FFFD.
TEST(SongInfoTest, APathThatIsNotUtf8KeepsItsBytesBesideOtherSurrogates) {
    struct Case {
        std::u16string path, kept;
        std::string bytes;  // what the narrow text holds
    };
    // U+DC80 and U+DCC3 stand for the bytes 80 and C3 and are kept, even next to the real pair of
    // U+1F3B5. U+D800 and U+DC10 stand for no byte and become U+FFFD, which is EF BF BD in the
    // narrow text.
    const Case cases[] = {
        {u"/m/\U0001F3B5\xDC80\xDCC3x.mp3", u"/m/\U0001F3B5\xDC80\xDCC3x.mp3",
         "/m/\xF0\x9F\x8E\xB5\x80\xC3x.mp3"},
        {u"/m/\xD800x\xDC10.mp3", u"/m/\uFFFDx\uFFFD.mp3", "/m/\xEF\xBF\xBDx\xEF\xBF\xBD.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vireola::Utf16ToUtf8(c.kept));
        CComPtr<ISongInfo> song = NewRecord();
        ASSERT_EQ(song->put_LocalFilePath(c.path.c_str()), S_OK);
        song->put_SongTitle(u"t\xDCE9");
        // The replacement already shows when the field is read back, before any XML is written.
        EXPECT_EQ(TEXT_OF(song, LocalFilePath), c.kept);
        EXPECT_EQ(TEXT_OF(song, SongTitle), u"t\uFFFD");
        CComPtr<ISongInfo> clone;
        ASSERT_EQ(song->GetClone(&clone), S_OK);
        EXPECT_EQ(TEXT_OF(clone, LocalFilePath), c.kept);

        char* narrow = nullptr;
        ULONG length = 0;
        ASSERT_EQ(CComQIPtr<IPersistXMLUtf8>(song)->SaveToXMLUtf8(&narrow, &length), S_OK);
        const std::string stored(narrow, length);
        CoTaskMemFree(narrow);
        // Neither sample contains "]]>", so find gives npos and the whole byte string is searched
        // for.
        EXPECT_NE(stored.find(c.bytes.substr(0, c.bytes.find("]]>"))), std::string::npos);
        // Read where it stands, indented as a list writes it, and through the parser.
        std::string indented = stored;
        indented.insert(indented.find("<file_path>"), "\t");
        for (const std::string& text :
             {stored, indented, "<?xml version=\"1.0\"?><list>" + stored + "</list>"}) {
            CComPtr<ISongInfo> back = NewRecord();
            ASSERT_EQ(CComQIPtr<IPersistXMLUtf8>(back)->LoadFromXMLUtf8(text.data(), ULONG(text.size())),
                      S_OK);
            EXPECT_EQ(TEXT_OF(back, LocalFilePath), c.kept);
            EXPECT_EQ(TEXT_OF(back, SongTitle), u"t\uFFFD");
        }
        // The wide text carries the bytes as the surrogates they came as.
        CComPtr<ISongInfo> back = NewRecord();
        // Saving wide and loading again must give the same path as the narrow texts did.
        ASSERT_EQ(Load(back, Save(song)), S_OK);
        EXPECT_EQ(TEXT_OF(back, LocalFilePath), c.kept);
    }
}
