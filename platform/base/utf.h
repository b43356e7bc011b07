// UTF-8 <-> UTF-16 conversion for the boundary between the system's wide text and Linux (paths,
// libraries that speak UTF-8). Invalid sequences become U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/wintypes.h"

namespace vireola {
// When `hadInvalid` is given it is set to whether any replacement was made (a U+FFFD present in the
// input is valid text and does not count).
std::u16string Utf8ToUtf16(std::string_view s, bool* hadInvalid = nullptr);
std::string Utf16ToUtf8(std::u16string_view s, bool* hadInvalid = nullptr);
// The same conversions appended to a text the caller keeps, without a temporary.
void AppendUtf8AsUtf16(std::u16string& out, std::string_view s, bool* hadInvalid = nullptr);
void AppendUtf16AsUtf8(std::string& out, std::u16string_view s, bool* hadInvalid = nullptr);
// File names are bytes. PathFromBytes carries every byte that is not part of valid UTF-8 as one lone
// surrogate U+DC80..U+DCFF, and PathToBytes turns those back into their bytes, so any name survives
// the trip through UTF-16 (shown, such a surrogate reads as U+FFFD). Other lone surrogates become
// U+FFFD. Used at every boundary where a path meets the file system.
std::u16string PathFromBytes(std::string_view bytes);
std::string PathToBytes(std::u16string_view path);
// Null-tolerant forms for LPCWSTR/LPCSTR arguments: null gives an empty string.
inline std::string Utf16ToUtf8(LPCWSTR s) {
    return s ? Utf16ToUtf8(std::u16string_view(s)) : std::string();
}
inline std::u16string Utf8ToUtf16(const char* s) {
    return s ? Utf8ToUtf16(std::string_view(s)) : std::u16string();
}
}  // namespace vireola
