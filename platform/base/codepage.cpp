/*
 * Provides the Windows code page conversions on top of iconv. The two conversion functions resolve
 * a symbolic page to a number, look it up in kCodePages and check the arguments; then they convert
 * the whole input in memory and copy the result out only if it fits. UTF-8 has its own converters,
 * single-byte pages are decoded through cached tables, and the rest goes through iconv descriptors
 * kept per thread. The default page is an override if one is set, otherwise a choice made once
 * from the environment.
 */
#include "platform/base/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/winerror.h"

namespace {

struct CodePageInfo {
    UINT id;
    const char* iconvName;
    // Selects the table path in Decode, which turns each byte into one code unit without looking
    // at its neighbors.
    bool singleByte;
};

constexpr CodePageInfo kCodePages[] = {
    {437, "CP437", true},         {850, "CP850", true},        {866, "CP866", true},
    {874, "CP874", true},         {932, "CP932", false},       {936, "CP936", false},
    {949, "CP949", false},        {950, "CP950", false},       {1250, "CP1250", true},
    {1251, "CP1251", true},       {1252, "CP1252", true},      {1253, "CP1253", true},
    {1254, "CP1254", true},       {1255, "CP1255", true},      {1256, "CP1256", true},
    {1257, "CP1257", true},       {1258, "CP1258", false},     {20127, "ASCII", true},
    {28591, "ISO-8859-1", true},  {28592, "ISO-8859-2", true}, {28595, "ISO-8859-5", true},
    {28605, "ISO-8859-15", true}, {54936, "GB18030", false},   {CP_UTF8, "UTF-8", false},
};

const CodePageInfo* Find(UINT id) {
    for (const auto& cp : kCodePages)
        if (cp.id == id)
            return &cp;
    return nullptr;
}

// 0 means no override, and the page chosen from the environment applies.
std::atomic<UINT> g_override{0};

UINT EnvironmentCodePage() {
    // Computed on first use and then kept, so later changes to the environment variables have no
    // effect in this process.
    static const UINT chosen = vireola::AnsiCodePageForEnvironment();
    return chosen;
}

UINT AnsiCodePage() {
    // Relaxed order is enough because the number stands alone: no other data is published with it.
    const UINT forced = g_override.load(std::memory_order_relaxed);
    return forced ? forced : EnvironmentCodePage();
}

// The three symbolic ids all lead to the same default page. Other numbers pass through unchecked,
// and Find decides whether they are known.
UINT Resolve(UINT codePage) {
    return (codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP) ? AnsiCodePage()
                                                                                     : codePage;
}

// iconv descriptors are not thread-safe, so each thread keeps its own, opened on first use.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& [key, cd] : open_)
            iconv_close(cd);
    }
    iconv_t Get(const char* to, const char* from) {
        const auto key = std::make_pair(std::string(to), std::string(from));
        auto it = open_.find(key);
        if (it == open_.end())
            it = open_.emplace(key, iconv_open(to, from)).first;
        // The descriptor may carry state from an earlier conversion that stopped midway; a call
        // with null buffers puts it back to its initial state. A failed open is cached as -1 too
        // and must not be passed to iconv.
        if (it->second != reinterpret_cast<iconv_t>(-1))
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> open_;
};

iconv_t Converter(const char* to, const char* from) {
    // One cache per thread, created on its first conversion and closed when the thread ends. A
    // descriptor from here must not be handed to another thread.
    thread_local IconvCache cache;
    return cache.Get(to, from);
}

// The byte order is named because plain UTF-16 would let iconv add a byte order mark to its
// output.
constexpr char kUtf16[] = "UTF-16LE";

