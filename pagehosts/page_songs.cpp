/*
 * Turns objects that page script hands over into native song records, reading each field by name
 * through late-bound IDispatch calls. ParsePageSongs walks the array and passes each item to
 * ParsePageSong, which refuses one that lacks a required field. Refused items are skipped and the
 * rest go into a SAFEARRAY that the caller must destroy. SetSongsSourcePage can then mark the
 * records of such an array with where they came from. Nothing is kept between calls.
 */
#include "pagehosts/page_songs.h"

#include <ctime>
#include <string>
#include <vector>

#include "platform/atl/atlbase.h"
#include "platform/webview/control.h"

namespace {

// A property of a page object by name, as the page gives it.
HRESULT ReadProperty(IDispatch* object, const char16_t* name, VARIANT* value) {
    // Set before anything can fail, so callers may clear the value whatever the result.
    VariantInit(value);
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr,
                          nullptr);
}

// Converts whatever type the page used into the one asked for, so a duration given as the text
// "215000" still reads as 215000. On failure out stays empty, and callers may clear it either way.
HRESULT ReadAs(IDispatch* object, const char16_t* name, VARTYPE type, VARIANT* out) {
    VARIANT raw;
    HRESULT hr = ReadProperty(object, name, &raw);
    VariantInit(out);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(out, &raw, 0, type);
    VariantClear(&raw);
    return hr;
}

// A numeric field comes back as its digits, 42 as "42". Missing, unconvertible and empty fields
// all give an empty text, so one empty() test covers them.
std::u16string ReadText(IDispatch* object, const char16_t* name) {
    VARIANT v;
    std::u16string text;
    if (SUCCEEDED(ReadAs(object, name, VT_BSTR, &v)) && v.bstrVal)
        text.assign(v.bstrVal, SysStringLen(v.bstrVal));
    VariantClear(&v);
    return text;
}

// Zero stands for a missing or unconvertible field as well as a real 0; ParsePageSong relies on
// this when it refuses a zero duration or size.
ULONG ReadUnsigned(IDispatch* object, const char16_t* name) {
    VARIANT v;
    ULONG n = SUCCEEDED(ReadAs(object, name, VT_UI4, &v)) ? v.ulVal : 0;
    VariantClear(&v);
    return n;
}

LONG ReadSigned(IDispatch* object, const char16_t* name) {
    VARIANT v;
    LONG n = SUCCEEDED(ReadAs(object, name, VT_I4, &v)) ? v.lVal : 0;
    VariantClear(&v);
    return n;
}

bool IsWebAddress(const std::u16string& url) {
    auto starts = [&](std::u16string_view prefix) {
        if (url.size() <= prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char16_t c = url[i];
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c - u'A' + u'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return starts(u"http://") || starts(u"https://");
}

// Addresses a page gives are kept only when they are web addresses.
std::u16string WebAddressOrEmpty(std::u16string url) {
    return IsWebAddress(url) ? url : std::u16string();
}

}  // namespace

// The required fields are read and checked before the record is created, so a bad item costs no
// COM object. *song is set only at the end and then carries the one reference, which the caller
// releases.
HRESULT ParsePageSong(IDispatch* pageSong, ISongInfo** song) {
    if (!song)
        return E_POINTER;
    *song = nullptr;
    if (!pageSong)
        return E_INVALIDARG;
    const std::u16string title = ReadText(pageSong, u"title");
    const std::u16string songId = ReadText(pageSong, u"song_id");
    const std::u16string fileId = ReadText(pageSong, u"song_file_id");
    const std::u16string songUrl = ReadText(pageSong, u"song_url");
    const std::u16string format = ReadText(pageSong, u"format");
    const ULONG duration = ReadUnsigned(pageSong, u"duration_msec");
    const ULONG size = ReadUnsigned(pageSong, u"file_size");
    if (title.empty() || songId.empty() || fileId.empty() || !IsWebAddress(songUrl) || format.empty() ||
        duration == 0 || size == 0)
        return E_INVALIDARG;
    CComPtr<ISongInfo> record;
    HRESULT hr = CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ISongInfo),
                                  reinterpret_cast<void**>(&record));
    if (FAILED(hr))
        return hr;
    record->put_SongTitle(title.c_str());
    record->put_SongArtists(ReadText(pageSong, u"artist").c_str());
    record->put_SongAlbum(ReadText(pageSong, u"album").c_str());
    record->put_SongID(songId.c_str());
    record->put_SongFileID(fileId.c_str());
    record->put_SongURL(songUrl.c_str());
    record->put_LyricURL(WebAddressOrEmpty(ReadText(pageSong, u"lyric_url")).c_str());
    record->put_AlbumImageURL(WebAddressOrEmpty(ReadText(pageSong, u"image_url")).c_str());
    record->put_FileFormat(format.c_str());
    record->put_SourcePage(ReadText(pageSong, u"source").c_str());
    record->put_DurationMsec(duration);
    record->put_FileSize(size);
    // The page gives a lifetime in seconds and the record takes a point in time: at clock
    // 1700000000 an expire_in of 3600 gives 1700003600. Without expire_in the time is that of the
    // parsing itself.
    const ULONG now = static_cast<ULONG>(static_cast<unsigned long long>(std::time(nullptr)) & 0xFFFFFFFFu);
    record->put_TimeOutTime(now + ReadUnsigned(pageSong, u"expire_in"));
    record->put_ShareUrl(WebAddressOrEmpty(ReadText(pageSong, u"fb_sharelink")).c_str());
    record->put_EnableDownload(ReadSigned(pageSong, u"enabledownload"));
    record->put_SongFileSource(FILE_SOURCE_HTTP);
    record->put_SongFileStatus(FILE_STATUS_OK);
    *song = record.Detach();
    return S_OK;
}

