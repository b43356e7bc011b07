/*
 * Decodes a response body to UTF-16. DecodeResponseText looks for a byte order mark first, then
 * for the charset of the Content-Type; UTF-8 and UTF-16 are handled directly and other names go to
 * iconv through Convert. When no usable charset is found, the body is read as UTF-8, so the caller
 * gets text in each case.
 */
#include <iconv.h>
#include <strings.h>

#include <cerrno>

#include "platform/base/utf.h"
#include "platform/winhttp/http_engine.h"

namespace vireola::winhttp {

namespace {

// The charset parameter of a Content-Type value, lower case; empty when absent.
std::string CharsetOf(std::string_view contentType) {
    size_t pos = 0;
    while ((pos = contentType.find(';', pos)) != contentType.npos) {
        ++pos;
        std::string_view param = contentType.substr(pos);
        while (!param.empty() && (param.front() == ' ' || param.front() == '\t'))
            param.remove_prefix(1);
        // The size test must come first: a view has no terminator to stop strncasecmp.
        if (param.size() < 8 || strncasecmp(param.data(), "charset=", 8) != 0)
            continue;
        param.remove_prefix(8);
        if (!param.empty() && param.front() == '"') {
            param.remove_prefix(1);
            param = param.substr(0, param.find('"'));
        }
        param = param.substr(0, param.find_first_of("; \t"));
        std::string name;
        for (char c : param) {
            bool ok = isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
            // The slash is not accepted, so a name such as "gbk//IGNORE" cannot pass options to
            // iconv. The empty result makes the caller use UTF-8.
            if (!ok)
                return {};  // not a charset name; never handed to iconv
            name += static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
        return name;
    }
    return {};
}

std::u16string FromUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        out += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    }
    // A lone last byte is half a unit and becomes one replacement character: 41 00 42 in
    // little-endian order gives 'A' and U+FFFD.
    if (bytes.size() % 2)
        out += u'\uFFFD';
    return out;
}

// False when iconv does not know `charset`.
bool Convert(std::string_view bytes, const std::string& charset, std::u16string* out) {
    // The byte order is named so that it matches the FromUtf16 call below and iconv adds no mark
    // of its own.
    iconv_t cd = iconv_open("UTF-16LE", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof(buffer);
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        result.append(buffer, o - buffer);
        if (r != size_t(-1))
            continue;
        // Only the buffer was full. Its content is already in result and iconv has moved in and
        // inLeft on, so the next round continues from there.
        if (errno == E2BIG)
            continue;
        // An invalid or cut sequence: one replacement character, then go on after the byte.
        result.append("\xFD\xFF", 2);
        ++in;
        --inLeft;
        // Returns the converter to its initial shift state, so the bad byte does not affect what
        // follows.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    *out = FromUtf16(result, false);
    return true;
}

}  // namespace

std::u16string DecodeResponseText(std::string_view body, std::string_view contentType) {
    // A mark outranks the Content-Type and is left out of the text.
    if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF")
        return Utf8ToUtf16(body.substr(3));
    if (body.size() >= 2 && body.substr(0, 2) == "\xFF\xFE")
        return FromUtf16(body.substr(2), false);
    if (body.size() >= 2 && body.substr(0, 2) == "\xFE\xFF")
        return FromUtf16(body.substr(2), true);

    std::string charset = CharsetOf(contentType);
    if (charset.empty() || charset == "utf-8" || charset == "utf8")
        return Utf8ToUtf16(body);
    if (charset == "utf-16" || charset == "utf-16le")
        return FromUtf16(body, false);
    if (charset == "utf-16be")
        return FromUtf16(body, true);
    // Pages labelled gb2312 are GBK in practice.
    if (charset == "gb2312")
        charset = "gbk";
    std::u16string text;
    if (Convert(body, charset, &text))
        return text;
    return Utf8ToUtf16(body);
}

}  // namespace vireola::winhttp
