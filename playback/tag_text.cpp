#include "playback/tag_text.h"

#include <iconv.h>

#include <cstdlib>

#include "platform/base/utf.h"

namespace {

// Interim: the ANSI code page comes from VIREOLA_ANSI_CODEPAGE (default 1252) until the process-wide
// code page of the base layer is used here.
std::string CharsetName() {
    const char* cp = std::getenv("VIREOLA_ANSI_CODEPAGE");
    return std::string("CP") + (cp && *cp ? cp : "1252");
}

std::string Convert(const char* to, const char* from, std::string_view in, bool* ok) {
    *ok = false;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    *ok = rc != static_cast<size_t>(-1);
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

std::u16string AnsiToWide(std::string_view bytes) {
    bool ok = false;
    std::string utf8 = Convert("UTF-8", CharsetName().c_str(), bytes, &ok);
    return vireola::Utf8ToUtf16(utf8);
}

std::string WideToAnsi(std::u16string_view text) {
    std::string target = CharsetName() + "//TRANSLIT";
    bool ok = false;
    return Convert(target.c_str(), "UTF-8", vireola::Utf16ToUtf8(text), &ok);
}

bool DecodeUtf8Strict(std::string_view bytes, std::u16string* text) {
    bool ok = false;
    std::string check = Convert("UTF-16LE", "UTF-8", bytes, &ok);
    if (!ok) return false;
    *text = vireola::Utf8ToUtf16(bytes);
    return true;
}

bool IsPureAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