HRESULT ParsePageSongs(IDispatch* pageSongs, SAFEARRAY** songs) {
    if (!songs)
        return E_POINTER;
    // The pointer is read as well as written, so callers must start it at null or at an array they
    // own; an uninitialized one would be destroyed here.
    if (*songs) {
        SafeArrayDestroy(*songs);
        *songs = nullptr;
    }
    if (!pageSongs)
        return E_INVALIDARG;
    VARIANT length;
    HRESULT hr = ReadAs(pageSongs, u"length", VT_I4, &length);
    if (FAILED(hr))
        return hr;
    // S_FALSE counts as success, so a caller that tests only FAILED goes on with a null array.
    if (length.lVal < 1)
        return S_FALSE;
    // A page cannot make the user-interface thread walk billions of items.
    const LONG count = length.lVal < kMaxPageSongs ? length.lVal : kMaxPageSongs;
    // Collected first because the array's size is known only after the checks: 5 items with 2
    // refused make an array of 3, without gaps.
    std::vector<CComPtr<ISongInfo>> valid;
    for (LONG i = 0; i < count; ++i) {
        // Script arrays expose their items as properties named by the decimal index, so item 12 is
        // read as "12".
        const std::string decimal = std::to_string(i);
        const std::u16string digits(decimal.begin(), decimal.end());
        VARIANT item;
        if (SUCCEEDED(ReadAs(pageSongs, digits.c_str(), VT_DISPATCH, &item)) && item.pdispVal) {
            CComPtr<ISongInfo> song;
            if (SUCCEEDED(ParsePageSong(item.pdispVal, &song)))
                valid.push_back(song);
        }
        // Drops the reference to the page's object; it also runs for an item that could not be
        // read, which ReadAs leaves empty.
        VariantClear(&item);
    }
    if (valid.empty())
        return S_OK;
    *songs = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(valid.size()));
    if (!*songs)
        return E_OUTOFMEMORY;
    // Each put adds a reference of the array's own, so the records outlive the vector. For
    // interface elements the pointer itself is passed, not its address.
    for (LONG i = 0; i < static_cast<LONG>(valid.size()); ++i)
        SafeArrayPutElement(*songs, &i, static_cast<IUnknown*>(valid[static_cast<size_t>(i)].p));
    return S_OK;
}

void SetSongsSourcePage(SAFEARRAY* songs, LPCWSTR sourcePage, bool force) {
    if (!songs)
        return;
    // These starting values make the loop run zero times if the bounds cannot be read.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(songs, 1, &lo);
    SafeArrayGetUBound(songs, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
        CComPtr<IUnknown> item;
        if (FAILED(SafeArrayGetElement(songs, &i, &item)) || !item)
            continue;
        CComQIPtr<ISongInfo> song(item);
        if (!song)
            continue;
        if (!force) {
            LPWSTR current = nullptr;
            song->get_SourcePage(&current);
            // Null and "" both count as not set. The text is a copy that must be freed here, so
            // the test comes before the free.
            bool empty = !current || !*current;
            CoTaskMemFree(current);
            if (!empty)
                continue;
        }
        song->put_SourcePage(sourcePage);
    }
}
