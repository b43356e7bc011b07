// UTF-8 <-> UTF-16 conversion for the boundary between the system's wide text and Linux (paths,
// libraries that speak UTF-8). Invalid sequences become U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

namespace vireola {
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Null-tolerant forms for LPCWSTR/LPCSTR arguments: null gives an empty string.
inline std::string Utf16ToUtf8(LPCWSTR s) { return s ? Utf16ToUtf8(std::u16string_view(s)) : std::string(); }
inline std::u16string Utf8ToUtf16(const char* s) { return s ? Utf8ToUtf16(std::string_view(s)) : std::u16string(); }
}  // namespace vireola
