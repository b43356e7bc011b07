#include "vireola/url_escape.h"

#include <string_view>

#include "platform/base/utf.h"

namespace {

bool NeedsEscape(unsigned char byte) {
    constexpr std::string_view kReserved = " \"#$&+,;<=>?@[\\]^`{|}";
    return byte < 0x20 || byte > 0x7E || kReserved.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::u16string UrlEscapeString(LPCWSTR text) {
    if (!text)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::u16string escaped;
    for (unsigned char byte : vireola::Utf16ToUtf8(text)) {
        if (NeedsEscape(byte)) {
            escaped += u'%';
            escaped += static_cast<char16_t>(kHex[byte >> 4]);
            escaped += static_cast<char16_t>(kHex[byte & 15]);
        } else {
            escaped += static_cast<char16_t>(byte);
        }
    }
    return escaped;
}