// Byte -> code unit table of a single-byte code page; undefined bytes keep their value.
const std::array<char16_t, 256>& SingleByteTable(const CodePageInfo& cp) {
    static std::mutex lock;
    // Never destroyed, so conversions stay usable while other static objects are torn down.
    static auto* tables = new std::map<UINT, std::unique_ptr<std::array<char16_t, 256>>>;
    // Covers both the lookup and the first fill. The returned reference stays good after the lock
    // is released, since a finished table is neither changed nor removed.
    std::lock_guard<std::mutex> guard(lock);
    auto& table = (*tables)[cp.id];
    if (!table) {
        table = std::make_unique<std::array<char16_t, 256>>();
        iconv_t cd = iconv_open(kUtf16, cp.iconvName);
        // If iconv does not know the page, the conversion is skipped and each byte maps to its own
        // value.
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char16_t out = static_cast<char16_t>(b);
            char* pin = &in;
            char* pout = reinterpret_cast<char*>(&out);
            size_t inLeft = 1, outLeft = sizeof out;
            if (cd != reinterpret_cast<iconv_t>(-1)) {
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == static_cast<size_t>(-1) || outLeft != 0)
                    out = static_cast<char16_t>(b);
            }
            (*table)[b] = out;
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    return *table;
}

// Decodes with iconv; each byte that cannot start a valid character becomes U+FFFD.
std::u16string DecodeMultiByte(const CodePageInfo& cp, std::string_view bytes, bool& invalid) {
    std::u16string out;
    iconv_t cd = Converter(kUtf16, cp.iconvName);
    // Without a converter nothing can be decoded: the result is empty and the input counts as
    // invalid.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        invalid = true;
        return out;
    }
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t chunk[512];
    while (inLeft) {
        char* pout = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof chunk;
        // iconv moves in and inLeft past what it has consumed. When chunk is full it stops with
        // E2BIG, and the loop goes on with an empty chunk.
        const size_t r = iconv(cd, &in, &inLeft, &pout, &outLeft);
        out.append(chunk, (sizeof chunk - outLeft) / sizeof(char16_t));
        // The text before the bad byte is already in out. One byte is replaced and skipped, and
        // decoding resumes right after it. In page 932 the bytes 0x41 0x81 give A and then U+FFFD,
        // because the lead byte has no trail byte.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out.push_back(u'\uFFFD');  // EILSEQ or a truncated sequence at the end
            invalid = true;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::u16string Decode(const CodePageInfo& cp, std::string_view bytes, bool& invalid) {
    invalid = false;
    if (cp.id == CP_UTF8)
        return vireola::Utf8ToUtf16(bytes, &invalid);
    // One byte gives one unit, so the output size is known beforehand, and invalid stays false
    // even for bytes the page leaves undefined.
    if (cp.singleByte) {
        const auto& table = SingleByteTable(cp);
        std::u16string out(bytes.size(), u'\0');
        // The cast in the index is needed where char is signed: byte 0xE9 would otherwise be index
        // -23.
        for (size_t i = 0; i < bytes.size(); ++i)
            out[i] = table[static_cast<unsigned char>(bytes[i])];
        return out;
    }
    return DecodeMultiByte(cp, bytes, invalid);
}

// Encodes with iconv; each character the code page lacks (or a lone surrogate) becomes `fallback`.
std::string Encode(const CodePageInfo& cp, std::u16string_view text, std::string_view fallback,
                   bool& usedDefault, bool& invalid) {
    usedDefault = false;
    invalid = false;
    // The UTF-8 converter reports bad input through invalid and does not use the fallback, so
    // usedDefault stays false.
    if (cp.id == CP_UTF8)
        return vireola::Utf16ToUtf8(text, &invalid);
    std::string out;
    iconv_t cd = Converter(cp.iconvName, kUtf16);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return out;
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    // iconv counts in bytes, so inLeft and skip are bytes too, two for each code unit.
    size_t inLeft = text.size() * sizeof(char16_t);
    char chunk[1024];
    while (inLeft) {
        char* pout = chunk;
        size_t outLeft = sizeof chunk;
        const size_t r = iconv(cd, &in, &inLeft, &pout, &outLeft);
        out.append(chunk, sizeof chunk - outLeft);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // Skip the whole character: a surrogate pair when one starts here.
            const char16_t* unit = reinterpret_cast<const char16_t*>(in);
            size_t skip = sizeof(char16_t);
            // Four bytes must be left before the second unit may be read. U+1F600 is stored as
            // D83D DE00: both units are skipped and yield one fallback, while a lone DE00 skips
            // two bytes.
            if (inLeft >= 4 && unit[0] >= 0xD800 && unit[0] <= 0xDBFF && unit[1] >= 0xDC00 &&
                unit[1] <= 0xDFFF)
                skip = 2 * sizeof(char16_t);
            if (skip > inLeft)
                skip = inLeft;
            out += fallback;
            usedDefault = true;
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

// 0 is the failure value of both conversion functions; the reason is left in the last error.
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

bool Overlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    const auto* pa = static_cast<const char*>(a);
    const auto* pb = static_cast<const char*>(b);
    // Both ranges exclude their end, so buffers that only touch do not overlap: bytes 0 to 3 and 4
    // to 7 pass.
    return pa < pb + bBytes && pb < pa + aBytes;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    const CodePageInfo* cp = Find(Resolve(CodePage));
    if (!cp || !lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar && !lpWideCharStr))
        return Fail(ERROR_INVALID_PARAMETER);
    // With -1 the length includes the terminator, so the output is terminated as well: "ab" counts
    // as 3 bytes. With an explicit length no terminator is added.
    const size_t inBytes = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    if (cchWideChar && Overlap(lpMultiByteStr, inBytes, lpWideCharStr, cchWideChar * sizeof(WCHAR)))
        return Fail(ERROR_INVALID_PARAMETER);
    const DWORD allowed = (cp->id == CP_UTF8 || cp->id == 54936)
                              ? MB_ERR_INVALID_CHARS
                              : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    // MB_PRECOMPOSED and MB_COMPOSITE exclude each other. Of the accepted flags,
    // MB_ERR_INVALID_CHARS is the one that changes the outcome.
    if ((dwFlags & ~allowed) ||
        (dwFlags & (MB_PRECOMPOSED | MB_COMPOSITE)) == (MB_PRECOMPOSED | MB_COMPOSITE))
        return Fail(ERROR_INVALID_FLAGS);

    bool invalid = false;
    const std::u16string text = Decode(*cp, std::string_view(lpMultiByteStr, inBytes), invalid);
    if (invalid && (dwFlags & MB_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (text.size() > static_cast<size_t>(INT32_MAX))
        return Fail(ERROR_INVALID_PARAMETER);
    // A size of 0 asks for the length needed, in WCHARs. Otherwise room is checked before the
    // copy, so a buffer that is too small is left untouched.
    if (cchWideChar == 0)
        return static_cast<int>(text.size());
    if (text.size() > static_cast<size_t>(cchWideChar))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpWideCharStr, text.data(), text.size() * sizeof(WCHAR));
    return static_cast<int>(text.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    const CodePageInfo* cp = Find(Resolve(CodePage));
    if (!cp || !lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte && !lpMultiByteStr))
        return Fail(ERROR_INVALID_PARAMETER);
    // Covers 54936 as well, because GB18030 can encode all of Unicode just as UTF-8 can. A default
    // character has no use there, and passing either pointer is refused.
    const bool utf8 = cp->id == CP_UTF8 || cp->id == 54936;
    if (utf8 && (lpDefaultChar || lpUsedDefaultChar))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t inUnits = 0;
    // The increment happens before the test ends the loop, so the terminator is counted: "ab"
    // leaves inUnits at 3.
    if (cchWideChar == -1)
        while (lpWideCharStr[inUnits++]) {
        }
    else
        inUnits = static_cast<size_t>(cchWideChar);
    if (cbMultiByte && Overlap(lpWideCharStr, inUnits * sizeof(WCHAR), lpMultiByteStr, cbMultiByte))
        return Fail(ERROR_INVALID_PARAMETER);
    const DWORD allowed =
        utf8 ? WC_ERR_INVALID_CHARS
             : WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if (dwFlags & ~allowed)
        return Fail(ERROR_INVALID_FLAGS);

    std::string_view fallback = "?";
    // The default character may be a double-byte one: a second byte is taken when it is not null.
    // An empty string keeps the question mark.
    if (lpDefaultChar && *lpDefaultChar)
        fallback = std::string_view(lpDefaultChar, lpDefaultChar[1] ? 2 : 1);
    bool usedDefault = false, invalid = false;
    const std::string bytes =
        Encode(*cp, std::u16string_view(lpWideCharStr, inUnits), fallback, usedDefault, invalid);
    if (invalid && (dwFlags & WC_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    // Written before the size checks, so it is also set for a size query and when the buffer
    // proves too small.
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        return Fail(ERROR_INVALID_PARAMETER);
    if (cbMultiByte == 0)
        return static_cast<int>(bytes.size());
    if (bytes.size() > static_cast<size_t>(cbMultiByte))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}

UINT GetACP() {
    return AnsiCodePage();
}
// The same page as GetACP: one default serves for both.
UINT GetOEMCP() {
    return AnsiCodePage();
}

BOOL IsValidCodePage(UINT CodePage) {
    // Looks the number up as it is, without Resolve, so symbolic ids such as CP_ACP are not valid
    // here.
    return Find(CodePage) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByteEx(UINT CodePage, BYTE c) {
    const CodePageInfo* cp = Find(Resolve(CodePage));
    if (!cp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (cp->id) {
        case 932:
            // Two ranges, because 0xA1 to 0xDF between them are single-byte katakana in this page.
            return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        case 936:
        case 949:
        case 950:
        case 54936:
            return c >= 0x81 && c <= 0xFE;
        default:
            // The last error is not touched here, which tells this answer from the FALSE for an
            // unknown page.
            return FALSE;
    }
}

BOOL IsDBCSLeadByte(BYTE c) {
    return IsDBCSLeadByteEx(CP_ACP, c);
}

namespace vireola {

// Returns the page that was in effect, or 0 if codePage is unknown, in which case nothing changes.
// Passing 0 removes the override. The value returned may come from the environment, and passing it
// back then sets it as an override.
UINT SetAnsiCodePage(UINT codePage) {
    if (codePage != 0 && !Find(codePage))
        return 0;
    const UINT previous = AnsiCodePage();
    g_override.store(codePage, std::memory_order_relaxed);
    return previous;
}

UINT AnsiCodePageForEnvironment() {
    if (const char* forced = std::getenv("VIREOLA_ANSI_CODEPAGE")) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(forced, &end, 10);
        // Accepts only a complete decimal number that is in the table. Text such as 1252x is
        // ignored, and the locale variables are tried next.
        if (end != forced && *end == 0 && v <= 0xFFFF && Find(static_cast<UINT>(v)))
            return static_cast<UINT>(v);
    }
    // This is the POSIX order of precedence. The first variable that is not empty decides, even if
    // its locale is not recognized and yields 1252.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return AnsiCodePageForLocale(value);
    }
    return 1252;
}

UINT AnsiCodePageForLocale(const char* locale) {
    if (!locale)
        return 1252;
    const std::string_view name(locale);
    // For zh_TW.UTF-8 this gives zh, and the territory below becomes TW, which selects 950. The
    // charset after the dot plays no part. A name without separators is taken whole.
    const auto lang = name.substr(0, name.find_first_of("_.@"));
    std::string_view territory;
    if (const size_t us = name.find('_'); us != std::string_view::npos) {
        territory = name.substr(us + 1);
        territory = territory.substr(0, territory.find_first_of(".@"));
    }
    if (lang == "zh")
        return (territory == "TW" || territory == "HK" || territory == "MO") ? 950 : 936;
    if (lang == "ja")
        return 932;
    if (lang == "ko")
        return 949;
    if (lang == "ru")
        return 1251;
    return 1252;
}

// Sets no error code of its own: an unknown page gives an empty string, and the flag for invalid
// input is dropped.
std::u16string MultiByteToU16(UINT codePage, std::string_view bytes) {
    const CodePageInfo* cp = Find(Resolve(codePage));
    bool invalid = false;
    return cp ? Decode(*cp, bytes, invalid) : std::u16string();
}

// An unknown page gives an empty string here too. Characters that the page lacks become question
// marks, and the caller is not told.
std::string U16ToMultiByte(UINT codePage, std::u16string_view text) {
    const CodePageInfo* cp = Find(Resolve(codePage));
    bool usedDefault = false, invalid = false;
    return cp ? Encode(*cp, text, "?", usedDefault, invalid) : std::string();
}

}  // namespace vireola
