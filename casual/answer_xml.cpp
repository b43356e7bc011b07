#include "casual/answer_xml.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "platform/base/format.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"

namespace vireola::casual {

namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

pugi::xml_node Selected(const pugi::xml_node& context, const char* xpath) {
    return context.select_node(xpath).node();
}

}  // namespace

bool ParseAnswer(const std::u16string& text, pugi::xml_document& doc) {
    std::string utf8 = Utf16ToUtf8(text);
    return doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
}

std::u16string ValueOf(const pugi::xml_node& context, const char* xpath) {
    pugi::xml_node first = Selected(context, xpath).first_child();
    if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)
        return {};
    return Utf8ToUtf16(first.value());
}

std::u16string TextOf(const pugi::xml_node& context, const char* xpath) {
    for (pugi::xml_node child : Selected(context, xpath).children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return Utf8ToUtf16(child.value());
    return {};
}

std::vector<pugi::xml_node> ItemsOf(const pugi::xml_node& context, const char* xpath) {
    std::vector<pugi::xml_node> items;
    pugi::xpath_node_set set = context.select_nodes(xpath);
    set.sort();
    for (const pugi::xpath_node& n : set) {
        if (items.size() == kMaxAnswerItems)
            break;
        items.push_back(n.node());
    }
    return items;
}

LONG ToLong(const std::u16string& text) {
    std::string narrow = Utf16ToUtf8(text);
    long long value = std::strtoll(narrow.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<LONG>(value);
}

std::u16string Trim(const std::u16string& text) {
    size_t first = 0, last = text.size();
    while (first < last && IsSpace(text[first]))
        ++first;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

CComPtr<ISongInfo> ReadSong(const pugi::xml_node& item, const SongField* fields, size_t count,
                            LPCWSTR sourcePage) {
    CComPtr<ISongInfo> song;
    if (FAILED(CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER, IID_ISongInfo,
                                reinterpret_cast<void**>(&song))) ||
        !song)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        const SongField& f = fields[i];
        std::u16string value = ValueOf(item, f.xpath);
        switch (f.kind) {
            case SongValue::kText:
                (song->*f.text)(value.c_str());
                break;
            case SongValue::kTrimmed:
                (song->*f.text)(Trim(value).c_str());
                break;
            case SongValue::kNumber:
                (song->*f.number)(static_cast<ULONG>(ToLong(value)));
                break;
            case SongValue::kVbr:
                (song->*f.flag)(value == u"TRUE" || value == u"true" ? 1 : 0);
                break;
        }
    }
    song->put_SongFileSource(FILE_SOURCE_HTTP);
    song->put_SongFileStatus(FILE_STATUS_OK);
    if (sourcePage)
        song->put_SourcePage(sourcePage);
    return song;
}

HRESULT SongArray(const std::vector<CComPtr<ISongInfo>>& songs, SAFEARRAY** out) {
    *out = nullptr;
    if (songs.empty())
        return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(songs.size()));
    if (!array)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(songs.size()); ++i) {
        // The array takes its own reference.
        HRESULT hr = SafeArrayPutElement(array, &i, static_cast<IUnknown*>(songs[static_cast<size_t>(i)].p));
        if (FAILED(hr)) {
            SafeArrayDestroy(array);
            return hr;
        }
    }
    *out = array;
    return S_OK;
}

HRESULT CopyOut(const std::u16string& text, LPWSTR* out) {
    if (!out)
        return E_POINTER;
    size_t bytes = (text.size() + 1) * sizeof(char16_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    *out = copy;
    if (!copy)
        return E_OUTOFMEMORY;
    std::char_traits<char16_t>::copy(copy, text.c_str(), text.size() + 1);
    return S_OK;
}

HRESULT StreamOut(IStream* stream, IUnknown** out) {
    if (!out)
        return E_POINTER;
    if (!stream)
        return E_FAIL;
    return stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

std::u16string TakeText(LPWSTR text) {
    std::u16string s = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return s;
}

std::u16string ComposeUrl(const std::u16string& tmpl, LPCWSTR expected, ...) {
    if (!FormatMatches(tmpl.c_str(), expected))
        return {};
    va_list args;
    va_start(args, expected);
    std::u16string url;
    bool ok = TryVFormatW(url, tmpl.c_str(), args);
    va_end(args);
    return ok ? url : std::u16string();
}

bool IsSafeToken(const std::u16string& text) {
    if (text.empty() || text.size() > 128)
        return false;
    for (char16_t c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' ||
              c == u'-'))
            return false;
    return true;
}

ULONG NowSeconds() {
    return static_cast<ULONG>(static_cast<unsigned long long>(std::time(nullptr)));
}

}  // namespace vireola::casual
