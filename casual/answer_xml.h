// Reading the service's XML answers and composing its request addresses.
//
// Answers are parsed with pugixml's default options (no DTD, no entities but the predefined ones) after
// conversion to UTF-8. A value is the first node an XPath query selects, read from its first child
// node; numbers follow the C run time's decimal conversion to a 32-bit long.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "interfaces/bedrock.h"
#include "platform/atl/atlbase.h"
#include "platform/com/oleauto.h"

namespace vireola::casual {

// Lists of an answer are read up to this many items; the rest is ignored.
inline constexpr size_t kMaxAnswerItems = 5000;

// False when the text is not well-formed XML.
bool ParseAnswer(const std::u16string& text, pugi::xml_document& doc);
// The text of the first child node of the first node `xpath` selects; empty when there is none or the
// first child is an element.
std::u16string ValueOf(const pugi::xml_node& context, const char* xpath);
// The first text or CDATA child of the first node `xpath` selects.
std::u16string TextOf(const pugi::xml_node& context, const char* xpath);
// The selected nodes in document order, at most kMaxAnswerItems.
std::vector<pugi::xml_node> ItemsOf(const pugi::xml_node& context, const char* xpath);
// Leading white space and a sign allowed, stops at the first non-digit, no digits gives 0; clamped to
// the 32-bit range.
LONG ToLong(const std::u16string& text);
// White space (space, tab, line feed, vertical tab, form feed, carriage return) removed at both ends.
std::u16string Trim(const std::u16string& text);

// How an answer's song element fills a song record.
enum class SongValue { kText, kTrimmed, kNumber, kVbr };
struct SongField {
    const char* xpath;
    SongValue kind;
    HRESULT (ISongInfo::*text)(LPCWSTR);
    HRESULT (ISongInfo::*number)(ULONG);
    HRESULT (ISongInfo::*flag)(LONG);
};
// A new song record from `item`, filled field by field in the rules' order, then marked as an online
// song (source HTTP, status OK) with `sourcePage`; null when no record can be made.
CComPtr<ISongInfo> ReadSong(const pugi::xml_node& item, const SongField* fields, size_t count,
                            LPCWSTR sourcePage);
// A new array (lower bound 0) of the records, each with its own reference; null for none.
HRESULT SongArray(const std::vector<CComPtr<ISongInfo>>& songs, SAFEARRAY** out);

// A task-allocator copy into *out; E_POINTER for null, E_OUTOFMEMORY.
HRESULT CopyOut(const std::u16string& text, LPWSTR* out);
// The kept answer stream as IUnknown: E_POINTER for a null out-parameter, E_FAIL without a stream.
HRESULT StreamOut(IStream* stream, IUnknown** out);
// Null text as empty.
inline std::u16string TextArg(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}
// Takes a task-allocator text.
std::u16string TakeText(LPWSTR text);

// The template filled with the arguments when its placeholders are exactly `expected` (a format such as
// u"%s%u%u"); empty (an invalid address) otherwise.
std::u16string ComposeUrl(const std::u16string& tmpl, LPCWSTR expected, ...);
// An identifier that may stand in an address or a form body as it is: 1 to 128 of A-Z a-z 0-9 _ -.
bool IsSafeToken(const std::u16string& text);
// Seconds since 1970 (UTC), low 32 bits.
ULONG NowSeconds();

}  // namespace vireola::casual
