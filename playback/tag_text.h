// Text of tags in the legacy (ANSI) code page of the thread, and the checks tags need on 8-bit text.
#pragma once

#include <string>
#include <string_view>

// Decodes bytes of the thread's ANSI code page; bytes that do not decode become U+FFFD.
std::u16string AnsiToWide(std::string_view bytes);
// Encodes into the thread's ANSI code page; characters it cannot hold become '?'.
std::string WideToAnsi(std::u16string_view text);
// Decodes strict UTF-8; false (and *text untouched) for bytes that are not valid UTF-8.
bool DecodeUtf8Strict(std::string_view bytes, std::u16string* text);
bool IsPureAscii(std::string_view bytes);
